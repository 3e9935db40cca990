#include "image/image_file.h"

#include <cstdio>
#include <cstdlib>

#include "image/bmp.h"
#include "image/codec_util.h"
#include "image/gif_read.h"
#include "image/jpeg.h"
#include "image/pixel_limit.h"
#include "image/png.h"
#include "image/raw_image.h"
#include "image/resize.h"
#include "image/tiff.h"

namespace {

// The first four bytes of a file, which tell its type; false when the file
// cannot be opened or is shorter.
bool ReadSignature(const char* path, unsigned char b[4]) {
  codec::UniqueFile file = codec::OpenInputFile(path);
  return file && fread(b, 1, 4, file.get()) == 4;
}

}  // namespace

ImageType ImageFileType(const char* path) {
  unsigned char b[4];
  if (!ReadSignature(path, b)) return IMG_NONE;
  if (b[0] == 'G' && b[1] == 'I' && b[2] == 'F') return IMG_GIF;
  if (b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return IMG_JPEG;
  if (b[0] == 0x49 && b[1] == 0x49 && b[2] == 0x2A) return IMG_TIFF;
  if (b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G') return IMG_PNG;
  if (b[0] == 'B' && b[1] == 'M') return IMG_BMP;
  return IMG_NONE;
}

const char* TiffKindNotRead(const char* path) {
  unsigned char b[4];
  if (!ReadSignature(path, b)) return nullptr;
  // The version follows the byte order mark in the order it names.
  const bool little = b[0] == 'I' && b[1] == 'I' && b[3] == 0;
  const bool big = b[0] == 'M' && b[1] == 'M' && b[2] == 0;
  const unsigned version = little ? b[2] : big ? b[3] : 0;
  if (version == 42) return little ? nullptr : "big-endian TIFF";
  if (version == 43) return little ? "BigTIFF" : "big-endian BigTIFF";
  return nullptr;
}

// The readers' memory for one picture: the TIFF reader's own bound on a
// decoded picture, four bytes per pixel of the pixel limit.
constexpr uint64_t kReaderBytesPerLimitPixel = 4;

bool TiffStretchAllowed(int64_t width, int64_t height, int xResolution, int yResolution,
                        uint16_t channels, int64_t* stretched) {
  // Whole-number arithmetic in 64 bits; the reader keeps both resolutions at
  // 1 or more (at most 100,000), so the division is safe.
  const int64_t rows = yResolution > 0 ? height * xResolution / yResolution : height;
  *stretched = rows;
  if (rows < 1 || rows > INT32_MAX || width > INT32_MAX || !ImageSizeAllowed(width, rows) || channels < 1) {
    return false;
  }
  if (rows == height) return true;  // square already: the picture is handed out as read
  // While the stretch runs the picture as read, the stretched one and the
  // resizer's tables are all held.
  const uint64_t read = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * channels;
  const uint64_t picture = static_cast<uint64_t>(width) * static_cast<uint64_t>(rows) * channels;
  const uint64_t work = ResizeWorkBytes(static_cast<int>(width), static_cast<int>(width),
                                        static_cast<int>(rows), channels);
  return read + picture + work <= static_cast<uint64_t>(ImagePixelLimit()) * kReaderBytesPerLimitPixel;
}

namespace {

// A TIFF picture whose pixels are not square is stretched in height to
// h * xr / yr rows, so that it looks right on a square-pixel screen (a fax
// page at 204 x 98 dots per inch grows by 204 / 98). A picture whose height
// stays is handed out as read.
uint8_t* ReadTiffWithSquarePixels(const char* path, int* width, int* height, uint16_t* channels) {
  int w = 0, h = 0, xr = 1, yr = 1;
  uint16_t ch = 0;
  uint8_t* tiff = ReadTiffFile(path, &w, &h, &xr, &yr, &ch);
  *channels = ch;
  if (tiff == nullptr) return nullptr;
  int64_t stretched = h;
  if (!TiffStretchAllowed(w, h, xr, yr, ch, &stretched)) {
    fprintf(stderr, "TIFF image of %d x %lld pixels after the aspect correction is over the size limit\n",
            w, static_cast<long long>(stretched));
    free(tiff);
    return nullptr;
  }
  const int newHeight = static_cast<int>(stretched);
  *width = w;
  *height = newHeight;
  // Square pixels: a resize to the same size would only copy the picture.
  if (newHeight == h) return tiff;
  size_t size = 0;
  uint8_t* out = nullptr;
  if (ImageBufferSize(w, newHeight, ch, &size)) out = static_cast<uint8_t*>(codec::MallocPicture(size));
  if (out == nullptr) {
    free(tiff);
    return nullptr;
  }
  ResizeImage(tiff, w, h, out, w, newHeight, ORIENT_NONE, 0, ch);
  free(tiff);
  return out;
}

}  // namespace

uint8_t* ReadImageFile(const char* path, int* width, int* height, uint16_t* channels) {
  int xr = 1, yr = 1;
  switch (ImageFileType(path)) {
    case IMG_JPEG:
      return ReadJpegFile(path, width, height, channels);
    case IMG_GIF:
      return ReadGifFile(path, width, height, &xr, &yr, channels);
    case IMG_BMP:
      return ReadBmpFile(path, width, height, &xr, &yr, channels);
    case IMG_PNG:
      return ReadPngFile(path, width, height, channels);
    case IMG_TIFF:
      return ReadTiffWithSquarePixels(path, width, height, channels);
    default:
      // A TIFF file of a kind not read is told from one that is no picture.
      if (const char* kind = TiffKindNotRead(path)) {
        fprintf(stderr, "%s file is not read: only little-endian TIFF files of the classic format are\n", kind);
      }
      return nullptr;
  }
}

int GetImageFileInfo(const char* path, int* width, int* height, int* xResolution,
                     int* yResolution, uint16_t* layout1, uint16_t* layout2, uint16_t* layout3) {
  const ImageType type = ImageFileType(path);
  if (type == IMG_NONE) return -1;
  if (type == IMG_TIFF) {
    return GetTiffInfo(path, width, height, xResolution, yResolution, layout1, layout2, layout3);
  }
  int w = 0, h = 0;
  uint16_t ch = 0;
  int result = -1;
  switch (type) {
    case IMG_JPEG:
      result = GetJpegInfo(path, &w, &h, &ch);
      break;
    case IMG_GIF:
      result = GetGifInfo(path, &w, &h, &ch);
      break;
    case IMG_BMP:
      result = GetBmpInfo(path, &w, &h, &ch);
      break;
    case IMG_PNG:
      result = GetPngInfo(path, &w, &h, &ch);
      break;
    default:
      break;
  }
  if (result == 0) {
    *width = w;
    *height = h;
    *layout1 = ch;
  }
  *layout2 = 1;
  *xResolution = 1;
  *yResolution = 1;
  *layout3 = 2;
  return result;
}

int GetGifInfo(const char* path, int* width, int* height, uint16_t* channels) {
  codec::UniqueFile file = codec::OpenInputFile(path);
  if (!file) return -1;
  GifReadContext ctx;
  ctx.stream = file.get();
  if (ReadGifHeader(&ctx) != 1) return -1;
  if (width != nullptr) *width = ctx.width;
  if (height != nullptr) *height = ctx.height;
  if (channels != nullptr) *channels = 3;
  return 0;
}

int GetBmpInfo(const char* path, int* width, int* height, uint16_t* channels) {
  codec::UniqueFile file = codec::OpenInputFile(path);
  if (!file) return -1;
  int w = 0, h = 0;
  if (ReadBmpHeader(file.get(), &w, &h, nullptr, nullptr, nullptr, nullptr) != 1) return -1;
  if (width != nullptr) *width = w;
  if (height != nullptr) *height = h;
  if (channels != nullptr) *channels = 3;
  return 0;
}
