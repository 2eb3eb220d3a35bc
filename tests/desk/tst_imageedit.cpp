/*
 * Tests the image editor frame reached through a desk fixture: each test builds a fresh
 * TDeskFixture, takes its TfraModuleOCR with Fra(), and loads a picture either straight into
 * imgRaw or by importing files and running named commands with Run. The checks then read the
 * edited bitmap, the boxes on it, the undo list, the tool state and the bytes written to disk. The
 * tests that import two entries use importTwo, so they can check that undo, redo and saving stay
 * with the entry shown after the user switches pictures.
 */
#include "uBars.h"
#include "uDeskFixture.h"
#include "uIEBitmap.h"
#include "uImageEnVect.h"
#include "uImageFile.h"
#include "uStatusBar.h"

#include <QAction>
#include <QtTest>

// Cleaning up the current image: the crop tool, masks, turns, straightening,
// black and white, undo and redo, brightness and contrast, saving.
class TestImageEdit : public QObject {
  Q_OBJECT

  // A picture whose four quarters have different colours.
  static QImage quarters(int w, int h) {
    // Format_RGB32 matches what rgb() converts to, so these pictures compare equal to converted
    // bitmaps. For 80x60 the split is at 40 and 30: x<40,y<30 is red, x>=40,y<30 blue, x<40,y>=30
    // green, and the rest yellow.
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        img.setPixelColor(x, y, x < w / 2 ? (y < h / 2 ? Qt::red : Qt::green) : (y < h / 2 ? Qt::blue : Qt::yellow));
    return img;
  }
  // The bitmap behind imgRaw, which is the picture being edited and the one the checks read.
  static QImage picture(TfraModuleOCR *f) { return f->imgRaw->IEBitmap()->Image(); }
  // Stored bitmaps may come back in another format, such as after loading from a file. Converting
  // first lets them compare equal to the RGB32 originals.
  static QImage rgb(const QImage &image) { return image.convertToFormat(QImage::Format_RGB32); }
  // Reads panel 0 of the main status bar. The two-entry test expects it to read "Images: 2
  // Current image: <path of b>".
  static QString status(const TDeskFixture &desk) { return desk.Main->rbnStatusMain->PanelText(0); }

  // Two pictures imported through the main window, a shown: a of four
  // colours, b of one, of another size.
  struct TTwoImages {
    QString A, B;
    QImage PictureA, PictureB;
  };
  // With bReadable false, b.png holds plain text instead of a picture, so selecting b later fails
  // to load. PictureB then stays a null image. Both paths are imported in one call, and a is the
  // entry shown afterwards.
  static TTwoImages importTwo(TDeskFixture &desk, bool bReadable = true) {
    TTwoImages two;
    QDir().mkpath(desk.App.File("in"));
    two.A = desk.App.File("in/a.png");
    two.PictureA = quarters(80, 60);
    two.PictureA.save(two.A);
    two.B = desk.App.File("in/b.png");
    if (bReadable) {
      two.PictureB = QImage(50, 90, QImage::Format_RGB32);
      two.PictureB.fill(QColor(30, 60, 200));
      two.PictureB.save(two.B);
    } else {
      QFile f(two.B);
      f.open(QIODevice::WriteOnly);
      f.write("plain text, no picture");
    }
    desk.Import({two.A, two.B});
    return two;
  }

private slots:
  // The first Crop, with no selection, only switches to the crop tool, which turns the box drawn
  // after DrawMask into white pixels and leaves no objects. The tool stays on after Enter crops,
  // so a second selection can be cropped straight away.
  void cropToolInTwoSteps() {
    TDeskFixture desk;
    TfraModuleOCR *f = desk.Fra();
    f->imgRaw->IO().LoadFromImage(quarters(200, 100));
    f->DrawMask();
    f->imgRaw->AddNewBox(QRect(0, 0, 10, 10));
    f->Crop(); // no selection: the tool goes on, boxes become pixels
    QCOMPARE(f->CurState(), esCrop);
    QCOMPARE(f->imgRaw->Cursor(), int(crIECrop));
    QCOMPARE(int(f->imgRaw->MouseInteract()), int(miSelect));
    QVERIFY(!f->imgRaw->MouseInteractVt().testFlag(miPutBox));
    QCOMPARE(f->imgRaw->ObjectsCount(), 0);
    QCOMPARE(picture(f).pixelColor(5, 5), QColor(Qt::white));
    // On the 200x100 picture this is the top-right quarter, x>=100 and y<50, which is blue. The
    // 100x50 result is therefore blue at 50,25.
    f->imgRaw->Select(QRect(100, 0, 100, 50));
    // Code 13 stands for the Enter key. imgRawKeyPress takes the character by reference and sets
    // it to 0 when it uses the key.
    QChar enter(13);
    f->imgRawKeyPress(enter);
    QCOMPARE(enter, QChar(0));
    QCOMPARE(picture(f).size(), QSize(100, 50));
    QCOMPARE(picture(f).pixelColor(50, 25), QColor(Qt::blue));
    QVERIFY(!f->imgRaw->Selected());
    QCOMPARE(f->CurState(), esCrop);
    f->imgRaw->Select(QRect(0, 0, 10, 10)); // and again
    f->Crop();
    QCOMPARE(picture(f).size(), QSize(10, 10));
  }

  // With a selection made outside the crop tool, two Crop calls leave the picture at 200x100 and
  // the state at esNormal. In the mask tool, Enter is used up without cropping, while other keys
  // such as 'a' pass through unchanged.
  void cropWithASelectionOutsideTheToolDoesNothing() {
    TDeskFixture desk;
    TfraModuleOCR *f = desk.Fra();
    f->imgRaw->IO().LoadFromImage(quarters(200, 100));
    f->imgRaw->Select(QRect(0, 0, 50, 50));
    f->Crop();
    f->Crop();
    QCOMPARE(picture(f).size(), QSize(200, 100));
    QCOMPARE(f->CurState(), esNormal);
    f->DrawMask();
    QChar enter(13);
    f->imgRawKeyPress(enter); // consumed, nothing else
    QCOMPARE(enter, QChar(0));
    QCOMPARE(picture(f).size(), QSize(200, 100));
    QChar other(u'a');
    f->imgRawKeyPress(other);
    QCOMPARE(other, QChar(u'a'));
  }

  // Each DrawMask call adds its own undo entry, even when the tool is already on. The state name
  // esDrawRactangle is used as the code spells it. Boxes drawn in this tool get a solid white fill
  // and a white pen.
  void maskToolTwiceSavesTwoEntries() {
    TDeskFixture desk;
    TfraModuleOCR *f = desk.Fra();
    f->imgRaw->IO().LoadFromImage(quarters(40, 40));
    const int before = f->imgRaw->Proc().UndoCount();
    f->DrawMask();
    f->DrawMask();
    QCOMPARE(f->imgRaw->Proc().UndoCount(), before + 2);
    QCOMPARE(f->CurState(), esDrawRactangle);
    QCOMPARE(f->imgRaw->Cursor(), int(crIEMask));
    QVERIFY(f->imgRaw->MouseInteractVt().testFlag(miPutBox));
    const int box = f->imgRaw->AddNewBox(QRect(2, 2, 5, 5));
    QCOMPARE(f->imgRaw->GetObj(box).BrushColor, QColor(Qt::white));
    QCOMPARE(f->imgRaw->GetObj(box).PenColor, QColor(Qt::white));
    QCOMPARE(f->imgRaw->GetObj(box).BrushStyle, bsSolid);
  }

  // An 80x40 picture turned once becomes 40x80, and the blue top-right quarter lands at the
  // top-left, so 5,5 is blue. Turning back restores the same pixels, and the box returns to
  // 0,0,10,5.
  void quarterTurnsAndBack() {
    TDeskFixture desk;
    TfraModuleOCR *f = desk.Fra();
    const QImage src = quarters(80, 40);
    f->imgRaw->IO().LoadFromImage(src);
    f->imgRaw->AddNewBox(QRect(0, 0, 10, 5));
    f->Rotate90(); // a quarter turn to the left: the top-right corner comes to the top-left
    QCOMPARE(picture(f).size(), QSize(40, 80));
    QCOMPARE(picture(f).pixelColor(5, 5), QColor(Qt::blue));
    f->Rotate90C();
    QCOMPARE(picture(f).convertToFormat(QImage::Format_RGB32), src);
    QCOMPARE(f->imgRaw->GetObj(0).Rect, QRect(0, 0, 10, 5));
  }

  // Undo restores the picture's size but not the boxes. The box keeps the rectangle it got from
  // the turn, even though the picture is back at 80x40.
  void undoAfterATurnKeepsTheTurnedBoxes() {
    TDeskFixture desk;
    TfraModuleOCR *f = desk.Fra();
    f->imgRaw->IO().LoadFromImage(quarters(80, 40));
    f->imgRaw->AddNewBox(QRect(0, 0, 10, 5));
    f->Rotate90();
    const QRect turned = f->imgRaw->GetObj(0).Rect;
    f->ImgUndo();
    QCOMPARE(picture(f).size(), QSize(80, 40));
    QCOMPARE(f->imgRaw->GetObj(0).Rect, turned);
  }

  // The first undo brings back the grey picture from before ImgTwoValue. A second undo leaves it
  // grey.
  void blackAndWhiteThenTwoUndos() {
    TDeskFixture desk;
    TfraModuleOCR *f = desk.Fra();
    QImage grey(60, 60, QImage::Format_RGB32);
    grey.fill(QColor(128, 128, 128));
    f->imgRaw->IO().LoadFromImage(grey);
    f->ImgTwoValue();
    QCOMPARE(picture(f).format(), QImage::Format_Mono);
    f->ImgUndo();
    QCOMPARE(picture(f).pixelColor(30, 30), QColor(128, 128, 128));
    f->ImgUndo();
    QCOMPARE(picture(f).pixelColor(30, 30), QColor(128, 128, 128));
  }

  // The undo list is cleared first, so it holds only the six turns. After six turns the 40x20
  // picture is 40x20 again, because each turn swaps width and height.
  void fiveUndosOfSix() {
    TDeskFixture desk;
    TfraModuleOCR *f = desk.Fra();
    f->imgRaw->IO().LoadFromImage(quarters(40, 20));
    f->imgRaw->Proc().ClearAllUndo();
    for (int i = 0; i < 6; ++i)
      f->Rotate90();
    // Six turns: the picture stands upright again after four of them.
    QList<QSize> sizes;
    for (int i = 0; i < 6; ++i) {
      f->ImgUndo();
      sizes.append(picture(f).size());
    }
    // Undo k brings back the state after 6-k turns: after 5 turns 20x40, after 4 turns 40x20, and
    // so on down to 1 turn, 20x40. The sixth undo then leaves 20x40 as it was.
    QCOMPARE(sizes, (QList<QSize>{{20, 40}, {40, 20}, {20, 40}, {40, 20}, {20, 40}, {20, 40}}));
  }

  // With both lists cleared, undo and redo have nothing to bring back, and the picture keeps the
  // pixels it was loaded with.
  void undoOnAnEmptyListThenRedoChangesNothing() {
    TDeskFixture desk;
    TfraModuleOCR *f = desk.Fra();
    const QImage src = quarters(30, 30);
    f->imgRaw->IO().LoadFromImage(src);
    f->imgRaw->Proc().ClearAllUndo();
    f->imgRaw->Proc().ClearAllRedo();
    f->ImgUndo();
    QCOMPARE(picture(f).convertToFormat(QImage::Format_RGB32), src);
    f->ImgRedo();
    QCOMPARE(picture(f).convertToFormat(QImage::Format_RGB32), src);
  }

  // The text lines are drawn turned by 4 degrees around the page centre. Straightening then yields
  // a picture narrower than 800, while both boxes remain and the first keeps its exact rectangle.
  void straighteningLeavesTheBoxesInPlace() {
    TDeskFixture desk;
    TfraModuleOCR *f = desk.Fra();
    QImage page(800, 600, QImage::Format_RGB32);
    page.fill(Qt::white);
    {
      QPainter p(&page);
      p.translate(400, 300);
      p.rotate(4);
      p.translate(-400, -300);
      QFont font(QStringLiteral("DejaVu Sans"));
      font.setPixelSize(28);
      p.setFont(font);
      for (int i = 0; i < 8; ++i)
        p.drawText(60, 120 + i * 50, QStringLiteral("The quick brown fox jumps over the lazy dog %1").arg(i));
    }
    f->imgRaw->IO().LoadFromImage(page);
    f->imgRaw->AddNewBox(QRect(10, 10, 50, 50));
    f->imgRaw->AddNewBox(QRect(300, 300, 40, 40));
    f->Horizontal();
    QVERIFY(picture(f).width() < 800);
    QCOMPARE(f->imgRaw->ObjectsCount(), 2);
    QCOMPARE(f->imgRaw->GetObj(0).Rect, QRect(10, 10, 50, 50));
  }

  // Brightness values replace each other rather than adding up: after 50 and then 20, the offset
  // is 20 and the displayed grey is 100+20=120. Saving writes the stored pixels, which are still
  // 100, not the adjusted display.
  void brightnessReplacesAndSavingWritesTheUnadjustedPixels() {
    TDeskFixture desk;
    TfraModuleOCR *f = desk.Fra();
    const QString file = WriteTestImage(desk.App.File("in/grey.png"), QSize(40, 40), QColor(100, 100, 100));
    desk.Dialogs->OpenAnswers = {{file}};
    desk.Run("actSrc_ImportFiles");
    desk.Main->baritemTrackBright->PostUserValue(50);
    desk.Main->baritemTrackBright->PostUserValue(20);
    QCOMPARE(f->imgRaw->IEBitmap()->ChannelOffset(0), 20);
    QCOMPARE(f->imgRaw->IEBitmap()->DisplayImage().pixelColor(5, 5), QColor(120, 120, 120));
    desk.Main->baritemTrackContrast->PostUserValue(30);
    QCOMPARE(f->imgRaw->IEBitmap()->Contrast(), 30);
    desk.Run("actIE_Save");
    QCOMPARE(ReadImageFile(file).pixelColor(5, 5), QColor(100, 100, 100));
  }

  // Turning the 64x32 JPEG makes it 32x64. Saving overwrites the same file and keeps it in JPEG
  // format. The thumbnail in the item list is refreshed as well, so it is taller than wide.
  void savingWritesTheEditOverTheFile() {
    TDeskFixture desk;
    TfraModuleOCR *f = desk.Fra();
    QImage src = quarters(64, 32);
    const QString file = desk.App.File("in/photo.jpg");
    QDir().mkpath(desk.App.File("in"));
    QVERIFY(src.save(file, "JPEG", 95));
    desk.Dialogs->OpenAnswers = {{file}};
    desk.Run("actSrc_ImportFiles");
    desk.Run("actIE_Rotate90");
    desk.Run("actIE_Save");
    TImageFileInfo info;
    const QImage back = ReadImageFile(file, &info);
    QCOMPARE(info.Format, QByteArray("jpeg"));
    QCOMPARE(back.size(), QSize(32, 64));
    QCOMPARE(f->imgMViewListItems->Picture(0).height() > f->imgMViewListItems->Picture(0).width(), true);
  }

  // With nothing imported, a turn followed by a save leaves the bytes of custom/test.png
  // unchanged.
  void savingTheStartImageDoesNothing() {
    TDeskFixture desk;
    const QByteArray before = desk.App.Read("custom/test.png");
    desk.Run("actIE_Rotate90");
    desk.Run("actIE_Save");
    QCOMPARE(desk.App.Read("custom/test.png"), before);
  }

  // Whatever undo and redo bring into the editor belongs to the entry that
  // the list, the status line and saving name: the states of a picture shown
  // before are not brought back over another one.
  void undoAndRedoStayWithThePictureShown_data() {
    QTest::addColumn<QStringList>("onA");
    QTest::addColumn<QStringList>("onB");
    QTest::newRow("undo after black and white") << QStringList{"actIE_BW"} << QStringList{"actIE_Undo"};
    QTest::newRow("two undos after a turn") << QStringList{"actIE_Rotate90"} << QStringList{"actIE_Undo", "actIE_Undo"};
    QTest::newRow("redo after an undo") << QStringList{"actIE_BW", "actIE_Undo"} << QStringList{"actIE_Redo"};
    QTest::newRow("undo, redo, undo") << QStringList{"actIE_BW"}
                                      << QStringList{"actIE_Undo", "actIE_Redo", "actIE_Undo"};
  }
  // Commands run on a, then on b after the user selects it. Each check afterwards confirms b is
  // still the picture, index and status entry. Saving then leaves both files with their original
  // pixels and opens no dialog.
  void undoAndRedoStayWithThePictureShown() {
    QFETCH(QStringList, onA);
    QFETCH(QStringList, onB);
    TDeskFixture desk;
    TfraModuleOCR *f = desk.Fra();
    const TTwoImages two = importTwo(desk);
    QCOMPARE(f->CurIdx(), 0);
    for (const QString &command : onA)
      desk.Run(qPrintable(command));
    desk.List()->SelectByUser(1); // the user picks b
    QCOMPARE(rgb(picture(f)), two.PictureB);
    for (const QString &command : onB)
      desk.Run(qPrintable(command));
    QCOMPARE(rgb(picture(f)), two.PictureB);
    QCOMPARE(f->CurIdx(), 1);
    QCOMPARE(desk.List()->SelectedImage(), 1);
    QCOMPARE(status(desk), QStringLiteral("Images: 2    Current image: %1").arg(two.B));
    desk.Run("actIE_Save");
    QCOMPARE(rgb(ReadImageFile(two.B)), two.PictureB);
    QCOMPARE(rgb(ReadImageFile(two.A)), two.PictureA);
    QVERIFY(desk.Dialogs->Calls.isEmpty());
  }

  // Selecting the entry already shown does not reload it. The black and white picture stays, undo
  // still returns to a's colours, and redo brings back the mono picture.
  void undoKeepsItsStatesWhileTheSameEntryIsShown() {
    TDeskFixture desk;
    TfraModuleOCR *f = desk.Fra();
    const TTwoImages two = importTwo(desk);
    desk.Run("actIE_BW");
    desk.List()->SelectByUser(0); // the current entry again: nothing is read
    QCOMPARE(picture(f).format(), QImage::Format_Mono);
    desk.Run("actIE_Undo");
    QCOMPARE(rgb(picture(f)), two.PictureA);
    desk.Run("actIE_Redo");
    QCOMPARE(picture(f).format(), QImage::Format_Mono);
  }

  // Loading b fails: one message box appears, the editor shows no entry (CurIdx -1), and the
  // picture is a 1x1 blank. Undo and redo keep that blank instead of bringing back a's states, and
  // saving leaves the bytes of both files untouched.
  void undoAfterAFailedLoadBringsNothingBack() {
    TDeskFixture desk;
    TfraModuleOCR *f = desk.Fra();
    const TTwoImages two = importTwo(desk, false);
    const QByteArray bytesA = desk.App.Read("in/a.png");
    const QByteArray bytesB = desk.App.Read("in/b.png");
    desk.Run("actIE_BW");
    desk.List()->SelectByUser(1); // b cannot be read: the editor shows no entry
    QCOMPARE(desk.Dialogs->OfKind("box").size(), 1);
    QCOMPARE(f->CurIdx(), -1);
    const QImage blank = picture(f);
    QCOMPARE(blank.size(), QSize(1, 1));
    desk.Run("actIE_Undo");
    QCOMPARE(picture(f).size(), QSize(1, 1));
    desk.Run("actIE_Redo");
    QCOMPARE(picture(f).size(), QSize(1, 1));
    desk.Run("actIE_Save");
    QCOMPARE(desk.App.Read("in/a.png"), bytesA);
    QCOMPARE(desk.App.Read("in/b.png"), bytesB);
  }

  // The IDYES answer confirms the removal. Once a is removed, b is shown, and undo does not bring
  // the turned a back over it.
  void undoAfterRemovingTheShownEntryKeepsTheNextOne() {
    TDeskFixture desk;
    TfraModuleOCR *f = desk.Fra();
    const TTwoImages two = importTwo(desk);
    desk.Run("actIE_Rotate90");
    desk.Dialogs->BoxAnswers = {IDYES};
    desk.Run("actSrc_RemoveSel"); // a goes; b is shown
    QCOMPARE(desk.List()->ImageCount(), 1);
    QCOMPARE(rgb(picture(f)), two.PictureB);
    desk.Run("actIE_Undo");
    QCOMPARE(rgb(picture(f)), two.PictureB);
    desk.Run("actIE_Save");
    QCOMPARE(rgb(ReadImageFile(two.B)), two.PictureB);
  }

  // MergeAll with boxes present leaves no objects. Run again with a selection, it clears that
  // selection.
  void mergeCommandRemovesTheSelection() {
    TDeskFixture desk;
    TfraModuleOCR *f = desk.Fra();
    f->imgRaw->IO().LoadFromImage(quarters(40, 40));
    f->imgRaw->AddNewBox(QRect(1, 1, 4, 4));
    desk.Run("actIE_MergeAll");
    QCOMPARE(f->imgRaw->ObjectsCount(), 0);
    f->imgRaw->Select(QRect(0, 0, 10, 10));
    desk.Run("actIE_MergeAll");
    QVERIFY(!f->imgRaw->Selected());
  }
};

// QTEST_MAIN supplies main, which creates the application object and runs each private slot as a
// test.
QTEST_MAIN(TestImageEdit)
#include "tst_imageedit.moc"
