/*
 * Qt Test cases for the result editor of the OCR frame, run against a fresh TDeskFixture in each
 * test. A test fills rveResult with AddText, AddPicture and AddNamedCheckpoint. It then queues
 * scripted answers on desk.Dialogs (SaveAnswers, OpenAnswers, BoxAnswers, SaveTypeAnswers, OnFont,
 * OnForm) and runs a command by its action name with desk.Run. The recorded dialog calls,
 * desk.Desktop->Opened and the files written are what it checks afterwards. PDFs are read back
 * with the poppler command-line tools through QProcess and with the Poppler Qt library. Answers
 * have to be queued before the command runs, because the fixture hands them out while the command
 * is running.
 */
#include "uDeskFixture.h"
#include "uGDIPages.h"
#include "uImgTestFiles.h"
#include "uPageControl.h"
#include "uRichViewEdit.h"

#include <QAction>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProcess>
#include <QTextCursor>
#include <QtTest>
#include <poppler-qt6.h>
#include <sys/stat.h>

using ImgTestFiles::IsBlue;
using ImgTestFiles::IsRed;
using ImgTestFiles::JpegWithOrientation;
using ImgTestFiles::MakePng;
using ImgTestFiles::RedLeftBlueRight;

// The result editor's own commands and the export to PDF.
class TestResult : public QObject {
  Q_OBJECT

  static QString pdfText(const QString &pdf) {
    // Runs pdftotext with -layout and "-" as the output, so the text arrives on standard output
    // with its line layout kept. The wait is at most 30 s. If the tool fails or times out,
    // whatever was read so far is returned, possibly empty, and the callers' contains checks then
    // fail instead of hanging.
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
  }
  // pdffonts prints one table row per font the PDF uses; callers only search this text for family
  // or style names.
  static QString pdfFonts(const QString &pdf) {
    QProcess p;
    p.start(QStringLiteral("pdffonts"), {pdf});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
  }

  // Pixels of a picture that are near a colour.
  static int CountNear(const QImage &image, QColor colour, int tolerance = 40) {
    // A pixel counts when each of its three channels differs from the colour by less than
    // tolerance. With the default 40, (230, 20, 30) is near red (differences 25, 20, 30) but (200,
    // 0, 0) is not (55 on red).
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        // The bool result of the comparison adds 1 for each matching pixel.
        n += qAbs(c.red() - colour.red()) < tolerance && qAbs(c.green() - colour.green()) < tolerance &&
             qAbs(c.blue() - colour.blue()) < tolerance;
      }
    return n;
  }

private slots:
  // Two paragraphs go in with styles 0 and 1; the export must write both, in order, and hand the
  // file to the desktop.
  void exportWritesTextAndOpensIt() {
    TDeskFixture desk;
    TRichViewEdit *r = desk.Fra()->rveResult;
    r->AddText(QStringLiteral("First paragraph"), 0);
    r->AddText(QStringLiteral("\r\nSecond paragraph"), 1);
    const QString pdf = desk.App.File("out/result.pdf");
    QDir().mkpath(desk.App.File("out"));
    // The fixture answers the next save dialog with this path, so the export writes there.
    desk.Dialogs->SaveAnswers = {pdf};
    desk.Run("actExport2PDF");
    const TDialogCall save = desk.Dialogs->OfKind("save").first();
    QCOMPARE(save.Request.DefaultExt, QStringLiteral("pdf"));
    QCOMPARE(save.Request.Filter, QStringLiteral("PDF file|*.pdf"));
    QVERIFY(QFile::exists(pdf));
    QCOMPARE(desk.Desktop->Opened, QStringList{pdf});
    const QString text = pdfText(pdf);
    QVERIFY2(text.contains("First paragraph") && text.contains("Second paragraph"), qPrintable(text));
    // Comparing positions checks that the paragraphs keep their order in the PDF, not only that
    // both are present.
    QVERIFY(text.indexOf("First") < text.indexOf("Second"));
    // Either the family itself or its Liberation substitute is accepted, depending on the fonts
    // installed on the machine.
    QVERIFY(pdfFonts(pdf).contains("Arial") || pdfFonts(pdf).contains("Liberation"));
  }

  // Even with nothing in the result, a non-empty PDF is written and opened.
  void emptyResultStillWritesAPdf() {
    TDeskFixture desk;
    const QString pdf = desk.App.File("empty.pdf");
    desk.Dialogs->SaveAnswers = {pdf};
    desk.Run("actExport2PDF");
    QVERIFY(QFileInfo(pdf).size() > 0);
    QCOMPARE(desk.Desktop->Opened, QStringList{pdf});
  }

  // No save answer is queued here; the test takes that as a cancelled dialog, after which nothing
  // may be opened.
  void cancelledExportDoesNothing() {
    TDeskFixture desk;
    desk.Run("actExport2PDF");
    QVERIFY(desk.Desktop->Opened.isEmpty());
  }

  // The bold run is appended without a line break, yet the test expects it on a later layout line
  // than the plain word.
  void boldAndPlainWordsStandOnTwoLines() {
    TDeskFixture desk;
    TRichViewEdit *r = desk.Fra()->rveResult;
    r->AddText(QStringLiteral("plainword"), 0);
    r->AddText(QStringLiteral(" boldword"), 1); // "Heading": 10 pt bold
    QCOMPARE(r->ItemCount(), 2);
    const QString pdf = desk.App.File("two.pdf");
    desk.Dialogs->SaveAnswers = {pdf};
    desk.Run("actExport2PDF");
    const QStringList lines = pdfText(pdf).split('\n', Qt::SkipEmptyParts);
    // -1 means the word was not found; if a word appears more than once, the last line holding it
    // wins.
    int plain = -1, bold = -1;
    for (int i = 0; i < lines.size(); ++i) {
      if (lines.at(i).contains("plainword"))
        plain = i;
      if (lines.at(i).contains("boldword"))
        bold = i;
    }
    QVERIFY(plain >= 0 && bold > plain);
    // pdffonts must list no font whose name contains Bold.
    QVERIFY(!pdfFonts(pdf).contains("Bold"));
  }

  // A result with a picture (black ink on a transparent ground) and a table,
  // exported through the command: the text is there, the picture's ground
  // prints white and its ink black, and the picture is stored without loss.
  void exportKeepsPicturesAsTheyShow() {
    // The ARGB picture starts fully transparent: a black bar at x 300..519, y 40..119, and the
    // word in the box x 300..519, y 150..259; the left part of the picture stays transparent.
    TDeskFixture desk;
    TRichViewEdit *r = desk.Fra()->rveResult;
    QImage picture(560, 280, QImage::Format_ARGB32);
    picture.fill(Qt::transparent);
    {
      QPainter p(&picture);
      p.fillRect(300, 40, 220, 80, Qt::black);
      QFont font(QStringLiteral("DejaVu Sans"));
      font.setPixelSize(90);
      font.setBold(true);
      p.setFont(font);
      p.setPen(Qt::black);
      p.drawText(QRect(300, 150, 220, 110), Qt::AlignCenter, QStringLiteral("ink"));
    }
    r->AddText(QStringLiteral("Above the picture"), 0);
    r->AddPicture(picture, 0);
    r->AddText(QStringLiteral("\r\nBelow the picture"), 0);
    // The caret is moved to the end so the table goes in after the paragraphs and the picture, not
    // at the start.
    QTextCursor end(r->document());
    end.movePosition(QTextCursor::End);
    r->setTextCursor(end);
    r->InsertTable(2, 2);
    r->textCursor().insertText(QStringLiteral("cell"));
    r->AddText(QStringLiteral("\r\nAfter the table"), 0);
    const QString pdf = desk.App.File("export/result.pdf");
    QVERIFY(QDir().mkpath(desk.App.File("export")));
    desk.Dialogs->SaveAnswers = {pdf};
    desk.Run("actExport2PDF");
    QCOMPARE(desk.Desktop->Opened, QStringList{pdf});
    // The export must finish without any message box.
    QVERIFY(desk.Dialogs->OfKind("box").isEmpty());

    // load gives a null pointer on failure, which the next check turns into a test failure.
    auto doc = Poppler::Document::load(pdf);
    QVERIFY(doc);
    std::unique_ptr<Poppler::Page> page(doc->page(0));
    // A null rectangle asks Poppler for the text of the whole page.
    const QString text = page->text(QRectF()).simplified();
    for (const char *words : {"Above the picture", "Below the picture", "After the table"})
      QVERIFY2(text.contains(QLatin1String(words)), qPrintable(text));
    QRectF above, below;
    // textList gives one box per word in points (72 per inch); the "Above" and "Below" words
    // bracket the picture vertically.
    for (const auto &box : page->textList()) {
      if (box->text() == u"Above")
        above = box->boundingBox();
      if (box->text() == u"Below")
        below = box->boundingBox();
    }
    QVERIFY(above.isValid() && below.isValid());

    // At 144 dpi: the picture 160 mm wide (2 x 560 / 7) at the left margin
    // of 10 mm, between the two paragraphs.
    const double dpi = 144, perMM = dpi / 25.4, s = 160 * perMM / 560, x0 = 10 * perMM;
    // Worked numbers: perMM = 144 / 25.4 ≈ 5.669 px per mm, s = 160 * 5.669 / 560 ≈ 1.620 rendered
    // pixels per picture pixel, and x0 ≈ 56.7 px.
    const QImage shot = page->renderToImage(dpi, dpi).convertToFormat(QImage::Format_RGB32);
    // Maps a picture pixel to the rendered page from the left margin and the found top. For
    // example, picture pixel (410, 80) lands at x = int(56.7 + 664.2) = 720.
    auto at = [&](double px, double py, double top) { return qGray(shot.pixel(int(x0 + px * s), int(top + py * s))); };
    // The top of the black bar, found in its middle column, gives the
    // picture's top.
    const int column = int(x0 + 410 * s);
    int bar = -1;
    // Word boxes are in points, so times 2 gives pixels at 144 dpi. The scan runs from just below
    // "Above" to the top of "Below" and stops at the first pixel darker than gray 60.
    for (int y = int(above.bottom() * 2) + 2; y < int(below.top() * 2) && bar < 0; ++y)
      if (qGray(shot.pixel(column, y)) < 60)
        bar = y;
    QVERIFY(bar > 0);
    // The bar starts at picture row 40, so the picture's top is about 40 * 1.620 ≈ 64.8 px above
    // the first dark row.
    const double top = bar - 40 * s;
    // All 280 picture rows (about 453.6 px) must fit between the two paragraphs.
    QVERIFY(top > above.bottom() * 2 && top + 280 * s < below.top() * 2);
    // The middle of the bar, row 80, must render dark.
    QVERIFY(at(410, 80, top) < 60);
    // Every second pixel of the area x and y 10..269, which holds only transparent ground, must
    // render near white (gray 240 or more). This catches transparency printed as black.
    int notWhite = 0;
    for (int y = 10; y < 270; y += 2)
      for (int x = 10; x < 270; x += 2)
        notWhite += at(x, y, top) < 240;
    QCOMPARE(notWhite, 0);
    // The word's box is 220 by 110 = 24200 samples, so at least 1211 of them must be darker than
    // gray 80.
    int ink = 0, all = 0;
    for (int y = 150; y < 260; ++y)
      for (int x = 300; x < 520; ++x, ++all)
        ink += at(x, y, top) < 80;
    QVERIFY2(ink > all / 20, qPrintable(QStringLiteral("%1 of %2").arg(ink).arg(all)));

    // One picture, 560 by 280, not as JPEG (DCT), without a mask.
    QProcess list;
    list.start(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf});
    QVERIFY(list.waitForFinished(30000));
    // pdfimages -list prints a heading line and a dashed line before its rows, hence mid(2). A
    // soft mask would add a row of its own, so a single row also means no mask.
    const QStringList rows = QString::fromUtf8(list.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts).mid(2);
    QCOMPARE(rows.size(), 1);
    const QStringList cols = rows.first().simplified().split(u' ');
    // In the list's columns, index 2 is the type, 3 and 4 the size, and 8 the encoding.
    QCOMPARE(cols.value(2), QStringLiteral("image")); // type
    QCOMPARE(cols.value(3), QStringLiteral("560"));
    QCOMPARE(cols.value(4), QStringLiteral("280"));
    QCOMPARE(cols.value(8), QStringLiteral("image")); // encoding: "jpeg" for DCT
    QFile raw(pdf);
    QVERIFY(raw.open(QIODevice::ReadOnly));
    // DCTDecode is the name of the JPEG filter in the PDF, so its absence anywhere in the raw
    // bytes confirms no JPEG stream.
    QVERIFY(!raw.readAll().contains("DCTDecode"));
  }

  // The report that an export draws holds the whole PDF: none stays behind
  // on the workspace after an export, written or failed, however many.
  void everyExportLetsGoOfItsReport() {
    // The report drawn for an export must be gone after each export. This holds for the one that
    // fails because its folder is a plain file.
    TDeskFixture desk;
    TRichViewEdit *r = desk.Fra()->rveResult;
    r->AddText(QStringLiteral("Exported again and again"), 0);
    r->AddPicture(RedLeftBlueRight(400, 300), 0);
    // A file named blocker makes blocker/failed.pdf unwritable: a path component that is not a
    // directory.
    desk.App.Write("blocker", "file");
    const QStringList targets = {desk.App.File("first.pdf"), desk.App.File("blocker/failed.pdf"),
                                 desk.App.File("second.pdf"), desk.App.File("third.pdf")};
    for (const QString &pdf : targets) {
      desk.Dialogs->SaveAnswers = {pdf};
      desk.Run("actExport2PDF");
      // No TGDIPages object may remain under the frame after any export, including the failed one.
      QVERIFY(desk.Fra()->findChildren<TGDIPages *>().isEmpty());
    }
    // Only the three written files are opened; the failed target is skipped.
    QCOMPARE(desk.Desktop->Opened, (QStringList{targets[0], targets[2], targets[3]}));
    // The one failure gives exactly one message box.
    QCOMPARE(desk.Dialogs->OfKind("box").size(), 1);
    for (const QString &pdf : desk.Desktop->Opened) {
      auto doc = Poppler::Document::load(pdf);
      QVERIFY(doc);
      QVERIFY(doc->page(0)->text(QRectF()).contains("Exported again and again"));
    }
  }

  // Insert picture reads the chosen file as every picture file is read: a
  // picture goes in at the caret the way it is to be shown (turned as its
  // EXIF block says); what is no picture file is refused at once, without
  // blocking or reading it whole, with the interface table's message, and
  // the result stays as it was.
  void insertPictureReadsOnlyPictureFiles_data() {
    // Columns: how the chosen file is made, the picture size expected in the editor, and the
    // expected reason text.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QSize>("inserted"); // invalid: refused
    QTest::addColumn<QString>("reason"); // the table's text below
    QTest::newRow("PNG") << "png" << QSize(30, 20) << "";
    // The stored picture is 40 by 20; the EXIF orientation 6 (turn a quarter clockwise) makes it
    // 20 by 40 in the editor.
    QTest::newRow("JPEG turned by its EXIF orientation") << "exif" << QSize(20, 40) << "";
    QTest::newRow("pipe") << "fifo" << QSize() << "special (table).";
    QTest::newRow("link to /dev/zero") << "zero" << QSize() << "special (table).";
    QTest::newRow("0 bytes") << "empty" << QSize() << "empty (table).";
    // The expected message fills the table's three %d fields in order: the header's width and
    // height first, then a third number as the reading code supplies it.
    QTest::newRow("header of 100000 x 100000") << "giant" << QSize() << "too large (table): 100000 x 100000, 250.";
    QTest::newRow("folder") << "folder" << QSize() << "folder (table).";
  }
  void insertPictureReadsOnlyPictureFiles() {
    QFETCH(QString, kind);
    QFETCH(QSize, inserted);
    QFETCH(QString, reason);
    TDeskFixture desk;
    // Marked message texts are put ahead of the language file's own lines, so the refusal text can
    // be compared exactly.
    QByteArray lang = desk.App.Read("langEn.zorvi");
    lang.prepend("error_imgRead=Picture refused [%s]: %s\n"
                 "error_fileSpecial=special (table).\n"
                 "error_fileEmpty=empty (table).\n"
                 "error_fileFolder=folder (table).\n"
                 "error_imgTooLarge=too large (table): %d x %d, %d.\n");
    desk.App.Write("langEn.zorvi", lang);
    // The window and data module are rebuilt so the changed language file is read; the data module
    // is created before the main window that runs on it.
    desk.Main.reset();
    desk.DataModule.reset();
    desk.DataModule = std::make_unique<TdmMain>(nullptr, desk.App.Path());
    desk.Main = std::make_unique<TfrmOCRMain>();
    desk.Main->show();

    // The JPEG case needs a .jpg name, and the folder case a name that is a directory; every other
    // case uses pic.png.
    const QString name = desk.App.File(kind == u"exif" ? "pic.jpg" : kind == u"folder" ? "pic.png.d" : "pic.png");
    if (kind == u"png")
      QVERIFY(RedLeftBlueRight(30, 20).save(name));
    else if (kind == u"exif")
      QVERIFY(WriteBytes(name, JpegWithOrientation(RedLeftBlueRight(40, 20), 6)));
    else if (kind == u"fifo")
      QCOMPARE(::mkfifo(QFile::encodeName(name).constData(), 0600), 0);
    else if (kind == u"zero")
      QVERIFY(QFile::link(QStringLiteral("/dev/zero"), name));
    else if (kind == u"empty")
      QVERIFY(WriteBytes(name, {}));
    else if (kind == u"giant")
      QVERIFY(WriteBytes(name, MakePng(100000, 100000, -1, 0, false)));
    else
      QVERIFY(QDir().mkpath(name));

    TRichViewEdit *r = desk.Fra()->rveResult;
    // The caret sits between "a" and "b", so an inserted picture splits the text into three items:
    // "a", the picture, "b".
    r->AddText(QStringLiteral("ab"), 0);
    QTextCursor caret(r->document());
    caret.setPosition(1);
    r->setTextCursor(caret);
    // The command acts on the editor that has the focus.
    desk.Main->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(desk.Main.get()));
    r->setFocus();
    QTRY_VERIFY(desk.Main->Action(QStringLiteral("actRVEInsertrvActionInsertPicture1"))->isEnabled());
    // Earlier dialog calls are dropped so only this command's calls are counted.
    desk.Dialogs->Calls.clear();
    desk.Dialogs->OpenAnswers = {{name}};
    desk.Run("actRVEInsertrvActionInsertPicture1");
    QCOMPARE(desk.Dialogs->OfKind("open").size(), 1);
    const QList<TDialogCall> boxes = desk.Dialogs->OfKind("box");
    // An invalid size in the data row marks a case that must be refused.
    if (inserted.isValid()) {
      QVERIFY(boxes.isEmpty());
      QCOMPARE(r->ItemCount(), 3);
      const TRVItemInfo picture = r->GetItem(1);
      QCOMPARE(picture.Kind, TRVItemKind::Picture);
      QCOMPARE(picture.Image.size(), inserted);
      // Red on the left as stored; turned a quarter clockwise, red on top.
      const QImage image = picture.Image.convertToFormat(QImage::Format_RGB32);
      QVERIFY(IsRed(image.pixel(5, 5)));
      QVERIFY(IsBlue(image.pixel(image.width() - 5, image.height() - 5)));
      QVERIFY(IsRed(image.pixel(image.width() - 5, 5)) == (kind == u"exif"));
    } else {
      // A refusal shows one error box with OK, and the editor keeps its single text item "ab".
      QCOMPARE(boxes.size(), 1);
      QCOMPARE(boxes.first().Flags, unsigned(MB_OK | MB_ICONERROR));
      QCOMPARE(boxes.first().Text, QStringLiteral("Picture refused [%1]: %2").arg(name, reason));
      QCOMPARE(r->ItemCount(), 1);
      QCOMPARE(r->toPlainText(), QStringLiteral("ab"));
    }
  }

  // A PDF that cannot be written is reported with the reason and not
  // opened; the result still counts as unsaved.
  void unwritablePdfIsReportedAndNotOpened() {
    // The export targets a path under a plain file, so writing fails. The error text is the
    // system's reason for such a path, and the modified flag stays set.
    TDeskFixture desk;
    desk.Fra()->rveResult->AddText(QStringLiteral("kept words"), 0);
    desk.App.Write("blocker", "file");
    const QString pdf = desk.App.File("blocker/out.pdf");
    desk.Dialogs->SaveAnswers = {pdf};
    desk.Run("actExport2PDF");
    QVERIFY(desk.Desktop->Opened.isEmpty());
    const QList<TDialogCall> boxes = desk.Dialogs->OfKind("box");
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first().Flags, unsigned(MB_OK | MB_ICONERROR));
    QCOMPARE(boxes.first().Text, QStringLiteral("Cannot write the PDF file %1: Not a directory").arg(pdf));
    QVERIFY(desk.Fra()->rveResult->document()->isModified());
  }

  // Clearing the format asks first. No leaves the two checkpoints, while Yes joins everything into
  // one style-0 text item without checkpoints or the picture.
  void clearFormatJoinsEverythingIntoOneParagraph() {
    TDeskFixture desk;
    TRichViewEdit *r = desk.Fra()->rveResult;
    r->AddNamedCheckpoint(QStringLiteral("/a.png"));
    r->AddText(QStringLiteral("ab"), 1);
    r->AddNamedCheckpoint(QStringLiteral("/b.png"));
    r->AddText(QStringLiteral("\r\ncd\nef"), 0);
    // The picture is dropped by the clear, so only the joined text remains.
    r->AddPicture(QImage(10, 10, QImage::Format_RGB32));
    desk.Dialogs->BoxAnswers = {IDNO};
    desk.Fra()->actResult_ClearFormat->trigger();
    QCOMPARE(r->CheckpointCount(), 2);
    desk.Dialogs->BoxAnswers = {IDYES};
    desk.Fra()->actResult_ClearFormat->trigger();
    QCOMPARE(r->toPlainText(), QStringLiteral("ab cd ef"));
    QCOMPARE(r->CheckpointCount(), 0);
    QCOMPARE(r->ItemCount(), 1);
    QCOMPARE(r->GetItemStyle(0), 0);
  }

  // Where lines and paragraphs are joined, their words stay apart by one
  // blank; runs of one paragraph join as they stand. A part "s:text" is text
  // in style s appended with AddText, "[picture]" a picture paragraph.
  void clearFormatKeepsTheWordsApart_data() {
    // Each part is either a style digit, a colon and text, or "[picture]"; joined is the plain
    // text expected afterwards.
    QTest::addColumn<QStringList>("parts");
    QTest::addColumn<QString>("joined");
    QTest::newRow("lines of one recognition")
        << QStringList{"0:the\r\nocr\r\ntypes\nof\rtext"} << "the ocr types of text";
    QTest::newRow("two recognitions") << QStringList{"0:first", "0:\r\nsecond"} << "first second";
    QTest::newRow("a line ending in a blank") << QStringList{"0:the \nocr"} << "the ocr";
    // Blanks at the start of a line are kept, so one joining blank plus two leading blanks would
    // be three; here the test expects two.
    QTest::newRow("a line starting with blanks") << QStringList{"0:the\n  ocr"} << "the  ocr";
    QTest::newRow("empty lines between") << QStringList{"0:a\n\n\nb\n"} << "a b";
    // Runs of one paragraph join with no blank, so "bo" and "ld" make "bold".
    QTest::newRow("runs of one paragraph") << QStringList{"0:bo", "1:ld", "0: word"} << "bold word";
    QTest::newRow("a picture between") << QStringList{"0:before", "[picture]", "0:\nafter"} << "before after";
    // A tab at a line's end already separates the words, so no blank is added.
    QTest::newRow("a tab at the end") << QStringList{"0:a\t\nb"} << "a\tb";
  }
  void clearFormatKeepsTheWordsApart() {
    QFETCH(QStringList, parts);
    QFETCH(QString, joined);
    TDeskFixture desk;
    TRichViewEdit *r = desk.Fra()->rveResult;
    for (const QString &part : parts)
      if (part == u"[picture]")
        r->AddPicture(QImage(8, 8, QImage::Format_RGB32), 0);
      else
        r->AddText(part.mid(2), part.left(1).toInt());
    desk.Dialogs->BoxAnswers = {IDYES};
    desk.Fra()->actResult_ClearFormat->trigger();
    QCOMPARE(r->toPlainText(), joined);
    QCOMPARE(r->ItemCount(), 1);
  }

  // Undo in the result editor (Ctrl+Z, as the user presses it) brings back
  // the whole result as it was: text, formatting, the picture, the table and
  // the checkpoints; redo joins it again.
  void clearFormatIsOneUndoStep() {
    // The state before the clear is taken right after the table's insertion: the HTML, the item
    // count, the undo steps and both checkpoint positions.
    TDeskFixture desk;
    TfraModuleOCR *f = desk.Fra();
    TRichViewEdit *r = f->rveResult;
    r->AddNamedCheckpoint(QStringLiteral("/in/a.png"));
    r->AddText(QStringLiteral("Heading line"), 1);
    r->AddText(QStringLiteral("\r\nthe\r\nocr"), 0);
    r->AddPicture(QImage(12, 12, QImage::Format_RGB32), 0);
    r->AddNamedCheckpoint(QStringLiteral("/in/b.png"));
    r->AddText(QStringLiteral("\r\nsecond image"), 0);
    QTextCursor end(r->document());
    end.movePosition(QTextCursor::End);
    r->setTextCursor(end);
    r->InsertTable(2, 2);
    const QString before = r->document()->toHtml();
    const int items = r->ItemCount();
    // This count is the baseline; after clear and undo it must be the same again.
    const int steps = r->document()->availableUndoSteps(); // of the table's insertion
    const int cpA = r->GetCheckpointPos(r->FindCheckpointByName(QStringLiteral("/in/a.png")));
    const int cpB = r->GetCheckpointPos(r->FindCheckpointByName(QStringLiteral("/in/b.png")));

    desk.Dialogs->BoxAnswers = {IDYES};
    f->actResult_ClearFormat->trigger();
    const QString joined = QStringLiteral("Heading line the ocr second image");
    QCOMPARE(r->toPlainText(), joined);
    QCOMPARE(r->CheckpointCount(), 0);

    // The OCR page and the result view are brought up and the editor focused, so the real Ctrl+Z
    // keystroke reaches the editor.
    desk.Main->pcMain->SetActivePage(desk.Main->tsOCR);
    f->SetOCRView(VResult);
    desk.Main->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(desk.Main.get()));
    r->setFocus();
    QTRY_VERIFY(r->hasFocus());
    // The undo goes through the editor's own key handling, not a direct undo() call.
    QTest::keyClick(r, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(r->document()->toHtml(), before);
    QCOMPARE(r->ItemCount(), items);
    QCOMPARE(r->CheckpointCount(), 2);
    QCOMPARE(r->GetCheckpointPos(r->FindCheckpointByName(QStringLiteral("/in/a.png"))), cpA);
    QCOMPARE(r->GetCheckpointPos(r->FindCheckpointByName(QStringLiteral("/in/b.png"))), cpB);
    // An unchanged count shows that the clear, with its checkpoint removal, was undone as a single
    // step.
    QCOMPARE(r->document()->availableUndoSteps(), steps); // one step took it all back

    // Redo and undo once more must move between the joined and the original state, checkpoints
    // included.
    r->redo();
    QCOMPARE(r->toPlainText(), joined);
    QCOMPARE(r->CheckpointCount(), 0);
    r->undo();
    QCOMPARE(r->CheckpointCount(), 2);
    QCOMPARE(r->document()->toHtml(), before);
  }

  // Closing the main window with a result that is not kept in a file asks
  // whether to save it. `before`: what happened to the result; `answer`: the
  // answer to the question (0: none expected); `saveTo`: the answer of the
  // save dialog ("ok" a file, "" cancelled, "fail" a file that cannot be
  // written).
  void closingAsksForAnUnsavedResult_data() {
    // closes tells whether close() is expected to succeed.
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("saveTo");
    QTest::addColumn<bool>("closes");
    // An empty result, or one holding only blanks and line breaks, closes without a question.
    QTest::newRow("empty result") << "" << 0 << "" << true;
    QTest::newRow("only blank lines") << "blanks" << 0 << "" << true;
    QTest::newRow("recognised, Yes") << "recognised" << int(IDYES) << "ok" << true;
    QTest::newRow("recognised, Yes, dialog cancelled") << "recognised" << int(IDYES) << "" << false;
    QTest::newRow("recognised, Yes, the save fails") << "recognised" << int(IDYES) << "fail" << false;
    QTest::newRow("recognised, No") << "recognised" << int(IDNO) << "" << true;
    QTest::newRow("recognised, Cancel") << "recognised" << int(IDCANCEL) << "" << false;
    QTest::newRow("typed, Cancel") << "typed" << int(IDCANCEL) << "" << false;
    // Saving, exporting as text or exporting to PDF counts as keeping the result, so no question
    // is asked.
    QTest::newRow("saved") << "recognised saved" << 0 << "" << true;
    QTest::newRow("exported as text") << "recognised exported" << 0 << "" << true;
    QTest::newRow("exported to PDF") << "recognised pdf" << 0 << "" << true;
    // Typing after an export makes the result unsaved again.
    QTest::newRow("changed after the export") << "recognised exported typed" << int(IDNO) << "" << true;
    QTest::newRow("opened, unchanged") << "opened" << 0 << "" << true;
    QTest::newRow("cleared") << "recognised cleared" << 0 << "" << true;
  }
  void closingAsksForAnUnsavedResult() {
    QFETCH(QString, before);
    QFETCH(int, answer);
    QFETCH(QString, saveTo);
    QFETCH(bool, closes);
    TDeskFixture desk;
    TRichViewEdit *r = desk.Fra()->rveResult;
    // The steps are space-separated and run in their order.
    for (const QString &step : before.split(u' ', Qt::SkipEmptyParts)) {
      if (step == u"blanks") {
        r->AddText(QStringLiteral("  \r\n\r\n "), 0);
      } else if (step == u"recognised") {
        r->AddNamedCheckpoint(QStringLiteral("/in/a.png"));
        r->AddText(QStringLiteral("recognised words"), 0);
      } else if (step == u"typed") {
        QTextCursor c(r->document());
        c.movePosition(QTextCursor::End);
        c.insertText(QStringLiteral(" typed"));
      } else if (step == u"saved" || step == u"exported") {
        // Save as and the text export both take their file from the same queued save answer.
        desk.Dialogs->SaveAnswers = {desk.App.File(step + ".txt")};
        desk.Run(step == u"saved" ? "RVEFilervActionSaveAs1" : "RVEFilervActionExport1");
        QVERIFY(QFile::exists(desk.App.File(step + ".txt")));
      } else if (step == u"pdf") {
        desk.Dialogs->SaveAnswers = {desk.App.File("result.pdf")};
        desk.Run("actExport2PDF");
        QCOMPARE(desk.Desktop->Opened.size(), 1);
      } else if (step == u"opened") {
        desk.App.Write("doc.html", "<p>an opened <b>document</b></p>");
        desk.Dialogs->OpenAnswers = {{desk.App.File("doc.html")}};
        desk.Run("RVEFilervActionOpen1");
        QCOMPARE(r->toPlainText(), QStringLiteral("an opened document"));
      } else if (step == u"cleared") {
        desk.Dialogs->BoxAnswers = {IDYES};
        desk.Fra()->actResult_Clear->trigger();
      }
    }
    // Only the dialogs opened by the close itself are counted.
    desk.Dialogs->Calls.clear();
    if (answer)
      desk.Dialogs->BoxAnswers = {answer};
    // For "fail", blocker is made a plain file, so saving under it cannot succeed.
    const QString saved = saveTo == u"fail" ? desk.App.File("blocker/result.htm") : desk.App.File("result.htm");
    if (saveTo == u"fail")
      desk.App.Write("blocker", "a file, not a folder");
    // An empty QString answers the save dialog as cancelled.
    desk.Dialogs->SaveAnswers = {saveTo.isEmpty() ? QString() : saved};

    // close() returns false when closing is refused, and the window must then still be visible.
    QCOMPARE(desk.Main->close(), closes);
    QCOMPARE(desk.Main->isVisible(), !closes);
    const QList<TDialogCall> boxes = desk.Dialogs->OfKind("box");
    // Without a question, no dialog of any kind may appear.
    if (!answer) {
      QVERIFY(desk.Dialogs->Calls.isEmpty());
      return;
    }
    QVERIFY(!boxes.isEmpty());
    QCOMPARE(boxes.first().Text,
             QStringLiteral("The result has changed since it was last saved or exported. Save it before closing?"));
    QCOMPARE(boxes.first().Flags, unsigned(MB_YESNOCANCEL | MB_ICONWARNING));
    // The save dialog appears only after Yes.
    QCOMPARE(desk.Dialogs->OfKind("save").size(), answer == IDYES ? 1 : 0);
    QCOMPARE(QFile::exists(saved), answer == IDYES && saveTo == u"ok");
    if (answer == IDYES && saveTo == u"ok") {
      QVERIFY(desk.App.Read("result.htm").contains("recognised words"));
      // A successful save also clears the document's modified flag.
      QVERIFY(!r->document()->isModified());
    }
    // A failed save is reported, and the window stays.
    QCOMPARE(boxes.size(), saveTo == u"fail" ? 2 : 1);
    if (saveTo == u"fail")
      QCOMPARE(boxes.last().Flags, unsigned(MB_OK | MB_ICONERROR));
  }

  // Ctrl+O with a result that is not kept in a file asks first whether to
  // save it, as closing does. `before`, `answer`, `saveTo` as above;
  // `opens`: whether the document is opened in place of the result.
  void openAsksForAnUnsavedResult_data() {
    // opens tells whether the chosen document replaces the result.
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("saveTo");
    QTest::addColumn<bool>("opens");
    QTest::newRow("empty result") << "" << 0 << "" << true;
    QTest::newRow("only blank lines") << "blanks" << 0 << "" << true;
    QTest::newRow("recognised, Yes") << "recognised" << int(IDYES) << "ok" << true;
    QTest::newRow("recognised, Yes, dialog cancelled") << "recognised" << int(IDYES) << "" << false;
    QTest::newRow("recognised, Yes, the save fails") << "recognised" << int(IDYES) << "fail" << false;
    QTest::newRow("recognised, No") << "recognised" << int(IDNO) << "" << true;
    QTest::newRow("recognised, Cancel") << "recognised" << int(IDCANCEL) << "" << false;
    QTest::newRow("typed, Cancel") << "typed" << int(IDCANCEL) << "" << false;
    QTest::newRow("exported as text") << "recognised exported" << 0 << "" << true;
    QTest::newRow("exported to PDF") << "recognised pdf" << 0 << "" << true;
    QTest::newRow("changed after the export, No") << "recognised exported typed" << int(IDNO) << "" << true;
  }
  void openAsksForAnUnsavedResult() {
    QFETCH(QString, before);
    QFETCH(int, answer);
    QFETCH(QString, saveTo);
    QFETCH(bool, opens);
    TDeskFixture desk;
    TRichViewEdit *r = desk.Fra()->rveResult;
    for (const QString &step : before.split(u' ', Qt::SkipEmptyParts)) {
      if (step == u"blanks") {
        r->AddText(QStringLiteral("  \r\n\r\n "), 0);
      } else if (step == u"recognised") {
        r->AddNamedCheckpoint(QStringLiteral("/in/a.png"));
        r->AddText(QStringLiteral("recognised words"), 0);
      } else if (step == u"typed") {
        QTextCursor c(r->document());
        c.movePosition(QTextCursor::End);
        c.insertText(QStringLiteral(" typed"));
      } else if (step == u"exported") {
        desk.Dialogs->SaveAnswers = {desk.App.File("exported.txt")};
        desk.Run("RVEFilervActionExport1");
        QVERIFY(QFile::exists(desk.App.File("exported.txt")));
      } else if (step == u"pdf") {
        desk.Dialogs->SaveAnswers = {desk.App.File("result.pdf")};
        desk.Run("actExport2PDF");
        QCOMPARE(desk.Desktop->Opened.size(), 1);
      }
    }
    // The text before the command, expected back when opening is refused.
    const QString kept = r->toPlainText();
    desk.Dialogs->Calls.clear();
    if (answer)
      desk.Dialogs->BoxAnswers = {answer};
    const QString saved = saveTo == u"fail" ? desk.App.File("blocker/result.htm") : desk.App.File("result.htm");
    if (saveTo == u"fail")
      desk.App.Write("blocker", "a file, not a folder");
    desk.Dialogs->SaveAnswers = {saveTo.isEmpty() ? QString() : saved};
    // The document to open, answered to the open picker if it comes.
    desk.App.Write("doc.html", "<p>an opened <b>document</b></p>");
    desk.Dialogs->OpenAnswers = {{desk.App.File("doc.html")}};

    desk.Run("RVEFilervActionOpen1");
    QCOMPARE(r->toPlainText(), opens ? QStringLiteral("an opened document") : kept);
    // The picker of the document to open comes only once the result may go.
    QCOMPARE(desk.Dialogs->OfKind("open").size(), opens ? 1 : 0);
    const QList<TDialogCall> boxes = desk.Dialogs->OfKind("box");
    if (!answer) {
      // Without a question, the open picker is the only dialog.
      QCOMPARE(desk.Dialogs->Calls.size(), 1); // the open picker alone
    } else {
      QVERIFY(!boxes.isEmpty());
      QCOMPARE(boxes.first().Text, QStringLiteral("The result has changed since it was last saved or exported. "
                                                  "Save it before opening another document?"));
      QCOMPARE(boxes.first().Flags, unsigned(MB_YESNOCANCEL | MB_ICONWARNING));
      QCOMPARE(desk.Dialogs->OfKind("save").size(), answer == IDYES ? 1 : 0);
      // A failed save is reported.
      QCOMPARE(boxes.size(), saveTo == u"fail" ? 2 : 1);
      if (saveTo == u"fail")
        QCOMPARE(boxes.last().Flags, unsigned(MB_OK | MB_ICONERROR));
    }
    // The file exists only after Yes with a save that succeeds, and then it holds the recognised
    // words.
    QCOMPARE(QFile::exists(saved), answer == IDYES && saveTo == u"ok");
    if (QFile::exists(saved))
      QVERIFY(desk.App.Read("result.htm").contains("recognised words"));

    // The opened document is as its file: closing asks nothing. A result
    // kept unsaved is still offered for saving.
    desk.Dialogs->Calls.clear();
    desk.Dialogs->BoxAnswers = {IDNO};
    // Only a result that was kept and is not blank is still offered for saving.
    const bool unsavedKept = !opens && !kept.trimmed().isEmpty();
    QVERIFY(desk.Main->close());
    QCOMPARE(desk.Dialogs->OfKind("box").size(), unsavedKept ? 1 : 0);
  }

  // The font dialog on a bold word of the result starts bold, and OK after
  // a change of the size alone keeps the word bold and in its family.
  void fontDialogKeepsWhatWasNotChanged() {
    // The second run uses style 1, a bold heading style; "plain " is 6 characters, so positions
    // 6..10 cover "bold".
    TDeskFixture desk;
    TRichViewEdit *r = desk.Fra()->rveResult;
    r->AddText(QStringLiteral("plain "), 0);
    r->AddText(QStringLiteral("bold"), 1); // "Heading": Arial 10 pt bold
    QTextCursor c(r->document());
    c.setPosition(10);
    // The anchor at 10 and the caret at 6 make a backward selection; the font dialog must still
    // read the selected word's font.
    c.setPosition(6, QTextCursor::KeepAnchor); // selected from its end back
    r->setTextCursor(c);
    // The handler gets the dialog's starting font, changes only the size, and returns true as for
    // OK.
    desk.Dialogs->OnFont = [](QFont &font) {
      font.setPointSize(18);
      return true;
    };
    desk.Run("RVETextrvActionFonts1");
    const QList<TDialogCall> fonts = desk.Dialogs->OfKind("font");
    QCOMPARE(fonts.size(), 1);
    QVERIFY(fonts.first().Font.bold());
    QCOMPARE(fonts.first().Font.family(), QStringLiteral("Arial"));
    // The dialog starts from the word's style: bold, Arial, 10 pt.
    QCOMPARE(fonts.first().Font.pointSize(), 10);
    QCOMPARE(r->ItemCount(), 2);
    const TFontInfo &word = r->Style()->TextStyle(r->GetItemStyle(1));
    QVERIFY(word.Bold);
    // The stored size is checked as the style keeps it after 18 pt was chosen; bold and family
    // must be unchanged.
    QCOMPARE(word.SizeDouble, 36);
    QCOMPARE(word.FontName, QStringLiteral("Arial"));
    // The plain run keeps style 0, so only the selection was restyled.
    QCOMPARE(r->GetItemStyle(0), 0);
  }

  // The export writes the type chosen under the name: a name typed without
  // an extension gets that type's, and an earlier export of the name in
  // another type stays as it was. `action`: the command; `type`: the file
  // type chosen; `name`: the file written; `start`: how it starts.
  void exportWritesTheTypeChosen_data() {
    // Each row names the command, the file type picked in the save dialog, the file expected, and
    // its first bytes.
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("start");
    // Plain text and the bold word as Markdown show how the style-1 run is written in each type.
    QTest::newRow("plain text") << "RVEFilervActionExport1"
                                << "Plain text"
                                << "result.txt" << QByteArray("Result words");
    QTest::newRow("Markdown") << "RVEFilervActionExport1"
                              << "Markdown"
                              << "result.md" << QByteArray("Result **words**");
    QTest::newRow("OpenDocument") << "RVEFilervActionExport1"
                                  << "OpenDocument text"
                                  << "result.odt" << QByteArray("PK");
    QTest::newRow("HTML") << "RVEFilervActionExport1"
                          << "HTML"
                          << "result.htm" << QByteArray("<!DOCTYPE");
    QTest::newRow("save as, plain text") << "RVEFilervActionSaveAs1"
                                         << "Plain text"
                                         << "result.txt" << QByteArray("Result words");
    QTest::newRow("PDF") << "actExport2PDF"
                         << "PDF file"
                         << "result.pdf" << QByteArray("%PDF");
  }
  void exportWritesTheTypeChosen() {
    QFETCH(QString, action);
    QFETCH(QString, type);
    QFETCH(QString, name);
    QFETCH(QByteArray, start);
    TDeskFixture desk;
    TRichViewEdit *r = desk.Fra()->rveResult;
    r->AddText(QStringLiteral("Result "), 0);
    r->AddText(QStringLiteral("words"), 1); // "Heading": bold
    QDir().mkpath(desk.App.File("out"));
    // An earlier HTML export under the same base name must survive every other type.
    desk.App.Write("out/result.htm", "an earlier export");
    // The name is typed without an extension; the type chosen must supply it.
    desk.Dialogs->SaveAnswers = {desk.App.File("out/result")};
    desk.Dialogs->SaveTypeAnswers = {type};
    desk.Run(qPrintable(action));
    // Exactly one call, the save picker, so no error or other box appears.
    QCOMPARE(desk.Dialogs->Calls.size(), 1); // the picker, and no message
    const QByteArray written = desk.App.Read("out/" + name);
    QVERIFY2(written.startsWith(start), written.left(80).constData());
    // Plain text must carry no HTML or Markdown markup.
    if (name.endsWith(u".txt"))
      QVERIFY(!written.contains('<') && !written.contains('*'));
    if (name != u"result.htm")
      QCOMPARE(desk.App.Read("out/result.htm"), QByteArray("an earlier export"));
    // No file may be written under the bare name without an extension.
    QVERIFY(!QFile::exists(desk.App.File("out/result")));
    // A successful export clears the modified flag.
    QVERIFY(!r->document()->isModified());
    if (action == u"actExport2PDF")
      QCOMPARE(desk.Desktop->Opened, QStringList{desk.App.File("out/result.pdf")});
  }

  // Print and print preview show the pictures of a document opened with
  // Ctrl+O, which it names relative to its own folder.
  void printShowsThePicturesOfAnOpenedDocument_data() {
    // Both HTML and Markdown documents name their picture by a path relative to the document's
    // folder.
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("preview");
    QTest::newRow("HTML, print") << "doc.html" << false;
    QTest::newRow("HTML, preview") << "doc.html" << true;
    QTest::newRow("Markdown, print") << "notes.md" << false;
    QTest::newRow("Markdown, preview") << "notes.md" << true;
  }
  void printShowsThePicturesOfAnOpenedDocument() {
    QFETCH(QString, name);
    QFETCH(bool, preview);
    TDeskFixture desk;
    const QString folder = desk.App.File("docs");
    QVERIFY(QDir().mkpath(folder + "/pics"));
    QImage red(150, 100, QImage::Format_RGB32);
    red.fill(Qt::red);
    QVERIFY(red.save(folder + "/pics/red.png"));
    desk.App.Write("docs/" + name, name.endsWith(".md")
                                       ? QByteArray("Printed words\n\n![red](pics/red.png)\n")
                                       : QByteArray("<p>Printed words</p><p><img src=\"pics/red.png\"></p>"));
    desk.Dialogs->OpenAnswers = {{folder + "/" + name}};
    desk.Run("RVEFilervActionOpen1");
    // The opened document gives two items, the text paragraph and the picture.
    QCOMPARE(desk.Fra()->rveResult->ItemCount(), 2);

    const QString pdf = desk.App.File("printed.pdf");
    int previewRed = -1;
    // The print dialog gets a PDF output file and is accepted, so printing goes to the file. The
    // preview dialog is shown and grabbed, and its pages are painted into the same PDF before it
    // is rejected.
    desk.Dialogs->OnForm = [&](QDialog *d) {
      if (auto *pd = qobject_cast<QPrintDialog *>(d)) {
        pd->printer()->setOutputFileName(pdf);
        return int(QDialog::Accepted);
      }
      if (auto *pp = qobject_cast<QPrintPreviewDialog *>(d)) {
        // What the preview shows on the screen ...
        pp->resize(700, 900);
        pp->show();
        if (!QTest::qWaitForWindowExposed(pp))
          return int(QDialog::Rejected);
        auto *widget = pp->findChild<QPrintPreviewWidget *>();
        // The preview is refreshed before the grab so it shows the pages of the opened document.
        widget->updatePreview();
        previewRed = CountNear(widget->grab().toImage(), Qt::red);
        // ... and the pages it paints, written to a file.
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFileName(pdf);
        // Emitting paintRequested makes the preview's own painting code write the pages to the
        // printer.
        emit pp->paintRequested(&printer);
        return int(QDialog::Rejected);
      }
      return int(QDialog::Rejected);
    };
    desk.Run(preview ? "RVEFilervActionPrintPreview1" : "RVEFilervActionPrint1");
    if (preview)
      QVERIFY2(previewRed > 100, qPrintable(QString::number(previewRed)));
    auto doc = Poppler::Document::load(pdf);
    QVERIFY(doc);
    QVERIFY(doc->page(0)->text(QRectF()).contains("Printed words"));
    // The picture, 150 by 100 pixels at the screen's 96 dpi: about 112 by
    // 75 points; a broken-picture icon has no red.
    const int printed = CountNear(doc->page(0)->renderToImage(72, 72), Qt::red);
    QVERIFY2(printed > 112 * 75 / 2, qPrintable(QString::number(printed)));
  }

  // Clearing the format with Yes on an empty editor leaves it empty.
  void clearFormatOnAnEmptyEditor() {
    TDeskFixture desk;
    desk.Dialogs->BoxAnswers = {IDYES};
    desk.Fra()->ClearParaFormat();
    QCOMPARE(desk.Fra()->rveResult->toPlainText(), QString());
  }

  // No leaves the text and the result view. Yes empties the text, removes the checkpoint, and
  // switches the view and the frame's page to the image.
  void clearResultShowsTheImageAlone() {
    TDeskFixture desk;
    TfraModuleOCR *f = desk.Fra();
    f->rveResult->AddNamedCheckpoint(QStringLiteral("/x.png"));
    f->rveResult->AddText(QStringLiteral("text"), 0);
    f->SetOCRView(VResult);
    desk.Dialogs->BoxAnswers = {IDNO};
    f->actResult_Clear->trigger();
    QCOMPARE(f->rveResult->toPlainText(), QStringLiteral("text"));
    QCOMPARE(f->CurVT(), VResult);
    desk.Dialogs->BoxAnswers = {IDYES};
    f->actResult_Clear->trigger();
    QVERIFY(f->rveResult->toPlainText().isEmpty());
    QCOMPARE(f->rveResult->CheckpointCount(), 0);
    QCOMPARE(f->CurVT(), VImage);
    QCOMPARE(f->pcOCR->ActivePage(), f->tsImage);
  }
};

// QTEST_MAIN builds the application object and runs each private slot; the moc include is needed
// because the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(TestResult)
#include "tst_result.moc"
