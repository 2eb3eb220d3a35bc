// Refusing a damaged picture file of any size: for each format, a header
// that claims a picture of 15000 x 15000 pixels (or the first piece of one)
// is followed by a hole, once in a file of 1 MB (the reference) and once in
// a sparse file of hundreds of megabytes. Given for each: the time of the
// refusal (best of three), the bytes the reader pulled from the file, and
// the peak resident memory it took; the ratio of the large file's time over
// the reference's shows whether the refusal depends on the file's size.

#include "uException.h"
#include "uImageFile.h"
#include "uImgTestFiles.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

namespace {

// A counter of /proc/self/io or /proc/self/status (kB for the latter).
qint64 procValue(const char *file, const char *key) {
  QFile f(QString::fromLatin1(file));
  if (!f.open(QIODevice::ReadOnly))
    return -1;
  for (const QByteArray &line : f.readAll().split('\n'))
    if (line.startsWith(key))
      return line.mid(qstrlen(key)).trimmed().split(' ').first().toLongLong();
  return -1;
}
bool resetPeak() {
  QFile f(QStringLiteral("/proc/self/clear_refs"));
  return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}

struct TRefusal {
  double BestMs = 1e30;
  qint64 BytesRead = 0;
  qint64 PeakKb = 0;
  bool Refused = true;
};

TRefusal refuse(const QString &name, const QByteArray &head, qint64 size) {
  {
    QFile f(name);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(head) != head.size() || !f.resize(size))
      std::fprintf(stderr, "cannot write %s\n", qPrintable(name));
  }
  TRefusal out;
  for (int round = 0; round < 3; ++round) {
    resetPeak();
    const qint64 rssBefore = procValue("/proc/self/status", "VmRSS:");
    const qint64 readBefore = procValue("/proc/self/io", "rchar:");
    QElapsedTimer t;
    t.start();
    try {
      ReadImageFile(name);
      out.Refused = false;
    } catch (const EPlatformError &) {
    }
    out.BestMs = std::min(out.BestMs, t.nsecsElapsed() / 1e6);
    out.BytesRead = procValue("/proc/self/io", "rchar:") - readBefore;
    out.PeakKb = std::max(out.PeakKb, procValue("/proc/self/status", "VmHWM:") - rssBefore);
  }
  QFile::remove(name);
  return out;
}

} // namespace

int main(int argc, char **argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  QTemporaryDir dir;
  QImage small(64, 64, QImage::Format_RGB32);
  small.fill(qRgb(200, 30, 40));
  WriteImageFile(dir.filePath("small.jp2"), small);
  QFile jp2(dir.filePath("small.jp2"));
  if (!dir.isValid() || !jp2.open(QIODevice::ReadOnly))
    return 1;
  // The decoders' plug-ins are loaded before anything is measured.
  for (const char *format : {"png", "jpg", "tif", "webp", "bmp", "ppm", "pam"}) {
    WriteImageFile(dir.filePath(QStringLiteral("warm.") + format), small);
    ReadImageFile(dir.filePath(QStringLiteral("warm.") + format));
  }
  std::printf("%-46s %9s %9s %7s %10s %9s\n", "damaged file", "1 MB ms", "large ms", "ratio", "read kB", "peak MB");
  bool allRefused = true;
  for (const ImgTestFiles::TDamagedFile &f : ImgTestFiles::DamagedLargeFiles(small, jp2.readAll())) {
    const QString name = dir.filePath(QString::fromLatin1(f.Name));
    const TRefusal reference = refuse(name, f.Head, qint64(1) << 20);
    const TRefusal large = refuse(name, f.Head, f.Size);
    allRefused = allRefused && reference.Refused && large.Refused;
    std::printf("%-46s %9.2f %9.2f %7.2f %10lld %9.1f%s\n", f.Description, reference.BestMs, large.BestMs,
                large.BestMs / std::max(reference.BestMs, 0.001), static_cast<long long>(large.BytesRead / 1024),
                large.PeakKb / 1024.0, large.Refused ? "" : "  NOT REFUSED");
  }
  return allRefused ? 0 : 1;
}
