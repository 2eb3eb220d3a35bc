// How long the window's event loop stalls while the workspace shows a page,
// and while it recognises all pages. The pages are A4 at 300 dpi (2480 x
// 3508), made on the spot in three kinds: a grey PNG, a black-and-white TIFF
// compressed with CCITT group 4, and a colour JPEG. For each kind the bench
// prints the longest stall while pages are shown in turn (the paints that
// follow included) and while recognise all runs over them, each against a
// reference measured in the same run on the same files: the plain decode of
// the file on one thread, and that decode with the conversion of the whole
// picture for painting (what showing a page cost the window before).
// Target: a stall of at most 100 ms.
//
//   bench_pagestall [--pages N] [--rounds N] [--workers N] [--no-ocr]

#include "uApplication.h"
#include "uBenchPage.h"
#include "uDMMain.h"
#include "uDialogs.h"
#include "uFraModuleOCR.h"
#include "uIEBitmap.h"
#include "uIEDocument.h"
#include "uImageFile.h"
#include "uRecognitionBatch.h"
#include "uRichViewEdit.h"
#include "uThumbList.h"
#include "uVisionService.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <tiffio.h>

namespace {

constexpr int PageWidth = 2480; // A4 at 300 dpi
constexpr int PageHeight = 3508;
constexpr double TargetMs = 100;

class TPrintingDialogs : public TDialogs {
public:
  int Count = 0;
  int MessageBox(QWidget *, const QString &text, const QString &, unsigned) override {
    Report(text);
    return IDOK;
  }
  void ErrorDialog(QWidget *, const QString &text) override { Report(text); }
  QStringList OpenFiles(QWidget *, const TFileDialogRequest &) override { return {}; }
  QString SaveFile(QWidget *, const TFileDialogRequest &) override { return {}; }
  QString ChooseFolder(QWidget *, const TFileDialogRequest &) override { return {}; }
  int ExecDialog(QDialog *) override { return 0; }

private:
  void Report(const QString &text) {
    ++Count;
    std::fprintf(stderr, "message: %s\n", qPrintable(text));
  }
};

// A copy of the built program folder; the trained data linked.
QString MakeProgramFolder(const QString &root) {
  const QString dest = root + QStringLiteral("/app/");
  const QString src = QStringLiteral(ZQ_APP_DIR);
  QDirIterator it(src, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
  QDir().mkpath(dest);
  while (it.hasNext()) {
    const QString from = it.next();
    const QString rel = from.mid(src.size());
    if (it.fileInfo().isDir())
      QDir().mkpath(dest + rel);
    else if (rel.startsWith(QLatin1String("ocrlangs/")))
      QFile::link(it.fileInfo().canonicalFilePath(), dest + rel);
    else if (!rel.endsWith(QLatin1String(".so")) && rel != QLatin1String(VisionHelperName))
      QFile::copy(from, dest + rel);
  }
  QDir().mkpath(dest + QStringLiteral("temp"));
  return dest;
}

enum TKind { kGreyPng, kG4Tiff, kColourJpeg };
const char *KindName(TKind k) {
  switch (k) {
  case kGreyPng:
    return "grey PNG";
  case kG4Tiff:
    return "1-bit G4 TIFF";
  case kColourJpeg:
    return "colour JPEG";
  }
  return "";
}

// A page of text, page `n` with lines of its own.
QImage MakePage(TKind kind, int n) {
  const bool colour = kind == kColourJpeg;
  QImage page(PageWidth, PageHeight, colour ? QImage::Format_RGB32 : QImage::Format_Grayscale8);
  page.fill(colour ? QColor(246, 240, 226) : QColor(Qt::white));
  if (colour) {
    // A coloured heading band and a photograph-like patch, as scans of
    // printed pages have.
    QPainter p(&page);
    QLinearGradient band(0, 0, PageWidth, 0);
    band.setColorAt(0, QColor(30, 90, 160));
    band.setColorAt(1, QColor(180, 40, 60));
    p.fillRect(QRect(150, 80, PageWidth - 300, 120), band);
    QRadialGradient photo(QPointF(1800, 2900), 500);
    photo.setColorAt(0, QColor(240, 200, 80));
    photo.setColorAt(1, QColor(40, 120, 60));
    p.fillRect(QRect(1300, 2500, 1000, 800), photo);
  }
  DrawBenchText(page, 22, 300 + 10 * n, 130);
  // The grain of scanned paper: a little noise on every pixel (which is
  // also what makes a scan's file large and slow to decode).
  std::minstd_rand noise(1234u + unsigned(n));
  for (int y = 0; y < page.height(); ++y) {
    uchar *line = page.scanLine(y);
    const qsizetype bytes = page.bytesPerLine();
    for (qsizetype x = 0; x < bytes; ++x) {
      if (colour && x % 4 == 3)
        continue; // the unused byte of RGB32
      const int v = line[x] + int(noise() % 13) - 6;
      line[x] = uchar(std::clamp(v, 0, 255));
    }
  }
  return page;
}

// Writes a 1-bit picture of `page` (dark below 128) as a TIFF compressed
// with CCITT group 4, recording 300 dpi.
void WriteG4Tiff(const QString &path, const QImage &page) {
  const QImage grey = page.convertToFormat(QImage::Format_Grayscale8);
  TIFF *tif = TIFFOpen(QFile::encodeName(path).constData(), "w");
  if (!tif)
    qFatal("cannot write %s", qPrintable(path));
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(grey.width()));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(grey.height()));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(1));
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_MINISWHITE));
  TIFFSetField(tif, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_CCITTFAX4));
  TIFFSetField(tif, TIFFTAG_FILLORDER, uint16_t(FILLORDER_MSB2LSB));
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(grey.height()));
  TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, uint16_t(RESUNIT_INCH));
  TIFFSetField(tif, TIFFTAG_XRESOLUTION, 300.0f);
  TIFFSetField(tif, TIFFTAG_YRESOLUTION, 300.0f);
  std::vector<unsigned char> row(size_t((grey.width() + 7) / 8));
  for (int y = 0; y < grey.height(); ++y) {
    std::fill(row.begin(), row.end(), 0);
    const uchar *line = grey.constScanLine(y);
    for (int x = 0; x < grey.width(); ++x)
      if (line[x] < 128)
        row[size_t(x / 8)] |= uchar(0x80 >> (x % 8));
    if (TIFFWriteScanline(tif, row.data(), uint32_t(y), 0) < 0)
      qFatal("cannot write %s", qPrintable(path));
  }
  TIFFClose(tif);
}

QString WritePage(const QString &folder, TKind kind, int n) {
  const QImage page = MakePage(kind, n);
  switch (kind) {
  case kGreyPng: {
    const QString file = QStringLiteral("%1/grey%2.png").arg(folder).arg(n, 2, 10, QLatin1Char('0'));
    WriteImageFile(file, page, 300, 300);
    return file;
  }
  case kG4Tiff: {
    const QString file = QStringLiteral("%1/bw%2.tif").arg(folder).arg(n, 2, 10, QLatin1Char('0'));
    WriteG4Tiff(file, page);
    return file;
  }
  case kColourJpeg: {
    const QString file = QStringLiteral("%1/colour%2.jpg").arg(folder).arg(n, 2, 10, QLatin1Char('0'));
    WriteImageFile(file, page, 300, 300);
    return file;
  }
  }
  return {};
}

double Ms(qint64 ns) { return double(ns) / 1e6; }

// The longest gap between two turns of the event loop while it is
// measured: a timer due every millisecond notes each turn.
class TStallMeter {
public:
  TStallMeter() {
    FClock.start();
    FTimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&FTimer, &QTimer::timeout, [this] { Note(); });
  }
  void Start() {
    FLongest = 0;
    FLast = FClock.nsecsElapsed();
    FTimer.start(1);
  }
  double StopMs() {
    Note();
    FTimer.stop();
    return Ms(FLongest);
  }

private:
  void Note() {
    const qint64 now = FClock.nsecsElapsed();
    FLongest = std::max(FLongest, now - FLast);
    FLast = now;
  }
  QElapsedTimer FClock;
  QTimer FTimer;
  qint64 FLast = 0;
  qint64 FLongest = 0;
};

// Lets the event loop run for `ms` (the paints of what was shown happen).
void Settle(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// The fastest of three plain decodes of a file, and of three decodes with
// the conversion of the whole picture for painting, on this thread.
void References(const QString &file, double &decodeMs, double &decodeAndConvertMs) {
  decodeMs = decodeAndConvertMs = 1e300;
  for (int i = 0; i < 3; ++i) {
    QElapsedTimer t;
    t.start();
    const QImage image = ReadImageFile(file);
    decodeMs = std::min(decodeMs, Ms(t.nsecsElapsed()));
    t.restart();
    TIEDocument doc;
    doc.IO().LoadFromFile(file);
    const QImage shown = doc.IEBitmap()->DisplayImage();
    decodeAndConvertMs = std::min(decodeAndConvertMs, Ms(t.nsecsElapsed()));
    if (image.isNull() || shown.isNull())
      qFatal("cannot read %s", qPrintable(file));
  }
}

struct TResult {
  double DecodeMs = 0;
  double ConvertMs = 0;
  double ShowStallMs = 0;
  double OcrStallMs = 0;
  double OcrMs = 0;
  bool OcrRun = false;
};

} // namespace

int main(int argc, char **argv) {
  setenv("OMP_THREAD_LIMIT", "1", 1);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  TApplication app(argc, argv);
  const QStringList args = TApplication::arguments().mid(1);
  auto intArg = [&](const char *name, int fallback, int least) {
    const qsizetype i = args.indexOf(QLatin1String(name));
    return i >= 0 && i + 1 < args.size() ? std::max(least, args[i + 1].toInt()) : fallback;
  };
  const int pages = intArg("--pages", 2, 2);
  const int rounds = intArg("--rounds", 4, 1);
  const bool ocr = !args.contains(QStringLiteral("--no-ocr"));
  // Workers recognising ahead: as configured (one per core) unless given.
  if (args.contains(QStringLiteral("--workers")))
    TRecognitionBatch::SetWorkers(intArg("--workers", -1, 0));

  QTemporaryDir temp;
  auto *dialogs = new TPrintingDialogs;
  SetDialogs(std::unique_ptr<TDialogs>(dialogs));
  const QString appDir = MakeProgramFolder(temp.path());
  auto dm = std::make_unique<TdmMain>(nullptr, appDir);
  SetVisionSearchFolder(QStringLiteral(ZQ_APP_DIR));
  auto fra = std::make_unique<TfraModuleOCR>();
  fraModuleOCR = fra.get();
  fra->InitModuleLayout();
  fra->resize(980, 600);
  fra->show();
  fra->SetOCRView(VBoth); // as the recognise commands leave it
  Settle(200);

  std::printf("A4 pages at 300 dpi (%d x %d), %d of each kind; %d rounds of showing each page; platform %s\n",
              PageWidth, PageHeight, pages, rounds, qPrintable(TApplication::platformName()));
  TStallMeter meter;
  QList<TResult> results;
  const TKind kinds[] = {kGreyPng, kG4Tiff, kColourJpeg};
  for (TKind kind : kinds) {
    const QString folder = temp.filePath(QString::number(int(kind)));
    QDir().mkpath(folder);
    QStringList files;
    for (int n = 0; n < pages; ++n)
      files << WritePage(folder, kind, n);
    TResult r;
    References(files.first(), r.DecodeMs, r.ConvertMs);

    fra->imgMViewListItems->Clear();
    for (const QString &f : files)
      fra->AddImageFile(f);
    Settle(100);
    // Each page in turn, as the user picks them; the paints that follow
    // count as well.
    for (int round = 0; round < rounds; ++round)
      for (int i = 0; i < pages; ++i) {
        meter.Start();
        fra->ShowImage(i);
        Settle(150);
        r.ShowStallMs = std::max(r.ShowStallMs, meter.StopMs());
      }
    if (ocr) {
      fra->rveResult->ClearAll();
      const int messages = dialogs->Count;
      QElapsedTimer t;
      t.start();
      meter.Start();
      fra->OCRAll(QStringLiteral("English"));
      Settle(150);
      r.OcrStallMs = meter.StopMs();
      r.OcrMs = Ms(t.nsecsElapsed());
      r.OcrRun = dialogs->Count == messages;
    }
    results.append(r);
  }

  bool ok = true;
  std::printf("%-14s %10s %12s %12s %7s %7s %12s %7s %7s\n", "kind", "decode ms", "+convert ms", "show stall", "/dec",
              "/+conv", "recall stall", "/dec", "/+conv");
  for (int k = 0; k < int(results.size()); ++k) {
    const TResult &r = results[k];
    std::printf("%-14s %10.1f %12.1f %9.1f ms %7.2f %7.2f", KindName(kinds[k]), r.DecodeMs, r.ConvertMs, r.ShowStallMs,
                r.ShowStallMs / r.DecodeMs, r.ShowStallMs / r.ConvertMs);
    if (ocr)
      std::printf(" %9.1f ms %7.2f %7.2f  (recognise all %.0f ms%s)", r.OcrStallMs, r.OcrStallMs / r.DecodeMs,
                  r.OcrStallMs / r.ConvertMs, r.OcrMs, r.OcrRun ? "" : ", with messages");
    std::printf("\n");
    ok = ok && r.ShowStallMs <= TargetMs && (!ocr || (r.OcrStallMs <= TargetMs && r.OcrRun));
  }
  std::printf("target: every stall at most %.0f ms: %s\n", TargetMs, ok ? "met" : "NOT met");
  std::printf("(decode: the plain decode of the file on one thread; +convert: the decode with the conversion of\n"
              " the whole picture for painting, which the window did itself when it showed a page)\n");
  fra.reset();
  dm.reset();
  return ok ? 0 : 1;
}
