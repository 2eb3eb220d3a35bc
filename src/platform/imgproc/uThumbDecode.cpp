#include "uThumbDecode.h"

#include "uImageFile.h"

#include <QIODevice>
#include <QtEndian>
#include <algorithm>
#include <bit>
#include <csetjmp>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <png.h>
#include <tiffio.h>
#include <vector>

namespace {

// The size a picture of `full` pixels takes in `box`: what QImageReader's
// scaled size would be for it.
QSize fittedSize(QSize full, QSize box) { return full.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)); }

// The set bits of a 64-bit word.
int bitCount(quint64 x) {
#if defined(__POPCNT__)
  return std::popcount(x);
#else
  // Without the processor's instruction the library counts a byte at a time.
  x -= (x >> 1) & 0x5555555555555555ull;
  x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return int((x * 0x0101010101010101ull) >> 56);
#endif
}

// The set bits of a row of `count` bits (the most significant bit of the
// first byte first) before a position, for positions asked in rising order:
// a row is counted a word at a time, once.
class TBitRank {
public:
  TBitRank(const uchar *bits, int count) : FBits(bits), FBytes((qint64(count) + 7) / 8) { FCurrent = Word(0); }
  qint64 Before(qint64 position) {
    if (position < FWord * 64) {
      FWord = 0;
      FCounted = 0;
      FCurrent = Word(0);
    }
    while ((FWord + 1) * 64 <= position) {
      FCounted += bitCount(FCurrent);
      FCurrent = Word(++FWord);
    }
    const int rest = int(position - FWord * 64);
    return rest == 0 ? FCounted : FCounted + bitCount(FCurrent >> (64 - rest));
  }

private:
  // Word w of the row, its first bit the most significant; bytes past the
  // end of the row read as zero.
  quint64 Word(qint64 w) const {
    const qint64 from = w * 8;
    if (from + 8 <= FBytes)
      return qFromBigEndian<quint64>(FBits + from);
    uchar bytes[8] = {};
    std::memcpy(bytes, FBits + from, size_t(std::clamp<qint64>(FBytes - from, 0, 8)));
    return qFromBigEndian<quint64>(bytes);
  }

  const uchar *FBits;
  qint64 FBytes;
  qint64 FWord = 0;
  quint64 FCurrent = 0; // word FWord
  qint64 FCounted = 0;  // the set bits of the words before it
};

// One axis of a reduction from `full` pixels to `target` (target <= full):
// in units of 1/target of a picture pixel and 1/full of a reduced one,
// picture pixel x spans [x * target, (x + 1) * target) and reduced pixel t
// spans [t * full, (t + 1) * full), so every share is a whole number.
struct TAxis {
  qint64 Full = 1;
  qint64 Target = 1;
  // The reduced pixel that picture pixel x falls in first, and the part of x
  // inside it (Target when x lies wholly inside).
  int FirstOf(qint64 x, qint64 &share) const {
    const qint64 t = x * Target / Full;
    share = std::min((t + 1) * Full, (x + 1) * Target) - x * Target;
    return int(t);
  }
};

// A picture reduced by averaging: each pixel of the reduced picture is the
// mean of the part of the picture it covers, pixels on its border counted by
// the part inside (what Qt's smooth scaling computes from the whole picture).
// Rows and pixels may come in any order (tiles, the passes of an interlaced
// PNG), each pixel once. For bilevel rows the count of set bits is averaged.
class TReducer {
public:
  TReducer(int width, int height, QSize target, int channels, bool bits)
      : FX{width, target.width()}, FY{height, target.height()}, FChannels(bits ? 1 : channels),
        FSums(size_t(target.width()) * size_t(target.height()) * size_t(FChannels), 0),
        FRow(size_t(target.width() + 1) * size_t(FChannels), 0) {
    // The pixels wholly inside each reduced column, and the shares of the
    // two it has in part.
    FColumns.resize(size_t(target.width()));
    for (int t = 0; t < target.width(); ++t) {
      TColumn &c = FColumns[size_t(t)];
      const qint64 from = t * FX.Full, to = (t + 1) * FX.Full; // in units of 1/Target of a pixel
      c.Inner = int((from + FX.Target - 1) / FX.Target);
      c.InnerEnd = int(to / FX.Target);
      c.LeftShare = c.Inner * FX.Target - from;   // of pixel Inner - 1
      c.RightShare = to - c.InnerEnd * FX.Target; // of pixel InnerEnd
    }
  }

  // The memory a reducer takes, in bytes.
  static qint64 Bytes(QSize target, int channels) {
    return qint64(target.width()) * target.height() * channels * 8 + qint64(target.width()) * (channels * 8 + 32);
  }

  // `count` pixels of row y, the first at column x0, the next `step` columns
  // apart; 8 bits per channel, the channels of a pixel side by side.
  void AddPixels(int y, const uchar *pixels, int x0, int step, int count) {
    if (y < 0 || y >= FY.Full || x0 < 0 || x0 >= FX.Full || count <= 0 || step < 1)
      return;
    count = int(std::min<qint64>(count, (FX.Full - x0 + step - 1) / step));
    quint64 *row = FRow.data();
    int low = 0, high = -1;
    ClearRow(x0, x0 + qint64(count - 1) * step + 1, low, high);
    if (step != 1) {
      for (int i = 0; i < count; ++i) {
        const qint64 x = x0 + qint64(i) * step;
        qint64 share = 0;
        const int t = FX.FirstOf(x, share);
        const uchar *p = pixels + size_t(i) * FChannels;
        for (int c = 0; c < FChannels; ++c)
          row[size_t(t) * FChannels + c] += quint64(share) * p[c];
        if (share < FX.Target) {
          for (int c = 0; c < FChannels; ++c)
            row[size_t(t + 1) * FChannels + c] += quint64(FX.Target - share) * p[c];
        }
      }
    } else {
      switch (FChannels) {
      case 1:
        ReduceRun<1>(pixels, x0, x0 + count);
        break;
      case 3:
        ReduceRun<3>(pixels, x0, x0 + count);
        break;
      default:
        ReduceRun<4>(pixels, x0, x0 + count);
        break;
      }
    }
    AddRow(y, low, high);
  }

  // `count` pixels of row y as bits, the most significant bit of the first
  // byte at column x0.
  void AddBits(int y, const uchar *bits, int x0, int count) {
    if (y < 0 || y >= FY.Full || x0 < 0 || x0 >= FX.Full || count <= 0)
      return;
    const int lo = x0, hi = int(std::min<qint64>(qint64(x0) + count, FX.Full));
    auto bit = [&](int x) { return quint64((bits[(x - x0) >> 3] >> (7 - ((x - x0) & 7))) & 1u); };
    int low = 0, high = -1;
    ClearRow(lo, hi, low, high);
    TBitRank rank(bits, hi - lo);
    for (int t = low; t <= high; ++t) {
      const TColumn &c = FColumns[size_t(t)];
      const int from = std::max(c.Inner, lo) - x0, to = std::min(c.InnerEnd, hi) - x0;
      quint64 sum = 0;
      if (from < to) {
        const qint64 before = rank.Before(from);
        sum = quint64(rank.Before(to) - before) * FX.Target;
      }
      if (c.LeftShare > 0 && c.Inner - 1 >= lo && c.Inner - 1 < hi)
        sum += quint64(c.LeftShare) * bit(c.Inner - 1);
      if (c.RightShare > 0 && c.InnerEnd >= lo && c.InnerEnd < hi)
        sum += quint64(c.RightShare) * bit(c.InnerEnd);
      FRow[size_t(t)] += sum;
    }
    AddRow(y, low, high);
  }

  // The reduced picture: a bilevel one gives `zero` for clear bits, `one`
  // for set ones and the blend between. Bilevel and grey pictures come as
  // Grayscale8 (a quarter of the memory, so the list keeps four times as
  // many), colour as RGB32, four channels (premultiplied R, G, B and alpha)
  // as ARGB32_Premultiplied.
  QImage Result(bool bits, uchar zero = 0, uchar one = 255) const {
    const int tw = int(FX.Target), th = int(FY.Target);
    QImage out(tw, th,
               FChannels == 1   ? QImage::Format_Grayscale8
               : FChannels == 3 ? QImage::Format_RGB32
                                : QImage::Format_ARGB32_Premultiplied);
    if (out.isNull())
      return out;
    // A reduced pixel's sum is in units of 1/(Target x Target) of a pixel
    // and covers (Full / Target) x (Full / Target) pixels.
    const quint64 area = quint64(FX.Full) * quint64(FY.Full);
    auto level = [area](quint64 sum) { return uchar(std::min<quint64>((sum + area / 2) / area, 255)); };
    for (int y = 0; y < th; ++y) {
      const quint64 *in = FSums.data() + size_t(y) * tw * FChannels;
      uchar *grey = out.scanLine(y);
      auto *line = reinterpret_cast<QRgb *>(grey);
      for (int x = 0; x < tw; ++x) {
        const quint64 *p = in + size_t(x) * FChannels;
        if (bits) {
          const quint64 set = std::min(p[0], area);
          grey[x] = uchar((quint64(zero) * (area - set) + quint64(one) * set + area / 2) / area);
        } else if (FChannels == 1) {
          grey[x] = level(p[0]);
        } else if (FChannels == 3) {
          line[x] = qRgb(level(p[0]), level(p[1]), level(p[2]));
        } else {
          const uchar a = level(p[3]);
          line[x] = qRgba(std::min(level(p[0]), a), std::min(level(p[1]), a), std::min(level(p[2]), a), a);
        }
      }
    }
    return out;
  }

private:
  struct TColumn {
    int Inner = 0;    // the first pixel wholly inside
    int InnerEnd = 0; // one past the last
    qint64 LeftShare = 0;
    qint64 RightShare = 0;
  };

  // Starts the row sums of the reduced columns that pixels lo to hi
  // (exclusive) fall in afresh; their first and last column.
  void ClearRow(qint64 lo, qint64 hi, int &low, int &high) {
    qint64 share = 0;
    low = FX.FirstOf(lo, share);
    high = LastOf(hi);
    std::fill(FRow.begin() + qsizetype(low) * FChannels, FRow.begin() + qsizetype(high + 1) * FChannels, 0);
  }

  // The last reduced column that pixels up to hi (exclusive) reach.
  int LastOf(qint64 hi) const {
    qint64 share = 0;
    const int t = FX.FirstOf(hi - 1, share);
    return share < FX.Target ? std::min(t + 1, int(FX.Target) - 1) : t;
  }

  // Pixels lo to hi (exclusive) of a row into the row sums, whole pixels
  // summed first and weighed once.
  template <int Channels> void ReduceRun(const uchar *pixels, int lo, int hi) {
    auto at = [&](int x) { return pixels + size_t(x - lo) * Channels; };
    qint64 share = 0;
    for (int t = FX.FirstOf(lo, share), last = LastOf(hi); t <= last; ++t) {
      const TColumn &col = FColumns[size_t(t)];
      quint64 *out = FRow.data() + size_t(t) * Channels;
      const int from = std::max(col.Inner, lo), to = std::min(col.InnerEnd, hi);
      // Summed in 32 bits, a run of at most 2^16 pixels at a time.
      for (int x = from; x < to;) {
        const int end = std::min(to, x + 65536);
        quint32 sum[Channels] = {};
        for (const uchar *p = at(x); x < end; ++x, p += Channels)
          for (int c = 0; c < Channels; ++c)
            sum[c] += p[c];
        for (int c = 0; c < Channels; ++c)
          out[c] += quint64(sum[c]) * quint64(FX.Target);
      }
      if (col.LeftShare > 0 && col.Inner - 1 >= lo && col.Inner - 1 < hi)
        for (int c = 0; c < Channels; ++c)
          out[c] += quint64(col.LeftShare) * at(col.Inner - 1)[c];
      if (col.RightShare > 0 && col.InnerEnd >= lo && col.InnerEnd < hi)
        for (int c = 0; c < Channels; ++c)
          out[c] += quint64(col.RightShare) * at(col.InnerEnd)[c];
    }
  }

  // The row sums of columns low to high into the reduced rows that row y
  // falls in.
  void AddRow(int y, int low, int high) {
    if (high < low)
      return;
    qint64 share = 0;
    const int t = FY.FirstOf(y, share);
    const size_t rowCells = size_t(FX.Target) * FChannels;
    auto add = [&](int target, quint64 weight) {
      quint64 *out = FSums.data() + size_t(target) * rowCells;
      for (size_t i = size_t(low) * FChannels; i < size_t(high + 1) * FChannels; ++i)
        out[i] += weight * FRow[i];
    };
    add(t, quint64(share));
    if (share < FY.Target)
      add(t + 1, quint64(FY.Target - share));
  }

  TAxis FX, FY;
  int FChannels;
  std::vector<TColumn> FColumns;
  std::vector<quint64> FSums; // Target x Target reduced pixels, their channels side by side
  std::vector<quint64> FRow;  // the sums of the row being added, by reduced column
};

// Premultiplies `count` RGBA pixels into `out` (R, G, B scaled by alpha).
void premultiply(const uchar *rgba, uchar *out, int count) {
  for (int i = 0; i < count; ++i, rgba += 4, out += 4) {
    const unsigned a = rgba[3];
    for (int c = 0; c < 3; ++c)
      out[c] = uchar((rgba[c] * a + 127) / 255);
    out[3] = uchar(a);
  }
}

// --- PNG ---------------------------------------------------------------

// libpng reports errors by a long jump back into the function that set it
// up. The two functions below that do so hold nothing that needs destroying,
// and neither does any function of ours that libpng calls into: every object
// with a destructor lives in readPng, above them.

struct TPngLayout {
  png_uint_32 Width = 0;
  png_uint_32 Height = 0;
  bool Interlaced = false;
  bool Bits = false; // rows of 1 bit per pixel, handed over as they are
  uchar Zero = 0;    // the grey of a clear bit and of a set one
  uchar One = 255;
  int Channels = 0; // otherwise 8 bits per channel: 1 grey, 3 RGB, 4 RGBA
  size_t RowBytes = 0;
};

[[noreturn]] void pngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void pngWarning(png_structp, png_const_charp) {}

void pngRead(png_structp png, png_bytep data, size_t length) {
  auto *device = static_cast<QIODevice *>(png_get_io_ptr(png));
  if (device->read(reinterpret_cast<char *>(data), qint64(length)) != qint64(length))
    png_error(png, "unexpected end of file");
}

// Reads the header and sets the transforms that bring every kind of PNG to
// bilevel rows or to 8-bit grey, RGB or RGBA.
bool pngSetUp(png_structp png, png_infop info, TPngLayout *layout) {
  if (setjmp(png_jmpbuf(png)))
    return false;
  png_read_info(png, info);
  int depth = 0, colour = 0, interlace = 0;
  png_get_IHDR(png, info, &layout->Width, &layout->Height, &depth, &colour, &interlace, nullptr, nullptr);
  layout->Interlaced = interlace != PNG_INTERLACE_NONE;
  const bool transparent = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  if (depth == 1 && !transparent && !layout->Interlaced) {
    if (colour == PNG_COLOR_TYPE_GRAY) {
      layout->Bits = true;
    } else if (colour == PNG_COLOR_TYPE_PALETTE) {
      png_colorp palette = nullptr;
      int entries = 0;
      if (png_get_PLTE(png, info, &palette, &entries) && entries == 2 && palette[0].red == palette[0].green &&
          palette[0].red == palette[0].blue && palette[1].red == palette[1].green &&
          palette[1].red == palette[1].blue) {
        layout->Bits = true;
        layout->Zero = palette[0].red;
        layout->One = palette[1].red;
      }
    }
  }
  if (!layout->Bits) {
    if (colour == PNG_COLOR_TYPE_PALETTE)
      png_set_palette_to_rgb(png);
    if (colour == PNG_COLOR_TYPE_GRAY && depth < 8)
      png_set_expand_gray_1_2_4_to_8(png);
    if (transparent)
      png_set_tRNS_to_alpha(png);
    if (depth == 16)
      png_set_strip_16(png);
    if ((colour & PNG_COLOR_MASK_ALPHA) || transparent)
      png_set_gray_to_rgb(png);
  }
  png_read_update_info(png, info);
  layout->Channels = png_get_channels(png, info);
  layout->RowBytes = png_get_rowbytes(png, info);
  return layout->Bits || layout->Channels == 1 || layout->Channels == 3 || layout->Channels == 4;
}

// Reads every row (of every pass) into the reducer, then the rest of the file.
bool pngReadRows(png_structp png, const TPngLayout *layout, uchar *row, uchar *converted, TReducer *reducer) {
  if (setjmp(png_jmpbuf(png)))
    return false;
  const int w = int(layout->Width), h = int(layout->Height);
  for (int pass = 0; pass < (layout->Interlaced ? 7 : 1); ++pass) {
    int rows = h, cols = w, x0 = 0, step = 1;
    if (layout->Interlaced) {
      rows = int(PNG_PASS_ROWS(layout->Height, pass));
      cols = int(PNG_PASS_COLS(layout->Width, pass));
      x0 = PNG_PASS_START_COL(pass);
      step = 1 << PNG_PASS_COL_SHIFT(pass);
      if (rows == 0 || cols == 0)
        continue; // libpng passes over empty passes too
    }
    for (int r = 0; r < rows; ++r) {
      png_read_row(png, row, nullptr);
      const int y = layout->Interlaced ? int(PNG_ROW_FROM_PASS_ROW(png_uint_32(r), pass)) : r;
      if (layout->Bits) {
        reducer->AddBits(y, row, 0, w);
      } else if (layout->Channels == 4) {
        premultiply(row, converted, cols);
        reducer->AddPixels(y, converted, x0, step, cols);
      } else {
        reducer->AddPixels(y, row, x0, step, cols);
      }
    }
  }
  // What follows the pixels is read as a full decode reads it, so that a file
  // damaged after them fails here as it fails there.
  png_read_end(png, nullptr);
  return true;
}

struct TPngReader {
  png_structp Png = nullptr;
  png_infop Info = nullptr;
  TPngReader() {
    Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
    if (Png)
      Info = png_create_info_struct(Png);
  }
  ~TPngReader() {
    if (Png)
      png_destroy_read_struct(&Png, Info ? &Info : nullptr, nullptr);
  }
  TPngReader(const TPngReader &) = delete;
  TPngReader &operator=(const TPngReader &) = delete;
};

TReducedRead readPng(QIODevice &device, QSize box, QImage &image) {
  TPngReader reader;
  if (!reader.Png || !reader.Info)
    return TReducedRead::Declined;
  png_set_read_fn(reader.Png, &device, pngRead);
  TPngLayout layout;
  if (!pngSetUp(reader.Png, reader.Info, &layout))
    return TReducedRead::Failed;
  const qint64 w = layout.Width, h = layout.Height;
  if (w <= 0 || h <= 0 || w > MaxImagePixels || h > MaxImagePixels || w * h > MaxImagePixels)
    return TReducedRead::Failed;
  const QSize target = fittedSize(QSize(int(w), int(h)), box);
  TReducer reducer(int(w), int(h), target, layout.Channels, layout.Bits);
  std::vector<uchar> row(layout.RowBytes + 16);
  std::vector<uchar> converted(layout.Channels == 4 ? size_t(w) * 4 : 0);
  if (!pngReadRows(reader.Png, &layout, row.data(), converted.data(), &reducer))
    return TReducedRead::Failed;
  image = reducer.Result(layout.Bits, layout.Zero, layout.One);
  return image.isNull() ? TReducedRead::Failed : TReducedRead::Done;
}

// --- TIFF --------------------------------------------------------------

tmsize_t tiffRead(thandle_t handle, void *data, tmsize_t size) {
  return static_cast<QIODevice *>(handle)->read(static_cast<char *>(data), size);
}
tmsize_t tiffWrite(thandle_t, void *, tmsize_t) { return -1; }
toff_t tiffSeek(thandle_t handle, toff_t offset, int whence) {
  auto *device = static_cast<QIODevice *>(handle);
  qint64 to = static_cast<qint64>(offset);
  if (whence == SEEK_CUR)
    to += device->pos();
  else if (whence == SEEK_END)
    to += device->size();
  if (to < 0 || !device->seek(to))
    return static_cast<toff_t>(-1);
  return static_cast<toff_t>(to);
}
int tiffClose(thandle_t) { return 0; }
toff_t tiffSize(thandle_t handle) { return static_cast<toff_t>(static_cast<QIODevice *>(handle)->size()); }
int tiffMap(thandle_t, void **, toff_t *) { return 0; }
void tiffUnmap(thandle_t, void *, toff_t) {}
// Errors fail the read through the results of libtiff's calls; neither they
// nor warnings go to the error output of every thumbnail thread.
int tiffQuiet(TIFF *, void *, const char *, const char *, va_list) { return 1; }

struct TTiffCloser {
  void operator()(TIFF *tif) const { TIFFClose(tif); }
};
struct TTiffOptionsFree {
  void operator()(TIFFOpenOptions *options) const { TIFFOpenOptionsFree(options); }
};

// No single buffer of libtiff's beyond this (a strip or tile whole).
constexpr tmsize_t TiffMaxAlloc = tmsize_t(256) << 20;
// Tiles larger than this are left to the full decoder.
constexpr tmsize_t TiffMaxTile = tmsize_t(4) << 20;

// How the stored rows of a TIFF are handed to the reducer.
enum class TTiffKind { Bits, Grey8, Grey16, Rgb8, Rgb16, Palette };

struct TTiffLayout {
  TTiffKind Kind = TTiffKind::Grey8;
  bool Inverted = false; // white is zero
  int PaletteBits = 8;
  QRgb Palette[256] = {};
};

// Converts `count` pixels of a stored row to 8-bit grey or RGB.
void convertTiffRow(const TTiffLayout &layout, const uchar *in, uchar *out, int count) {
  switch (layout.Kind) {
  case TTiffKind::Grey8:
    for (int i = 0; i < count; ++i)
      out[i] = layout.Inverted ? uchar(255 - in[i]) : in[i];
    break;
  case TTiffKind::Grey16:
  case TTiffKind::Rgb16: {
    // libtiff gives 16-bit samples in the machine's byte order.
    const int samples = layout.Kind == TTiffKind::Grey16 ? count : count * 3;
    for (int i = 0; i < samples; ++i) {
      quint16 v;
      std::memcpy(&v, in + 2 * size_t(i), sizeof v);
      out[i] = layout.Inverted ? uchar(255 - (v >> 8)) : uchar(v >> 8);
    }
    break;
  }
  case TTiffKind::Palette: {
    const int bits = layout.PaletteBits;
    const unsigned mask = (1u << bits) - 1;
    for (int i = 0; i < count; ++i) {
      const int bit = i * bits;
      const unsigned index = (in[bit >> 3] >> (8 - bits - (bit & 7))) & mask;
      const QRgb c = layout.Palette[index];
      out[3 * i] = uchar(qRed(c));
      out[3 * i + 1] = uchar(qGreen(c));
      out[3 * i + 2] = uchar(qBlue(c));
    }
    break;
  }
  case TTiffKind::Bits:
  case TTiffKind::Rgb8:
    break; // taken as stored
  }
}

// The layout of the current directory; false for what is declined.
bool tiffLayout(TIFF *tif, TTiffLayout &layout, int &channels) {
  uint16_t bits = 1, samples = 1, planar = PLANARCONFIG_CONTIG, photometric = 0, compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) || !TIFFIsCODECConfigured(compression))
    return false;
  if (samples == 1 && (photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK)) {
    layout.Inverted = photometric == PHOTOMETRIC_MINISWHITE;
    channels = 1;
    if (bits == 1)
      layout.Kind = TTiffKind::Bits;
    else if (bits == 8)
      layout.Kind = TTiffKind::Grey8;
    else if (bits == 16)
      layout.Kind = TTiffKind::Grey16;
    else
      return false;
    return true;
  }
  if (samples == 1 && photometric == PHOTOMETRIC_PALETTE && bits >= 1 && bits <= 8 && (8 % bits) == 0) {
    uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
    if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b) || !r || !g || !b)
      return false;
    const int entries = 1 << bits;
    // Some writers store 8-bit values where 16-bit ones belong.
    bool wide = false;
    for (int i = 0; i < entries; ++i)
      wide = wide || r[i] > 255 || g[i] > 255 || b[i] > 255;
    const int shift = wide ? 8 : 0;
    for (int i = 0; i < entries; ++i)
      layout.Palette[i] = qRgb(r[i] >> shift, g[i] >> shift, b[i] >> shift);
    layout.Kind = TTiffKind::Palette;
    layout.PaletteBits = bits;
    channels = 3;
    return true;
  }
  if (samples == 3 && planar == PLANARCONFIG_CONTIG) {
    if (photometric == PHOTOMETRIC_YCBCR && compression == COMPRESSION_JPEG && bits == 8) {
      TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
      layout.Kind = TTiffKind::Rgb8;
    } else if (photometric == PHOTOMETRIC_RGB && (bits == 8 || bits == 16)) {
      layout.Kind = bits == 8 ? TTiffKind::Rgb8 : TTiffKind::Rgb16;
    } else {
      return false;
    }
    channels = 3;
    return true;
  }
  return false;
}

// Hands `count` stored pixels of row y from column x0 to the reducer.
void addTiffRow(const TTiffLayout &layout, TReducer &reducer, int y, const uchar *in, uchar *converted, int x0,
                int count) {
  if (layout.Kind == TTiffKind::Bits) {
    reducer.AddBits(y, in, x0, count);
  } else if (layout.Kind == TTiffKind::Rgb8) {
    reducer.AddPixels(y, in, x0, 1, count);
  } else {
    convertTiffRow(layout, in, converted, count);
    reducer.AddPixels(y, converted, x0, 1, count);
  }
}

TReducedRead readTiff(QIODevice &device, QSize box, QImage &image) {
  std::unique_ptr<TIFFOpenOptions, TTiffOptionsFree> options(TIFFOpenOptionsAlloc());
  if (!options)
    return TReducedRead::Declined;
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), tiffQuiet, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), tiffQuiet, nullptr);
  TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), TiffMaxAlloc);
  std::unique_ptr<TIFF, TTiffCloser> tif(TIFFClientOpenExt("picture", "rm", &device, tiffRead, tiffWrite, tiffSeek,
                                                           tiffClose, tiffSize, tiffMap, tiffUnmap, options.get()));
  if (!tif)
    return TReducedRead::Failed;
  uint32_t w = 0, h = 0;
  if (!TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &h))
    return TReducedRead::Failed;
  if (w == 0 || h == 0 || w > MaxImagePixels || h > MaxImagePixels || qint64(w) * h > MaxImagePixels)
    return TReducedRead::Failed;
  TTiffLayout layout;
  int channels = 1;
  if (!tiffLayout(tif.get(), layout, channels))
    return TReducedRead::Declined;
  const QSize target = fittedSize(QSize(int(w), int(h)), box);
  const bool bits = layout.Kind == TTiffKind::Bits;
  TReducer reducer(int(w), int(h), target, channels, bits);
  std::vector<uchar> converted;
  if (TIFFIsTiled(tif.get())) {
    uint32_t tw = 0, th = 0;
    if (!TIFFGetField(tif.get(), TIFFTAG_TILEWIDTH, &tw) || !TIFFGetField(tif.get(), TIFFTAG_TILELENGTH, &th) ||
        tw == 0 || th == 0)
      return TReducedRead::Failed;
    const tmsize_t tileBytes = TIFFTileSize(tif.get());
    const tmsize_t tileRow = TIFFTileRowSize(tif.get());
    if (tileBytes <= 0 || tileRow <= 0)
      return TReducedRead::Failed;
    if (tileBytes > TiffMaxTile)
      return TReducedRead::Declined;
    std::vector<uchar> tile(static_cast<size_t>(tileBytes));
    converted.resize(size_t(tw) * 3);
    for (uint32_t ty = 0; ty < h; ty += th)
      for (uint32_t tx = 0; tx < w; tx += tw) {
        if (TIFFReadTile(tif.get(), tile.data(), tx, ty, 0, 0) < 0)
          return TReducedRead::Failed;
        const int count = int(std::min(tw, w - tx));
        for (uint32_t r = 0; r < th && ty + r < h; ++r)
          addTiffRow(layout, reducer, int(ty + r), tile.data() + size_t(r) * size_t(tileRow), converted.data(), int(tx),
                     count);
      }
  } else {
    const tmsize_t lineBytes = TIFFScanlineSize(tif.get());
    if (lineBytes <= 0)
      return TReducedRead::Failed;
    std::vector<uchar> line(static_cast<size_t>(lineBytes));
    converted.resize(size_t(w) * 3);
    for (uint32_t y = 0; y < h; ++y) {
      if (TIFFReadScanline(tif.get(), line.data(), y, 0) < 0)
        return TReducedRead::Failed;
      addTiffRow(layout, reducer, int(y), line.data(), converted.data(), 0, int(w));
    }
  }
  image = reducer.Result(bits, layout.Inverted ? 255 : 0, layout.Inverted ? 0 : 255);
  return image.isNull() ? TReducedRead::Failed : TReducedRead::Done;
}

} // namespace

bool CanReadReduced(const TImageHeader &header, QSize box) {
  return (header.Format == "png" || header.Format == "tiff") && box.isValid() && !box.isEmpty() && header.Width > 0 &&
         header.Height > 0 && (header.Width > box.width() || header.Height > box.height());
}

qint64 ReducedReadCost(const TImageHeader &header, QSize box, qint64 fileSize) {
  if (!CanReadReduced(header, box))
    return 0;
  const QSize target = fittedSize(QSize(int(header.Width), int(header.Height)), box);
  // The reducer at its largest (four channels), a row and its conversion at
  // up to 8 bytes a pixel each, the thumbnail at 4 bytes a pixel; for TIFF
  // a tile and the compressed strip or tile that libtiff reads whole (at
  // most the file).
  const qint64 reducer = TReducer::Bytes(target, 4);
  const qint64 row = header.Width * 16;
  const qint64 result = qint64(target.width()) * target.height() * 4;
  return reducer + row + result + (header.Format == "tiff" ? fileSize + TiffMaxTile : 0);
}

TReducedRead ReadReduced(QIODevice &device, const TImageHeader &header, QSize box, QImage &image) {
  image = QImage();
  if (!CanReadReduced(header, box) || !device.seek(0))
    return TReducedRead::Declined;
  try {
    return header.Format == "png" ? readPng(device, box, image) : readTiff(device, box, image);
  } catch (const std::bad_alloc &) {
    image = QImage();
    return TReducedRead::Failed;
  }
}
