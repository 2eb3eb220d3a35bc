/*
 * Makes large synthetic page scans for memory tests, and reads this process's memory use from
 * Linux /proc. inkAt decides each pixel from its coordinates alone. WriteBilevelScan packs those
 * pixels into one-bit TIFF rows, and WriteGreyScan turns them into 8-bit PNG rows, so only one row
 * buffer is held at a time. statusMb reads one VmRSS or VmHWM line from /proc/self/status.
 * ResetPeakResident lowers the VmHWM peak, so a test can measure from a chosen moment.
 */
#include "uScanTestFiles.h"

#include <QByteArray>
#include <QFile>
#include <csetjmp>
#include <cstdio>
#include <png.h>
#include <tiffio.h>
#include <vector>

namespace {

// A row of a page of text, made on the spot so that no picture of the whole
// page is held: words of dark strokes in lines, white margins and gaps.
bool inkAt(int x, int y, int w, int h) {
  // Margins are a twelfth of the width and a fourteenth of the height. For a 3600 x 4800 page, ink
  // can only fall in x 300..3300 and y 342..4458.
  if (x < w / 12 || x > w - w / 12 || y < h / 14 || y > h - h / 14)
    return false;
  // Text lines repeat every 60 rows, and only rows 12..44 of each line (33 rows) can carry ink.
  const int line = y / 60, inLine = y % 60;
  if (inLine < 12 || inLine > 44)
    return false;
  // Shifting x by 37 per line staggers word boundaries from line to line. Each 150-pixel cell
  // holds up to 121 columns of word followed by a gap, and cells where (word*7 + line) % 11 == 0
  // stay blank.
  const int word = (x + line * 37) / 150;
  if ((x + line * 37) % 150 > 120 || (word * 7 + line) % 11 == 0)
    return false;
  return ((x / 5 + inLine / 4 + word) % 3) == 0;
}

bool writeGreyRows(png_structp png, png_infop info, FILE *fp, int w, int h, png_bytep row) {
  // libpng reports errors by longjmp back to this point. The writer then returns false, and the
  // caller still destroys the structs and closes the file.
  if (setjmp(png_jmpbuf(png)))
    return false;
  png_init_io(png, fp);
  png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Level 1 compresses least but fastest, which keeps writing thousands of rows quick.
  png_set_compression_level(png, 1);
  png_write_info(png, info);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x)
      row[x] = inkAt(x, y, w, h) ? png_byte(30) : png_byte(235 + (x * 7 + y * 3) % 11);
    png_write_row(png, row);
  }
  png_write_end(png, nullptr);
  return true;
}

// Returns 0 when the file cannot be opened or has no line starting with the field.
double statusMb(const char *field) {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly))
    return 0;
  for (const QByteArray &line : status.readAll().split('\n'))
    if (line.startsWith(field))
      return line.mid(int(qstrlen(field))).trimmed().split(' ').first().toDouble() / 1024;
  return 0;
}

} // namespace

double ResidentMb() { return statusMb("VmRSS:"); }

double PeakResidentMb() { return statusMb("VmHWM:"); }

bool ResetPeakResident() {
  QFile clear(QStringLiteral("/proc/self/clear_refs"));
  // Writing "5" to clear_refs sets the process's peak resident size back to its current size. True
  // only when the file opens and its one byte is written.
  return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

bool WriteBilevelScan(const QString &fileName, int w, int h) {
  TIFF *tif = TIFFOpen(QFile::encodeName(fileName).constData(), "w");
  if (!tif)
    return false;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  // With min-is-white, a set bit is black, so inked pixels are written as 1.
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, h);
  // One bit per pixel, rounded up to whole bytes: a width of 3600 gives 450 bytes per row.
  QByteArray row((w + 7) / 8, '\0');
  bool ok = true;
  for (int y = 0; y < h && ok; ++y) {
    row.fill('\0');
    for (int x = 0; x < w; ++x)
      if (inkAt(x, y, w, h))
        row[x / 8] = char(row[x / 8] | (0x80 >> (x % 8)));
    // The loop stops at the first scanline that fails; the file is closed either way, and the
    // result reports the failure.
    ok = TIFFWriteScanline(tif, row.data(), uint32_t(y), 0) == 1;
  }
  TIFFClose(tif);
  return ok;
}

bool WriteGreyScan(const QString &fileName, int w, int h) {
  FILE *fp = std::fopen(QFile::encodeName(fileName).constData(), "wb");
  if (!fp)
    return false;
  // The row buffer lives here, outside the function that may longjmp, and is released normally on
  // every path.
  std::vector<png_byte> row(static_cast<size_t>(w));
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  const bool ok = png && info && writeGreyRows(png, info, fp, w, h, row.data());
  // Cleanup runs whether struct creation, writing, or nothing failed, and the file is closed only
  // after libpng is done with it.
  png_destroy_write_struct(&png, &info);
  std::fclose(fp);
  return ok;
}
