#pragma once

#include <QIODevice>

// A read-only view of the first `length` bytes of another device, which
// stays open and is read from where the view stands: a decoder reading
// through it meets the end of its input there, and can pull no more.
// Internal to this layer.
class TBoundedDevice : public QIODevice {
public:
  TBoundedDevice(QIODevice &source, qint64 length);

  bool isSequential() const override { return false; }
  qint64 size() const override { return FLength; }
  bool seek(qint64 pos) override;

protected:
  qint64 readData(char *data, qint64 maxSize) override;
  qint64 writeData(const char *, qint64) override { return -1; }

private:
  QIODevice &FSource;
  qint64 FLength;
  qint64 FPos = 0;
};
