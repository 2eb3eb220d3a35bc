/*
 * Qt Test cases for TIEDocument, the image document. Each slot builds a fresh document from a
 * QImage or from a file written to a QTemporaryDir. It then drives the document through IO(),
 * Proc() and the object calls, and checks pixels, sizes, pixel formats, dpi and undo or redo
 * counts. The helpers in the anonymous namespace replay the workspace's own sequences: imgUndo and
 * imgRedo pair a save on the opposite list with the step and then drop the used entry, and
 * mergeAll paints boxes into the bitmap before flattening layers. Each slot owns its documents, so
 * no state passes between tests.
 */
#include "uException.h"
#include "uIEDocument.h"
#include "uImageFile.h"
#include "uImgTestFiles.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <thread>

namespace {

// A w by h image of one colour, RGB888 unless a format is given, which is also the format
// mergeAllPaintsBoxes expects after a merge.
QImage filled(int w, int h, QColor c, QImage::Format f = QImage::Format_RGB888) {
  QImage img(w, h, f);
  img.fill(c);
  return img;
}

using ImgTestFiles::Pattern;

// Reads the stored pixels through IEBitmap()->Image(), not the display-adjusted DisplayImage, so
// channel offsets and contrast never show in what it returns.
QColor at(const TIEDocument &doc, int x, int y) { return doc.IEBitmap()->Image().pixelColor(x, y); }

// Compares only size and colours: both sides are converted to RGB32 first, so images in different
// pixel formats that show the same colours count as equal; a size mismatch is refused before any
// conversion.
bool samePixels(const QImage &a, const QImage &b) {
  if (a.size() != b.size())
    return false;
  const QImage ca = a.convertToFormat(QImage::Format_RGB32);
  const QImage cb = b.convertToFormat(QImage::Format_RGB32);
  return ca == cb;
}

// The workspace's undo and redo commands.
void imgUndo(TIEDocument &doc) {
  // The current state goes to the redo list first, as ieuObjectsAndLayers so boxes and layers come
  // back on redo. Undo(false) then restores the newest entry, and ClearUndo drops it, because Undo
  // leaves the entry in the list (undoKeepsEntryClearRemovesNewest). On an empty undo list the
  // picture stays but the redo save still happens.
  doc.Proc().SaveRedo(ieuObjectsAndLayers);
  doc.Proc().Undo(false);
  doc.Proc().ClearUndo();
}

// Mirror of imgUndo: the current state is saved to the undo list, Redo restores the newest redo
// entry and ClearRedo drops it; redoAfterNewEdit shows that a save made after an undo does not
// empty the redo list.
void imgRedo(TIEDocument &doc) {
  doc.Proc().SaveUndo(ieuObjectsAndLayers);
  doc.Proc().Redo();
  doc.Proc().ClearRedo();
}

// Boxes become pixels and layers are flattened, as the workspace merges.
void mergeAll(TIEDocument &doc) {
  // Objects are unselected before drawing; mergeAllPaintsBoxes selects one box and still expects
  // it painted the same white as the other.
  if (doc.SelObjectsCount() > 0)
    doc.UnSelAllObjects();
  // Every box is drawn into the current bitmap and then removed, so ObjectsCount is 0 afterwards.
  // With no boxes the bitmap is not drawn on, which lets a Grayscale8 picture keep its format,
  // while a merge that draws ends in RGB888.
  if (doc.ObjectsCount() > 0) {
    doc.DrawObjectsToBitmap(*doc.IEBitmap(), true, true);
    doc.RemoveAllObjects();
  }
  // Layers are flattened whether or not boxes were drawn, and Update follows the change.
  doc.LayersMergeAll();
  doc.Update();
}

// Settings for the next inserted object only: white pen without highlight and a solid white brush,
// so each box added afterwards paints as a filled white rectangle over the pixels beneath; objects
// already present keep their own settings (objectSettings).
void setUpMasks(TIEDocument &doc) {
  doc.SetObjPenColor(IEV_NEXT_INSERTED_OBJECT, Qt::white);
  doc.SetObjBoxHighLight(IEV_NEXT_INSERTED_OBJECT, false);
  doc.SetObjBrushColor(IEV_NEXT_INSERTED_OBJECT, Qt::white);
  doc.SetObjBrushStyle(IEV_NEXT_INSERTED_OBJECT, bsSolid);
}

} // namespace

// Each private slot is one test; a slot with a _data companion runs once per row, reading the
// columns with QFETCH.
class TstIEDocument : public QObject {
  Q_OBJECT
private slots:
  void newDocumentDefaults();
  void mergeAllPaintsBoxes_data();
  void mergeAllPaintsBoxes();
  void mergeWithoutBoxesKeepsFormat();
  void layersMergeAllPositioned_data();
  void layersMergeAllPositioned();
  void mergeKeepsDisplayParams();
  void undoListHoldsFive();
  void undoEmptyThenRedoLeavesImage();
  void rotateWithBoxesThenUndo();
  void blackAndWhiteAddsTwoEntries();
  void straightenEntries_data();
  void straightenEntries();
  void redoAfterNewEdit();
  void undoRestoresObjectsAndLayers();
  void undoKeepsEntryClearRemovesNewest();
  void quarterTurnsBackAndForth();
  void cropSel();
  void copySelectionToIEBitmap();
  void copySelectionToBitmap();
  void changeResolution_data();
  void changeResolution();
  void changeResolutionFromOwnNominal();
  void selectionBoundsInBitmapPixels();
  void loadRecordedDpi_data();
  void loadRecordedDpi();
  void loadDetectsFormatFromContent();
  void loadDropsBoxesAndSelection();
  void loadFailureLeavesDocument();
  void readOffThreadThenLoad();
  void preparedDisplayStandsOnlyForItsParams();
  void samePixelsByRows_data();
  void samePixelsByRows();
  void saveFormatFromExtension();
  void displayAdjustLeavesPixels();
  void blankAndClear();
  void objectSettings();
  void objectUndo();
};

// A new document has one layer with an empty bitmap, a nominal 300 dpi, no selection, no boxes and
// an empty undo list; changeResolution relies on that 300 dpi.
void TstIEDocument::newDocumentDefaults() {
  TIEDocument doc;
  QCOMPARE(doc.LayersCount(), 1);
  QVERIFY(doc.IEBitmap()->IsEmpty());
  QCOMPARE(doc.IO().Params().DpiX, 300);
  QCOMPARE(doc.IO().Params().DpiY, 300);
  QVERIFY(!doc.Selected());
  QCOMPARE(doc.ObjectsCount(), 0);
  QCOMPARE(doc.Proc().UndoCount(), 0);
}

// Formats are stored as int columns; each row gives the source format and the format expected
// after a merge that draws boxes.
void TstIEDocument::mergeAllPaintsBoxes_data() {
  QTest::addColumn<int>("format");
  QTest::addColumn<int>("expected");
  QTest::newRow("grey 8-bit becomes RGB") << int(QImage::Format_Grayscale8) << int(QImage::Format_RGB888);
  QTest::newRow("1-bit becomes RGB") << int(QImage::Format_Mono) << int(QImage::Format_RGB888);
  QTest::newRow("indexed becomes RGB") << int(QImage::Format_Indexed8) << int(QImage::Format_RGB888);
  QTest::newRow("32-bit becomes RGB") << int(QImage::Format_RGB32) << int(QImage::Format_RGB888);
  QTest::newRow("24-bit stays") << int(QImage::Format_RGB888) << int(QImage::Format_RGB888);
}

void TstIEDocument::mergeAllPaintsBoxes() {
  QFETCH(int, format);
  QFETCH(int, expected);
  TIEDocument doc;
  // The black picture is made in RGB32 and converted to the row's format, so the merge starts from
  // that format.
  QImage black = filled(120, 80, Qt::black, QImage::Format_RGB32).convertToFormat(QImage::Format(format));
  doc.IO().LoadFromImage(black);
  setUpMasks(doc);
  // The boxes cover x 10 to 29, y 10 to 24 and x 60 to 89, y 40 to 69: QRect(10,10,20,15) ends at
  // 10+20-1 = 29 and 10+15-1 = 24. The white points checked lie inside the boxes, the black ones
  // one pixel outside or far away.
  doc.AddNewBox(QRect(10, 10, 20, 15));
  doc.AddNewBox(QRect(60, 40, 30, 30));
  // Selecting the second box, index 1, checks that a selected box is painted as well.
  doc.AddSelObject(1);
  QCOMPARE(doc.SelObjectsCount(), 1);

  mergeAll(doc);

  QCOMPARE(doc.ObjectsCount(), 0);
  QCOMPARE(int(doc.IEBitmap()->PixelFormat()), expected);
  QCOMPARE(doc.IEBitmap()->Width(), 120);
  for (const QPoint p : {QPoint(10, 10), QPoint(29, 24), QPoint(20, 17), QPoint(60, 40), QPoint(89, 69)})
    QCOMPARE(at(doc, p.x(), p.y()), QColor(Qt::white));
  for (const QPoint p : {QPoint(9, 10), QPoint(30, 24), QPoint(5, 5), QPoint(59, 40), QPoint(90, 70), QPoint(119, 0)})
    QCOMPARE(at(doc, p.x(), p.y()), QColor(Qt::black));
  QCOMPARE(doc.Proc().UndoCount(), 0); // the merge saves no undo entry
}

void TstIEDocument::mergeWithoutBoxesKeepsFormat() {
  TIEDocument doc;
  // A Grayscale8 picture with no boxes: mergeAll draws nothing, so the format must survive the
  // layer flattening alone.
  doc.IO().LoadFromImage(filled(20, 20, Qt::gray, QImage::Format_RGB32).convertToFormat(QImage::Format_Grayscale8));
  mergeAll(doc);
  QCOMPARE(doc.IEBitmap()->PixelFormat(), QImage::Format_Grayscale8);
}

// The merged size is the wider of the two widths by the image height plus the capture height:
// 800x600 with a 1000x200 capture gives 1000x800, and with 300x100 it gives 800x700. The third row
// drops the white canvas layer and expects the same size, so the merge grows the bitmap to hold
// every layer.
void TstIEDocument::layersMergeAllPositioned_data() {
  QTest::addColumn<QSize>("current");
  QTest::addColumn<QSize>("capture");
  QTest::addColumn<bool>("canvas");
  QTest::addColumn<QSize>("merged");
  QTest::newRow("wider capture") << QSize(800, 600) << QSize(1000, 200) << true << QSize(1000, 800);
  QTest::newRow("narrower capture") << QSize(800, 600) << QSize(300, 100) << true << QSize(800, 700);
  QTest::newRow("wider capture, no canvas") << QSize(800, 600) << QSize(1000, 200) << false << QSize(1000, 800);
}

void TstIEDocument::layersMergeAllPositioned() {
  QFETCH(QSize, current);
  QFETCH(QSize, capture);
  QFETCH(bool, canvas);
  QFETCH(QSize, merged);
  const QColor image(Qt::red);
  const QColor grab(Qt::blue);
  TIEDocument doc;
  doc.IO().LoadFromImage(filled(current.width(), current.height(), image));

  // The capture appended below the current image.
  const int width = std::max(doc.IEBitmap()->Width(), capture.width());
  // Layer 0's height is read before any canvas is inserted, so it is the current image's height,
  // 600 in every row.
  const int offset = doc.GetLayer(0)->Height();
  if (canvas) {
    // The canvas goes under the image at index 0, white and as large as the whole merged area;
    // LayersInsert returns the new layer's index.
    const int l = doc.LayersInsert(0);
    QCOMPARE(l, 0);
    doc.GetLayer(0)->Bitmap().CopyFromTBitmap(filled(width, offset + capture.height(), Qt::white));
  }
  // LayersAdd puts the capture on top, at the last index, and it is then placed at x 0, y offset,
  // right below the image.
  const int top = doc.LayersAdd();
  QCOMPARE(top, doc.LayersCount() - 1);
  doc.GetLayer(top)->SetPosX(0);
  doc.GetLayer(top)->SetPosY(offset);
  doc.GetLayer(top)->Bitmap().CopyFromTBitmap(filled(capture.width(), capture.height(), grab));
  doc.LayersMergeAll();

  QCOMPARE(doc.LayersCount(), 1);
  QCOMPARE(QSize(doc.IEBitmap()->Width(), doc.IEBitmap()->Height()), merged);
  // Checks image corners, the capture's first row and last pixel, and one spot covered by neither
  // layer: right of the image when the capture is wider, right of the capture in the last row when
  // it is narrower. That spot is expected white even in the row without a canvas.
  QCOMPARE(at(doc, 0, 0), image);
  QCOMPARE(at(doc, current.width() - 1, current.height() - 1), image);
  QCOMPARE(at(doc, 0, current.height()), grab);
  QCOMPARE(at(doc, capture.width() - 1, merged.height() - 1), grab);
  if (capture.width() > current.width())
    QCOMPARE(at(doc, current.width(), 0), QColor(Qt::white));
  else
    QCOMPARE(at(doc, capture.width(), merged.height() - 1), QColor(Qt::white));
  // After the merge the single remaining layer sits at y 0.
  QCOMPARE(doc.GetLayer(0)->PosY(), 0);
}

// A channel offset and contrast set on the current bitmap must survive a merge with a taller layer
// inserted below: the result is 20 high, from the 10x20 underlay, and still has offset 40 and
// contrast 30.
void TstIEDocument::mergeKeepsDisplayParams() {
  TIEDocument doc;
  doc.IO().LoadFromImage(filled(10, 10, Qt::gray));
  doc.IEBitmap()->SetChannelOffset(0, 40);
  doc.IEBitmap()->SetContrast(30);
  doc.LayersInsert(0);
  doc.GetLayer(0)->Bitmap().CopyFromTBitmap(filled(10, 20, Qt::white));
  doc.LayersMergeAll();
  QCOMPARE(doc.IEBitmap()->Height(), 20);
  QCOMPARE(doc.IEBitmap()->ChannelOffset(0), 40);
  QCOMPARE(doc.IEBitmap()->Contrast(), 30);
}

void TstIEDocument::undoListHoldsFive() {
  TIEDocument doc;
  doc.Proc().SetUndoLimit(5);
  doc.Proc().SetAutoUndo(true);
  doc.IO().LoadFromImage(filled(10, 10, QColor(0, 0, 0)));
  // Six edits, each adding one entry: states 0..6.
  for (int i = 1; i <= 6; ++i) {
    doc.Proc().SaveUndo(ieuObjectsAndLayers);
    doc.IEBitmap()->SetImage(filled(10, 10, QColor(i * 10, 0, 0)));
  }
  QCOMPARE(doc.Proc().UndoCount(), 5);
  // Red values 10 to 60 were saved over a black start; with a limit of 5 the oldest save, the
  // black one, falls out, so undos step back through 50, 40, 30, 20, 10 and the undo count ends at
  // 0.
  for (int i = 5; i >= 1; --i) {
    imgUndo(doc);
    QCOMPARE(at(doc, 0, 0), QColor(i * 10, 0, 0));
  }
  QCOMPARE(doc.Proc().UndoCount(), 0);
  imgUndo(doc); // the sixth restores nothing
  QCOMPARE(at(doc, 0, 0), QColor(10, 0, 0));
  QCOMPARE(doc.Proc().RedoCount(), 5);
}

// An undo with nothing to restore still saves one redo entry; redoing it gives back the same
// picture, and imgRedo's own SaveUndo leaves one undo entry.
void TstIEDocument::undoEmptyThenRedoLeavesImage() {
  TIEDocument doc;
  doc.Proc().SetUndoLimit(5);
  const QImage img = Pattern(30, 20);
  doc.IO().LoadFromImage(img);
  imgUndo(doc);
  QVERIFY(samePixels(doc.IEBitmap()->Image(), img));
  QCOMPARE(doc.Proc().RedoCount(), 1);
  imgRedo(doc);
  QVERIFY(samePixels(doc.IEBitmap()->Image(), img));
  QCOMPARE(doc.Proc().RedoCount(), 0);
  QCOMPARE(doc.Proc().UndoCount(), 1);
}

// Boxes are turned by RotateAllObjects before the bitmap by Proc().Rotate. Only the bitmap
// rotation adds an undo entry, of kind ieuImage, so the undo restores pixels but not box places.
void TstIEDocument::rotateWithBoxesThenUndo() {
  TIEDocument doc;
  doc.Proc().SetUndoLimit(5);
  const QImage img = Pattern(40, 20);
  doc.IO().LoadFromImage(img);
  doc.AddNewBox(QRect(0, 0, 10, 5));
  doc.AddNewBox(QRect(30, 10, 10, 10));
  doc.RotateAllObjects(90, ierImage);
  doc.Proc().Rotate(90);
  QCOMPARE(doc.IEBitmap()->Width(), 20);
  QCOMPARE(doc.IEBitmap()->Height(), 40);
  // Counter-clockwise: the top-left pixel goes to the bottom-left corner.
  QCOMPARE(at(doc, 0, 39), img.pixelColor(0, 0));
  // The 40x20 image turned counter-clockwise becomes 20x40, and a box (x, y, w, h) moves to (y, 40
  // - x - w, h, w): (0,0,10,5) becomes (0,30,5,10) and (30,10,10,10) becomes (10,0,10,10).
  QCOMPARE(doc.GetObj(0).Rect, QRect(0, 30, 5, 10));
  QCOMPARE(doc.GetObj(1).Rect, QRect(10, 0, 10, 10));
  QCOMPARE(doc.Proc().UndoCount(), 1);
  QCOMPARE(doc.Proc().UndoKind(0), ieuImage);

  imgUndo(doc);
  QVERIFY(samePixels(doc.IEBitmap()->Image(), img));
  QCOMPARE(doc.ObjectsCount(), 2);
  QCOMPARE(doc.GetObj(0).Rect, QRect(0, 30, 5, 10)); // the boxes keep their turned places
}

void TstIEDocument::blackAndWhiteAddsTwoEntries() {
  TIEDocument doc;
  doc.Proc().SetUndoLimit(5);
  QImage grey(40, 40, QImage::Format_Grayscale8);
  // Grey rises by 6 per column, from 0 at x 0 to 234 at x 39, the same in every row.
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x)
      grey.setPixel(x, y, qRgb(x * 6, x * 6, x * 6));
  doc.IO().LoadFromImage(grey);
  // Black and white as the workspace does it.
  mergeAll(doc);
  // Two entries result: this explicit ieuObjectsAndLayers save, then the ieuImage entry that
  // ConvertToBWLocalThreshold adds itself. Undo walks them newest first, and both bring back the
  // grey picture, since mergeAll drew nothing into it.
  doc.Proc().SaveUndo(ieuObjectsAndLayers);
  doc.Proc().ConvertToBWLocalThreshold(10, 20);
  QCOMPARE(doc.IEBitmap()->PixelFormat(), QImage::Format_Mono);
  QCOMPARE(doc.Proc().UndoCount(), 2);
  QCOMPARE(doc.Proc().UndoKind(0), ieuObjectsAndLayers);
  QCOMPARE(doc.Proc().UndoKind(1), ieuImage);

  imgUndo(doc);
  QVERIFY(samePixels(doc.IEBitmap()->Image(), grey));
  imgUndo(doc);
  QVERIFY(samePixels(doc.IEBitmap()->Image(), grey));
  QCOMPARE(doc.Proc().UndoCount(), 0);
}

void TstIEDocument::straightenEntries_data() {
  QTest::addColumn<double>("angle");
  QTest::addColumn<int>("entries");
  // RotateAndCrop adds one entry at angle 0 and two at angle 3; in both rows a single imgUndo is
  // expected to restore the original pixels.
  QTest::newRow("angle 0") << 0.0 << 1;
  QTest::newRow("angle 3") << 3.0 << 2;
}

void TstIEDocument::straightenEntries() {
  QFETCH(double, angle);
  QFETCH(int, entries);
  TIEDocument doc;
  doc.Proc().SetUndoLimit(5);
  const QImage img = Pattern(200, 100);
  doc.IO().LoadFromImage(img);
  doc.AddNewBox(QRect(5, 5, 10, 10));
  doc.Proc().RotateAndCrop(angle);
  QCOMPARE(doc.Proc().UndoCount(), entries);
  QCOMPARE(doc.GetObj(0).Rect, QRect(5, 5, 10, 10)); // boxes stay where they were
  // At angle 0 the pixels must be unchanged; at angle 3 the crop must leave the picture narrower
  // than its 200 pixels.
  if (angle == 0)
    QVERIFY(samePixels(doc.IEBitmap()->Image(), img));
  else
    QVERIFY(doc.IEBitmap()->Width() < 200);
  imgUndo(doc);
  QVERIFY(samePixels(doc.IEBitmap()->Image(), img));
}

// Red 1 is the start, 2 the edit that is undone, and 3 a later edit. The redo list still holds 2
// after the new save, so redo shows 2; the undo list then holds the save of 1 and imgRedo's save
// of 3, and the next undo shows 3.
void TstIEDocument::redoAfterNewEdit() {
  TIEDocument doc;
  doc.Proc().SetUndoLimit(5);
  doc.IO().LoadFromImage(filled(10, 10, QColor(1, 0, 0)));
  doc.Proc().SaveUndo(ieuObjectsAndLayers);
  doc.IEBitmap()->SetImage(filled(10, 10, QColor(2, 0, 0)));
  imgUndo(doc); // back to 1; redo holds 2
  doc.Proc().SaveUndo(ieuObjectsAndLayers);
  doc.IEBitmap()->SetImage(filled(10, 10, QColor(3, 0, 0))); // a new edit
  imgRedo(doc);
  QCOMPARE(at(doc, 0, 0), QColor(2, 0, 0));
  QCOMPARE(doc.Proc().UndoCount(), 2); // the new edit stays in the undo list
  imgUndo(doc);
  QCOMPARE(at(doc, 0, 0), QColor(3, 0, 0));
}

// The undo restores the state saved with one box and one layer, dropping the box and the layer
// added after it, while the channel offset stays at 25.
void TstIEDocument::undoRestoresObjectsAndLayers() {
  TIEDocument doc;
  doc.Proc().SetUndoLimit(5);
  doc.IO().LoadFromImage(filled(10, 10, Qt::red));
  doc.IEBitmap()->SetChannelOffset(1, 25);
  doc.AddNewBox(QRect(1, 1, 3, 3));
  doc.Proc().SaveUndo(ieuObjectsAndLayers);
  doc.AddNewBox(QRect(5, 5, 3, 3));
  const int top = doc.LayersAdd();
  doc.GetLayer(top)->Bitmap().CopyFromTBitmap(filled(4, 4, Qt::blue));
  doc.Proc().Undo();
  QCOMPARE(doc.LayersCount(), 1);
  QCOMPARE(doc.ObjectsCount(), 1);
  QCOMPARE(doc.GetObj(0).Rect, QRect(1, 1, 3, 3));
  QCOMPARE(doc.IEBitmap()->ChannelOffset(1), 25); // display parameters are not part of a snapshot
}

// Undo does not remove its entry: called twice it restores colour 2 both times, and the count
// stays 2 until ClearUndo drops the newest. Undo(true) then puts the present state on the redo
// list as one ieuImage entry.
void TstIEDocument::undoKeepsEntryClearRemovesNewest() {
  TIEDocument doc;
  doc.Proc().SetUndoLimit(5);
  doc.IO().LoadFromImage(filled(4, 4, QColor(1, 0, 0)));
  doc.Proc().SaveUndo();
  doc.IEBitmap()->SetImage(filled(4, 4, QColor(2, 0, 0)));
  doc.Proc().SaveUndo();
  doc.IEBitmap()->SetImage(filled(4, 4, QColor(3, 0, 0)));
  doc.Proc().Undo();
  QCOMPARE(at(doc, 0, 0), QColor(2, 0, 0));
  QCOMPARE(doc.Proc().UndoCount(), 2);
  doc.Proc().Undo(); // the same entry again
  QCOMPARE(at(doc, 0, 0), QColor(2, 0, 0));
  doc.Proc().ClearUndo();
  QCOMPARE(doc.Proc().UndoCount(), 1);
  doc.Proc().Undo();
  QCOMPARE(at(doc, 0, 0), QColor(1, 0, 0));
  doc.Proc().Undo(true); // auto redo saves the present state first
  QCOMPARE(doc.Proc().RedoCount(), 1);
  QCOMPARE(doc.Proc().RedoKind(0), ieuImage);
}

// A turn of 90 then 270 degrees on an odd-sized 37x23 picture must give back exactly the same
// pixels and box rectangles, so neither the bitmap nor the object rotation may drift by a pixel.
void TstIEDocument::quarterTurnsBackAndForth() {
  TIEDocument doc;
  const QImage img = Pattern(37, 23);
  doc.IO().LoadFromImage(img);
  doc.AddNewBox(QRect(3, 4, 10, 6));
  doc.AddNewBox(QRect(20, 0, 17, 23));
  doc.RotateAllObjects(90, ierImage);
  doc.Proc().Rotate(90);
  doc.RotateAllObjects(270, ierImage);
  doc.Proc().Rotate(270);
  QVERIFY(samePixels(doc.IEBitmap()->Image(), img));
  QCOMPARE(doc.GetObj(0).Rect, QRect(3, 4, 10, 6));
  QCOMPARE(doc.GetObj(1).Rect, QRect(20, 0, 17, 23));
}

// Without a selection CropSel returns false and adds no entry; with one it crops to exactly the
// selected rectangle and adds one undo entry that brings the whole picture back.
void TstIEDocument::cropSel() {
  TIEDocument doc;
  doc.Proc().SetUndoLimit(5);
  const QImage img = Pattern(50, 40);
  doc.IO().LoadFromImage(img);
  QVERIFY(!doc.Proc().CropSel());
  QCOMPARE(doc.Proc().UndoCount(), 0);
  doc.Select(QRect(10, 5, 20, 15));
  QVERIFY(doc.Proc().CropSel(false));
  QVERIFY(samePixels(doc.IEBitmap()->Image(), img.copy(10, 5, 20, 15)));
  QCOMPARE(doc.Proc().UndoCount(), 1);
  imgUndo(doc);
  QVERIFY(samePixels(doc.IEBitmap()->Image(), img));
}

// Copying without a selection fails and leaves the target as it was, still 3 wide; with a
// selection the target takes the selection's size and the source's RGB32 format.
void TstIEDocument::copySelectionToIEBitmap() {
  TIEDocument doc;
  const QImage img = Pattern(64, 48).convertToFormat(QImage::Format_RGB32);
  doc.IO().LoadFromImage(img);
  TIEBitmap target(filled(3, 3, Qt::green));
  QVERIFY(!doc.CopySelectionToIEBitmap(target));
  QCOMPARE(target.Width(), 3);

  doc.Select(QRect(10, 20, 30, 25));
  QVERIFY(doc.CopySelectionToIEBitmap(target));
  QCOMPARE(target.Width(), 30);
  QCOMPARE(target.Height(), 25);
  QCOMPARE(target.PixelFormat(), QImage::Format_RGB32);
  QVERIFY(samePixels(target.Image(), img.copy(10, 20, 30, 25)));

  // A selection reaching past the bitmap is clipped to it.
  doc.Select(QRect(50, 40, 100, 100));
  // In the 64x48 bitmap the 100x100 rectangle at (50,40) clips to 64 - 50 = 14 by 48 - 40 = 8.
  QCOMPARE(doc.SelectedRect(), QRect(50, 40, 14, 8));
  QVERIFY(doc.CopySelectionToIEBitmap(target));
  QCOMPARE(target.Width(), 14);
}

// Without a selection the QImage stays null. A 200-high selection from y 3 on the 30x30 ARGB32
// picture gives a 9 x (30 - 3) = 9x27 copy in RGB888, without alpha.
void TstIEDocument::copySelectionToBitmap() {
  TIEDocument doc;
  doc.IO().LoadFromImage(Pattern(30, 30).convertToFormat(QImage::Format_ARGB32));
  QImage bmp;
  QVERIFY(!doc.CopySelectionToBitmap(bmp));
  QVERIFY(bmp.isNull());
  doc.Select(QRect(2, 3, 9, 200));
  QVERIFY(doc.CopySelectionToBitmap(bmp));
  QCOMPARE(bmp.size(), QSize(9, 27));
  QCOMPARE(bmp.format(), QImage::Format_RGB888);
}

void TstIEDocument::changeResolution_data() {
  QTest::addColumn<QSize>("size");
  QTest::addColumn<QImage::Format>("format");
  QTest::newRow("RGB") << QSize(101, 37) << QImage::Format_RGB888;
  QTest::newRow("grey") << QSize(40, 64) << QImage::Format_Grayscale8;
  QTest::newRow("1-bit") << QSize(33, 17) << QImage::Format_Mono;
}

// Assign copies the bitmap but not the source's 96 dpi, so the working document starts at 300;
// going to 900 dpi is a factor of 3, each side triples and the source keeps its size. Each row
// checks one pixel format.
void TstIEDocument::changeResolution() {
  QFETCH(QSize, size);
  QFETCH(QImage::Format, format);
  // The image as recognition prepares it: copied into a new document whose
  // nominal resolution is 300 dpi, whatever the source records.
  TIEDocument source;
  source.IO().LoadFromImage(Pattern(size.width(), size.height()).convertToFormat(format), 96, 96);
  TIEDocument working;
  working.IEBitmap()->Assign(*source.IEBitmap());
  QCOMPARE(working.IO().Params().DpiY, 300);
  working.ChangeResolution(900, rfHermite);
  QCOMPARE(working.IEBitmap()->Width(), size.width() * 3);
  QCOMPARE(working.IEBitmap()->Height(), size.height() * 3);
  QCOMPARE(working.IO().Params().DpiX, 900);
  QCOMPARE(working.IO().Params().DpiY, 900);
  QCOMPARE(source.IEBitmap()->Width(), size.width());
}

void TstIEDocument::changeResolutionFromOwnNominal() {
  TIEDocument doc;
  // The start is the document's own recorded 600 dpi, so 900 dpi is a factor of 1.5.
  doc.IO().LoadFromImage(Pattern(101, 33), 600, 600);
  doc.ChangeResolution(900, rfHermite);
  // Height round(33 * 1.5) = 50 (49.5 rounds up), width 101 * 50 / 33 = 153.
  QCOMPARE(doc.IEBitmap()->Height(), 50);
  QCOMPARE(doc.IEBitmap()->Width(), 153);
  doc.ChangeResolution(0, rfHermite); // nothing
  QCOMPARE(doc.IEBitmap()->Height(), 50);
}

void TstIEDocument::selectionBoundsInBitmapPixels() {
  TIEDocument doc;
  doc.IO().LoadFromImage(Pattern(100, 80));
  // With the bitmap as selection base, SelX2 and SelY2 are inclusive: (5,6) with size 10x20 ends
  // at 5 + 10 - 1 = 14 and 6 + 20 - 1 = 25.
  doc.SetSelectionBase(iesbBitmap);
  doc.Select(QRect(5, 6, 10, 20));
  QVERIFY(doc.Selected());
  QCOMPARE(doc.SelX1(), 5);
  QCOMPARE(doc.SelY1(), 6);
  QCOMPARE(doc.SelX2(), 14);
  QCOMPARE(doc.SelY2(), 25);
  // The scan rectangle of barcode reading.
  QCOMPARE(doc.SelX2() - doc.SelX1() + 1, 10);
  QCOMPARE(doc.SelY2() - doc.SelY1() + 1, 20);
  doc.DeSelect();
  QVERIFY(!doc.Selected());
  // With no selection SelectedRect reports the whole 100x80 bitmap.
  QCOMPARE(doc.SelectedRect(), QRect(0, 0, 100, 80));
  doc.Select(QRect(200, 200, 5, 5)); // outside the bitmap
  QVERIFY(!doc.Selected());
}

// Rows give the file name, the dpi written into it (0 in the rows named none) and the dpi expected
// after the load; files recording none load as 300.
void TstIEDocument::loadRecordedDpi_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<int>("written");
  QTest::addColumn<int>("expected");
  QTest::newRow("png none") << "a.png" << 0 << 300;
  QTest::newRow("png 96") << "b.png" << 96 << 96;
  QTest::newRow("png 1200") << "c.png" << 1200 << 1200;
  QTest::newRow("ppm none") << "d.ppm" << 0 << 300;
  QTest::newRow("jpeg 600") << "e.jpg" << 600 << 600;
}

void TstIEDocument::loadRecordedDpi() {
  QFETCH(QString, name);
  QFETCH(int, written);
  QFETCH(int, expected);
  QTemporaryDir dir;
  const QString path = dir.filePath(name);
  WriteImageFile(path, Pattern(20, 10), written, written);
  TIEDocument doc;
  // DpiX is set to 1 beforehand, so a load that left the parameter untouched would be caught.
  doc.IO().Params().DpiX = 1;
  doc.IO().LoadFromFile(path);
  QCOMPARE(doc.IO().Params().DpiX, expected);
  QCOMPARE(doc.IO().Params().DpiY, expected);
  QCOMPARE(doc.IEBitmap()->Width(), 20);
  QCOMPARE(doc.IO().Params().FileName, path);
}

// The file named .jpg holds PNG bytes; the load must go by content, report the file type png and
// give the same pixels.
void TstIEDocument::loadDetectsFormatFromContent() {
  QTemporaryDir dir;
  const QString path = dir.filePath("really-a-png.jpg");
  const QImage img = Pattern(16, 12);
  {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QVERIFY(img.save(&f, "PNG"));
  }
  TIEDocument doc;
  doc.IO().LoadFromFile(path);
  QCOMPARE(doc.IO().Params().FileType, QByteArray("png"));
  QVERIFY(samePixels(doc.IEBitmap()->Image(), img));
}

// Loading a file drops boxes and selection and keeps the channel offset, but leaves the undo list
// alone, so the entry saved before the load still brings back the 40x40 picture and its box.
void TstIEDocument::loadDropsBoxesAndSelection() {
  QTemporaryDir dir;
  const QString path = dir.filePath("b.png");
  WriteImageFile(path, Pattern(20, 20));
  TIEDocument doc;
  doc.Proc().SetUndoLimit(5);
  doc.IO().LoadFromImage(Pattern(40, 40));
  doc.IEBitmap()->SetChannelOffset(0, 50);
  doc.AddNewBox(QRect(1, 1, 5, 5));
  doc.Select(QRect(2, 2, 10, 10));
  doc.Proc().SaveUndo(ieuObjectsAndLayers);
  doc.IO().LoadFromFile(path);
  QCOMPARE(doc.ObjectsCount(), 0);
  QVERIFY(!doc.Selected());
  QCOMPARE(doc.IEBitmap()->ChannelOffset(0), 50);
  QCOMPARE(doc.Proc().UndoCount(), 1);
  // An undo brings back the picture shown before, with its boxes.
  imgUndo(doc);
  QCOMPARE(doc.IEBitmap()->Width(), 40);
  QCOMPARE(doc.ObjectsCount(), 1);
}

// A missing file and a file of plain text both throw EPlatformError, and after each the picture,
// its 150 dpi and its one box are as before.
void TstIEDocument::loadFailureLeavesDocument() {
  QTemporaryDir dir;
  TIEDocument doc;
  const QImage img = Pattern(20, 20);
  doc.IO().LoadFromImage(img, 150, 150);
  doc.AddNewBox(QRect(1, 1, 5, 5));
  QFile bad(dir.filePath("bad.png"));
  QVERIFY(bad.open(QIODevice::WriteOnly));
  bad.write("not a picture at all");
  bad.close();
  for (const QString &path : {dir.filePath("missing.png"), bad.fileName()}) {
    QVERIFY_THROWS_EXCEPTION(EPlatformError, doc.IO().LoadFromFile(path));
    QVERIFY(samePixels(doc.IEBitmap()->Image(), img));
    QCOMPARE(doc.IO().Params().DpiX, 150);
    QCOMPARE(doc.ObjectsCount(), 1);
  }
}

// A grey PNG of a gradient recording 150 dpi.
static QString writeGreyPng(const QString &path) {
  // Grey rises 4 per column from 40, so x 10 is 80; the display checks add the channel offset to
  // that, 100 with 20 and 110 with 30.
  QImage grey(40, 30, QImage::Format_Grayscale8);
  for (int y = 0; y < grey.height(); ++y)
    for (int x = 0; x < grey.width(); ++x)
      grey.scanLine(y)[x] = uchar(40 + 4 * x);
  WriteImageFile(path, grey, 150, 150);
  return path;
}

void TstIEDocument::readOffThreadThenLoad() {
  QTemporaryDir dir;
  const QString path = writeGreyPng(dir.filePath("grey.png"));
  TIEDocument doc;
  doc.IO().LoadFromImage(Pattern(20, 20));
  doc.AddNewBox(QRect(1, 1, 5, 5));
  doc.Select(QRect(0, 0, 10, 10));
  for (int c = 0; c < 3; ++c)
    doc.IEBitmap()->SetChannelOffset(c, 20);
  // The display parameters are copied out, so the worker reads its own copy and not the bitmap's.
  const TIEDisplayParams params = doc.IEBitmap()->DisplayParams();

  // Read on another thread, as the workspace does; nothing of the document
  // is touched there.
  TIEFileImage read;
  QString failure;
  std::thread worker([&] {
    try {
      read = TImageEnIO::ReadFile(path, &params);
    } catch (const std::exception &e) {
      failure = QString::fromUtf8(e.what());
    }
  });
  worker.join();
  QCOMPARE(failure, QString());
  QCOMPARE(read.Image.format(), QImage::Format_Grayscale8);
  QVERIFY(!read.Display.isNull());
  QCOMPARE(doc.IEBitmap()->Width(), 20);

  // The cache key of the picture prepared on the worker proves that LoadFromRead takes it over
  // rather than building a new one.
  const qint64 prepared = read.Display.cacheKey();
  doc.IO().LoadFromRead(std::move(read));
  // The stored pixel at x 10 is 40 + 4 * 10 = 80; the display image adds the offset of 20 to give
  // 100.
  QCOMPARE(doc.IEBitmap()->Image().pixelColor(10, 5), QColor(80, 80, 80));
  QCOMPARE(doc.IO().Params().DpiX, 150);
  QCOMPARE(doc.IO().Params().FileName, path);
  QCOMPARE(doc.IO().Params().FileType, QByteArray("png"));
  QCOMPARE(doc.ObjectsCount(), 0);
  QVERIFY(!doc.Selected());
  // Painting takes the picture made on the other thread, adjusted.
  QVERIFY(doc.IEBitmap()->HasDisplayCache());
  QCOMPARE(doc.IEBitmap()->DisplayImage().cacheKey(), prepared);
  QCOMPARE(doc.IEBitmap()->DisplayImage().pixelColor(10, 5), QColor(100, 100, 100));

  // What cannot be read raises, as LoadFromFile does.
  QFile bad(dir.filePath("bad.png"));
  QVERIFY(bad.open(QIODevice::WriteOnly));
  bad.write("not a picture at all");
  bad.close();
  QVERIFY_THROWS_EXCEPTION(EPlatformError, TImageEnIO::ReadFile(bad.fileName(), &params));
  QVERIFY_THROWS_EXCEPTION(EPlatformError, TImageEnIO::ReadFile(dir.filePath("missing.png")));
}

void TstIEDocument::preparedDisplayStandsOnlyForItsParams() {
  QTemporaryDir dir;
  const QString path = writeGreyPng(dir.filePath("grey.png"));
  // The read is prepared for offset 20 while the bitmap holds 30, so the display shows 80 + 30 =
  // 110 and not the prepared 100; with the offsets set back to 0 it shows the stored 80.
  TIEDisplayParams made;
  made.Offset[0] = made.Offset[1] = made.Offset[2] = 20;
  // The display parameters change between the read and the load (or the
  // read was made for other ones): painting follows the bitmap's own.
  TIEDocument doc;
  for (int c = 0; c < 3; ++c)
    doc.IEBitmap()->SetChannelOffset(c, 30);
  doc.IO().LoadFromRead(TImageEnIO::ReadFile(path, &made));
  QCOMPARE(doc.IEBitmap()->DisplayImage().pixelColor(10, 5), QColor(110, 110, 110));
  for (int c = 0; c < 3; ++c)
    doc.IEBitmap()->SetChannelOffset(c, 0);
  QCOMPARE(doc.IEBitmap()->DisplayImage().pixelColor(10, 5), QColor(80, 80, 80));
  // Without display parameters nothing is prepared; painting converts.
  TIEDocument plain;
  plain.IO().LoadFromRead(TImageEnIO::ReadFile(path));
  QVERIFY(!plain.IEBitmap()->HasDisplayCache());
  QCOMPARE(plain.IEBitmap()->DisplayImage().pixelColor(10, 5), QColor(80, 80, 80));
}

// Each row pairs two images with the answer that both QImage's == and SamePixels are expected to
// give.
void TstIEDocument::samePixelsByRows_data() {
  QTest::addColumn<QImage>("a");
  QTest::addColumn<QImage>("b");
  QTest::addColumn<bool>("same");
  // 13 pixels wide: the last byte of a 1-bit row holds 5 pixels and 3 bits
  // of padding.
  QImage mono(13, 4, QImage::Format_Mono);
  mono.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
  mono.fill(0);
  mono.setPixel(3, 1, 1);
  QImage monoPadding = mono.copy();
  // In MSB-first 1-bit rows byte 1 holds x 8 to 15 from the high bit down, so its low three bits,
  // 0x07, are x 13 to 15, past the 13-pixel width.
  monoPadding.scanLine(2)[1] |= 0x07; // x 13 to 15: no pixels
  QImage monoLast = mono.copy();
  monoLast.setPixel(12, 2, 1);
  QImage lsb = mono.convertToFormat(QImage::Format_MonoLSB);
  QImage lsbPadding = lsb.copy();
  // LSB-first rows hold x 8 in bit 0 of byte 1, so 0xE0 sets bits 5 to 7, again x 13 to 15.
  lsbPadding.scanLine(0)[1] |= 0xE0;
  QImage lsbLast = lsb.copy();
  lsbLast.setPixel(12, 0, 1);
  // The same colours by other indices.
  QImage swapped = mono.copy();
  swapped.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
  // Swapping the colour table and inverting the indices leaves every pixel showing the same
  // colour, so the pair is expected equal.
  swapped.invertPixels();
  QImage indexed = Pattern(9, 5).convertToFormat(QImage::Format_Indexed8);
  QImage indexedOther = indexed.copy();
  // The last pixel's index is moved to the next table entry, wrapping with the modulo, so exactly
  // one pixel differs.
  indexedOther.setPixel(8, 4, (indexed.pixelIndex(8, 4) + 1) % indexed.colorCount());
  QImage rgb32 = Pattern(9, 5).convertToFormat(QImage::Format_RGB32);
  QImage rgb32Unused = rgb32.copy();
  // Clears the top byte of one pixel, the byte RGB32 leaves unused, so the colour shown does not
  // change.
  reinterpret_cast<QRgb *>(rgb32Unused.scanLine(1))[2] &= 0x00FFFFFF; // the byte RGB32 does not use
  QImage rgb32Other = rgb32.copy();
  rgb32Other.setPixelColor(8, 4, QColor(1, 2, 3));
  const QImage grey = Pattern(9, 5).convertToFormat(QImage::Format_Grayscale8);
  QTest::newRow("1-bit, a copy") << mono << mono.copy() << true;
  QTest::newRow("1-bit, padding bits differ") << mono << monoPadding << true;
  QTest::newRow("1-bit, the last pixel differs") << mono << monoLast << false;
  QTest::newRow("1-bit LSB, padding bits differ") << lsb << lsbPadding << true;
  QTest::newRow("1-bit LSB, the last pixel differs") << lsb << lsbLast << false;
  QTest::newRow("1-bit, other colour table") << mono << swapped << true;
  QTest::newRow("indexed, a copy") << indexed << indexed.copy() << true;
  QTest::newRow("indexed, one pixel differs") << indexed << indexedOther << false;
  QTest::newRow("RGB32, the unused byte differs") << rgb32 << rgb32Unused << true;
  QTest::newRow("RGB32, one pixel differs") << rgb32 << rgb32Other << false;
  QTest::newRow("grey, a copy") << grey << grey.copy() << true;
  QTest::newRow("other formats") << grey << rgb32 << false;
  QTest::newRow("other sizes") << grey << grey.copy(0, 0, 8, 5) << false;
}

// SamePixels is checked in both argument orders, so neither order may hide a difference.
void TstIEDocument::samePixelsByRows() {
  QFETCH(QImage, a);
  QFETCH(QImage, b);
  QFETCH(bool, same);
  QCOMPARE(a == b, same); // what QImage tells
  QCOMPARE(SamePixels(a, b), same);
  QCOMPARE(SamePixels(b, a), same);
}

// SaveToFile picks the format from the extension: the .jpg starts with the JPEG marker bytes, and
// the .png loads back with file type png and the pattern's own pixels, which shows the box was not
// drawn in.
void TstIEDocument::saveFormatFromExtension() {
  QTemporaryDir dir;
  TIEDocument doc;
  doc.IO().LoadFromImage(Pattern(30, 20));
  doc.AddNewBox(QRect(0, 0, 5, 5)); // boxes are not pixels until merged
  const QString jpg = dir.filePath("out.jpg");
  doc.IO().SaveToFile(jpg);
  QFile f(jpg);
  QVERIFY(f.open(QIODevice::ReadOnly));
  QCOMPARE(f.read(2), QByteArray("\xFF\xD8"));
  f.close();

  const QString png = dir.filePath("out.png");
  doc.IO().SaveToFile(png);
  TIEDocument back;
  back.IO().LoadFromFile(png);
  QVERIFY(samePixels(back.IEBitmap()->Image(), Pattern(30, 20)));
  QCOMPARE(back.IO().Params().FileType, QByteArray("png"));
}

// Channel offsets change only DisplayImage: stored pixels stay 100 while the display reads 150,
// then 120 once the offset is set to 20. The saved file holds the stored 100, and the offset stays
// on the bitmap through a load and a rotation.
void TstIEDocument::displayAdjustLeavesPixels() {
  QTemporaryDir dir;
  TIEDocument doc;
  doc.IO().LoadFromImage(filled(8, 8, QColor(100, 100, 100)));
  TIEBitmap &bmp = *doc.IEBitmap();
  for (int c = 0; c < 3; ++c)
    bmp.SetChannelOffset(c, 50);
  QCOMPARE(bmp.Image().pixelColor(0, 0), QColor(100, 100, 100));
  QCOMPARE(bmp.DisplayImage().pixelColor(0, 0), QColor(150, 150, 150));
  // The equal cache key shows that a second DisplayImage call reuses the first result.
  const qint64 key = bmp.DisplayImage().cacheKey();
  QCOMPARE(bmp.DisplayImage().cacheKey(), key); // computed once
  for (int c = 0; c < 3; ++c)
    bmp.SetChannelOffset(c, 20); // replaces, not adds
  QCOMPARE(bmp.DisplayImage().pixelColor(0, 0), QColor(120, 120, 120));

  const QString path = dir.filePath("s.png");
  doc.IO().SaveToFile(path);
  TIEDocument back;
  back.IO().LoadFromFile(path);
  QCOMPARE(back.IEBitmap()->Image().pixelColor(0, 0), QColor(100, 100, 100));

  // Loading another picture keeps the adjustment.
  doc.IO().LoadFromFile(path);
  QCOMPARE(doc.IEBitmap()->ChannelOffset(2), 20);
  QCOMPARE(doc.IEBitmap()->DisplayImage().pixelColor(0, 0), QColor(120, 120, 120));
  doc.Proc().Rotate(90);
  QCOMPARE(doc.IEBitmap()->ChannelOffset(0), 20);
}

// Clear on an ARGB32 picture drops alpha and gives the pixel at 19,9, outside the 1,1,4,4
// selection, the background colour; Blank shrinks the bitmap to 1x1 and clears the selection.
void TstIEDocument::blankAndClear() {
  TIEDocument doc;
  doc.SetBackground(QColor(10, 20, 30));
  doc.IO().LoadFromImage(Pattern(20, 10).convertToFormat(QImage::Format_ARGB32));
  doc.Select(QRect(1, 1, 4, 4));
  doc.Clear();
  QCOMPARE(doc.IEBitmap()->Width(), 20);
  QVERIFY(!doc.IEBitmap()->Image().hasAlphaChannel());
  QCOMPARE(at(doc, 19, 9), QColor(10, 20, 30));
  doc.Blank();
  QCOMPARE(doc.IEBitmap()->Width(), 1);
  QCOMPARE(doc.IEBitmap()->Height(), 1);
  QVERIFY(!doc.Selected());
}

void TstIEDocument::objectSettings() {
  TIEDocument doc;
  doc.IO().LoadFromImage(Pattern(50, 50));
  setUpMasks(doc);
  // AddNewBox returns the new index and normalizes a negative size: (30,30,-10,-10) becomes
  // (20,20,10,10). The new box takes the next-inserted settings, with pen width 1.
  const int a = doc.AddNewBox(QRect(30, 30, -10, -10)); // normalized
  QCOMPARE(a, 0);
  QCOMPARE(doc.GetObj(a).Rect, QRect(20, 20, 10, 10));
  QCOMPARE(doc.ObjPenColor(a), QColor(Qt::white));
  QCOMPARE(doc.ObjBrushColor(a), QColor(Qt::white));
  QCOMPARE(doc.ObjBrushStyle(a), bsSolid);
  QVERIFY(!doc.ObjBoxHighLight(a));
  QCOMPARE(doc.ObjPenWidth(a), 1);
  doc.SetObjPenColor(IEV_NEXT_INSERTED_OBJECT, Qt::red);
  QCOMPARE(doc.ObjPenColor(a), QColor(Qt::white)); // existing objects keep theirs
  QCOMPARE(doc.ObjPenColor(doc.AddNewBox(QRect(0, 0, 2, 2))), QColor(Qt::red));
  doc.AddSelObject(0);
  doc.AddSelObject(1);
  QCOMPARE(doc.SelObjectsCount(), 2);
  doc.UnSelAllObjects();
  QCOMPARE(doc.SelObjectsCount(), 0);
  // After object 0 is removed, the red box moves to index 0.
  doc.RemoveObject(0);
  QCOMPARE(doc.ObjectsCount(), 1);
  QCOMPARE(doc.ObjPenColor(0), QColor(Qt::red));
}

// With an object undo limit of 5, six added boxes leave 5 object undo entries; one ObjUndo takes
// the count from 6 to 5, and after RemoveAllObjects another ObjUndo brings those 5 back.
void TstIEDocument::objectUndo() {
  TIEDocument doc;
  doc.SetObjUndoLimit(5);
  doc.SetObjAutoUndo(true);
  doc.IO().LoadFromImage(Pattern(50, 50));
  for (int i = 0; i < 6; ++i)
    doc.AddNewBox(QRect(i, i, 3, 3));
  QCOMPARE(doc.ObjUndoCount(), 5);
  doc.ObjUndo();
  QCOMPARE(doc.ObjectsCount(), 5);
  doc.RemoveAllObjects();
  doc.ObjUndo();
  QCOMPARE(doc.ObjectsCount(), 5);
}

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, so no window system is needed.
QTEST_GUILESS_MAIN(TstIEDocument)
#include "tst_iedocument.moc"
