#include "uImageHeader.h"

#include <QFileDevice>
#include <QHash>
#include <QIODevice>
#include <cerrno>
#include <cmath>
#include <functional>
#include <unistd.h>

namespace {

// Reads `length` bytes at `offset`; fewer (or none) at the end of the input.
using TReadAt = std::function<QByteArray(qint64 offset, qint64 length)>;

constexpr qint64 MaxSegments = 4096; // bound on chunks, segments and boxes walked

quint32 be16(const QByteArray &b, qsizetype i) { return (quint32(quint8(b[i])) << 8) | quint8(b[i + 1]); }
quint32 be32(const QByteArray &b, qsizetype i) { return (be16(b, i) << 16) | be16(b, i + 2); }
quint32 le16(const QByteArray &b, qsizetype i) { return (quint32(quint8(b[i + 1])) << 8) | quint8(b[i]); }
quint32 le32(const QByteArray &b, qsizetype i) { return (le16(b, i + 2) << 16) | le16(b, i); }
quint32 le24(const QByteArray &b, qsizetype i) {
  return (quint32(quint8(b[i + 2])) << 16) | (quint32(quint8(b[i + 1])) << 8) | quint8(b[i]);
}

int roundDpi(double dpi) {
  if (!std::isfinite(dpi) || dpi <= 0 || dpi > 1e6)
    return 0;
  return static_cast<int>(std::lround(dpi));
}

// --- TIFF structure (TIFF files and the EXIF block of JPEG files) ---------

struct TTiffInfo {
  qint64 Width = -1, Height = -1;
  double XRes = 0, YRes = 0;
  int Unit = 2; // the TIFF default: inches
};

bool parseTiff(const TReadAt &readAt, TTiffInfo &out) {
  const QByteArray head = readAt(0, 8);
  if (head.size() < 8)
    return false;
  const bool little = head.startsWith("II");
  if (!little && !head.startsWith("MM"))
    return false;
  auto u16 = [little](const QByteArray &b, qsizetype i) { return little ? le16(b, i) : be16(b, i); };
  auto u32 = [little](const QByteArray &b, qsizetype i) { return little ? le32(b, i) : be32(b, i); };
  if (u16(head, 2) != 42)
    return false; // BigTIFF and others: not described here
  const qint64 ifd = u32(head, 4);
  const QByteArray countBytes = readAt(ifd, 2);
  if (countBytes.size() < 2)
    return false;
  const qint64 count = std::min<qint64>(u16(countBytes, 0), 1024);
  const QByteArray entries = readAt(ifd + 2, count * 12);
  const qint64 n = entries.size() / 12;
  auto rational = [&](qsizetype e) -> double {
    if (u16(entries, e + 2) != 5) // RATIONAL
      return 0;
    const QByteArray v = readAt(u32(entries, e + 8), 8);
    if (v.size() < 8)
      return 0;
    const quint32 num = u32(v, 0), den = u32(v, 4);
    return den ? double(num) / den : 0;
  };
  auto integer = [&](qsizetype e) -> qint64 {
    const quint32 type = u16(entries, e + 2);
    if (type == 3) // SHORT, left-justified in the value field
      return u16(entries, e + 8);
    if (type == 4) // LONG
      return u32(entries, e + 8);
    return -1;
  };
  for (qint64 i = 0; i < n; ++i) {
    const qsizetype e = i * 12;
    switch (u16(entries, e)) {
    case 256:
      out.Width = integer(e);
      break;
    case 257:
      out.Height = integer(e);
      break;
    case 282:
      out.XRes = rational(e);
      break;
    case 283:
      out.YRes = rational(e);
      break;
    case 296:
      out.Unit = static_cast<int>(integer(e));
      break;
    default:
      break;
    }
  }
  return true;
}

// Resolution of a TIFF structure in dpi; 0 when none is recorded.
void tiffDpi(const TTiffInfo &t, int &dpiX, int &dpiY) {
  double factor = 0;
  if (t.Unit == 2)
    factor = 1;
  else if (t.Unit == 3)
    factor = 2.54;
  dpiX = roundDpi(t.XRes * factor);
  dpiY = roundDpi(t.YRes * factor);
  if (dpiX == 0)
    dpiY = 0;
  else if (dpiY == 0)
    dpiY = dpiX;
}

TReadAt bufferReader(const QByteArray &bytes) {
  return [&bytes](qint64 offset, qint64 length) -> QByteArray {
    if (offset < 0 || length <= 0 || offset >= bytes.size())
      return {};
    return bytes.mid(offset, std::min<qint64>(length, bytes.size() - offset));
  };
}

// --- the formats ------------------------------------------------------------

bool probePng(const TReadAt &readAt, TImageHeader &h) {
  h.Format = "png";
  qint64 pos = 8;
  for (qint64 i = 0; i < MaxSegments; ++i) {
    const QByteArray chunk = readAt(pos, 8);
    if (chunk.size() < 8)
      break;
    const quint32 length = be32(chunk, 0);
    const QByteArray type = chunk.mid(4, 4);
    if (type == "IHDR") {
      const QByteArray d = readAt(pos + 8, 8);
      if (d.size() < 8)
        return true;
      h.Width = be32(d, 0);
      h.Height = be32(d, 4);
    } else if (type == "pHYs") {
      const QByteArray d = readAt(pos + 8, 9);
      if (d.size() == 9 && d[8] == 1) { // unit: the metre
        h.DpiX = DpiFromDotsPerMetre(be32(d, 0));
        h.DpiY = DpiFromDotsPerMetre(be32(d, 4));
      }
    } else if (type == "IDAT" || type == "IEND") {
      break;
    }
    pos += 12 + qint64(length);
  }
  return true;
}

bool probeJpeg(const TReadAt &readAt, TImageHeader &h) {
  h.Format = "jpeg";
  int jfifX = 0, jfifY = 0, exifX = 0, exifY = 0;
  qint64 pos = 2;
  for (qint64 i = 0; i < MaxSegments; ++i) {
    QByteArray m = readAt(pos, 2);
    if (m.size() < 2 || quint8(m[0]) != 0xFF)
      break;
    const quint8 marker = quint8(m[1]);
    if (marker == 0xFF) { // fill bytes: a run of them at once
      const QByteArray run = readAt(pos + 1, 4096);
      qsizetype n = 1;
      while (n < run.size() && quint8(run[n]) == 0xFF)
        ++n;
      pos += n;
      continue;
    }
    if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      pos += 2;
      continue;
    }
    if (marker == 0xD9 || marker == 0xDA) // end of image, start of scan
      break;
    const QByteArray lenBytes = readAt(pos + 2, 2);
    if (lenBytes.size() < 2)
      break;
    const qint64 length = be16(lenBytes, 0);
    if (length < 2)
      break;
    const qint64 data = pos + 4;
    if (marker == 0xE0) {
      const QByteArray d = readAt(data, 12);
      if (d.size() >= 12 && d.startsWith(QByteArray("JFIF\0", 5))) {
        const int units = quint8(d[7]);
        const double factor = units == 1 ? 1.0 : units == 2 ? 2.54 : 0.0;
        jfifX = roundDpi(be16(d, 8) * factor);
        jfifY = roundDpi(be16(d, 10) * factor);
      }
    } else if (marker == 0xE1) {
      const QByteArray d = readAt(data, std::min<qint64>(length - 2, 65535));
      if (d.startsWith(QByteArray("Exif\0\0", 6))) {
        const QByteArray tiff = d.mid(6);
        TTiffInfo t;
        if (parseTiff(bufferReader(tiff), t))
          tiffDpi(t, exifX, exifY);
      }
    } else if ((marker >= 0xC0 && marker <= 0xCF) && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      const QByteArray d = readAt(data, 5);
      if (d.size() == 5) {
        h.Height = be16(d, 1);
        h.Width = be16(d, 3);
      }
    }
    pos += 2 + length;
  }
  if (jfifX > 0) {
    h.DpiX = jfifX;
    h.DpiY = jfifY > 0 ? jfifY : jfifX;
  } else {
    h.DpiX = exifX;
    h.DpiY = exifY;
  }
  return true;
}

bool probeTiff(const TReadAt &readAt, TImageHeader &h) {
  h.Format = "tiff";
  TTiffInfo t;
  if (parseTiff(readAt, t)) {
    h.Width = t.Width;
    h.Height = t.Height;
    tiffDpi(t, h.DpiX, h.DpiY);
  }
  return true;
}

bool probeBmp(const TReadAt &readAt, TImageHeader &h) {
  h.Format = "bmp";
  const QByteArray d = readAt(0, 54);
  if (d.size() < 26)
    return true;
  const quint32 infoSize = le32(d, 14);
  if (infoSize == 12) {
    h.Width = le16(d, 18);
    h.Height = le16(d, 20);
    return true;
  }
  h.Width = std::abs(static_cast<qint32>(le32(d, 18)));
  h.Height = std::abs(static_cast<qint64>(static_cast<qint32>(le32(d, 22))));
  if (infoSize >= 40 && d.size() >= 46) {
    const qint32 ppmX = static_cast<qint32>(le32(d, 38));
    const qint32 ppmY = static_cast<qint32>(le32(d, 42));
    h.DpiX = ppmX > 0 ? DpiFromDotsPerMetre(ppmX) : 0;
    h.DpiY = ppmY > 0 ? DpiFromDotsPerMetre(ppmY) : 0;
    if (h.DpiX == 0)
      h.DpiY = 0;
    else if (h.DpiY == 0)
      h.DpiY = h.DpiX;
  }
  return true;
}

bool probeWebp(const TReadAt &readAt, TImageHeader &h) {
  h.Format = "webp";
  const QByteArray d = readAt(0, 30);
  if (d.size() < 30)
    return true;
  const QByteArray chunk = d.mid(12, 4);
  if (chunk == "VP8X") {
    h.Width = le24(d, 24) + 1;
    h.Height = le24(d, 27) + 1;
  } else if (chunk == "VP8 ") {
    if (quint8(d[23]) == 0x9D && quint8(d[24]) == 0x01 && quint8(d[25]) == 0x2A) {
      h.Width = le16(d, 26) & 0x3FFF;
      h.Height = le16(d, 28) & 0x3FFF;
    }
  } else if (chunk == "VP8L") {
    if (quint8(d[20]) == 0x2F) {
      const quint32 bits = le32(d, 21);
      h.Width = (bits & 0x3FFF) + 1;
      h.Height = ((bits >> 14) & 0x3FFF) + 1;
    }
  }
  return true;
}

bool probePnm(const TReadAt &readAt, TImageHeader &h) {
  const QByteArray d = readAt(0, 4096);
  const char kind = d[1];
  if (kind == '7') {
    h.Format = "pam";
    for (const QByteArray &line : d.split('\n')) {
      const QList<QByteArray> words = line.simplified().split(' ');
      if (words.size() >= 2 && words[0] == "WIDTH")
        h.Width = words[1].toLongLong();
      else if (words.size() >= 2 && words[0] == "HEIGHT")
        h.Height = words[1].toLongLong();
      else if (words[0] == "ENDHDR")
        break;
    }
    return true;
  }
  h.Format = (kind == '1' || kind == '4') ? "pbm" : (kind == '2' || kind == '5') ? "pgm" : "ppm";
  // Width and height: the first two numbers after the magic, comments skipped.
  qint64 numbers[2] = {-1, -1};
  int found = 0;
  qsizetype i = 2;
  while (found < 2 && i < d.size()) {
    const char c = d[i];
    if (c == '#') {
      while (i < d.size() && d[i] != '\n' && d[i] != '\r')
        ++i;
    } else if (c >= '0' && c <= '9') {
      qint64 v = 0;
      while (i < d.size() && d[i] >= '0' && d[i] <= '9' && v < (qint64(1) << 40))
        v = v * 10 + (d[i++] - '0');
      numbers[found++] = v;
      continue;
    } else if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') {
      break;
    }
    ++i;
  }
  if (found == 2) {
    h.Width = numbers[0];
    h.Height = numbers[1];
  }
  return true;
}

// JPEG 2000 resolution box: grid points per metre as N / D * 10^E.
double jp2Resolution(const QByteArray &d, qsizetype num, qsizetype den, qsizetype exp) {
  const quint32 n = be16(d, num), dd = be16(d, den);
  if (n == 0 || dd == 0)
    return 0;
  return double(n) / dd * std::pow(10.0, static_cast<qint8>(d[exp]));
}

bool probeJp2(const TReadAt &readAt, TImageHeader &h) {
  h.Format = "jp2";
  int captureX = 0, captureY = 0, displayX = 0, displayY = 0;
  // Walks the boxes between begin and end (end -1: to the end of the input).
  std::function<void(qint64, qint64, int)> walk = [&](qint64 begin, qint64 end, int depth) {
    qint64 pos = begin;
    for (qint64 i = 0; i < MaxSegments && (end < 0 || pos + 8 <= end); ++i) {
      const QByteArray b = readAt(pos, 16);
      if (b.size() < 8)
        return;
      qint64 length = be32(b, 0);
      qint64 headerSize = 8;
      const QByteArray type = b.mid(4, 4);
      if (length == 1) {
        if (b.size() < 16)
          return;
        length = (qint64(be32(b, 8)) << 32) | be32(b, 12);
        headerSize = 16;
      } else if (length == 0) {
        length = end < 0 ? (qint64(1) << 40) : end - pos;
      }
      if (length < headerSize)
        return;
      const qint64 content = pos + headerSize;
      if (type == "jp2h" || type == "res ") {
        if (depth < 3)
          walk(content, pos + length, depth + 1);
      } else if (type == "ihdr") {
        const QByteArray d = readAt(content, 8);
        if (d.size() == 8) {
          h.Height = be32(d, 0);
          h.Width = be32(d, 4);
        }
      } else if (type == "resc" || type == "resd") {
        const QByteArray d = readAt(content, 10);
        if (d.size() == 10) {
          const int y = DpiFromDotsPerMetre(jp2Resolution(d, 0, 2, 8));
          const int x = DpiFromDotsPerMetre(jp2Resolution(d, 4, 6, 9));
          (type == "resc" ? captureX : displayX) = x;
          (type == "resc" ? captureY : displayY) = y;
        }
      } else if (type == "jp2c") {
        return; // the codestream follows: the header boxes are behind us
      }
      pos += length;
    }
  };
  walk(12, -1, 0);
  // The capture resolution is the one a scanner records; the display one otherwise.
  h.DpiX = captureX > 0 ? captureX : displayX;
  h.DpiY = captureX > 0 ? captureY : displayY;
  if (h.DpiX == 0)
    h.DpiY = 0;
  else if (h.DpiY == 0)
    h.DpiY = h.DpiX;
  return true;
}

bool probeJ2k(const TReadAt &readAt, TImageHeader &h) {
  h.Format = "j2k";
  const QByteArray d = readAt(0, 24);
  if (d.size() == 24) {
    // SIZ: Lsiz Rsiz Xsiz Ysiz XOsiz YOsiz
    const qint64 xs = be32(d, 8), ys = be32(d, 12), xo = be32(d, 16), yo = be32(d, 20);
    if (xs > xo && ys > yo) {
      h.Width = xs - xo;
      h.Height = ys - yo;
    }
  }
  return true;
}

bool probe(const TReadAt &readAt, TImageHeader &h) {
  h = TImageHeader();
  const QByteArray m = readAt(0, 16);
  if (m.size() < 4)
    return false;
  auto u8 = [&m](qsizetype i) { return i < m.size() ? quint8(m[i]) : 0u; };
  if (m.startsWith("\x89PNG\r\n\x1a\n"))
    return probePng(readAt, h);
  if (u8(0) == 0xFF && u8(1) == 0xD8 && u8(2) == 0xFF)
    return probeJpeg(readAt, h);
  if ((m.startsWith("II") && u8(2) == 42 && u8(3) == 0) || (m.startsWith("MM") && u8(2) == 0 && u8(3) == 42))
    return probeTiff(readAt, h);
  if ((m.startsWith("II") && u8(2) == 43) || (m.startsWith("MM") && u8(3) == 43)) {
    h.Format = "tiff"; // BigTIFF: size left to the decoder
    return true;
  }
  if (m.startsWith("BM") && m.size() >= 16)
    return probeBmp(readAt, h);
  if (m.startsWith("GIF87a") || m.startsWith("GIF89a")) {
    h.Format = "gif";
    if (m.size() >= 10) {
      h.Width = le16(m, 6);
      h.Height = le16(m, 8);
    }
    return true;
  }
  if (m.startsWith("RIFF") && m.mid(8, 4) == "WEBP")
    return probeWebp(readAt, h);
  if (m.size() >= 12 && m.startsWith(QByteArray("\0\0\0\x0CjP  \r\n\x87\n", 12)))
    return probeJp2(readAt, h);
  if (u8(0) == 0xFF && u8(1) == 0x4F && u8(2) == 0xFF && u8(3) == 0x51)
    return probeJ2k(readAt, h);
  if (u8(0) == 'P' && u8(1) >= '1' && u8(1) <= '7' &&
      (u8(2) == ' ' || u8(2) == '\n' || u8(2) == '\r' || u8(2) == '\t' || u8(2) == '#'))
    return probePnm(readAt, h);
  return false;
}

} // namespace

// --- the structure of the whole file ------------------------------------
//
// Each check walks the pieces a file of its format is made of (chunks,
// segments, boxes, tile-parts, strips, blocks) by their recorded lengths,
// with small reads and seeks, and refuses a file whose pieces run past its
// end, or where a piece should start and does not. What it finds is the
// extent: how much of the file, from its start, the decoder needs.

namespace {

// Reads a file in large blocks for the walks that look at every byte (the
// entropy-coded data of JPEG, the sub-blocks of GIF). Holes of a sparse file
// read as zeros without being read: `NextData` tells where data starts again.
class TByteScanner {
public:
  TByteScanner(QIODevice &device, qint64 end) : FDevice(device), FEnd(end) {
    if (auto *file = qobject_cast<QFileDevice *>(&device))
      FFd = file->handle();
  }
  // The byte at `pos`, or -1 past the end or when it cannot be read.
  int At(qint64 pos) {
    if (pos < 0 || pos >= FEnd)
      return -1;
    if (pos < FStart || pos >= FStart + FBlock.size()) {
      if (!Load(pos))
        return -1;
    }
    return quint8(FBlock[pos - FStart]);
  }
  // The bytes from `pos` on, as far as the block read holds them; a hole at
  // `pos` is skipped first (it holds zeros only), which moves `pos`. Empty
  // at the end of the file or when it cannot be read.
  QByteArrayView DataFrom(qint64 &pos) {
    if (pos < FStart || pos >= FStart + FBlock.size()) {
      pos = NextData(pos);
      if (pos >= FEnd || !Load(pos))
        return {};
    }
    return QByteArrayView(FBlock).sliced(pos - FStart);
  }

private:
  // The first position at or after `pos` that is not in a hole of the file
  // (the end when only a hole follows); `pos` itself where holes are unknown.
  qint64 NextData(qint64 pos) {
    if (FFd < 0)
      return pos;
    const off_t saved = ::lseek(FFd, 0, SEEK_CUR);
    const off_t data = ::lseek(FFd, pos, SEEK_DATA);
    const int err = errno;
    ::lseek(FFd, saved, SEEK_SET);
    if (data < 0)
      return err == ENXIO ? FEnd : pos;
    return std::min<qint64>(std::max<qint64>(data, pos), FEnd);
  }

  bool Load(qint64 pos) {
    constexpr qint64 BlockSize = qint64(256) << 10;
    FStart = pos;
    FBlock.resize(std::min<qint64>(BlockSize, FEnd - pos));
    qint64 got = -1;
    if (FFd >= 0) {
      got = ::pread(FFd, FBlock.data(), size_t(FBlock.size()), off_t(pos));
    } else if (FDevice.seek(pos)) {
      got = FDevice.read(FBlock.data(), FBlock.size());
    }
    FBlock.resize(std::max<qint64>(got, 0));
    return !FBlock.isEmpty();
  }

  QIODevice &FDevice;
  qint64 FEnd;
  int FFd = -1;
  QByteArray FBlock;
  qint64 FStart = 0;
};

// PNG: chunks of a length, a type of four letters, data and a CRC, up to
// IEND. A chunk that runs past the end is left to the decoder (it may hold
// the end of the picture); a type that is no type shows garbage where a
// chunk should start.
bool structurePng(const TReadAt &readAt, qint64 size, qint64 &extent) {
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  qint64 pos = 8;
  while (pos + 12 <= size) {
    const QByteArray chunk = readAt(pos, 8);
    if (chunk.size() < 8)
      return false;
    for (int i = 4; i < 8; ++i)
      if (!letter(chunk[i]))
        return false;
    pos += 12 + qint64(be32(chunk, 0));
    if (chunk.mid(4, 4) == "IEND") {
      extent = std::min(pos, size);
      return true;
    }
  }
  extent = size;
  return true;
}

// JPEG: marker segments one after the other, each scan's entropy-coded data
// up to the next marker, to EOI. A few stray bytes before a marker are
// tolerated (some writers leave them), and fill bytes 0xFF before it in any
// number (writers pad with them); garbage where a marker should be, or a
// scan that runs into a hole up to the end of the file, is damage. A scan
// whose data goes on to the end of the file lacks only its end marker, as
// some writers leave it: the decoder ends the picture there.
bool structureJpeg(QIODevice &device, const TReadAt &readAt, qint64 size, qint64 &extent) {
  constexpr int MaxStray = 1024;
  constexpr qint64 MaxJpegSegments = 1 << 16;
  TByteScanner scan(device, size);
  bool frame = false, scanSeen = false;
  qint64 pos = 2;
  for (qint64 i = 0; i < MaxJpegSegments; ++i) {
    // The next marker: 0xFF, fill bytes 0xFF, then its code.
    int stray = 0;
    while (pos < size && scan.At(pos) != 0xFF) {
      if (++stray > MaxStray)
        return false;
      ++pos;
    }
    while (pos + 1 < size && scan.At(pos + 1) == 0xFF)
      ++pos;
    if (pos + 1 >= size)
      return false;
    const int marker = scan.At(pos + 1);
    if (marker < 0 || marker == 0xD8 || marker == 0x00)
      return false;
    if (marker == 0xD9) {
      extent = pos + 2;
      return frame && scanSeen;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      pos += 2;
      continue;
    }
    const QByteArray lengthBytes = readAt(pos + 2, 2);
    if (lengthBytes.size() < 2 || be16(lengthBytes, 0) < 2)
      return false;
    const qint64 next = pos + 2 + be16(lengthBytes, 0);
    if (next > size)
      return false;
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
      frame = true;
    pos = next;
    if (marker != 0xDA)
      continue;
    if (!frame)
      return false;
    scanSeen = true;
    // Entropy-coded data: 0xFF is followed by 0x00 (a stuffed byte) or by a
    // restart marker, until a marker ends the scan. Holes hold no 0xFF.
    const qint64 data = pos;
    for (;;) {
      const qint64 before = pos;
      const QByteArrayView block = scan.DataFrom(pos);
      if (block.isEmpty()) {
        if (before != size || before == data)
          return false; // a hole up to the end, a failed read, or no data
        extent = size;
        return true;
      }
      const qsizetype at = block.indexOf('\xFF');
      if (at < 0) {
        pos += block.size();
        continue;
      }
      pos += at;
      if (pos + 1 >= size)
        return false;
      const int after = scan.At(pos + 1);
      if (after == 0x00 || (after >= 0xD0 && after <= 0xD7)) {
        pos += 2;
        continue;
      }
      if (after == 0xFF) {
        ++pos;
        continue;
      }
      break; // a marker
    }
  }
  return false;
}

// JPEG 2000 codestream between begin and end: SOC, SIZ, the main header's
// segments, then tile-parts, each a SOT segment whose Psot gives its length
// (0: the last, up to EOC), to EOC. Sets `used` to where it ends.
bool structureCodestream(const TReadAt &readAt, qint64 begin, qint64 end, qint64 &used) {
  const QByteArray siz = readAt(begin, 4 + 38);
  if (siz.size() < 42 || be16(siz, 0) != 0xFF4F || be16(siz, 2) != 0xFF51)
    return false;
  const quint32 lsiz = be16(siz, 4), csiz = be16(siz, 40);
  const qint64 xsiz = be32(siz, 8), ysiz = be32(siz, 12), xo = be32(siz, 16), yo = be32(siz, 20);
  const qint64 xt = be32(siz, 24), yt = be32(siz, 28), xto = be32(siz, 32), yto = be32(siz, 36);
  if (csiz < 1 || csiz > 16384 || lsiz != 38 + 3 * csiz || xsiz <= xo || ysiz <= yo || xt == 0 || yt == 0 || xto > xo ||
      yto > yo || xto + xt <= xo || yto + yt <= yo)
    return false;
  const qint64 tiles = ((xsiz - xto + xt - 1) / xt) * ((ysiz - yto + yt - 1) / yt);
  if (tiles > 65535)
    return false;
  // The main header's marker segments, up to the first SOT.
  qint64 pos = begin + 4 + lsiz;
  for (qint64 i = 0;; ++i) {
    const QByteArray m = readAt(pos, 4);
    if (i >= MaxSegments || m.size() < 4 || quint8(m[0]) != 0xFF || be16(m, 2) < 2)
      return false;
    if (quint8(m[1]) == 0x90)
      break;
    pos += 2 + be16(m, 2);
    if (pos > end)
      return false;
  }
  // The tile-parts.
  constexpr qint64 MaxTileParts = 1 << 20;
  for (qint64 i = 0; i < MaxTileParts; ++i) {
    if (pos == end) { // no EOC: the decoder is lenient there too
      used = pos;
      return true;
    }
    const QByteArray sot = readAt(pos, 12);
    if (sot.size() >= 2 && be16(sot, 0) == 0xFFD9) {
      used = pos + 2;
      return true;
    }
    if (sot.size() < 12 || be16(sot, 0) != 0xFF90 || be16(sot, 2) != 10 || be16(sot, 4) >= tiles)
      return false;
    const qint64 psot = be32(sot, 6);
    if (psot == 0) { // the last tile-part: its data runs up to EOC
      const QByteArray eoc = readAt(end - 2, 2);
      if (end - pos < 14 + 2 || eoc.size() < 2 || be16(eoc, 0) != 0xFFD9)
        return false;
      used = end;
      return true;
    }
    if (psot < 14 || pos + psot > end)
      return false;
    // The tile-part header's segments, up to SOD.
    qint64 at = pos + 12;
    for (qint64 k = 0;; ++k) {
      const QByteArray m = readAt(at, 4);
      if (k >= MaxSegments || m.size() < 2 || quint8(m[0]) != 0xFF)
        return false;
      if (quint8(m[1]) == 0x93)
        break;
      if (m.size() < 4 || be16(m, 2) < 2)
        return false;
      at += 2 + be16(m, 2);
      if (at + 2 > pos + psot)
        return false;
    }
    pos += psot;
  }
  return false;
}

// JPEG 2000 file: boxes one after the other, each within the file, the
// codestream box (jp2c) sound. The boxes after it are not needed.
bool structureJp2(const TReadAt &readAt, qint64 size, qint64 &extent) {
  qint64 pos = 0;
  for (qint64 i = 0; i < MaxSegments && pos + 8 <= size; ++i) {
    const QByteArray b = readAt(pos, 16);
    if (b.size() < 8)
      return false;
    qint64 length = be32(b, 0);
    qint64 headerSize = 8;
    if (length == 1) {
      if (b.size() < 16)
        return false;
      length = (qint64(be32(b, 8)) << 32) | be32(b, 12);
      headerSize = 16;
    } else if (length == 0) {
      length = size - pos;
    }
    if (length < headerSize || length > size - pos)
      return false;
    if (b.mid(4, 4) == "jp2c") {
      qint64 used = 0;
      if (!structureCodestream(readAt, pos + headerSize, pos + length, used))
        return false;
      extent = pos + length;
      return true;
    }
    pos += length;
  }
  return false; // no codestream
}

// TIFF: the strips (or tiles) of the first directory lie within the file,
// and none takes more bytes than its pixels could need under its compression.
bool structureTiff(const TReadAt &readAt, qint64 size, qint64 &extent) {
  extent = size; // directories and tag data may lie anywhere
  const QByteArray head = readAt(0, 8);
  if (head.size() < 8)
    return false;
  const bool little = head.startsWith("II");
  if (little ? le16(head, 2) != 42 : be16(head, 2) != 42)
    return true; // BigTIFF: left to the decoder
  auto u16 = [little](const QByteArray &b, qsizetype i) { return little ? le16(b, i) : be16(b, i); };
  auto u32 = [little](const QByteArray &b, qsizetype i) { return little ? le32(b, i) : be32(b, i); };
  const qint64 ifd = u32(head, 4);
  const QByteArray countBytes = readAt(ifd, 2);
  if (countBytes.size() < 2)
    return false;
  const qint64 count = u16(countBytes, 0);
  const QByteArray entries = readAt(ifd + 2, count * 12);
  if (count == 0 || entries.size() < count * 12)
    return false;
  struct TField {
    quint32 Type = 0;
    qint64 Count = 0;
    qsizetype Entry = -1;
  };
  QHash<quint32, TField> fields;
  for (qint64 i = 0; i < count; ++i)
    fields.insert(u16(entries, i * 12), {u16(entries, i * 12 + 2), u32(entries, i * 12 + 4), qsizetype(i * 12)});
  constexpr qint64 MaxValues = 1 << 20;
  // The values of a SHORT or LONG field, inline or at their offset.
  auto values = [&](quint32 tag) -> QList<qint64> {
    const TField f = fields.value(tag);
    const int width = f.Type == 3 ? 2 : f.Type == 4 ? 4 : 0;
    if (f.Entry < 0 || width == 0 || f.Count <= 0 || f.Count > MaxValues)
      return {};
    // A value shorter than its field is followed by bytes that say nothing.
    QByteArray data = entries.mid(f.Entry + 8, f.Count * width);
    if (f.Count * width > 4)
      data = readAt(u32(entries, f.Entry + 8), f.Count * width);
    QList<qint64> out;
    for (qint64 i = 0; i + width <= data.size(); i += width)
      out << (width == 2 ? u16(data, i) : u32(data, i));
    return out;
  };
  auto one = [&](quint32 tag, qint64 fallback) {
    const QList<qint64> v = values(tag);
    return v.isEmpty() ? fallback : v.first();
  };
  const qint64 width = one(256, -1), height = one(257, -1);
  const qint64 samples = one(277, 1), compression = one(259, 1), planar = one(284, 1);
  qint64 bits = 1;
  for (qint64 b : values(258))
    bits = std::max(bits, b);
  if (width <= 0 || height <= 0 || width > (1 << 30) || height > (1 << 30) || samples < 1 || samples > 64 || bits > 64)
    return true; // the decoder says what is wrong
  const bool tiled = fields.contains(324);
  const QList<qint64> offsets = values(tiled ? 324 : 273);
  const QList<qint64> counts = values(tiled ? 325 : 279);
  if (offsets.isEmpty() || counts.size() != offsets.size())
    return true;
  const qint64 perPixel = planar == 2 ? 1 : samples;
  qint64 raw = 0; // the bytes of one strip or tile, uncompressed
  if (tiled) {
    const qint64 tw = one(322, 0), tl = one(323, 0);
    if (tw <= 0 || tl <= 0 || tw > (1 << 20) || tl > (1 << 20))
      return true;
    raw = (tw * perPixel * bits + 7) / 8 * tl;
  } else {
    const qint64 rows = std::min(one(278, height), height);
    raw = (width * perPixel * bits + 7) / 8 * std::max<qint64>(rows, 1);
  }
  // Lossless coders stay near the size of their input; the fax and JPEG
  // coders may take a few times more for pictures they do not suit.
  const bool nearRaw = compression == 1 || compression == 5 || compression == 8 || compression == 32946 ||
                       compression == 32773 || compression == 34925 || compression == 50000;
  const qint64 bound = raw * (nearRaw ? 2 : 16) + (qint64(1) << 16);
  for (qsizetype i = 0; i < offsets.size(); ++i) {
    if (counts[i] > bound || offsets[i] > size || counts[i] > size - offsets[i])
      return false;
  }
  return true;
}

// GIF: the header and colour table, extension blocks, then the first
// picture: its descriptor, colour table and data sub-blocks up to their
// terminator. Only the first picture is decoded; the extent ends there.
bool structureGif(QIODevice &device, qint64 size, qint64 &extent) {
  TByteScanner scan(device, size);
  auto tableSize = [](int flags) { return (flags & 0x80) ? 3 * (qint64(2) << (flags & 7)) : 0; };
  const int screenFlags = scan.At(10);
  if (screenFlags < 0)
    return false;
  qint64 pos = 13 + tableSize(screenFlags);
  // Sub-blocks from pos to their terminator; false when they run past the end.
  auto subBlocks = [&](qint64 &at, qint64 &dataBytes) {
    dataBytes = 0;
    for (;;) {
      const int n = at < size ? scan.At(at) : -1;
      if (n < 0)
        return false;
      ++at;
      if (n == 0)
        return true;
      dataBytes += n;
      at += n;
    }
  };
  for (qint64 i = 0; i < MaxSegments; ++i) {
    const int introducer = pos < size ? scan.At(pos) : -1;
    if (introducer == 0x21) { // extension: label, sub-blocks
      pos += 2;
      qint64 bytes = 0;
      if (!subBlocks(pos, bytes))
        return false;
    } else if (introducer == 0x2C) { // the first picture
      const int flags = pos + 9 < size ? scan.At(pos + 9) : -1;
      if (flags < 0)
        return false;
      pos += 10 + tableSize(flags);
      const int codeSize = pos < size ? scan.At(pos) : -1;
      if (codeSize < 1 || codeSize > 11)
        return false;
      ++pos;
      qint64 bytes = 0;
      if (!subBlocks(pos, bytes) || bytes == 0)
        return false;
      extent = pos;
      return true;
    } else {
      return false; // the trailer before any picture, or garbage
    }
  }
  return false;
}

// WebP: a RIFF container whose recorded size lies within the file and whose
// chunks lie within it; the bytes after it are not needed.
bool structureWebp(const TReadAt &readAt, qint64 size, qint64 &extent) {
  const QByteArray head = readAt(0, 12);
  if (head.size() < 12)
    return false;
  const qint64 riffEnd = 8 + qint64(le32(head, 4));
  if (riffEnd > size || riffEnd < 12 + 8)
    return false;
  qint64 pos = 12;
  bool picture = false;
  for (qint64 i = 0; i < (qint64(1) << 16) && pos + 8 <= riffEnd; ++i) {
    const QByteArray chunk = readAt(pos, 8);
    if (chunk.size() < 8)
      return false;
    const QByteArray type = chunk.left(4);
    const qint64 length = le32(chunk, 4);
    if (length > riffEnd - pos - 8)
      return false;
    picture = picture || type == "VP8 " || type == "VP8L" || type == "ANMF";
    pos += 8 + length + (length & 1);
  }
  extent = riffEnd;
  return picture;
}

// BMP without compression: the pixel rows lie within the file.
bool structureBmp(const TReadAt &readAt, qint64 size, qint64 &extent) {
  extent = size;
  const QByteArray d = readAt(0, 34);
  if (d.size() < 26)
    return false;
  const qint64 offBits = le32(d, 10);
  const quint32 infoSize = le32(d, 14);
  qint64 width = 0, height = 0, bits = 0, compression = 0;
  if (infoSize == 12) {
    width = le16(d, 18);
    height = le16(d, 20);
    bits = le16(d, 24);
  } else if (infoSize >= 40 && d.size() >= 34) {
    width = std::abs(static_cast<qint64>(static_cast<qint32>(le32(d, 18))));
    height = std::abs(static_cast<qint64>(static_cast<qint32>(le32(d, 22))));
    bits = le16(d, 28);
    compression = le32(d, 30);
  } else {
    return true;
  }
  if (compression != 0 && compression != 3)
    return true; // run-length coded: rows of any length
  if (bits == 0 || bits > 64 || width > (1 << 30) || height > (1 << 30))
    return true;
  if (offBits >= size)
    return false;
  const qint64 rowBytes = (width * bits + 31) / 32 * 4;
  return rowBytes * height <= size - offBits;
}

// PAM: the header up to ENDHDR, then WIDTH x HEIGHT x DEPTH samples of one
// or two bytes; nothing after them is needed.
bool structurePam(const TReadAt &readAt, qint64 size, qint64 &extent) {
  const QByteArray d = readAt(0, 4096);
  const qsizetype end = d.indexOf("ENDHDR\n");
  if (end < 0)
    return false;
  qint64 width = -1, height = -1, depth = -1, maxval = -1;
  for (const QByteArray &line : d.left(end).split('\n')) {
    const QList<QByteArray> words = line.simplified().split(' ');
    if (words.size() < 2)
      continue;
    const qint64 v = words[1].toLongLong();
    if (words[0] == "WIDTH")
      width = v;
    else if (words[0] == "HEIGHT")
      height = v;
    else if (words[0] == "DEPTH")
      depth = v;
    else if (words[0] == "MAXVAL")
      maxval = v;
  }
  if (width <= 0 || height <= 0 || width > (1 << 28) || height > (1 << 28) || depth < 1 || depth > 4 || maxval < 1 ||
      maxval > 65535)
    return false;
  const qint64 raster = width * height * depth * (maxval > 255 ? 2 : 1);
  const qint64 header = end + 7;
  if (raster > size - header)
    return false;
  extent = header + raster;
  return true;
}

// Binary PBM, PGM and PPM: the header (magic, width, height, the largest
// sample value but for PBM, one blank) and then rows of samples of one or
// two bytes (bits for PBM); nothing after them is needed. The text forms
// are left to the decoder.
bool structurePnm(const TReadAt &readAt, qint64 size, qint64 &extent) {
  const QByteArray d = readAt(0, 4096);
  const char kind = d.size() > 1 ? d[1] : 0;
  if (kind != '4' && kind != '5' && kind != '6')
    return true;
  const int wanted = kind == '4' ? 2 : 3;
  qint64 numbers[3] = {-1, -1, -1};
  int found = 0;
  qsizetype i = 2;
  while (found < wanted) {
    if (i >= d.size())
      return true; // a header this long is the decoder's to judge
    const char c = d[i];
    if (c == '#') {
      while (i < d.size() && d[i] != '\n' && d[i] != '\r')
        ++i;
    } else if (c >= '0' && c <= '9') {
      qint64 v = 0;
      while (i < d.size() && d[i] >= '0' && d[i] <= '9' && v < (qint64(1) << 40))
        v = v * 10 + (d[i++] - '0');
      numbers[found++] = v;
      continue;
    } else if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') {
      return false;
    }
    ++i;
  }
  const qint64 width = numbers[0], height = numbers[1], maxval = kind == '4' ? 1 : numbers[2];
  if (width <= 0 || height <= 0 || width > (1 << 28) || height > (1 << 28) || maxval < 1 || maxval > 65535)
    return false;
  const qint64 header = i + 1; // the one blank after the last number
  const qint64 samples = kind == '6' ? 3 : 1;
  const qint64 row = kind == '4' ? (width + 7) / 8 : width * samples * (maxval > 255 ? 2 : 1);
  if (row * height > size - header)
    return false;
  extent = header + row * height;
  return true;
}

} // namespace

bool CheckImageStructure(QIODevice &device, const TImageHeader &header, qint64 &extent) {
  const qint64 size = device.size();
  extent = size;
  const TReadAt readAt = [&device](qint64 offset, qint64 length) -> QByteArray {
    if (offset < 0 || length <= 0 || !device.seek(offset))
      return {};
    return device.read(std::min<qint64>(length, 1 << 22));
  };
  bool sound = true;
  if (header.Format == "png")
    sound = structurePng(readAt, size, extent);
  else if (header.Format == "jpeg")
    sound = structureJpeg(device, readAt, size, extent);
  else if (header.Format == "jp2")
    sound = structureJp2(readAt, size, extent);
  else if (header.Format == "j2k") {
    qint64 used = 0;
    sound = structureCodestream(readAt, 0, size, used);
    extent = used;
  } else if (header.Format == "tiff")
    sound = structureTiff(readAt, size, extent);
  else if (header.Format == "gif")
    sound = structureGif(device, size, extent);
  else if (header.Format == "webp")
    sound = structureWebp(readAt, size, extent);
  else if (header.Format == "bmp")
    sound = structureBmp(readAt, size, extent);
  else if (header.Format == "pam")
    sound = structurePam(readAt, size, extent);
  else if (header.Format == "pbm" || header.Format == "pgm" || header.Format == "ppm")
    sound = structurePnm(readAt, size, extent);
  device.seek(0);
  return sound;
}

int DpiFromDotsPerMetre(double perMetre) { return roundDpi(perMetre * 0.0254); }

bool ProbeImageHeader(QIODevice &device, TImageHeader &header) {
  const TReadAt readAt = [&device](qint64 offset, qint64 length) -> QByteArray {
    if (offset < 0 || length <= 0 || !device.seek(offset))
      return {};
    return device.read(std::min<qint64>(length, 1 << 20));
  };
  const bool known = probe(readAt, header);
  device.seek(0);
  return known;
}

QByteArray WithoutRecordedResolution(const QByteArray &bytes, const QByteArray &format) {
  QByteArray out = bytes;
  if (format == "png") {
    qsizetype pos = 8;
    while (pos + 12 <= out.size()) {
      const qsizetype length = be32(out, pos);
      if (length < 0 || pos + 12 + length > out.size())
        break;
      const QByteArray type = out.mid(pos + 4, 4);
      if (type == "pHYs") {
        out.remove(pos, 12 + length);
        continue;
      }
      if (type == "IDAT" || type == "IEND")
        break;
      pos += 12 + length;
    }
  } else if (format == "jpeg") {
    // APP0 right after SOI: FF E0, length, "JFIF\0", version, units, density.
    if (out.size() >= 20 && quint8(out[2]) == 0xFF && quint8(out[3]) == 0xE0 &&
        out.mid(6, 5) == QByteArray("JFIF\0", 5)) {
      out[13] = 0;
      out[14] = 0;
      out[15] = 1;
      out[16] = 0;
      out[17] = 1;
    }
  } else if (format == "bmp") {
    if (out.size() >= 46 && le32(out, 14) >= 40)
      for (int i = 38; i < 46; ++i)
        out[i] = 0;
  } else if (format == "tiff") {
    if (out.size() < 8)
      return out;
    const bool little = out.startsWith("II");
    auto u16 = [&](qsizetype i) { return little ? le16(out, i) : be16(out, i); };
    const qsizetype ifd = little ? le32(out, 4) : be32(out, 4);
    if (ifd < 8 || ifd + 2 > out.size())
      return out;
    const qsizetype count = u16(ifd);
    for (qsizetype i = 0; i < count && ifd + 2 + i * 12 + 12 <= out.size(); ++i) {
      const qsizetype e = ifd + 2 + i * 12;
      if (u16(e) == 296 && u16(e + 2) == 3) { // ResolutionUnit, SHORT: 1 = no absolute unit
        out[e + 8] = little ? 1 : 0;
        out[e + 9] = little ? 0 : 1;
      }
    }
  }
  return out;
}

namespace {
void putBe16(QByteArray &b, quint32 v) {
  b.append(static_cast<char>((v >> 8) & 0xFF));
  b.append(static_cast<char>(v & 0xFF));
}
void putBe32(QByteArray &b, quint32 v) {
  putBe16(b, v >> 16);
  putBe16(b, v & 0xFFFF);
}
// Dots per inch as N / D * 10^E grid points per metre (dpi / 0.0254 = dpi * 50 / 127 * 100).
void jp2Fraction(int dpi, quint32 &num, quint32 &den, qint8 &exp) {
  if (dpi * 50 <= 65535) {
    num = static_cast<quint32>(dpi * 50);
    den = 127;
    exp = 2;
  } else {
    num = static_cast<quint32>(std::lround(dpi * 5.0 / 127.0 * 100.0));
    den = 1;
    exp = 1;
    while (num > 65535) {
      num = (num + 5) / 10;
      ++exp;
    }
  }
}
} // namespace

QByteArray WithJp2Resolution(const QByteArray &bytes, int dpiX, int dpiY) {
  if (dpiX <= 0 || dpiY <= 0 || dpiX > 1000000 || dpiY > 1000000)
    return bytes;
  if (!bytes.startsWith(QByteArray("\0\0\0\x0CjP  \r\n\x87\n", 12)))
    return bytes;
  qsizetype pos = 12;
  while (pos + 8 <= bytes.size()) {
    const qsizetype length = be32(bytes, pos);
    if (length < 8 || pos + length > bytes.size())
      return bytes;
    if (bytes.mid(pos + 4, 4) == "jp2h") {
      quint32 vn, vd, hn, hd;
      qint8 ve, he;
      jp2Fraction(dpiY, vn, vd, ve);
      jp2Fraction(dpiX, hn, hd, he);
      QByteArray res;
      putBe32(res, 8 + 18);
      res.append("res ");
      putBe32(res, 18);
      res.append("resc");
      putBe16(res, vn);
      putBe16(res, vd);
      putBe16(res, hn);
      putBe16(res, hd);
      res.append(static_cast<char>(ve));
      res.append(static_cast<char>(he));
      QByteArray out = bytes;
      out.insert(pos + length, res);
      const quint32 newLength = static_cast<quint32>(length + res.size());
      for (int i = 0; i < 4; ++i)
        out[pos + i] = static_cast<char>((newLength >> (24 - 8 * i)) & 0xFF);
      return out;
    }
    pos += length;
  }
  return bytes;
}
