/*
 * Holds one process-wide pixel cap in an atomic and checks picture sizes against it, the byte
 * check building on the pixel check.
 */
#include "image/pixel_limit.h"

#include <atomic>
#include <cstdint>

namespace {
std::atomic<int64_t> g_pixelLimit{kDefaultImagePixelLimit};
}  // namespace

int64_t ImagePixelLimit() { return g_pixelLimit.load(std::memory_order_relaxed); }

int64_t SetImagePixelLimit(int64_t pixels) {
  if (pixels < 1) pixels = kDefaultImagePixelLimit;
  return g_pixelLimit.exchange(pixels, std::memory_order_relaxed);
}

bool ImageSizeAllowed(int64_t width, int64_t height) {
  if (width < 1 || height < 1) return false;
  // Both are below 2^31 for every header field we read; guard anyway.
  if (width > ImagePixelLimit() || height > ImagePixelLimit()) return false;
  return width * height <= ImagePixelLimit();
}

bool ImageBytesAllowed(int64_t width, int64_t height, int64_t bytesPerPixel) {
  if (!ImageSizeAllowed(width, height) || bytesPerPixel < 1) return false;
  const int64_t cap = ImagePixelLimit();
  // A cap too large to multiply gets the largest budget instead of overflowing.
  const int64_t budget = cap > INT64_MAX / kImageLimitBytesPerPixel ? INT64_MAX : cap * kImageLimitBytesPerPixel;
  // Dividing avoids a further product: at the default cap, 8 bytes per pixel allow 400,000,000 / 8
  // = 50,000,000 pixels.
  return width * height <= budget / bytesPerPixel;
}
