/*
 * Tests the OCR workspace. Every slot builds its own TDeskFixture, so each one starts from the
 * fixture's start state: the start image is loaded and the image view is current. Bar items are
 * driven through PostUserValue and actions through trigger, as the user's input would drive them.
 * Then the view's zoom, cursor, mouse interaction, splitters and bitmap pixels are read back.
 * Heights that depend on layout are pinned first by resizePageControl, so the split sizes come out
 * as exact numbers.
 */
#include "uBars.h"
#include "uDeskFixture.h"
#include "uIEBitmap.h"
#include "uImageEnVect.h"
#include "uOCRMain.h"
#include "uPageControl.h"
#include "uRichViewEdit.h"
#include "uSplitter.h"
#include "uThumbListView.h"

#include <QAction>
#include <QDir>
#include <QPainter>
#include <QtTest>

// The workspace's layout: views, the start layout, mouse modes, zoom and the
// merge of masking boxes.
class TestWorkspace : public QObject {
  Q_OBJECT

  static void resizePageControl(TDeskFixture &desk, int height) {
    // The main window gets a fixed size so that only the forced page-control height decides the
    // split. processEvents then lets the layouts settle before any height is read.
    desk.Main->resize(980, 660);
    desk.Fra()->pcOCR->setFixedHeight(height);
    QApplication::processEvents();
  }

private slots:
  // Pins the values the workspace must have right after construction, before any user input.
  void startLayout() {
    TDeskFixture desk;
    TfraModuleOCR *f = desk.Fra();
    QCOMPARE(f->CurVT(), VImage);
    QCOMPARE(f->CurIdx(), -1);
    QCOMPARE(f->CurState(), esNormal);
    QCOMPARE(f->pnl1->width(), 209);
    QCOMPARE(f->split1->AlignSplitter(), salLeft);
    QCOMPARE(f->split1->Control(), f->pnl1);
    QVERIFY(f->pcOCR->HideTabs());
    QCOMPARE(f->pcOCR->ActivePage(), f->tsImage);
    QVERIFY(!f->actResult_Clear->isVisible());
    QVERIFY(!f->actResult_ClearFormat->isVisible());
    QVERIFY(f->split2->isHidden());
    QCOMPARE(f->rveResult->parentWidget(), f->tsResult);
    QCOMPARE(f->imgMViewListItems->ThumbWidth(), 180);
    QCOMPARE(f->imgMViewListItems->ThumbHeight(), 200);
    QCOMPARE(f->imgMViewList->ThumbnailsBackgroundStyle(), iebsCross);
    for (TImageEnVect *view : {f->imgRaw, f->imgLayoutResult, f->imgTemp})
      QVERIFY(view->EnableInteractionHints());
    // The start image is loaded and the undo lists hold five entries.
    QCOMPARE(f->imgRaw->IEBitmap()->Width(), 1240);
    QCOMPARE(f->imgRaw->Proc().UndoLimit(), 5);
    QCOMPARE(f->imgRaw->ObjUndoLimit(), 5);
    QCOMPARE(f->barItemMouseMode->CurEditValue().toInt(), 0);
    QCOMPARE(f->barItemZoom->CurEditValue().toInt(), 100);
    // The pan cursor goes with mouse mode 0, the value the mouse-mode item holds at start.
    QCOMPARE(f->imgRaw->Cursor(), int(crIEPan));
  }

  // Deletes the start image and builds the main window again. The workspace must still construct,
  // lay out its thumbnails and run its translation without that picture.
  void missingStartImageStillLaysOut() {
    TDeskFixture probe;
    QFile::remove(probe.App.File("custom/test.png"));
    probe.Main.reset();
    probe.Main = std::make_unique<TfrmOCRMain>();
    QVERIFY(probe.Fra());
    QCOMPARE(probe.Fra()->imgMViewListItems->ThumbWidth(), 180);
    QCOMPARE(probe.Fra()->actRaw_OSize->text(), QStringLiteral("100 %")); // translation ran
  }

  // The captions come from the English language file the fixture installs, so a changed key or
  // text there shows up here.
  void translation() {
    TDeskFixture desk;
    TfraModuleOCR *f = desk.Fra();
    QCOMPARE(f->actList_ShowInExplore->text(), QStringLiteral("Show in file manager"));
    QCOMPARE(f->barItemMouseMode->Caption(), QStringLiteral("Mouse mode"));
    QCOMPARE(f->barItemZoom->Caption(), QStringLiteral("Zoom"));
    QCOMPARE(f->barItemMouseMode->Items(0).Caption, QStringLiteral("pan"));
    QCOMPARE(f->barMgrOCRBar2->Caption(), QStringLiteral("Raw"));
  }

  void viewSwitching() {
    TDeskFixture desk;
    TfraModuleOCR *f = desk.Fra();
    // The result editor is expected to take half of the page control's height, rounded down. 457
    // gives 228 here, and 501 gives 250 below.
    resizePageControl(desk, 457);
    f->SetOCRView(VBoth);
    QCOMPARE(f->CurVT(), VBoth);
    QCOMPARE(f->rveResult->parentWidget(), f->tsImage);
    // In the combined view the result editor moves onto the image page, under a bottom splitter.
    QCOMPARE(f->rveResult->height(), 228);
    QVERIFY(!f->split2->isHidden());
    QCOMPARE(f->split2->Control(), f->rveResult);
    QCOMPARE(f->split2->AlignSplitter(), salBottom);
    QVERIFY(f->actResult_Clear->isVisible());
    // In the result-only view the editor goes back to its own page, and that page becomes active.
    f->SetOCRView(VResult);
    QCOMPARE(f->rveResult->parentWidget(), f->tsResult);
    QCOMPARE(f->pcOCR->ActivePage(), f->tsResult);
    resizePageControl(desk, 501);
    f->SetOCRView(VBoth);
    QCOMPARE(f->rveResult->height(), 250);
    f->SetOCRView(VImage);
    QVERIFY(f->split2->isHidden());
    QVERIFY(!f->actResult_ClearFormat->isVisible());
    QCOMPARE(f->pcOCR->ActivePage(), f->tsImage);
  }

  void sameViewChangesNothing() {
    TDeskFixture desk;
    TfraModuleOCR *f = desk.Fra();
    // Shows the tabs by hand; they are hidden at start. SetOCRView with the view already current
    // must return before it hides them again.
    f->pcOCR->SetHideTabs(false);
    f->SetOCRView(VImage);
    QVERIFY(!f->pcOCR->HideTabs()); // returned at once
  }

  void layoutResultOnlyRecords() {
    TDeskFixture desk;
    TfraModuleOCR *f = desk.Fra();
    // The layout-result view only records the view type. The page and the result actions stay as
    // they were.
    f->SetOCRView(VLayoutResult);
    QCOMPARE(f->CurVT(), VLayoutResult);
    QCOMPARE(f->pcOCR->ActivePage(), f->tsImage);
    QVERIFY(!f->actResult_Clear->isVisible());
    f->SetOCRView(VBoth);
    f->SetOCRView(VLayoutResult);
    // Leaving the combined view by way of the layout-result view must still put the editor back on
    // its own page and hide the splitter.
    f->SetOCRView(VImage);
    QVERIFY(f->split2->isHidden());
    QCOMPARE(f->rveResult->parentWidget(), f->tsResult);
  }

  void mouseModes_data() {
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("interact");
    QTest::addColumn<int>("cursor");
    QTest::newRow("pan") << 0 << int(miScroll) << int(crIEPan);
    QTest::newRow("select") << 1 << int(miSelect) << int(crIESelect);
  }
  void mouseModes() {
    QFETCH(int, value);
    QFETCH(int, interact);
    QFETCH(int, cursor);
    TDeskFixture desk;
    TfraModuleOCR *f = desk.Fra();
    // The opposite value is posted first, so the second post is always a change. The item already
    // holds 0 at start, and posting 0 alone might not count as one.
    f->barItemMouseMode->PostUserValue(1 - value);
    f->barItemMouseMode->PostUserValue(value);
    QCOMPARE(int(f->imgRaw->MouseInteract()), interact);
    QCOMPARE(f->imgRaw->Cursor(), cursor);
  }

  void rightButtonMergesBoxesAndReturnsToTheMode() {
    TDeskFixture desk;
    TfraModuleOCR *f = desk.Fra();
    // Select mode comes first, so the check can see that the right button returns to it after the
    // box tool has been used.
    f->barItemMouseMode->PostUserValue(1);
    f->DrawMask();
    f->imgRaw->AddNewBox(QRect(10, 10, 40, 20));
    f->imgRaw->AddNewBox(QRect(100, 100, 30, 30));
    f->imgRaw->Select(QRect(0, 0, 200, 200));
    const TEditState before = f->CurState();
    // The right button merges the selected boxes into the bitmap. Pixel (20,15) lies inside the
    // first box, spanning x 10..49 and y 10..29, so it must turn white. The put-box tool is
    // dropped, and the select mode and its cursor come back.
    f->imgRawMouseDown(Qt::RightButton);
    QVERIFY(!f->imgRaw->Selected());
    QCOMPARE(f->imgRaw->ObjectsCount(), 0);
    QCOMPARE(f->imgRaw->IEBitmap()->Image().pixelColor(20, 15), QColor(Qt::white));
    QVERIFY(!f->imgRaw->MouseInteractVt().testFlag(miPutBox));
    QCOMPARE(int(f->imgRaw->MouseInteract()), int(miSelect));
    QCOMPARE(f->imgRaw->Cursor(), int(crIESelect));
    QCOMPARE(f->CurState(), before);
    // Left and middle buttons leave everything to the view's own tool.
    f->imgRaw->AddNewBox(QRect(1, 1, 5, 5));
    f->imgRawMouseDown(Qt::LeftButton);
    f->imgRawMouseDown(Qt::MiddleButton);
    QCOMPARE(f->imgRaw->ObjectsCount(), 1);
  }

  void zoomControls() {
    TDeskFixture desk;
    TfraModuleOCR *f = desk.Fra();
    f->imgRaw->SetZoom(50);
    // A posted 200 is applied directly. 40 is then overridden by the original-size action, which
    // writes 100 back into the item as well.
    f->barItemZoom->PostUserValue(0);
    QCOMPARE(f->imgRaw->Zoom(), 50.0); // 0 keeps the zoom
    f->barItemZoom->PostUserValue(200);
    QCOMPARE(f->imgRaw->Zoom(), 200.0);
    f->barItemZoom->PostUserValue(40);
    f->actRaw_OSize->trigger();
    QCOMPARE(f->imgRaw->Zoom(), 100.0);
    QCOMPARE(f->barItemZoom->CurEditValue().toInt(), 100);
    f->barItemZoom->PostUserValue(70);
    // Fitting to width changes the view's zoom without writing it back into the zoom item.
    f->actRaw_FitWidth->trigger();
    QCOMPARE(f->barItemZoom->CurEditValue().toInt(), 70); // fit leaves the item alone
    // The wheel copies the view's zoom into the item.
    f->imgRaw->SetZoom(133);
    f->imgRawMouseWheel();
    QCOMPARE(f->barItemZoom->CurEditValue().toInt(), 133);
  }

  // The black greyscale page gets one box covering x 5..24 and y 5..14. Merging paints (15,10)
  // white, leaves (50,30) black, and converts the bitmap to 24-bit RGB.
  void mergeAllPaintsBoxesIntoAnRgbBitmap() {
    TDeskFixture desk;
    TfraModuleOCR *f = desk.Fra();
    QImage grey(60, 40, QImage::Format_Grayscale8);
    grey.fill(0);
    f->imgRaw->IO().LoadFromImage(grey);
    f->DrawMask();
    f->imgRaw->AddNewBox(QRect(5, 5, 20, 10));
    f->imgRaw->AddSelObject(0);
    f->MergeAll(f->imgRaw);
    QCOMPARE(f->imgRaw->ObjectsCount(), 0);
    QCOMPARE(f->imgRaw->IEBitmap()->PixelFormat(), QImage::Format_RGB888);
    QCOMPARE(f->imgRaw->IEBitmap()->Image().pixelColor(15, 10), QColor(Qt::white));
    QCOMPARE(f->imgRaw->IEBitmap()->Image().pixelColor(50, 30), QColor(Qt::black));
    // Without boxes the bitmap keeps its format.
    f->imgRaw->IO().LoadFromImage(grey);
    f->MergeAll(f->imgRaw);
    QCOMPARE(f->imgRaw->IEBitmap()->PixelFormat(), QImage::Format_Grayscale8);
  }

  // A page shown comes with its picture ready for painting (made with the
  // brightness then set, off the window's thread), so the first paint
  // converts nothing; a later change of brightness still shows.
  void aShownPageIsReadyToPaint_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("format"); // as the editor holds the picture
    QTest::newRow("grey PNG") << "page.png" << int(QImage::Format_Grayscale8);
    QTest::newRow("1-bit TIFF") << "page.tif" << int(QImage::Format_Mono);
    QTest::newRow("colour JPEG") << "page.jpg" << int(QImage::Format_RGB32);
  }
  void aShownPageIsReadyToPaint() {
    QFETCH(QString, name);
    QFETCH(int, format);
    TDeskFixture desk;
    TfraModuleOCR *f = desk.Fra();
    QImage page(300, 200, QImage::Format_RGB32);
    page.fill(QColor(100, 100, 100));
    // The top-left quarter is black and the rest is grey 100. The two sampled points fall one in
    // each part, and brightness 20 should show them as 20 and 120.
    QPainter(&page).fillRect(QRect(0, 0, 150, 100), Qt::black);
    if (format == QImage::Format_Grayscale8)
      page = page.convertToFormat(QImage::Format_Grayscale8);
    else if (format == QImage::Format_Mono)
      page = page.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
    QDir().mkpath(desk.App.File("in"));
    const QString file = desk.App.File(QStringLiteral("in/") + name);
    QVERIFY(page.save(file));
    // The brightness is set before the import, so the display cache is built with it while the
    // page loads.
    desk.Main->baritemTrackBright->PostUserValue(20);
    desk.Import({file});
    const TIEBitmap *bmp = f->imgRaw->IEBitmap();
    QCOMPARE(int(bmp->PixelFormat()), format);
    QVERIFY(bmp->HasDisplayCache());
    auto shifted = [](QColor c, int by) {
      return QColor(qBound(0, c.red() + by, 255), qBound(0, c.green() + by, 255), qBound(0, c.blue() + by, 255));
    };
    for (const QPoint p : {QPoint(10, 10), QPoint(250, 150)})
      QCOMPARE(bmp->DisplayImage().pixelColor(p), shifted(bmp->Image().pixelColor(p), 20));
    // Setting the brightness back to 0 must rebuild the cache, so the shown pixels equal the
    // stored ones again.
    desk.Main->baritemTrackBright->PostUserValue(0);
    for (const QPoint p : {QPoint(10, 10), QPoint(250, 150)})
      QCOMPARE(bmp->DisplayImage().pixelColor(p), bmp->Image().pixelColor(p));
  }

  void dpiOfTheImageLastRead() {
    TDeskFixture desk;
    // The value comes from the start image the fixture loads; no page has been imported here.
    QCOMPARE(desk.Fra()->GetDPI(), 150); // the start image records 150 dpi
  }
};

// Qt Test creates the application and runs each private slot as a test. A slot ending in _data
// supplies the rows for the slot of the same name.
QTEST_MAIN(TestWorkspace)
#include "tst_workspace.moc"
