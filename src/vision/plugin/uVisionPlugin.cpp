// The recognition plug-in: its entry point, the function table, and the
// objects every operation shares (library, image, text).

#include "uVisionPlugin.h"

#include <algorithm>
#include <cstring>
#include <leptonica/allheaders.h>
#include <limits>

#if defined(__GNUC__)
// Only the entry point is exported, with C linkage and default visibility, so the host finds it by
// the plain name in ZV_ENTRY_POINT while everything else stays hidden behind the function table.
#define ZV_EXPORT extern "C" __attribute__((visibility("default")))
#else
#define ZV_EXPORT extern "C"
#endif

namespace zv {

namespace {
// Kept per thread, so each thread's last_error reports its own last failure and calls on other
// threads never overwrite it.
thread_local std::u16string GLastError;
const std::u16string NoMemoryText = u"Out of memory";
// Set when the message itself could not be converted; LastError then answers the fixed
// NoMemoryText, so a description is always available.
thread_local bool GLastErrorIsNoMemory = false;
} // namespace

void Fail(int32_t status, std::string message) { throw TFailure{status, std::move(message)}; }

void SetLastError(std::string message) {
  try {
    // The conversion allocates and may throw; the catch keeps that throw inside and switches
    // LastError to NoMemoryText instead.
    GLastError = Utf8ToUtf16(message);
    GLastErrorIsNoMemory = false;
  } catch (...) {
    GLastErrorIsNoMemory = true;
  }
}

void ClearLastError() {
  GLastError.clear();
  GLastErrorIsNoMemory = false;
}

const std::u16string &LastError() { return GLastErrorIsNoMemory ? NoMemoryText : GLastError; }

int32_t TObject::Release() {
  // fetch_sub returns the count before the decrement, so `left` is the new count; acq_rel orders
  // every owner's writes before the delete that the last release performs.
  int32_t left = FRefs.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0)
    delete this;
  // Returns the local copy, never a member, because the object may already be deleted.
  return left;
}

void CheckOut(void *out, const char *what) {
  if (!out)
    Fail(ZV_E_INVALIDARG, std::string("No place given for the ") + what);
}

void CheckReserved(int32_t value, const char *what) {
  if (value != 0)
    Fail(ZV_E_INVALIDARG, std::string("The reserved argument of ") + what + " must be 0");
}

zv_handle *NewText(std::u16string text) { return (new TText(std::move(text)))->Handle(); }

std::u16string Utf8ToUtf16(const char *text, size_t length) {
  // Decodes UTF-8; a malformed sequence becomes U+FFFD, one per bad byte.
  std::u16string out;
  // One UTF-16 unit per input byte is the most the output can need: a four-byte sequence gives two
  // units, so this reserve never has to grow.
  out.reserve(length);
  const auto *s = reinterpret_cast<const unsigned char *>(text);
  size_t i = 0;
  while (i < length) {
    unsigned char c = s[i];
    if (c < 0x80) {
      out.push_back(char16_t(c));
      ++i;
      continue;
    }
    // Example: E2 82 AC takes the three-byte branch with cp = 2, then (2 << 6) | 2 = 0x82, then
    // (0x82 << 6) | 0x2C = 0x20AC.
    int extra = 0;
    char32_t cp = 0;
    char32_t least = 0;
    if ((c & 0xE0) == 0xC0) {
      extra = 1;
      cp = c & 0x1F;
      least = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      cp = c & 0x0F;
      least = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      cp = c & 0x07;
      least = 0x10000;
    } else {
      out.push_back(u'\uFFFD');
      ++i;
      continue;
    }
    bool ok = true;
    for (int k = 1; ok && k <= extra; ++k) {
      // Checks the length before reading, so a sequence cut off at the end of the input becomes
      // U+FFFD instead of reading past it.
      if (i + k >= length || (s[i + k] & 0xC0) != 0x80)
        ok = false;
      else
        cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    // Refuses overlong forms (C0 80 gives cp 0, below `least`), values above U+10FFFF and
    // surrogates; only one byte is consumed, so the following bytes are examined again as starts
    // of their own.
    if (!ok || cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back(u'\uFFFD');
      ++i;
      continue;
    }
    // Example: U+1F600 minus 0x10000 is 0xF600; 0xF600 >> 10 = 0x3D gives D83D, and 0xF600 & 0x3FF
    // = 0x200 gives DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(char16_t(0xD800 + (cp >> 10)));
      out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(char16_t(cp));
    }
    i += extra + 1;
  }
  return out;
}

TArea ClipToImage(const zv_rect *rect, const TImage &image) { return ClipToSize(rect, image.Width(), image.Height()); }

TArea ClipToSize(const zv_rect *rect, int32_t width, int32_t height) {
  if (!rect)
    Fail(ZV_E_INVALIDARG, "No rectangle given");
  // The all-zero test comes before the sign test, so {0,0,0,0} means the whole image and is never
  // refused.
  if (rect->x == 0 && rect->y == 0 && rect->width == 0 && rect->height == 0)
    return TArea{0, 0, width, height};
  if (rect->width < 0 || rect->height < 0)
    Fail(ZV_E_INVALIDARG, "The rectangle has a negative width or height");
  // In 64 bits, so that no sum of the fields overflows.
  int64_t x1 = std::max<int64_t>(rect->x, 0);
  int64_t y1 = std::max<int64_t>(rect->y, 0);
  // Example: rect {-10, 5, 30, 100} on a 20 x 50 image gives x1 0, y1 5, x2 20, y2 50, so the area
  // is {0, 5, 20, 45}.
  int64_t x2 = std::min<int64_t>(int64_t(rect->x) + rect->width, width);
  int64_t y2 = std::min<int64_t>(int64_t(rect->y) + rect->height, height);
  // A rectangle wholly outside the image yields an empty area, not a failure.
  if (x2 <= x1 || y2 <= y1)
    return TArea{0, 0, 0, 0};
  return TArea{int32_t(x1), int32_t(y1), int32_t(x2 - x1), int32_t(y2 - y1)};
}

namespace {
// Compares only the first three bytes of each pixel, so alpha is ignored and RGB or BGR order does
// not matter; the XORs are ORed over a row and tested once per row.
bool IsAllGrey(const unsigned char *pixels, int32_t width, int32_t height, int bytesPerPixel, int32_t rowBytes) {
  for (int32_t y = 0; y < height; ++y) {
    const unsigned char *s = pixels + ptrdiff_t(y) * rowBytes;
    unsigned differ = 0;
    for (int32_t x = 0; x < width; ++x, s += bytesPerPixel)
      differ |= unsigned(s[0] ^ s[1]) | unsigned(s[1] ^ s[2]);
    if (differ)
      return false;
  }
  return true;
}
} // namespace

int CheckPixels(int32_t width, int32_t height, int32_t layout, int32_t rowBytes, const void *pixels) {
  int bytesPerPixel = 0;
  switch (layout) {
  case ZV_LAYOUT_GREY8:
    bytesPerPixel = 1;
    break;
  case ZV_LAYOUT_RGB24:
    bytesPerPixel = 3;
    break;
  case ZV_LAYOUT_RGBA32:
  case ZV_LAYOUT_BGRA32:
    bytesPerPixel = 4;
    break;
  default:
    Fail(ZV_E_INVALIDARG, "Unknown channel layout " + std::to_string(layout));
  }
  if (width <= 0 || height <= 0)
    Fail(ZV_E_INVALIDARG, "The image size " + std::to_string(width) + " x " + std::to_string(height) + " is not valid");
  if (!pixels)
    Fail(ZV_E_INVALIDARG, "No pixels given");
  // Computed in 64 bits because width * 4 can pass int32; example: width 1000 in RGB24 needs 3000,
  // so rowBytes 2999 fails, and so does any negative rowBytes.
  if (int64_t(rowBytes) < int64_t(width) * bytesPerPixel)
    Fail(ZV_E_INVALIDARG, "The row length " + std::to_string(rowBytes) + " is shorter than a row of " +
                              std::to_string(width) + " pixels");
  return bytesPerPixel;
}

TImage::TImage(int32_t width, int32_t height, int32_t layout, int32_t rowBytes, const void *pixels)
    : TObject(Kind), FWidth(width), FHeight(height) {
  const int bytesPerPixel = CheckPixels(width, height, layout, rowBytes, pixels);
  const auto *src = static_cast<const unsigned char *>(pixels);
  // A colour picture whose pixels are all grey is kept as grey: a quarter of
  // the memory here and in the engine's own copy, and the same recognition.
  if (bytesPerPixel > 1 && IsAllGrey(src, width, height, bytesPerPixel, rowBytes))
    layout = ZV_LAYOUT_GREY8 | (layout << 8);
  // Leptonica refuses pictures above 2^31 bytes; say so before trying.
  int depth = (layout & 0xff) == ZV_LAYOUT_GREY8 ? 8 : 32;
  // Example: 30000 x 20000 at 32 bits is 2.4e9 bytes, above 2147483647, so this fails with
  // ZV_E_NOMEM before Leptonica is asked.
  if (int64_t(width) * height * (depth / 8) >= std::numeric_limits<int32_t>::max())
    Fail(ZV_E_NOMEM, "The image of " + std::to_string(width) + " x " + std::to_string(height) + " pixels is too large");
  // The pixels start uninitialised; the loop below writes every pixel of every row.
  FPix = pixCreateNoInit(width, height, depth);
  if (!FPix)
    Fail(ZV_E_NOMEM,
         "Out of memory for an image of " + std::to_string(width) + " x " + std::to_string(height) + " pixels");
  l_uint32 *data = pixGetData(FPix);
  // wpl is Leptonica's row stride in 32-bit words, which can differ from rowBytes.
  int wpl = pixGetWpl(FPix);
  for (int32_t y = 0; y < height; ++y) {
    const unsigned char *s = src + ptrdiff_t(y) * rowBytes;
    l_uint32 *line = data + ptrdiff_t(y) * wpl;
    // A grey-kept colour picture carries its source layout in the high byte (RGB24 becomes 1 |
    // 0x200 = 0x201), which selects the source stride; the depth test above masks with 0xff for
    // that reason.
    switch (layout) {
    case ZV_LAYOUT_GREY8: {
      // Leptonica keeps 8-bit pixels in 32-bit words, the first pixel in
      // the most significant byte.
      const int32_t whole = width / 4;
      for (int32_t w = 0; w < whole; ++w) {
        uint32_t v;
        memcpy(&v, s + 4 * w, 4);
        // On a little-endian host, memcpy leaves s[4w] in the low byte, and the swap moves it to
        // the most significant byte, where Leptonica expects the first pixel.
        line[w] = __builtin_bswap32(v);
      }
      // Copies the 0 to 3 pixels left over byte by byte; example: width 10 copies 2 whole words (8
      // pixels), then x = 8 and 9.
      for (int32_t x = whole * 4; x < width; ++x)
        SET_DATA_BYTE(line, x, s[x]);
      break;
    }
    case ZV_LAYOUT_GREY8 | (ZV_LAYOUT_RGB24 << 8):
      // All three channels are equal here, so byte 0 of each pixel is its grey level.
      for (int32_t x = 0; x < width; ++x)
        SET_DATA_BYTE(line, x, s[3 * x]);
      break;
    case ZV_LAYOUT_GREY8 | (ZV_LAYOUT_RGBA32 << 8):
    case ZV_LAYOUT_GREY8 | (ZV_LAYOUT_BGRA32 << 8):
      for (int32_t x = 0; x < width; ++x)
        SET_DATA_BYTE(line, x, s[4 * x]);
      break;
    case ZV_LAYOUT_RGB24:
      for (int32_t x = 0; x < width; ++x, s += 3)
        line[x] = (l_uint32(s[0]) << L_RED_SHIFT) | (l_uint32(s[1]) << L_GREEN_SHIFT) |
                  (l_uint32(s[2]) << L_BLUE_SHIFT) | (0xffU << L_ALPHA_SHIFT);
      break;
    case ZV_LAYOUT_RGBA32:
      for (int32_t x = 0; x < width; ++x, s += 4)
        line[x] = (l_uint32(s[0]) << L_RED_SHIFT) | (l_uint32(s[1]) << L_GREEN_SHIFT) |
                  (l_uint32(s[2]) << L_BLUE_SHIFT) | (0xffU << L_ALPHA_SHIFT);
      break;
    case ZV_LAYOUT_BGRA32:
      for (int32_t x = 0; x < width; ++x, s += 4)
        line[x] = (l_uint32(s[2]) << L_RED_SHIFT) | (l_uint32(s[1]) << L_GREEN_SHIFT) |
                  (l_uint32(s[0]) << L_BLUE_SHIFT) | (0xffU << L_ALPHA_SHIFT);
      break;
    }
  }
  // Tags the 32-bit picture as having three samples per pixel, so Leptonica does not treat the
  // alpha byte as data.
  if (depth == 32)
    pixSetSpp(FPix, 3);
}

// pixDestroy takes the pointer's address and frees the picture.
TImage::~TImage() { pixDestroy(&FPix); }

namespace {

int32_t AddRef(zv_handle *object) {
  return Guard([&] {
    if (!object)
      Fail(ZV_E_INVALIDARG, "No object given");
    // Applies to a handle of any kind, so there is no Cast by kind here, only the null check.
    return reinterpret_cast<TObject *>(object)->AddRef();
  });
}

int32_t Release(zv_handle *object) {
  return Guard([&] {
    if (!object)
      Fail(ZV_E_INVALIDARG, "No object given");
    return reinterpret_cast<TObject *>(object)->Release();
  });
}

// Not run under Guard, so asking for the message does not clear it; a null `text` is accepted and
// the result is always ZV_OK.
int32_t GetLastError(const uint16_t **text) {
  if (text)
    *text = reinterpret_cast<const uint16_t *>(LastError().c_str());
  return ZV_OK;
}

int32_t CreateImage(zv_handle *library, int32_t width, int32_t height, int32_t layout, int32_t rowBytes,
                    const void *pixels, zv_handle **image) {
  return Guard([&] {
    // The library handle is only checked for its kind; its value is not otherwise used here.
    Cast<TLibrary>(library, "a library object");
    // The out pointer is checked, then nulled before construction, so a throw from TImage's
    // constructor leaves the caller holding null.
    CheckOut(image, "image");
    *image = nullptr;
    *image = (new TImage(width, height, layout, rowBytes, pixels))->Handle();
    return ZV_OK;
  });
}

int32_t SetImageResolution(zv_handle *image, int32_t xdpi, int32_t ydpi) {
  return Guard([&] {
    auto *img = Cast<TImage>(image, "an image");
    // Zero is allowed and means no resolution recorded.
    if (xdpi < 0 || ydpi < 0)
      Fail(ZV_E_INVALIDARG, "A resolution cannot be negative");
    // Tesseract takes the source resolution from the picture, as it does
    // from a file that Leptonica read.
    pixSetResolution(img->Picture(), xdpi, ydpi);
    return ZV_OK;
  });
}

int32_t ImageSize(zv_handle *image, int32_t *width, int32_t *height) {
  return Guard([&] {
    auto *img = Cast<TImage>(image, "an image");
    // Either out pointer may be null, and then that dimension is not reported.
    if (width)
      *width = img->Width();
    if (height)
      *height = img->Height();
    return ZV_OK;
  });
}

int32_t GetText(zv_handle *text, const uint16_t **chars, int32_t *length) {
  return Guard([&] {
    auto *t = Cast<TText>(text, "a text object");
    // `chars` is required and `length` is optional; the pointer points into the object's own
    // string and stays valid while the text object lives.
    CheckOut(chars, "text");
    *chars = reinterpret_cast<const uint16_t *>(t->Text().c_str());
    if (length)
      *length = int32_t(t->Text().size());
    return ZV_OK;
  });
}

// The entries must follow zv_api's field order exactly; `size` and `version` come first so that a
// caller can check the table before using it.
const zv_api Api = {
    sizeof(zv_api), ZV_ABI_VERSION,     AddRef,   Release,     GetLastError, CreateImage,
    ImageSize,      CreateOcr,          SetMode,  Recognize,   GetText,      CreateScanner,
    Scan,           ListCount,          ListItem, BarcodeType, BarcodeValue, RecognizeProgress,
    ScanPixels,     SetImageResolution,
};

} // namespace
} // namespace zv

ZV_EXPORT int32_t zvision_library_create(uint32_t version, const zv_api **api, zv_handle **library) {
  return zv::Guard([&] {
    // Both out pointers are nulled before the version check, so every failure leaves them null; a
    // mismatch gives ZV_E_VERSION, and success hands out the static table and a new library
    // object.
    if (!api || !library)
      zv::Fail(ZV_E_INVALIDARG, "No place given for the function table or the library object");
    *api = nullptr;
    *library = nullptr;
    if (version != ZV_ABI_VERSION)
      zv::Fail(ZV_E_VERSION, "This recognition plug-in serves interface version " + std::to_string(ZV_ABI_VERSION) +
                                 ", not " + std::to_string(version));
    *library = (new zv::TLibrary)->Handle();
    *api = &zv::Api;
    return ZV_OK;
  });
}
