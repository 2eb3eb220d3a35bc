/*
 * Qt Test checks of the main window, each run through a TDeskFixture that builds the data module
 * and the window, records every dialog in Dialogs->Calls and answers them from queued answers or
 * an OnForm hook. Tests read the window's public widgets and actions and trigger commands either
 * with desk.Run or by triggering the action directly. Tests that need a changed language file
 * rewrite it in the fixture's folder and then rebuild the pair: the window is reset before the
 * data module, and the module is created again before the new window. Settings are checked through
 * IniOptions or in the written ini file.
 */
#include "uAlertWindow.h"
#include "uApplication.h"
#include "uBars.h"
#include "uCustomHotkey.h"
#include "uDeskFixture.h"
#include "uFormat.h"
#include "uHotKeyEdit.h"
#include "uImageSlider.h"
#include "uLangText.h"
#include "uPageControl.h"
#include "uRibbon.h"
#include "uRichViewActions.h"
#include "uRichViewEdit.h"
#include "uShortCut.h"
#include "uStatusBar.h"

#include <QAction>
#include <QLabel>
#include <QtTest>

// The main window: start-up, translation, status line, tab changes, the
// has-data flag after the source commands and the refusals of the
// recognition commands.
class TestMainWindow : public QObject {
  Q_OBJECT

private slots:
  // Runs before each test function, so every test sees the offscreen platform setting.
  void init() { qputenv("QT_QPA_PLATFORM", "offscreen"); }

  // Start-up state: fixed size, guide page with hidden tabs, OCR ribbon tab, no data, the normal
  // pattern, a two-panel status line of 600 and 200, three slider images and 43 actions in the
  // list.
  void opensOnTheGuidePage() {
    TDeskFixture desk;
    TfrmOCRMain *w = desk.Main.get();
    QCOMPARE(w->size(), QSize(980, 660));
    QCOMPARE(w->windowTitle(), QStringLiteral("Zorvi Quillon"));
    QCOMPARE(w->pcMain->ActivePage(), w->tsGuide);
    QVERIFY(w->pcMain->HideTabs());
    QCOMPARE(w->rbnMain->ActiveTab(), w->rbnTabOCR);
    QVERIFY(!w->HasData());
    QCOMPARE(w->MyPattern(), osNormal);
    QCOMPARE(w->rbnStatusMain->PanelCount(), 2);
    QCOMPARE(w->rbnStatusMain->PanelWidth(0), 600);
    QCOMPARE(w->rbnStatusMain->PanelWidth(1), 200);
    QCOMPARE(w->rbnStatusMain->PanelText(0), QStringLiteral("No source image selected"));
    QCOMPARE(w->imgSliderMain->ImageCount(), 3);
    QCOMPARE(w->actlstMain.size(), 43);
  }

  // The progress of a recognition shows whole in the status line's second
  // panel, at the window's size; the first keeps its width.
  void statusLineShowsTheWholeProgress() {
    TDeskFixture desk;
    TStatusBar *status = desk.Main->rbnStatusMain;
    // FormatText fills the translated placeholders in order, here with 7, 9 and 40, which gives
    // the expected sentence.
    const QString progress = FormatText(GetLangText(QStringLiteral("info_recAllProgress")), {7, 9, 40});
    QCOMPARE(progress, QStringLiteral("Image 7 of 9: recognising the text, 40%"));
    QLabel *panel = status->PanelControl(1);
    // Precondition: the text is wider than the panel's 200-pixel base width, so the check below
    // passes only if the panel grows.
    QVERIFY(panel->fontMetrics().horizontalAdvance(progress) > 200);
    status->SetPanelText(1, progress);
    // The panel's resize can arrive through later layout events, hence the retrying check; on
    // failure it prints the width it reached.
    QTRY_VERIFY2(panel->contentsRect().width() >= panel->fontMetrics().horizontalAdvance(progress),
                 qPrintable(QString::number(panel->contentsRect().width())));
    // The growth takes nothing from the first panel and does not enlarge the window.
    QCOMPARE(status->PanelWidth(0), 600);
    QCOMPARE(desk.Main->size(), QSize(980, 660));
    // Empty text lets the second panel shrink back to its base width of 200.
    status->SetPanelText(1, QString());
    QTRY_COMPARE(status->PanelWidth(1), 200);
  }

  void translatesByTheFourPasses() {
    // A table with a button's name, a tab, a toolbar, an edit item and an action.
    TDeskFixture desk;
    TfrmOCRMain *w = desk.Main.get();
    // One caption of each kind from the table: ribbon tab, bar, quick-access bar, edit item, track
    // item, label item, then two actions.
    QCOMPARE(w->rbnTabEditImage->Caption(), QStringLiteral("Edit image"));
    QCOMPARE(w->barSource->Caption(), QStringLiteral("Source"));
    QCOMPARE(w->dxBarManager1Bar1->Caption(), QStringLiteral("Quick access"));
    QCOMPARE(w->barItemLang->Caption(), QStringLiteral("Language"));
    QCOMPARE(w->baritemTrackBright->Caption(), QStringLiteral("Brightness"));
    QCOMPARE(w->baritemlblImportLang->Caption(), QStringLiteral("Languages:"));
    QCOMPARE(w->Action("actRec_All")->text(), QStringLiteral("Recognise all"));
    QCOMPARE(w->Action("RVEFilervActionPrint1")->text(), QStringLiteral("Print..."));
  }

  void buttonsKeepTheirActionsCaptions() {
    TTestAppFolder probe(true);
    QByteArray lang = probe.Read("langEn.zorvi");
    // The two prepended entries come first in the file; the test expects btn8 to show the
    // actRec_Sel caption, not its own btn8 entry.
    lang.prepend("btn8=never shown\nactRec_Sel=Read text\n");
    TDeskFixture desk;
    desk.App.Write("langEn.zorvi", lang);
    // The window goes before the data module it was built with, and the module is created first so
    // that the new window starts from the rewritten language file.
    desk.Main.reset();
    desk.DataModule.reset();
    desk.DataModule = std::make_unique<TdmMain>(nullptr, desk.App.Path());
    desk.Main = std::make_unique<TfrmOCRMain>();
    TBarItem *btn8 = desk.Main->barMgrMain->FindItem("btn8");
    QVERIFY(btn8);
    QCOMPARE(btn8->Caption(), QStringLiteral("Read text"));
  }

  void titleIsTheSettingAsStored() {
    // An empty ApplicationTitle in the ini gives an empty window title.
    TDeskFixture desk("[System]\nApplicationTitle=\n");
    QCOMPARE(desk.Main->windowTitle(), QString());
  }

  void captureCaptionsShowTheHotkeys() {
    TDeskFixture desk;
    // The default format holds the hotkey text in parentheses, so each caption ends with its key,
    // for example "(F2)".
    QCOMPARE(desk.Main->Action("actCapture")->text(), QStringLiteral("Capture (F2)"));
    QCOMPARE(desk.Main->Action("actCaptureCombine")->text(), QStringLiteral("Capture and append (Ctrl+F2)"));
    QCOMPARE(desk.Main->Action("actCaptureRestore")->text(), QStringLiteral("Restore window (F4)"));
  }

  // A capture caption whose format does not fit its hotkey text: the error
  // shows in the default error report while the window is created, and the
  // program goes on with it.
  void aBadCaptionFormatAtStartIsReportedAndTheProgramGoesOn_data() {
    QTest::addColumn<QString>("format");
    // "%d" expects a number where the hotkey text is passed.
    QTest::newRow("a number where the text goes") << "Capture (%d)";
    // A "%" at the end starts a placeholder with nothing after it.
    QTest::newRow("a lone percent sign") << "Capture 100%";
  }
  void aBadCaptionFormatAtStartIsReportedAndTheProgramGoesOn() {
    QFETCH(QString, format);
    TDeskFixture desk;
    QByteArray lang = desk.App.Read("langEn.zorvi");
    // If the language file's default entry differed from this text, replace would change nothing
    // and the format checks below would fail.
    lang.replace("actCapture=Capture (%s)", "actCapture=" + format.toUtf8());
    desk.App.Write("langEn.zorvi", lang);
    desk.Main.reset();
    desk.DataModule.reset();
    // Cleared so that only the dialogs raised by the rebuilt window are counted.
    desk.Dialogs->Calls.clear();
    // The report's caption is expected to equal this title.
    SetApplicationTitle(QStringLiteral("Zorvi Quillon"));

    desk.DataModule = std::make_unique<TdmMain>(nullptr, desk.App.Path());
    desk.Main = std::make_unique<TfrmOCRMain>();
    desk.Main->show();
    // Waits until the window is shown, so a report raised while showing it is counted too.
    QVERIFY(QTest::qWaitForWindowExposed(desk.Main.get()));
    QCOMPARE(desk.Dialogs->Calls.size(), 1);
    const TDialogCall report = desk.Dialogs->Calls.first();
    QCOMPARE(report.Kind, QStringLiteral("box"));
    QCOMPARE(report.Flags, unsigned(MB_OK | MB_ICONERROR));
    QCOMPARE(report.Caption, QStringLiteral("Zorvi Quillon"));
    QVERIFY2(report.Text.contains(format), qPrintable(report.Text));
    // The caption is not set: the translated format stays.
    QCOMPARE(desk.Main->Action("actCapture")->text(), format);
    QCOMPARE(desk.Main->windowTitle(), QStringLiteral("Zorvi Quillon"));

    // The program goes on: its commands run.
    desk.Run("actRec_Sel");
    // The second dialog is the no-source warning, which shows that a command still runs after the
    // report.
    QCOMPARE(desk.Dialogs->Calls.size(), 2);
    QCOMPARE(desk.Dialogs->Calls.last().Flags, unsigned(MB_ICONWARNING));
    QCOMPARE(desk.Dialogs->Calls.last().Text,
             QStringLiteral("There is no source image yet. Import images or capture the screen first."));
  }

  void richTextActionsAreBoundByTag() {
    TDeskFixture desk;
    int bound = 0;
    // Rich-text actions with Tag 111 must be bound to the workspace editor, all others unbound;
    // exactly 14 are bound.
    for (QAction *a : desk.Main->actlstMain) {
      // Actions of other classes are skipped.
      auto *rv = qobject_cast<TrvAction *>(a);
      if (!rv)
        continue;
      // Tag is read as a dynamic property of the action.
      if (a->property("Tag").toInt() == 111) {
        QCOMPARE(rv->Control(), desk.Fra()->rveResult);
        ++bound;
      } else {
        QVERIFY(!rv->Control());
      }
    }
    QCOMPARE(bound, 14);
    QCOMPARE(desk.Main->Action("RVETextrvActionFontBold1")->shortcut(), QKeySequence("Ctrl+B"));
    QCOMPARE(desk.Main->Action("actIE_Undo")->shortcut(), QKeySequence("Ctrl+Z"));
  }

  void tabChangeOnTheGuidePageChangesNothing() {
    TDeskFixture desk;
    // Without data a ribbon tab change leaves the guide page and the image view.
    desk.Main->rbnMain->SetActiveTab(desk.Main->rbnTabExport);
    QCOMPARE(desk.Main->pcMain->ActivePage(), desk.Main->tsGuide);
    QCOMPARE(desk.Fra()->CurVT(), VImage);
  }

  void sourceCommandsSetTheFlagAndThePage() {
    TDeskFixture desk;
    // A cancelled import on an empty list: the guide stays.
    desk.Run("actSrc_ImportFiles");
    QVERIFY(!desk.Main->HasData());
    QCOMPARE(desk.Main->pcMain->ActivePage(), desk.Main->tsGuide);
    // A file import: the workspace, and the status line names the file.
    const QString file = WriteTestImage(desk.App.File("in/a.png"), QSize(300, 200));
    // One queued answer: the next open dialog returns this one file.
    desk.Dialogs->OpenAnswers = {{file}};
    desk.Run("actSrc_ImportFiles");
    QVERIFY(desk.Main->HasData());
    QCOMPARE(desk.Main->pcMain->ActivePage(), desk.Main->tsOCR);
    // The first panel shows the image count and the current file's full path.
    QCOMPARE(desk.Main->rbnStatusMain->PanelText(0), QStringLiteral("Images: 1    Current image: %1").arg(file));
    QCOMPARE(IniOptions->ParamCurFile(), file);
    // Tab changes now switch the panes.
    desk.Main->rbnMain->SetActiveTab(desk.Main->rbnTabExport);
    QCOMPARE(desk.Fra()->CurVT(), VResult);
    desk.Main->rbnMain->SetActiveTab(desk.Main->rbnTabOCR);
    QCOMPARE(desk.Fra()->CurVT(), VBoth);
    desk.Main->rbnMain->SetActiveTab(desk.Main->rbnTabEditImage);
    QCOMPARE(desk.Fra()->CurVT(), VImage);
    // Clearing from the workspace's own bar leaves flag and page; the next
    // source command (even the scan that does nothing) brings them up to date.
    desk.Dialogs->BoxAnswers = {IDYES};
    // IDYES answers the clear command's confirmation box.
    desk.Fra()->actSrc_ClearAll->trigger();
    QVERIFY(desk.Main->HasData());
    QCOMPARE(desk.Main->pcMain->ActivePage(), desk.Main->tsOCR);
    desk.Run("actSrc_Scan");
    QVERIFY(!desk.Main->HasData());
    QCOMPARE(desk.Main->pcMain->ActivePage(), desk.Main->tsGuide);
    QCOMPARE(desk.Main->rbnStatusMain->PanelText(0), QStringLiteral("No source image selected"));
  }

  void statusLineWithImagesButNoneSelected() {
    TDeskFixture desk;
    // The image is added to the list without being selected; the scan command then sets the flag,
    // but the status line still reports no selection.
    desk.Fra()->AddImageFile(WriteTestImage(desk.App.File("in/a.png"), QSize(50, 50)));
    desk.Run("actSrc_Scan");
    QVERIFY(desk.Main->HasData());
    QCOMPARE(desk.Main->rbnStatusMain->PanelText(0), QStringLiteral("No source image selected"));
  }

  void recognitionIsRefusedWithoutData_data() {
    QTest::addColumn<QString>("action");
    QTest::newRow("recognise") << "actRec_Sel";
    QTest::newRow("recognise all") << "actRec_All";
    QTest::newRow("barcodes") << "actRec_Barcode";
  }
  void recognitionIsRefusedWithoutData() {
    QFETCH(QString, action);
    TDeskFixture desk;
    // Triggered directly on the action rather than through desk.Run.
    desk.Main->Action(action)->trigger();
    QCOMPARE(desk.Dialogs->Calls.size(), 1);
    QCOMPARE(desk.Dialogs->Calls.first().Text,
             QStringLiteral("There is no source image yet. Import images or capture the screen first."));
    QCOMPARE(desk.Dialogs->Calls.first().Flags, unsigned(MB_ICONWARNING));
    // A refusal leaves the image view and an empty result.
    QCOMPARE(desk.Fra()->CurVT(), VImage);
    QVERIFY(desk.Fra()->rveResult->toPlainText().isEmpty());
  }

  void languageChoiceIsStoredAtOnce() {
    TDeskFixture desk;
    // The picker lists three languages and starts on German.
    QCOMPARE(desk.Main->barItemLang->Items(), (QStringList{"English", "French", "German"}));
    QCOMPARE(desk.Main->barItemLang->CurEditValue().toString(), QStringLiteral("German"));
    // PostUserValue is handled like a user's edit, and the choice reaches the settings without a
    // further step.
    desk.Main->barItemLang->PostUserValue(QStringLiteral("French"));
    QCOMPARE(IniOptions->ParamCurOCRLangName(), QStringLiteral("French"));
  }

  void restoreBringsTheWindowBack() {
    TDeskFixture desk;
    desk.Main->showMaximized();
    desk.Run("actCaptureRestore");
    // Restore clears both the maximised and the minimised state and adds no data.
    QVERIFY(!(desk.Main->windowState() & (Qt::WindowMaximized | Qt::WindowMinimized)));
    QVERIFY(!desk.Main->HasData());
  }

  void hotkeyDialogOkRegistersAnewAndRewritesTheCaptions() {
    TDeskFixture desk;
    // The hook answers every modal form; any form other than the hotkey dialog is rejected.
    desk.Dialogs->OnForm = [](QDialog *dialog) {
      auto *form = qobject_cast<TfrmCustomHotkey *>(dialog);
      if (!form)
        return int(QDialog::Rejected);
      // Sets Shift+Ctrl+F9 and confirms, as the OK button would.
      form->hkCapture->SetHotKey(TextToShortCut(QStringLiteral("Shift+Ctrl+F9")));
      form->actOKExecute();
      return form->result();
    };
    desk.Run("actCustomHotKey");
    QCOMPARE(IniOptions->HotkeyCapture(), QStringLiteral("Shift+Ctrl+F9"));
    QCOMPARE(desk.Main->Action("actCapture")->text(), QStringLiteral("Capture (Shift+Ctrl+F9)"));
    QVERIFY(desk.Main->IdCapture() >= 0xC000);
    // Cancel changes nothing.
    desk.Dialogs->OnForm = [](QDialog *) { return int(QDialog::Rejected); };
    desk.Run("actCustomHotKey");
    QCOMPARE(IniOptions->HotkeyCapture(), QStringLiteral("Shift+Ctrl+F9"));
  }

  void aSecondCaptureIsRefusedWithAnAlert() {
    TDeskFixture desk;
    int forms = 0;
    // The hook runs while the capture form is modal; a capture triggered from inside it must raise
    // the alert, not a second form.
    desk.Dialogs->OnForm = [&](QDialog *) {
      ++forms;
      // A capture hotkey pressed while the capture window is open.
      desk.Main->Action("actCapture")->trigger();
      return int(QDialog::Rejected);
    };
    desk.Run("actCapture");
    QCOMPARE(forms, 1);
    // After the form closes, the window is back to the normal pattern.
    QCOMPARE(desk.Main->MyPattern(), osNormal);
    QVERIFY(desk.Main->alertWindowMain->LastWindow());
    QCOMPARE(desk.Main->alertWindowMain->LastWindow()->Caption(), QStringLiteral("Screen capture"));
    QCOMPARE(desk.Main->alertWindowMain->LastWindow()->Text(), QStringLiteral("A capture is already running."));
  }

  void exitWritesTheSettings() {
    // Kept on the heap so the window and data module can be destroyed in order while App, which
    // holds the ini path, still exists.
    auto desk = std::make_unique<TDeskFixture>();
    desk->Main->barItemLang->PostUserValue(QStringLiteral("English"));
    const QString ini = desk->App.File("ZorviOCR.ini");
    // Destroying the window and then the data module writes the settings file read below.
    desk->Main.reset();
    desk->DataModule.reset();
    QFile f(ini);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.readAll().contains("CurOCRLangName=English\n"));
  }
};

// QTEST_MAIN creates the application and runs the slots; the moc include is needed because the
// Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
