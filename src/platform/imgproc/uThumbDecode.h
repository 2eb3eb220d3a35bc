#pragma once

#include "uImageHeader.h"

#include <QImage>
#include <QSize>

class QIODevice;

// Thumbnails of PNG and TIFF pictures decoded at reduced size: the decoder
// hands over one row (or tile) at a time and each is averaged into the
// reduced picture at once, so the picture is never held at full size; a
// bilevel page is counted at one bit per pixel, its set bits counted a word
// at a time. Each reduced pixel is the mean of the part of the picture it
// covers, pixels on its border counted by the part inside: what Qt's smooth
// scaling gives for the whole picture, but for rounding (and where Qt picks
// pixels instead, for pictures of 1 bit or of a palette, the average it
// would give for them in 8 bits a channel).
//
// Read: PNG of every kind (interlaced too); TIFF of one sample per pixel (1,
// 8 or 16 bits, black or white as zero), palette TIFF of 1 to 8 bits, RGB
// TIFF of 8 or 16 bits and JPEG-compressed YCbCr TIFF, in strips or tiles,
// with any compression libtiff decodes. The first page of a multi-page file;
// pixels as stored, whatever orientation the file records. Other layouts
// (RGB with an alpha channel, separate planes, CMYK ...) are declined and left
// to the full decoder.

enum class TReducedRead {
  Done,     // the picture, reduced to fit into the box
  Failed,   // the file is damaged: its picture cannot be decoded
  Declined, // nothing decoded: a layout this reader leaves to the full decoder
};

// Whether a picture of this header is read reduced for a thumbnail of `box`:
// PNG or TIFF of a known size larger than the box.
bool CanReadReduced(const TImageHeader &header, QSize box);
// The memory a reduced read of such a picture takes at most, in bytes: the
// reduced picture's sums, a row and the result, and for TIFF (whose decoder
// buffers a compressed strip or tile whole) a tile and at most the file.
qint64 ReducedReadCost(const TImageHeader &header, QSize box, qint64 fileSize);
// Reads the picture of the file in `device` (seekable, read from its start)
// reduced to the size that fits into `box` keeping its aspect ratio, into
// `image` (Grayscale8 for bilevel and grey pictures, RGB32 for colour,
// ARGB32_Premultiplied for pictures with transparency).
// Never raises; a device left anywhere.
TReducedRead ReadReduced(QIODevice &device, const TImageHeader &header, QSize box, QImage &image);
