// The recognition plug-in run in the program's helper processes: text and
// barcodes come back as the plug-in gives them; damaged trained data, a
// damaged plug-in file and an engine that faults, aborts or hangs each end
// one operation with the failure to show, and the next operation works.

#include "uVisionProtocol.h"
#include "uVisionService.h"

#define ZX_USE_UTF8 1
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>
#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace {

QString OcrFolder() { return QStringLiteral(ZQ_APP_DIR "ocrlangs/"); }

QImage TextImage(const QString &line, QSize size = QSize(900, 120)) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(40);
  p.setFont(font);
  p.setPen(Qt::black);
  p.drawText(QRect(30, 0, size.width() - 30, size.height()), Qt::AlignLeft | Qt::AlignVCenter, line);
  return image;
}

QString Recognize(const QImage &image, const QString &code = QStringLiteral("eng"),
                  const QString &folder = OcrFolder()) {
  return VisionRecognize(image, TVisionRect{}, folder, code).simplified();
}

// A program folder of its own: the helper, and the plug-in file given.
struct TFolder {
  QTemporaryDir Dir;
  explicit TFolder(const QByteArray &plugin) {
    const QString helper = Dir.filePath(QLatin1String(VisionHelperName));
    QFile::copy(QStringLiteral(ZQ_APP_DIR) + QLatin1String(VisionHelperName), helper);
    QFile::setPermissions(helper, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    Put(plugin);
  }
  void Put(const QByteArray &plugin) const {
    QFile f(Dir.filePath(QStringLiteral("libzvision.so")));
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
      f.write(plugin);
  }
  QString Path() const { return Dir.path() + u'/'; }
};

QByteArray FileBytes(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Runs `body`, which must raise E; returns its message and the text to show.
template <class E, class F> QPair<QString, QString> Expect(F body) {
  try {
    body();
  } catch (const E &e) {
    return {e.Message(), VisionFailureText(e)};
  } catch (const std::exception &e) {
    return {QStringLiteral("other failure: ") + ExceptionMessage(e), QString()};
  }
  return {QStringLiteral("no failure"), QString()};
}

const QString FirstText = QStringLiteral(
    "An error was encountered processing this image. Ensure you are using the latest version of the IEVision plug-in.");

// The offset of the neural-network model inside a trained-data file (entry
// 17 of its table), or -1.
qint64 LstmOffset(const QByteArray &data) {
  auto word = [&](qsizetype at, int bytes) {
    quint64 v = 0;
    for (int i = bytes - 1; i >= 0; --i)
      v = (v << 8) | quint8(data[at + i]);
    return v;
  };
  if (data.size() < 4 + 8 * 18 || word(0, 4) < 18)
    return -1;
  auto offset = qint64(word(4 + 8 * 17, 8));
  return offset > 0 && offset + 64 < data.size() ? offset : -1;
}

} // namespace

class TestVisionService : public QObject {
  Q_OBJECT

private slots:
  // Every test starts with the plug-in loaded nowhere: no helper kept, none
  // of the earlier loads noted.
  void init() {
    VisionServiceTest::StopIdleHelpers();
    QVERIFY(VisionLoaderTest::Unload());
    SetVisionSearchFolder(QStringLiteral(ZQ_APP_DIR));
    VisionLoaderTest::SetSystemSearch(false);
    VisionServiceTest::SetTimeouts(60000, 120000, 120000);
  }

  // Text and progress from a helper, which is kept for the next request.
  void recognisesInAKeptHelper() {
    QList<int> progress;
    QCOMPARE(VisionRecognize(TextImage("kept for later"), TVisionRect{}, OcrFolder(), "eng", ZV_MODE_DEFAULT,
                             [&](int p) { progress << p; })
                 .simplified(),
             QStringLiteral("kept for later"));
    QVERIFY(!progress.isEmpty());
    for (int i = 1; i < progress.size(); ++i)
      QVERIFY(progress[i] >= progress[i - 1] && progress[i] <= 100);
    const int started = VisionServiceTest::HelpersStarted();
    QCOMPARE(Recognize(TextImage("and used again")), QStringLiteral("and used again"));
    QCOMPARE(VisionServiceTest::HelpersStarted(), started);
    QVERIFY(VisionPluginFile() == QStringLiteral(ZQ_APP_DIR "libzvision.so"));
  }

  // A helper keeps the memory of a recognition (several times its picture)
  // for the next request, and gives it back to the system once no request
  // has come for a while.
  void idleHelperGivesItsMemoryBack() {
#ifdef __SANITIZE_ADDRESS__
    QSKIP("The sanitizer's allocator keeps the memory of its own (its quarantine) whatever the C library's does");
#endif
    // Colour paper: the plug-in and the engine hold the page in 32 bits
    // (in blocks the heap keeps).
    QImage page(2400, 1800, QImage::Format_RGB32);
    page.fill(QColor(250, 240, 215));
    {
      QPainter p(&page);
      QFont font(QStringLiteral("DejaVu Sans"));
      font.setPixelSize(60);
      p.setFont(font);
      p.setPen(QColor(20, 20, 90));
      p.drawText(QPoint(200, 400), QStringLiteral("memory given back"));
    }
    QCOMPARE(Recognize(page), QStringLiteral("memory given back"));
    const QList<qint64> pids = VisionServiceTest::HelperPids();
    QCOMPARE(pids.size(), 1);
    auto residentMb = [pid = pids[0]] {
      QFile f(QStringLiteral("/proc/%1/status").arg(pid));
      if (!f.open(QIODevice::ReadOnly))
        return -1.0;
      for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
          return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
      return -1.0;
    };
    // The helper has finished with the recognition once it has answered
    // the request after it.
    QVERIFY(VisionCheckTrainedData(OcrFolder(), QStringLiteral("eng")));
    QCOMPARE(VisionServiceTest::HelperPids(), pids);
    const double kept = residentMb();
    const double pageMb = double(page.sizeInBytes()) / (1024.0 * 1024.0);
    QTRY_VERIFY_WITH_TIMEOUT(residentMb() >= 0 && residentMb() < kept - pageMb, 30000);
    QCOMPARE(Recognize(TextImage("and serves again")), QStringLiteral("and serves again"));
  }

  // A picture made in the helper's memory is read from there, and what is
  // drawn into it later is read too; a copy of it that was drawn into holds
  // pixels of its own, which are read, while the first keeps its own.
  void sharedPictureIsReadAsItIsNow() {
    auto draw = [](QImage &image, const QString &line) {
      image.fill(Qt::white);
      QPainter p(&image);
      QFont font(QStringLiteral("DejaVu Sans"));
      font.setPixelSize(40);
      p.setFont(font);
      p.setPen(Qt::black);
      p.drawText(QRect(30, 0, image.width() - 30, image.height()), Qt::AlignLeft | Qt::AlignVCenter, line);
    };
    for (QImage::Format format : {QImage::Format_Grayscale8, QImage::Format_RGB32}) {
      QImage shared = VisionSharedPicture(QSize(901, 120), format);
      QVERIFY(!shared.isNull());
      draw(shared, QStringLiteral("first words"));
      QCOMPARE(Recognize(shared), QStringLiteral("first words"));
      QImage copy = shared;
      draw(copy, QStringLiteral("second words"));
      QCOMPARE(Recognize(copy), QStringLiteral("second words"));
      QCOMPARE(Recognize(shared), QStringLiteral("first words"));
      draw(shared, QStringLiteral("third words"));
      QCOMPARE(Recognize(shared), QStringLiteral("third words"));
    }
  }

  // A helper that was ended between requests is replaced unnoticed.
  void endedHelperIsReplaced() {
    QCOMPARE(Recognize(TextImage("first")), QStringLiteral("first"));
    const QList<qint64> pids = VisionServiceTest::HelperPids();
    QVERIFY(!pids.isEmpty());
    for (qint64 pid : pids)
      kill(pid_t(pid), SIGKILL);
    QTest::qWait(100);
    QCOMPARE(Recognize(TextImage("second")), QStringLiteral("second"));
  }

  // Callers on several threads at once get helpers of their own.
  void parallelCallersGetHelpersOfTheirOwn() {
    const QStringList words = {"alpha", "bravo", "charlie", "delta"};
    QStringList read(words.size());
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int i = 0; i < words.size(); ++i)
      threads.emplace_back([&, i] {
        try {
          read[i] = Recognize(TextImage(words[i]));
        } catch (...) {
          ++failures;
        }
      });
    for (auto &t : threads)
      t.join();
    QCOMPARE(failures.load(), 0);
    QCOMPARE(read, words);
    QVERIFY(VisionServiceTest::HelperPids().size() >= 2);
  }

  void readsBarcodes() {
    QImage canvas(600, 400, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    ZXing::BitMatrix m =
        ZXing::MultiFormatWriter(ZXing::BarcodeFormat::QRCode).setMargin(0).encode("line 1\nline 2", 200, 200);
    QPainter p(&canvas);
    for (int y = 0; y < m.height(); ++y)
      for (int x = 0; x < m.width(); ++x)
        if (m.get(x, y))
          p.fillRect(100 + x, 100 + y, 1, 1, Qt::black);
    p.end();
    const QList<TVisionBarcodeRead> read = VisionReadBarcodes(canvas, TVisionRect{});
    QCOMPARE(read.size(), 1);
    QCOMPARE(read[0].Type, QStringLiteral("QRCode"));
    QCOMPARE(read[0].Value, QStringLiteral("line 1\nline 2"));
    QCOMPARE(VisionReadBarcodes(canvas, TVisionRect{400, 0, 200, 400}).size(), 0);
  }

  // One helper reads picture after picture from the same shared memory,
  // which grows for a larger picture and is let go after a recognition:
  // each reading reads its own picture (a stale one would give the code
  // before it), in each pixel format; a colour picture reads by its
  // brightness as the reader weighs colour (orange paper and blue ink in the
  // wrong channel order come out nearly alike); transparent paper reads as
  // white. A helper killed meanwhile is replaced, with memory of its own.
  void barcodeReadingsInARow() {
    struct TStep {
      QSize Size;
      QImage::Format Format;
      ZXing::BarcodeFormat Kind;
      std::string Value;
      QSize CodeSize;
      bool Colour = false;
    };
    const QList<TStep> steps = {
        {QSize(600, 400), QImage::Format_RGB32, ZXing::BarcodeFormat::QRCode, "first", QSize(200, 200)},
        {QSize(1600, 1000), QImage::Format_Grayscale8, ZXing::BarcodeFormat::Code128, "larger-128", QSize(600, 150)},
        {QSize(300, 300), QImage::Format_RGB888, ZXing::BarcodeFormat::QRCode, "smaller", QSize(150, 150)},
        {QSize(700, 500), QImage::Format_RGB32, ZXing::BarcodeFormat::QRCode, "orange and blue", QSize(240, 240), true},
        {QSize(700, 500), QImage::Format_RGBX8888, ZXing::BarcodeFormat::QRCode, "in RGBX", QSize(240, 240), true},
        {QSize(700, 500), QImage::Format_RGB888, ZXing::BarcodeFormat::QRCode, "in RGB", QSize(240, 240), true},
        {QSize(700, 500), QImage::Format_ARGB32, ZXing::BarcodeFormat::Code128, "see-through", QSize(400, 120)},
    };
    auto picture = [](const TStep &step) {
      QImage canvas(step.Size, QImage::Format_RGB32);
      canvas.fill(Qt::white);
      ZXing::BitMatrix m = ZXing::MultiFormatWriter(step.Kind).setMargin(0).encode(step.Value, step.CodeSize.width(),
                                                                                   step.CodeSize.height());
      QPainter p(&canvas);
      for (int y = 0; y < m.height(); ++y)
        for (int x = 0; x < m.width(); ++x)
          if (m.get(x, y))
            p.fillRect(50 + x, 50 + y, 1, 1, Qt::black);
      p.end();
      for (int y = 0; y < canvas.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(canvas.scanLine(y));
        for (int x = 0; x < canvas.width(); ++x) {
          const bool ink = qGray(line[x]) < 128;
          if (step.Colour)
            line[x] = ink ? qRgb(0, 64, 255) : qRgb(255, 128, 0);
          else if (step.Format == QImage::Format_ARGB32)
            line[x] = ink ? qRgba(0, 0, 0, 255) : qRgba(0, 0, 0, 0);
        }
      }
      if (step.Format == QImage::Format_ARGB32 && canvas.reinterpretAsFormat(QImage::Format_ARGB32))
        return canvas;
      return canvas.convertToFormat(step.Format);
    };
    auto read = [&](const TStep &step) {
      const QList<TVisionBarcodeRead> found = VisionReadBarcodes(picture(step), TVisionRect{});
      return found.size() == 1 ? found[0].Value : QStringLiteral("%1 barcodes").arg(found.size());
    };
    VisionServiceTest::StopIdleHelpers();
    const int started = VisionServiceTest::HelpersStarted();
    for (const TStep &step : steps)
      QCOMPARE(read(step), QString::fromStdString(step.Value));
    QCOMPARE(Recognize(TextImage("between readings")), QStringLiteral("between readings"));
    QCOMPARE(read(steps[1]), QStringLiteral("larger-128"));
    QCOMPARE(read(steps[0]), QStringLiteral("first"));
    QCOMPARE(VisionServiceTest::HelpersStarted(), started + 1);
    for (qint64 pid : VisionServiceTest::HelperPids())
      kill(pid_t(pid), SIGKILL);
    QTest::qWait(100);
    QCOMPARE(read(steps[2]), QStringLiteral("smaller"));
    QCOMPARE(VisionServiceTest::HelpersStarted(), started + 2);
  }

  // The grey levels handed over for a barcode reading are the luminance of
  // the picture as the plug-in would see it in colour (transparent parts
  // over white paper), made from the pixels as they are held in every
  // format: a 1-bit page through its two colours, a palette through its
  // entries (those it lacks black), 16-bit grey, packed and padded colour,
  // alpha premultiplied or not, and layouts converted a few rows at a time.
  void barcodeLuminance_data() {
    QTest::addColumn<QImage>("picture");
    QTest::addColumn<int>("tolerance");
    // A picture of every colour and transparency, odd in width, with more
    // rows than are converted at a time.
    QImage colours(37, 150, QImage::Format_ARGB32);
    quint32 seed = 7;
    for (int y = 0; y < colours.height(); ++y)
      for (int x = 0; x < colours.width(); ++x) {
        seed = seed * 1664525u + 1013904223u;
        const int alpha = y < 50 ? 255 : y < 100 ? int(seed >> 24) : (x % 3) * 127;
        colours.setPixel(x, y, qRgba(int(seed >> 8) & 0xff, int(seed >> 16) & 0xff, int(seed) & 0xff, alpha));
      }
    const QImage opaque = colours.copy(0, 0, 37, 50).convertToFormat(QImage::Format_RGB32);
    auto mono = [&](QImage::Format format, const QList<QRgb> &table) {
      QImage m = opaque.convertToFormat(QImage::Format_Grayscale8).convertToFormat(format, Qt::ThresholdDither);
      if (!table.isEmpty())
        m.setColorTable(table);
      return m;
    };
    QImage palette = opaque.convertToFormat(QImage::Format_Indexed8);
    QImage shortPalette = palette;
    shortPalette.setColorTable(palette.colorTable().mid(0, 5));
    QImage seeThroughPalette = palette;
    QList<QRgb> table = palette.colorTable();
    for (int i = 0; i < table.size(); i += 2)
      table[i] = qRgba(qRed(table[i]), qGreen(table[i]), qBlue(table[i]), i * 3 % 256);
    seeThroughPalette.setColorTable(table);
    QImage grey16(37, 150, QImage::Format_Grayscale16);
    for (int y = 0; y < grey16.height(); ++y)
      for (int x = 0; x < grey16.width(); ++x)
        reinterpret_cast<quint16 *>(grey16.scanLine(y))[x] = quint16((x * 1777 + y * 433) % 65536);

    QTest::newRow("1-bit, black on white") << mono(QImage::Format_Mono, {}) << 0;
    QTest::newRow("1-bit, blue on yellow") << mono(QImage::Format_Mono, {qRgb(20, 30, 140), qRgb(250, 230, 90)}) << 0;
    QTest::newRow("1-bit, least significant bit first")
        << mono(QImage::Format_MonoLSB, {qRgb(250, 230, 90), qRgb(90, 0, 30)}) << 0;
    QTest::newRow("1-bit, transparent paper") << mono(QImage::Format_Mono, {qRgb(0, 0, 0), qRgba(0, 0, 0, 0)}) << 1;
    QTest::newRow("palette") << palette << 0;
    QTest::newRow("palette missing entries") << shortPalette << 0;
    QTest::newRow("palette with transparency") << seeThroughPalette << 1;
    QTest::newRow("grey") << opaque.convertToFormat(QImage::Format_Grayscale8) << 0;
    QTest::newRow("16-bit grey") << grey16 << 1;
    QTest::newRow("RGB32") << opaque << 0;
    QTest::newRow("ARGB32, opaque") << opaque.convertToFormat(QImage::Format_ARGB32) << 0;
    QTest::newRow("ARGB32") << colours << 1;
    QTest::newRow("ARGB32 premultiplied") << colours.convertToFormat(QImage::Format_ARGB32_Premultiplied) << 1;
    QTest::newRow("RGB 24") << opaque.convertToFormat(QImage::Format_RGB888) << 0;
    QTest::newRow("BGR 24") << opaque.convertToFormat(QImage::Format_BGR888) << 0;
    QTest::newRow("RGBX") << opaque.convertToFormat(QImage::Format_RGBX8888) << 0;
    QTest::newRow("RGBA") << colours.convertToFormat(QImage::Format_RGBA8888) << 1;
    QTest::newRow("RGBA premultiplied") << colours.convertToFormat(QImage::Format_RGBA8888_Premultiplied) << 1;
    QTest::newRow("16-bit colour, converted") << opaque.convertToFormat(QImage::Format_RGB16) << 0;
    QTest::newRow("64-bit with alpha, converted") << colours.convertToFormat(QImage::Format_RGBA64) << 1;
  }
  void barcodeLuminance() {
    QFETCH(QImage, picture);
    QFETCH(int, tolerance);
    // What the plug-in is handed in colour, weighed 0.299, 0.587, 0.114.
    int layout = 0;
    const QImage seen = VisionPixels(picture, layout).convertToFormat(QImage::Format_RGB32);
    const QImage grey = VisionServiceTest::BarcodeLuminance(picture);
    QCOMPARE(grey.size(), picture.size());
    QCOMPARE(grey.format(), QImage::Format_Grayscale8);
    int worst = 0;
    for (int y = 0; y < seen.height(); ++y)
      for (int x = 0; x < seen.width(); ++x) {
        const QRgb c = seen.pixel(x, y);
        const int expected = (306 * qRed(c) + 601 * qGreen(c) + 117 * qBlue(c) + 512) >> 10;
        worst = std::max(worst, std::abs(int(grey.constScanLine(y)[x]) - expected));
      }
    QVERIFY2(worst <= tolerance, qPrintable(QStringLiteral("off by %1").arg(worst)));
  }

  // Damaged trained data: refused by the check and by a recognition alike,
  // with a description naming the file; the next recognition works.
  void damagedTrainedData_data() {
    QTest::addColumn<QString>("damage");
    QTest::newRow("byte 168 set to 0xb3") << "byte168";
    QTest::newRow("0 bytes") << "empty";
    QTest::newRow("damaged model") << "model";
  }
  void damagedTrainedData() {
    QFETCH(QString, damage);
    QByteArray data = FileBytes(OcrFolder() + "eng.traineddata");
    QVERIFY(data.size() > 100000);
    if (damage == "byte168") {
      data[168] = char(0xb3);
    } else if (damage == "empty") {
      data.clear();
    } else {
      const qint64 offset = LstmOffset(data);
      QVERIFY(offset > 0);
      memset(data.data() + offset + 4, 0xff, 16);
    }
    QTemporaryDir dir;
    const QString file = dir.filePath("eng.traineddata");
    {
      QFile f(file);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write(data);
    }
    QString reason;
    QVERIFY(!VisionCheckTrainedData(dir.path(), "eng", &reason));
    QVERIFY2(reason.contains(QStringLiteral("is not a valid trained-data file")) && reason.contains(file),
             qPrintable(reason));
    try {
      VisionRecognize(TextImage("never read"), TVisionRect{}, dir.path(), "eng");
      QFAIL("recognised with damaged trained data");
    } catch (const EVisionError &e) {
      QCOMPARE(e.Status(), ZV_E_BADDATA);
      QVERIFY2(e.Message().contains(file), qPrintable(e.Message()));
      QVERIFY(VisionFailureText(e).startsWith(QLatin1String(VisionErrorPrefix)));
    }
    QVERIFY(VisionCheckTrainedData(OcrFolder(), "eng"));
    QCOMPARE(Recognize(TextImage("still here")), QStringLiteral("still here"));
  }

  // A helper keeps the engine of its last recognition for the next one
  // with the same trained data: the same text again; another language or
  // mode is another engine; a trained-data file replaced or changed in
  // place since is read again (damaged now, it is refused; made whole, it
  // serves again), never served from the engine kept.
  void keptEngineFollowsItsTrainedData() {
    QTemporaryDir dir;
    const QString file = dir.filePath("eng.traineddata");
    const QByteArray whole = FileBytes(OcrFolder() + "eng.traineddata");
    QVERIFY(QFile::copy(OcrFolder() + "eng.traineddata", file));
    QVERIFY(QFile::copy(OcrFolder() + "deu.traineddata", dir.filePath("deu.traineddata")));
    auto write = [&](const QByteArray &data) {
      QFile f(file);
      QVERIFY(f.open(QIODevice::ReadWrite));
      QCOMPARE(f.write(data), data.size()); // in place: the same file
    };
    const QImage page = TextImage("Zwei kleine Boote");
    auto recognise = [&](const QString &code, int mode = ZV_MODE_DEFAULT) {
      return VisionRecognize(page, TVisionRect{}, dir.path(), code, mode);
    };
    VisionServiceTest::StopIdleHelpers();
    const int started = VisionServiceTest::HelpersStarted();
    const QString first = recognise("eng");
    QCOMPARE(first.simplified(), QStringLiteral("Zwei kleine Boote"));
    QCOMPARE(VisionRecognize(TextImage("in between"), TVisionRect{}, dir.path(), "eng").simplified(),
             QStringLiteral("in between"));
    QCOMPARE(recognise("eng"), first);
    QCOMPARE(recognise("deu").simplified(), QStringLiteral("Zwei kleine Boote"));
    QCOMPARE(recognise("eng", ZV_MODE_LSTM).simplified(), QStringLiteral("Zwei kleine Boote"));
    QCOMPARE(recognise("eng"), first);
    QCOMPARE(VisionServiceTest::HelpersStarted(), started + 1);
    QByteArray damaged = whole;
    memset(damaged.data(), 0, 4); // no entries in its table; the same size
    write(damaged);
    auto [message, shown] = Expect<EVisionError>([&] { recognise("eng"); });
    QVERIFY2(message.contains(QStringLiteral("is not a valid trained-data file")) && message.contains(file),
             qPrintable(message));
    write(whole);
    QCOMPARE(recognise("eng"), first);
    QVERIFY(QFile::remove(file));
    QVERIFY(QFile::copy(OcrFolder() + "deu.traineddata", file)); // another file of the same name
    QCOMPARE(recognise("eng").simplified(), QStringLiteral("Zwei kleine Boote"));
    QVERIFY(QFile::remove(file));
    std::tie(message, shown) = Expect<EVisionError>([&] { recognise("eng"); });
    QVERIFY2(message.contains(QStringLiteral("does not exist")), qPrintable(message));
  }

  void checkOfTrainedData() {
    QString reason;
    QVERIFY(VisionCheckTrainedData(OcrFolder(), "deu", &reason));
    QVERIFY(!VisionCheckTrainedData(OcrFolder(), "xyz", &reason));
    QVERIFY2(reason.contains(OcrFolder() + "xyz.traineddata"), qPrintable(reason));
  }

  // The plug-in file cut short: the first fixed text, no signal here; once
  // the whole file is back, the next request loads it.
  void truncatedPlugin() {
    const QByteArray whole = FileBytes(QStringLiteral(ZQ_APP_DIR "libzvision.so"));
    QVERIFY(whole.size() > 40000);
    TFolder folder(whole.left(40000));
    SetVisionSearchFolder(folder.Path());
    VisionLoaderTest::Reset();
    for (int attempt = 1; attempt <= 2; ++attempt) {
      auto [message, shown] = Expect<EVisionUnavailable>([] { Recognize(TextImage("no plug-in")); });
      QVERIFY2(message.contains(folder.Path() + "libzvision.so") && message.contains("damaged"), qPrintable(message));
      QCOMPARE(shown, FirstText);
      QCOMPARE(VisionLoaderTest::LoadAttempts(), attempt);
    }
    auto [message, shown] = Expect<EVisionUnavailable>([] { VisionReadBarcodes(TextImage("x"), TVisionRect{}); });
    QCOMPARE(shown, FirstText);
    QString reason;
    QVERIFY(!VisionCheckTrainedData(OcrFolder(), "eng", &reason));
    QVERIFY2(reason.contains("could not be loaded"), qPrintable(reason));
    // In this process too the file is refused before it is mapped.
    auto [inProcess, inProcessShown] = Expect<EVisionUnavailable>([] { TVisionLibrary::Obtain(); });
    QCOMPARE(inProcessShown, FirstText);
    folder.Put(whole);
    QCOMPARE(Recognize(TextImage("loaded at last")), QStringLiteral("loaded at last"));
    QCOMPARE(VisionPluginFile(), folder.Path() + "libzvision.so");
  }

  void noHelperIsUnavailable() {
    QTemporaryDir empty;
    SetVisionSearchFolder(empty.path());
    auto [message, shown] = Expect<EVisionUnavailable>([] { Recognize(TextImage("x")); });
    QVERIFY2(message.contains(QLatin1String(VisionHelperName)), qPrintable(message));
    QCOMPARE(shown, FirstText);
  }

  // An engine that faults, aborts or hangs ends the one operation; the
  // next one starts a new helper.
  void misbehavingEngine_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("first");
    QTest::addColumn<QString>("says");
    QTest::newRow("fault") << "segv" << true << "faulted";
    QTest::newRow("abort") << "abort" << false
                           << "The recognition engine ended while working on this image (signal 6, Aborted)";
    QTest::newRow("hang") << "hang" << false << "did not finish with this image within 1.5 s";
    // Progress beyond the whole, again and again, is no sign of life.
    QTest::newRow("progress beyond the whole") << "spin" << false << "did not finish with this image within 1.5 s";
    QTest::newRow("fault loading the trained data") << "loadsegv" << false << "is not a valid trained-data file";
    // Slow or stopped, it says nothing about the file.
    QTest::newRow("hang loading the trained data")
        << "loadhang" << false
        << "The trained data of \"loadhang\" could not be loaded: the recognition helper did not finish loading";
    QTest::newRow("well-behaved") << "fine" << false << "";
  }
  void misbehavingEngine() {
    QFETCH(QString, code);
    QFETCH(bool, first);
    QFETCH(QString, says);
    TFolder folder(FileBytes(QStringLiteral(ZQ_FAULTING_LIB)));
    SetVisionSearchFolder(folder.Path());
    VisionServiceTest::SetTimeouts(1500, 1500, 1500);
    const QString data = folder.Path();
    if (says.isEmpty()) {
      QCOMPARE(Recognize(TextImage("x"), code, data), QStringLiteral("fake"));
      return;
    }
    try {
      Recognize(TextImage("x"), code, data);
      QFAIL("no failure");
    } catch (const std::exception &e) {
      const QString shown = VisionFailureText(e);
      QVERIFY2(first ? shown == FirstText : shown.startsWith(QLatin1String(VisionErrorPrefix)), qPrintable(shown));
      QVERIFY2(ExceptionMessage(e).contains(says), qPrintable(ExceptionMessage(e)));
      QVERIFY2(code != "loadhang" || !ExceptionMessage(e).contains("valid"), qPrintable(ExceptionMessage(e)));
      QVERIFY(!dynamic_cast<const EVisionEnded *>(&e));
    }
    QCOMPARE(Recognize(TextImage("x"), "fine", data), QStringLiteral("fake"));
    // Barcodes: the reader faults.
    auto [message, shown] = Expect<EVisionFault>([] { VisionReadBarcodes(TextImage("x"), TVisionRect{}); });
    QCOMPARE(shown, FirstText);
  }

  // A helper that reports progress faster than the caller takes it never
  // leaves the socket empty: its time runs out all the same.
  void floodOfProgressRunsOutOfTime() {
    TFolder folder(FileBytes(QStringLiteral(ZQ_FAULTING_LIB)));
    SetVisionSearchFolder(folder.Path());
    VisionServiceTest::SetTimeouts(1500, 1500, 1500);
    int reports = 0;
    auto slowCaller = [&](int) {
      ++reports;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    try {
      VisionRecognize(TextImage("x"), TVisionRect{}, folder.Path(), "flood", ZV_MODE_DEFAULT, slowCaller);
      QFAIL("no failure");
    } catch (const EVisionError &e) {
      QVERIFY2(e.Message().contains("did not finish with this image within 1.5 s"), qPrintable(e.Message()));
    }
    QVERIFY(reports > 0);
    QVERIFY(VisionServiceTest::HelperPids().isEmpty());
  }

  // A helper leads a process group of its own, which is not the terminal's
  // foreground group: where the terminal stops the output of other groups
  // (stty tostop), the engine's messages on the error output must not stop
  // the helper. A kept-helper recognition (whose engine writes such messages)
  // in a session of its own on a terminal set so.
  void recognisesOnATerminalThatStopsOtherGroups() {
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0)
      QSKIP("No pseudo-terminal to be had here");
    QVERIFY(grantpt(master) == 0 && unlockpt(master) == 0);
    const QByteArray terminal = ptsname(master);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    QByteArray self = QFile::encodeName(QCoreApplication::applicationFilePath());
    char function[] = "recognisesInAKeptHelper";
    char *argv[] = {self.data(), function, nullptr};
    qputenv("ZQ_TEST_TERMINAL", terminal);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, self.constData(), nullptr, &attributes, argv, environ);
    qunsetenv("ZQ_TEST_TERMINAL");
    posix_spawnattr_destroy(&attributes);
    QCOMPARE(rc, 0);
    QByteArray shown;
    int status = 0;
    bool ended = false;
    QElapsedTimer clock;
    clock.start();
    while (!ended && clock.elapsed() < 60000) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 50) > 0) {
        char buffer[4096];
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n > 0)
          shown.append(buffer, n);
      }
      ended = waitpid(pid, &status, WNOHANG) == pid;
    }
    if (!ended) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
    close(master);
    QVERIFY2(ended && WIFEXITED(status) && WEXITSTATUS(status) == 0, shown.constData());
  }

  // A helper ended from outside while it works (at its first sign of
  // progress) fails the one recognition as one worth another try, saying
  // "ended" once; it is gone, and the next recognition works.
  void helperEndedFromOutsideWhileWorking_data() {
    QTest::addColumn<int>("sig");
    QTest::addColumn<QString>("says");
    QTest::newRow("SIGKILL") << int(SIGKILL)
                             << "The recognition engine ended while working on this image (signal 9, Killed)";
    QTest::newRow("SIGTERM") << int(SIGTERM)
                             << "The recognition engine ended while working on this image (signal 15, Terminated)";
  }
  void helperEndedFromOutsideWhileWorking() {
    QFETCH(int, sig);
    QFETCH(QString, says);
    TFolder folder(FileBytes(QStringLiteral(ZQ_FAULTING_LIB)));
    SetVisionSearchFolder(folder.Path());
    pid_t ended = -1;
    auto progress = [&](int) {
      if (ended > 0)
        return;
      const QList<qint64> pids = VisionServiceTest::HelperPids();
      QCOMPARE(pids.size(), 1); // the one at work: none was kept
      ended = pid_t(pids[0]);
      kill(ended, sig);
    };
    try {
      // The engine never returns: no answer can be on its way.
      VisionRecognize(TextImage("x"), TVisionRect{}, folder.Path(), "hang", ZV_MODE_DEFAULT, progress);
      QFAIL("no failure");
    } catch (const EVisionEnded &e) {
      QCOMPARE(e.Message(), says);
      QCOMPARE(VisionFailureText(e), QLatin1String(VisionErrorPrefix) + says);
    }
    QVERIFY(ended > 0);
    QVERIFY(kill(ended, 0) != 0 && errno == ESRCH); // collected
    QCOMPARE(Recognize(TextImage("x"), "fine", folder.Path()), QStringLiteral("fake"));
  }

  // The shared memory a helper reads cannot be cut short under a mapping
  // (reading the pages cut off would fault), grown, or sealed otherwise:
  // a shared picture's, and the buffer kept for barcode readings.
  void sharedMemoryIsSealed() {
    QImage shared = VisionSharedPicture(QSize(300, 200), QImage::Format_RGB32);
    QVERIFY(!shared.isNull());
    QVERIFY(VisionReadBarcodes(TextImage("x"), TVisionRect{}).isEmpty());
    int found = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &name : fds.entryList(QDir::Files | QDir::System)) {
      const int fd = name.toInt();
      if (!QFile::symLinkTarget(fds.filePath(name)).startsWith(QLatin1String("/memfd:quillon-picture")))
        continue;
      ++found;
      const int seals = fcntl(fd, F_GET_SEALS);
      QVERIFY(seals >= 0);
      QCOMPARE(seals & (F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL), F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL);
      QVERIFY(ftruncate(fd, 0) != 0);
    }
    QVERIFY2(found >= 2, qPrintable(QString::number(found)));
  }

  // The helper maps only memory that cannot shrink: a buffer that can is
  // refused with a failure, a sealed one is read.
  void helperRefusesMemoryThatCanShrink() {
    int sv[2];
    QCOMPARE(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    const timeval limit{30, 0}; // a helper that never answers fails here
    QCOMPARE(setsockopt(sv[0], SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, sv[1], VisionProtocol::HelperSocketFd);
    const QByteArray helper = QByteArray(ZQ_APP_DIR) + VisionHelperName;
    char *argv[] = {const_cast<char *>(helper.constData()), nullptr};
    pid_t pid = -1;
    QCOMPARE(posix_spawn(&pid, helper.constData(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(sv[1]);
    auto scan = [&](bool sealed) {
      const int fd = memfd_create("test-picture", MFD_CLOEXEC | (sealed ? MFD_ALLOW_SEALING : 0));
      if (fd < 0 || ftruncate(fd, 100 * 100) != 0 || (sealed && fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK) != 0))
        return QStringLiteral("no memory");
      VisionProtocol::TWriter w;
      w.Str(ZQ_APP_DIR);
      w.U32(0);
      w.Picture(VisionProtocol::TPicture{100, 100, ZV_LAYOUT_GREY8, 100, 0, 0, 0, 0, 0});
      const bool sent = VisionProtocol::SendMessage(sv[0], VisionProtocol::Scan, w.Data(), fd);
      close(fd);
      if (!sent)
        return QStringLiteral("not sent");
      while (true) {
        VisionProtocol::THeader header{};
        std::string payload;
        if (!VisionProtocol::ReadFully(sv[0], &header, sizeof header, nullptr) || header.Size > (1u << 20))
          return QStringLiteral("no answer");
        payload.resize(header.Size);
        if (!VisionProtocol::ReadFully(sv[0], payload.data(), payload.size(), nullptr))
          return QStringLiteral("no answer");
        VisionProtocol::TReader in(payload);
        if (header.Type == VisionProtocol::Barcodes)
          return QStringLiteral("%1 barcodes").arg(in.U32());
        if (header.Type == VisionProtocol::Failed) {
          in.I32();
          return QString::fromStdString(in.Str());
        }
      }
    };
    QCOMPARE(scan(false), QStringLiteral("The picture could not be mapped in the recognition helper"));
    QCOMPARE(scan(true), QStringLiteral("0 barcodes"));
    close(sv[0]);
    int status = 0;
    QCOMPARE(waitpid(pid, &status, 0), pid);
    QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
};

int main(int argc, char **argv) {
  setenv("OMP_THREAD_LIMIT", "1", 1);
  // Run by recognisesOnATerminalThatStopsOtherGroups, as a session leader:
  // the terminal becomes the session's, stopping the output of other groups.
  if (const char *terminal = getenv("ZQ_TEST_TERMINAL")) {
    const int fd = open(terminal, O_RDWR);
    termios settings{};
    if (fd < 0 || tcgetattr(fd, &settings) != 0)
      return 2;
    settings.c_lflag |= TOSTOP;
    if (tcsetattr(fd, TCSANOW, &settings) != 0 || dup2(fd, 1) < 0 || dup2(fd, 2) < 0)
      return 2;
    close(fd);
    unsetenv("ZQ_TEST_TERMINAL");
  }
  QGuiApplication app(argc, argv);
  TestVisionService test;
  return QTest::qExec(&test, argc, argv);
}

#include "tst_visionservice.moc"
