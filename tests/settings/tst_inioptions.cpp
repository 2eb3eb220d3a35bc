/*
 * Checks TIniOptions against a settings file in a temporary folder. The tests cover defaults when
 * the file is missing, the exact text a save writes, round trips of changed values, and how
 * sections and keys are matched. They also cover keeping lines the class doesn't own, null ini
 * objects and a save that can't be written. init removes the file before each test, so no test
 * sees another's writes. DefaultFile is the byte-exact text a save of untouched defaults must
 * give, and the shipped data file must match it.
 */
#include "uException.h"
#include "uIniFile.h"
#include "uIniOptions.h"
#include "uTestFiles.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// The exact bytes a save of the defaults writes: sections and keys in this order, empty values
// kept as "Key=", and CaptureImagePath holding c: and one backslash (the C++ literal doubles it).
const QByteArray DefaultFile = "[System]\nSkin=Office2013White.skinres\nApplicationTitle=Zorvi Quillon\n"
                               "ApplicationName=Zorvi OCR\nShowGuide=1\n[Param]\nCurLangFile=langEn.zorvi\n"
                               "CurScan=testScan\nCurPath=\nCurFile=\nCurPDF=\nCurOCRLangName=German\n"
                               "ExportImagePath=\nCaptureImagePath=c:\\\nLangFilePath=\n[Hotkey]\nCapture=F2\n"
                               "C_Capture=Ctrl+F2\nRestore=F4\nCapture_Default=F2\nC_Capture_Default=Ctrl+F2\n"
                               "Restore_Default=F4\n";
} // namespace

class TestIniOptions : public QObject {
  Q_OBJECT
  QTemporaryDir dir;
  // The same file name for every test; the folder lives as long as the test object.
  QString path() const { return dir.filePath(QStringLiteral("ZorviOCR.ini")); }

private slots:
  void init() { QFile::remove(path()); }

  // Before any load, strings are empty and the flag false: the defaults are filled in by
  // LoadFromFile, not by the constructor.
  void startsEmpty() {
    TIniOptions fresh;
    QVERIFY(fresh.SystemApplicationTitle().isEmpty());
    QVERIFY(!fresh.SystemShowGuide());
    QVERIFY(fresh.HotkeyCapture().isEmpty());
  }

  // A load of a file that isn't there gives the defaults; the save afterwards must write every
  // key, the empty ones too, byte for byte as DefaultFile.
  void missingFileGivesDefaultsAndExitWritesEveryKey() {
    TIniOptions o;
    o.LoadFromFile(path());
    QCOMPARE(o.SystemSkin(), QStringLiteral("Office2013White.skinres"));
    QCOMPARE(o.SystemApplicationTitle(), QStringLiteral("Zorvi Quillon"));
    QCOMPARE(o.SystemApplicationName(), QStringLiteral("Zorvi OCR"));
    QVERIFY(o.SystemShowGuide());
    QCOMPARE(o.ParamCurLangFile(), QStringLiteral("langEn.zorvi"));
    QCOMPARE(o.ParamCurScan(), QStringLiteral("testScan"));
    QCOMPARE(o.ParamCurOCRLangName(), QStringLiteral("German"));
    QCOMPARE(o.ParamCaptureImagePath(), QStringLiteral("c:\\"));
    QCOMPARE(o.HotkeyCapture(), QStringLiteral("F2"));
    QCOMPARE(o.HotkeyC_Capture(), QStringLiteral("Ctrl+F2"));
    QCOMPARE(o.HotkeyRestore(), QStringLiteral("F4"));
    QCOMPARE(o.HotkeyRestore_Default(), QStringLiteral("F4"));
    QVERIFY(!QFile::exists(path())); // loading creates nothing
    o.SaveToFile(path());
    QCOMPARE(ReadBytes(path()), DefaultFile);
  }

  void shippedSettingsFileHoldsTheDefaults() {
    QCOMPARE(ReadBytes(QStringLiteral(ZQ_SOURCE_DIR "data/ZorviOCR.ini")), DefaultFile);
  }

  void valuesRoundTrip() {
    TIniOptions o;
    o.LoadFromFile(path());
    o.SetParamCurPath("/home/user/Scans with spaces");
    o.SetParamCurOCRLangName("French");
    o.SetHotkeyCapture("Shift+Ctrl+F9");
    // False is set because the default is true, so reading back false shows the value was saved.
    o.SetSystemShowGuide(false);
    o.SaveToFile(path());
    TIniOptions back;
    back.LoadFromFile(path());
    QCOMPARE(back.ParamCurPath(), QStringLiteral("/home/user/Scans with spaces"));
    QCOMPARE(back.ParamCurOCRLangName(), QStringLiteral("French"));
    QCOMPARE(back.HotkeyCapture(), QStringLiteral("Shift+Ctrl+F9"));
    QVERIFY(!back.SystemShowGuide());
  }

  void emptyValueIsNotTheDefault() {
    // An empty CurLangFile that is present must win over its default, and a section and key
    // written in lower case must still be found.
    QVERIFY(WriteBytes(path(), "[Param]\nCurLangFile=\n[system]\napplicationtitle=Lower\n"));
    TIniOptions o;
    o.LoadFromFile(path());
    QCOMPARE(o.ParamCurLangFile(), QString());
    QCOMPARE(o.SystemApplicationTitle(), QStringLiteral("Lower"));
  }

  void saveKeepsCommentsAndForeignKeys() {
    // A comment line, an unknown key in a known section and an unknown section must all survive
    // the save.
    QVERIFY(WriteBytes(path(), "; written by hand\n[System]\nApplicationTitle=Mine\nPlugin=yes\n[Custom]\nA=1\n"));
    TIniOptions o;
    o.LoadFromFile(path());
    o.SaveToFile(path());
    const QByteArray text = ReadBytes(path());
    QVERIFY(text.startsWith("; written by hand\n[System]\nApplicationTitle=Mine\nPlugin=yes\n"));
    QVERIFY(text.contains("[Custom]\nA=1\n"));
    // A second save over the first must give the same bytes, so saving neither adds nor repeats
    // lines.
    const QByteArray once = text;
    o.SaveToFile(path());
    QCOMPARE(ReadBytes(path()), once);
  }

  void nullIniChangesNothing() {
    TIniOptions o;
    o.SetParamCurPath("kept");
    // Both calls get a null ini and must leave the values as they were.
    o.LoadSettings(nullptr);
    o.SaveSettings(nullptr);
    QCOMPARE(o.ParamCurPath(), QStringLiteral("kept"));
  }

  void saveThatCannotWriteRaisesAndKeepsNothingHalfWritten() {
    // A plain file stands where a folder is needed, so no file can be made below it.
    const QString blocker = dir.filePath("notafolder");
    QVERIFY(WriteBytes(blocker, "plain file"));
    TIniOptions o;
    o.LoadFromFile(path());
    QVERIFY_THROWS_EXCEPTION(EIniFileException, o.SaveToFile(blocker + "/ZorviOCR.ini"));
    // The failed save must leave the blocking file as it was.
    QCOMPARE(ReadBytes(blocker), QByteArray("plain file"));
  }

  void globalInstanceExists() { QVERIFY(IniOptions != nullptr); }
};

QTEST_GUILESS_MAIN(TestIniOptions)
#include "tst_inioptions.moc"
