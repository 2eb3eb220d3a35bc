/*
 * Tests the data module TdmMain against a throw-away program folder. Constructing it reads the
 * settings file ZorviOCR.ini, the interface-text list (LangList), the recognition-language list
 * (OCRLangList), and fills the language picker with each listed name whose trained-data file is in
 * ocrlangs. Deleting it saves the settings and frees both global lists. Error boxes go to a
 * TDialogsScope, whose recorded Calls the tests compare. The binary is also its own child process:
 * main sends "--killed-save" to killedSave, which the killed-save test starts and expects to die
 * during the save.
 */
#include "uDMMain.h"
#include "uEditRepository.h"
#include "uIniOptions.h"
#include "uLangText.h"
#include "uTestAppFolder.h"
#include "uTestDialogs.h"
#include "uTextFile.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {
// One interface text is enough for the language table to load, so folders built by hand raise no
// error box for the interface-text list.
const QByteArray MinimalLang = "caption_error=Error\n";

// Gives an empty list when dmMain is null, so a check made after the module is gone compares
// against empty instead of dereferencing null.
QStringList pickerItems() { return dmMain ? dmMain->cbbItemLang->Items() : QStringList(); }

// Every key with the value that the program writes back, the title "Mine"
// and "@" for the remembered language-pack folder; `top` before the first
// section, `inSystem` and `inParam` at the start of those sections.
QByteArray settingsText(const QByteArray &top, const QByteArray &inSystem, const QByteArray &inParam,
                        const QByteArray &end = "\n") {
  const QList<QByteArray> system = {"Skin=Office2013White.skinres", "ApplicationTitle=Mine",
                                    "ApplicationName=Zorvi OCR", "ShowGuide=1"};
  const QList<QByteArray> param = {"CurLangFile=langEn.zorvi",
                                   "CurScan=testScan",
                                   "CurPath=",
                                   "CurFile=",
                                   "CurPDF=",
                                   "CurOCRLangName=German",
                                   "ExportImagePath=",
                                   "CaptureImagePath=c:\\",
                                   "LangFilePath=@"};
  const QList<QByteArray> hotkey = {"Capture=F2",         "C_Capture=Ctrl+F2",         "Restore=F4",
                                    "Capture_Default=F2", "C_Capture_Default=Ctrl+F2", "Restore_Default=F4"};
  // `end` is the line end of every line written here, so one call can build an all CR LF file;
  // `top` lands before "[System]", so a byte-order mark or comment passed there opens the file.
  QByteArray text = top + "[System]" + end + inSystem;
  for (const QByteArray &line : system)
    text += line + end;
  text += "[Param]" + end + inParam;
  for (const QByteArray &line : param)
    text += line + end;
  text += "[Hotkey]" + end;
  for (const QByteArray &line : hotkey)
    text += line + end;
  return text;
}

// The files of a folder whose name holds `part`, hidden ones included.
QStringList filesNamed(const QString &folder, const QString &part) {
  // The pattern is "*part*"; Hidden and System also list dot-named temporaries and FIFOs, and
  // sorting by name keeps comparisons stable.
  return QDir(folder).entryList({u'*' + part + u'*'}, QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// Run as a child process: starts the data module on the program folder and
// is killed half-way through the save at exit (a file-size limit whose
// signal ends the process, as a kill or a power cut would).
int killedSave(const QString &appPath) {
  // The child shows no real dialog; the parent only looks at the exit status and the files.
  TDialogsScope dialogs;
  auto *dm = new TdmMain(nullptr, appPath);
  // A 100000-character CurPath makes the saved text far larger than the 4096-byte limit set below,
  // so the write is always cut off part-way.
  IniOptions->SetParamCurPath(QString(100000, u'k'));
  // A zero core-size limit keeps the crash from leaving a core dump in the test's folder.
  struct rlimit noCore {};
  setrlimit(RLIMIT_CORE, &noCore);
  // The default action of SIGXFSZ ends the process, so going over the file-size limit acts like a
  // kill instead of a failed write.
  std::signal(SIGXFSZ, SIG_DFL);
  struct rlimit small {};
  // The current limits are read first so that only the soft limit is lowered and the hard limit
  // stays as it was.
  getrlimit(RLIMIT_FSIZE, &small);
  small.rlim_cur = 4096;
  setrlimit(RLIMIT_FSIZE, &small);
  // Deleting the module runs the save at exit, and the process should die inside it.
  delete dm;
  // This is reached only if the save survived the limit; the parent then sees a normal exit
  // instead of a crash and fails.
  return 3; // not killed
}
} // namespace

class TestDMMain : public QObject {
  Q_OBJECT

private slots:
  // IniOptions is global and outlives every TdmMain, so each test function starts from default
  // options.
  void init() { *IniOptions = TIniOptions(); }

  void startLoadsEverythingAndExitSaves() {
    // The folder name has non-ASCII letters and a blank, so every path the module builds from it
    // must keep them.
    TTestAppFolder app(true, QString::fromUtf8("Program Folder äöü"));
    TDialogsScope dialogs;
    auto *dm = new TdmMain(nullptr, app.Path());
    QCOMPARE(AppPath, app.Path());
    QVERIFY(AppPath.endsWith('/'));
    QCOMPARE(IniOptions->SystemApplicationTitle(), QStringLiteral("Zorvi Quillon"));
    QVERIFY(LangList);
    // One entry per line of the shipped interface-text file.
    QCOMPARE(LangList->size(), app.Read("langEn.zorvi").count('\n'));
    QVERIFY(OCRLangList && OCRLangList->size() == 64);
    // eng, deu and fra are installed; the picker follows the list's order.
    QCOMPARE(pickerItems(), (QStringList{"English", "French", "German"}));
    QVERIFY(dialogs->Calls.isEmpty());
    // The changed CurPDF has to reach the disk; because the file is removed first, the save must
    // create it again, not just patch it.
    IniOptions->SetParamCurPDF("/tmp/doc.pdf");
    QFile::remove(app.File("ZorviOCR.ini"));
    delete dm;
    // Deleting the module frees both global lists and sets them to null.
    QVERIFY(!LangList && !OCRLangList);
    QVERIFY(app.Read("ZorviOCR.ini").contains("CurPDF=/tmp/doc.pdf\n"));
  }

  void pickerOffers_data() {
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<QStringList>("files"); // created in ocrlangs; a trailing "/" makes a folder
    QTest::addColumn<QStringList>("offered");
    QTest::newRow("file present") << QByteArray("German=deu\n") << QStringList{"deu.traineddata"}
                                  << QStringList{"German"};
    QTest::newRow("file missing") << QByteArray("German=deu\n") << QStringList{} << QStringList{};
    // A folder named like the trained data does not count; only a file makes a language available.
    QTest::newRow("folder in its place") << QByteArray("German=deu\n") << QStringList{"deu.traineddata/"}
                                         << QStringList{};
    // The UTF-8 mark is dropped, so the first name is "German" with no mark in front.
    QTest::newRow("UTF-8 mark") << QByteArray("\xEF\xBB\xBFGerman=deu\nFrench=fra\n")
                                << QStringList{"deu.traineddata", "fra.traineddata"} << QStringList{"German", "French"};
    // Nothing is trimmed: "German = deu" splits into the name "German " and the code " deu", so
    // the file looked for is " deu.traineddata".
    QTest::newRow("blanks around =") << QByteArray("German = deu\n") << QStringList{" deu.traineddata"}
                                     << QStringList{"German "};
    // The empty line and the line with no "=" both give an empty name and an empty code, so the
    // one file ".traineddata" makes both appear as empty entries.
    QTest::newRow("empty line and no =") << QByteArray("\nGerman\n") << QStringList{".traineddata"}
                                         << QStringList{"", ""};
    // Here no ".traineddata" exists, so the empty lines find no file and only English is offered.
    QTest::newRow("empty line offers nothing")
        << QByteArray("\n\nEnglish=eng\n") << QStringList{"eng.traineddata"} << QStringList{"English"};
    // Names are not merged: the same line twice gives two entries.
    QTest::newRow("duplicate names") << QByteArray("German=deu\nGerman=deu\n") << QStringList{"deu.traineddata"}
                                     << QStringList{"German", "German"};
    // A lone CR ends a line as LF does.
    QTest::newRow("CR line ends") << QByteArray("English=eng\rGerman=deu\r")
                                  << QStringList{"eng.traineddata", "deu.traineddata"}
                                  << QStringList{"English", "German"};
  }
  void pickerOffers() {
    QFETCH(QByteArray, list);
    QFETCH(QStringList, files);
    QFETCH(QStringList, offered);
    // With false the folder starts empty, and the test writes only the files each row needs.
    TTestAppFolder app(false);
    TDialogsScope dialogs;
    app.Write("langEn.zorvi", MinimalLang);
    app.Write("ocrLang.zorvi", list);
    // The ocrlangs folder always exists, so the "file missing" row is about the file, not the
    // folder.
    QDir().mkpath(app.File("ocrlangs"));
    for (const QString &f : files) {
      if (f.endsWith('/'))
        QDir().mkpath(app.File("ocrlangs/" + f));
      else
        app.Write("ocrlangs/" + f, "data");
    }
    TdmMain dm(nullptr, app.Path());
    QCOMPARE(pickerItems(), offered);
    QVERIFY(dialogs->Calls.isEmpty());
  }

  void utf16ListGivesTheSameItems() {
    TTestAppFolder app(false);
    TDialogsScope dialogs;
    app.Write("langEn.zorvi", MinimalLang);
    const QString text = QStringLiteral("German=deu\r\nFrench=fra\r\n");
    // The list is written by hand as big-endian UTF-16 behind the FE FF mark: each character's
    // high byte comes first, so "G" (0x47) becomes 00 47.
    QByteArray be("\xFE\xFF");
    for (QChar c : text) {
      be.append(char(c.unicode() >> 8));
      be.append(char(c.unicode() & 0xFF));
    }
    app.Write("ocrLang.zorvi", be);
    app.Write("ocrlangs/deu.traineddata", "x");
    app.Write("ocrlangs/fra.traineddata", "x");
    TdmMain dm(nullptr, app.Path());
    QCOMPARE(pickerItems(), (QStringList{"German", "French"}));
  }

  void emptyLanguageFileSettingOpensTheFolder() {
    TTestAppFolder app(true);
    TDialogsScope dialogs;
    // An empty language-file name makes the interface-text path the program folder itself, and
    // opening a folder fails with "Is a directory".
    app.Write("ZorviOCR.ini", "[Param]\nCurLangFile=\n");
    {
      TdmMain dm(nullptr, app.Path());
      QCOMPARE(dialogs->Calls.size(), 1);
      const TDialogCall box = dialogs->Calls.first();
      QCOMPARE(box.Flags, unsigned(MB_ICONERROR));
      QCOMPARE(box.Text, QStringLiteral("Cannot open file \"%1\". Is a directory").arg(app.Path()));
      // After that failure the interface-text list exists but is empty, while the recognition list
      // is not created at all, unlike the missing-list case below where it exists empty.
      QVERIFY(LangList && LangList->isEmpty());
      QVERIFY(!OCRLangList);
      QVERIFY(pickerItems().isEmpty());
      // A text that is not in the table comes back as its own key.
      QCOMPARE(GetLangText("caption_error"), QStringLiteral("caption_error"));
      dm.InitConsts(); // the list never loaded: must not fail
      QVERIFY(pickerItems().isEmpty());
    }
  }

  // The lists are read only from regular files of a bounded size: a pipe in
  // their place does not block the start, a huge file is not read.
  void listThatIsNoPlainFileIsRefused_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("interface texts, a FIFO") << "langEn.zorvi"
                                             << "fifo"
                                             << "It is a device, a pipe or a socket, not a file.";
    QTest::newRow("recognition languages, a FIFO") << "ocrLang.zorvi"
                                                   << "fifo"
                                                   << "It is a device, a pipe or a socket, not a file.";
    QTest::newRow("recognition languages, too large") << "ocrLang.zorvi"
                                                      << "large"
                                                      << "It is larger than 16 MB.";
  }
  void listThatIsNoPlainFileIsRefused() {
    QFETCH(QString, file);
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    TTestAppFolder app(true);
    TDialogsScope dialogs;
    const QString path = app.File(file);
    // The shipped list is removed so that the FIFO or the large file is created new in its place.
    QVERIFY(QFile::remove(path));
    if (kind == "fifo") {
      QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0644) == 0);
    } else {
      QFile f(path);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write("English=eng\n");
      // One byte more than MaxTextFileBytes is the smallest size that is refused; only the start
      // of the file holds a valid line.
      QVERIFY(f.resize(MaxTextFileBytes + 1));
    }
    TdmMain dm(nullptr, app.Path());
    QCOMPARE(dialogs->Calls.size(), 1);
    // The message is the path in quotes followed by the reason from the row.
    QCOMPARE(dialogs->Calls.first().Text, QStringLiteral("Cannot open file \"%1\". %2").arg(path, reason));
    QVERIFY(pickerItems().isEmpty());
  }

  void missingRecognitionListLeavesThePickerEmpty() {
    TTestAppFolder app(true);
    TDialogsScope dialogs;
    QFile::remove(app.File("ocrLang.zorvi"));
    TdmMain dm(nullptr, app.Path());
    QCOMPARE(dialogs->Calls.size(), 1);
    QCOMPARE(dialogs->Calls.first().Text,
             QStringLiteral("Cannot open file \"%1ocrLang.zorvi\". No such file or directory").arg(app.Path()));
    // Unlike an empty language-file setting, a missing recognition list still leaves an empty list
    // object.
    QVERIFY(OCRLangList && OCRLangList->isEmpty());
    QVERIFY(pickerItems().isEmpty());
    QCOMPARE(GetLangText("caption_error"), QStringLiteral("Error")); // the language table did load
  }

  void initConstsSeesNewTrainedData() {
    TTestAppFolder app(false);
    TDialogsScope dialogs;
    app.Write("langEn.zorvi", MinimalLang);
    app.Write("ocrLang.zorvi", "English=eng\nFrench=fra\nGerman=deu\n");
    app.Write("ocrlangs/eng.traineddata", "x");
    app.Write("ocrlangs/deu.traineddata", "x");
    TdmMain dm(nullptr, app.Path());
    // Only English and German have trained data, and the picker keeps the list's order.
    QCOMPARE(pickerItems(), (QStringList{"English", "German"}));
    app.Write("ocrlangs/fra.traineddata", "x");
    app.Write("ocrLang.zorvi", "Italian=ita\n"); // not read again
    // InitConsts builds the picker again from the list already in memory and the files present
    // now, so French appears and Italian does not.
    dm.InitConsts();
    QCOMPARE(pickerItems(), (QStringList{"English", "French", "German"}));
  }

  void unwritableSettingsAtExitAreReported() {
    TTestAppFolder app(true);
    TDialogsScope dialogs;
    auto *dm = new TdmMain(nullptr, app.Path());
    QFile::remove(app.File("ZorviOCR.ini"));
    // A folder that is not empty stands at the settings path, so the save can neither write it nor
    // put a new file in its place.
    QDir().mkpath(app.File("ZorviOCR.ini/blocked")); // a folder where the file should be
    delete dm;
    QCOMPARE(dialogs->Calls.size(), 1);
    QCOMPARE(dialogs->Calls.first().Text, QStringLiteral("Unable to write to %1ZorviOCR.ini").arg(app.Path()));
    QVERIFY(!LangList && !OCRLangList); // the exit went on
  }

  // Only the lines of the program's own keys are the program's: everything
  // else goes back byte for byte, whatever its encoding, and a changed key
  // changes its own line alone.
  void saveKeepsEveryLineItDoesNotWrite_data() {
    QTest::addColumn<QByteArray>("before"); // "@": the value the test changes
    // The literal is split so that the hex escape ends at \xDF; written as one piece, the "e"
    // would be read as one more hex digit.
    QTest::newRow("Latin-1 comment") << settingsText("; Gr\xF6\xDF"
                                                     "e der Fenster\n",
                                                     "", "");
    QTest::newRow("foreign Latin-1 key") << settingsText("", "",
                                                         "Schl\xFCssel=Gr\xF6\xDF"
                                                         "e\n");
    // The length is given because the text holds a NUL; "Note=a\0b\n" and "; after\0\n" are 9
    // bytes each, and the NUL has to survive the save.
    QTest::newRow("NUL byte before the keys")
        << settingsText("", QByteArray("Note=a\0b\n", 9), QByteArray("; after\0\n", 9));
    QTest::newRow("UTF-8 mark, Latin-1 comment") << settingsText("\xEF\xBB\xBF; caf\xE9\n", "", "");
    // The value is in Latin-1; since the test does not change CurPath, its line goes back byte for
    // byte.
    QTest::newRow("own value not in UTF-8, unchanged")
        << settingsText("", "", "").replace("CurPath=\n", "CurPath=/home/j\xF6rg/\n");
    // Blanks, another spelling of the key, quotes and a tab still count as ApplicationTitle (the
    // check below reads "Mine"), and the untouched line keeps its form.
    QTest::newRow("own key in its own spelling")
        << settingsText("", "", "").replace("ApplicationTitle=Mine\n", "  applicationTITLE =  \"Mine\"\t\n");
    // chopped(2) removes the "\r\n" after "Restore_Default=F4", so the file does not end with a
    // line end, and the save must not add one.
    QTest::newRow("CR LF and CR line ends, none at the end") << settingsText("; old\r", "", "", "\r\n").chopped(2);
    // A section the program does not know, with a line without "=", a bare "=" and bytes that are
    // not UTF-8, is kept as it is.
    QTest::newRow("foreign section with odd lines")
        << settingsText("", "", "") + "[Plug\xE9]\nno equals sign\n=\n\xFF\xFE\n";
  }
  void saveKeepsEveryLineItDoesNotWrite() {
    QFETCH(QByteArray, before);
    TTestAppFolder app(true);
    TDialogsScope dialogs;
    // The "@" is written empty ("LangFilePath="), and the expected file puts "/packs/" in its
    // place, so the only line allowed to change is LangFilePath.
    app.Write("ZorviOCR.ini", QByteArray(before).replace("@", ""));
    auto *dm = new TdmMain(nullptr, app.Path());
    QCOMPARE(IniOptions->SystemApplicationTitle(), QStringLiteral("Mine")); // read past whatever came first
    IniOptions->SetParamLangFilePath(QStringLiteral("/packs/"));
    delete dm;
    QVERIFY(dialogs->Calls.isEmpty());
    QCOMPARE(app.Read("ZorviOCR.ini"), QByteArray(before).replace("@", "/packs/"));
  }

  // The save writes the file at the end of the chain; every link stays.
  void saveFollowsTheWholeLinkChain_data() {
    QTest::addColumn<QStringList>("links"); // link=target, from ZorviOCR.ini on; relative to the program folder
    QTest::addColumn<QString>("end");       // the file at the end
    QTest::addColumn<bool>("endExists");
    QTest::newRow("two links in the folder")
        << QStringList{"ZorviOCR.ini=mid.ini", "mid.ini=real.ini"} << "real.ini" << true;
    // The "<abs>" prefix is turned into an absolute path below; the other targets stay relative to
    // the folder of their link.
    QTest::newRow("into other folders, relative and absolute")
        << QStringList{"ZorviOCR.ini=../conf/mid.ini", "../conf/mid.ini=<abs>../store/real.ini"} << "../store/real.ini"
        << true;
    // The last link points at nothing, and the save has to create real.ini through it.
    QTest::newRow("missing end is created")
        << QStringList{"ZorviOCR.ini=mid.ini", "mid.ini=real.ini"} << "real.ini" << false;
  }
  void saveFollowsTheWholeLinkChain() {
    QFETCH(QStringList, links);
    QFETCH(QString, end);
    QFETCH(bool, endExists);
    TTestAppFolder app(true);
    TDialogsScope dialogs;
    // conf and store sit next to the program folder and take the links that lead out of it.
    QDir().mkpath(app.File("../conf"));
    QDir().mkpath(app.File("../store"));
    QFile::remove(app.File("ZorviOCR.ini"));
    QByteArray before = settingsText("; mine\n", "", "");
    if (endExists)
      app.Write(end, QByteArray(before).replace("@", ""));
    QStringList targets;
    for (const QString &link : links) {
      const QString name = link.section(u'=', 0, 0);
      QString target = link.section(u'=', 1);
      if (target.startsWith(QLatin1String("<abs>")))
        target = QDir::cleanPath(app.File(target.mid(5)));
      targets.append(target);
      // QFile::link creates `name` pointing at `target`; a relative target is stored as given and
      // resolved from the link's own folder.
      QVERIFY(QFile::link(target, app.File(name)));
    }
    auto *dm = new TdmMain(nullptr, app.Path());
    IniOptions->SetParamLangFilePath(QStringLiteral("/packs/"));
    delete dm;
    QVERIFY(dialogs->Calls.isEmpty());
    for (qsizetype i = 0; i < links.size(); ++i) { // still links, to the same place
      const QString name = app.File(links.at(i).section(u'=', 0, 0));
      QVERIFY2(QFileInfo(name).isSymLink(), qPrintable(name));
      // symLinkTarget gives an absolute path, so the stored target is resolved from the link's
      // folder before the paths are compared.
      QCOMPARE(QFile::symLinkTarget(name), QFileInfo(QFileInfo(name).absolutePath(), targets.at(i)).absoluteFilePath());
    }
    const QByteArray written = app.Read(end);
    // When the end already existed it must come back byte for byte except LangFilePath; a new file
    // only has to hold that key.
    if (endExists)
      QCOMPARE(written, before.replace("@", "/packs/"));
    else
      QVERIFY(written.contains("LangFilePath=/packs/\n"));
    // Across all three folders only the end file and the links may exist, so any temporary left
    // next to one of them fails the test.
    QStringList expected{QDir::cleanPath(app.File(end))}; // the links and the end, no temporaries
    for (const QString &link : links)
      expected.append(QDir::cleanPath(app.File(link.section(u'=', 0, 0))));
    QStringList present;
    for (const QString &folder : {app.Path(), app.File("../conf/"), app.File("../store/")})
      for (const QString &name : filesNamed(folder, ".ini"))
        present.append(QDir::cleanPath(folder + name));
    expected.sort();
    present.sort();
    QCOMPARE(present, expected);
  }

  // A settings file that may not be written stays as it is, also for the
  // superuser, and the data module reports the failure.
  void readOnlySettingsAreLeftAndReported_data() {
    QTest::addColumn<QString>("readOnly"); // what is made read-only
    QTest::newRow("read-only file") << "file";
    QTest::newRow("read-only end of a link") << "link";
    QTest::newRow("read-only program folder") << "folder";
  }
  void readOnlySettingsAreLeftAndReported() {
    QFETCH(QString, readOnly);
    const bool throughLink = readOnly == "link";
    TTestAppFolder app(true);
    TDialogsScope dialogs;
    const QByteArray before = QByteArray(settingsText("; mine\n", "", "")).replace("@", "");
    // The file that is made read-only: real.ini behind the link, or ZorviOCR.ini itself.
    const QString file = throughLink ? app.File("real.ini") : app.File("ZorviOCR.ini");
    QFile::remove(app.File("ZorviOCR.ini"));
    // Cutting off the program folder's path gives the name relative to the folder, which is the
    // form Write and Read take.
    app.Write(file.mid(app.Path().size()), before);
    if (throughLink)
      QVERIFY(QFile::link(QStringLiteral("real.ini"), app.File("ZorviOCR.ini")));
    const QByteArray folder = QFile::encodeName(app.Path());
    struct TWritableAgain { // so that the folder can be removed, whatever the test finds
      QByteArray Folder;
      ~TWritableAgain() { ::chmod(Folder.constData(), 0755); }
    } writableAgain{folder};
    // In the folder case the file stays writable (0644), but the folder becomes 0555, so no new
    // file can be made beside it.
    const mode_t fileMode = readOnly == "folder" ? 0644 : 0444;
    QVERIFY(::chmod(QFile::encodeName(file).constData(), fileMode) == 0);
    if (readOnly == "folder")
      QVERIFY(::chmod(folder.constData(), 0555) == 0);
    auto *dm = new TdmMain(nullptr, app.Path());
    IniOptions->SetParamLangFilePath(QStringLiteral("/packs/"));
    delete dm;
    QCOMPARE(dialogs->Calls.size(), 1);
    QCOMPARE(dialogs->Calls.first().Flags, unsigned(MB_ICONERROR));
    QCOMPARE(dialogs->Calls.first().Text, QStringLiteral("Unable to write to %1ZorviOCR.ini").arg(app.Path()));
    QVERIFY(!LangList && !OCRLangList); // the exit went on
    // The old content stays, and the check below shows the mode bits stay as set too, so the file
    // was neither rewritten nor replaced.
    QCOMPARE(app.Read(file.mid(app.Path().size())), before);
    struct stat st {};
    QVERIFY(::stat(QFile::encodeName(file).constData(), &st) == 0);
    QCOMPARE(st.st_mode & 07777, fileMode);
    QCOMPARE(QFileInfo(app.File("ZorviOCR.ini")).isSymLink(), throughLink);
    // Two ".ini" names for the link case (the link and real.ini), otherwise one; a third would be
    // a leftover temporary.
    QCOMPARE(filesNamed(app.Path(), ".ini").size(), qsizetype(throughLink ? 2 : 1)); // no temporary
  }

  // A settings file that cannot be read whole gives the defaults and is
  // never written over: what it holds is not known.
  void unreadableSettingsAreNotWrittenOver_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("FIFO") << "fifo";
    QTest::newRow("larger than any settings file") << "large";
  }
  void unreadableSettingsAreNotWrittenOver() {
    QFETCH(QString, kind);
    TTestAppFolder app(true);
    TDialogsScope dialogs;
    const QString file = app.File("ZorviOCR.ini");
    QFile::remove(file);
    if (kind == "fifo") {
      QVERIFY(::mkfifo(QFile::encodeName(file).constData(), 0644) == 0);
    } else {
      QFile f(file);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write("[System]\nApplicationTitle=Big\n");
      // 64 MB is larger than any settings file; only the first line holds data.
      QVERIFY(f.resize(64 * 1024 * 1024));
    }
    auto *dm = new TdmMain(nullptr, app.Path()); // a FIFO must not block the start
    // The file was not read, so the title is the default, not "Big".
    QCOMPARE(IniOptions->SystemApplicationTitle(), QStringLiteral("Zorvi Quillon"));
    delete dm;
    QCOMPARE(dialogs->Calls.size(), 1);
    // The message gives the full path of the file that was refused.
    QCOMPARE(dialogs->Calls.first().Text, QStringLiteral("Unable to write to %1").arg(file));
    const QFileInfo after(file);
    if (kind == "fifo") {
      struct stat st {};
      // lstat looks at the path itself without following it, so this proves the FIFO was not
      // replaced by a regular file.
      QVERIFY(::lstat(QFile::encodeName(file).constData(), &st) == 0 && S_ISFIFO(st.st_mode));
    } else {
      QCOMPARE(after.size(), qint64(64 * 1024 * 1024));
      QVERIFY(app.Read("ZorviOCR.ini").startsWith("[System]\nApplicationTitle=Big\n"));
    }
  }

  // A save killed half-way leaves the old file; its temporary is gone after
  // the next run, also one that changes nothing.
  void killedSaveLeavesNoTemporaryForGood() {
    TTestAppFolder app(true);
    const QByteArray before = app.Read("ZorviOCR.ini");
    QProcess child;
    // The same test binary runs in child mode; main sends the "--killed-save" argument to
    // killedSave.
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--killed-save"), app.Path()});
    QVERIFY(child.waitForFinished(120000));
    // A crash exit means the child was ended by SIGXFSZ during the save, not by returning from
    // killedSave.
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    QCOMPARE(app.Read("ZorviOCR.ini"), before);
    // The cut-short temporary's name contains "ZorviOCR.ini", so the pattern finds it beside the
    // real file.
    QCOMPARE(filesNamed(app.Path(), "ZorviOCR.ini").size(), qsizetype(2)); // the file and a cut-short temporary
    TDialogsScope dialogs;
    // Even a run whose settings do not change must remove the temporary left behind.
    delete new TdmMain(nullptr, app.Path()); // a run that changes nothing
    QVERIFY(dialogs->Calls.isEmpty());
    QCOMPARE(filesNamed(app.Path(), "ZorviOCR.ini"), QStringList{"ZorviOCR.ini"});
    QCOMPARE(app.Read("ZorviOCR.ini"), before);
  }

  void extractFilePath() {
    // The result keeps the trailing "/"; a name with no folder gives an empty string.
    QCOMPARE(ExtractFilePath("/a/b c/prog"), QStringLiteral("/a/b c/"));
    QCOMPARE(ExtractFilePath("prog"), QString());
  }
};

int main(int argc, char **argv) {
  // Without a display the tests use the offscreen platform, unless the environment already names
  // one.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // Child mode is checked before the test object is made, so the child runs no tests.
  if (argc == 3 && qstrcmp(argv[1], "--killed-save") == 0)
    return killedSave(QString::fromLocal8Bit(argv[2]));
  TestDMMain test;
  return QTest::qExec(&test, argc, argv);
}
#include "tst_dmmain.moc"
