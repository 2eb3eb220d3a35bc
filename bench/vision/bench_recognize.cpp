// Recognising one picture through the program's recognition path
// (uRecognition.h), without the workspace: read the file, prepare it
// (enlarged when it records less than 900 dpi, 300 when it records none),
// recognise it with the program folder's trained data in a helper process.
// Prints the text, the times of each step, the peak resident memory of this
// process and the helper over the enlarged bitmap's bytes, and the whole
// against the `tesseract` command-line program run on the same enlarged
// picture with the same trained data, measured in this run: the prepared
// page recognised again by the helper that is ready (twice in a row), and
// the command line, in turn (--rounds N, 3 by default), the best of each.
//
//   bench_recognize <image> <language name> [--rect x,y,w,h] [--barcode] [--rounds N]
//   bench_recognize [--rounds N]   (draws its own test page)

#include "uBenchPage.h"
#include "uImageFile.h"
#include "uLangCodes.h"
#include "uRecognition.h"

#define ZX_USE_UTF8 1
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <thread>

namespace {

double Ms(const QElapsedTimer &t) { return double(t.nsecsElapsed()) / 1e6; }

long PeakRssKb() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// The peak resident memory of the recognition helpers now running.
double HelpersPeakKb() {
  double sum = 0;
  for (qint64 pid : VisionServiceTest::HelperPids()) {
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
      continue;
    for (const QByteArray &line : f.readAll().split('\n'))
      if (line.startsWith("VmHWM:"))
        sum += line.mid(6).trimmed().split(' ').value(0).toDouble();
  }
  return sum;
}

void DrawBarcode(QImage &page, QPoint at, ZXing::BarcodeFormat format, const std::string &content, int w, int h) {
  ZXing::BitMatrix m = ZXing::MultiFormatWriter(format).setMargin(0).encode(content, w, h);
  QPainter p(&page);
  for (int y = 0; y < m.height(); ++y)
    for (int x = 0; x < m.width(); ++x)
      if (m.get(x, y))
        p.fillRect(at.x() + x, at.y() + y, 1, 1, Qt::black);
}

// Half a letter page at 300 dpi: a paragraph in 12-point type, two barcodes.
QImage TestPage() {
  QImage page(2550, 1650, QImage::Format_RGB32);
  page.fill(Qt::white);
  DrawBenchText(page, 7, 200, 80);
  DrawBarcode(page, QPoint(150, 900), ZXing::BarcodeFormat::QRCode, "https://example.org/quillon", 450, 450);
  DrawBarcode(page, QPoint(900, 1000), ZXing::BarcodeFormat::Code128, "ZQ-0001-2024", 900, 200);
  return page;
}

// The system's load averages over 1, 5 and 15 minutes.
QString LoadAverage() {
  QFile f(QStringLiteral("/proc/loadavg"));
  if (!f.open(QIODevice::ReadOnly))
    return QStringLiteral("unknown");
  return QString::fromLatin1(f.readLine()).section(u' ', 0, 2);
}

void Usage() {
  fprintf(stderr, "usage: bench_recognize <image> <language name> [--rect x,y,w,h] [--barcode] [--rounds N]\n"
                  "       bench_recognize [--rounds N]   (draws its own test page)\n");
}

} // namespace

int main(int argc, char **argv) {
  setenv("OMP_THREAD_LIMIT", "1", 1);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  QStringList args = app.arguments().mid(1);

  QString imagePath;
  QString languageName = QStringLiteral("English");
  QRect rect;
  bool barcodes = false;
  QTemporaryDir temp;
  int rounds = 3;
  if (const qsizetype i = args.indexOf(QStringLiteral("--rounds")); i >= 0 && i + 1 < args.size()) {
    rounds = std::max(1, args[i + 1].toInt());
    args.remove(i, 2);
  }
  if (args.isEmpty()) {
    imagePath = temp.filePath(QStringLiteral("page.png"));
    WriteImageFile(imagePath, TestPage(), 300, 300);
    barcodes = true;
    printf("test page: %s\n", qPrintable(imagePath));
  } else {
    if (args.size() < 2) {
      Usage();
      return 2;
    }
    imagePath = args[0];
    languageName = args[1];
    for (int i = 2; i < args.size(); ++i) {
      if (args[i] == QLatin1String("--barcode")) {
        barcodes = true;
      } else if (args[i] == QLatin1String("--rect") && i + 1 < args.size()) {
        QStringList v = args[++i].split(',');
        if (v.size() != 4) {
          Usage();
          return 2;
        }
        rect = QRect(v[0].toInt(), v[1].toInt(), v[2].toInt(), v[3].toInt());
      } else {
        Usage();
        return 2;
      }
    }
  }

  SetVisionSearchFolder(QStringLiteral(ZQ_APP_DIR));
  const QString folder = TrainedDataFolder(QStringLiteral(ZQ_APP_DIR));
  const QString code = LanguageCode(languageName);
  if (code.isEmpty() || !QFile::exists(TrainedDataFile(folder, code))) {
    fprintf(stderr, "no trained data for \"%s\" in %s\n", qPrintable(languageName), qPrintable(folder));
    return 1;
  }

  try {
    TImageFileInfo info;
    QImage source = ReadImageFile(imagePath, &info);
    int dpi = info.DpiX > 0 ? info.DpiX : 300;
    QImage selection = rect.isValid() ? source.copy(rect) : source;

    QElapsedTimer total;
    total.start();
    QElapsedTimer step;
    step.start();
    QImage prepared = PrepareForRecognition(selection, dpi);
    double enlargeMs = Ms(step);

    // The first recognition of a run starts the helper, which loads the
    // plug-in and the trained data.
    step.restart();
    QString text = RecognizePrepared(prepared, folder, code);
    double firstMs = Ms(step);
    double totalMs = Ms(total);

    // The command-line program on the same enlarged picture.
    QString png = temp.filePath(QStringLiteral("enlarged.png"));
    WriteImageFile(png, prepared);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
    QString cliText;
    auto runCli = [&]() -> double {
      QProcess cli;
      cli.setProcessEnvironment(env);
      QElapsedTimer t;
      t.start();
      cli.start(QStringLiteral("tesseract"),
                {png, QStringLiteral("stdout"), QStringLiteral("-l"), code, QStringLiteral("--tessdata-dir"), folder,
                 QStringLiteral("--oem"), QStringLiteral("3"), QStringLiteral("--psm"), QStringLiteral("3")});
      if (!cli.waitForFinished(600000) || cli.exitStatus() != QProcess::NormalExit || cli.exitCode() != 0)
        throw EVisionError(
            ZV_E_FAIL, QStringLiteral("tesseract failed: %1").arg(QString::fromLocal8Bit(cli.readAllStandardError())));
      const double ms = Ms(t);
      cliText = QString::fromUtf8(cli.readAllStandardOutput());
      return ms;
    };

    // The prepared page recognised again by the helper that is ready, twice
    // in a row (the second as the next page of a batch finds the helper,
    // the first as after a pause, the command line's run), and by the
    // command line, taken in turn so that another program's load shifts
    // both alike; the best of each.
    const QString load = LoadAverage();
    double pausedMs = 1e300, againMs = 1e300, cliMs = 1e300;
    bool sameAgain = true;
    for (int i = 0; i < rounds; ++i) {
      step.restart();
      sameAgain = RecognizePrepared(prepared, folder, code) == text && sameAgain;
      pausedMs = std::min(pausedMs, Ms(step));
      step.restart();
      sameAgain = RecognizePrepared(prepared, folder, code) == text && sameAgain;
      againMs = std::min(againMs, Ms(step));
      cliMs = std::min(cliMs, runCli());
    }
    double peakKb = double(PeakRssKb()) + HelpersPeakKb();

    printf("---- text (%s, %s)\n%s----\n", qPrintable(languageName), qPrintable(code), qPrintable(text));
    printf("image            %d x %d, %d dpi%s; recognised at %d x %d\n", selection.width(), selection.height(), dpi,
           info.DpiX > 0 ? "" : " (none recorded)", prepared.width(), prepared.height());
    printf("enlargement      %9.1f ms\n", enlargeMs);
    printf("recognition      %9.1f ms first of run (helper started); again, best of %d%s: %.1f ms in a row, %.1f ms "
           "after a pause\n",
           firstMs, rounds, sameAgain ? "" : " (a different text)", againMs, pausedMs);
    printf("total            %9.1f ms (enlargement and first recognition)\n", totalMs);
    printf("tesseract CLI    %9.1f ms best of %d on the enlarged PNG (same text: %s)\n", cliMs, rounds,
           cliText.replace(QStringLiteral("\f"), QString()).simplified() == text.simplified() ? "yes" : "no");
    printf("ratio recognition again / CLI %.2f in a row (target <= 0.70), %.2f after a pause; total / CLI %.2f\n",
           againMs / cliMs, pausedMs / cliMs, totalMs / cliMs);
    double bitmapKb = double(prepared.sizeInBytes()) / 1024.0;
    printf("peak memory      %9.1f MB (this process and the helper) = %.2f x the enlarged bitmap (%.1f MB)\n",
           peakKb / 1024.0, peakKb / bitmapKb, bitmapKb / 1024.0);
    printf("machine load     %s at the start of the rounds, %s at the end (%u cores)\n", qPrintable(load),
           qPrintable(LoadAverage()), std::thread::hardware_concurrency());

    if (barcodes) {
      // Barcodes are read from the picture as it is, not enlarged.
      step.restart();
      const QList<TVisionBarcodeRead> list =
          VisionReadBarcodes(source, rect.isValid() ? ToVisionRect(rect) : TVisionRect{0, 0, 0, 0});
      double scanMs = Ms(step);
      printf("---- barcodes\n");
      for (int i = 0; i < list.size(); ++i)
        printf("%d. type:%s;value:%s\n", i + 1, qPrintable(list[i].Type), qPrintable(list[i].Value));
      printf("----\nbarcode reading  %9.1f ms\n", scanMs);
    }
  } catch (const std::exception &e) {
    fprintf(stderr, "%s\n", qPrintable(VisionFailureText(e)));
    fprintf(stderr, "(%s)\n", qPrintable(ExceptionMessage(e)));
    return 1;
  }
  return 0;
}
