/*
 * Checks a reduced-size picture reader against the full decoder. It draws a test page, writes it
 * in many TIFF and PNG layouts through libtiff, libpng and Qt, then reads each file back both
 * reduced and in full. The tests check four things: the reduced picture matches the full decode
 * smoothly scaled, layouts the reduced reader declines still give the same thumbnail through the
 * full decoder, damaged files fail on both paths, and large pages stay within a memory budget.
 * `initTestCase` must run first, since the other slots use the temporary directory and the page it
 * sets up. Data rows refer to the writers by their index in one static list.
 */
#include "uException.h"
#include "uImageFile.h"
#include "uImageHeader.h"
#include "uImgTestFiles.h"
#include "uScanTestFiles.h"
#include "uThumbDecode.h"

#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <functional>
#include <png.h>
#include <tiffio.h>

using namespace ImgTestFiles;

namespace {

// A page of print: lines of text, rules, a grey ramp and patches of colour,
// with the fine detail that a reduction has to average right.
QImage page(QSize size = QSize(1240, 1754)) {
  // A white RGB32 canvas, so everything drawn is dark or coloured on white, as on a printed page.
  QImage image(size, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  QFont font(QStringLiteral("DejaVu Sans"));
  // At the default width of 1240 the text is 24 pixels high.
  font.setPixelSize(size.width() / 50);
  p.setFont(font);
  p.setPen(Qt::black);
  const int step = size.width() / 36;
  // The line spacing is width / 36, which is 34 at 1240. Lines go down to two thirds of the height
  // (1169 at 1754), which gives 35 lines of text.
  for (int line = 0; line * step < size.height() * 2 / 3; ++line)
    p.drawText(size.width() / 12, 2 * step + line * step,
               QStringLiteral("Line %1: the quick brown fox jumps over the lazy dog 0123456789").arg(line));
  QLinearGradient ramp(0, 0, size.width(), 0);
  ramp.setColorAt(0, Qt::black);
  ramp.setColorAt(1, Qt::white);
  // A black-to-white band starting three quarters down, height / 16 tall: at 1754 it starts at row
  // 1315 and is 109 rows high.
  p.fillRect(QRect(0, size.height() * 3 / 4, size.width(), size.height() / 16), ramp);
  const QColor patches[] = {QColor(200, 30, 40), QColor(20, 160, 60), QColor(30, 60, 210), QColor(240, 220, 0)};
  // Four patches width / 6 wide, spaced width / 5 apart: at 1240 they start at x = 103, 351, 599
  // and 847 and are 206 wide.
  for (int i = 0; i < 4; ++i)
    p.fillRect(
        QRect(size.width() / 12 + i * size.width() / 5, size.height() * 7 / 8, size.width() / 6, size.height() / 12),
        patches[i]);
  for (int i = 0; i < 40; ++i)
    p.drawLine(0, size.height() * 3 / 4 - 4 * i, size.width(), size.height() * 3 / 4 - 4 * i - 30);
  return image;
}

// The order matters: `writeTiff` counts every kind from `tkRgb8` to `tkRgb16` as three samples, so
// a new kind placed between them changes its sample count.
enum TTiffKind { tkBits, tkGrey8, tkGrey16, tkRgb8, tkRgb16, tkPalette8, tkPalette4, tkJpeg, tkRgba, tkPlanes };

// The field order is the one the brace initializers in `reducedCases` rely on: Kind, Compression,
// MinIsWhite, Tile, RowsPerStrip.
struct TTiffForm {
  TTiffKind Kind = tkGrey8;
  uint16_t Compression = COMPRESSION_NONE;
  // Only bilevel and 8-bit grey rows are inverted by it, and it picks the photometric tag for
  // single-sample forms.
  bool MinIsWhite = false;
  int Tile = 0;         // tiles of Tile x Tile pixels; 0: strips
  int RowsPerStrip = 0; // 0: one strip for the whole picture
};

// The stored bytes of row y of `image` in the layout of `form`.
QByteArray tiffRow(const QImage &image, const TTiffForm &form, int y) {
  const int w = image.width();
  QByteArray row;
  switch (form.Kind) {
  case tkBits: {
    // Pixels are packed eight to a byte, leftmost in the high bit. For example, a width of 10
    // gives 2 bytes, and x = 9 uses bit 0x40 of byte 1.
    row.fill('\0', (w + 7) / 8);
    for (int x = 0; x < w; ++x) {
      const bool black = qGray(image.pixel(x, y)) < 128;
      // With min-is-white a set bit means black; with min-is-black a set bit means white. So a bit
      // is set exactly when blackness equals MinIsWhite.
      if (black == form.MinIsWhite)
        row[x / 8] = char(row[x / 8] | (0x80 >> (x % 8)));
    }
    break;
  }
  case tkGrey8:
    for (int x = 0; x < w; ++x)
      row.append(char(form.MinIsWhite ? 255 - image.constScanLine(y)[x] : image.constScanLine(y)[x]));
    break;
  case tkGrey16:
    // Two bytes a pixel, copied as they lie in memory.
    row = QByteArray(reinterpret_cast<const char *>(image.constScanLine(y)), w * 2);
    break;
  case tkRgb8:
  case tkJpeg:
  case tkPlanes:
    // `tiffSource` gives RGB888 for these three kinds, so a row is the first 3 × width bytes of
    // the scanline.
    row = QByteArray(reinterpret_cast<const char *>(image.constScanLine(y)), w * 3);
    break;
  case tkRgb16: {
    const auto *px = reinterpret_cast<const quint16 *>(image.constScanLine(y));
    // RGBX64 has four 16-bit channels a pixel; the first three (6 bytes) are kept and the padding
    // channel is dropped.
    for (int x = 0; x < w; ++x)
      row.append(reinterpret_cast<const char *>(px + 4 * x), 6);
    break;
  }
  case tkRgba:
    // RGBA8888 lies in memory as R, G, B, A, the order of a contiguous RGBA TIFF row.
    row = QByteArray(reinterpret_cast<const char *>(image.constScanLine(y)), w * 4);
    break;
  case tkPalette8:
    row = QByteArray(reinterpret_cast<const char *>(image.constScanLine(y)), w);
    break;
  case tkPalette4:
    // Two indices a byte, even x in the high nibble: indices 3 and 10 give 0x3A. The 16-entry
    // table from `tiffSource` keeps every index below 16.
    row.fill('\0', (w + 1) / 2);
    for (int x = 0; x < w; ++x)
      row[x / 2] = char(row[x / 2] | (image.constScanLine(y)[x] << (x % 2 ? 0 : 4)));
    break;
  }
  return row;
}

// `source` in the pixel format the form's rows are taken from.
QImage tiffSource(const QImage &source, const TTiffForm &form) {
  switch (form.Kind) {
  case tkBits:
    // ThresholdDither makes each pixel plainly black or white rather than a dither pattern.
    return source.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
  case tkGrey8:
    return source.convertToFormat(QImage::Format_Grayscale8);
  case tkGrey16:
    return source.convertToFormat(QImage::Format_Grayscale16);
  case tkRgb16:
    return source.convertToFormat(QImage::Format_RGBX64);
  case tkRgba: {
    QImage rgba = source.convertToFormat(QImage::Format_RGBA8888);
    for (int y = 0; y < rgba.height(); ++y)
      for (int x = 0; x < rgba.width(); ++x)
        rgba.scanLine(y)[4 * x + 3] = uchar((x * 255) / rgba.width());
    return rgba;
  }
  case tkPalette8:
    return source.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither);
  case tkPalette4: {
    QList<QRgb> table;
    for (int i = 0; i < 16; ++i)
      table << qRgb(i * 17, 255 - i * 17, (i * 40) % 256);
    return source.convertToFormat(QImage::Format_Indexed8, table, Qt::ThresholdDither);
  }
  default:
    // `tkRgb8`, `tkJpeg` and `tkPlanes` end up here.
    return source.convertToFormat(QImage::Format_RGB888);
  }
}

// Returns false if the file cannot be opened or any tile or scanline write fails. Once opened, the
// file is closed on every path.
bool writeTiff(const QString &fileName, const QImage &source, const TTiffForm &form) {
  const QImage image = tiffSource(source, form);
  TIFF *tif = TIFFOpen(QFile::encodeName(fileName).constData(), "w");
  if (!tif)
    return false;
  const int w = image.width(), h = image.height();
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, form.Compression);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, form.Kind == tkPlanes ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
  // Four samples for RGBA; three for 8- and 16-bit RGB, JPEG and separate planes; one for bilevel,
  // grey and both palettes.
  const int samples = form.Kind == tkRgba ? 4
                      : (form.Kind >= tkRgb8 && form.Kind <= tkRgb16) || form.Kind == tkJpeg || form.Kind == tkPlanes
                          ? 3
                          : 1;
  const int bits = form.Kind == tkBits                             ? 1
                   : form.Kind == tkPalette4                       ? 4
                   : form.Kind == tkGrey16 || form.Kind == tkRgb16 ? 16
                                                                   : 8;
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
  if (form.Kind == tkRgba) {
    // Unassociated alpha, because the RGBA8888 bytes are not premultiplied.
    const uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
  }
  // Palette kinds also have one sample, so they get min-is-black or min-is-white here until the
  // palette branch replaces it.
  uint16_t photometric =
      samples == 1 ? (form.MinIsWhite ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK) : PHOTOMETRIC_RGB;
  std::vector<uint16_t> map[3];
  if (form.Kind == tkPalette8 || form.Kind == tkPalette4) {
    photometric = PHOTOMETRIC_PALETTE;
    for (auto &m : map)
      m.assign(size_t(1) << bits, 0);
    const QList<QRgb> table = image.colorTable();
    for (int i = 0; i < table.size() && i < (1 << bits); ++i) {
      // ×257 widens 8-bit levels to the 16-bit range the colour map uses: 255 becomes 65535.
      map[0][i] = uint16_t(qRed(table[i]) * 257);
      map[1][i] = uint16_t(qGreen(table[i]) * 257);
      map[2][i] = uint16_t(qBlue(table[i]) * 257);
    }
    TIFFSetField(tif, TIFFTAG_COLORMAP, map[0].data(), map[1].data(), map[2].data());
  }
  if (form.Kind == tkJpeg) {
    // With JPEGCOLORMODE_RGB, set once the photometric tag is YCbCr, libtiff takes RGB rows and
    // converts them itself.
    photometric = PHOTOMETRIC_YCBCR;
    TIFFSetField(tif, TIFFTAG_JPEGQUALITY, 90);
  }
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
  if (form.Kind == tkJpeg)
    TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
  bool ok = true;
  if (form.Tile > 0) {
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, form.Tile);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, form.Tile);
    // Bytes in one row of a tile, the stride used when filling the tile buffer.
    const tmsize_t tileRow = TIFFTileRowSize(tif);
    QByteArray tile(TIFFTileSize(tif), '\0');
    for (int ty = 0; ty < h && ok; ty += form.Tile)
      for (int tx = 0; tx < w && ok; tx += form.Tile) {
        // Cleared for each tile, so the parts of edge tiles beyond the picture stay zero.
        tile.fill('\0');
        for (int r = 0; r < form.Tile && ty + r < h; ++r) {
          const QByteArray row = tiffRow(image, form, ty + r);
          // Byte offset of column tx. For a bilevel page with 256-pixel tiles, tx = 256 starts at
          // byte 32. The byte split needs tx to be a multiple of 8 at 1 bit.
          const qsizetype from = qsizetype(tx) * bits * samples / 8;
          // Edge tiles take only what is left of the row. A bilevel row 300 wide has 38 bytes, so
          // the tile at tx = 256 copies 6.
          const QByteArray part = row.mid(from, std::min<qsizetype>(tileRow, row.size() - from));
          std::memcpy(tile.data() + r * tileRow, part.constData(), size_t(part.size()));
        }
        ok = TIFFWriteTile(tif, tile.data(), uint32_t(tx), uint32_t(ty), 0, 0) > 0;
      }
  } else {
    // RowsPerStrip 0 puts the whole height in one strip.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, form.RowsPerStrip > 0 ? form.RowsPerStrip : h);
    if (form.Kind == tkPlanes) {
      // With separate planes, all rows of red are written, then all of green, then all of blue,
      // each plane top to bottom.
      for (int plane = 0; plane < 3 && ok; ++plane)
        for (int y = 0; y < h && ok; ++y) {
          QByteArray row = tiffRow(image, form, y);
          QByteArray one(w, '\0');
          for (int x = 0; x < w; ++x)
            one[x] = row[3 * x + plane];
          ok = TIFFWriteScanline(tif, one.data(), uint32_t(y), uint16_t(plane)) == 1;
        }
    } else {
      for (int y = 0; y < h && ok; ++y) {
        QByteArray row = tiffRow(image, form, y);
        ok = TIFFWriteScanline(tif, row.data(), uint32_t(y), 0) == 1;
      }
    }
  }
  // Called even after a failed write, so the handle is always released.
  TIFFClose(tif);
  return ok;
}

// PNG through libpng: what Qt's writer does not write (grey of 1 bit,
// interlaced pictures, grey with a transparent level).
enum TPngKind { pkGrey1, pkGreyTransparent, pkInterlacedRgb, pkInterlacedGrey1 };

bool writePngRows(png_structp png, png_infop info, FILE *fp, int w, int h, int depth, int colour, bool interlaced,
                  bool transparent, png_bytepp rows) {
  // A libpng error jumps back here and returns false. Keeping setjmp in this function leaves the
  // caller's Qt and std objects outside the jump.
  if (setjmp(png_jmpbuf(png)))
    return false;
  png_init_io(png, fp);
  png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), depth, colour,
               interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (transparent) {
    png_color_16 level{};
    level.gray = 255;
    // The tRNS level marks every grey pixel of 255, the white paper, as fully transparent.
    png_set_tRNS(png, info, nullptr, 0, &level);
  }
  png_write_info(png, info);
  // `png_write_image` makes the Adam7 passes itself from whole rows when interlacing is set.
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  return true;
}

bool writePng(const QString &fileName, const QImage &source, TPngKind kind) {
  const bool bits = kind == pkGrey1 || kind == pkInterlacedGrey1;
  const bool rgb = kind == pkInterlacedRgb;
  const QImage image = bits  ? source.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither)
                       : rgb ? source.convertToFormat(QImage::Format_RGB888)
                             : source.convertToFormat(QImage::Format_Grayscale8);
  const int w = image.width(), h = image.height();
  std::vector<QByteArray> data(static_cast<size_t>(h));
  std::vector<png_bytep> rows(static_cast<size_t>(h));
  for (int y = 0; y < h; ++y) {
    if (bits) {
      data[y].fill('\0', (w + 7) / 8);
      for (int x = 0; x < w; ++x)
        if (qGray(image.pixel(x, y)) > 127)
          data[y][x / 8] = char(data[y][x / 8] | (0x80 >> (x % 8)));
    } else {
      // Copies just w or 3w bytes, leaving out the padding at the end of each QImage scanline.
      data[y] = QByteArray(reinterpret_cast<const char *>(image.constScanLine(y)), rgb ? w * 3 : w);
    }
    // The row pointers point into `data`, which lives until this function returns, after the
    // write.
    rows[y] = reinterpret_cast<png_bytep>(data[y].data());
  }
  FILE *fp = std::fopen(QFile::encodeName(fileName).constData(), "wb");
  if (!fp)
    return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  // The info struct is only created if the write struct was.
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  const bool ok =
      png && info &&
      writePngRows(png, info, fp, w, h, bits ? 1 : 8, rgb ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY,
                   kind == pkInterlacedRgb || kind == pkInterlacedGrey1, kind == pkGreyTransparent, rows.data());
  png_destroy_write_struct(&png, &info);
  std::fclose(fp);
  return ok;
}

bool writeQt(const QString &fileName, const QImage &image, QImage::Format format) {
  // ThresholdDither gives hard thresholds when the target is Mono or Indexed8.
  return image.convertToFormat(format, Qt::ThresholdDither).save(fileName, "PNG");
}

// A picture with transparency: alpha falling from left to right.
QImage withAlphaRamp(const QImage &source, QImage::Format format) {
  QImage image = source.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      image.setPixel(x, y, (image.pixel(x, y) & 0xFFFFFFu) | (quint32(255 - x * 255 / image.width()) << 24));
  // The ramp is built in ARGB32, then converted, for example to RGBA64 for the 16-bit case.
  return image.convertToFormat(format);
}

// Each way a test picture is written.
struct TCase {
  // Used as the QTest row tag and in the written file's name.
  const char *Name;
  const char *Ext;
  // Writes the picture to the named file and returns false on failure.
  std::function<bool(const QString &, const QImage &)> Write;
};

TCase tiffCase(const char *name, TTiffForm form) {
  // The form is captured by value, so the case keeps it after the call returns.
  return {name, "tif", [form](const QString &f, const QImage &i) { return writeTiff(f, i, form); }};
}
TCase pngCase(const char *name, TPngKind kind) {
  return {name, "png", [kind](const QString &f, const QImage &i) { return writePng(f, i, kind); }};
}
TCase qtCase(const char *name, QImage::Format format, bool alpha = false) {
  return {name, "png", [format, alpha](const QString &f, const QImage &i) {
            // Alpha cases are saved directly, without the threshold dithering `writeTiff` and
            // `writeQt` apply.
            return alpha ? withAlphaRamp(i, format).save(f, "PNG") : writeQt(f, i, format);
          }};
}

// The layouts read reduced.
const QList<TCase> &reducedCases() {
  // A function-local static, built once. Data rows store indices into it, so its order must stay
  // the same between the data function and the test.
  static const QList<TCase> cases = {
      tiffCase("G4 bilevel, one strip", {tkBits, COMPRESSION_CCITTFAX4, true}),
      tiffCase("G3 bilevel, strips", {tkBits, COMPRESSION_CCITTFAX3, true, 0, 128}),
      tiffCase("bilevel black as zero, uncompressed strips", {tkBits, COMPRESSION_NONE, false, 0, 64}),
      tiffCase("bilevel LZW tiles", {tkBits, COMPRESSION_LZW, true, 256}),
      tiffCase("grey LZW", {tkGrey8, COMPRESSION_LZW}),
      tiffCase("grey white as zero, deflate strips", {tkGrey8, COMPRESSION_ADOBE_DEFLATE, true, 0, 40}),
      tiffCase("grey 16-bit", {tkGrey16, COMPRESSION_NONE, false, 0, 16}),
      tiffCase("RGB LZW strips", {tkRgb8, COMPRESSION_LZW, false, 0, 32}),
      tiffCase("RGB deflate tiles", {tkRgb8, COMPRESSION_ADOBE_DEFLATE, false, 128}),
      tiffCase("RGB 16-bit", {tkRgb16, COMPRESSION_NONE}),
      tiffCase("palette 8-bit", {tkPalette8, COMPRESSION_LZW}),
      tiffCase("palette 4-bit", {tkPalette4, COMPRESSION_PACKBITS}),
      tiffCase("JPEG YCbCr", {tkJpeg, COMPRESSION_JPEG, false, 0, 16}),
      qtCase("grey PNG", QImage::Format_Grayscale8),
      pngCase("grey 1-bit PNG", pkGrey1),
      qtCase("bilevel palette PNG", QImage::Format_Mono),
      qtCase("palette PNG", QImage::Format_Indexed8),
      qtCase("RGB PNG", QImage::Format_RGB32),
      qtCase("RGBA PNG", QImage::Format_ARGB32, true),
      qtCase("16-bit RGBA PNG", QImage::Format_RGBA64, true),
      pngCase("grey PNG with a transparent level", pkGreyTransparent),
      pngCase("interlaced RGB PNG", pkInterlacedRgb),
      pngCase("interlaced bilevel PNG", pkInterlacedGrey1),
  };
  return cases;
}

// Premultiplied, so pixels that are both fully transparent compare equal whatever their colour
// bits.
QImage toCompare(const QImage &image) { return image.convertToFormat(QImage::Format_ARGB32_Premultiplied); }

// `mean` averages the absolute difference over all four channels of all pixels of `a`; `worst` is
// the largest single channel difference. `b` must be at least as large as `a`.
void channelDifference(const QImage &a, const QImage &b, double &mean, int &worst) {
  const QImage x = toCompare(a), y = toCompare(b);
  double sum = 0;
  worst = 0;
  for (int r = 0; r < x.height(); ++r)
    for (int c = 0; c < x.width(); ++c) {
      const QRgb p = x.pixel(c, r), q = y.pixel(c, r);
      const int d[] = {std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q)),
                       std::abs(qAlpha(p) - qAlpha(q))};
      for (int v : d) {
        sum += v;
        worst = std::max(worst, v);
      }
    }
  mean = sum / (4.0 * x.width() * x.height());
}

TReducedRead readReduced(const QString &fileName, QSize box, QImage &image) {
  QFile file(fileName);
  TImageHeader header;
  // Fails without calling `ReadReduced` when the file cannot be opened or its header cannot be
  // probed.
  if (!file.open(QIODevice::ReadOnly) || !ProbeImageHeader(file, header))
    return TReducedRead::Failed;
  return ReadReduced(file, header, box, image);
}

QString readFails(const QString &fileName) {
  try {
    ReadImageFile(fileName);
    return {};
  } catch (const EPlatformError &e) {
    return e.Message();
  }
}

// The IFD entry of the compression tag set to `value` (a little-endian TIFF
// whose entry holds its value in place).
QByteArray withTiffCompression(QByteArray tiff, quint16 value) {
  // Reads a little-endian 16-bit value at the given offset.
  auto le16 = [&](qsizetype at) { return quint16(quint8(tiff[at]) | quint8(tiff[at + 1]) << 8); };
  // Bytes 4 to 7 of a TIFF header hold the offset of the first directory.
  const qsizetype ifd = qsizetype(quint32(le16(4)) | quint32(le16(6)) << 16);
  const int entries = le16(ifd);
  for (int i = 0; i < entries; ++i) {
    // Each directory starts with a 2-byte count followed by 12-byte entries, so entry 3 of a
    // directory at 1000 begins at 1038.
    const qsizetype at = ifd + 2 + 12 * i;
    if (le16(at) == TIFFTAG_COMPRESSION) {
      // Bytes 8 and 9 of an entry hold a SHORT value kept in place.
      tiff[at + 8] = char(value & 0xFF);
      tiff[at + 9] = char(value >> 8);
    }
  }
  return tiff;
}

} // namespace

class TestThumbDecode : public QObject {
  Q_OBJECT

  QTemporaryDir FDir;
  // The 1240 × 1754 page, drawn once and shared by rows of that size.
  QImage FPage;
  QString path(const QString &name) const { return FDir.filePath(name); }

private slots:
  void initTestCase() {
    // Every other slot writes into this directory, so a failure here stops them all.
    QVERIFY(FDir.isValid());
    FPage = page();
  }

  void reducedAsFullDecodeScaled_data();
  void reducedAsFullDecodeScaled();
  void otherLayoutsGoToTheFullDecoder_data();
  void otherLayoutsGoToTheFullDecoder();
  void damagedFilesFail_data();
  void damagedFilesFail();
  void largePagesStayWithinASmallBudget_data();
  void largePagesStayWithinASmallBudget();
};

// The reduced picture is (nearly) the full decode scaled down, for every
// layout it reads, boxes of several shapes and pictures of several sizes.
void TestThumbDecode::reducedAsFullDecodeScaled_data() {
  QTest::addColumn<int>("index");
  QTest::addColumn<QSize>("picture");
  QTest::addColumn<QSize>("box");
  for (int i = 0; i < reducedCases().size(); ++i)
    QTest::newRow(reducedCases().at(i).Name) << i << QSize(1240, 1754) << QSize(180, 200);
  // Returns -1 for an unknown name, which makes `at` in the test fail.
  const auto find = [](const char *name) {
    for (int i = 0; i < reducedCases().size(); ++i)
      if (qstrcmp(reducedCases().at(i).Name, name) == 0)
        return i;
    return -1;
  };
  // A landscape box: the target becomes 33 × 48.
  QTest::newRow("G4 bilevel into 64 x 48") << find("G4 bilevel, one strip") << QSize(1240, 1754) << QSize(64, 48);
  QTest::newRow("G4 bilevel, odd size") << find("G4 bilevel, one strip") << QSize(1001, 1403) << QSize(180, 200);
  // Scaled into the box, 6000 × 220 becomes 180 × 6.
  QTest::newRow("grey PNG, a long strip") << find("grey PNG") << QSize(6000, 220) << QSize(180, 200);
  // Scaled into the box, 150 × 5000 becomes 6 × 200.
  QTest::newRow("RGB LZW, a tall strip") << find("RGB LZW strips") << QSize(150, 5000) << QSize(180, 200);
  QTest::newRow("interlaced RGB into 300 x 100") << find("interlaced RGB PNG") << QSize(1240, 1754) << QSize(300, 100);
  // 300 × 330 reduces to 180 × 198, a scale just below one.
  QTest::newRow("bilevel tiles, just above the box") << find("bilevel LZW tiles") << QSize(300, 330) << QSize(180, 200);
}

void TestThumbDecode::reducedAsFullDecodeScaled() {
  QFETCH(int, index);
  QFETCH(QSize, picture);
  QFETCH(QSize, box);
  const TCase &c = reducedCases().at(index);
  // The data tags differ, so each row writes its own file.
  const QString name = path(QStringLiteral("reduced-%1.%2").arg(QTest::currentDataTag()).arg(c.Ext));
  // Reuses the shared page when the size matches and draws a new one otherwise.
  QVERIFY(c.Write(name, picture == FPage.size() ? FPage : page(picture)));
  QImage reduced;
  QCOMPARE(readReduced(name, box, reduced), TReducedRead::Done);
  // The thumbnail reader takes this way.
  QCOMPARE(ReadThumbnail(name, box), reduced);
  const QImage full = ReadImageFile(name);
  // Never smaller than 1 × 1, even for very thin pictures.
  const QSize target = full.size().scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
  QCOMPARE(reduced.size(), target);
  QCOMPARE(reduced.hasAlphaChannel(), full.hasAlphaChannel());
  double mean = 0;
  int worst = 0;
  // Qt scales pictures of 1 bit and of a palette by picking pixels, not by
  // averaging them: the reference is the full decode in 8 bits a channel,
  // scaled.
  const QImage full8 =
      full.convertToFormat(full.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
  const QImage expected = full8.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  // Grey pages stay grey: a byte a pixel, not four.
  if (!full.hasAlphaChannel())
    QCOMPARE(reduced.format() == QImage::Format_Grayscale8, full8.isGrayscale());
  channelDifference(reduced, expected, mean, worst);
  // Both average the same pixels; they differ by rounding alone (and that of
  // premultiplying by alpha): at most two levels, less than one on average.
  QVERIFY2(worst <= 2 && mean < 1, qPrintable(QStringLiteral("mean %1, worst %2").arg(mean).arg(worst)));
}

// What the reduced reader declines, the full decoder reads as before.
void TestThumbDecode::otherLayoutsGoToTheFullDecoder_data() {
  QTest::addColumn<int>("kind");
  QTest::newRow("RGB with alpha") << int(tkRgba);
  QTest::newRow("RGB in separate planes") << int(tkPlanes);
}

void TestThumbDecode::otherLayoutsGoToTheFullDecoder() {
  QFETCH(int, kind);
  const QString name = path(QStringLiteral("declined-%1.tif").arg(kind));
  // LZW strips of 64 rows.
  QVERIFY(writeTiff(name, FPage, {TTiffKind(kind), COMPRESSION_LZW, false, 0, 64}));
  const QSize box(180, 200);
  QImage reduced;
  QCOMPARE(readReduced(name, box, reduced), TReducedRead::Declined);
  // A declined read leaves the output image untouched and null.
  QVERIFY(reduced.isNull());
  const QImage full = ReadImageFile(name);
  // No `expandedTo` here, unlike the reduced test.
  const QSize target = full.size().scaled(box, Qt::KeepAspectRatio);
  // The thumbnail must equal the full decode smoothly scaled, pixel for pixel.
  QCOMPARE(ReadThumbnail(name, box), full.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

// A file damaged in its pixels gives no thumbnail, as it gives no picture.
void TestThumbDecode::damagedFilesFail_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QByteArray>("bytes");
  QTest::addColumn<TReducedRead>("reduced");
  // 600 × 800 keeps the damaged files small.
  const QImage small = page(QSize(600, 800));
  auto written = [&](const QString &file, const std::function<bool(const QString &, const QImage &)> &write) {
    const QString name = path(QStringLiteral("source-") + file);
    // An empty array on a failed write, which the check below catches.
    return write(name, small) ? ReadBytes(name) : QByteArray();
  };
  // Bytes from `from` to `to` (from the end when negative) replaced by noise.
  auto scrambled = [](QByteArray bytes, qsizetype from, qsizetype to) {
    // A negative end counts back from the end: -20 keeps the last 20 bytes.
    if (to < 0)
      to += bytes.size();
    for (qsizetype i = from; i < to && i < bytes.size(); ++i)
      bytes[i] = char((i * 131 + 71) ^ (i >> 3));
    return bytes;
  };
  const QByteArray deflate = written("deflate.tif", [](const QString &f, const QImage &i) {
    // A single strip of 800 rows holding the whole page.
    return writeTiff(f, i, {tkGrey8, COMPRESSION_ADOBE_DEFLATE, false, 0, 800});
  });
  const QByteArray tiles = written("tiles.tif", [](const QString &f, const QImage &i) {
    return writeTiff(f, i, {tkRgb8, COMPRESSION_ADOBE_DEFLATE, false, 128});
  });
  const QByteArray png = written("grey.png", [](const QString &f, const QImage &i) {
    return i.convertToFormat(QImage::Format_Grayscale8).save(f, "PNG");
  });
  const QByteArray interlaced =
      written("interlaced.png", [](const QString &f, const QImage &i) { return writePng(f, i, pkInterlacedRgb); });
  QVERIFY(!deflate.isEmpty() && !tiles.isEmpty() && !png.isEmpty() && !interlaced.isEmpty());
  // libtiff writes the directory after the pixels: its strips begin at byte 8.
  QTest::newRow("deflate TIFF with scrambled data")
      << "scrambled.tif" << scrambled(deflate, 40, deflate.size() / 2) << TReducedRead::Failed;
  QTest::newRow("tiled TIFF with scrambled data")
      << "tiles.tif" << scrambled(tiles, 40, tiles.size() / 2) << TReducedRead::Failed;
  QTest::newRow("TIFF of an unknown compression")
      << "unknown.tif" << withTiffCompression(deflate, 0x7777) << TReducedRead::Declined;
  // Half the file, so the image data breaks off partway.
  QTest::newRow("PNG cut in its pixels") << "cut.png" << png.left(png.size() / 2) << TReducedRead::Failed;
  QTest::newRow("PNG with scrambled pixels") << "scrambled.png" << scrambled(png, 100, -20) << TReducedRead::Failed;
  QTest::newRow("interlaced PNG cut in its last pass")
      << "cut-interlaced.png" << interlaced.left(interlaced.size() * 3 / 4) << TReducedRead::Failed;
  // 12 bytes is an empty PNG chunk (length, type and CRC), which here removes the closing IEND
  // chunk.
  QTest::newRow("PNG cut after its pixels") << "no-end.png" << png.left(png.size() - 12) << TReducedRead::Failed;
}

void TestThumbDecode::damagedFilesFail() {
  QFETCH(QString, name);
  QFETCH(QByteArray, bytes);
  QFETCH(TReducedRead, reduced);
  QVERIFY(WriteBytes(path(name), bytes));
  QImage image;
  QCOMPARE(readReduced(path(name), QSize(180, 200), image), reduced);
  // Null for declined rows as well as failed ones.
  QVERIFY(image.isNull());
  // No thumbnail in any row, since the full decoder fails on these files as well.
  QVERIFY(ReadThumbnail(path(name), QSize(180, 200)).isNull());
  const QString message = readFails(path(name));
  // The error message must name the file by its absolute path.
  QVERIFY2(message.contains(QFileInfo(path(name)).absoluteFilePath()), qPrintable(message));
}

// A thumbnail of a large page takes a few megabytes, not the page at full
// size in colour (192 MB for the bilevel page, 140 MB for the grey one).
void TestThumbDecode::largePagesStayWithinASmallBudget_data() {
  QTest::addColumn<QString>("name");
  QTest::newRow("bilevel G4 TIFF of 6000 x 8000") << "large.tif";
  QTest::newRow("grey PNG of 5000 x 7000") << "large.png";
}

void TestThumbDecode::largePagesStayWithinASmallBudget() {
#ifdef __SANITIZE_ADDRESS__
  QSKIP("AddressSanitizer keeps freed memory resident: the resident size does not show what is in use");
#endif
  QFETCH(QString, name);
  const QString file = path(name);
  const bool tiff = name.endsWith(QLatin1String(".tif"));
  // 6000 × 8000 bilevel or 5000 × 7000 grey.
  QVERIFY(tiff ? WriteBilevelScan(file, 6000, 8000) : WriteGreyScan(file, 5000, 7000));
  const QSize box(180, 200);
  QFile f(file);
  TImageHeader header;
  QVERIFY(f.open(QIODevice::ReadOnly) && ProbeImageHeader(f, header));
  QVERIFY(CanReadReduced(header, box));
  const qint64 cost = ReducedReadCost(header, box, f.size());
  // The estimated cost must be under 8 MiB, that is 8,388,608 bytes.
  QVERIFY2(cost < qint64(8) << 20, qPrintable(QString::number(cost)));
  // Without a reset, the peak would include earlier tests and could not be measured.
  if (!ResetPeakResident())
    QSKIP("the peak of resident memory cannot be set back here");
  const double before = ResidentMb();
  const QImage thumb = ReadThumbnail(file, box);
  // The highest resident size during the read, minus what was resident before it, in MB.
  const double rise = PeakResidentMb() - before;
  // The targets are 150 × 200 for the TIFF and 142 × 200 for the PNG.
  QCOMPARE(thumb.size(), QSize(header.Width, header.Height).scaled(box, Qt::KeepAspectRatio));
  QVERIFY2(rise < 24, qPrintable(QString::number(rise)));
  // A page of text: dark strokes on white, averaged to grey in between.
  const QColor centre = thumb.pixelColor(thumb.width() / 2, thumb.height() / 2);
  // Neither paper white nor solid black: text averaged with the white around it.
  QVERIFY2(centre.lightness() > 100 && centre.lightness() < 250, qPrintable(centre.name()));
}

// Builds a `main` that runs every private slot of the class, `initTestCase` first.
QTEST_MAIN(TestThumbDecode)
#include "tst_thumbdecode.moc"
