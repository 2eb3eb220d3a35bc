/*
 * Drives the language-pack import command of the desk fixture from end to end. Each test builds a
 * zip archive with the test zip writers, queues it as the open dialog's answer and runs
 * actImportLangFile. It then checks the ocrlangs folder, the language picker, the remembered
 * folder and the message boxes the fixture recorded. The two helpers read real trained data from
 * the built program folder and list ocrlangs with file sizes, so a leftover temporary or a partial
 * file changes the listing. main also serves as a child process that dies during an extraction,
 * which the leftover test needs.
 */
#include "uBars.h"
#include "uDeskFixture.h"
#include "uEditRepository.h"
#include "uTestFiles.h"
#include "uTestZip.h"
#include "uZip.h"

#include <QAction>
#include <QDirIterator>
#include <QProcess>
#include <QTimer>
#include <QtTest>
#include <csignal>

namespace {
// A real trained-data file of the built program folder.
QByteArray trainedData(const char *code) {
  // The code names the file, so "fra" reads ocrlangs/fra.traineddata below BuiltAppDir().
  QFile f(BuiltAppDir() + QStringLiteral("ocrlangs/%1.traineddata").arg(QLatin1String(code)));
  // A file that cannot be opened gives an empty array rather than a test failure, so a missing
  // build file shows up only later as a content mismatch.
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Everything in ocrlangs, hidden entries and sub-folders included, with
// the size of each file: a temporary or a cut-short file shows here.
QStringList folderContents(const QString &folder) {
  QStringList found;
  // Hidden and System bring in dot-files, broken links and special files; NoDotAndDotDot drops the
  // two self-references so only real contents are listed.
  QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    const QFileInfo fi = it.fileInfo();
    // The prefix is cut by length, so callers pass the folder with its trailing slash. A real
    // folder gets "/" and a file gets its size, e.g. "more/", "more/inside/" and "readme.txt 1"
    // for a 1-byte file. A link to a folder is neither, so it shows as its bare name.
    found.append(path.mid(folder.size()) + (fi.isDir() && !fi.isSymLink() ? QStringLiteral("/") : QString()) +
                 (fi.isFile() ? QStringLiteral(" %1").arg(fi.size()) : QString()));
  }
  // The iterator's order is not fixed, so the list is sorted before any comparison.
  found.sort();
  return found;
}
} // namespace

// Installing recognition-language packs: a zip archive extracted into
// ocrlangs, the picker rebuilt, an information box.
class TestLangPack : public QObject {
  Q_OBJECT

  static QStringList picker() { return dmMain->cbbItemLang->Items(); }

  // Imports `pack` through the command, as the user does.
  static void importPack(TDeskFixture &desk, const QString &pack) {
    // The answer is queued before Run, because the command asks for the file from inside Run.
    desk.Dialogs->OpenAnswers = {{pack}};
    desk.Run("actImportLangFile");
  }

private slots:
  // The same archive is written deflated and stored, so both entry methods go through the import.
  void packAddsALanguage_data() {
    QTest::addColumn<bool>("deflate");
    QTest::newRow("deflated") << true;
    QTest::newRow("stored") << false;
  }
  void packAddsALanguage() {
    QFETCH(bool, deflate);
    TDeskFixture desk;
    // With the French file gone and the constants rebuilt, the picker starts at English and
    // German; the check after the import relies on this.
    QFile::remove(desk.App.File("ocrlangs/fra.traineddata"));
    dmMain->InitConsts();
    QCOMPARE(picker(), (QStringList{"English", "German"}));
    // A choice is set first, so the later check can show that the import leaves the current
    // language alone.
    desk.Main->barItemLang->SetEditValue(QStringLiteral("English"));
    const QString pack = desk.App.File("../packs/french.zip");
    // The pack lies outside the program folder, and its folder is made before the archive is
    // written there.
    QDir().mkpath(QFileInfo(pack).absolutePath());
    const QByteArray french = trainedData("fra");
    // readme.txt is not trained data; it is still extracted, but it adds nothing to the picker.
    QVERIFY(WriteTestZip(pack, {{"fra.traineddata", french}, {"readme.txt", "French"}}, deflate));
    desk.Dialogs->OpenAnswers = {{pack}};
    desk.Run("actImportLangFile");
    // French now appears between English and German, so the picker was rebuilt from the folder.
    QCOMPARE(picker(), (QStringList{"English", "French", "German"}));
    QCOMPARE(desk.App.Read("ocrlangs/fra.traineddata"), french);
    QCOMPARE(desk.App.Read("ocrlangs/readme.txt"), QByteArray("French"));
    // The pack's folder is remembered even though the dialog returned a whole file path.
    QCOMPARE(IniOptions->ParamLangFilePath(), ExtractFilePath(pack));
    QCOMPARE(desk.Main->barItemLang->CurEditValue().toString(), QStringLiteral("English")); // choice unchanged
    const TDialogCall open = desk.Dialogs->OfKind("open").first();
    QCOMPARE(open.Request.Filter, QStringLiteral("Language packs (*.zip)|*.zip|All files|*"));
    QVERIFY(!open.Request.MultiSelect);
    // A successful import shows exactly one box, an information box with a fixed text.
    const QList<TDialogCall> boxes = desk.Dialogs->OfKind("box");
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first().Text, QStringLiteral("The language pack has been installed."));
    QCOMPARE(boxes.first().Flags, unsigned(MB_ICONINFORMATION));
    // The same pack again: same files, same picker; the dialog offers the last file.
    desk.Dialogs->OpenAnswers = {{pack}};
    // Importing over the files already installed must not add a second French entry.
    desk.Run("actImportLangFile");
    QCOMPARE(picker(), (QStringList{"English", "French", "German"}));
    // The second open dialog is filled with the previous file and starts in its folder.
    QCOMPARE(desk.Dialogs->OfKind("open").last().Request.FileName, pack);
    QCOMPARE(desk.Dialogs->OfKind("open").last().Request.InitialDir, ExtractFilePath(pack));
  }

  // No answer is queued, so the open dialog ends without a file; the remembered folder and the
  // boxes must stay as they were.
  void cancelChangesNothing() {
    TDeskFixture desk;
    IniOptions->SetParamLangFilePath(QStringLiteral("/somewhere/"));
    desk.Run("actImportLangFile");
    QCOMPARE(IniOptions->ParamLangFilePath(), QStringLiteral("/somewhere/"));
    QVERIFY(desk.Dialogs->OfKind("box").isEmpty());
  }

  void subFoldersAndUnlistedCodesAreExtractedButNotOffered() {
    TDeskFixture desk;
    const QString pack = desk.App.File("pack.zip");
    // The archive holds a folder entry, a French file under the name ita in that folder, and
    // German data under the unlisted code xyz.
    QVERIFY(WriteTestZip(
        pack, {{"more/", {}}, {"more/ita.traineddata", trainedData("fra")}, {"xyz.traineddata", trainedData("deu")}}));
    // The removal handles ocrlangs as a file or link, and removeRecursively handles it as a real
    // folder; either way the import has to create it.
    QFile::remove(desk.App.File("ocrlangs"));
    QDir(desk.App.File("ocrlangs")).removeRecursively(); // a missing folder is created
    desk.Dialogs->OpenAnswers = {{pack}};
    desk.Run("actImportLangFile");
    QVERIFY(QFile::exists(desk.App.File("ocrlangs/more/ita.traineddata")));
    QVERIFY(QFile::exists(desk.App.File("ocrlangs/xyz.traineddata")));
    // The folder held nothing else, so the empty picker shows that neither a file in a sub-folder
    // nor an unlisted code is offered.
    QVERIFY(picker().isEmpty());
  }

  void emptyArchiveStillRebuildsAndConfirms() {
    TDeskFixture desk;
    const QString pack = desk.App.File("empty.zip");
    // An archive without entries: the end-of-directory record alone.
    QFile f(pack);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The signature plus 18 zero bytes, 22 bytes in all, is the whole file.
    f.write(QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'));
    f.close();
    desk.Dialogs->OpenAnswers = {{pack}};
    desk.Run("actImportLangFile");
    // Even with nothing extracted, the import ends with one information box.
    QCOMPARE(desk.Dialogs->OfKind("box").size(), 1);
    QCOMPARE(desk.Dialogs->OfKind("box").first().Flags, unsigned(MB_ICONINFORMATION));
  }

  void notAnArchiveIsReportedAndRemembered() {
    TDeskFixture desk;
    const QString bad = desk.App.File("bad/not.zip");
    // The file exists, so the failure comes from reading the archive, not from opening it.
    desk.App.Write("bad/not.zip", "this is no zip archive");
    desk.Dialogs->OpenAnswers = {{bad}};
    desk.Run("actImportLangFile");
    const QList<TDialogCall> boxes = desk.Dialogs->OfKind("box");
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first().Flags, unsigned(MB_ICONERROR));
    // The error box names the full path of the file that is not an archive.
    QVERIFY(boxes.first().Text.contains(bad));
    // The folder is remembered even though the import failed.
    QCOMPARE(IniOptions->ParamLangFilePath(), desk.App.File("bad/"));
  }

  void entriesLeadingOutsideAreRefused_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("parent") << "../evil.traineddata";
    // The inner ".." passes through sub, then leaves ocrlangs, and ends at the same place as the
    // first row.
    QTest::newRow("inner parent") << "sub/../../evil.traineddata";
    QTest::newRow("absolute") << "/tmp/evil.traineddata";
  }
  void entriesLeadingOutsideAreRefused() {
    QFETCH(QString, name);
    TDeskFixture desk;
    const QString pack = desk.App.File("evil.zip");
    // The good entry comes first, so its absence after the run shows that the whole directory is
    // checked before any entry is written.
    QVERIFY(WriteTestZip(pack, {{"good.traineddata", "g"}, {name, "e"}}));
    desk.Dialogs->OpenAnswers = {{pack}};
    desk.Run("actImportLangFile");
    // For the absolute row this path is not where the entry would land; that row rests on the good
    // file's absence and the error box.
    QVERIFY(!QFile::exists(desk.App.File("evil.traineddata")));
    QVERIFY(!QFile::exists(desk.App.File("ocrlangs/good.traineddata"))); // refused before writing
    QCOMPARE(desk.Dialogs->OfKind("box").first().Flags, unsigned(MB_ICONERROR));
  }

  void aLinkInTheFolderIsReplacedNotFollowed() {
    TDeskFixture desk;
    // The fixture links eng.traineddata to the built program folder's copy.
    const QString target = QFileInfo(desk.App.File("ocrlangs/eng.traineddata")).symLinkTarget();
    QVERIFY(!target.isEmpty());
    const qint64 size = QFileInfo(target).size();
    const QString pack = desk.App.File("eng.zip");
    const QByteArray replacement = trainedData("fra");
    QVERIFY(WriteTestZip(pack, {{"eng.traineddata", replacement}}));
    desk.Dialogs->OpenAnswers = {{pack}};
    desk.Run("actImportLangFile");
    // The folder's name now gives the pack's French data.
    QCOMPARE(desk.App.Read("ocrlangs/eng.traineddata"), replacement);
    // The target keeps its size, so the data went into a new file in place of the link, not
    // through the link.
    QCOMPARE(QFileInfo(target).size(), size);
  }

  // A trained-data file that does not load in the recognition engine is kept
  // out, the installed one stays, and the box names the file and the reason;
  // the good files of the same pack are installed.
  void trainedDataThatDoesNotLoadIsKeptOut_data() {
    QTest::addColumn<QByteArray>("content");
    // When false, the English file is removed first, so the bad entry is a new language.
    QTest::addColumn<bool>("installed"); // eng.traineddata was installed before
    QTest::newRow("empty, over an installed file") << QByteArray() << true;
    // 5000 bytes of a single letter form no trained-data file.
    QTest::newRow("junk, over an installed file") << QByteArray(5000, 'f') << true;
    // The first 200000 bytes of a real file are cut short, so the header looks right but loading
    // fails.
    QTest::newRow("cut short, over an installed file") << trainedData("eng").left(200000) << true;
    QTest::newRow("junk, new language") << QByteArray("not trained data") << false;
  }
  void trainedDataThatDoesNotLoadIsKeptOut() {
    QFETCH(QByteArray, content);
    QFETCH(bool, installed);
    TDeskFixture desk;
    QFile::remove(desk.App.File("ocrlangs/fra.traineddata"));
    // Without an English file, the box must not claim that a file installed before stays in use.
    if (!installed)
      QFile::remove(desk.App.File("ocrlangs/eng.traineddata"));
    dmMain->InitConsts();
    const QString ocrlangs = desk.App.File("ocrlangs/");
    const QByteArray englishBefore = desk.App.Read("ocrlangs/eng.traineddata");
    const QString pack = desk.App.File("pack.zip");
    // The good French entry comes after the bad English one, so it must still be installed after
    // the refusal.
    QVERIFY(WriteTestZip(pack, {{"eng.traineddata", content}, {"fra.traineddata", trainedData("fra")}}));
    importPack(desk, pack);
    const QList<TDialogCall> boxes = desk.Dialogs->OfKind("box");
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first().Flags, unsigned(MB_ICONERROR));
    const QString text = boxes.first().Text;
    QVERIFY2(text.startsWith("eng.traineddata has not been installed: it does not load in the recognition engine ("),
             qPrintable(text));
    QVERIFY2(!text.contains(".zqpack"), qPrintable(text)); // the reason names the entry, not a temporary
    // The closing sentence appears only when an earlier file was kept, so it matches `installed`
    // both ways.
    QCOMPARE(text.endsWith(" The file installed before stays in use."), installed);
    QCOMPARE(desk.App.Read("ocrlangs/eng.traineddata"), englishBefore);
    QCOMPARE(desk.App.Read("ocrlangs/fra.traineddata"), trainedData("fra"));
    // French is added even though the box is an error, so the picker is rebuilt; English stays
    // only if it was installed before.
    QCOMPARE(picker(), installed ? QStringList({"English", "French", "German"}) : QStringList({"French", "German"}));
    // The expected listing holds the two installed files at the sizes of the built copies. English
    // is added at its current size, which must not have changed.
    QStringList expected = {"deu.traineddata " + QString::number(trainedData("deu").size()),
                            "fra.traineddata " + QString::number(trainedData("fra").size())};
    if (installed)
      expected.append("eng.traineddata " + QString::number(QFileInfo(ocrlangs + "eng.traineddata").size()));
    expected.sort();
    QCOMPARE(folderContents(ocrlangs), expected); // no temporary left
    // The French file passes VisionCheckTrainedData for the folder, and the kept English one does
    // too.
    QVERIFY(VisionCheckTrainedData(ocrlangs, QStringLiteral("fra")));
    if (installed)
      QVERIFY(VisionCheckTrainedData(ocrlangs, QStringLiteral("eng")));
  }

  // Sizes beyond what any language pack holds are refused from the
  // archive's directory, before anything is written.
  void oversizedPacksAreRefusedBeforeWriting_data() {
    QTest::addColumn<QList<TRawZipEntry>>("entries");
    QTest::addColumn<QString>("message");
    const TRawZipEntry good = RawZipEntry("fra.traineddata", trainedData("fra"), true);
    TRawZipEntry large = RawZipEntry("eng.traineddata", QByteArray(), true);
    // The data is only 1 MiB of deflated zeros (1 << 20), while Size declares 300 MiB. A refusal
    // from the directory then never needs to inflate anything.
    large.Data = DeflatedZeros(1 << 20);
    large.Size = quint64(300) << 20;
    TRawZipEntry huge = large;
    // 4 << 30 bytes is past the 32-bit size field, so this entry's size goes into Zip64.
    huge.Size = quint64(4) << 30; // in Zip64
    QList<TRawZipEntry> many = {good};
    // Nine parts of 250 MiB, each under the 256 MB entry limit, add up to 2250 MiB. Only the total
    // limit of 2048 MB can refuse them.
    for (int i = 0; i < 9; ++i) {
      TRawZipEntry part = large;
      part.Name = QStringLiteral("part%1.bin").arg(i);
      part.Size = quint64(250) << 20;
      many.append(part);
    }
    QList<TRawZipEntry> numerous = {good};
    // The good entry plus 10001 empty entries makes 10002, two above the limit of 10000.
    for (int i = 0; i < 10001; ++i)
      numerous.append(RawZipEntry(QStringLiteral("f%1").arg(i), QByteArray(), false));
    QTest::newRow("an entry of 300 MB") << QList<TRawZipEntry>{good, large}
                                        << "The entry \"eng.traineddata\" of the language pack is larger than 256 MB, "
                                           "more than any trained-data file. Nothing has been installed.";
    QTest::newRow("an entry of 4 GiB") << QList<TRawZipEntry>{good, huge}
                                       << "The entry \"eng.traineddata\" of the language pack is larger than 256 MB, "
                                          "more than any trained-data file. Nothing has been installed.";
    QTest::newRow("2.2 GB in all") << many
                                   << "The language pack unpacks to more than 2048 MB. Nothing has been installed.";
    QTest::newRow("10002 entries") << numerous
                                   << "The language pack holds more than 10000 entries. Nothing has been installed.";
  }
  void oversizedPacksAreRefusedBeforeWriting() {
    QFETCH(QList<TRawZipEntry>, entries);
    QFETCH(QString, message);
    TDeskFixture desk;
    QFile::remove(desk.App.File("ocrlangs/fra.traineddata"));
    dmMain->InitConsts();
    const QString ocrlangs = desk.App.File("ocrlangs/");
    // The listing before the import must equal the one after it, because a refusal from the
    // directory writes nothing.
    const QStringList before = folderContents(ocrlangs);
    const QString pack = desk.App.File("pack.zip");
    QVERIFY(WriteRawZip(pack, entries));
    importPack(desk, pack);
    const QList<TDialogCall> boxes = desk.Dialogs->OfKind("box");
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first().Flags, unsigned(MB_ICONERROR));
    QCOMPARE(boxes.first().Text, message);
    QCOMPARE(folderContents(ocrlangs), before); // not even the good file
    QCOMPARE(picker(), (QStringList{"English", "German"}));
  }

  // An entry that fails while it is extracted is named; nothing of it is
  // left, the entries before it stay and the picker is not rebuilt.
  void failingEntriesAreNamedAndLeaveNothing_data() {
    QTest::addColumn<QList<TRawZipEntry>>("entries");
    QTest::addColumn<QString>("message"); // "<ocrlangs>" stands for the folder
    const TRawZipEntry good = RawZipEntry("fra.traineddata", trainedData("fra"), true);
    TRawZipEntry bomb = RawZipEntry("eng.traineddata", QByteArray(), true);
    // 64 MiB of zeros is deflated while the directory declares 1000 bytes. The extractor has to
    // stop once the output passes the declared size.
    bomb.Data = DeflatedZeros(qint64(64) << 20); // says 1000 bytes
    bomb.Size = 1000;
    TRawZipEntry badCrc = RawZipEntry("deu.traineddata", trainedData("deu"), false);
    // Flipping the lowest bit makes the stored CRC differ from the data, which is intact because
    // the entry is stored.
    badCrc.Crc ^= 1;
    TRawZipEntry badDeflate = RawZipEntry("deu.traineddata", trainedData("deu"), true);
    // Only the first byte of the deflate stream is changed, so inflation fails with a zlib data
    // error.
    badDeflate.Data[0] = char(badDeflate.Data[0] | 0x06); // a block of the reserved type
    QTest::newRow("deflate bomb that hides its size")
        << QList<TRawZipEntry>{good, bomb}
        << "The entry \"eng.traineddata\" of the language pack holds more data than the archive says; it is damaged "
           "and has not been installed.";
    QTest::newRow("wrong CRC")
        << QList<TRawZipEntry>{good, badCrc}
        << "The entry \"deu.traineddata\" of the language pack cannot be read: CRC error. It has "
           "not been installed.";
    QTest::newRow("damaged deflate data")
        << QList<TRawZipEntry>{good, badDeflate}
        << "The entry \"deu.traineddata\" of the language pack cannot be read: Zlib error: data error. It has "
           "not been installed.";
    // eng.traineddata is a file in ocrlangs, so making a folder of that name fails with the
    // system's "Not a directory".
    QTest::newRow("folder below a file")
        << QList<TRawZipEntry>{good, RawZipEntry("eng.traineddata/notes.txt", "x", false)}
        << "The folder <ocrlangs>eng.traineddata for the entry \"eng.traineddata/notes.txt\" of the language pack "
           "cannot be created: Not a directory";
    QTest::newRow("folder entry over a file")
        << QList<TRawZipEntry>{good, RawZipEntry("deu.traineddata/", QByteArray(), false)}
        << "The folder <ocrlangs>deu.traineddata for the entry \"deu.traineddata/\" of the language pack cannot be "
           "created: Not a directory";
    QTest::newRow("file over a folder")
        << QList<TRawZipEntry>{good, RawZipEntry("more", "x", false)}
        << "The file <ocrlangs>more for the entry \"more\" of the language pack cannot be written: Is a directory";
  }
  void failingEntriesAreNamedAndLeaveNothing() {
    QFETCH(QList<TRawZipEntry>, entries);
    QFETCH(QString, message);
    TDeskFixture desk;
    QFile::remove(desk.App.File("ocrlangs/fra.traineddata"));
    dmMain->InitConsts();
    const QString ocrlangs = desk.App.File("ocrlangs/");
    // mkpath gives the file-over-folder row a real, non-empty folder named more.
    QDir().mkpath(ocrlangs + "more/inside");
    QStringList before = folderContents(ocrlangs);
    const QString pack = desk.App.File("pack.zip");
    QVERIFY(WriteRawZip(pack, entries));
    importPack(desk, pack);
    const QList<TDialogCall> boxes = desk.Dialogs->OfKind("box");
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first().Flags, unsigned(MB_ICONERROR));
    // "<ocrlangs>" is replaced with the folder path, trailing slash included. For example, it
    // becomes "<folder>eng.traineddata".
    QCOMPARE(boxes.first().Text, QString(message).replace("<ocrlangs>", ocrlangs));
    // The good entry before stays, as it was written whole; nothing else.
    before.append("fra.traineddata " + QString::number(trainedData("fra").size()));
    before.sort();
    QCOMPARE(folderContents(ocrlangs), before);
    // French is on disk but missing from the picker, so a failing entry stops the rebuild.
    QCOMPARE(picker(), (QStringList{"English", "German"})); // not rebuilt
  }

  // Of two entries of the same name the later one is installed.
  void laterOfTwoEntriesWins() {
    TDeskFixture desk;
    const QString pack = desk.App.File("pack.zip");
    // The first entry puts German data under the French name; the second, stored, holds the real
    // French data.
    QVERIFY(WriteRawZip(pack, {RawZipEntry("fra.traineddata", trainedData("deu"), true),
                               RawZipEntry("fra.traineddata", trainedData("fra"), false)}));
    QFile::remove(desk.App.File("ocrlangs/fra.traineddata"));
    importPack(desk, pack);
    QCOMPARE(desk.Dialogs->OfKind("box").size(), 1);
    QCOMPARE(desk.Dialogs->OfKind("box").first().Text, QStringLiteral("The language pack has been installed."));
    // The file holds the French data, so the later entry overwrote the earlier one.
    QCOMPARE(desk.App.Read("ocrlangs/fra.traineddata"), trainedData("fra"));
  }

  // Of the entries of one name only the last one counts: it alone is
  // checked, and installed or kept out, once; the box tells which.
  void lastEntryOfANameDecides_data() {
    QTest::addColumn<QStringList>("entries"); // "name=content": good (valid data), junk, link, folder
    QTest::addColumn<bool>("installed");      // the pack's good data replaced the French file
    QTest::addColumn<QString>("refusal");     // the one line of the error box; empty: installed
    const QString junk = "fra.traineddata has not been installed: it does not load in the recognition engine (";
    const QString link = "fra.traineddata has not been installed: it is a symbolic link, and a language pack "
                         "installs files only. The file installed before stays in use.";
    // The good data comes first and is overwritten by junk. The refusal keeps the French copy, so
    // `installed` is false.
    QTest::newRow("valid, then junk") << QStringList{"fra.traineddata=good", "fra.traineddata=junk"} << false << junk;
    QTest::newRow("junk, then valid") << QStringList{"fra.traineddata=junk", "fra.traineddata=good"} << true
                                      << QString();
    QTest::newRow("junk, valid, junk") << QStringList{"fra.traineddata=junk", "fra.traineddata=good",
                                                      "fra.traineddata=junk"}
                                       << false << junk;
    // ".//fra.traineddata" reduces to the same name, so it counts as the last entry of that name.
    QTest::newRow("the same name spelt otherwise")
        << QStringList{"fra.traineddata=junk", ".//fra.traineddata=good"} << true << QString();
    QTest::newRow("valid, then a link") << QStringList{"fra.traineddata=good", "fra.traineddata=link"} << false << link;
    QTest::newRow("a link, then valid") << QStringList{"fra.traineddata=link", "fra.traineddata=good"} << true
                                        << QString();
    // A folder entry and a file entry of one name: the later file decides, and no folder stays.
    QTest::newRow("a folder, then valid")
        << QStringList{"fra.traineddata/=folder", "fra.traineddata=good"} << true << QString();
  }
  void lastEntryOfANameDecides() {
    QFETCH(QStringList, entries);
    QFETCH(bool, installed);
    QFETCH(QString, refusal);
    TDeskFixture desk;
    const QString ocrlangs = desk.App.File("ocrlangs/");
    QFile::remove(ocrlangs + "fra.traineddata");
    // A real copy replaces whatever the fixture put there, so fra.traineddata is a plain file with
    // known content.
    QVERIFY(QFile::copy(BuiltAppDir() + "ocrlangs/fra.traineddata", ocrlangs + "fra.traineddata"));
    const QByteArray french = desk.App.Read("ocrlangs/fra.traineddata");
    const QByteArray good = trainedData("deu"); // loads, and differs from the French file
    QList<TRawZipEntry> raw;
    for (const QString &e : entries) {
      const QString kind = e.section(u'=', 1);
      // good gives the German data, folder gives no data, junk gives a short text, and link gives
      // a path as the link's content.
      const QByteArray data = kind == "good"     ? good
                              : kind == "folder" ? QByteArray()
                                                 : QByteArray(kind == "junk" ? "no data" : "/etc/passwd");
      // The part before "=" is the entry name; the third argument is false only for folder
      // entries.
      TRawZipEntry entry = RawZipEntry(e.section(u'=', 0, 0), data, kind != "folder");
      if (kind == "link")
        entry.Mode = 0120777;
      raw.append(entry);
    }
    const QString pack = desk.App.File("pack.zip");
    QVERIFY(WriteRawZip(pack, raw));
    importPack(desk, pack);
    const QList<TDialogCall> boxes = desk.Dialogs->OfKind("box");
    QCOMPARE(boxes.size(), 1);
    if (refusal.isEmpty()) {
      QCOMPARE(boxes.first().Text, QStringLiteral("The language pack has been installed."));
      QCOMPARE(boxes.first().Flags, unsigned(MB_ICONINFORMATION));
    } else {
      QCOMPARE(boxes.first().Flags, unsigned(MB_ICONERROR));
      const QString text = boxes.first().Text;
      QVERIFY2(!text.contains(u'\n'), qPrintable(text)); // told once
      QVERIFY2(text.startsWith(refusal), qPrintable(text));
      QVERIFY2(text.endsWith(" The file installed before stays in use."), qPrintable(text));
    }
    QCOMPARE(desk.App.Read("ocrlangs/fra.traineddata"), installed ? good : french);
    // Whichever entry won, the result is a plain file, never a link made from the pack.
    QVERIFY(!QFileInfo(ocrlangs + "fra.traineddata").isSymLink());
    // No temporary of any of the entries is left in the folder.
    QCOMPARE(folderContents(ocrlangs).filter(".zqpack"), QStringList());
  }

  // An entry that the archive marks as a symbolic link (or a device, a pipe)
  // is kept out and named; nothing of it, not even its folder, is made,
  // and the other files are installed.
  void linksInAPackAreKeptOut() {
    TDeskFixture desk;
    QFile::remove(desk.App.File("ocrlangs/fra.traineddata"));
    dmMain->InitConsts();
    const QString ocrlangs = desk.App.File("ocrlangs/");
    // The listing is taken before the import; only the French file may be added to it.
    QStringList expected = folderContents(ocrlangs);
    TRawZipEntry link = RawZipEntry("evil.traineddata", "/etc/passwd", false);
    link.Mode = 0120777;
    TRawZipEntry deepLink = RawZipEntry("deep/er/link", "../../../../outside", false);
    deepLink.Mode = 0120777;
    TRawZipEntry folderLink = RawZipEntry("tessdata/", "/usr/share", false);
    folderLink.Mode = 0120777;
    TRawZipEntry fifo = RawZipEntry("pipe", QByteArray(), false);
    // This mode marks a pipe; the refusal names it as a device, a pipe or a socket.
    fifo.Mode = 010644;
    const QString pack = desk.App.File("pack.zip");
    QVERIFY(WriteRawZip(pack,
                        {link, RawZipEntry("fra.traineddata", trainedData("fra"), true), deepLink, folderLink, fifo}));
    importPack(desk, pack);
    const QList<TDialogCall> boxes = desk.Dialogs->OfKind("box");
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first().Flags, unsigned(MB_ICONERROR));
    const QString tail = QStringLiteral(" has not been installed: it is a symbolic link, and a language pack installs "
                                        "files only.");
    // The refusals come one per line, in archive order, and are not broken off by the good entry
    // between them.
    QCOMPARE(boxes.first().Text.split(u'\n'),
             (QStringList{"evil.traineddata" + tail, "deep/er/link" + tail, "tessdata/" + tail,
                          "pipe has not been installed: it is a device, a pipe or a socket, and a language pack "
                          "installs files only."}));
    expected.append("fra.traineddata " + QString::number(trainedData("fra").size()));
    expected.sort();
    // Neither deep/ nor tessdata/ appears, so a refused link does not even get its parent folders
    // made.
    QCOMPARE(folderContents(ocrlangs), expected);
    // French appears, so refused links do not stop the rebuild, unlike a failing entry.
    QCOMPARE(picker(), (QStringList{"English", "French", "German"})); // rebuilt
  }

  // A link to a folder that lies in ocrlangs is never followed: an entry
  // whose path leads through it is refused before anything is written, and
  // nothing reaches the folder it points to.
  void linksInTheFolderAreNotFollowed_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("link"); // below ocrlangs
    QTest::newRow("file through the link") << "more/deu.traineddata"
                                           << "more";
    QTest::newRow("deeper") << "more/sub/deu.traineddata"
                            << "more";
    // A leading "./" must not hide that the path runs through the link.
    QTest::newRow("spelt with a dot") << "./more/deu.traineddata"
                                      << "more";
    QTest::newRow("folder entry") << "more/sub/"
                                  << "more";
    // The link sits one level down, below a real folder, and is still caught.
    QTest::newRow("link below a real folder") << "real/more/deu.traineddata"
                                              << "real/more";
  }
  void linksInTheFolderAreNotFollowed() {
    QFETCH(QString, name);
    QFETCH(QString, link);
    TDeskFixture desk;
    QFile::remove(desk.App.File("ocrlangs/fra.traineddata"));
    dmMain->InitConsts();
    const QString ocrlangs = desk.App.File("ocrlangs/");
    const QString outside = desk.App.File("outside");
    QVERIFY(QDir().mkpath(outside));
    // This makes the link's parent, e.g. ocrlangs/real for the last row, so the link can be
    // created inside it.
    QVERIFY(QDir().mkpath(QFileInfo(ocrlangs + link).path()));
    // The link inside ocrlangs points to a folder outside it; the listing below shows it as a bare
    // name.
    QVERIFY(QFile::link(outside, ocrlangs + link));
    const QStringList before = folderContents(ocrlangs);
    const QString pack = desk.App.File("pack.zip");
    QVERIFY(WriteRawZip(pack, {RawZipEntry("fra.traineddata", trainedData("fra"), true),
                               RawZipEntry(name, name.endsWith(u'/') ? QByteArray() : trainedData("deu"), true)}));
    importPack(desk, pack);
    const QList<TDialogCall> boxes = desk.Dialogs->OfKind("box");
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first().Flags, unsigned(MB_ICONERROR));
    QCOMPARE(boxes.first().Text, QStringLiteral("The entry \"%1\" of the language pack would be written through the "
                                                "symbolic link %2, which is never followed. Nothing has been "
                                                "installed.")
                                     .arg(name, ocrlangs + link));
    // The outside folder stays empty, so nothing was written through the link.
    QCOMPARE(FilesIn(outside), QStringList());
    QCOMPARE(folderContents(ocrlangs), before); // not even the good file
    QCOMPARE(picker(), (QStringList{"English", "German"}));
  }

  // An archive with other data before it, as the zip tools read it.
  void archiveAfterAStubIsRead_data() {
    QTest::addColumn<QByteArray>("stub");
    QTest::addColumn<QByteArray>("comment");
    // Twenty copies of a short script come before the archive, so every offset in the archive is
    // shifted.
    QTest::newRow("shell stub") << QByteArray("#!/bin/sh\necho 'a language pack'\nexit 0\n").repeated(20)
                                << QByteArray();
    // A 70000-byte stub and an archive comment come before and after the entries. The import must
    // still find them.
    QTest::newRow("stub and archive comment") << QByteArray(70000, '\x01') << QByteArray("French, 4.1");
  }
  void archiveAfterAStubIsRead() {
    QFETCH(QByteArray, stub);
    QFETCH(QByteArray, comment);
    TDeskFixture desk;
    QFile::remove(desk.App.File("ocrlangs/fra.traineddata"));
    dmMain->InitConsts();
    const QString pack = desk.App.File("pack.zip");
    QVERIFY(WriteRawZip(
        pack,
        {RawZipEntry("fra.traineddata", trainedData("fra"), true), RawZipEntry("notes/readme.txt", "French", false)},
        stub, comment));
    importPack(desk, pack);
    QCOMPARE(desk.Dialogs->OfKind("box").size(), 1);
    QCOMPARE(desk.Dialogs->OfKind("box").first().Text, QStringLiteral("The language pack has been installed."));
    QCOMPARE(desk.App.Read("ocrlangs/fra.traineddata"), trainedData("fra"));
    // The readme in a sub-folder is extracted too, so the folder is made under ocrlangs.
    QCOMPARE(desk.App.Read("ocrlangs/notes/readme.txt"), QByteArray("French"));
    QCOMPARE(picker(), (QStringList{"English", "French", "German"}));
  }

  // The extraction runs off the window's thread: the window goes on
  // handling its events, with the busy cursor, until it is done.
  void windowStaysAliveWhileAPackIsInstalled() {
    TDeskFixture desk;
    const QString pack = desk.App.File("pack.zip");
    TRawZipEntry filler = RawZipEntry("filler.bin", QByteArray(), true);
    // 64 MiB of zeros, with the true size and CRC, makes a valid entry that takes a while to
    // inflate.
    filler.Data = DeflatedZeros(qint64(64) << 20);
    filler.Size = quint64(64) << 20;
    // The CRC is computed over 64 MiB of real zeros, so the check after inflation passes.
    filler.Crc = Crc32(QByteArray(64 << 20, '\0'));
    QVERIFY(WriteRawZip(pack, {RawZipEntry("eng.traineddata", trainedData("eng"), true), filler}));
    bool inCommand = false;
    int ticks = 0;
    bool busy = true;
    QTimer timer;
    timer.setInterval(5);
    // Ticks are counted only during the import. Each tick requires the wait cursor, and busy is
    // ANDed, so one tick without it is enough to fail.
    QObject::connect(&timer, &QTimer::timeout, [&] {
      if (!inCommand)
        return;
      ++ticks;
      busy = busy && QGuiApplication::overrideCursor() && QGuiApplication::overrideCursor()->shape() == Qt::WaitCursor;
    });
    timer.start();
    inCommand = true;
    importPack(desk, pack);
    inCommand = false;
    // A tick can come only if the event loop ran during importPack, so at least one tick shows
    // that the window kept handling events.
    QVERIFY(ticks > 0);
    QVERIFY(busy);
    // Once the import is done, the busy cursor is taken away again.
    QVERIFY(!QGuiApplication::overrideCursor());
    QCOMPARE(desk.Dialogs->OfKind("box").first().Text, QStringLiteral("The language pack has been installed."));
  }

  // What a killed import left in the folder goes with the next import.
  void leftoversOfAKilledImportAreRemoved() {
    TDeskFixture desk;
    const QString ocrlangs = desk.App.File("ocrlangs/");
    const QStringList before = folderContents(ocrlangs);
    // The staging folder that an extraction killed half-way leaves behind.
    const QString pack = desk.App.File("pack.zip");
    QVERIFY(WriteTestZip(pack, {{"readme.txt", "x"}}));
    QProcess child;
    // The same test program runs as a child with --killed-import and is given the pack and the
    // folder.
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--killed-import"), pack, ocrlangs});
    // The wait is up to 120000 ms, two minutes, for the child to die.
    QVERIFY(child.waitForFinished(120000));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    // The killed extraction left more in the folder than there was before.
    QVERIFY(folderContents(ocrlangs).size() > before.size());
    importPack(desk, pack);
    QStringList after = before;
    after.append("readme.txt 1");
    after.sort();
    // After the next import, the folder holds only what was there before plus the 1-byte readme,
    // so the leftovers are gone.
    QCOMPARE(folderContents(ocrlangs), after);
  }
};

// Run as a child process: an extraction that is killed while a file waits
// for its check, as a kill or a power cut would end it.
int killedImport(const QString &pack, const QString &folder) {
  // Default limits are used. The check callback raises SIGKILL the first time a file waits for its
  // check, and the process cannot catch that signal.
  ExtractZipFile(pack, folder, TZipLimits(), [](const QString &, const QString &, QString *) {
    std::raise(SIGKILL);
    return true;
  });
  // Reaching this line means the callback never ran; the parent then sees a normal exit and its
  // crash check fails.
  return 3; // not killed
}

int main(int argc, char **argv) {
  // Without a set platform the tests run offscreen, so no display is needed.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // Exactly four arguments (program, flag, pack, folder) switch to the child mode before any test
  // runs.
  if (argc == 4 && qstrcmp(argv[1], "--killed-import") == 0)
    return killedImport(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
  TestLangPack test;
  return QTest::qExec(&test, argc, argv);
}
#include "tst_langpack.moc"
