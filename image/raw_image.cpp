// Raw images: checked buffer sizes and the colour adjustments.
#include "image/raw_image.h"

#include <cstdlib>
#include <cstring>
#include <limits>

// The limit is the largest ptrdiff_t rather than the largest size_t, so that pointer differences
// inside a buffer of this size stay representable. On failure *out is left untouched.
bool CheckedMulSize(size_t a, size_t b, size_t* out) {
  size_t r;
  if (__builtin_mul_overflow(a, b, &r) ||
      r > static_cast<size_t>(std::numeric_limits<ptrdiff_t>::max()))
    return false;
  *out = r;
  return true;
}

// Same limit and same handling of *out as CheckedMulSize.
bool CheckedAddSize(size_t a, size_t b, size_t* out) {
  size_t r;
  if (__builtin_add_overflow(a, b, &r) ||
      r > static_cast<size_t>(std::numeric_limits<ptrdiff_t>::max()))
    return false;
  *out = r;
  return true;
}

bool ImageBufferSize(int64_t width, int64_t height, int64_t channels, size_t* out) {
  // Must come before the casts: a negative size turned into size_t would become a huge positive
  // one. Zero is allowed and gives a size of 0.
  if (width < 0 || height < 0 || channels < 0) return false;
  size_t wh, whc;
  // Multiplied in two checked steps, so an overflow in width * height cannot be hidden by the
  // channel count. 4000 x 3000 x 3 gives 36000000.
  if (!CheckedMulSize(static_cast<size_t>(width), static_cast<size_t>(height), &wh) ||
      !CheckedMulSize(wh, static_cast<size_t>(channels), &whc))
    return false;
  *out = whc;
  return true;
}

uint8_t* MallocImage(int64_t width, int64_t height, int64_t channels) {
  size_t n;
  if (!ImageBufferSize(width, height, channels, &n)) return nullptr;
  // malloc(0) may return null; asking for one byte makes null mean failure only. The caller
  // releases the buffer with free.
  return static_cast<uint8_t*>(std::malloc(n == 0 ? 1 : n));
}

namespace {

// Takes 64 bits so that the sums and converted doubles passed in are not cut before they are
// clamped.
inline uint8_t Clamp255(int64_t v) {
  return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// Pixel count of an image that exists; false for a size below 1 or one whose
// buffer could not exist.
bool PixelCount(int width, int height, size_t* count) {
  // Stricter than ImageBufferSize: empty images are refused here, so the functions below can count
  // on at least one pixel.
  if (width < 1 || height < 1) return false;
  return ImageBufferSize(width, height, 1, count);
}

uint8_t* CopyOf(const uint8_t* pixels, size_t n) {
  auto* out = static_cast<uint8_t*>(std::malloc(n == 0 ? 1 : n));
  if (out && n) std::memcpy(out, pixels, n);
  return out;
}

// Owns up to three malloc'ed planes and frees whatever it still holds on leaving the scope.
// Handing planes to a caller means setting the members to null afterwards.
struct YuvPlanes {
  uint8_t* y = nullptr;
  uint8_t* u = nullptr;
  uint8_t* v = nullptr;
  ~YuvPlanes() {
    std::free(y);
    std::free(u);
    std::free(v);
  }
};

}  // namespace

// Fixed-point conversion with factors scaled by 1024. The output pointers are set only on success;
// the caller then owns three planes of one byte per pixel and frees each one.
int RgbToYuv(const uint8_t* pixels, int width, int height, uint16_t channels, uint8_t** y,
             uint8_t** u, uint8_t** v) {
  size_t n;
  if (!pixels || !y || !u || !v || channels != 3 || !PixelCount(width, height, &n))
    return YUV_BAD_ARGUMENT;
  YuvPlanes planes;
  planes.y = static_cast<uint8_t*>(std::malloc(n));
  // Each plane is tried only if the one before it succeeded, so testing the last one covers all
  // three.
  planes.u = planes.y ? static_cast<uint8_t*>(std::malloc(n)) : nullptr;
  planes.v = planes.u ? static_cast<uint8_t*>(std::malloc(n)) : nullptr;
  if (!planes.v) return YUV_NO_MEMORY;
  const uint8_t* p = pixels;
  for (size_t i = 0; i < n; ++i, p += 3) {
    const int r = p[0], g = p[1], b = p[2];
    planes.y[i] = Clamp255(Y10(r, g, b));
    // 131584 is 128 * 1024 + 512: the middle level 128 plus one half for rounding. The factors add
    // up to 1, so any gray gives exactly 128; pure blue gives (114240 + 131584) >> 10 = 240.
    planes.u[i] = Clamp255((-151 * r - 296 * g + 448 * b + 131584) >> 10);
    // The clamp matters here: pure red gives (160650 + 131584) >> 10 = 285, which is stored as
    // 255.
    planes.v[i] = Clamp255((630 * r - 527 * g - 102 * b + 131584) >> 10);
  }
  *y = planes.y;
  *u = planes.u;
  *v = planes.v;
  // The caller owns the planes now; without this the destructor would free them on return.
  planes.y = planes.u = planes.v = nullptr;
  return YUV_OK;
}

// Inverse of RgbToYuv with the same scale of 1024, into a new 3-channel buffer that the caller
// frees. *pixels is set only on success. Levels clamped on the way in are not recovered.
int YuvToRgb(const uint8_t* y, const uint8_t* u, const uint8_t* v, int width, int height,
             uint8_t** pixels) {
  size_t n;
  if (!pixels || !y || !u || !v || !PixelCount(width, height, &n)) return YUV_BAD_ARGUMENT;
  uint8_t* out = MallocImage(width, height, 3);
  if (!out) return YUV_NO_MEMORY;
  uint8_t* p = out;
  for (size_t i = 0; i < n; ++i, p += 3) {
    // The colour planes are centred on 128, so 128 means no colour and the pixel becomes (y, y,
    // y).
    const int yy = 1024 * y[i], uu = u[i] - 128, vv = v[i] - 128;
    // 512 rounds to nearest. With y 100 and v 228 this is (102400 + 116700 + 512) / 1024 = 214.
    // Negative sums end at 0 through the clamp.
    p[0] = Clamp255((yy + 1167 * vv + 512) / 1024);
    p[1] = Clamp255((yy - 404 * uu - 595 * vv + 512) / 1024);
    p[2] = Clamp255((yy + 2073 * uu + 512) / 1024);
  }
  *pixels = out;
  return YUV_OK;
}

uint8_t* AdjustBrightness(const uint8_t* pixels, int width, int height, uint16_t channels,
                          int delta) {
  // Any delta beyond +-255 saturates every level; clamping it first keeps the
  // sum in range for deltas near the ends of int.
  const int d = delta < -256 ? -256 : (delta > 256 ? 256 : delta);
  // A colour image is shifted in its luma plane only, so the colour planes stay as they are;
  // clamping on the way back to RGB can still alter hues near black and white.
  if (channels == 3) {
    YuvPlanes planes;
    // The planes are received straight into the owning struct, so every return below frees them.
    // Null pixels and bad sizes are rejected inside this call.
    if (RgbToYuv(pixels, width, height, channels, &planes.y, &planes.u, &planes.v) != YUV_OK)
      return nullptr;
    // Cannot overflow: RgbToYuv has already checked this product.
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
    for (size_t i = 0; i < n; ++i) planes.y[i] = Clamp255(planes.y[i] + d);
    uint8_t* out = nullptr;
    if (YuvToRgb(planes.y, planes.u, planes.v, width, height, &out) != YUV_OK) return nullptr;
    return out;
  }
  size_t n;
  if (channels != 1 || !pixels || !PixelCount(width, height, &n)) return nullptr;
  uint8_t* out = CopyOf(pixels, n);
  if (!out) return nullptr;
  // Saturates instead of wrapping: 250 with a delta of 20 becomes 255, not 14.
  for (size_t i = 0; i < n; ++i) out[i] = Clamp255(out[i] + d);
  return out;
}

uint8_t* AutoLevelImage(const uint8_t* pixels, int width, int height, uint16_t channels) {
  if (channels == 3) {
    YuvPlanes planes;
    if (RgbToYuv(pixels, width, height, channels, &planes.y, &planes.u, &planes.v) != YUV_OK)
      return nullptr;
    // Equalises luma only and may decline to change it. The colour image still passes through YUV
    // and back, so the result can differ slightly from the input even then.
    EqualizeHistogram(planes.y, width, height, 1);
    uint8_t* out = nullptr;
    if (YuvToRgb(planes.y, planes.u, planes.v, width, height, &out) != YUV_OK) return nullptr;
    return out;
  }
  size_t n;
  if (channels != 1 || !pixels || !PixelCount(width, height, &n)) return nullptr;
  uint8_t* out = CopyOf(pixels, n);
  // The gray path works on a copy, because the equalisation is done in place and the caller's
  // pixels are only read.
  if (out) EqualizeHistogram(out, width, height, 1);
  return out;
}

// Changes the pixels in place, and only when the histogram is already well filled; otherwise it
// returns without touching them. Bad arguments are ignored silently.
void EqualizeHistogram(uint8_t* pixels, int width, int height, uint16_t channels) {
  size_t n;
  if (!pixels || (channels != 1 && channels != 3) || !PixelCount(width, height, &n)) return;
  // Counts and running sums in 64 bits: a picture may hold more than 2^31 pixels.
  int64_t hist[256] = {};
  const size_t step = channels;
  // For 3 channels the green byte alone serves as the level.
  const uint8_t* p = pixels + (channels == 3 ? 1 : 0);
  for (size_t i = 0; i < n; ++i, p += step) ++hist[*p];

  // Pixel count of the lowest level in use. Subtracting it below makes that level map to 0.
  int64_t first = 0;
  for (int L = 0; L < 256; ++L)
    if (hist[L] > 0) {
      first = hist[L];
      break;
    }
  int64_t running = 0;
  int used = 0, run = 0, longest = 0;
  // Replaces the counts of used levels by running sums. Unused levels keep 0 and can still be told
  // apart afterwards.
  for (int L = 0; L < 256; ++L) {
    if (hist[L] > 0) {
      running += hist[L];
      hist[L] = running;
      // Only gaps between two used levels count: the empty levels before the first are excluded by
      // used, and those after the last are never compared.
      if (used > 0 && run > longest) longest = run;
      ++used;
      run = 0;
    } else {
      ++run;
    }
  }
  // Requires at least 231 levels in use and no two neighbouring unused levels between them. It
  // also guarantees that total is greater than first, so the division below is defined.
  if (used < 231 || longest >= 2) return;

  const int64_t total = static_cast<int64_t>(n);
  uint8_t table[256] = {};
  for (int L = 0; L < 256; ++L)
    if (hist[L] > 0) {
      // With 1000 pixels, 10 of them on the lowest level, a running sum of 505 gives 495 / 990 =
      // 0.5 and the level 127. The highest used level reaches 255.
      const double f = static_cast<double>(hist[L] - first) / static_cast<double>(total - first);
      table[L] = static_cast<uint8_t>(static_cast<int>(f * 255.0));
    }
  if (channels == 3) {
    uint8_t* q = pixels;
    // The table value is fetched before any of the three bytes is written, so overwriting green is
    // harmless. The result is a gray picture in 3 channels.
    for (size_t i = 0; i < n; ++i, q += 3) q[0] = q[1] = q[2] = table[q[1]];
  } else {
    for (size_t i = 0; i < n; ++i) pixels[i] = table[pixels[i]];
  }
}

namespace {

// Blend of every pixel toward a target colour with weight s (single
// precision), computed in double and truncated.
template <typename Target>
void BlendToward(uint8_t* pixels, int width, int height, float strength, Target target) {
  size_t n;
  // Steps by 3 bytes per pixel without checking the channel count; the callers let only 3-channel
  // images through.
  if (!pixels || !PixelCount(width, height, &n)) return;
  uint8_t* p = pixels;
  // At full strength the target replaces the pixel, so the floating-point blend is skipped.
  if (strength == 1.0f) {
    for (size_t i = 0; i < n; ++i, p += 3) {
      const SepiaColor t = target(Y10(p[0], p[1], p[2]));
      p[0] = t.red;
      p[1] = t.green;
      p[2] = t.blue;
    }
    return;
  }
  const double s = strength;
  const double w0 = static_cast<float>(1.0f - strength);
  for (size_t i = 0; i < n; ++i, p += 3) {
    // The target comes from the pixel's old bytes and has to be complete before the first of them
    // is overwritten. At strength 0.25, a target of 200 over a byte of 100 gives 50 + 75 = 125.
    const SepiaColor t = target(Y10(p[0], p[1], p[2]));
    // Strengths outside 0..1 are caller errors; the clamp only keeps the byte defined.
    p[0] = Clamp255(static_cast<int64_t>(t.red * s + p[0] * w0));
    p[1] = Clamp255(static_cast<int64_t>(t.green * s + p[1] * w0));
    p[2] = Clamp255(static_cast<int64_t>(t.blue * s + p[2] * w0));
  }
}

SepiaColor GrayTarget(int y) {
  const auto g = static_cast<uint8_t>(y);
  return {g, g, g};
}

// The luma is used directly as the table index, so it has to be a valid level.
SepiaColor SepiaTarget(int y) { return SepiaTable[static_cast<size_t>(y)]; }

}  // namespace

void ApplyGrayscale(uint8_t* pixels, int width, int height, uint16_t channels, float strength) {
  // Strength 0 would leave the picture as it is, so the work is skipped. Images of 1 channel are
  // left alone too.
  if (strength == 0.0f || channels != 3) return;
  BlendToward(pixels, width, height, strength, GrayTarget);
}

void ApplyGrayscaleFull(uint8_t* pixels, int width, int height, uint16_t channels) {
  ApplyGrayscale(pixels, width, height, channels, 1.0f);
}

void ApplySepia(uint8_t* pixels, int width, int height, uint16_t channels, float strength) {
  // Same shortcuts as ApplyGrayscale. A 1-channel buffer has no room for a tint; ConvertToSepia
  // makes a new 3-channel image for that case.
  if (strength == 0.0f || channels != 3) return;
  BlendToward(pixels, width, height, strength, SepiaTarget);
}

void ApplySepiaFull(uint8_t* pixels, int width, int height, uint16_t channels) {
  ApplySepia(pixels, width, height, channels, 1.0f);
}

uint8_t* ConvertToGray(const uint8_t* pixels, int width, int height, uint16_t channels,
                       int* outChannels) {
  // Set before the checks, so the caller sees 1 even when null is returned.
  if (outChannels) *outChannels = 1;
  size_t n;
  if (!pixels || (channels != 1 && channels != 3) || !PixelCount(width, height, &n))
    return nullptr;
  // Gray input is copied rather than returned, so the result is in every case a new buffer the
  // caller must free.
  if (channels == 1) return CopyOf(pixels, n);
  auto* out = static_cast<uint8_t*>(std::malloc(n));
  if (!out) return nullptr;
  const uint8_t* p = pixels;
  for (size_t i = 0; i < n; ++i, p += 3) out[i] = static_cast<uint8_t>(Y10(p[0], p[1], p[2]));
  return out;
}

uint8_t* ConvertToSepia(const uint8_t* pixels, int width, int height, uint16_t channels,
                        int* outChannels) {
  // As in ConvertToGray, set even when the call fails; the result has 3 channels whatever the
  // input had.
  if (outChannels) *outChannels = 3;
  size_t n;
  if (!pixels || (channels != 1 && channels != 3) || !PixelCount(width, height, &n))
    return nullptr;
  uint8_t* out = MallocImage(width, height, 3);
  if (!out) return nullptr;
  const uint8_t* p = pixels;
  uint8_t* q = out;
  for (size_t i = 0; i < n; ++i, p += channels, q += 3) {
    // The level comes from Y8, whereas ApplySepia uses Y10, so the two functions are not bound to
    // agree byte for byte.
    const int level = channels == 3 ? Y8(p[0], p[1], p[2]) : p[0];
    const SepiaColor t = SepiaTable[static_cast<size_t>(level)];
    q[0] = t.red;
    q[1] = t.green;
    q[2] = t.blue;
  }
  return out;
}

// The output is gray in every combination: going from 3 to 3 channels removes the colour and
// writes the luma three times, it does not copy the image.
uint8_t* ConvertChannels(const uint8_t* pixels, int width, int height, uint16_t channels,
                         int targetChannels) {
  size_t n;
  if (!pixels || (channels != 1 && channels != 3) ||
      (targetChannels != 1 && targetChannels != 3) || !PixelCount(width, height, &n))
    return nullptr;
  uint8_t* out = MallocImage(width, height, targetChannels);
  if (!out) return nullptr;
  const uint8_t* p = pixels;
  uint8_t* q = out;
  for (size_t i = 0; i < n; ++i, p += channels, q += targetChannels) {
    const auto g = static_cast<uint8_t>(channels == 3 ? Y10(p[0], p[1], p[2]) : p[0]);
    q[0] = g;
    if (targetChannels == 3) q[1] = q[2] = g;
  }
  return out;
}

// Blends each sample with the mean of its 3 x 3 neighbourhood in the same channel. It reads only
// the source and writes only the new buffer, so samples already softened do not influence their
// neighbours.
uint8_t* SoftenImage(const uint8_t* pixels, int width, int height, uint16_t channels, int amount) {
  size_t n;
  if (!pixels || channels < 1 || !PixelCount(width, height, &n)) return nullptr;
  uint8_t* out = MallocImage(width, height, channels);
  if (!out) return nullptr;
  // Weight of the mean: amount 0 keeps the picture, 255 gives the plain mean.
  const double q = amount / 255.0;
  const double s = static_cast<float>(q);
  const double k = static_cast<float>(1.0 - q);
  const size_t ch = channels;
  const size_t stride = static_cast<size_t>(width) * ch;
  for (int y = 0; y < height; ++y) {
    // At the borders the window shrinks instead of repeating edge pixels.
    const int y0 = y > 0 ? y - 1 : 0, y1 = y + 1 < height ? y + 1 : y;
    for (int x = 0; x < width; ++x) {
      const int x0 = x > 0 ? x - 1 : 0, x1 = x + 1 < width ? x + 1 : x;
      // The samples really in the window: normally 9 inside, 6 along an edge and 4 in a corner.
      // Pictures one pixel wide or high have fewer.
      const double count = static_cast<double>((y1 - y0 + 1) * (x1 - x0 + 1));
      const size_t at = static_cast<size_t>(y) * stride + static_cast<size_t>(x) * ch;
      for (size_t c = 0; c < ch; ++c) {
        int sum = 0;
        for (int yy = y0; yy <= y1; ++yy) {
          const uint8_t* row = pixels + static_cast<size_t>(yy) * stride;
          for (int xx = x0; xx <= x1; ++xx) sum += row[static_cast<size_t>(xx) * ch + c];
        }
        // A sample of 100 with a mean of 130 and amount 51 (weight 0.2) gives 80 + 26 = 106.
        const double v = pixels[at + c] * k + (sum / count) * s;
        // Amounts outside 0..255 could leave the range; keep the byte defined.
        out[at + c] = Clamp255(static_cast<int64_t>(v < -1e9 ? -1e9 : (v > 1e9 ? 1e9 : v)));
      }
    }
  }
  return out;
}
