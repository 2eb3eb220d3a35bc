/*
 * Keeps a layer's pixels apart from the offsets and contrast that painting applies, and builds the
 * painted picture from them on demand. DisplayImage caches that picture with the source image's
 * cache key and the parameters it was made with, and rebuilds it only when either differs. The
 * three-argument SetImage fills the same cache from a picture made beforehand by DisplayImageOf.
 * SamePixels compares rows of bytes before falling back to QImage's own comparison.
 */
#include "uIEBitmap.h"

#include "uImageProc.h"

#include <cstring>

namespace {

bool isPaintFormat(QImage::Format format) {
  return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32_Premultiplied;
}

QImage toPaintFormat(const QImage &image) {
  if (isPaintFormat(image.format()))
    return image;
  // Pictures with alpha keep it, premultiplied, and all others become RGB32, so the result always
  // passes isPaintFormat.
  return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
}

} // namespace

bool IsRGBFormat(QImage::Format format) {
  switch (format) {
  case QImage::Format_RGB32:
  case QImage::Format_ARGB32:
  case QImage::Format_ARGB32_Premultiplied:
  case QImage::Format_RGB888:
    return true;
  default:
    return false;
  }
}

bool SamePixels(const QImage &a, const QImage &b) {
  // Images that share one cache key share their data, so they need no comparison.
  if (a.cacheKey() == b.cacheKey())
    return true;
  if (a.size() != b.size() || a.format() != b.format())
    return false;
  const QImage::Format format = a.format();
  const bool indexed =
      format == QImage::Format_Mono || format == QImage::Format_MonoLSB || format == QImage::Format_Indexed8;
  // With different colour tables, equal bytes may show different colours, so only QImage's
  // pixel-by-pixel comparison can decide.
  if (indexed && a.colorTable() != b.colorTable())
    return a == b;
  // The same bytes in every row make the same picture: the bytes that hold
  // whole pixels, then the bits of the last pixels of a row that share a
  // byte with the row's padding.
  const qsizetype bits = qsizetype(a.width()) * a.depth();
  const qsizetype whole = bits / 8;
  const int rest = int(bits % 8);
  // Example: a 1-bit row 10 pixels wide has 10 bits, so whole is 1 and rest is 2. The mask is
  // 0xC0, the two high bits, or 0x03 for MonoLSB, which fills a byte from its low bit.
  const uchar mask = rest == 0                          ? uchar(0)
                     : format == QImage::Format_MonoLSB ? uchar(0xFF >> (8 - rest))
                                                        : uchar(0xFF << (8 - rest));
  bool sameBytes = true;
  for (int y = 0; sameBytes && y < a.height(); ++y) {
    const uchar *la = a.constScanLine(y);
    const uchar *lb = b.constScanLine(y);
    sameBytes = std::memcmp(la, lb, size_t(whole)) == 0 && (rest == 0 || ((la[whole] ^ lb[whole]) & mask) == 0);
  }
  // Other bytes may still show the same (the unused byte of RGB32, colour
  // tables that name a colour twice): QImage decides.
  return sameBytes || a == b;
}

TIEBitmap::TIEBitmap(QImage image) : FImage(std::move(image)) {}

void TIEBitmap::SetImage(QImage image) { FImage = std::move(image); }

void TIEBitmap::SetImage(QImage image, QImage display, const TIEDisplayParams &madeWith) {
  FImage = std::move(image);
  FDisplay = std::move(display);
  // Storing the new image's key makes DisplayImage take `display` as current while the parameters
  // still equal madeWith.
  FDisplayKey = FImage.cacheKey();
  FDisplayParams = madeWith;
}

void TIEBitmap::Allocate(int width, int height, QImage::Format format, const QColor &color) {
  if (width <= 0 || height <= 0) {
    FImage = QImage();
    return;
  }
  FImage = QImage(width, height, format);
  Fill(color);
}

void TIEBitmap::Fill(const QColor &color) {
  if (FImage.isNull())
    return;
  const QImage::Format f = FImage.format();
  // A fresh RGB888 picture lets any colour be filled exactly; the old pixels are all overwritten
  // anyway.
  if (f == QImage::Format_Mono || f == QImage::Format_MonoLSB || f == QImage::Format_Indexed8)
    FImage = QImage(FImage.width(), FImage.height(), QImage::Format_RGB888);
  FImage.fill(color);
}

int TIEBitmap::ChannelOffset(int channel) const { return channel >= 0 && channel < 4 ? FChannelOffset[channel] : 0; }

void TIEBitmap::SetChannelOffset(int channel, int value) {
  if (channel >= 0 && channel < 4)
    FChannelOffset[channel] = value;
}

bool TIEBitmap::HasDisplayAdjust() const { return DisplayParams().Any(); }

TIEDisplayParams TIEBitmap::DisplayParams() const {
  TIEDisplayParams params;
  // Only the three colour offsets go in, so a change of the alpha offset never forces a rebuild.
  for (int i = 0; i < 3; ++i)
    params.Offset[i] = FChannelOffset[i];
  params.Contrast = FContrast;
  return params;
}

void TIEBitmap::AssignDisplayParams(const TIEBitmap &source) {
  for (int i = 0; i < 4; ++i)
    FChannelOffset[i] = source.FChannelOffset[i];
  FContrast = source.FContrast;
}

QImage TIEBitmap::DisplayImageOf(const QImage &image, const TIEDisplayParams &params) {
  if (image.isNull())
    return {};
  if (!params.Any())
    return toPaintFormat(image);
  return toPaintFormat(
      ImageProc::ApplyDisplayAdjust(image, params.Offset[0], params.Offset[1], params.Offset[2], params.Contrast));
}

QImage TIEBitmap::DisplayImage() const {
  if (FImage.isNull())
    return {};
  const TIEDisplayParams params = DisplayParams();
  if (!params.Any() && isPaintFormat(FImage.format())) {
    // The picture itself serves, so any cached conversion is dropped to free its memory.
    FDisplay = QImage();
    return FImage;
  }
  // Any change to FImage gives it a new cache key, so a stale cache is caught here.
  if (FDisplay.isNull() || FDisplayKey != FImage.cacheKey() || !(FDisplayParams == params)) {
    FDisplay = DisplayImageOf(FImage, params);
    FDisplayKey = FImage.cacheKey();
    FDisplayParams = params;
  }
  return FDisplay;
}
