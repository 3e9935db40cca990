// The conversion front end: per input and output type, the writing arguments
// suited to the output, all handed to ConvertImageFile; the dispatcher by
// detected input type; and JPEG to JPEG without re-encoding when the picture
// keeps its size (a checked copy, or a lossless transform).
#include "image/convert.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "image/codec_util.h"
#include "image/convert_writers.h"
#include "image/image_file.h"
#include "image/output_file.h"

namespace {

// Results decided in this file: a general failure, a target that cannot be written, and an
// orientation the chosen route does not support. Results of ConvertImageFile and
// TransformJpegLossless are passed on unchanged.
constexpr int kResultFailed = -1;
constexpr int kResultTargetFailed = -2;
constexpr int kResultTransformFailed = -4;

// The file copied unchanged into a temporary beside the target, which then
// replaces it: a failed copy reports it and leaves an existing target whole.
int CopyJpegFile(const char* source, const char* target) {
  // Checked before anything is opened, since the final step replaces the target and would here
  // replace the source itself.
  if (IsSameFile(source, target)) {
    std::fprintf(stderr, "%s: output is the same file as the input; not written\n", target);
    return kResultTargetFailed;
  }
  // A pipe or a device as the source is refused, never waited on.
  FILE* in = codec::OpenInputFile(source).release();
  // release() gives up the automatic close, so each path from here on has to close the stream
  // itself.
  if (in == nullptr) return kResultFailed;
  ReplacementFile out;
  // out.path() is used only after Open has succeeded. A failure of either call means the target's
  // side is at fault, hence the different result code.
  FILE* o = out.Open(target) ? std::fopen(out.path(), "wb") : nullptr;
  if (o == nullptr) {
    std::fclose(in);
    return kResultTargetFailed;
  }
  char buffer[65536];
  bool ok = true;
  size_t n;
  while (ok && (n = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
    // A short write, for example on a full disk, clears ok and ends the loop.
    ok = std::fwrite(buffer, 1, n, o) == n;
  }
  // fread returns 0 both at the end of the file and on an error, so only ferror can tell a
  // complete copy from a broken one.
  ok = ok && !std::ferror(in);
  // Saved now because the fclose calls below may change errno before the message is printed.
  const int readError = std::ferror(in) ? errno : 0;
  std::fclose(in);
  // fclose stands first so that the stream is closed even when ok is already false. Its result
  // counts because the last buffered bytes are written at that point.
  ok = (std::fclose(o) == 0) && ok;
  // Commit is reached only after a complete copy. Otherwise the short circuit skips it and the
  // target is not replaced.
  if (!ok || !out.Commit()) {
    std::fprintf(stderr, "%s: copy to %s failed: %s\n", source, target,
                 std::strerror(readError != 0 ? readError : errno));
    return kResultFailed;
  }
  return 0;
}

// Orientations beyond the four turns exist only for lossless JPEG transforms.
bool PlainOrientation(int orientation) { return orientation >= 0 && orientation <= 3; }

int ToJpeg(const char* source, const char* target, int orientation, int percent, int width,
           int height, int rows, int quality) {
  // Orientations 4 and up are refused before the source is read, here and in the GIF, BMP and PNG
  // helpers below.
  if (!PlainOrientation(orientation)) return kResultTransformFailed;
  return ConvertImageFile(source, target, IMG_JPEG, orientation, percent, width, height, rows,
                          COLOR_MODE_AS_IS, 24, DITHER_OFF, quality);
}

int ToGif(const char* source, const char* target, int orientation, int percent, int width,
          int height, int rows, ColorMode colorMode, int bits, DitherMode dither, int quality) {
  if (!PlainOrientation(orientation)) return kResultTransformFailed;
  return ConvertImageFile(source, target, IMG_GIF, orientation, percent, width, height, rows,
                          colorMode, bits, dither, quality);
}

// Chooses depth and dithering from the colour mode: 1 bit with automatic dithering for bilevel, 3
// bits (8 levels) without dithering for gray levels, and 7 bits (128 colours) with dithering for
// the rest.
int ToGifByMode(const char* source, const char* target, int orientation, int percent, int width,
                int height, int rows, ColorMode colorMode, int quality) {
  int bits = 7;
  DitherMode dither = DITHER_ON;
  if (colorMode == COLOR_MODE_BILEVEL) {
    bits = 1;
    dither = DITHER_AUTO;
  } else if (colorMode == COLOR_MODE_GRAY_LEVELS) {
    bits = 3;
    dither = DITHER_OFF;
  }
  return ToGif(source, target, orientation, percent, width, height, rows, colorMode, bits, dither,
               quality);
}

// BMP output from this front end is bilevel at 1 bit per pixel whatever the input is; callers
// choose only the dithering.
int ToBmp(const char* source, const char* target, int orientation, int percent, int width,
          int height, int rows, DitherMode dither) {
  if (!PlainOrientation(orientation)) return kResultTransformFailed;
  return ConvertImageFile(source, target, IMG_BMP, orientation, percent, width, height, rows,
                          COLOR_MODE_BILEVEL, 1, dither, 0);
}

int ToPng(const char* source, const char* target, int orientation, int percent, int width,
          int height, int rows, int bits, DitherMode dither, int quality) {
  if (!PlainOrientation(orientation)) return kResultTransformFailed;
  return ConvertImageFile(source, target, IMG_PNG, orientation, percent, width, height, rows,
                          COLOR_MODE_AS_IS, bits, dither, quality);
}

}  // namespace

// Works out the final size first, because that decides the route: an unchanged picture is copied
// or transformed without loss, and anything else is decoded and encoded again through ToJpeg.
int ConvertJpegToJpeg(const char* source, const char* target, int orientation, int percent,
                      int width, int height, int rows, int quality) {
  int sw = 0, sh = 0;
  // The sizes are divisors further down, so zero has to be ruled out here.
  if (GetJpegInfo(source, &sw, &sh, nullptr) != 0 || sw < 1 || sh < 1) return kResultFailed;
  // A percentage overrides the given width and height. The fraction is cut off: 50 percent of 801
  // is 400.
  if (percent != 0) {
    width = static_cast<int>(static_cast<double>(sw) * percent / 100);
    height = static_cast<int>(static_cast<double>(sh) * percent / 100);
  } else if (width == 0 && height == 0) {
    width = sw;
    height = sh;
  } else if (height == 0) {
    // The missing side follows the source's proportions: a 1600 x 1200 source with width 800 gets
    // 800 * 1200 / 1600 = 600. The 64-bit product avoids overflow.
    height = static_cast<int>(int64_t{width} * sh / sw);
  } else if (width == 0) {
    width = static_cast<int>(int64_t{height} * sw / sh);
  }
  // rows = 0 keeps the full height. For a height of 600, rows = 200 gives 200, which differs from
  // the source height and so rules out the lossless route below.
  const int kept = (rows != 0 && (rows > 1 || rows < height)) ? rows : height;
  // quality plays no part on this route, since no pixels are encoded again.
  if (width == sw && height == sh && kept == sh) {
    if (orientation == JPEG_TRANSFORM_NONE) return CopyJpegFile(source, target);
    // The range test relies on the order of the JPEG_TRANSFORM values, so a value added between
    // these two would be accepted as well.
    if (orientation >= JPEG_TRANSFORM_ROT_180 && orientation <= JPEG_TRANSFORM_TRANSVERSE) {
      return TransformJpegLossless(source, target, orientation);
    }
    return kResultTransformFailed;
  }
  // ToJpeg takes only orientations 0 to 3, so the further transforms work only while the picture
  // keeps its size.
  return ToJpeg(source, target, orientation, percent, width, height, rows, quality);
}

// Each use defines eight functions for one input type, covering GIF, BMP and PNG output. The
// Default forms fix 8 bits without dithering for GIF and PNG, and automatic dithering for BMP; the
// PNG form with a quality fixes 8 bits with dithering. JPEG output has its own macro because JPEG
// input needs ConvertJpegToJpeg instead of a plain ToJpeg call.
#define SELV_CONVERT_FROM(Input)                                                                 \
  int Convert##Input##ToGif(const char* s, const char* t, int o, int p, int w, int h, int r,     \
                            ColorMode m, int bits, DitherMode d) {                               \
    return ToGif(s, t, o, p, w, h, r, m, bits, d, 0);                                            \
  }                                                                                              \
  int Convert##Input##ToGifDefault(const char* s, const char* t, int o, int p, int w, int h,     \
                                   int r, ColorMode m) {                                         \
    return ToGif(s, t, o, p, w, h, r, m, 8, DITHER_OFF, 0);                                      \
  }                                                                                              \
  int Convert##Input##ToGifByMode(const char* s, const char* t, int o, int p, int w, int h,      \
                                  int r, ColorMode m, int q) {                                   \
    return ToGifByMode(s, t, o, p, w, h, r, m, q);                                               \
  }                                                                                              \
  int Convert##Input##ToBmp(const char* s, const char* t, int o, int p, int w, int h, int r,     \
                            DitherMode d) {                                                      \
    return ToBmp(s, t, o, p, w, h, r, d);                                                        \
  }                                                                                              \
  int Convert##Input##ToBmpDefault(const char* s, const char* t, int o, int p, int w, int h,     \
                                   int r) {                                                      \
    return ToBmp(s, t, o, p, w, h, r, DITHER_AUTO);                                              \
  }                                                                                              \
  int Convert##Input##ToPng(const char* s, const char* t, int o, int p, int w, int h, int r,     \
                            int bits, DitherMode d) {                                            \
    return ToPng(s, t, o, p, w, h, r, bits, d, 0);                                               \
  }                                                                                              \
  int Convert##Input##ToPngDefault(const char* s, const char* t, int o, int p, int w, int h,     \
                                   int r) {                                                      \
    return ToPng(s, t, o, p, w, h, r, 8, DITHER_OFF, 0);                                         \
  }                                                                                              \
  int Convert##Input##ToPngWithQuality(const char* s, const char* t, int o, int p, int w, int h, \
                                       int r, int q) {                                           \
    return ToPng(s, t, o, p, w, h, r, 8, DITHER_ON, q);                                          \
  }

// The input type changes nothing but the name.
SELV_CONVERT_FROM(Jpeg)
SELV_CONVERT_FROM(Gif)
SELV_CONVERT_FROM(Bmp)
SELV_CONVERT_FROM(Tiff)
SELV_CONVERT_FROM(Png)
#undef SELV_CONVERT_FROM

#define SELV_CONVERT_TO_JPEG(Input)                                                              \
  int Convert##Input##ToJpeg(const char* s, const char* t, int o, int p, int w, int h, int r,    \
                             int q) {                                                            \
    return ToJpeg(s, t, o, p, w, h, r, q);                                                       \
  }
SELV_CONVERT_TO_JPEG(Gif)
SELV_CONVERT_TO_JPEG(Bmp)
SELV_CONVERT_TO_JPEG(Tiff)
SELV_CONVERT_TO_JPEG(Png)
#undef SELV_CONVERT_TO_JPEG

int ConvertJpegToJpegDefault(const char* s, const char* t, int o, int p, int w, int h, int r) {
  // Goes through ConvertJpegToJpeg, so the quality of 100 matters only if the size changes;
  // otherwise the file is copied or transformed without loss.
  return ConvertJpegToJpeg(s, t, o, p, w, h, r, 100);
}
int ConvertGifToJpegDefault(const char* s, const char* t, int o, int p, int w, int h, int r) {
  // GIF, BMP, TIFF and PNG inputs have no copy route, so their default forms lead to ToJpeg with
  // quality 100.
  return ConvertGifToJpeg(s, t, o, p, w, h, r, 100);
}
int ConvertBmpToJpegDefault(const char* s, const char* t, int o, int p, int w, int h, int r) {
  return ConvertBmpToJpeg(s, t, o, p, w, h, r, 100);
}
int ConvertTiffToJpegDefault(const char* s, const char* t, int o, int p, int w, int h, int r) {
  return ConvertTiffToJpeg(s, t, o, p, w, h, r, 100);
}
int ConvertPngToJpegDefault(const char* s, const char* t, int o, int p, int w, int h, int r) {
  return ConvertPngToJpeg(s, t, o, p, w, h, r, 100);
}

int ConvertImageFileByType(const char* source, const char* target, ImageType outputType,
                           int orientation, int percent, int width, int height, int rows,
                           ColorMode colorMode, int bits, DitherMode dither, int quality) {
  const ImageType input = ImageFileType(source);
  // Relies on the accepted types lying between IMG_JPEG and IMG_PNG in the enum. A type outside
  // that range ends here, before any output is touched.
  if (input < IMG_JPEG || input > IMG_PNG) return kResultFailed;
  switch (outputType) {
    case IMG_JPEG:
      // JPEG input is the one case where the input type changes the route, since it may avoid
      // encoding again.
      if (input == IMG_JPEG) {
        return ConvertJpegToJpeg(source, target, orientation, percent, width, height, rows,
                                 quality);
      }
      return ToJpeg(source, target, orientation, percent, width, height, rows, quality);
    case IMG_GIF:
      // The caller's quality is used for JPEG output only; GIF and PNG get 0.
      return ToGif(source, target, orientation, percent, width, height, rows, colorMode, bits,
                   dither, 0);
    case IMG_BMP:
      // colorMode, bits, dither and quality have no effect for BMP, because ToBmp fixes the form
      // and the dithering is automatic.
      return ToBmp(source, target, orientation, percent, width, height, rows, DITHER_AUTO);
    case IMG_PNG:
      return ToPng(source, target, orientation, percent, width, height, rows, bits, dither, 0);
    default:
      return kResultFailed;
  }
}
