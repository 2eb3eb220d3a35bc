/*
 * Drives the platform widgets through QtTest, where each private slot builds one widget, shows it
 * when geometry matters, waits for it to be exposed and then checks its state, signals and layout.
 * Data-driven slots pair with a _data slot whose rows QFETCH reads back one at a time. The page
 * control, splitter, status bar, alert windows, image slider, panel translation and bevels are
 * each set up from scratch, so no slot relies on another's state. The panel slot puts the global
 * LangList back to null, so later code sees no table.
 */
#include "uAlertWindow.h"
#include "uBevel.h"
#include "uDMMain.h"
#include "uImageSlider.h"
#include "uLangText.h"
#include "uPageControl.h"
#include "uPanel.h"
#include "uSplitter.h"
#include "uStatusBar.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QSignalSpy>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

class TestWidgets : public QObject {
  Q_OBJECT

private slots:
  // Pages come from both AddSheet and the TTabSheet constructor that takes the control as parent,
  // and both count. The first page added stays active, and the image index set on a sheet can be
  // read back as a Qt property.
  void pageControlWithHiddenTabs() {
    TPageControl pc;
    TTabSheet *tsOCR = pc.AddSheet("tsOCR");
    auto *tsGuide = new TTabSheet(&pc, "tsGuide");
    tsGuide->SetImageIndex(3);
    QCOMPARE(pc.PageCount(), 2);
    QCOMPARE(pc.ActivePage(), tsOCR);
    QCOMPARE(tsGuide->PageIndex(), 1);
    QCOMPARE(tsGuide->property("ImageIndex").toInt(), 3);
    pc.SetHideTabs(true);
    pc.resize(400, 300);
    pc.show();
    // Visibility and size checks only hold once the window is mapped, so every geometry test waits
    // for exposure first.
    QVERIFY(QTest::qWaitForWindowExposed(&pc));
    QVERIFY(!pc.TabBar()->isVisible());
    // Counts Change emissions: SetActivePage(tsGuide) gives 1 and SetActivePageIndex(0) gives 2.
    // The out-of-range index 7 is ignored, so the active index stays 0 and the count stays 2.
    QSignalSpy change(&pc, &TPageControl::Change);
    pc.SetActivePage(tsGuide);
    QCOMPARE(change.count(), 1);
    QVERIFY(tsGuide->isVisible() && !tsOCR->isVisible());
    QCOMPARE(tsGuide->size(), pc.size()); // no tab row takes room
    pc.SetActivePageIndex(0);
    QCOMPARE(pc.ActivePage(), tsOCR);
    pc.SetActivePageIndex(7);
    QCOMPARE(pc.ActivePageIndex(), 0);
    QCOMPARE(change.count(), 2);
    // Turning tabs back on shows the tab bar again on a control that is already visible.
    pc.SetHideTabs(false);
    QVERIFY(pc.TabBar()->isVisible());
  }

  // Each row gives the splitter side, the drag offset from the press point and the control's size
  // afterwards. A left control starts 209 wide: +40 gives 249, -60 gives 149, and -500 stops at
  // the least size of 30. A bottom control starts 200 high below the splitter: dragging up 30
  // grows it to 230, and dragging down 50 shrinks it to 150.
  void splitterResizesItsControl_data() {
    QTest::addColumn<int>("side");
    QTest::addColumn<QPoint>("drag");
    QTest::addColumn<int>("expected");
    QTest::newRow("left, dragged right") << int(salLeft) << QPoint(40, 5) << 249;
    QTest::newRow("left, dragged left") << int(salLeft) << QPoint(-60, 0) << 149;
    QTest::newRow("left, not below the least size") << int(salLeft) << QPoint(-500, 0) << 30;
    QTest::newRow("bottom, dragged up") << int(salBottom) << QPoint(3, -30) << 230;
    QTest::newRow("bottom, dragged down") << int(salBottom) << QPoint(0, 50) << 150;
  }
  void splitterResizesItsControl() {
    QFETCH(int, side);
    QFETCH(QPoint, drag);
    QFETCH(int, expected);
    // The side travels through the table as an int column and is cast back to the enum here.
    const auto align = static_cast<TSplitterAlign>(side);
    QWidget host;
    host.resize(640, 600);
    auto *control = new QWidget(&host);
    auto *rest = new QWidget(&host);
    auto *split = new TSplitter(&host);
    split->SetAlignSplitter(align);
    split->SetControl(control);
    QBoxLayout *box;
    // For a left splitter the control comes before it in a row; for a bottom splitter the control
    // comes after it in a column. In both cases the stretching widget takes the spare room, so the
    // control's fixed size is what the drag changes.
    if (align == salLeft) {
      box = new QHBoxLayout(&host);
      control->setFixedWidth(209);
      box->addWidget(control);
      box->addWidget(split);
      box->addWidget(rest, 1);
    } else {
      box = new QVBoxLayout(&host);
      control->setFixedHeight(200);
      box->addWidget(rest, 1);
      box->addWidget(split);
      box->addWidget(control);
    }
    box->setContentsMargins(0, 0, 0, 0);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    // The splitter is 12 pixels thick across the drag direction, so the press point (6, 6) lands
    // inside it for either side.
    QCOMPARE(align == salLeft ? split->width() : split->height(), 12);

    QSignalSpy moved(split, &TSplitter::Moved);
    // The drag moves halfway, then the full offset, then releases; only the total offset decides
    // the expected size.
    const QPoint start(6, 6);
    QTest::mousePress(split, Qt::LeftButton, {}, start);
    QTest::mouseMove(split, start + drag / 2);
    QTest::mouseMove(split, start + drag);
    QTest::mouseRelease(split, Qt::LeftButton, {}, start + drag);
    QCOMPARE(align == salLeft ? control->width() : control->height(), expected);
    QVERIFY(!moved.isEmpty());
    // Moved carries the control's new size as its first argument, and its last emission must equal
    // the final size.
    QCOMPARE(moved.last().first().toInt(), expected);

    split->hide();
    QVERIFY(!split->isVisible());
    split->show();
    QVERIFY(split->isVisible());
  }

  void statusPanels() {
    TStatusBar status;
    // AddPanel returns the new panel's index counting from 0, and PanelWidth reports the width
    // passed in once the bar is shown.
    QCOMPARE(status.AddPanel(600), 0);
    QCOMPARE(status.AddPanel(200), 1);
    status.resize(980, 24);
    status.show();
    QVERIFY(QTest::qWaitForWindowExposed(&status));
    QCOMPARE(status.PanelWidth(0), 600);
    QCOMPARE(status.PanelWidth(1), 200);
    status.SetPanelText(0, "3 images: /tmp/a.png");
    status.SetPanelText(5, "nowhere"); // no such panel: nothing happens
    QCOMPARE(status.PanelText(0), QStringLiteral("3 images: /tmp/a.png"));
    // A panel that was never given text reports an empty string.
    QCOMPARE(status.PanelText(1), QString());
    // Panels are laid out left to right in the order added, so the second starts at or after the
    // first one's right edge.
    QVERIFY(status.PanelControl(1)->x() >= status.PanelControl(0)->geometry().right());
  }

  // A panel that grows with its text shows the whole of a text longer than
  // its width, as far as the bar has room, without making the bar ask for
  // more; a fixed panel keeps its width.
  void statusPanelGrowsWithItsText() {
    // The third argument true marks the second panel as the one that grows with its text; the
    // first keeps 600.
    TStatusBar status;
    status.AddPanel(600);
    status.AddPanel(200, QString(), true);
    status.resize(980, 24);
    status.show();
    QVERIFY(QTest::qWaitForWindowExposed(&status));
    // The minimum width hint is recorded before any text is set, so the later checks can show that
    // growing never raises it.
    const int minimum = status.minimumSizeHint().width();
    QLabel *panel = status.PanelControl(1);
    QCOMPARE(status.PanelWidth(1), 200);
    const QString progress = QStringLiteral("Image 7 of 9: recognising the text, 40%");
    QVERIFY(panel->fontMetrics().horizontalAdvance(progress) > 200); // more than the width
    status.SetPanelText(1, progress);
    // QTRY polls the event loop, so the panel may widen after SetPanelText has returned.
    QTRY_VERIFY(panel->contentsRect().width() >= panel->fontMetrics().horizontalAdvance(progress));
    QCOMPARE(status.PanelText(1), progress);
    QCOMPARE(status.PanelWidth(0), 600);
    QCOMPARE(status.minimumSizeHint().width(), minimum);
    // Shorter again: back to its width.
    status.SetPanelText(1, QStringLiteral("40%"));
    QTRY_COMPARE(status.PanelWidth(1), 200);
    // Longer than the bar has room for: the panel takes the room there is,
    // and the bar stays as it was.
    status.SetPanelText(0, QString(400, u'x'));
    status.SetPanelText(1, QString(400, u'y'));
    QTRY_VERIFY(status.PanelWidth(1) > 200);
    QVERIFY(status.PanelControl(1)->geometry().right() < status.width());
    QCOMPARE(status.PanelWidth(0), 600);
    QCOMPARE(status.width(), 980);
    QCOMPARE(status.minimumSizeHint().width(), minimum);
  }

  // A short display time lets both windows close well within the 10000-millisecond wait at the
  // end.
  void alertWindowShowsAndHidesItself() {
    TAlertWindowManager alerts;
    alerts.SetDisplayTime(300);
    TAlertWindow *w = alerts.Show("Capture running", "Finish the capture first", -1);
    // Shown, not modal, the call has returned.
    QVERIFY(w && w->isVisible());
    QVERIFY(!QApplication::activeModalWidget());
    QCOMPARE(alerts.LastWindow(), w);
    QCOMPARE(w->Caption(), QStringLiteral("Capture running"));
    QCOMPARE(w->Text(), QStringLiteral("Finish the capture first"));
    // The caption label uses bold 10-point Tahoma and the text label 8-point Tahoma; the alert
    // holds no buttons at all.
    QCOMPARE(w->CaptionLabel()->font().family(), QStringLiteral("Tahoma"));
    QCOMPARE(w->CaptionLabel()->font().pointSize(), 10);
    QVERIFY(w->CaptionLabel()->font().bold());
    QCOMPARE(w->TextLabel()->font().family(), QStringLiteral("Tahoma"));
    QCOMPARE(w->TextLabel()->font().pointSize(), 8);
    QVERIFY(w->findChildren<QAbstractButton *>().isEmpty());
    // With WA_QuitOnClose off, closing an alert never ends the application.
    QVERIFY(!w->testAttribute(Qt::WA_QuitOnClose));
    // The frame lies wholly inside the primary screen's available area, with its right and bottom
    // edges past the centre, so it sits toward the bottom-right corner.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QVERIFY(area.contains(w->frameGeometry()));
    QVERIFY(w->frameGeometry().right() > area.center().x());
    QVERIFY(w->frameGeometry().bottom() > area.center().y());

    // A second Show while the first alert is still up places the new window above it.
    TAlertWindow *second = alerts.Show("Again", "text", -1);
    QVERIFY(second->geometry().bottom() < w->geometry().top()); // stacked above the first
    // Once every window has timed out, the manager's count drops to 0 and LastWindow returns null.
    QTRY_VERIFY_WITH_TIMEOUT(alerts.WindowCount() == 0, 10000);
    QVERIFY(!alerts.LastWindow());
  }

  void imageSliderSteps() {
    TImageSlider slider;
    QSignalSpy changed(&slider, &TImageSlider::ItemIndexChanged);
    // An empty slider has ItemIndex -1 and cannot step forward.
    QCOMPARE(slider.ItemIndex(), -1);
    QVERIFY(!slider.GoToNextImage());
    for (QColor c : {QColor(Qt::red), QColor(Qt::green), QColor(Qt::blue)}) {
      QImage img(640, 400, QImage::Format_RGB32);
      img.fill(c);
      // Adding the first picture selects it, which already emits ItemIndexChanged once.
      slider.AddImage(img);
    }
    QCOMPARE(slider.ImageCount(), 3);
    QCOMPARE(slider.ItemIndex(), 0);
    slider.resize(800, 500);
    slider.show();
    QVERIFY(QTest::qWaitForWindowExposed(&slider));
    // At the first picture the previous button is disabled, and stepping back fails without
    // changing the index.
    QVERIFY(!slider.PrevButton()->isEnabled());
    QVERIFY(!slider.GoToPrevImage());

    QTest::mouseClick(slider.NextButton(), Qt::LeftButton);
    QCOMPARE(slider.ItemIndex(), 1);
    // GoToNextImage returns whether it moved: true from 1 to 2, then false at the last picture
    // while looping is off.
    QVERIFY(slider.GoToNextImage());
    QVERIFY(!slider.GoToNextImage());
    QCOMPARE(slider.ItemIndex(), 2);
    QVERIFY(!slider.NextButton()->isEnabled());
    // Clicking the first navigation dot, located through DotRect, jumps straight to index 0; the
    // Right key then steps to 1.
    QTest::mouseClick(&slider, Qt::LeftButton, {}, slider.DotRect(0).center());
    QCOMPARE(slider.ItemIndex(), 0);
    QTest::keyClick(&slider, Qt::Key_Right);
    QCOMPARE(slider.ItemIndex(), 1);
    QCOMPARE(changed.count(), 5); // 0 on the first picture, then 1, 2, 0, 1

    // With looping on, stepping forward from the last index, 2, wraps to 0.
    slider.SetLoopSlide(true);
    slider.SetItemIndex(2);
    QVERIFY(slider.GoToNextImage());
    QCOMPARE(slider.ItemIndex(), 0);
    // The picture fits the room and is never enlarged.
    QVERIFY(slider.ImageRect().width() <= 640 && slider.rect().contains(slider.ImageRect()));
    // The grab shows red at the centre of ImageRect because index 0 holds the red picture.
    QCOMPARE(slider.grab().toImage().pixelColor(slider.ImageRect().center()), QColor(Qt::red));
  }

  void panelCaptionIsTranslatedAndBevelIsThin() {
    // The single table entry pairs the key pnlInfo with a text. The panel's name and its caption
    // both equal that key, and the caption ends up as the entry's text.
    QStringList table{"pnlInfo=Writing the pages ..."};
    LangList = &table;
    TPanel panel(nullptr, "pnlInfo");
    panel.SetCaption("pnlInfo");
    TranslateComponent(&panel);
    // LangList is a global pointing at a local table, so it is cleared before the table goes out
    // of scope.
    LangList = nullptr;
    QCOMPARE(panel.Caption(), QStringLiteral("Writing the pages ..."));
    QWidget host;
    auto *box = new QVBoxLayout(&host);
    auto *line = new TBevel(&host);
    auto *upright = new TBevel(&host, Qt::Vertical);
    box->addWidget(line);
    box->addWidget(upright);
    host.resize(489, 100);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    // A horizontal bevel is one pixel high and stretches across the host; a vertical one is one
    // pixel wide.
    QCOMPARE(line->height(), 1);
    QVERIFY(line->width() > 400);
    QCOMPARE(upright->width(), 1);
  }
};

// QTEST_MAIN supplies main(), creates the application object the widgets need and runs every
// private slot in turn.
QTEST_MAIN(TestWidgets)
#include "tst_widgets.moc"
