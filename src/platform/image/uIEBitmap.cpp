#include "uIEBitmap.h"

#include "uImageProc.h"

namespace {

bool isPaintFormat(QImage::Format format) {
  return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32_Premultiplied;
}

QImage toPaintFormat(const QImage &image) {
  if (isPaintFormat(image.format()))
    return image;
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

TIEBitmap::TIEBitmap(QImage image) : FImage(std::move(image)) {}

void TIEBitmap::SetImage(QImage image) { FImage = std::move(image); }

void TIEBitmap::SetImage(QImage image, QImage display, const TIEDisplayParams &madeWith) {
  FImage = std::move(image);
  FDisplay = std::move(display);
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
    FDisplay = QImage();
    return FImage;
  }
  if (FDisplay.isNull() || FDisplayKey != FImage.cacheKey() || !(FDisplayParams == params)) {
    FDisplay = DisplayImageOf(FImage, params);
    FDisplayKey = FImage.cacheKey();
    FDisplayParams = params;
  }
  return FDisplay;
}
