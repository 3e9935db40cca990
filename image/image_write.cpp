#include "image/image_write.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

#include "image/bmp.h"
#include "image/file_util.h"
#include "image/filters.h"
#include "image/gif_write.h"
#include "image/image_raii.h"
#include "image/jpeg.h"
#include "image/keyed_resize.h"
#include "image/palette.h"
#include "image/png.h"
#include "image/raw_image.h"
#include "image/resize.h"
#include "image/tiff.h"
#include "image/tiff_input.h"

namespace {

using raii::UniqueBuffer;

// A picture of a channel count no format here stores as it is: said on the
// standard error stream, refused before any file exists.
int RefuseChannelCount(int channels) {
  fprintf(stderr, "a picture of %d channels cannot be written (only 1 or 3)\n", channels);
  return IMG_ERR_WRITE;
}

// Runs a stdio writer on a new file: IMG_ERR_OPEN when it cannot be created,
// IMG_ERR_WRITE when the writer failed or the data did not all reach the file.
template <typename Writer>
int WithStdioFile(const char* path, Writer write) {
  FILE* f = fopen(path, "wb");
  if (f == nullptr) return IMG_ERR_OPEN;
  int rc = write(f);
  bool streamFailed = ferror(f) != 0;
  if (fclose(f) != 0) streamFailed = true;
  return rc < 0 || streamFailed ? IMG_ERR_WRITE : IMG_OK;
}

int WriteGif(const char* path, const uint8_t* work, int width, int height, uint16_t channels,
             int bits, ColorMode mode, int dither, int keyRed, int keyGreen, int keyBlue,
             int noCopy) {
  int error = 0;
  GifFileType* gif = OpenGifForWriting(path, &error);
  if (gif == nullptr) return IMG_ERR_OPEN;
  int rc = WriteGifFile(gif, work, width, height, channels, bits, mode, dither, keyRed, keyGreen,
                        keyBlue, noCopy);
  // Closing writes the trailer and flushes the file.
  const bool closed = EGifCloseFile(gif, &error) == GIF_OK;
  return rc < 0 || !closed ? IMG_ERR_WRITE : IMG_OK;
}

int WriteTiff(const char* path, const uint8_t* work, int width, int height, uint16_t channels,
              int bits) {
  // libtiff's messages about the file are the handle's own (counted, the
  // first few printed), never a line each on the standard error stream.
  TIFF* tif = codec::OpenTiffOutput(path).release();
  if (tif == nullptr) return IMG_ERR_OPEN;
  int rc = WriteTiffFile(tif, work, width, height, channels, bits);
  // The directory is written here; a failure means the file is unusable.
  if (rc == 0 && TIFFFlush(tif) != 1) rc = -1;
  TIFFClose(tif);
  return rc < 0 ? IMG_ERR_WRITE : IMG_OK;
}

}  // namespace

bool WriterTakesSize(ImageType type, int64_t width, int64_t height) {
  switch (type) {
    case IMG_GIF:
      return width <= GIF_MAX_SIDE && height <= GIF_MAX_SIDE;
    case IMG_JPEG:
      return width <= JPEG_MAX_DIMENSION && height <= JPEG_MAX_DIMENSION;
    case IMG_PNG:
      return width <= PNG_USER_WIDTH_MAX && height <= PNG_USER_HEIGHT_MAX;
    default:
      return true;
  }
}

int WriteImageFile(const char* path, const uint8_t* pixels, int width, int height,
                   uint16_t channels, ImageType type, ColorMode colorMode, int bits,
                   DitherMode dither, int quality, int keyOn, int keyRed, int keyGreen,
                   int keyBlue, int noCopy) {
  if (type < IMG_JPEG || type > IMG_PNG) return IMG_ERR_TYPE;
  if (path == nullptr || pixels == nullptr || width < 1 || height < 1) return IMG_ERR_WRITE;
  if (!WritableChannelCount(channels)) return RefuseChannelCount(channels);
  if (dither == DITHER_AUTO) dither = IsPhotoLike(width, height, pixels, channels);
  if (colorMode < COLOR_MODE_AS_IS || colorMode > COLOR_MODE_UNIFORM_PALETTE) {
    colorMode = COLOR_MODE_AS_IS;
  }

  // The work image: the caller's pixels, or a private gray copy for the gray
  // and bilevel modes. The caller's pixels are never written to; when the
  // copy cannot be made the write fails.
  UniqueBuffer gray;
  const uint8_t* work = pixels;
  uint16_t workChannels = channels;
  int workBits = bits;
  if (colorMode == COLOR_MODE_GRAY || colorMode == COLOR_MODE_GRAY_LEVELS ||
      colorMode == COLOR_MODE_BILEVEL) {
    gray.reset(ConvertChannels(pixels, width, height, channels, 1));
    if (!gray) return IMG_ERR_MEMORY;
    workChannels = 1;
    if (colorMode == COLOR_MODE_BILEVEL) {
      SharpenImage(gray.get(), width, height, 1);
      BinarizeImage(gray.get(), width, height, 1, dither);
      workBits = 1;
    }
    work = gray.get();
  }

  switch (type) {
    case IMG_JPEG:
      return WithStdioFile(path, [&](FILE* f) {
        return WriteJpegFile(f, work, width, height, workChannels, quality, noCopy);
      });
    case IMG_GIF:
      return WriteGif(path, work, width, height, workChannels, workBits, colorMode, dither,
                      keyOn != 0 ? keyRed : IMG_KEY_OFF, keyGreen, keyBlue, noCopy);
    case IMG_BMP:
      return WithStdioFile(path, [&](FILE* f) {
        return WriteBmpFile(f, work, width, height, workChannels, workBits, colorMode, dither);
      });
    case IMG_TIFF:
      if (colorMode == COLOR_MODE_BILEVEL) {
        // One bit per pixel, packed in the private copy, as a fax page.
        PackBilevel(gray.get(), width, height);
        return WriteTiff(path, work, width, height, 1, 1);
      }
      // Unpacked samples are never handed over as a packed page: 1 bit
      // outside the bilevel mode writes 8-bit gray.
      return WriteTiff(path, work, width, height, workChannels, bits == 1 ? 8 : bits);
    case IMG_PNG:
      return WithStdioFile(path, [&](FILE* f) {
        return WritePngFile(f, work, width, height, workChannels, bits, dither);
      });
    default:
      return IMG_ERR_TYPE;
  }
}

namespace {

// The size-limited writing: one picture scaled from the caller's image, then
// written again and again with fewer colours, lower quality or fewer pixels
// until the file is small enough. Every loop ends: sizes only shrink, never
// below 1 x 1, and a picture of 1 x 1 that is still too big is kept.
class Fitter {
 public:
  Fitter(const char* path, const uint8_t* pixels, int width, int height, int orientation,
         uint16_t channels, ImageType type, ColorMode mode, DitherMode dither, int keyOn,
         int keyRed, int keyGreen, int keyBlue, int noCopy)
      : path_(path), pixels_(pixels), width_(width), height_(height), orientation_(orientation),
        channels_(channels), type_(type), mode_(mode), dither_(dither), keyOn_(keyOn),
        keyRed_(keyRed), keyGreen_(keyGreen), keyBlue_(keyBlue), noCopy_(noCopy) {}

  int targetWidth = 1;
  int targetHeight = 1;
  int rows = 1;
  int bits = 24;  // the caller's, for the writes that keep it

  bool Allocate() {
    buffer_.reset(MallocImage(targetWidth, targetHeight, channels_));
    return buffer_ != nullptr;
  }
  // Resamples the caller's image at the current size into the buffer.
  void Resample() {
    ResizeImage(pixels_, width_, height_, buffer_.get(), targetWidth, targetHeight, orientation_,
                rows, channels_);
  }
  // The keyed resampling makes a whole new picture of the current size; with
  // fewer rows than the target height only the first rows are kept, in the
  // layout Resample would have made.
  bool ResampleKeyed() {
    uint8_t* keyed = ResizeImageKeyed(pixels_, width_, height_, targetWidth, targetHeight,
                                      orientation_, channels_, keyRed_, keyGreen_, keyBlue_);
    if (keyed == nullptr) return false;
    if (rows < targetHeight && Turned()) {
      const size_t full = static_cast<size_t>(targetHeight) * channels_;
      const size_t part = static_cast<size_t>(rows) * channels_;
      for (int r = 0; r < targetWidth; ++r) memmove(keyed + r * part, keyed + r * full, part);
    }
    buffer_.reset(keyed);
    return true;
  }
  int Write(int bits, int quality) {
    const int w = Turned() ? rows : targetWidth;
    const int h = Turned() ? targetWidth : rows;
    return WriteImageFile(path_, buffer_.get(), w, h, channels_, type_, mode_, bits, dither_,
                          quality, keyOn_, keyRed_, keyGreen_, keyBlue_, noCopy_);
  }
  // Shrinks the size by f = (3 * limit / size + 2) / 5; false when it is
  // already 1 x 1 and cannot shrink.
  bool Shrink(int64_t limit, int64_t size) {
    if (targetWidth <= 1 && targetHeight <= 1) return false;
    const double f = (3.0 * static_cast<double>(limit) / static_cast<double>(size) + 2.0) / 5.0;
    int w = static_cast<int>(targetWidth * f);
    int h = static_cast<int>(targetHeight * f);
    if (w >= targetWidth && h >= targetHeight) {  // always make progress
      w = targetWidth - 1;
      h = targetHeight - 1;
    }
    SetSize(w, h);
    return true;
  }
  void SetSize(int w, int h) {
    targetWidth = w < 1 ? 1 : w;
    targetHeight = h < 1 ? 1 : h;
    if (rows > targetHeight) rows = targetHeight;
  }
  int64_t FileSize() const { return GetFileLength(path_); }

 private:
  bool Turned() const { return orientation_ == ORIENT_CLOCKWISE || orientation_ == ORIENT_COUNTER; }

  const char* path_;
  const uint8_t* pixels_;
  int width_, height_, orientation_;
  uint16_t channels_;
  ImageType type_;
  ColorMode mode_;
  DitherMode dither_;
  int keyOn_, keyRed_, keyGreen_, keyBlue_, noCopy_;
  UniqueBuffer buffer_;
};

// True while the file is over the limit; a size that cannot be read counts as
// within it.
bool OverLimit(int64_t size, int64_t limit) { return size >= 0 && size > limit; }

int FitGifOrPng(Fitter& fit, ColorMode mode, int64_t limit) {
  if (!fit.Allocate()) return IMG_ERR_MEMORY;
  int64_t size = 0;
  int rc = 0;
  if (mode == COLOR_MODE_BILEVEL || mode == COLOR_MODE_GRAY_LEVELS) {
    const int bits = mode == COLOR_MODE_BILEVEL ? 1 : 3;
    for (;;) {
      fit.Resample();
      rc = fit.Write(bits, 0);
      if (rc < 0) return rc;
      size = fit.FileSize();
      if (!OverLimit(size, limit) || !fit.Shrink(limit, size)) return rc;
    }
  }
  if (!fit.ResampleKeyed()) return IMG_ERR_MEMORY;
  rc = fit.Write(7, 0);
  if (rc < 0) return rc;
  size = fit.FileSize();
  if (!OverLimit(size, limit)) return rc;
  rc = fit.Write(6, 0);
  if (rc < 0) return rc;
  size = fit.FileSize();
  if (!OverLimit(size, limit)) return rc;
  if (static_cast<double>(size) < 1.3 * static_cast<double>(limit)) {
    while (OverLimit(size, limit) && fit.Shrink(limit, size)) {
      fit.Resample();
      rc = fit.Write(6, 0);
      if (rc < 0) return rc;
      size = fit.FileSize();
    }
    return rc;
  }
  for (;;) {
    rc = fit.Write(50, 0);
    if (rc < 0) return rc;
    size = fit.FileSize();
    if (!OverLimit(size, limit) || !fit.Shrink(limit, size)) return rc;
    fit.Resample();
  }
}

int FitJpeg(Fitter& fit, int64_t limit) {
  if (!fit.Allocate()) return IMG_ERR_MEMORY;
  fit.Resample();
  int rc = 0;
  for (int quality = 100; quality >= 10; quality -= 3) {
    rc = fit.Write(fit.bits, quality);
    if (rc < 0 || !OverLimit(fit.FileSize(), limit)) break;
  }
  return rc;
}

// Estimated size of a BMP file of w x h pixels: headers, palette, and rows
// padded to four bytes as the writer stores them.
int64_t EstimateBmpSize(int64_t w, int64_t h, int bits) {
  int64_t colors = 0;
  int64_t rowBytes = 0;
  if (bits == 1) {
    colors = 2;
    rowBytes = (w + 31) / 32 * 4;
  } else if (bits >= 2 && bits <= 4) {
    colors = int64_t{1} << bits;
    rowBytes = (w + 7) / 8 * 4;
  } else if (bits >= 5 && bits <= 8) {
    colors = int64_t{1} << bits;
    rowBytes = (w + 3) / 4 * 4;
  } else if (bits == 16) {
    rowBytes = (2 * w + 3) / 4 * 4;
  } else {
    rowBytes = (3 * w + 3) / 4 * 4;
  }
  return BMP_FILE_HEADER_SIZE + BMP_INFO_HEADER_SIZE + 4 * colors + rowBytes * h;
}

// Fits the target size of a BMP under the limit by the estimate alone.
void FitBmpSize(Fitter& fit, int bits, int64_t limit) {
  const int64_t tw = fit.targetWidth, th = fit.targetHeight;
  const int64_t header = EstimateBmpSize(0, 0, bits);
  const int64_t estimate = EstimateBmpSize(tw, th, bits);
  if (estimate <= limit) return;
  const double s = limit > header
                       ? std::sqrt(static_cast<double>(limit - header) / static_cast<double>(estimate - header))
                       : 0.0;
  int64_t w = static_cast<int64_t>(static_cast<double>(tw) * s);
  int64_t h = static_cast<int64_t>(static_cast<double>(th) * s);
  if (w < 1) w = 1;
  if (h < 1) h = 1;
  while (w < tw && EstimateBmpSize(w, h, bits) < limit) {
    ++w;
    h = std::max<int64_t>(1, th * w / tw);
  }
  if (tw > th) {
    while (w > 1 && EstimateBmpSize(w, h, bits) > limit) {
      --w;
      h = std::max<int64_t>(1, th * w / tw);
    }
  } else {
    while (h > 1 && EstimateBmpSize(w, h, bits) > limit) {
      --h;
      w = std::max<int64_t>(1, tw * h / th);
    }
  }
  fit.SetSize(static_cast<int>(w), static_cast<int>(h));
}

}  // namespace

int FitImageAndWrite(const char* path, const uint8_t* pixels, int width, int height,
                     int targetWidth, int targetHeight, int rows, int orientation,
                     uint16_t channels, ImageType type, ColorMode colorMode, int bits,
                     DitherMode dither, int sizeLimit, int keyOn, int keyRed, int keyGreen,
                     int keyBlue, int noCopy) {
  if (type < IMG_JPEG || type > IMG_PNG) return IMG_ERR_TYPE;
  if (path == nullptr || pixels == nullptr || width < 1 || height < 1) return IMG_ERR_WRITE;
  if (!WritableChannelCount(channels)) return RefuseChannelCount(channels);
  if (keyOn == 0) keyRed = keyGreen = keyBlue = IMG_KEY_OFF;

  // The target size; a side of 0 (or less) follows the picture's aspect.
  int64_t tw = targetWidth > 0 ? targetWidth : 0;
  int64_t th = targetHeight > 0 ? targetHeight : 0;
  if (tw == 0 && th == 0) {
    tw = width;
    th = height;
  } else if (tw == 0) {
    tw = th * width / height;
  } else if (th == 0) {
    th = tw * height / width;
  }
  if (tw > INT32_MAX || th > INT32_MAX) return IMG_ERR_MEMORY;

  Fitter fit(path, pixels, width, height, orientation, channels, type, colorMode, dither, keyOn,
             keyRed, keyGreen, keyBlue, noCopy);
  fit.rows = rows;
  fit.bits = bits;
  fit.SetSize(static_cast<int>(tw), static_cast<int>(th));
  if (fit.rows < 1) fit.rows = fit.targetHeight;

  if ((type == IMG_GIF || type == IMG_PNG) && sizeLimit >= 1000) {
    return FitGifOrPng(fit, colorMode, sizeLimit);
  }
  if (type == IMG_JPEG && sizeLimit >= 1000) return FitJpeg(fit, sizeLimit);
  if (type == IMG_BMP && sizeLimit >= 500) {
    FitBmpSize(fit, colorMode == COLOR_MODE_BILEVEL ? 1 : bits, sizeLimit);
  }
  if (!fit.Allocate()) return IMG_ERR_MEMORY;
  fit.Resample();
  return fit.Write(bits, sizeLimit);
}
