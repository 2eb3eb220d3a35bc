// Filling the thumbnail list from a folder of 10,000 page scans and
// scrolling through it from end to end in a 980 x 660 view:
//   bench_fill [mixed|tiff|png|jpeg|webp] [count]
// The pages are real ones: pages of the Debian reference manual rendered
// with pdftoppm and written as scanners write them, a bilevel page of
// 3600 x 4800 as CCITT group 4 TIFF, a grey page of 2480 x 3508 (A4 at
// 300 dpi) as PNG and a colour page of the same size as JPEG. The folder
// holds one format, or these three in turn (mixed, the default); WebP
// (colour pages too) stands for the formats decoded at full size. Without
// the manual or pdftoppm the pages are drawn here instead.
//   - how long until FillFromDirectory returns, until the first image is read
//     in full (as the workspace does when it shows entry 0), and until every
//     thumbnail visible at the top is drawn;
//   - then the view jumps a screen at a time from the top to the bottom, and
//     then to random places: how long until every visible thumbnail is drawn
//     after each jump (target: within 1 s), how far resident memory rises
//     above its value after the fill at its peak (target: at most 150 MB),
//     and how much of that is still held at the end.
// The times are printed with their ratio to a reference measured in the same
// run: the visible thumbnails of one screen decoded one after the other on
// one thread with ReadThumbnail. For each format, one thumbnail is also
// timed against decoding its page in full and scaling it down, with the
// memory each way takes at its peak.
//
// The folders are made once in the temporary directory and reused by later
// runs: a dozen distinct pages of each format, each linked under many names
// (a link costs its decoding like a file of its own, and the folder takes a
// few tens of MB instead of gigabytes).

#include "uImageFile.h"
#include "uThumbListView.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QStandardPaths>
#include <QtConcurrent>
#include <algorithm>
#include <cstdio>
#include <numeric>
#include <tiffio.h>
#include <unistd.h>

namespace {

constexpr int DefaultImageCount = 10000;
constexpr int Distinct = 12;  // distinct pages of each format
constexpr int FirstPage = 40; // of the manual: pages of running text
constexpr int RandomJumps = 40;
const QSize BilevelSize(3600, 4800);
const QSize PageSize(2480, 3508);
const QSize ViewSize(980, 660);
const QString Manual = QStringLiteral("/usr/share/debian-reference/debian-reference.en.pdf");

struct TKind {
  const char *Name; // as given on the command line
  const char *Ext;  // of the files
  const char *What; // as printed
};
const TKind Kinds[] = {
    {"tiff", "tif", "bilevel G4 TIFF 3600x4800"},
    {"png", "png", "grey PNG 2480x3508"},
    {"jpeg", "jpg", "colour JPEG 2480x3508"},
    {"webp", "webp", "colour WebP 2480x3508"},
};
constexpr int MixedKinds = 3; // a mixed folder takes the scan formats, not WebP

// A page of text lines, drawn when the manual cannot be rendered.
QImage drawnPage(int n, QSize size, bool colour) {
  QImage page(size, QImage::Format_RGB32);
  page.fill(Qt::white);
  QPainter p(&page);
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(size.width() / 60);
  p.setFont(font);
  p.setPen(Qt::black);
  const int step = size.width() / 45;
  for (int line = 0; line * step < size.height() - 4 * step; ++line)
    p.drawText(size.width() / 12, 3 * step + line * step,
               QStringLiteral("The quick brown fox jumps over the lazy dog, line %1 of page %2.").arg(line + 1).arg(n));
  if (colour) {
    p.setPen(QColor::fromHsv((n * 37) % 360, 200, 200));
    font.setPixelSize(size.width() / 10);
    p.setFont(font);
    p.drawText(QRect(0, 0, size.width(), 3 * step), Qt::AlignCenter, QString::number(n));
  }
  return page;
}

// Page n of the manual as pdftoppm renders it; null when it cannot.
QImage renderedPage(int n, const QStringList &options, const QString &work) {
  if (!QFile::exists(Manual) || QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty())
    return {};
  const QString out = work + QStringLiteral("/render-%1").arg(n);
  QStringList args = options;
  args << QStringLiteral("-f") << QString::number(n) << QStringLiteral("-l") << QString::number(n)
       << QStringLiteral("-singlefile") << Manual << out;
  if (QProcess::execute(QStringLiteral("pdftoppm"), args) != 0)
    return {};
  QImage image;
  for (const char *ext : {".pbm", ".pgm", ".ppm"})
    if (QFile::exists(out + QLatin1String(ext))) {
      image.load(out + QLatin1String(ext));
      QFile::remove(out + QLatin1String(ext));
    }
  return image;
}

// The grain of paper and sensor that a scanned page has (and a rendered one
// lacks): a few levels up or down, the same for every run.
QImage withGrain(QImage page, int n) {
  QRandomGenerator rng{quint32(n)};
  const int bytes = page.width() * (page.depth() / 8);
  for (int y = 0; y < page.height(); ++y) {
    uchar *line = page.scanLine(y);
    for (int x = 0; x < bytes; ++x)
      line[x] = uchar(std::clamp(int(line[x]) + int(rng.bounded(7u)) - 3, 0, 255));
  }
  return page;
}

// A bilevel page written as a scanner does: CCITT group 4, one strip, 1 = black.
bool writeG4(const QImage &page, const QString &fileName) {
  const QImage mono = page.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
  const bool oneIsBlack = qGray(mono.color(1)) < 128;
  TIFF *tif = TIFFOpen(QFile::encodeName(fileName).constData(), "w");
  if (!tif)
    return false;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, mono.width());
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, mono.height());
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, mono.height());
  TIFFSetField(tif, TIFFTAG_XRESOLUTION, 400.0);
  TIFFSetField(tif, TIFFTAG_YRESOLUTION, 400.0);
  TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  QByteArray row(mono.bytesPerLine(), '\0');
  bool ok = true;
  for (int y = 0; y < mono.height() && ok; ++y) {
    const uchar *line = mono.constScanLine(y);
    for (qsizetype i = 0; i < row.size(); ++i)
      row[i] = char(oneIsBlack ? line[i] : ~line[i]);
    ok = TIFFWriteScanline(tif, row.data(), uint32_t(y), 0) == 1;
  }
  TIFFClose(tif);
  return ok;
}

bool makeSource(const TKind &kind, int n, const QString &fileName, const QString &work) {
  const QByteArray name(kind.Name);
  if (name == "tiff") {
    QImage page =
        renderedPage(n,
                     {QStringLiteral("-mono"), QStringLiteral("-scale-to-x"), QString::number(BilevelSize.width()),
                      QStringLiteral("-scale-to-y"), QString::number(BilevelSize.height())},
                     work);
    if (page.isNull())
      page = drawnPage(n, BilevelSize, false);
    return writeG4(page, fileName);
  }
  const bool grey = name == "png";
  QStringList options{QStringLiteral("-r"), QStringLiteral("300")};
  if (grey)
    options << QStringLiteral("-gray");
  QImage page = renderedPage(n, options, work);
  if (page.isNull())
    page = drawnPage(n, PageSize, !grey);
  page = withGrain(page.convertToFormat(grey ? QImage::Format_Grayscale8 : QImage::Format_RGB888), n);
  if (grey)
    return page.convertToFormat(QImage::Format_Grayscale8).save(fileName, "PNG");
  if (name == "webp")
    return page.convertToFormat(QImage::Format_RGB32).save(fileName, "WEBP", 80);
  return page.convertToFormat(QImage::Format_RGB888).save(fileName, "JPEG", 90);
}

// The distinct pages of every format, made once (a page made already is
// kept: the folders link to it).
QString prepareSources() {
  const QString dir = QDir::temp().filePath(QStringLiteral("zq-bench-thumbs-pages"));
  const QString done = dir + QStringLiteral("/.complete");
  if (QFile::exists(done))
    return dir;
  std::printf("making %d pages of each format in %s ...\n", Distinct, qPrintable(dir));
  std::fflush(stdout);
  QDir().mkpath(dir);
  QList<std::pair<const TKind *, int>> jobs;
  for (const TKind &kind : Kinds)
    for (int n = 0; n < Distinct; ++n)
      jobs.append({&kind, FirstPage + n});
  std::atomic<int> failed{0};
  QtConcurrent::blockingMap(jobs, [&](const std::pair<const TKind *, int> &job) {
    const QString file = dir + QStringLiteral("/page-%1.%2").arg(job.second).arg(QLatin1String(job.first->Ext));
    if (!QFile::exists(file) && !makeSource(*job.first, job.second, file, dir))
      ++failed;
  });
  if (failed.load() == 0) {
    QFile marker(done);
    marker.open(QIODevice::WriteOnly);
  }
  return dir;
}

QString sourceFile(const QString &sources, const TKind &kind, int i) {
  return sources + QStringLiteral("/page-%1.%2").arg(FirstPage + i % Distinct).arg(QLatin1String(kind.Ext));
}

// The folder of `count` pages: of one kind, or of all three in turn.
QString prepareFolder(const QString &sources, const QString &kindName, int count) {
  const QString dir = QDir::temp().filePath(QStringLiteral("zq-bench-thumbs-%1-%2").arg(kindName).arg(count));
  const QString done = dir + QStringLiteral("/.complete");
  if (QFile::exists(done))
    return dir;
  std::printf("linking %d pages in %s ...\n", count, qPrintable(dir));
  std::fflush(stdout);
  QDir().mkpath(dir);
  for (int i = 1; i <= count; ++i) {
    const TKind *kind = &Kinds[(i - 1) % MixedKinds];
    int page = (i - 1) / MixedKinds;
    for (const TKind &k : Kinds)
      if (kindName == QLatin1String(k.Name)) {
        kind = &k;
        page = i - 1;
      }
    const QString source = sourceFile(sources, *kind, page);
    const QString name = dir + QStringLiteral("/IMG_%1.%2").arg(i).arg(QLatin1String(kind->Ext));
    QFile::remove(name);
    if (::link(QFile::encodeName(source).constData(), QFile::encodeName(name).constData()) != 0)
      QFile::copy(source, name);
  }
  QFile marker(done);
  marker.open(QIODevice::WriteOnly);
  return dir;
}

double statusMb(const char *field) {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly))
    return 0;
  for (const QByteArray &line : status.readAll().split('\n'))
    if (line.startsWith(field))
      return line.mid(int(qstrlen(field))).trimmed().split(' ').first().toDouble() / 1024;
  return 0;
}

double residentMb() { return statusMb("VmRSS:"); }
double peakMb() { return statusMb("VmHWM:"); }

// The peak from now on (Linux 4.0 and later; else the peak stays the one so far).
void resetPeak() {
  QFile clear(QStringLiteral("/proc/self/clear_refs"));
  if (clear.open(QIODevice::WriteOnly))
    clear.write("5");
}

bool allVisibleDrawn(const TThumbListView &view) {
  const QList<int> visible = view.VisibleImages();
  return !visible.isEmpty() && std::all_of(visible.cbegin(), visible.cend(), [&](int i) {
    const TThumbState s = view.List()->PictureState(i);
    return s == TThumbState::Ready || s == TThumbState::Empty;
  });
}

// Waits until every visible thumbnail is drawn; the milliseconds it took.
double waitForVisible(TThumbListView &view) {
  QElapsedTimer clock;
  clock.start();
  QCoreApplication::processEvents();
  while (!allVisibleDrawn(view))
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  view.viewport()->repaint(); // the last pictures handed over are drawn
  return clock.nsecsElapsed() / 1e6;
}

double median(QList<double> v) {
  std::sort(v.begin(), v.end());
  return v.isEmpty() ? 0 : v.at(v.size() / 2);
}

// One thumbnail of a page against its full decode scaled down, on this
// thread: the times and the peak memory above the start of each.
void comparePerFormat(const QString &sources, QSize box) {
  std::printf("one page on one thread: thumbnail against full decode and scale (the reference)\n");
  for (const TKind &kind : Kinds) {
    const QString file = sourceFile(sources, kind, 0);
    ReadThumbnail(file, box); // the file in the page cache, the decoders loaded
    double base = residentMb();
    resetPeak();
    QElapsedTimer clock;
    clock.start();
    const QImage full = ReadImageFile(file).scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    const double fullMs = clock.nsecsElapsed() / 1e6;
    const double fullPeak = peakMb() - base;
    base = residentMb();
    resetPeak();
    clock.restart();
    const QImage thumb = ReadThumbnail(file, box);
    const double thumbMs = clock.nsecsElapsed() / 1e6;
    const double thumbPeak = peakMb() - base;
    if (thumb.isNull() || full.isNull())
      std::printf("warning: %s could not be read\n", qPrintable(file));
    std::printf("  %-28s thumbnail %7.1f ms %6.1f MB   full %7.1f ms %6.1f MB   ratio %.3f\n", kind.What, thumbMs,
                thumbPeak, fullMs, fullPeak, thumbMs / fullMs);
  }
}

} // namespace

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const QStringList args = QCoreApplication::arguments();
  const QString kindName = args.size() > 1 ? args.at(1) : QStringLiteral("mixed");
  const int count = args.size() > 2 ? std::max(1, args.at(2).toInt()) : DefaultImageCount;
  const bool known =
      kindName == QLatin1String("mixed") ||
      std::any_of(std::begin(Kinds), std::end(Kinds), [&](auto &k) { return kindName == QLatin1String(k.Name); });
  if (!known) {
    std::fprintf(stderr, "usage: bench_fill [mixed|tiff|png|jpeg|webp] [count]\n");
    return 2;
  }
  const QString sources = prepareSources();
  const QString dir = prepareFolder(sources, kindName, count);

  TThumbListView view;
  TThumbList *list = view.List();
  list->SetStoreType(ietThumb);
  list->SetThumbWidth(180);
  list->SetThumbHeight(200);
  view.SetGridWidth(-1);
  view.resize(ViewSize);
  view.show();
  QCoreApplication::processEvents();

  QElapsedTimer clock;
  clock.start();
  list->FillFromDirectory(dir);
  const double fillMs = clock.nsecsElapsed() / 1e6;
  // Memory is measured from here: the list filled, no picture made yet.
  const double afterFill = residentMb();
  resetPeak();
  list->SetSelectedImage(0); // the workspace shows the first image after a folder import
  view.scrollToTop();
  const bool firstRead = !ReadImageFile(list->ImageFileName(0)).isNull();
  const double firstMs = clock.nsecsElapsed() / 1e6;
  waitForVisible(view);
  const double visibleMs = clock.nsecsElapsed() / 1e6;
  const QList<int> visible = view.VisibleImages();

  // A screen at a time to the end, then random places.
  QScrollBar *bar = view.verticalScrollBar();
  QList<double> pageJumps;
  QList<double> randomJumps;
  const int step = std::max(1, view.viewport()->height());
  for (int value = step; value <= bar->maximum() + step - 1; value += step) {
    bar->setValue(std::min(value, bar->maximum()));
    pageJumps << waitForVisible(view);
  }
  QRandomGenerator rng(11);
  for (int i = 0; i < RandomJumps; ++i) {
    bar->setValue(static_cast<int>(rng.bounded(bar->maximum() + 1)));
    randomJumps << waitForVisible(view);
  }
  const double peak = peakMb();
  // What is still held once the last pictures are in and the workers are idle.
  QElapsedTimer settle;
  settle.start();
  while (list->ThreadPool().activeThreadCount() > 0 && settle.elapsed() < 10000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  QCoreApplication::processEvents();
  const double end = residentMb();

  // The reference: one screen of thumbnails decoded one after the other.
  QElapsedTimer ref;
  ref.start();
  qint64 pixels = 0;
  for (int i : visible)
    pixels += ReadThumbnail(list->ImageFileName(i), list->ThumbSize()).width();
  const double referenceMs = ref.nsecsElapsed() / 1e6;
  if (!firstRead || pixels == 0)
    std::printf("warning: pictures could not be read\n");

  std::printf("bench_fill: %d images (%s), view %dx%d, thumbnails %dx%d, %d visible at once\n", count,
              qPrintable(kindName), ViewSize.width(), ViewSize.height(), list->ThumbWidth(), list->ThumbHeight(),
              int(visible.size()));
  std::printf("reference: %d visible thumbnails decoded one after the other on one thread: %.1f ms\n",
              int(visible.size()), referenceMs);
  auto line = [&](const char *what, double ms) {
    std::printf("%-52s %9.1f ms   ratio %.3f\n", what, ms, ms / referenceMs);
  };
  line("FillFromDirectory returned", fillMs);
  line("first image read in full", firstMs);
  line("every visible thumbnail drawn", visibleMs);
  const QString pages = QStringLiteral("%1 jumps of a screen to the end: median").arg(pageJumps.size());
  line(qPrintable(pages), median(pageJumps));
  line("   slowest (target: within 1000 ms)",
       pageJumps.isEmpty() ? 0 : *std::max_element(pageJumps.cbegin(), pageJumps.cend()));
  const QString random = QStringLiteral("%1 jumps to random places: median").arg(randomJumps.size());
  line(qPrintable(random), median(randomJumps));
  line("   slowest (target: within 1000 ms)", *std::max_element(randomJumps.cbegin(), randomJumps.cend()));
  std::printf(
      "resident memory after the fill %.0f MB; peak above it while drawing and scrolling %.0f MB (target: at most "
      "150 MB); still above it at the end %.0f MB; pictures kept %.1f MB\n",
      afterFill, peak - afterFill, end - afterFill, list->PictureBytes() / 1048576.0);
  comparePerFormat(sources, list->ThumbSize());
  return 0;
}
