// Raw images: checked buffer sizes and the colour adjustments.
#include "image/raw_image.h"

#include <cstdlib>
#include <cstring>
#include <limits>

bool CheckedMulSize(size_t a, size_t b, size_t* out) {
  size_t r;
  if (__builtin_mul_overflow(a, b, &r) ||
      r > static_cast<size_t>(std::numeric_limits<ptrdiff_t>::max()))
    return false;
  *out = r;
  return true;
}

bool CheckedAddSize(size_t a, size_t b, size_t* out) {
  size_t r;
  if (__builtin_add_overflow(a, b, &r) ||
      r > static_cast<size_t>(std::numeric_limits<ptrdiff_t>::max()))
    return false;
  *out = r;
  return true;
}

bool ImageBufferSize(int64_t width, int64_t height, int64_t channels, size_t* out) {
  if (width < 0 || height < 0 || channels < 0) return false;
  size_t wh, whc;
  if (!CheckedMulSize(static_cast<size_t>(width), static_cast<size_t>(height), &wh) ||
      !CheckedMulSize(wh, static_cast<size_t>(channels), &whc))
    return false;
  *out = whc;
  return true;
}

uint8_t* MallocImage(int64_t width, int64_t height, int64_t channels) {
  size_t n;
  if (!ImageBufferSize(width, height, channels, &n)) return nullptr;
  return static_cast<uint8_t*>(std::malloc(n == 0 ? 1 : n));
}
