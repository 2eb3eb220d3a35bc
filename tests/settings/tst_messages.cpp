/*
 * Tests the message-box helpers, deletion of folder trees, filter conversion and the Qt file
 * pickers. Most tests install a recording dialog through TDialogsScope. Its Calls list logs each
 * box shown, and its BoxAnswers supplies the answers in turn. TDesktopScope records what is
 * opened. init points LangList at a two-entry caption table before each test and cleanup clears
 * it. Tests of the real QMessageBox and QFileDialog script the modal dialog from a zero-delay
 * timer, which fires inside the dialog's own event loop once it is shown.
 */
#include "uDMMain.h"
#include "uDialogs.h"
#include "uMessages.h"
#include "uTestDialogs.h"
#include "uTestUndeletableFile.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

class TestMessages : public QObject {
  Q_OBJECT
  QStringList table{"caption_error=Fault", "caption_information=Note"};

private slots:
  // Set again before each test, since missingCaptionShowsTheKey clears it.
  void init() { LangList = &table; }
  // Cleared so that nothing after the test keeps a pointer to this object's member.
  void cleanup() { LangList = nullptr; }

  // Each row names the helper to call, the caption the box must show and the flag word it must be
  // given.
  void boxes_data() {
    QTest::addColumn<int>("which");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<unsigned>("flags");
    QTest::newRow("error") << 0 << "Fault" << 0x10u;
    QTest::newRow("warning") << 1 << "Note" << 0x30u;
    QTest::newRow("information") << 2 << "Note" << 0x40u;
    QTest::newRow("yes/no") << 3 << "Note" << 0x34u;
    QTest::newRow("yes/no/cancel") << 4 << "Note" << 0x33u;
  }
  void boxes() {
    QFETCH(int, which);
    QFETCH(QString, caption);
    QFETCH(unsigned, flags);
    TDialogsScope dialogs;
    // One answer suffices, as each row shows exactly one box.
    dialogs->BoxAnswers = {IDYES};
    switch (which) {
    case 0:
      ShowErrorBox("text");
      break;
    case 1:
      ShowWarningBox("text");
      break;
    case 2:
      ShowInfoBox("text");
      break;
    case 3:
      // The scripted IDYES must come back as 6 from both question helpers.
      QCOMPARE(AskYesNoBox("text"), 6);
      break;
    default:
      QCOMPARE(AskYesNoCancelBox("text"), 6);
      break;
    }
    // Exactly one box, with the row's caption and flags and the text passed on unchanged.
    QCOMPARE(dialogs->Calls.size(), 1);
    QCOMPARE(dialogs->Calls.first().Caption, caption);
    QCOMPARE(dialogs->Calls.first().Flags, flags);
    QCOMPARE(dialogs->Calls.first().Text, QStringLiteral("text"));
  }

  void yesNoGivesOnlySixOrSeven() {
    TDialogsScope dialogs;
    // IDOK is no yes/no answer; the test expects it to be read as no, 7, just as IDNO is.
    dialogs->BoxAnswers = {IDNO, IDOK};
    QCOMPARE(AskYesNoBox("a"), 7);
    QCOMPARE(AskYesNoBox("b"), 7);
  }

  void yesNoCancelGivesSixSevenOrTwo() {
    TDialogsScope dialogs;
    // Answers are used in turn: IDNO must give 7, IDOK and IDCANCEL give 2. The fourth call, with
    // no answer left, must also give 2.
    dialogs->BoxAnswers = {IDNO, IDOK, IDCANCEL};
    QCOMPARE(AskYesNoCancelBox("a"), 7);
    QCOMPARE(AskYesNoCancelBox("b"), 2);
    QCOMPARE(AskYesNoCancelBox("c"), 2);
    QCOMPARE(AskYesNoCancelBox("unexpected"), 2);
  }

  // The real box: its three buttons, and Escape for Cancel.
  void realYesNoCancelBox_data() {
    QTest::addColumn<int>("button"); // QMessageBox::StandardButton, 0: Escape
    QTest::addColumn<int>("answer");
    QTest::newRow("Yes") << int(QMessageBox::Yes) << int(IDYES);
    QTest::newRow("No") << int(QMessageBox::No) << int(IDNO);
    QTest::newRow("Cancel") << int(QMessageBox::Cancel) << int(IDCANCEL);
    // Escape has no button to click, yet the box must still answer IDCANCEL.
    QTest::newRow("Escape") << 0 << int(IDCANCEL);
  }
  void realYesNoCancelBox() {
    QFETCH(int, button);
    QFETCH(int, answer);
    int buttons = 0;
    // The timer fires once the modal box is running, so it can be found as the active modal
    // widget.
    QTimer::singleShot(0, [&] {
      auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
      QVERIFY(box);
      // Counted while the box still exists, and checked after MessageBox returns.
      buttons = int(box->buttons().size());
      if (button)
        box->button(QMessageBox::StandardButton(button))->click();
      else
        QTest::keyClick(box, Qt::Key_Escape);
    });
    TQtDialogs dialogs;
    QCOMPARE(dialogs.MessageBox(nullptr, "Save?", "Note", MB_YESNOCANCEL | MB_ICONWARNING), answer);
    // The yes/no/cancel flag must give exactly three buttons.
    QCOMPARE(buttons, 3);
  }

  void missingCaptionShowsTheKey() {
    // Without a table each caption falls back to its key; init sets the table again for the next
    // test.
    LangList = nullptr;
    TDialogsScope dialogs;
    ShowErrorBox(QString());
    ShowInfoBox(QString());
    QCOMPARE(dialogs->Calls.at(0).Caption, QStringLiteral("caption_error"));
    QCOMPARE(dialogs->Calls.at(1).Caption, QStringLiteral("caption_information"));
    QCOMPARE(dialogs->Calls.at(1).Text, QString());
  }

  void runProgramOpensWithTheDesktop() {
    // The scope records each path handed to the desktop, so RunProgram's call can be checked.
    TDesktopScope desktop;
    RunProgram("/tmp/out.pdf");
    QCOMPARE(desktop->Opened, QStringList{"/tmp/out.pdf"});
  }

  void deleteFolderRemovesTheWholeTree() {
    QTemporaryDir tmp;
    const QString root = tmp.filePath("tree");
    QDir().mkpath(root + "/a/b/c");
    QFile f(root + "/a/b/c/file.txt");
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    // A link inside the tree to a folder outside it: the link goes, its target stays.
    const QString outside = tmp.filePath("outside");
    QDir().mkpath(outside);
    QFile keep(outside + "/keep.txt");
    QVERIFY(keep.open(QIODevice::WriteOnly));
    keep.close();
    // The link points out of the tree, so deleting through it would remove keep.txt.
    QVERIFY(QFile::link(outside, root + "/a/link"));
    TDialogsScope dialogs;
    DeleteFolder(root);
    QVERIFY(!QFileInfo::exists(root));
    QVERIFY(QFile::exists(outside + "/keep.txt"));
    // A complete delete shows no box.
    QVERIFY(dialogs->Calls.isEmpty());
  }

  void deleteFolderThatIsALinkRemovesOnlyTheLink() {
    QTemporaryDir tmp;
    const QString target = tmp.filePath("target");
    QDir().mkpath(target + "/sub");
    QVERIFY(QFile::link(target, tmp.filePath("link")));
    DeleteFolder(tmp.filePath("link"));
    // isSymLink looks at the link entry itself, not at its target.
    QVERIFY(!QFileInfo(tmp.filePath("link")).isSymLink());
    QVERIFY(QFileInfo(target + "/sub").isDir());
  }

  // What cannot be deleted stays and is named with the system's reason;
  // everything else goes, and nothing is shown.
  void deleteFolderNamesWhatStays() {
    QTemporaryDir tmp;
    const QString root = tmp.filePath("tree");
    QDir().mkpath(root + "/a/b");
    // Files at each depth, some before and some after the locked folder in name order, show that
    // deletion goes on past a failure.
    for (const char *name : {"/one.txt", "/a/two.txt", "/a/b/three.txt", "/z.txt"}) {
      QFile f(root + name);
      QVERIFY(f.open(QIODevice::WriteOnly));
    }
    const TTestUndeletableFile locked(root + "/a/locked/page.bmp");
    if (!locked.IsValid())
      QSKIP("this file system cannot make a file that root cannot delete");
    TDialogsScope dialogs;
    // The root is given with a trailing slash, which must still be accepted.
    const TDeleteResult result = DeleteFolder(root + u'/');
    QVERIFY(!result.Ok());
    // The result names the entry that stayed and the reason the system gave for it.
    QCOMPARE(result.Path, root + "/a/locked/page.bmp");
    QCOMPARE(result.Reason, locked.Reason());
    QVERIFY(dialogs->Calls.isEmpty());
    QStringList left;
    // Lists everything left, hidden entries included, relative to root.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
      left << it.next().mid(root.size());
    left.sort();
    // The locked file's folders must stay, since they can't be emptied.
    QCOMPARE(left, (QStringList{"/a", "/a/locked", "/a/locked/page.bmp"}));
    // A folder that isn't there counts as deleted.
    QVERIFY(DeleteFolder(tmp.filePath("none")).Ok());
  }

  void deleteMissingFolderDoesNothing() {
    QTemporaryDir tmp;
    TDialogsScope dialogs;
    DeleteFolder(tmp.filePath("none"));
    DeleteFolder(QString());
    QVERIFY(dialogs->Calls.isEmpty());
    // Neither the missing path nor the empty one may remove the temporary folder itself.
    QVERIFY(QFileInfo(tmp.path()).isDir());
  }

  void filterConversion() {
    // Descriptions and patterns alternate between bars. A semicolon between patterns becomes a
    // space and a trailing one is dropped. Filters are joined by two semicolons.
    QCOMPARE(FilterToQt("PDF file|*.pdf;"), QStringLiteral("PDF file (*.pdf)"));
    QCOMPARE(FilterToQt("Packs|*.zip|All|*.a;*.b"), QStringLiteral("Packs (*.zip);;All (*.a *.b)"));
  }

  // The real pickers list each filter by its description as given, also when
  // the description names its pattern itself, and still filter by pattern.
  void pickersShowTheFilterDescriptionsAsGiven_data() {
    QTest::addColumn<bool>("save");
    QTest::newRow("open") << false;
    QTest::newRow("save") << true;
  }
  void pickersShowTheFilterDescriptionsAsGiven() {
    QFETCH(bool, save);
    QTemporaryDir tmp;
    // Only pack.zip matches the first filter, so the listing shows that filtering still works.
    QFile(tmp.filePath("pack.zip")).open(QIODevice::WriteOnly);
    QFile(tmp.filePath("notes.txt")).open(QIODevice::WriteOnly);
    TFileDialogRequest request;
    request.InitialDir = tmp.path();
    // This description already names its pattern and must be shown as given, without the pattern
    // added again.
    request.Filter = QStringLiteral("Language packs (*.zip)|*.zip|All files|*");
    QStringList shown;
    QStringList listed;
    QTimer::singleShot(0, [&] {
      auto *dlg = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
      QVERIFY(dlg);
      // These object names belong to QFileDialog's own widgets, which exist only when the
      // non-native dialog is used.
      auto *types = dlg->findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
      QVERIFY(types);
      for (int i = 0; i < types->count(); ++i)
        shown.append(types->itemText(i));
      auto *files = dlg->findChild<QListView *>(QStringLiteral("listView"));
      QVERIFY(files);
      // Waits, since the file list is filled in after the dialog appears.
      QTRY_COMPARE(files->model()->rowCount(files->rootIndex()), 1);
      listed.append(files->model()->index(0, 0, files->rootIndex()).data().toString());
      // Rejecting makes both pickers return an empty name.
      dlg->reject();
    });
    TQtDialogs dialogs;
    if (save)
      QVERIFY(dialogs.SaveFile(nullptr, request).isEmpty());
    else
      QVERIFY(dialogs.OpenFiles(nullptr, request).isEmpty());
    QCOMPARE(shown, QStringList({"Language packs (*.zip)", "All files"}));
    QCOMPARE(listed, QStringList({"pack.zip"}));
  }

  // The save picker gives the name typed in it the extension of the file
  // type chosen under it, before it accepts the name: what it then does
  // with an existing file of that name, and the file it returns, are those
  // of the file written.
  void savePickerGivesTheChosenTypesExtension_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("chosen");
    // Each row gives the name typed, the index of the file type chosen and the file name expected.
    QTest::newRow("first type") << "notes" << 0 << "notes.htm";
    QTest::newRow("text") << "notes" << 2 << "notes.txt";
    QTest::newRow("Markdown") << "notes" << 3 << "notes.md";
    QTest::newRow("an existing file of the name") << "old" << 2 << "old.txt";
    // The part after this dot must not count as an extension, so .md is still added.
    QTest::newRow("a dot of its own") << "scan 11.12" << 3 << "scan 11.12.md";
    // An extension already typed stays, even when the chosen type is plain text.
    QTest::newRow("extension typed") << "page.HTML" << 2 << "page.HTML";
    // All files has no extension of its own, so DefaultExt is added only when the name has none.
    QTest::newRow("a type of no extension, no extension") << "notes" << 4 << "notes.htm";
    QTest::newRow("a type of no extension, another extension") << "notes.log" << 4 << "notes.log";
  }
  void savePickerGivesTheChosenTypesExtension() {
    QFETCH(QString, typed);
    QFETCH(int, type);
    QFETCH(QString, chosen);
    QTemporaryDir tmp;
    QFile old(tmp.filePath("old.txt"));
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("kept until written");
    old.close();
    TFileDialogRequest request;
    request.InitialDir = tmp.path();
    // Five types; the one at index 4, All files, has no extension.
    request.Filter = QStringLiteral("HTML|*.htm;*.html|OpenDocument text|*.odt|Plain text|*.txt|Markdown|*.md|"
                                    "All files|*");
    request.DefaultExt = QStringLiteral("htm");
    QString accepted;
    bool scripted = false;
    QTimer::singleShot(0, [&] {
      auto *dlg = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
      QVERIFY(dlg);
      // Records the name the dialog itself accepts, to compare with what SaveFile returns.
      QObject::connect(dlg, &QFileDialog::fileSelected, [&](const QString &file) { accepted = file; });
      dlg->selectNameFilter(dlg->nameFilters().at(type));
      auto *name = dlg->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
      auto *buttons = dlg->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
      QVERIFY(name && buttons);
      name->setText(typed);
      // Clicks the accept button as a user would, so the dialog's own handling of the typed name
      // runs.
      for (QAbstractButton *b : buttons->buttons())
        if (buttons->buttonRole(b) == QDialogButtonBox::AcceptRole) {
          scripted = true;
          b->click();
        }
      // If the name was refused, the dialog is still open; rejecting it lets SaveFile return and
      // the checks below fail instead of waiting forever.
      if (dlg->isVisible())
        dlg->reject();
    });
    TQtDialogs dialogs;
    const QString file = dialogs.SaveFile(nullptr, request);
    // Makes sure the accept button was found and clicked.
    QVERIFY(scripted);
    QCOMPARE(file, tmp.filePath(chosen));
    QCOMPARE(accepted, file);
    QCOMPARE(SaveFileName(file, request.Filter, type, request.DefaultExt), file); // nothing more to add
  }
};

QTEST_MAIN(TestMessages)
#include "tst_messages.moc"
