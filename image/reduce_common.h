// Internal to the image library: the pieces the gray-level reduction, the
// colour quantiser and the filters share: a checked pixel count and the
// error-diffusion walk with two rows of accumulators. Not a public header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include "image/raw_image.h"

namespace reduce {

// width * height (the pixel count); false for a negative size or one whose
// buffer of `channels` bytes per pixel cannot exist.
inline bool PixelCount(int width, int height, int channels, std::size_t* count) {
  std::size_t bytes = 0;
  if (!ImageBufferSize(width, height, channels ? channels : 1, &bytes)) return false;
  *count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  return true;
}

inline int Clamp255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// Which neighbours get how many eighths of the error: right, below left,
// below, below right.
struct Spread {
  int right, belowLeft, below, belowRight;
};
inline constexpr Spread kSpread3122{3, 1, 2, 2};
inline constexpr Spread kSpread3221{3, 2, 2, 1};

// Two rows of width + 2 accumulators per channel, current and next, zero at the
// start; slot x + 1 belongs to column x, the end slots catch what leaves the
// image at the sides.
template <typename T, int kChannels>
class ErrorRows {
 public:
  bool Allocate(int width) {
    const std::size_t n = (static_cast<std::size_t>(width) + 2) * kChannels;
    cur_.reset(new (std::nothrow) T[n]());
    next_.reset(new (std::nothrow) T[n]());
    size_ = n;
    return cur_ && next_;
  }
  T* Current() { return cur_.get(); }
  T* Next() { return next_.get(); }
  // The next row becomes the current one; the new next row is cleared.
  void Advance() {
    cur_.swap(next_);
    for (std::size_t i = 0; i < size_; ++i) next_[i] = 0;
  }

 private:
  std::unique_ptr<T[]> cur_, next_;
  std::size_t size_ = 0;
};

// Error diffusion over one value per pixel (the byte of a 1-channel image, the
// green byte of a 3-channel one), rows top-down, left to right. choose(v) maps
// the diffused value v (0..255) to {index, the entry's value}. False when the
// error rows cannot be allocated (nothing written).
struct GrayChoice {
  int index;
  int value;
};
template <typename Choose>
bool DiffuseGray(const uint8_t* pixels, int width, int height, int channels, uint8_t* indices,
                 Choose&& choose, Spread s = kSpread3122) {
  ErrorRows<int32_t, 1> rows;
  if (!rows.Allocate(width)) return false;
  const int offset = channels == 3 ? 1 : 0;
  const std::size_t w = static_cast<std::size_t>(width);
  for (int y = 0; y < height; ++y) {
    const uint8_t* src = pixels + static_cast<std::size_t>(y) * w * channels + offset;
    uint8_t* out = indices + static_cast<std::size_t>(y) * w;
    int32_t* cur = rows.Current();
    int32_t* nxt = rows.Next();
    for (std::size_t x = 0; x < w; ++x) {
      const int v = Clamp255(src[x * channels] + cur[x + 1] / 8);
      const GrayChoice c = choose(v);
      out[x] = static_cast<uint8_t>(c.index);
      const int err = v - c.value;
      cur[x + 2] += s.right * err;
      nxt[x] += s.belowLeft * err;
      nxt[x + 1] += s.below * err;
      nxt[x + 2] += s.belowRight * err;
    }
    rows.Advance();
  }
  return true;
}

// The same over the three channels of a 3-channel image, each with its own
// error. choose(r, g, b) returns {index, entry red, green, blue}.
struct ColorChoice {
  int index;
  int red, green, blue;
};
template <typename Choose>
bool DiffuseColor(const uint8_t* pixels, int width, int height, uint8_t* indices,
                  Choose&& choose, Spread s) {
  ErrorRows<int32_t, 3> rows;
  if (!rows.Allocate(width)) return false;
  const std::size_t w = static_cast<std::size_t>(width);
  for (int y = 0; y < height; ++y) {
    const uint8_t* src = pixels + static_cast<std::size_t>(y) * w * 3;
    uint8_t* out = indices + static_cast<std::size_t>(y) * w;
    int32_t* cur = rows.Current();
    int32_t* nxt = rows.Next();
    for (std::size_t x = 0; x < w; ++x) {
      int32_t* c1 = cur + (x + 1) * 3;
      const int r = Clamp255(src[x * 3] + c1[0] / 8);
      const int g = Clamp255(src[x * 3 + 1] + c1[1] / 8);
      const int b = Clamp255(src[x * 3 + 2] + c1[2] / 8);
      const ColorChoice c = choose(r, g, b);
      out[x] = static_cast<uint8_t>(c.index);
      const int err[3] = {r - c.red, g - c.green, b - c.blue};
      int32_t* c2 = cur + (x + 2) * 3;
      int32_t* n0 = nxt + x * 3;
      for (int k = 0; k < 3; ++k) {
        c2[k] += s.right * err[k];
        n0[k] += s.belowLeft * err[k];
        n0[3 + k] += s.below * err[k];
        n0[6 + k] += s.belowRight * err[k];
      }
    }
    rows.Advance();
  }
  return true;
}

}  // namespace reduce
