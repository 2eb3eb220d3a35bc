/*
 * Tests the image file layer: reading pictures with their recorded resolution, format and
 * orientation, writing them with a resolution, making thumbnails, and refusing damaged, oversized,
 * non-regular or unwritable files with a message that names the file. Helpers in the anonymous
 * namespace build repeatable test pictures, encode them through Qt, Leptonica or the ImgTestFiles
 * builders, and compare decoded pixels. Other helpers sample the process's resident memory and
 * bytes read from /proc and getrusage. Each test slot writes its input into the shared temporary
 * folder FDir, calls ReadImageFile, WriteImageFile, ReadThumbnail or RecordedDpiX, and checks the
 * outcome, taking resource baselines after any plug-in loading so that only the call under test is
 * counted.
 */
#include "uException.h"
#include "uImageFile.h"
#include "uImgTestFiles.h"
#include "uLeptonica.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <functional>
#include <leptonica/allheaders.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace ImgTestFiles;

namespace {

// A picture of a few flat colours (exact through a GIF palette) and some grey steps.
QImage colourPicture(int w = 64, int h = 48) {
  // Pixels fall in 16 x 16 blocks whose colour index is (x / 16 + (y / 16) * 4) % 8; for x = 40, y
  // = 20 that is (2 + 4) % 8 = 6, the mid grey. A 64 x 48 picture holds 4 x 3 blocks, so the third
  // row of blocks, indices 8 to 11, reuses the first four colours.
  QImage image(w, h, QImage::Format_RGB32);
  const QRgb colours[] = {qRgb(255, 255, 255), qRgb(0, 0, 0),     qRgb(200, 30, 40),   qRgb(20, 160, 60),
                          qRgb(30, 60, 210),   qRgb(240, 220, 0), qRgb(128, 128, 128), qRgb(90, 10, 150)};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      image.setPixel(x, y, colours[(x / 16 + (y / 16) * 4) % 8]);
  return image;
}

// Grey ramp whose value is (x * 4 + y * 3) & 0xFF, so it wraps past 255: at x = 63, y = 47 the sum
// 393 becomes 137.
QImage greyPicture(int w = 64, int h = 48) {
  QImage image(w, h, QImage::Format_Grayscale8);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      image.scanLine(y)[x] = uchar((x * 4 + y * 3) & 0xFF);
  return image;
}

// One-bit picture with index 0 black and 1 white; a pixel is white where x / 4 + y / 3 is odd,
// giving a checker of 4 x 3 cells, so (4, 0) is white and (4, 3) black.
QImage monoPicture(int w = 64, int h = 48) {
  QImage image(w, h, QImage::Format_Mono);
  image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      image.setPixel(x, y, ((x / 4 + y / 3) % 2) ? 1 : 0);
  return image;
}

// A noisy picture whose PNG encoding is large.
QImage noisePicture(int w, int h) {
  // The generator is seeded with 7, so every call with the same size gives the same pixels; OR-ing
  // in 0xFF000000 keeps each pixel fully opaque, and random colours leave PNG compression little
  // to gain.
  QImage image(w, h, QImage::Format_RGB32);
  QRandomGenerator rng(7);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      image.setPixel(x, y, rng.generate() | 0xFF000000u);
  return image;
}

// Encodes through Qt's image writer into memory; the writer's result is not checked, so a failed
// write shows only as empty or unusable bytes, which is why recordedDpi requires its bytes to be
// non-empty.
QByteArray qtEncoded(const QImage &image, const char *format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  writer.write(image);
  return bytes;
}

// What Qt cannot write here: GIF by hand, a raw JPEG 2000 codestream by Leptonica.
QByteArray otherEncoded(const QImage &image, const QByteArray &format) {
  // Only "gif" and "j2k" are asked for; any format other than "gif" produces a J2K codestream.
  if (format == "gif")
    return MakeGif(image);
  // The codestream goes to a file in a temporary folder and is read back; the QTemporaryDir lives
  // until the function returns, after ReadBytes, so the file still exists when it is read.
  Lept::TPix pix = Lept::FromQImage(image);
  QTemporaryDir dir;
  const QByteArray file = dir.filePath("stream.j2k").toLocal8Bit();
  FILE *fp = fopen(file.constData(), "wb+");
  // An empty array marks a failed conversion or open, for the caller to detect.
  if (!pix || !fp)
    return {};
  // Leptonica returns 0 on success, so ok is true only then; the stream is closed before the file
  // is read so that its buffered bytes are in the file.
  const bool ok = pixWriteStreamJp2k(fp, pix.get(), 100, 3, L_J2K_CODEC, 0, 0) == 0;
  fclose(fp);
  return ok ? ReadBytes(dir.filePath("stream.j2k")) : QByteArray();
}

// Averages the absolute red, green and blue differences over every pixel after both pictures are
// brought to RGB32, so grey, palette and mono formats compare alike. For a 2-pixel picture where
// one pixel differs by 6, 0 and 3, the result is 9 / 6 = 1.5.
double meanChannelDifference(const QImage &a, const QImage &b) {
  const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
  // 1000 is above any possible mean, which is at most 255, so a size mismatch fails any tolerance
  // check.
  if (x.size() != y.size())
    return 1000;
  double sum = 0;
  for (int r = 0; r < x.height(); ++r)
    for (int c = 0; c < x.width(); ++c) {
      const QRgb p = x.pixel(c, r), q = y.pixel(c, r);
      sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
    }
  return sum / (3.0 * x.width() * x.height());
}

// Largest single-channel difference in any pixel; roundTrip needs 0 for lossless formats, and a
// size mismatch gives 1000, beyond the 255 a real pixel difference can reach.
int maxChannelDifference(const QImage &a, const QImage &b) {
  const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
  if (x.size() != y.size())
    return 1000;
  int worst = 0;
  for (int r = 0; r < x.height(); ++r)
    for (int c = 0; c < x.width(); ++c) {
      const QRgb p = x.pixel(c, r), q = y.pixel(c, r);
      worst = std::max(
          {worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
    }
  return worst;
}

// The second field of /proc/self/statm is the resident set in pages; times the page size and
// divided by 2^20 it gives MB, so 25600 pages of 4096 bytes make 100 MB. An unreadable file gives
// 0.
double residentMb() {
  QFile statm(QStringLiteral("/proc/self/statm"));
  if (!statm.open(QIODevice::ReadOnly))
    return 0;
  const QList<QByteArray> fields = statm.readAll().split(' ');
  return fields.size() > 1 ? fields.at(1).toDouble() * double(sysconf(_SC_PAGESIZE)) / (1 << 20) : 0;
}

// What this process has read from files and pipes so far, in bytes.
qint64 bytesRead() {
  // Takes the rchar line of /proc/self/io, or -1 if the file cannot be opened or lacks that line;
  // callers use the difference of two readings, so what was read before cancels out.
  QFile io(QStringLiteral("/proc/self/io"));
  if (!io.open(QIODevice::ReadOnly))
    return -1;
  for (const QByteArray &line : io.readAll().split('\n'))
    if (line.startsWith("rchar:"))
      return line.mid(6).trimmed().toLongLong();
  return -1;
}

// getrusage reports the peak resident size, in kilobytes on Linux, which never drops; a difference
// of two readings shows how far the call between them pushed the peak above every earlier one, not
// memory it used and freed below that peak.
long maxRssKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

} // namespace

// Qt Test case whose private slots run in declaration order; a slot with a _data partner runs once
// per row the partner adds. FDir is created with the object and removed with it, and path() names
// a file inside it.
class TestImageFile : public QObject {
  Q_OBJECT

  QTemporaryDir FDir;
  QString path(const QString &name) const { return FDir.filePath(name); }

private slots:
  // Runs before the first test slot; an invalid folder stops the case before any file is written.
  void initTestCase() { QVERIFY(FDir.isValid()); }

  void recordedDpi_data();
  void recordedDpi();
  void writeRecordsDpi_data();
  void writeRecordsDpi();
  void roundTrip_data();
  void roundTrip();
  void formatFromContent();
  void extensionsAndFilter();
  void recordedOrientation_data();
  void recordedOrientation();
  void damagedFileRaises_data();
  void damagedFileRaises();
  void missingFileRaises();
  void onlyPictureFilesAreRead_data();
  void onlyPictureFilesAreRead();
  void damagedFileOfAnySizeIsRefusedAtOnce_data();
  void damagedFileOfAnySizeIsRefusedAtOnce();
  void soundFilesAreReadAsFarAsTheyGo_data();
  void soundFilesAreReadAsFarAsTheyGo();
  void tooLargeIsRefused_data();
  void tooLargeIsRefused();
  void thumbnail_data();
  void thumbnail();
  void thumbnailsFromManyThreads();
  void thumbnailDecodesShareABudget();
  void writeIntoPlainFileRaises();
  void failedWriteLeavesFileUntouched();
  void refusedFormatsLeaveFileUntouched_data();
  void refusedFormatsLeaveFileUntouched();
};

// Rows of file name, encoded bytes, expected dots per inch and expected format name. Per-metre and
// per-centimetre densities are expected rounded: 11811 / m × 0.0254 = 299.9994 gives 300, 2835 / m
// gives 72.01 → 72, 118 / cm × 2.54 = 299.72 gives 300, 100 / cm gives 254 and 72 / cm gives
// 182.88 → 183. No unit, aspect only, zero density or no record give 0.
void TestImageFile::recordedDpi_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QByteArray>("bytes");
  QTest::addColumn<int>("dpi");
  QTest::addColumn<QByteArray>("format");

  // A 16 x 12 picture is encoded once as JPEG and BMP, and each row patches a copy of those bytes.
  const QImage small = colourPicture(16, 12);
  const QByteArray jpeg = QtJpeg(small);
  const QByteArray bmp = qtEncoded(small, "bmp");

  QTest::newRow("png pHYs 11811/m") << "a.png" << MakePng(8, 6, 1, 11811) << 300 << QByteArray("png");
  QTest::newRow("png pHYs 2835/m") << "b.png" << MakePng(8, 6, 1, 2835) << 72 << QByteArray("png");
  QTest::newRow("png without pHYs") << "c.png" << MakePng(8, 6) << 0 << QByteArray("png");
  QTest::newRow("png pHYs aspect only") << "d.png" << MakePng(8, 6, 0, 3) << 0 << QByteArray("png");
  QTest::newRow("jpeg JFIF 300 dpi") << "a.jpg" << WithJfifDensity(jpeg, 1, 300, 300) << 300 << QByteArray("jpeg");
  QTest::newRow("jpeg JFIF 118 per cm") << "b.jpg" << WithJfifDensity(jpeg, 2, 118, 118) << 300 << QByteArray("jpeg");
  QTest::newRow("jpeg JFIF aspect only") << "c.jpg" << WithJfifDensity(jpeg, 0, 1, 1) << 0 << QByteArray("jpeg");
  QTest::newRow("jpeg JFIF density 0") << "d.jpg" << WithJfifDensity(jpeg, 1, 0, 0) << 0 << QByteArray("jpeg");
  // A JFIF record with aspect ratio only yields to the EXIF resolution; where JFIF has a real
  // unit, as in the 150 before 72 row, the JFIF value is expected.
  QTest::newRow("jpeg JFIF aspect only, EXIF 200 dpi")
      << "e.jpg" << WithSegmentAfterApp0(WithJfifDensity(jpeg, 0, 1, 1), ExifSegment(200, 2)) << 200
      << QByteArray("jpeg");
  QTest::newRow("jpeg EXIF 100 per cm, no JFIF")
      << "f.jpg" << WithSegmentAfterApp0(WithoutJfif(jpeg), ExifSegment(100, 3)) << 254 << QByteArray("jpeg");
  QTest::newRow("jpeg JFIF 150 before EXIF 72")
      << "g.jpg" << WithSegmentAfterApp0(WithJfifDensity(jpeg, 1, 150, 150), ExifSegment(72, 2)) << 150
      << QByteArray("jpeg");
  QTest::newRow("jpeg EXIF without unit")
      << "h.jpg" << WithSegmentAfterApp0(WithoutJfif(jpeg), ExifSegment(72, 1)) << 0 << QByteArray("jpeg");
  QTest::newRow("jpeg with neither") << "i.jpg" << WithoutJfif(jpeg) << 0 << QByteArray("jpeg");
  QTest::newRow("tiff little-endian 300 dpi") << "a.tif" << MakeTiff(8, 6, true, 300, 2) << 300 << QByteArray("tiff");
  QTest::newRow("tiff big-endian 72 per cm") << "b.tif" << MakeTiff(8, 6, false, 72, 3) << 183 << QByteArray("tiff");
  QTest::newRow("tiff without resolution") << "c.tif" << MakeTiff(8, 6, true) << 0 << QByteArray("tiff");
  QTest::newRow("tiff resolution without unit") << "d.tif" << MakeTiff(8, 6, false, 300, 1) << 0 << QByteArray("tiff");
  QTest::newRow("bmp 11811 pels per metre") << "a.bmp" << WithBmpPelsPerMetre(bmp, 11811) << 300 << QByteArray("bmp");
  QTest::newRow("bmp 0 pels per metre") << "b.bmp" << WithBmpPelsPerMetre(bmp, 0) << 0 << QByteArray("bmp");
  // Formats with no resolution record here are expected to report 0.
  QTest::newRow("gif") << "a.gif" << otherEncoded(small, "gif") << 0 << QByteArray("gif");
  QTest::newRow("webp") << "a.webp" << qtEncoded(small, "webp") << 0 << QByteArray("webp");
  QTest::newRow("pgm") << "a.pgm" << qtEncoded(greyPicture(8, 6), "pgm") << 0 << QByteArray("pgm");
  QTest::newRow("j2k codestream") << "a.j2k" << otherEncoded(small, "j2k") << 0 << QByteArray("j2k");
}

// RecordedDpiX, which reads the resolution alone, and the full ReadImageFile must agree; every
// row's density is equal in both directions, so DpiY is checked against the same value.
void TestImageFile::recordedDpi() {
  QFETCH(QString, name);
  QFETCH(QByteArray, bytes);
  QFETCH(int, dpi);
  QFETCH(QByteArray, format);
  QVERIFY(!bytes.isEmpty());
  QVERIFY(WriteBytes(path(name), bytes));
  QCOMPARE(RecordedDpiX(path(name)), dpi);
  TImageFileInfo info;
  const QImage image = ReadImageFile(path(name), &info);
  QVERIFY(!image.isNull());
  QCOMPARE(info.DpiX, dpi);
  QCOMPARE(info.DpiY, dpi);
  QCOMPARE(info.Format, format);
}

// For the five formats with a resolution record, four rows each: equal values, unequal values kept
// apart, a vertical 0 that takes the horizontal value (1200 × 0 is recorded 1200 × 1200), and 0 ×
// 0 recording nothing. WebP and PGM expect 0 whatever is asked.
void TestImageFile::writeRecordsDpi_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<int>("dpiX");
  QTest::addColumn<int>("dpiY");
  QTest::addColumn<int>("recordedX");
  QTest::addColumn<int>("recordedY");
  for (const char *ext : {"png", "jpg", "bmp", "tif", "jp2"}) {
    QTest::addRow("%s 300", ext) << QString("w300.%1").arg(ext) << 300 << 300 << 300 << 300;
    QTest::addRow("%s 200 x 400", ext) << QString("w200.%1").arg(ext) << 200 << 400 << 200 << 400;
    QTest::addRow("%s 1200", ext) << QString("w1200.%1").arg(ext) << 1200 << 0 << 1200 << 1200;
    QTest::addRow("%s none", ext) << QString("w0.%1").arg(ext) << 0 << 0 << 0 << 0;
  }
  // Formats without a resolution record.
  QTest::newRow("webp 300") << "w300.webp" << 300 << 300 << 0 << 0;
  QTest::newRow("pgm 300") << "w300.pgm" << 300 << 300 << 0 << 0;
}

// Writes a 64 x 48 colour picture at the asked resolution and checks it both through RecordedDpiX,
// which reports only the horizontal value, and through the full read.
void TestImageFile::writeRecordsDpi() {
  QFETCH(QString, name);
  QFETCH(int, dpiX);
  QFETCH(int, dpiY);
  QFETCH(int, recordedX);
  QFETCH(int, recordedY);
  WriteImageFile(path(name), colourPicture(), dpiX, dpiY);
  QCOMPARE(RecordedDpiX(path(name)), recordedX);
  TImageFileInfo info;
  QVERIFY(!ReadImageFile(path(name), &info).isNull());
  QCOMPARE(info.DpiX, recordedX);
  QCOMPARE(info.DpiY, recordedY);
}

// Each row names a file whose extension picks the writer, a picture, an optional other encoder
// (GIF and J2K are written by otherEncoded, the rest by WriteImageFile), a mean tolerance and the
// format the read must report. JPEG rows are the only lossy ones; "pnm grey" is reported as pgm,
// and JPEG 2000 is expected exact down to 5 x 3 and 1 x 1 pictures.
void TestImageFile::roundTrip_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QImage>("image");
  QTest::addColumn<QByteArray>("writtenBy"); // "" = WriteImageFile
  QTest::addColumn<int>("tolerance");        // 0: exact; otherwise the mean difference allowed (lossy)
  QTest::addColumn<QByteArray>("format");
  const QImage colour = colourPicture(), grey = greyPicture(), mono = monoPicture();
  QTest::newRow("png") << "r.png" << colour << QByteArray() << 0 << QByteArray("png");
  QTest::newRow("png grey") << "rg.png" << grey << QByteArray() << 0 << QByteArray("png");
  QTest::newRow("png mono") << "rm.png" << mono << QByteArray() << 0 << QByteArray("png");
  QTest::newRow("jpg") << "r.jpg" << colour << QByteArray() << 6 << QByteArray("jpeg");
  QTest::newRow("jpeg") << "r.jpeg" << grey << QByteArray() << 3 << QByteArray("jpeg");
  QTest::newRow("bmp") << "r.bmp" << colour << QByteArray() << 0 << QByteArray("bmp");
  QTest::newRow("tif") << "r.tif" << colour << QByteArray() << 0 << QByteArray("tiff");
  QTest::newRow("tiff mono") << "rm.tiff" << mono << QByteArray() << 0 << QByteArray("tiff");
  QTest::newRow("gif") << "r.gif" << colour << QByteArray("gif") << 0 << QByteArray("gif");
  QTest::newRow("webp") << "r.webp" << colour << QByteArray() << 0 << QByteArray("webp");
  QTest::newRow("pbm") << "r.pbm" << mono << QByteArray() << 0 << QByteArray("pbm");
  QTest::newRow("pgm") << "r.pgm" << grey << QByteArray() << 0 << QByteArray("pgm");
  QTest::newRow("ppm") << "r.ppm" << colour << QByteArray() << 0 << QByteArray("ppm");
  QTest::newRow("pnm grey") << "r.pnm" << grey << QByteArray() << 0 << QByteArray("pgm");
  QTest::newRow("pam") << "r.pam" << colour << QByteArray() << 0 << QByteArray("pam");
  QTest::newRow("jp2") << "r.jp2" << colour << QByteArray() << 0 << QByteArray("jp2");
  QTest::newRow("jp2 grey") << "rg.jp2" << grey << QByteArray() << 0 << QByteArray("jp2");
  QTest::newRow("jp2 of 5 x 3 pixels") << "tiny.jp2" << colourPicture(5, 3) << QByteArray() << 0 << QByteArray("jp2");
  QTest::newRow("jp2 of 1 pixel") << "one.jp2" << colourPicture(1, 1) << QByteArray() << 0 << QByteArray("jp2");
  QTest::newRow("j2k") << "r.j2k" << colour << QByteArray("j2k") << 0 << QByteArray("j2k");
}

// Sizes are compared first, since both difference helpers only return 1000 on a mismatch.
void TestImageFile::roundTrip() {
  QFETCH(QString, name);
  QFETCH(QImage, image);
  QFETCH(QByteArray, writtenBy);
  QFETCH(int, tolerance);
  QFETCH(QByteArray, format);
  if (writtenBy.isEmpty())
    WriteImageFile(path(name), image);
  else
    QVERIFY(WriteBytes(path(name), otherEncoded(image, writtenBy)));
  TImageFileInfo info;
  const QImage back = ReadImageFile(path(name), &info);
  QCOMPARE(back.size(), image.size());
  QCOMPARE(info.Format, format);
  // Zero tolerance asks that no channel differ at all; otherwise the mean over channels must stay
  // within the tolerance, 6 for the colour JPEG and 3 for the grey one.
  if (tolerance == 0)
    QCOMPARE(maxChannelDifference(back, image), 0);
  else
    QVERIFY2(meanChannelDifference(back, image) <= tolerance,
             qPrintable(QString("difference %1").arg(meanChannelDifference(back, image))));
  // The name used for writing must also be one the reader accepts by its extension.
  QVERIFY(HasReadableImageExtension(name));
}

// The format is detected from content rather than the extension: a PNG saved as .jpg reads as png,
// and a JPEG 2000 written at 300 dpi and renamed to .png keeps both its jp2 format and its
// resolution.
void TestImageFile::formatFromContent() {
  // A PNG under a JPEG name and a JPEG 2000 under a PNG name read by their content.
  QVERIFY(WriteBytes(path("really-png.jpg"), qtEncoded(colourPicture(), "png")));
  TImageFileInfo info;
  QImage image = ReadImageFile(path("really-png.jpg"), &info);
  QCOMPARE(info.Format, QByteArray("png"));
  QCOMPARE(maxChannelDifference(image, colourPicture()), 0);
  // Written under a .jp2 name first, since the writer picks its encoder from the extension, then
  // renamed.
  WriteImageFile(path("jp2.jp2"), colourPicture(), 300);
  QVERIFY(QFile::rename(path("jp2.jp2"), path("really-jp2.png")));
  image = ReadImageFile(path("really-jp2.png"), &info);
  QCOMPARE(info.Format, QByteArray("jp2"));
  QCOMPARE(info.DpiX, 300);
  QCOMPARE(maxChannelDifference(image, colourPicture()), 0);
}

// The filter is a "|"-separated list of description and pattern pairs; parts[0] and parts[1] are
// the all-images entry, and from index 2 on each pair is one format, so its patterns sit at odd
// indices 3, 5, 7 and on, separated by ";".
void TestImageFile::extensionsAndFilter() {
  const QStringList &exts = ReadableImageExtensions();
  const QString filter = ImageOpenFilter();
  const QStringList parts = filter.split('|');
  // An odd count would leave a description without patterns.
  QVERIFY(parts.size() % 2 == 0);
  QCOMPARE(parts[0], QString("All images"));
  for (const char *ext :
       {"bmp", "png", "jpg", "jpeg", "tif", "tiff", "gif", "webp", "pbm", "pgm", "ppm", "pnm", "jp2", "j2k"}) {
    QVERIFY2(exts.contains(ext), ext);
    QVERIFY(parts[1].split(';').contains(QString("*.") + ext));
    // An upper-case extension at the end of a full path must be accepted, so the match ignores
    // case.
    QVERIFY(HasReadableImageExtension(QString("/x/Page.") + QString(ext).toUpper()));
  }
  // Every extension of the list appears in exactly one format entry, and
  // the "all images" entry is the whole list.
  QStringList perFormat;
  for (int i = 3; i < parts.size(); i += 2)
    perFormat << parts[i].split(';');
  // Equal counts together with each extension being found mean no pattern is listed twice and none
  // is left out, as long as the extension list has no repeats.
  QCOMPARE(perFormat.size(), exts.size());
  QCOMPARE(parts[1].split(';').size(), exts.size());
  for (const QString &e : exts)
    QVERIFY(perFormat.contains("*." + e));
  // Only the last suffix counts, and a bare "png" with no dot is not taken for an image name.
  QVERIFY(!HasReadableImageExtension("notes.txt"));
  QVERIFY(!HasReadableImageExtension("movie.avi"));
  QVERIFY(!HasReadableImageExtension("png"));
  QVERIFY(!HasReadableImageExtension("archive.png.zip"));
}

// A JPEG of 40 x 20 pixels, red on the left, whose EXIF block says how it is
// to be shown: read as stored it stays as it is; read upright it is turned.
void TestImageFile::recordedOrientation_data() {
  // Each row gives an EXIF orientation value, the size read upright and where red and blue then
  // lie. Value 6 turns the 40 x 20 picture a quarter clockwise into 20 x 40, so the red left edge
  // goes to the top at (10, 5) and blue to the bottom; 8 does the opposite, and 3 swaps left and
  // right.
  QTest::addColumn<int>("orientation");
  QTest::addColumn<QSize>("upright");
  QTest::addColumn<QPoint>("redAt");
  QTest::addColumn<QPoint>("blueAt");
  QTest::newRow("1: as stored") << 1 << QSize(40, 20) << QPoint(5, 10) << QPoint(35, 10);
  QTest::newRow("3: half round") << 3 << QSize(40, 20) << QPoint(35, 10) << QPoint(5, 10);
  QTest::newRow("6: a quarter clockwise") << 6 << QSize(20, 40) << QPoint(10, 5) << QPoint(10, 35);
  QTest::newRow("8: a quarter anticlockwise") << 8 << QSize(20, 40) << QPoint(10, 35) << QPoint(10, 5);
}

// Each file is read twice: the default read keeps the stored pixels whatever the orientation, and
// only the Upright read applies it.
void TestImageFile::recordedOrientation() {
  QFETCH(int, orientation);
  QFETCH(QSize, upright);
  QFETCH(QPoint, redAt);
  QFETCH(QPoint, blueAt);
  const QString name = path(QStringLiteral("turned%1.jpg").arg(orientation));
  QVERIFY(WriteBytes(name, JpegWithOrientation(RedLeftBlueRight(40, 20), orientation)));
  const QImage stored = ReadImageFile(name);
  QCOMPARE(stored.size(), QSize(40, 20));
  QVERIFY(IsRed(stored.pixel(5, 10)));
  QVERIFY(IsBlue(stored.pixel(35, 10)));
  TImageFileInfo info;
  const QImage shown = ReadImageFile(name, &info, TImageOrientation::Upright);
  QCOMPARE(info.Format, QByteArray("jpeg"));
  QCOMPARE(shown.size(), upright);
  QVERIFY(IsRed(shown.pixel(redAt)));
  QVERIFY(IsBlue(shown.pixel(blueAt)));
  // Thumbnails keep to the stored pixels, as before.
  QCOMPARE(ReadThumbnail(name, QSize(400, 400)).size(), QSize(40, 20));
}

// Each row is a file that must make ReadImageFile raise. The PNG, JPEG and JPEG 2000 come from the
// 200 x 150 noise picture so their data is long enough to cut; the JPEG 2000 is written through
// WriteImageFile into FDir and read back.
void TestImageFile::damagedFileRaises_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QByteArray>("bytes");
  const QByteArray png = qtEncoded(noisePicture(200, 150), "png");
  const QByteArray jpeg = QtJpeg(noisePicture(200, 150));
  QByteArray jp2;
  WriteImageFile(path("source.jp2"), noisePicture(200, 150));
  jp2 = ReadBytes(path("source.jp2"));
  // Eight bytes of TIFF header only, whose directory lies beyond the end of the file.
  QByteArray badIfd("II\x2A\0\xF0\xFF\0\0", 8);
  QByteArray zeroWidthBmp = qtEncoded(colourPicture(8, 8), "bmp");
  // Bytes 18 to 21 of a BMP with the common 40-byte info header hold its width, so zeroing them
  // claims a width of 0.
  for (int i = 18; i < 22; ++i)
    zeroWidthBmp[i] = 0;
  QByteArray randomBytes;
  // Seeded with 3, so the same 4000 bytes come in every run.
  QRandomGenerator rng(3);
  for (int i = 0; i < 4000; ++i)
    randomBytes.append(char(rng.generate() & 0xFF));
  QTest::newRow("png cut in half") << "cut.png" << png.left(png.size() / 2);
  // The first 60 bytes of the real PNG keep its signature, so the file is taken for a PNG and the
  // damage lies in what follows.
  QTest::newRow("png with scrambled data") << "scrambled.png" << (png.left(60) + randomBytes);
  QTest::newRow("jpeg cut in its tables") << "cut.jpg" << jpeg.left(120);
  QTest::newRow("jp2 cut short") << "cut.jp2" << jp2.left(jp2.size() / 3);
  QTest::newRow("tiff with its directory beyond the end") << "bad.tif" << badIfd;
  QTest::newRow("bmp of width 0") << "zero.bmp" << zeroWidthBmp;
  QTest::newRow("random bytes") << "random.png" << randomBytes;
  QTest::newRow("empty file") << "empty.png" << QByteArray();
}

// A read must raise EPlatformError naming the file's absolute path; the thumbnail of the same file
// comes back null instead of raising, and RecordedDpiX only has to return.
void TestImageFile::damagedFileRaises() {
  QFETCH(QString, name);
  QFETCH(QByteArray, bytes);
  QVERIFY(WriteBytes(path(name), bytes));
  try {
    ReadImageFile(path(name));
    QFAIL("no error raised");
  } catch (const EPlatformError &e) {
    QVERIFY2(e.Message().contains(QFileInfo(path(name)).absoluteFilePath()), qPrintable(e.Message()));
  }
  QVERIFY(ReadThumbnail(path(name), QSize(64, 64)).isNull());
  RecordedDpiX(path(name)); // whatever the header says; no crash
}

// Both a missing file and the temporary folder itself are tried; the folder message names its
// absolute path, the missing-file message is fixed text. Either way the thumbnail is null and
// RecordedDpiX gives 0.
void TestImageFile::missingFileRaises() {
  // A missing file gives the one text that the workspace shows for it, a
  // folder a text that names it.
  for (const QString &name : {path("missing.png"), FDir.path()}) {
    try {
      ReadImageFile(name);
      QFAIL("no error raised");
    } catch (const EPlatformError &e) {
      if (name == FDir.path())
        QCOMPARE(e.Message(), QStringLiteral("Cannot read the image file \"%1\": it is a folder.")
                                  .arg(QFileInfo(name).absoluteFilePath()));
      else
        QCOMPARE(e.Message(), QStringLiteral("The image file no longer exists."));
    }
    QVERIFY(ReadThumbnail(name, QSize(64, 64)).isNull());
    QCOMPARE(RecordedDpiX(name), 0);
  }
}

// What is not a regular file, or tells nothing of a picture in its first
// bytes, is refused at once: nothing blocks, nothing is read whole.
void TestImageFile::onlyPictureFilesAreRead_data() {
  // Each row names the kind of file made under "<kind>.png" and the reason the message must end
  // with; the 3221225472 in the JPEG 2000 and WebP reasons is the file size the test makes, 3 <<
  // 30 bytes.
  QTest::addColumn<QString>("kind");
  QTest::addColumn<QString>("reason");
  QTest::newRow("empty file") << "empty"
                              << "the file is empty.";
  QTest::newRow("pipe named .png") << "fifo"
                                   << "it is a device, a pipe or a socket, not a file.";
  QTest::newRow("link to /dev/zero named .png") << "zero"
                                                << "it is a device, a pipe or a socket, not a file.";
  QTest::newRow("3 GB of zeros named .png") << "zeros"
                                            << "the file is damaged or its format is not supported.";
  QTest::newRow("JPEG 2000 header of 8 x 8 before 3 GB") << "jp2"
                                                         << "the file is damaged (3221225472 bytes are more than a "
                                                            "picture of 8 x 8 pixels can take).";
  QTest::newRow("WebP header of 8 x 8 before 3 GB") << "webp"
                                                    << "the file is damaged (3221225472 bytes are more than a "
                                                       "picture of 8 x 8 pixels can take).";
}

void TestImageFile::onlyPictureFilesAreRead() {
  QFETCH(QString, kind);
  QFETCH(QString, reason);
  const QString name = path(kind + QStringLiteral(".png"));
  // Clears what an earlier run may have left, since mkfifo and QFile::link fail on an existing
  // name.
  QFile::remove(name);
  constexpr qint64 Huge = qint64(3) << 30;
  // Gives the file a size of 3 GiB while only its head holds written bytes.
  auto sparse = [&](const QByteArray &head) {
    // The bytes after the head are a hole: nothing is written to the disk.
    QVERIFY(WriteBytes(name, head));
    QFile f(name);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.resize(Huge));
  };
  if (kind == QLatin1String("empty")) {
    QVERIFY(WriteBytes(name, {}));
  } else if (kind == QLatin1String("fifo")) {
    // A FIFO with no writer, which must be refused rather than waited on.
    QCOMPARE(::mkfifo(QFile::encodeName(name).constData(), 0600), 0);
  } else if (kind == QLatin1String("zero")) {
    // A symbolic link named .png that leads to a device yielding endless zeros.
    QVERIFY(QFile::link(QStringLiteral("/dev/zero"), name));
  } else if (kind == QLatin1String("zeros")) {
    sparse({});
  } else if (kind == QLatin1String("jp2")) {
    // An 8 x 8 JPEG 2000 head before the hole; 3 GiB is far more than such a picture can take,
    // hence the expected reason.
    WriteImageFile(path("small.jp2"), colourPicture(8, 8));
    sparse(ReadBytes(path("small.jp2")));
  } else {
    sparse(qtEncoded(colourPicture(8, 8), "webp"));
  }
  // Peak RSS before the call; a rise of 64 MB (64 × 1024 KB) or more would mean the file was
  // loaded in bulk.
  const long before = maxRssKb();
  try {
    ReadImageFile(name);
    QFAIL("no error raised");
  } catch (const EPlatformError &e) {
    QCOMPARE(e.Message(), QStringLiteral("Cannot read the image file \"%1\": %2").arg(name, reason));
  }
  QVERIFY(ReadThumbnail(name, QSize(64, 64)).isNull());
  QCOMPARE(RecordedDpiX(name), 0);
  QVERIFY(maxRssKb() - before < 64 * 1024);
}

// A damaged file is refused from its structure, whatever its size: a header
// that claims a picture of 15000 x 15000 pixels (or a piece of it) and then
// a hole of hundreds of megabytes, as a file cut short and extended, or
// written by a writer that died. Nothing near the file's size is read, and
// nothing near the claimed picture is allocated.
void TestImageFile::damagedFileOfAnySizeIsRefusedAtOnce_data() {
  // Rows come from DamagedLargeFiles, built from a 64 x 64 colour picture and a 64 x 64 JPEG 2000
  // written here; each gives a file name, the head bytes, the full size with its hole and whether
  // the decoder may allocate the claimed picture.
  QTest::addColumn<QString>("name");
  QTest::addColumn<QByteArray>("head");
  QTest::addColumn<qint64>("size");
  QTest::addColumn<bool>("decoded");
  WriteImageFile(path("small.jp2"), colourPicture(64, 64));
  for (const TDamagedFile &f : DamagedLargeFiles(colourPicture(64, 64), ReadBytes(path("small.jp2"))))
    QTest::newRow(f.Description) << QString::fromLatin1(f.Name) << f.Head << f.Size << f.Decoded;
}

void TestImageFile::damagedFileOfAnySizeIsRefusedAtOnce() {
  QFETCH(QString, name);
  QFETCH(QByteArray, head);
  QFETCH(qint64, size);
  QFETCH(bool, decoded);
  // The decoders' plug-ins are loaded before the count starts.
  static bool warm = false;
  // The function-local static survives between rows, so the warm-up reads of every format run only
  // at the first row; GIF is made by MakeGif since WriteImageFile refuses GIF.
  if (!warm) {
    for (const char *format : {"png", "jpg", "jp2", "tif", "webp", "bmp", "ppm", "pam"}) {
      WriteImageFile(path(QStringLiteral("warm.") + format), colourPicture(8, 8));
      ReadImageFile(path(QStringLiteral("warm.") + format));
    }
    QVERIFY(WriteBytes(path("warm.gif"), MakeGif(colourPicture(8, 8))));
    ReadImageFile(path("warm.gif"));
    warm = true;
  }

  const QString file = path(name);
  QVERIFY(WriteBytes(file, head));
  {
    QFile f(file); // the rest is a hole: nothing is written to the disk
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.resize(size));
  }
  // Both baselines are taken after the head has been written, so only the reading by ReadImageFile
  // and ReadThumbnail counts.
  const qint64 readBefore = bytesRead();
  const long rssBefore = maxRssKb();
  try {
    ReadImageFile(file);
    QFAIL("no error raised");
  } catch (const EPlatformError &e) {
    QVERIFY2(e.Message().startsWith(QStringLiteral("Cannot read the image file \"%1\": the file is damaged").arg(file)),
             qPrintable(e.Message()));
  }
  QVERIFY(ReadThumbnail(file, QSize(64, 64)).isNull());
  const qint64 read = bytesRead() - readBefore;
  // Less than 1 MiB may be read, against hundreds of megabytes of file size.
  QVERIFY2(read < (qint64(1) << 20), qPrintable(QStringLiteral("%1 bytes read").arg(read)));
  // Memory: none to speak of, or at most the claimed picture where the
  // decoder allocates it before it finds the damage.
  const long pictureKb = 15000L * 15000L * 4 / 1024;
  QVERIFY(maxRssKb() - rssBefore < (decoded ? pictureKb : 64 * 1024));
  // Removed so the large sparse files of many rows do not pile up in FDir.
  QFile::remove(file);
}

// Sound files pass the walk of their structure, in the shapes writers give
// them, and are read only as far as their structure goes: a hole of 1.7 GB
// after the end of the picture is not read.
void TestImageFile::soundFilesAreReadAsFarAsTheyGo_data() {
  // Rows of a file name, its bytes and the size to extend it to with a hole, 0 for none; every
  // picture is the 64 x 48 colour picture so the test can compare pixels.
  QTest::addColumn<QString>("name");
  QTest::addColumn<QByteArray>("bytes");
  QTest::addColumn<qint64>("size"); // with a hole after the bytes; 0: none
  const QImage picture = colourPicture(64, 48);
  QByteArray progressive;
  {
    QBuffer buffer(&progressive);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    // Progressive writing spreads the picture over several scans, each behind its own
    // start-of-scan marker.
    writer.setProgressiveScanWrite(true);
    writer.setOptimizedWrite(true);
    QVERIFY(writer.write(picture));
  }
  const QByteArray jpeg = QtJpeg(picture);
  // Index of the first FF DA start-of-scan marker; the next three rows insert bytes right before
  // it.
  const qsizetype sos = jpeg.indexOf("\xFF\xDA");
  // 1700 << 20 bytes, about 1.7 GB, the hole put after the PNG, JPEG, GIF and PPM.
  constexpr qint64 Large = qint64(1700) << 20;
  QTest::newRow("jpeg, progressive") << "progressive.jpg" << progressive << qint64(0);
  QTest::newRow("jpeg, stray bytes before a marker")
      << "stray.jpg" << (jpeg.left(sos) + QByteArray(7, '\0') + jpeg.mid(sos)) << qint64(0);
  QTest::newRow("jpeg, fill bytes before a marker")
      << "fill.jpg" << (jpeg.left(sos) + QByteArray(5, '\xFF') + jpeg.mid(sos)) << qint64(0);
  QTest::newRow("jpeg, thousands of fill bytes before a marker")
      << "fills.jpg" << (jpeg.left(sos) + QByteArray(5000, '\xFF') + jpeg.mid(sos)) << qint64(0);
  QTest::newRow("tiff, one-value fields of two bytes with their padding left as it was") << "padded.tif" << [&] {
    // Uncompressed RGB, one strip; the strip's offset and length are SHORT
    // values, and the two bytes after each of them hold what the writer left.
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    // Standard TIFF tags as tag, type, value: width 256 = 64, height 257 = 48, 8 bits per sample,
    // compression 1 (none), photometric 2 (RGB), strip offset 200, 3 samples per pixel, 48 rows
    // per strip and a strip byte count of 64 × 48 × 3 = 9216.
    const quint32 tags[][3] = {{256, 3, 64},  {257, 3, 48}, {258, 3, 8},  {259, 3, 1},          {262, 3, 2},
                               {273, 3, 200}, {277, 3, 3},  {278, 3, 48}, {279, 3, 64 * 48 * 3}};
    QByteArray tiff("II\x2A\0", 4);
    Le32(tiff, 8);
    Le16(tiff, quint32(std::size(tags)));
    // Each 12-byte entry holds tag, type 3 (SHORT), count 1 and the value in the first two bytes
    // of its four-byte field; for the strip offset and byte count the two bytes after it are
    // 0xFFFF, which a reader must ignore.
    for (const auto &t : tags) {
      Le16(tiff, t[0]);
      Le16(tiff, t[1]);
      Le32(tiff, 1);
      Le16(tiff, t[2]);
      Le16(tiff, t[0] == 273 || t[0] == 279 ? 0xFFFF : 0);
    }
    Le32(tiff, 0); // no next directory
    // Header 8 + count 2 + 9 entries × 12 + next offset 4 = 122 bytes, padded with zeros to 200
    // where the strip starts.
    tiff.append(200 - tiff.size(), '\0');
    for (int y = 0; y < rgb.height(); ++y)
      tiff.append(reinterpret_cast<const char *>(rgb.constScanLine(y)), 64 * 3);
    return tiff;
  }() << qint64(0);
  // chopped(2) drops the last two bytes, the end-of-image marker.
  QTest::newRow("jpeg, without its end marker") << "noend.jpg" << jpeg.chopped(2) << qint64(0);
  QTest::newRow("jpeg, a hole after its end") << "tail.jpg" << jpeg << Large;
  QTest::newRow("png, a hole after its end") << "tail.png" << qtEncoded(picture, "png") << Large;
  QTest::newRow("gif, a hole after its end") << "tail.gif" << MakeGif(picture) << Large;
  QTest::newRow("ppm, a hole after its end") << "tail.ppm" << qtEncoded(picture, "ppm") << Large;
  QTest::newRow("bmp, top-down") << "topdown.bmp" << [&] {
    // The picture is mirrored top to bottom, then its height field, bytes 22 to 25, is set to -48
    // in little-endian two's complement; a negative height means rows are stored top first, so the
    // decoded picture is the original again.
    QByteArray bmp = qtEncoded(picture.mirrored(), "bmp");
    const qint32 height = -48;
    for (int i = 0; i < 4; ++i)
      bmp[22 + i] = char((quint32(height) >> (8 * i)) & 0xFF);
    return bmp;
  }() << qint64(0);
}

// The first read loads the decoder, so the counted second read shows only its own reading.
void TestImageFile::soundFilesAreReadAsFarAsTheyGo() {
  QFETCH(QString, name);
  QFETCH(QByteArray, bytes);
  QFETCH(qint64, size);
  const QString file = path(name);
  QVERIFY(WriteBytes(file, bytes));
  if (size > 0) {
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.resize(size));
  }
  ReadImageFile(file); // the decoder's plug-in loaded before the count starts
  const qint64 readBefore = bytesRead();
  const QImage image = ReadImageFile(file);
  const qint64 read = bytesRead() - readBefore;
  // A mean below 8 allows the JPEG rows their loss.
  QCOMPARE(image.size(), QSize(64, 48));
  QVERIFY2(meanChannelDifference(image, colourPicture(64, 48)) < 8,
           qPrintable(QString("difference %1").arg(meanChannelDifference(image, colourPicture(64, 48)))));
  // A 64 x 48 picture in a 32 x 32 box scales by one half to 32 x 24.
  QCOMPARE(ReadThumbnail(file, QSize(32, 32)).size(), QSize(32, 24));
  // Four times the real bytes plus 1 MiB allows rereading but not the 1.7 GB hole: for a
  // 20,000-byte file the bound is 1,128,576 bytes.
  QVERIFY2(read < 4 * bytes.size() + (qint64(1) << 20), qPrintable(QStringLiteral("%1 bytes read").arg(read)));
  QFile::remove(file);
}

// Each row is a small file whose header claims a picture too large to allocate.
void TestImageFile::tooLargeIsRefused_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QByteArray>("bytes");
  QTest::newRow("png 100000 x 100000") << "huge.png" << MakePng(100000, 100000, -1, 0, false);
  QByteArray bmp = qtEncoded(colourPicture(8, 8), "bmp");
  // Bytes 18 to 21 and 22 to 25 are the BMP width and height; both are set to 60000 in
  // little-endian order.
  for (int i = 0; i < 4; ++i) {
    bmp[18 + i] = char((60000u >> (8 * i)) & 0xFF);
    bmp[22 + i] = char((60000u >> (8 * i)) & 0xFF);
  }
  QTest::newRow("bmp 60000 x 60000") << "huge.bmp" << bmp;
  // The literal is 27 header bytes and three zeros, 30 in all, so a 100000 x 100000 claim is
  // followed by only three bytes of pixels.
  QTest::newRow("pgm 100000 x 100000") << "huge.pgm" << QByteArray("P5\n# big\n100000 100000\n255\n\0\0\0", 30);
  // A JPEG whose frame header claims 65535 x 65535.
  QByteArray jpeg = QtJpeg(colourPicture(8, 8));
  // Offset of the baseline frame marker FF C0; after the marker come two length bytes and one
  // precision byte, so bytes 5 to 8 are height and width, both set to 0xFFFF = 65535.
  const int sof = int(jpeg.indexOf("\xFF\xC0"));
  for (int i = 5; i < 9; ++i)
    jpeg[sof + i] = char(0xFF);
  QTest::newRow("jpeg 65535 x 65535") << "huge.jpg" << jpeg;
  // Keeps only the first 200 bytes of the file built for 60000 x 60000.
  QTest::newRow("tiff 60000 x 60000") << "huge.tif" << MakeTiff(60000, 60000, true).left(200);
}

// The message must say "too large" and name the file, and peak memory must rise by less than 64
// MB, so the claim is refused before the picture is allocated.
void TestImageFile::tooLargeIsRefused() {
  QFETCH(QString, name);
  QFETCH(QByteArray, bytes);
  QVERIFY(WriteBytes(path(name), bytes));
  const long before = maxRssKb();
  try {
    ReadImageFile(path(name));
    QFAIL("no error raised");
  } catch (const EPlatformError &e) {
    QVERIFY2(e.Message().contains("too large"), qPrintable(e.Message()));
    QVERIFY2(e.Message().contains(QFileInfo(path(name)).absoluteFilePath()), qPrintable(e.Message()));
  }
  QVERIFY(ReadThumbnail(path(name), QSize(100, 100)).isNull());
  // Nothing near the claimed size was allocated.
  QVERIFY(maxRssKb() - before < 64 * 1024);
}

// Expected sizes keep the aspect ratio inside the box and never enlarge: 1600 x 1200 in 160 x 160
// scales by 0.1 to 160 x 120, 600 x 900 in 100 x 100 by 1/9 to 66.7 x 100 given as 66, 300 x 300
// in 128 x 96 to 96 x 96, and 50 x 40 stays.
void TestImageFile::thumbnail_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QSize>("picture");
  QTest::addColumn<QSize>("box");
  QTest::addColumn<QSize>("expected");
  QTest::newRow("jpeg reduced") << "t.jpg" << QSize(1600, 1200) << QSize(160, 160) << QSize(160, 120);
  QTest::newRow("png reduced") << "t.png" << QSize(600, 900) << QSize(100, 100) << QSize(66, 100);
  QTest::newRow("jp2 reduced") << "t.jp2" << QSize(800, 600) << QSize(100, 100) << QSize(100, 75);
  QTest::newRow("tiff reduced") << "t.tif" << QSize(300, 300) << QSize(128, 96) << QSize(96, 96);
  QTest::newRow("small png kept") << "s.png" << QSize(50, 40) << QSize(160, 160) << QSize(50, 40);
}

void TestImageFile::thumbnail() {
  QFETCH(QString, name);
  QFETCH(QSize, picture);
  QFETCH(QSize, box);
  QFETCH(QSize, expected);
  // A single flat colour lets the centre pixel be checked within 8 per channel whatever scaling
  // and JPEG loss do.
  QImage image(picture, QImage::Format_RGB32);
  image.fill(qRgb(30, 140, 200));
  WriteImageFile(path(name), image);
  const QImage thumb = ReadThumbnail(path(name), box);
  QCOMPARE(thumb.size(), expected);
  const QColor c = thumb.pixelColor(thumb.width() / 2, thumb.height() / 2);
  QVERIFY(std::abs(c.red() - 30) < 8 && std::abs(c.green() - 140) < 8 && std::abs(c.blue() - 200) < 8);
}

// Twelve files, the six formats twice with widths 300 to 410, plus a missing file; the reference
// thumbnails are made on one thread first.
void TestImageFile::thumbnailsFromManyThreads() {
  QStringList files;
  for (int i = 0; i < 12; ++i) {
    const char *ext[] = {"png", "jpg", "tif", "jp2", "bmp", "webp"};
    const QString name = path(QString("mt%1.%2").arg(i).arg(ext[i % 6]));
    QImage image = colourPicture(300 + 10 * i, 200);
    WriteImageFile(name, image);
    files << name;
  }
  files << path("missing-thumb.png");
  QList<QImage> expected;
  for (const QString &f : files)
    expected << ReadThumbnail(f, QSize(96, 96));
  std::vector<std::thread> threads;
  std::atomic<int> mismatches{0};
  // Eight threads each go over all thirteen files five times, starting at offset t so that
  // different threads decode different files at once; a thumbnail unequal to its reference,
  // including a missing file not coming back null, counts as a mismatch.
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 5; ++round)
        for (int i = 0; i < files.size(); ++i) {
          const int k = (i + t) % int(files.size());
          if (ReadThumbnail(files[k], QSize(96, 96)) != expected[k])
            ++mismatches;
        }
    });
  for (auto &t : threads)
    t.join();
  QCOMPARE(mismatches.load(), 0);
  // The missing file's reference is null and the first PNG's is not, so the comparison covers both
  // cases.
  QVERIFY(expected.last().isNull());
  QVERIFY(!expected.first().isNull());
}

void TestImageFile::thumbnailDecodesShareABudget() {
#ifdef __SANITIZE_ADDRESS__
  QSKIP("AddressSanitizer keeps freed memory resident: the resident size does not show what is in use");
#endif
  // Eight threads make thumbnails of a 9-million-pixel BMP, which decodes at
  // full size (36 MB each, above what the allocator keeps for reuse): with
  // room for one at a time they stay near one picture instead of taking
  // eight times as much.
  const QString name = path("large.bmp");
  {
    QImage large(3000, 3000, QImage::Format_RGB32);
    large.fill(qRgb(30, 140, 200));
    WriteImageFile(name, large);
  }
  SetThumbnailDecodeBudget(qint64(40) << 20);
  const double before = residentMb();
  std::atomic<bool> done{false};
  // highest is written only by the sampler and read after sampler.join(), so it needs no atomic.
  double highest = before;
  std::thread sampler([&] {
    while (!done.load()) {
      highest = std::max(highest, residentMb());
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  std::vector<std::thread> threads;
  std::atomic<int> made{0};
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      // A square 3000 x 3000 picture in a 150 x 200 box gives 150 x 150.
      if (ReadThumbnail(name, QSize(150, 200)).size() == QSize(150, 150))
        ++made;
    });
  for (auto &t : threads)
    t.join();
  done = true;
  sampler.join();
  // The default budget is restored before the checks, so a failing check does not leave later
  // tests with 40 MiB.
  SetThumbnailDecodeBudget(DefaultThumbnailDecodeBudget);
  QCOMPARE(made.load(), 8);
  const double rise = highest - before;
  // The 40 MiB budget holds one 36,000,000-byte decode but not two; eight at once would rise about
  // 275 MB (8 × 34.3 MiB), so under 100 MB means they took turns.
  QVERIFY2(rise < 100, qPrintable(QString::number(rise)));
}

// "plain" is a regular file, so "plain/page.png" lies under a file, not a folder; the write must
// raise naming the target's absolute path and leave "plain" as it was.
void TestImageFile::writeIntoPlainFileRaises() {
  QVERIFY(WriteBytes(path("plain"), "not a folder"));
  const QString target = path("plain/page.png");
  try {
    WriteImageFile(target, colourPicture());
    QFAIL("no error raised");
  } catch (const EPlatformError &e) {
    QVERIFY2(e.Message().contains(QFileInfo(target).absoluteFilePath()), qPrintable(e.Message()));
  }
  QCOMPARE(ReadBytes(path("plain")), QByteArray("not a folder"));
}

// Uses its own temporary folder so the final listing, hidden files included, shows that nothing
// besides page.png was left behind.
void TestImageFile::failedWriteLeavesFileUntouched() {
  QTemporaryDir dir;
  const QString target = dir.filePath("page.png");
  WriteImageFile(target, colourPicture(16, 16));
  const QByteArray before = ReadBytes(target);
  // A file size limit far below the new file's size makes the write fail midway.
  rlimit old{};
  QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
  // Exceeding RLIMIT_FSIZE sends SIGXFSZ, whose default action ends the process; while it is
  // ignored, the write call fails with EFBIG instead.
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  // 4096 bytes, far under the PNG of 300 x 300 noise pixels, whose 270,000 bytes of colour
  // compress poorly.
  small.rlim_cur = 4096;
  QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
  bool raised = false;
  QString message;
  try {
    WriteImageFile(target, noisePicture(300, 300));
  } catch (const EPlatformError &e) {
    raised = true;
    message = e.Message();
  }
  // Limit and handler are restored before any check, so a failing check does not leave them in
  // force for later tests.
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  QVERIFY(raised);
  QVERIFY2(message.contains(QFileInfo(target).absoluteFilePath()), qPrintable(message));
  // The failed write must leave the old bytes in place.
  QCOMPARE(ReadBytes(target), before);
  QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"page.png"});
}

// Each row gives a target, a picture and a word the message must contain: writing GIF, an unknown
// or missing extension and a null picture are all refused.
void TestImageFile::refusedFormatsLeaveFileUntouched_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QImage>("image");
  QTest::addColumn<QString>("reason");
  QTest::newRow("gif") << "old.gif" << colourPicture() << "GIF";
  QTest::newRow("unknown extension") << "old.xyz" << colourPicture() << "xyz";
  QTest::newRow("no extension") << "old" << colourPicture() << "extension";
  QTest::newRow("null picture") << "old.png" << QImage() << "no picture";
}

// The file gets known content first; after the refused write it must hold exactly the same bytes.
void TestImageFile::refusedFormatsLeaveFileUntouched() {
  QFETCH(QString, name);
  QFETCH(QImage, image);
  QFETCH(QString, reason);
  QVERIFY(WriteBytes(path(name), "previous content"));
  try {
    WriteImageFile(path(name), image);
    QFAIL("no error raised");
  } catch (const EPlatformError &e) {
    QVERIFY2(e.Message().contains(reason), qPrintable(e.Message()));
  }
  QCOMPARE(ReadBytes(path(name)), QByteArray("previous content"));
}

// Builds main with a QCoreApplication rather than a GUI application and runs every slot of
// TestImageFile.
QTEST_GUILESS_MAIN(TestImageFile)
#include "tst_imagefile.moc"
