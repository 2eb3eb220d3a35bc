#include "uBoundedDevice.h"

#include <algorithm>

TBoundedDevice::TBoundedDevice(QIODevice &source, qint64 length)
    : FSource(source), FLength(std::clamp<qint64>(length, 0, source.size())) {
  // Unbuffered: the source buffers already, and a buffer here would read
  // ahead of what the decoder asked for.
  open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

bool TBoundedDevice::seek(qint64 pos) {
  if (pos < 0 || pos > FLength || !QIODevice::seek(pos))
    return false;
  FPos = pos;
  return true;
}

qint64 TBoundedDevice::readData(char *data, qint64 maxSize) {
  const qint64 n = std::min(maxSize, FLength - FPos);
  if (n <= 0)
    return 0;
  if (FSource.pos() != FPos && !FSource.seek(FPos))
    return -1;
  const qint64 got = FSource.read(data, n);
  if (got > 0)
    FPos += got;
  return got;
}
