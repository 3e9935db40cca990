// The input picture the benchmarks share: smooth colour gradients with soft
// round shapes and a little grain, the kind of content a camera picture has,
// the same from run to run.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace bench {

// A width x height RGB picture, 3 bytes a pixel, rows top to bottom.
inline std::vector<uint8_t> PhotoLike(int width, int height) {
  std::vector<uint8_t> p(static_cast<size_t>(width) * height * 3);
  uint32_t seed = 12345;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      seed = seed * 1664525u + 1013904223u;
      const int grain = static_cast<int>((seed >> 24) & 15) - 8;
      const double fx = x / double(width), fy = y / double(height);
      const double d = std::hypot(fx - 0.6, fy - 0.4);
      const double v[3] = {200 * fx + 40 * std::sin(9 * d), 160 * fy + 60 * std::cos(13 * d),
                           120 + 100 * std::sin(5 * fx + 3 * fy)};
      for (int c = 0; c < 3; ++c) {
        int s = static_cast<int>(v[c]) + grain;
        p[(static_cast<size_t>(y) * width + x) * 3 + c] = static_cast<uint8_t>(s < 0 ? 0 : (s > 255 ? 255 : s));
      }
    }
  return p;
}

}  // namespace bench
