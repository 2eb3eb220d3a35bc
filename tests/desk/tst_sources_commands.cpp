#include "tst_sources_support.h"
#include "uBusyWork.h"
#include "uButtonEdit.h"
#include "uImageFile.h"
#include "uImportPDFOptions.h"
#include "uPDFDocument.h"
#include "uRichViewEdit.h"
#include "uSpinEdit.h"
#include "uStatusBar.h"
#include "uTestUndeletableFile.h"
#include "uThumbList.h"

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QRegularExpression>
#include <QTimer>
#include <QtTest>

namespace {
// Counts the events of one type that an object gets while `when` holds.
class TEventCounter : public QObject {
public:
  // Installs itself on `watched` at construction. Qt removes an event filter when the filter
  // object is destroyed, so a counter on the stack stops counting when it goes out of scope.
  TEventCounter(QObject *watched, QEvent::Type type, std::function<bool()> when) : FType(type), FWhen(std::move(when)) {
    watched->installEventFilter(this);
  }
  // Read by the test after the command has run; nothing resets it.
  int Count = 0;

protected:
  // Returns false in every case, so each counted event still reaches the watched object; the
  // counter only observes paints and never swallows them.
  bool eventFilter(QObject *, QEvent *event) override {
    if (event->type() == FType && FWhen())
      ++Count;
    return false;
  }

private:
  // Compared against each event's type before the predicate is asked.
  QEvent::Type FType;
  // Evaluated again at each matching event, so it can read flags that the test flips while the
  // command runs.
  std::function<bool()> FWhen;
};
} // namespace

// The source commands through the main window: file, folder and PDF imports,
// removing and clearing thumbnails, showing a file in the file manager, and
// the has-data flag, page and status line after each command.
class TestSourceCommands : public QObject {
  Q_OBJECT

  static QString status(const TDeskFixture &desk) { return desk.Main->rbnStatusMain->PanelText(0); }

  // Pictures 0 .. n-1 of distinct sizes (40 + 10 i by 30 + 10 i).
  static QStringList pictures(const TDeskFixture &desk, const QString &folder, int n, int first = 0) {
    // Each picture i is 40 + 10 i by 30 + 10 i pixels. For example, first = 5 and n = 3 give p5,
    // p6 and p7 of 90x80, 100x90 and 110x100. The list holds what WritePicture returns for each
    // file, in index order.
    QStringList out;
    // Indices start at `first` so that a second batch never repeats the sizes of an earlier one.
    for (int i = first; i < first + n; ++i)
      out << WritePicture(desk.App.File(QStringLiteral("%1/p%2.png").arg(folder).arg(i)), {40 + 10 * i, 30 + 10 * i});
    return out;
  }
  // The same formula as in pictures(): sizeOf(7) is 110x100, so a shown size names the picture on
  // show.
  static QSize sizeOf(int i) { return {40 + 10 * i, 30 + 10 * i}; }

  // Puts one answer holding the whole list into the queue, so a single open dialog returns every
  // file in the given order.
  static void importFiles(TDeskFixture &desk, const QStringList &files) {
    // The answer must be queued before the trigger, because the command opens the dialog
    // synchronously.
    desk.Dialogs->OpenAnswers = {files};
    desk.Run("actSrc_ImportFiles");
  }
  // Queues one folder answer that the command's folder dialog takes.
  static void importDir(TDeskFixture &desk, const QString &dir) {
    desk.Dialogs->FolderAnswers = {dir};
    desk.Run("actSrc_ImportDir");
  }
  // Collects each entry's file path in list order.
  static QStringList paths(const TDeskFixture &desk) {
    QStringList out;
    for (int i = 0; i < desk.List()->ImageCount(); ++i)
      out << desk.List()->ImageFileName(i);
    return out;
  }
  // Collects each entry's bottom text, which the tests compare with bare file names.
  static QStringList captions(const TDeskFixture &desk) {
    QStringList out;
    for (int i = 0; i < desk.List()->ImageCount(); ++i)
      out << desk.List()->ImageBottomText(i);
    return out;
  }
  // Lists hidden entries too, leaves out "." and "..", and sorts by name, so tests can compare the
  // result with a sorted list.
  static QStringList entriesOf(const QString &dir) {
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
  }
  // Samples every seventh pixel in both directions and returns false at the first one that differs
  // from the viewer's background. Tests use it to tell a blanked viewer from one that still shows
  // a picture.
  static bool allBackground(const TImageEnVect *v) {
    // Copied once, so the loop reads a fixed image.
    const QImage img = v->IEBitmap()->Image();
    for (int y = 0; y < img.height(); y += 7)
      for (int x = 0; x < img.width(); x += 7)
        if (img.pixelColor(x, y) != v->Background())
          return false;
    // True also for an empty image, since the loops never run.
    return true;
  }
  // Gives the zoom percentage at which the bitmap fits the viewer's area inside its frame, taking
  // the smaller of the two axis ratios. For example, a 400x300 viewer with a 1-pixel frame leaves
  // 398x298; a 199x100 bitmap then gives min(200, 298) = 200.
  static double fitZoom(const TImageEnVect *v) {
    const QSize s(v->IEBitmap()->Width(), v->IEBitmap()->Height());
    const double fullW = v->width() - 2 * v->frameWidth();
    const double fullH = v->height() - 2 * v->frameWidth();
    return qMin(100.0 * fullW / s.width(), 100.0 * fullH / s.height());
  }

  // Runs the PDF import dialog the way a user fills it: `steps` gets the form.
  static void answerPdfDialog(TDeskFixture &desk, std::function<void(TfrmImportPDFOptions *)> steps) {
    // Captures `desk` by reference and `steps` by value. The desk lives for the whole test, so the
    // lambda can run at any time during desk.Run.
    desk.Dialogs->OnForm = [&desk, steps](QDialog *dialog) {
      // Any other dialog that reaches this hook is rejected without running the steps.
      auto *form = qobject_cast<TfrmImportPDFOptions *>(dialog);
      if (!form)
        return int(QDialog::Rejected);
      // The steps fill the form and usually trigger OK; whatever result the form holds afterwards
      // becomes the dialog's return value.
      steps(form);
      // A form still open after the steps is closed by the user.
      return form->result() == QDialog::Accepted ? int(QDialog::Accepted) : int(QDialog::Rejected);
    };
  }
  // Queues the file answer first, because the form's select action opens the open dialog through
  // the fixture and takes the next answer.
  static void choosePdf(TDeskFixture &desk, TfrmImportPDFOptions *form, const QString &pdf) {
    desk.Dialogs->OpenAnswers = {{pdf}};
    form->actSelFile->trigger(); // as the button does, through the default handler
  }
  // Queues the folder answer, then triggers the form's folder action, which takes it.
  static void chooseFolder(TDeskFixture &desk, TfrmImportPDFOptions *form, const QString &dir) {
    desk.Dialogs->FolderAnswers = {dir};
    form->actSelDir->trigger();
  }

private slots:
  // Runs before each test function and sets the platform variable for anything started after it.
  void init() { qputenv("QT_QPA_PLATFORM", "offscreen"); }

  // ------------------------------------------------------------ imports

  void filesVersusFolderIntoAListOfFive_data() {
    // One row imports through the open-files dialog, the other through the folder dialog, into the
    // same list of five.
    QTest::addColumn<bool>("folder");
    QTest::newRow("files") << false;
    QTest::newRow("folder") << true;
  }
  // The list already holds five pictures. Three more come in either as chosen files or as a
  // folder, and the two paths differ in which entry becomes current and which stored path changes.
  void filesVersusFolderIntoAListOfFive() {
    QFETCH(bool, folder);
    TDeskFixture desk;
    // Added straight through the workspace, not through a command, so these entries raise no
    // change that the probe could count.
    const QStringList five = pictures(desk, "five", 5);
    for (const QString &p : five)
      desk.Fra()->AddImageFile(p);
    // Start index 5 gives the sizes 90x80, 100x90 and 110x100, which differ from the five already
    // listed.
    const QStringList three = pictures(desk, "three", 3, 5); // p5, p6, p7
    // Sets a current file and a current path that the import must either keep or replace, so each
    // outcome shows in the checks.
    IniOptions->SetParamCurFile(desk.App.File("earlier/last.png"));
    QDir().mkpath(desk.App.File("earlier"));
    IniOptions->SetParamCurPath(desk.App.File("earlier"));
    // Made after the setup, so Count covers only the import.
    TChangeProbe probe(desk);

    if (folder)
      importDir(desk, desk.App.File("three"));
    else
      importFiles(desk, {three.at(2), three.at(0), three.at(1)}); // in the dialog's order
    // Five old entries plus three new ones.
    QCOMPARE(desk.List()->ImageCount(), 8);
    QCOMPARE(paths(desk).mid(0, 5), five);
    // A single change event, whichever way the images came in.
    QCOMPARE(probe.Count, 1);
    QVERIFY(desk.Main->HasData());
    QCOMPARE(desk.Main->pcMain->ActivePage(), desk.Main->tsOCR);
    // A folder import keeps entry 0 current (40x30 shown) and stores the folder as the current
    // path, leaving the current file alone.
    if (folder) {
      const TDialogCall call = desk.Dialogs->OfKind("folder").first();
      QCOMPARE(call.Caption, QStringLiteral("Select a folder"));
      QCOMPARE(call.Request.InitialDir, desk.App.File("earlier"));
      QVERIFY(!call.Request.NewFolderButton);
      QCOMPARE(paths(desk).mid(5), three);
      QCOMPARE(desk.Fra()->CurIdx(), 0);
      QCOMPARE(desk.List()->SelectedImage(), 0);
      QCOMPARE(ShownSize(desk), sizeOf(0));
      QCOMPARE(IniOptions->ParamCurPath(), desk.App.File("three"));
      QCOMPARE(IniOptions->ParamCurFile(), desk.App.File("earlier/last.png"));
      QCOMPARE(status(desk), QStringLiteral("Images: 8    Current image: %1").arg(five.at(0)));
    } else {
      const TDialogCall call = desk.Dialogs->OfKind("open").first();
      // The open dialog starts in the earlier folder, written with a trailing slash.
      QCOMPARE(call.Request.InitialDir, desk.App.File("earlier/"));
      QVERIFY(call.Request.MultiSelect);
      QCOMPARE(call.Request.Filter, ImageOpenFilter());
      QCOMPARE(paths(desk).mid(5), (QStringList{three.at(2), three.at(0), three.at(1)}));
      QCOMPARE(captions(desk).mid(5), (QStringList{"p7.png", "p5.png", "p6.png"}));
      QCOMPARE(desk.Fra()->CurIdx(), 5);
      QCOMPARE(desk.List()->SelectedImage(), 5);
      QCOMPARE(ShownSize(desk), sizeOf(7));
      QCOMPARE(IniOptions->ParamCurFile(), three.at(2));
      QCOMPARE(IniOptions->ParamCurPath(), desk.App.File("earlier"));
      // The status line puts four spaces between the count and the current path.
      QCOMPARE(status(desk), QStringLiteral("Images: 8    Current image: %1").arg(three.at(2)));
    }
  }

  // Checks which entries a folder import takes in, in what order, and how each entry behaves when
  // it is later picked.
  void folderImportTakesTheImagesOfTheFolderOnly() {
    TDeskFixture desk;
    const QString dir = desk.App.File("mixed");
    // TIFF, PNG and JPEG are written at 200, 150 and 72 dpi, and each picture is one pixel wider
    // than the one before, so both the resolution and the size identify the entry on show.
    WritePicture(dir + "/d.tif", {20, 20}, Qt::red, 200);
    WritePicture(dir + "/B.PNG", {21, 20}, Qt::red, 150);
    WritePicture(dir + "/a.jpg", {22, 20}, Qt::red, 72);
    WritePicture(dir + "/c.bmp", {23, 20});
    WritePicture(dir + "/e.webp", {24, 20});
    WritePicture(dir + "/f.ppm", {25, 20});
    // Has a picture extension but holds text, so it is listed and only fails when decoded.
    QVERIFY(WriteBytes(dir + "/zz_broken.png", "no picture")); // taken by its extension
    WriteOversizedPng(dir + "/g_huge.png", 100000, 100000);
    // These two are skipped for their extensions, the hidden PNG is skipped as hidden, and the
    // subfolder's picture is skipped because only the folder itself is read.
    QVERIFY(WriteBytes(dir + "/notes.txt", "text"));
    QVERIFY(WriteBytes(dir + "/clip.avi", "video"));
    WritePicture(dir + "/.hidden.png", {26, 20});
    WritePicture(dir + "/sub/deep.png", {27, 20});
    TChangeProbe probe(desk);
    importDir(desk, dir);
    // Sorted without regard to case (a, B, c ...), with the huge and broken PNGs at the end by
    // name.
    QCOMPARE(captions(desk),
             (QStringList{"a.jpg", "B.PNG", "c.bmp", "d.tif", "e.webp", "f.ppm", "g_huge.png", "zz_broken.png"}));
    // Each entry's path is the folder, a slash and its caption.
    for (int i = 0; i < desk.List()->ImageCount(); ++i)
      QCOMPARE(desk.List()->ImageFileName(i), dir + u'/' + desk.List()->ImageBottomText(i));
    // The thumbnails are made on the list's threads when asked for; the
    // picture too large to decode and the broken file give empty ones.
    for (int i = 0; i < desk.List()->ImageCount(); ++i)
      desk.List()->RequestPicture(i);
    // True once no entry is OnDemand or Loading, whether it ended Ready or Empty.
    auto settled = [&desk] {
      for (int i = 0; i < desk.List()->ImageCount(); ++i)
        if (desk.List()->PictureState(i) == TThumbState::OnDemand ||
            desk.List()->PictureState(i) == TThumbState::Loading)
          return false;
      return true;
    };
    // Polls for up to 20 seconds while the list's threads finish.
    QTRY_VERIFY_WITH_TIMEOUT(settled(), 20000);
    // Entries 6 and 7 are g_huge.png and zz_broken.png; they get empty thumbnails and the six
    // readable ones are ready.
    for (int i = 0; i < desk.List()->ImageCount(); ++i)
      QCOMPARE(desk.List()->PictureState(i), i >= 6 ? TThumbState::Empty : TThumbState::Ready);
    // Entry 0 is a.jpg, shown at 22x20 with its 72 dpi.
    QCOMPARE(desk.Fra()->CurIdx(), 0);
    QCOMPARE(desk.List()->SelectedImage(), 0);
    QCOMPARE(ShownSize(desk), QSize(22, 20));
    QCOMPARE(desk.Fra()->GetDPI(), 72);
    QCOMPARE(probe.Count, 1);
    // The import itself opens no message box; both errors appear only when those entries are
    // picked.
    QVERIFY(desk.Dialogs->OfKind("box").isEmpty());
    // Each picks its own resolution; the broken one is refused when picked.
    desk.List()->SelectByUser(1);
    QCOMPARE(desk.Fra()->GetDPI(), 150);
    desk.List()->SelectByUser(3);
    QCOMPARE(desk.Fra()->GetDPI(), 200);
    // Entry 4 is e.webp, 24x20.
    desk.List()->SelectByUser(4);
    QCOMPARE(ShownSize(desk), QSize(24, 20));
    // Picking the huge picture, then the broken file, gives one error box each, in that order, and
    // leaves nothing current.
    desk.List()->SelectByUser(6);
    desk.List()->SelectByUser(7);
    const QStringList texts = BoxTexts(*desk.Dialogs);
    QCOMPARE(texts.size(), 2);
    QVERIFY2(texts.at(0).contains("g_huge.png") && texts.at(0).contains("too large"), qPrintable(texts.at(0)));
    QVERIFY2(texts.at(1).contains("zz_broken.png"), qPrintable(texts.at(1)));
    QCOMPARE(desk.Fra()->CurIdx(), -1);
  }

  // Two folder imports in a row append the second folder after the first, and the selection stays
  // on entry 0.
  void twoFolderImportsInARow() {
    TDeskFixture desk;
    const QStringList a = pictures(desk, "A", 3);
    const QStringList b = pictures(desk, "B", 2, 3);
    TChangeProbe probe(desk);
    importDir(desk, desk.App.File("A"));
    importDir(desk, desk.App.File("B"));
    QCOMPARE(paths(desk), a + b);
    QCOMPARE(desk.List()->SelectedImage(), 0);
    QCOMPARE(desk.Fra()->CurIdx(), 0);
    QCOMPARE(ShownSize(desk), sizeOf(0));
    // The existing comment holds the reason; the current path still follows the second folder.
    QCOMPARE(probe.Count, 1); // the second import found entry 0 current already
    QCOMPARE(IniOptions->ParamCurPath(), desk.App.File("B"));
    QCOMPARE(status(desk), QStringLiteral("Images: 5    Current image: %1").arg(a.at(0)));
  }

  // A second import of the same folder appends a copy of each path, so duplicates stay in the
  // list.
  void theSameFolderTwiceListsEachImageTwice() {
    TDeskFixture desk;
    const QStringList a = pictures(desk, "A", 3);
    importDir(desk, desk.App.File("A"));
    importDir(desk, desk.App.File("A"));
    QCOMPARE(paths(desk), a + a);
    QCOMPARE(desk.List()->SelectedImage(), 0);
  }

  // Imports a folder holding no picture at its own level, first into an empty list and then into a
  // list of two.
  void folderWithoutImages_data() {
    QTest::addColumn<int>("before");
    QTest::newRow("into an empty list") << 0;
    QTest::newRow("into a list of two") << 2;
  }
  // Nothing is added, yet the current path still moves to the folder. An empty list stays on the
  // guide page with nothing current, and a list of two stays on the OCR page with entry 0 current.
  void folderWithoutImages() {
    QFETCH(int, before);
    TDeskFixture desk;
    if (before > 0)
      importFiles(desk, pictures(desk, "old", before));
    QVERIFY(WriteBytes(desk.App.File("none/readme.txt"), "text"));
    WritePicture(desk.App.File("none/sub/deep.png"), {10, 10});
    importDir(desk, desk.App.File("none"));
    QCOMPARE(desk.List()->ImageCount(), before);
    QCOMPARE(IniOptions->ParamCurPath(), desk.App.File("none"));
    QCOMPARE(desk.Main->HasData(), before > 0);
    QCOMPARE(desk.Main->pcMain->ActivePage(), before > 0 ? desk.Main->tsOCR : desk.Main->tsGuide);
    QCOMPARE(desk.Fra()->CurIdx(), before > 0 ? 0 : -1);
  }

  // Covers each import command, both on an empty list and on a list of two images.
  void cancelledImportsChangeNothing_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("before");
    QTest::newRow("files, empty list") << "actSrc_ImportFiles" << 0;
    QTest::newRow("folder, empty list") << "actSrc_ImportDir" << 0;
    QTest::newRow("pdf, empty list") << "actSrc_ImportPDF" << 0;
    QTest::newRow("files, two images") << "actSrc_ImportFiles" << 2;
    QTest::newRow("folder, two images") << "actSrc_ImportDir" << 2;
    QTest::newRow("pdf, two images") << "actSrc_ImportPDF" << 2;
  }
  // No answer is queued for the command's dialog, which the test takes as a cancel. The list, the
  // stored paths, the flag, the page and the status line must all be as they were.
  void cancelledImportsChangeNothing() {
    QFETCH(QString, action);
    QFETCH(int, before);
    TDeskFixture desk;
    const QStringList old = pictures(desk, "old", before);
    if (before > 0)
      importFiles(desk, old);
    // A path that no command would store, so any rewrite of it would show.
    IniOptions->SetParamCurPath(QStringLiteral("/nowhere"));
    const QString file = IniOptions->ParamCurFile();
    TChangeProbe probe(desk);
    // Cleared so that the open dialog used to fill the list is not counted.
    desk.Dialogs->Calls.clear();
    desk.Main->Action(action)->trigger();
    QCOMPARE(desk.Dialogs->Calls.size(), 1); // the dialog, and no message after it
    QCOMPARE(paths(desk), old);
    QCOMPARE(probe.Count, 0);
    QCOMPARE(IniOptions->ParamCurPath(), QStringLiteral("/nowhere"));
    QCOMPARE(IniOptions->ParamCurFile(), file);
    QCOMPARE(desk.Main->HasData(), before > 0);
    QCOMPARE(desk.Main->pcMain->ActivePage(), before > 0 ? desk.Main->tsOCR : desk.Main->tsGuide);
    // A list of two keeps entry 0 current; an empty list reports no selected image.
    QCOMPARE(status(desk), before > 0 ? QStringLiteral("Images: 2    Current image: %1").arg(old.at(0))
                                      : QStringLiteral("No source image selected"));
  }

  // The bad file is chosen first: missing (never written), text under a .png name, or a PNG too
  // large to decode. `message` is the part the error box must contain.
  void fileImportOfBadFiles_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing file") << "missing"
                                  << "The image file no longer exists.";
    QTest::newRow("unreadable file") << "text"
                                     << "bad.png";
    QTest::newRow("too large to decode") << "huge"
                                         << "too large";
  }
  // After the single error box, all three files are listed, nothing is shown, and a later pick of
  // a good entry works.
  void fileImportOfBadFiles() {
    // The first chosen file cannot be shown: a clear message, the other
    // files still come in, and the main window shows the list it now has.
    QFETCH(QString, kind);
    QFETCH(QString, message);
    TDeskFixture desk;
    // For the "missing" row nothing is written at this path.
    const QString bad = desk.App.File("in/bad.png");
    if (kind == QLatin1String("text"))
      QVERIFY(WriteBytes(bad, "no picture"));
    else if (kind == QLatin1String("huge"))
      WriteOversizedPng(bad, 100000, 100000);
    // p0 and p1 go into the same folder as bad.png.
    const QStringList good = pictures(desk, "in", 2);
    importFiles(desk, {bad, good.at(0), good.at(1)});
    const QList<TDialogCall> boxes = desk.Dialogs->OfKind("box");
    QCOMPARE(boxes.size(), 1);
    // One box with OK and the error icon.
    QCOMPARE(boxes.first().Flags, unsigned(MB_OK | MB_ICONERROR));
    QVERIFY2(boxes.first().Text.contains(message), qPrintable(boxes.first().Text));
    QCOMPARE(paths(desk), (QStringList{bad, good.at(0), good.at(1)}));
    // The first chosen file becomes the current file even though it could not be shown.
    QCOMPARE(IniOptions->ParamCurFile(), bad);
    QCOMPARE(desk.Fra()->CurIdx(), -1);
    QVERIFY(desk.Main->HasData());
    QCOMPARE(desk.Main->pcMain->ActivePage(), desk.Main->tsOCR);
    // Recognition is not refused for want of images.
    desk.Run("actRec_Barcode");
    QVERIFY(!desk.Dialogs->Calls.last().Text.contains("There is no source image yet"));
    // Another entry can be shown at once.
    desk.List()->SelectByUser(2);
    QCOMPARE(desk.Fra()->CurIdx(), 2);
    QCOMPARE(ShownSize(desk), sizeOf(1));
  }

  // -------------------------------------------------------- PDF documents

  void pdfImport_data() {
    // `format` is the index set in the form's format combo box; the rows use 0, 1 and 2 for BMP,
    // JPEG and TIFF.
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QStringList>("names");
    // The entries come in page order (names sorted as file managers do).
    QTest::newRow("all twelve pages as BMP")
        << 0 << 0 << 1 << 12
        << QStringList{"IMG_1.bmp", "IMG_2.bmp", "IMG_3.bmp", "IMG_4.bmp",  "IMG_5.bmp",  "IMG_6.bmp",
                       "IMG_7.bmp", "IMG_8.bmp", "IMG_9.bmp", "IMG_10.bmp", "IMG_11.bmp", "IMG_12.bmp"};
    // Only pages 3 to 5 are written, and their names carry the page number.
    QTest::newRow("pages 3 to 5 as JPEG") << 0 << 1 << 3 << 5 << QStringList{"IMG_3.jpeg", "IMG_4.jpeg", "IMG_5.jpeg"};
    // A single page, appended after two existing images.
    QTest::newRow("page 10 as TIFF after two images") << 2 << 2 << 10 << 10 << QStringList{"IMG_10.tiff"};
  }
  // Fills the PDF form as a user would, then checks the written files, the new entries, the stored
  // paths and which entry is shown.
  void pdfImport() {
    QFETCH(int, before);
    QFETCH(int, format);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QStringList, names);
    TDeskFixture desk;
    const QStringList old = pictures(desk, "old", before);
    if (before > 0)
      importFiles(desk, old);
    // A 12-page document; its base name "Report" names the folder for the pages.
    const QString pdf = WritePdf(desk.App.File("docs/Report.pdf"), 12);
    const QString exportDir = desk.App.File("export");
    QDir().mkpath(exportDir);
    QString range;
    // The page range label is read right after the document is chosen, before the other fields
    // change.
    answerPdfDialog(desk, [&](TfrmImportPDFOptions *form) {
      choosePdf(desk, form, pdf);
      range = form->lblRange->text();
      chooseFolder(desk, form, exportDir);
      form->cbbImgFormat->setCurrentIndex(format);
      form->spinEdtTo->SetValue(to);
      form->spinEdtFrom->SetValue(from);
      form->actOK->trigger();
    });
    // Made after the form is scripted but before the command runs, so it counts only the import.
    TChangeProbe probe(desk);
    desk.Run("actSrc_ImportPDF");
    QCOMPARE(range, QStringLiteral("(1-12)"));
    // On failure the message lists every box text.
    QVERIFY2(desk.Dialogs->OfKind("box").isEmpty(), qPrintable(BoxTexts(*desk.Dialogs).join('\n')));
    const QString target = exportDir + "/Report";
    QStringList onDisk = names;
    // Sorted as text, the disk order differs from page order: IMG_1.bmp, IMG_10.bmp, IMG_11.bmp,
    // IMG_12.bmp, IMG_2.bmp and so on.
    onDisk.sort();
    QCOMPARE(entriesOf(target), onDisk);
    // The captions follow in page order after any older entries.
    QCOMPARE(captions(desk).mid(before), names);
    QCOMPARE(paths(desk).mid(0, before), old);
    for (int i = 0; i < names.size(); ++i)
      QCOMPARE(desk.List()->ImageFileName(before + i), target + u'/' + names.at(i));
    // The current path becomes the page folder, while the export path keeps the folder chosen in
    // the form.
    QCOMPARE(IniOptions->ParamCurPath(), target);
    QCOMPARE(IniOptions->ParamCurPDF(), pdf);
    QCOMPARE(IniOptions->ParamExportImagePath(), exportDir);
    // Entry 0 is current either way: the first page on an empty list, or the old first picture.
    QCOMPARE(desk.Fra()->CurIdx(), 0);
    QCOMPARE(desk.List()->SelectedImage(), 0);
    QVERIFY(desk.Main->HasData());
    QCOMPARE(desk.Main->pcMain->ActivePage(), desk.Main->tsOCR);
    if (before == 0) {
      // The first entry's page, 60 by 40 mm at 96 dpi.
      QCOMPARE(probe.Count, 1);
      // 60 mm is 60 / 25.4 * 96 = 226.8 pixels and 40 mm is 151.2 pixels, so 227 by 151 is allowed
      // a one-pixel tolerance.
      QVERIFY(qAbs(ShownSize(desk).width() - 227) <= 1 && qAbs(ShownSize(desk).height() - 151) <= 1);
      QCOMPARE(desk.Fra()->GetDPI(), 96);
    } else {
      QCOMPARE(probe.Count, 0); // entry 0 was current already
      QCOMPARE(ShownSize(desk), sizeOf(0));
    }
  }

  // Yes deletes the existing page folder, so older.png goes. No writes into it, so older.png stays
  // next to the three pages.
  void pdfImportIntoAnExistingFolder_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("Yes: made anew") << int(IDYES) << QStringList{"IMG_1.bmp", "IMG_2.bmp", "IMG_3.bmp"};
    QTest::newRow("No: written into it") << int(IDNO)
                                         << QStringList{"IMG_1.bmp", "IMG_2.bmp", "IMG_3.bmp", "older.png"};
  }
  // The page folder already holds a picture and a stale IMG_2.bmp, and a file sits beside the
  // folder in the export folder.
  void pdfImportIntoAnExistingFolder() {
    QFETCH(int, answer);
    QFETCH(QStringList, names);
    TDeskFixture desk;
    const QString pdf = WritePdf(desk.App.File("docs/Scan.pdf"), 3);
    const QString exportDir = desk.App.File("export");
    WritePicture(exportDir + "/Scan/older.png", {10, 10});
    QVERIFY(WriteBytes(exportDir + "/Scan/IMG_2.bmp", "stale"));
    QVERIFY(WriteBytes(exportDir + "/keep.txt", "beside the target folder"));
    answerPdfDialog(desk, [&](TfrmImportPDFOptions *form) {
      choosePdf(desk, form, pdf);
      chooseFolder(desk, form, exportDir);
      // Queued inside the steps, just before OK, because the question about the existing folder is
      // asked during OK.
      desk.Dialogs->BoxAnswers = {answer};
      form->actOK->trigger();
    });
    desk.Run("actSrc_ImportPDF");
    // Exactly one box, the question, whichever answer is given.
    QCOMPARE(BoxTexts(*desk.Dialogs),
             QStringList{QStringLiteral("The folder for the page images exists already. Yes deletes it and creates it "
                                        "anew; No writes the pages into it.")});
    QCOMPARE(captions(desk), names);
    // In both rows the sorted disk listing equals the expected captions.
    QCOMPARE(entriesOf(exportDir + "/Scan"), names);
    // Under No as well, the stale file is overwritten by page 2.
    QVERIFY(ReadBytes(exportDir + "/Scan/IMG_2.bmp") != "stale"); // replaced by the page
    // Only the page folder is touched; what lies beside it in the export folder stays.
    QVERIFY(QFile::exists(exportDir + "/keep.txt"));
  }

  // Yes to replace the folder, and a file in it that cannot be deleted: the
  // failure is told with the system's reason and the import stops there, so
  // the list never holds the old pages beside new ones.
  void pdfImportStopsWhenTheOldFolderStays() {
    // The page folder holds two old page files and a subfolder with one file that cannot be
    // deleted.
    TDeskFixture desk;
    const QStringList old = pictures(desk, "old", 2);
    importFiles(desk, old);
    const QString pdf = WritePdf(desk.App.File("docs/Scan.pdf"), 3);
    const QString exportDir = desk.App.File("export");
    const QString target = exportDir + "/Scan";
    WritePicture(target + "/IMG_1.bmp", {10, 10});
    WritePicture(target + "/IMG_9.bmp", {10, 10});
    // Made undeletable by the test's helper, which also gives the system's reason for the failure.
    const TTestUndeletableFile locked(target + "/kept/IMG_5.bmp");
    // The test needs a file that even root cannot delete; where the file system cannot provide
    // one, the test is skipped.
    if (!locked.IsValid())
      QSKIP("this file system cannot make a file that root cannot delete");
    bool stillOpen = false;
    answerPdfDialog(desk, [&](TfrmImportPDFOptions *form) {
      choosePdf(desk, form, pdf);
      chooseFolder(desk, form, exportDir);
      desk.Dialogs->BoxAnswers = {IDYES};
      form->actOK->trigger();
      // Read right after OK. Still open means the dialog is not accepted, no destination is
      // stored, and the info panel stays hidden.
      stillOpen = form->result() != QDialog::Accepted && form->DestDir.isEmpty() && form->pnlInfo->isHidden();
    });
    desk.Run("actSrc_ImportPDF");
    QVERIFY(stillOpen);
    const QList<TDialogCall> boxes = desk.Dialogs->OfKind("box");
    QCOMPARE(boxes.size(), 2); // the question, then the failure
    QCOMPARE(boxes.last().Flags, unsigned(MB_OK | MB_ICONERROR));
    // Names the folder, the file that stayed and the system's reason, in that order.
    QCOMPARE(boxes.last().Text, QStringLiteral("The folder %1 cannot be deleted: %2 cannot be removed (%3). No page "
                                               "has been written.")
                                    .arg(target, target + "/kept/IMG_5.bmp", locked.Reason()));
    QCOMPARE(paths(desk), old);
    QCOMPARE(desk.Fra()->CurIdx(), 0);
    // Both old page files were deleted and no page was written, so only the undeletable subfolder
    // is left.
    QCOMPARE(entriesOf(target), QStringList{"kept"}); // no page written beside what stayed
    // The progress panel is empty after the stop.
    QCOMPARE(desk.Main->rbnStatusMain->PanelText(1), QString());
  }

  // The pages are written off the window's thread: the window paints and
  // its timers run, the busy cursor shows, the status line counts the pages,
  // and input waits (Esc does not cancel the dialog under way).
  void pdfImportKeepsTheWindowAlive() {
    // Shown on screen so that the status bar can receive paint events.
    TDeskFixture desk;
    ShowWorkspace(desk);
    const QString pdf = WritePdf(desk.App.File("docs/Long.pdf"), 40);
    const QString exportDir = desk.App.File("export");
    QDir().mkpath(exportDir);
    // This state is shared between the timer, the paint counter and the form's steps; all of them
    // live on this test's stack.
    bool inCommand = false;
    bool cancelled = false;
    bool escapeSent = false;
    bool busyCursor = true;
    int ticks = 0;
    QStringList progress;
    TfrmImportPDFOptions *dialog = nullptr;
    QTimer timer;
    // A 1 ms timer samples the window while the pages are written; ticks outside the OK trigger,
    // or while no busy work is active, are ignored.
    timer.setInterval(1);
    QObject::connect(&timer, &QTimer::timeout, [&] {
      if (!inCommand || !TBusyWork::Active())
        return;
      ++ticks;
      // Stays true only if every counted tick found the wait cursor as the override cursor.
      busyCursor = busyCursor && QGuiApplication::overrideCursor() &&
                   QGuiApplication::overrideCursor()->shape() == Qt::WaitCursor;
      const QString text = desk.Main->rbnStatusMain->PanelText(1);
      // Collects each distinct progress text once, in the order it first appears.
      if (!text.isEmpty() && !progress.contains(text))
        progress.append(text);
      // Sends one Esc to the dialog's spin box during the work, then asks the status bar to
      // repaint so that the paint counter can see it.
      if (dialog && !escapeSent) {
        escapeSent = true;
        QTest::keyClick(dialog->spinEdtTo, Qt::Key_Escape);
        desk.Main->rbnStatusMain->update();
      }
    });
    // Paints of the main window while the pages are written.
    TEventCounter paintCounter(desk.Main->rbnStatusMain, QEvent::Paint,
                               [&] { return inCommand && TBusyWork::Active(); });
    answerPdfDialog(desk, [&](TfrmImportPDFOptions *form) {
      dialog = form;
      // Set if the cancel action fires; the test expects the Esc never to reach it.
      QObject::connect(form->actCancel, &QAction::triggered, [&] { cancelled = true; });
      choosePdf(desk, form, pdf);
      chooseFolder(desk, form, exportDir);
      // On screen as the dialog's own event loop shows it: modal.
      form->setWindowModality(Qt::ApplicationModal);
      form->show();
      QCOMPARE(QApplication::activeModalWidget(), form);
      // True only around the OK trigger, the span in which the pages are written.
      inCommand = true;
      form->actOK->trigger();
      inCommand = false;
    });
    // Started before the command, so the ticks fall inside the dialog's steps.
    timer.start();
    desk.Run("actSrc_ImportPDF");
    QVERIFY(ticks > 0);
    QVERIFY(paintCounter.Count > 0);
    QVERIFY(escapeSent);
    QVERIFY(!cancelled);
    QVERIFY(busyCursor);
    // The override cursor is gone once the command is over.
    QVERIFY(!QGuiApplication::overrideCursor());
    QVERIFY(!progress.isEmpty());
    // Every progress text must match this form, with 40 as the page count.
    static const QRegularExpression pattern(QStringLiteral("^Writing the page images: page (\\d+) of 40$"));
    int last = 0;
    for (const QString &text : std::as_const(progress)) {
      const QRegularExpressionMatch m = pattern.match(text);
      QVERIFY2(m.hasMatch(), qPrintable(text));
      // Each later text shows a higher page number, though pages may be skipped between samples.
      QVERIFY(m.captured(1).toInt() > last); // counts up
      last = m.captured(1).toInt();
    }
    QCOMPARE(desk.Main->rbnStatusMain->PanelText(1), QString()); // cleared when done
    QCOMPARE(desk.List()->ImageCount(), 40);
    QCOMPARE(desk.Fra()->CurIdx(), 0);
  }

  // Each row breaks one input; `message` must appear in the last box shown.
  void pdfImportRefusesBadInput_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message"); // a part of the last message
    QTest::newRow("damaged document") << "damaged"
                                      << "Invalid page range (1-1)";
    QTest::newRow("document named .pdf") << "dotname"
                                         << "gives no folder of its own";
    QTest::newRow("document inside the folder to be emptied") << "inside"
                                                              << "which the import would empty";
    QTest::newRow("export folder vanished before OK") << "vanished"
                                                      << "The export folder does not exist.";
    QTest::newRow("no export folder chosen") << "nofolder"
                                             << "The export folder does not exist.";
    QTest::newRow("folder typed by hand that does not exist") << "typed"
                                                              << "The export folder does not exist.";
  }
  // Entry 1 is shown before the command, so the checks can tell that neither the list nor the
  // current image moved.
  void pdfImportRefusesBadInput() {
    // A clear message, the dialog stays open, and nothing is lost: the list,
    // the current image and the export folder stay as they were.
    QFETCH(QString, kind);
    QFETCH(QString, message);
    TDeskFixture desk;
    const QStringList old = pictures(desk, "old", 2);
    importFiles(desk, old);
    // Picks entry 1 so that the current image differs from the default entry 0.
    desk.List()->SelectByUser(1);
    const QString statusBefore = status(desk);
    const QString exportDir = desk.App.File("export");
    // The export folder already holds one file; every row but "inside" must leave it as its only
    // entry.
    QVERIFY(WriteBytes(exportDir + "/keep.txt", "stays"));
    QString pdf = WritePdf(desk.App.File("docs/Good.pdf"), 2);
    if (kind == QLatin1String("damaged")) {
      pdf = desk.App.File("docs/Broken.pdf");
      // The first 400 bytes of a valid document, so the file exists but cannot be read.
      QVERIFY(WriteBytes(pdf, ReadBytes(desk.App.File("docs/Good.pdf")).left(400)));
    } else if (kind == QLatin1String("dotname")) {
      // The file name is only the extension, which leaves nothing to name the page folder.
      QVERIFY(QFile::rename(pdf, desk.App.File("docs/.pdf")));
      pdf = desk.App.File("docs/.pdf");
    } else if (kind == QLatin1String("inside")) {
      // Export folder o6, document o6/Good/Good.pdf: Yes would delete it.
      QVERIFY(QDir().mkpath(exportDir + "/Good"));
      QVERIFY(QFile::rename(pdf, exportDir + "/Good/Good.pdf"));
      pdf = exportDir + "/Good/Good.pdf";
      // Queued for the folder question; the test checks later that it was never taken.
      desk.Dialogs->BoxAnswers = {IDYES};
    }
    // Kept to prove that the document is never modified or deleted.
    const QByteArray document = ReadBytes(pdf);
    bool stillOpen = false;
    answerPdfDialog(desk, [&](TfrmImportPDFOptions *form) {
      choosePdf(desk, form, pdf);
      // The folder is chosen while it exists and is removed before OK.
      if (kind == QLatin1String("vanished")) {
        const QString gone = desk.App.File("gone");
        QDir().mkpath(gone);
        chooseFolder(desk, form, gone);
        QVERIFY(QDir(gone).removeRecursively());
      } else if (kind == QLatin1String("typed")) {
        // Typed into the field without the folder dialog, naming a path that does not exist.
        form->btnEdtSelDir->SetText(desk.App.File("typed/by/hand"));
      } else if (kind != QLatin1String("nofolder")) {
        chooseFolder(desk, form, exportDir);
      }
      form->actOK->trigger();
      // The dialog must still be open after OK in every row.
      stillOpen = form->result() != QDialog::Accepted;
      // A damaged document leaves the range label empty and the file field without its name.
      if (kind == QLatin1String("damaged")) {
        QCOMPARE(form->lblRange->text(), QString());
        QCOMPARE(form->btnEdtFile->Text().contains("Broken"), false);
      }
    });
    desk.Run("actSrc_ImportPDF");
    QVERIFY(stillOpen);
    const QStringList texts = BoxTexts(*desk.Dialogs);
    QVERIFY(!texts.isEmpty());
    QVERIFY2(texts.last().contains(message), qPrintable(texts.join('\n')));
    // Every box shown, in every row, is an error box with OK.
    for (const TDialogCall &c : desk.Dialogs->OfKind("box"))
      QCOMPARE(c.Flags, unsigned(MB_OK | MB_ICONERROR));
    if (kind == QLatin1String("damaged")) {
      // The damaged document gives two boxes: one naming Broken.pdf when it is chosen, and the
      // range message at OK. It is still stored as the current PDF.
      QCOMPARE(texts.size(), 2);
      QVERIFY2(texts.first().contains("Broken.pdf"), qPrintable(texts.first()));
      QCOMPARE(IniOptions->ParamCurPDF(), pdf);
    } else {
      QCOMPARE(texts.size(), 1);
    }
    // The list, the current entry, its shown size and the status line are as they were before.
    QCOMPARE(paths(desk), old);
    QCOMPARE(desk.Fra()->CurIdx(), 1);
    QCOMPARE(ShownSize(desk), sizeOf(1));
    QCOMPARE(status(desk), statusBefore);
    QVERIFY(desk.Main->HasData());
    if (kind == QLatin1String("inside")) {
      // The queued Yes was not taken: the document inside the folder is refused before the
      // question is asked.
      QCOMPARE(desk.Dialogs->BoxAnswers.size(), 1); // nothing was asked
      QCOMPARE(entriesOf(exportDir), (QStringList{"Good", "keep.txt"}));
      QCOMPARE(entriesOf(exportDir + "/Good"), QStringList{"Good.pdf"});
    } else {
      QCOMPARE(entriesOf(exportDir), QStringList{"keep.txt"});
    }
    QCOMPARE(ReadBytes(pdf), document);
    // Neither the vanished folder nor the typed one gets created.
    QVERIFY(!QFileInfo::exists(desk.App.File("gone")));
    QVERIFY(!QFileInfo::exists(desk.App.File("typed")));
  }

  // ----------------------------------------------------- removing images

  void removeTheSelectedImage_data() {
    // `removed` is the index selected and removed; `selectedAfter` is the selection expected
    // afterwards.
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("removed");
    QTest::addColumn<int>("selectedAfter");
    QTest::addColumn<int>("shownPicture"); // which of the original pictures is shown; -1 none
    // Removing entry 2 of five leaves the selection at 2, which now holds picture 3.
    QTest::newRow("third of five") << 5 << 2 << 2 << 3;
    // Removing the last entry moves the selection back to 3, which is picture 3.
    QTest::newRow("last of five") << 5 << 4 << 3 << 3;
    // Removing entry 0 selects the new entry 0, which is picture 1.
    QTest::newRow("first of five") << 5 << 0 << 0 << 1;
    // Removing the only entry leaves nothing selected.
    QTest::newRow("the only one") << 1 << 0 << -1 << -1;
  }
  // The result text and the viewer's zoom are set beforehand, to show which of them the removal
  // keeps.
  void removeTheSelectedImage() {
    QFETCH(int, count);
    QFETCH(int, removed);
    QFETCH(int, selectedAfter);
    QFETCH(int, shownPicture);
    TDeskFixture desk;
    ShowWorkspace(desk);
    TfraModuleOCR *f = desk.Fra();
    const QStringList files = pictures(desk, "rm", count);
    for (const QString &p : files)
      f->AddImageFile(p);
    desk.List()->SelectByUser(removed);
    f->rveResult->AddText(QStringLiteral("result stays"), 0);
    // A zoom of 55 that a newly shown picture keeps and a blanked viewer replaces.
    f->imgRaw->SetZoom(55);
    TChangeProbe probe(desk);
    desk.Dialogs->BoxAnswers = {IDYES};
    // Taken before the removal, because a blanked viewer keeps the size of the bitmap it had.
    const QSize before = ShownSize(desk);

    desk.Run("actSrc_RemoveSel");
    // One question, answered with the queued Yes.
    QCOMPARE(BoxTexts(*desk.Dialogs), QStringList{"Are you sure?"});
    QStringList expected = files;
    expected.removeAt(removed);
    QCOMPARE(paths(desk), expected);
    for (const QString &p : files)
      QVERIFY(QFile::exists(p)); // the files stay on disk
    QCOMPARE(desk.List()->SelectedImage(), selectedAfter);
    QCOMPARE(f->CurIdx(), selectedAfter);
    QCOMPARE(probe.Count, 1); // the status line follows
    // The selection seen when the probe fired, so the change is raised after the new selection is
    // set.
    QCOMPARE(probe.SelectedAtEvent, QList<int>{selectedAfter});
    QCOMPARE(f->rveResult->toPlainText(), QStringLiteral("result stays"));
    if (shownPicture >= 0) {
      QCOMPARE(ShownSize(desk), sizeOf(shownPicture));
      QCOMPARE(f->imgRaw->Zoom(), 55.0); // loaded straight: no zoom rule
      QVERIFY(desk.Main->HasData());
      QCOMPARE(status(desk),
               QStringLiteral("Images: %1    Current image: %2").arg(count - 1).arg(files.at(shownPicture)));
    } else {
      // With the last entry gone, the viewer keeps its size, turns to background and is zoomed to
      // fit.
      QCOMPARE(ShownSize(desk), before);
      QVERIFY(allBackground(f->imgRaw));
      QVERIFY(qAbs(f->imgRaw->Zoom() - fitZoom(f->imgRaw)) < 0.01);
      QVERIFY(!desk.Main->HasData());
      QCOMPARE(desk.Main->pcMain->ActivePage(), desk.Main->tsGuide);
      QCOMPARE(status(desk), QStringLiteral("No source image selected"));
    }
  }

  // Without a selection the command warns with OK; with a selection it asks, and No keeps
  // everything.
  void removeIsRefusedOrDeclined_data() {
    QTest::addColumn<bool>("selected");
    QTest::addColumn<QString>("text");
    QTest::addColumn<unsigned>("flags");
    QTest::newRow("nothing selected") << false << "Select an image in the list first."
                                      << unsigned(MB_OK | MB_ICONWARNING);
    QTest::newRow("answered No") << true << "Are you sure?" << unsigned(MB_YESNO | MB_ICONWARNING);
  }
  void removeIsRefusedOrDeclined() {
    QFETCH(bool, selected);
    QFETCH(QString, text);
    QFETCH(unsigned, flags);
    TDeskFixture desk;
    const QStringList files = pictures(desk, "in", 3);
    for (const QString &p : files)
      desk.Fra()->AddImageFile(p);
    if (selected)
      desk.List()->SelectByUser(1);
    desk.Dialogs->BoxAnswers = {IDNO};
    // The workspace's own action, not the main window's.
    desk.Fra()->actSrc_RemoveSel->trigger(); // the workspace's own button
    // Exactly one box in either row, and the list is unchanged.
    QCOMPARE(desk.Dialogs->Calls.size(), 1);
    QCOMPARE(desk.Dialogs->Calls.first().Text, text);
    QCOMPARE(desk.Dialogs->Calls.first().Flags, flags);
    QCOMPARE(paths(desk), files);
    QCOMPARE(desk.List()->SelectedImage(), selected ? 1 : -1);
    QCOMPARE(desk.Fra()->CurIdx(), selected ? 1 : -1);
  }

  // Entry 0 is selected after the import, so the removal makes p1 move into index 0.
  void removeWhenTheNextFileCannotBeRead() {
    // The image that moves into place cannot be read: a clear message,
    // nothing is taken as shown, and a later pick reads it again.
    TDeskFixture desk;
    const QStringList files = pictures(desk, "in", 3);
    importFiles(desk, files);
    // Overwrites p1 after the import, so only reading it again at removal fails.
    QVERIFY(WriteBytes(files.at(1), "no picture any more"));
    desk.Dialogs->BoxAnswers = {IDYES};
    desk.Run("actSrc_RemoveSel");
    const QStringList texts = BoxTexts(*desk.Dialogs);
    // The question, then an error that names p1.png.
    QCOMPARE(texts.size(), 2);
    QVERIFY2(texts.last().contains("p1.png"), qPrintable(texts.last()));
    QCOMPARE(paths(desk), files.mid(1));
    QCOMPARE(desk.List()->SelectedImage(), 0);
    // The selection is entry 0, but nothing is current because p1 could not be shown.
    QCOMPARE(desk.Fra()->CurIdx(), -1);
    QVERIFY(desk.Main->HasData());
    QCOMPARE(desk.Main->pcMain->ActivePage(), desk.Main->tsOCR);
    // The status line still names p1's path as the current image.
    QCOMPARE(status(desk), QStringLiteral("Images: 2    Current image: %1").arg(files.at(1)));
    // A valid 77x66 picture at the same path; picking the entry again reads it afresh.
    WritePicture(files.at(1), {77, 66});
    TChangeProbe probe(desk);
    desk.List()->SelectByUser(0);
    QCOMPARE(desk.Fra()->CurIdx(), 0);
    QCOMPARE(ShownSize(desk), QSize(77, 66));
    QCOMPARE(probe.Count, 1);
  }

  void clearAll_data() {
    // Each pair of list size and answer is covered, including an empty list.
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("answer");
    QTest::newRow("empty list, Yes") << 0 << int(IDYES);
    QTest::newRow("empty list, No") << 0 << int(IDNO);
    QTest::newRow("three images, No") << 3 << int(IDNO);
    QTest::newRow("three images, Yes") << 3 << int(IDYES);
  }
  // A checkpoint, the result text and the zoom are set beforehand to show what the clear leaves
  // alone.
  void clearAll() {
    QFETCH(int, count);
    QFETCH(int, answer);
    TDeskFixture desk;
    ShowWorkspace(desk);
    TfraModuleOCR *f = desk.Fra();
    const QStringList files = pictures(desk, "in", count);
    if (count > 0)
      importFiles(desk, files);
    // QStringList::value returns a default string for an empty list, so this line also runs when
    // count is 0.
    f->rveResult->AddNamedCheckpoint(files.value(0));
    f->rveResult->AddText(QStringLiteral("result stays"), 0);
    f->imgRaw->SetZoom(55);
    const QSize before = ShownSize(desk);
    TChangeProbe probe(desk);
    desk.Dialogs->BoxAnswers = {answer};
    desk.Run("actSrc_ClearAll");
    const QList<TDialogCall> boxes = desk.Dialogs->OfKind("box");
    // The question is asked even when the list is empty.
    QCOMPARE(boxes.size(), 1); // asked also when the list is empty
    QCOMPARE(boxes.first().Text, QStringLiteral("Are you sure?"));
    QCOMPARE(boxes.first().Flags, unsigned(MB_YESNO | MB_ICONWARNING));
    // Only Yes raises the change.
    QCOMPARE(probe.Count, answer == IDYES ? 1 : 0); // the status line follows a clear
    QCOMPARE(f->rveResult->toPlainText(), QStringLiteral("result stays"));
    // The result text and its checkpoint survive both answers.
    QCOMPARE(f->rveResult->CheckpointCount(), 1);
    if (answer == IDYES) {
      QCOMPARE(desk.List()->ImageCount(), 0);
      QCOMPARE(f->CurIdx(), -1);
      // Yes blanks the viewer at its earlier size and zooms it to fit.
      QCOMPARE(ShownSize(desk), before);
      QVERIFY(allBackground(f->imgRaw));
      QVERIFY(qAbs(f->imgRaw->Zoom() - fitZoom(f->imgRaw)) < 0.01);
    } else {
      QCOMPARE(paths(desk), files);
      QCOMPARE(f->CurIdx(), count > 0 ? 0 : -1);
      // No keeps the zoom of 55 and the picture on show.
      QCOMPARE(f->imgRaw->Zoom(), 55.0);
      QVERIFY(!allBackground(f->imgRaw));
    }
    // The clear never deletes the files on disk.
    for (const QString &p : files)
      QVERIFY(QFile::exists(p));
    const bool data = desk.List()->ImageCount() > 0;
    QCOMPARE(desk.Main->HasData(), data);
    QCOMPARE(desk.Main->pcMain->ActivePage(), data ? desk.Main->tsOCR : desk.Main->tsGuide);
  }

  // ------------------------------------------------- the file manager

  void showInFileManager_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("selected");
    QTest::addColumn<bool>("deleteFile");
    QTest::addColumn<bool>("shown");
    QTest::newRow("empty list") << 0 << -1 << false << false;
    QTest::newRow("no selection") << 2 << -1 << false << false;
    QTest::newRow("selected") << 2 << 1 << false << true;
    // The file is deleted after it is selected, so only its absence stops the reveal.
    QTest::newRow("selected file gone") << 2 << 1 << true << false;
  }
  void showInFileManager() {
    QFETCH(int, count);
    QFETCH(int, selected);
    QFETCH(bool, deleteFile);
    QFETCH(bool, shown);
    TDeskFixture desk;
    const QStringList files = pictures(desk, "in", count);
    for (const QString &p : files)
      desk.Fra()->AddImageFile(p);
    // Sets the selection directly; -1 leaves nothing selected.
    desk.List()->SetSelectedImage(selected);
    if (deleteFile)
      QVERIFY(QFile::remove(files.at(selected)));
    desk.Fra()->actList_ShowInExplore->trigger();
    // Shows exactly the selected file, and only when it is selected and present.
    QCOMPARE(desk.Desktop->Shown, shown ? QStringList{files.at(selected)} : QStringList());
    // No case opens the file itself or shows any message.
    QVERIFY(desk.Desktop->Opened.isEmpty());
    QVERIFY(desk.Dialogs->Calls.isEmpty());
  }

  // ------------------------------------- the main window after a command

  void flagPageAndStatusAfterEachCommand_data() {
    // `input` picks what is queued: one file, the "new" folder, or Yes. For "no" and for an empty
    // input nothing is queued.
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("before");    // images in the list
    QTest::addColumn<int>("shown");     // the one shown before (-1: none)
    QTest::addColumn<QString>("input"); // "", "files", "folder", "yes", "no"
    QTest::addColumn<int>("after");
    QTest::newRow("scan, empty list") << "actSrc_Scan" << 0 << -1 << "" << 0;
    QTest::newRow("scan, images none selected") << "actSrc_Scan" << 2 << -1 << "" << 2;
    QTest::newRow("restore, images") << "actCaptureRestore" << 2 << 1 << "" << 2;
    // Only folder.at(1) is chosen, so one entry arrives.
    QTest::newRow("files chosen") << "actSrc_ImportFiles" << 0 << -1 << "files" << 1;
    // The "new" folder holds p5 and p6, so one old entry plus two gives 3.
    QTest::newRow("folder chosen") << "actSrc_ImportDir" << 1 << 0 << "folder" << 3;
    QTest::newRow("pdf cancelled, images") << "actSrc_ImportPDF" << 2 << 0 << "" << 2;
    QTest::newRow("remove the only image") << "actSrc_RemoveSel" << 1 << 0 << "yes" << 0;
    QTest::newRow("remove one of two") << "actSrc_RemoveSel" << 2 << 0 << "yes" << 1;
    QTest::newRow("clear all, No") << "actSrc_ClearAll" << 2 << 0 << "no" << 2;
    QTest::newRow("clear all, Yes") << "actSrc_ClearAll" << 2 << 0 << "yes" << 0;
  }
  void flagPageAndStatusAfterEachCommand() {
    QFETCH(QString, action);
    QFETCH(int, before);
    QFETCH(int, shown);
    QFETCH(QString, input);
    QFETCH(int, after);
    TDeskFixture desk;
    // Added directly, so the setup raises no command of its own.
    for (const QString &p : pictures(desk, "old", before))
      desk.Fra()->AddImageFile(p);
    if (shown >= 0)
      desk.Fra()->ShowImage(shown);
    const QStringList folder = pictures(desk, "new", 2, 5);
    if (input == QLatin1String("files"))
      desk.Dialogs->OpenAnswers = {{folder.at(1)}};
    else if (input == QLatin1String("folder"))
      desk.Dialogs->FolderAnswers = {desk.App.File("new")};
    else if (input == QLatin1String("yes"))
      desk.Dialogs->BoxAnswers = {IDYES};
    // Set to a value other than ietThumb so that the check after the trigger shows the command put
    // it back.
    desk.List()->SetStoreType(ietNormal);

    desk.Main->Action(action)->trigger();
    // Every command in the table leaves the list's store type at ietThumb.
    QCOMPARE(desk.List()->StoreType(), ietThumb);
    QCOMPARE(desk.List()->ImageCount(), after);
    QCOMPARE(desk.Main->HasData(), after > 0);
    if (after > 0) {
      // With data, the active page index also equals AIndex.
      QCOMPARE(desk.Main->pcMain->ActivePageIndex(), desk.Main->AIndex());
      QCOMPARE(desk.Main->pcMain->ActivePage(), desk.Main->tsOCR);
    } else {
      QCOMPARE(desk.Main->pcMain->ActivePage(), desk.Main->tsGuide);
    }
    const int sel = desk.List()->SelectedImage();
    // Reads the selection after the command: none gives the empty-selection text, otherwise the
    // count and the selected path.
    QCOMPARE(status(desk),
             sel < 0
                 ? QStringLiteral("No source image selected")
                 : QStringLiteral("Images: %1    Current image: %2").arg(after).arg(desk.List()->ImageFileName(sel)));
  }
};

// Creates the application object and runs each private slot of the class as a test, once per data
// row.
QTEST_MAIN(TestSourceCommands)
#include "tst_sources_commands.moc"
