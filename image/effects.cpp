// Picture effects. Every effect reads its source and makes a new image of the
// same size; the geometric ones sample the source along one or both axes in
// double precision with the lens angle constants exactly as given in effects.h.
#include "image/effects.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "image/compose.h"
#include "image/filters.h"
#include "image/raw_image.h"
#include "image/resize.h"

namespace {

// One sample between positions i and i + 1 of a run of n values that lie
// `stride` bytes apart; positions outside 0..n-1 are taken from the nearest end.
uint8_t SampleLinear(const uint8_t* first, int n, size_t stride, double s) {
  if (!(s > 0.0)) s = 0.0;  // also catches NaN
  if (s > n - 1) s = n - 1;
  const int i = static_cast<int>(s);
  const double f = s - i;
  const int next = i + 1 < n ? i + 1 : n - 1;
  const double v = first[i * stride] * (1.0 - f) + first[next * stride] * f + 0.5;
  return static_cast<uint8_t>(v);
}

// Bilinear sample of channel k at (sx, sy): top, bottom, then rows, then + 0.5
// and truncation, as the bilinear resize does it.
uint8_t SampleBilinear(const uint8_t* pixels, int width, int height, uint16_t channels, int k,
                       double sx, double sy) {
  if (!(sx > 0.0)) sx = 0.0;
  if (sx > width - 1) sx = width - 1;
  if (!(sy > 0.0)) sy = 0.0;
  if (sy > height - 1) sy = height - 1;
  const int ix = static_cast<int>(sx);
  const int iy = static_cast<int>(sy);
  const double fx = sx - ix;
  const double fy = sy - iy;
  const int ix1 = ix + 1 < width ? ix + 1 : width - 1;
  const int iy1 = iy + 1 < height ? iy + 1 : height - 1;
  auto at = [&](int x, int y) {
    return static_cast<double>(pixels[(static_cast<size_t>(y) * width + x) * channels + k]);
  };
  const double top = at(ix, iy) * (1.0 - fx) + at(ix1, iy) * fx;
  const double bottom = at(ix, iy1) * (1.0 - fx) + at(ix1, iy1) * fx;
  const double v = (1.0 - fy) * top + bottom * fy;
  return static_cast<uint8_t>(v + 0.5);
}

// Angle of the cylinder lens at position p of an axis of length n (modes 1, 2
// and 7): the angle at which p is seen on a cylinder centred on n / 2.
double CylinderAngle(int p, int n) {
  const double c = n / 2.0;
  const double x = p;
  if (c - x == 0.0) return LENS_HALF_PI;
  double a = std::atan(std::sqrt(2.0 * c * x - x * x) / (c - x));
  if (a < 0.0) a += LENS_PI;
  return a;
}

// Source position along an axis of length n for output position p.
double LensPosition(int mode, int p, int n) {
  switch (mode) {
    case 1:
      return n * CylinderAngle(p, n) / LENS_PI;
    case 3: {
      // A one-pixel axis has nothing to spread: the pixel stays in place.
      if (n < 2) return 0.0;
      const double c = (n - 1) / 2.0;
      const double t = p * LENS_THREE_QUARTER_PI / (n - 1) + LENS_EIGHTH_PI;
      return c - std::cos(t) / std::cos(LENS_EIGHTH_PI) * c;
    }
    case 5: {
      const double c = n / 2.0;
      const double x = p;
      const double r = n / std::cos(LENS_EIGHTH_PI) - n;
      double a;
      if (c - x == 0.0) {
        a = LENS_HALF_PI;
      } else {
        a = std::atan(std::sqrt(2.0 * c * (r + x) + r * r - x * x) / (c - x));
        if (a < 0.0) a += LENS_PI;
      }
      const double a2 = (a - LENS_EIGHTH_PI) * LENS_PI / LENS_THREE_QUARTER_PI;
      return n * a2 / LENS_PI;
    }
    default:
      return p;
  }
}

// Fading weight of lens mode 7 at position p of an axis of length n: 0 at the
// first position, 1 at the middle.
double LensFade(int p, int n) {
  const double c = n / 2.0;
  const double x = p;
  const double g2 = (2.0 * c * x - x * x) / (c * c);
  return g2 > 0.0 ? std::sqrt(g2) : 0.0;
}

uint8_t Clamp255(double v) {
  if (!(v > 0.0)) return 0;
  if (v >= 255.0) return 255;
  return static_cast<uint8_t>(v);
}

}  // namespace

void NegateImage(uint8_t* pixels, int width, int height, uint16_t channels) {
  size_t size = 0;
  if (pixels == nullptr || !ImageBufferSize(width, height, channels, &size)) return;
  for (size_t i = 0; i < size; ++i) pixels[i] = static_cast<uint8_t>(255 - pixels[i]);
}

uint8_t* CreateMosaicImage(const uint8_t* pixels, int width, int height, uint16_t channels,
                           int cellSize) {
  if (cellSize < 1) cellSize = 3;
  const int smallWidth = width / cellSize + 1;
  const int smallHeight = height / cellSize + 1;
  uint8_t* small = CreateResizedImage(pixels, width, height, smallWidth, smallHeight, 0, 0,
                                      channels);
  if (small == nullptr) return nullptr;
  uint8_t* result = MallocImage(width, height, channels);
  if (result != nullptr) {
    DownscaleArea(small, smallWidth, smallHeight, result, width, height, 0, 0, channels);
  }
  std::free(small);
  return result;
}

uint8_t* CreateStretchedImage(const uint8_t* pixels, int width, int height, uint16_t channels,
                              int percent) {
  if (percent <= 0) percent = 10;
  // In 64 bits: a large percent would overflow the product in int.
  const int64_t stretched = (static_cast<int64_t>(percent) + 100) * height / 100;
  size_t size = 0;
  if (stretched > std::numeric_limits<int>::max() ||
      !ImageBufferSize(width, stretched, channels, &size)) {
    return nullptr;
  }
  const int h2 = static_cast<int>(stretched);
  uint8_t* tall = CreateResizedImage(pixels, width, height, width, h2, 0, 0, channels);
  if (tall == nullptr) return nullptr;
  uint8_t* result = CropImage(tall, width, h2, channels, 0, (h2 - height) / 2, width, height,
                              0, 0, 0);
  std::free(tall);
  return result;
}

uint8_t* ConvolveGray3x3(const uint8_t* pixels, int width, int height, const int weights[9],
                         int divisor, int offset) {
  uint8_t* result = MallocImage(width, height, 1);
  if (result == nullptr) return nullptr;
  if (divisor == 0) divisor = 1;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      int64_t sum = 0;
      for (int dx = -1; dx <= 1; ++dx) {
        const int nx = x + dx;
        if (nx < 0 || nx >= width) continue;
        for (int dy = -1; dy <= 1; ++dy) {
          const int ny = y + dy;
          if (ny < 0 || ny >= height) continue;
          // Weights run column by column: left column top to bottom first.
          sum += static_cast<int64_t>(weights[(dx + 1) * 3 + (dy + 1)]) *
                 pixels[static_cast<size_t>(ny) * width + nx];
        }
      }
      int64_t v = sum / divisor + offset;
      if (v < 0) v = 0;
      if (v > 255) v = 255;
      result[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(v);
    }
  }
  return result;
}

uint8_t* CreateEmbossedImage(const uint8_t* pixels, int width, int height, uint16_t channels,
                             int* outChannels) {
  if (outChannels != nullptr) *outChannels = 1;
  uint8_t* gray = ConvertChannels(pixels, width, height, channels, 1);
  if (gray == nullptr) return nullptr;
  static constexpr int kEmboss[9] = {1, 0, 0, 0, 0, 0, 0, 0, -1};
  uint8_t* result = ConvolveGray3x3(gray, width, height, kEmboss, 1, 128);
  std::free(gray);
  return result;
}

namespace {

// Gradient strength of a 1-channel image: 255 - min(255, |(g1, g2)|) with the
// (1, 2, 1) differences across rows and columns; missing neighbours count 0.
uint8_t* GradientImage(const uint8_t* gray, int width, int height) {
  uint8_t* result = MallocImage(width, height, 1);
  if (result == nullptr) return nullptr;
  auto at = [&](int x, int y) -> int {
    if (x < 0 || x >= width || y < 0 || y >= height) return 0;
    return gray[static_cast<size_t>(y) * width + x];
  };
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int g1 = (at(x - 1, y - 1) + 2 * at(x, y - 1) + at(x + 1, y - 1)) -
                     (at(x - 1, y + 1) + 2 * at(x, y + 1) + at(x + 1, y + 1));
      const int g2 = (at(x - 1, y - 1) + 2 * at(x - 1, y) + at(x - 1, y + 1)) -
                     (at(x + 1, y - 1) + 2 * at(x + 1, y) + at(x + 1, y + 1));
      const double magnitude = std::sqrt(static_cast<double>(g1) * g1 +
                                         static_cast<double>(g2) * g2);
      const int m = magnitude >= 255.0 ? 255 : static_cast<int>(magnitude);
      result[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(255 - m);
    }
  }
  return result;
}

}  // namespace

uint8_t* CreateSketchImage(const uint8_t* pixels, int width, int height, uint16_t channels,
                           int* outChannels, int mode) {
  if (outChannels != nullptr) *outChannels = 1;
  uint8_t* gray = ConvertChannels(pixels, width, height, channels, 1);
  if (gray == nullptr) return nullptr;
  uint8_t* result = nullptr;
  if (mode == 1 || mode == 3) {
    result = GradientImage(gray, width, height);
    if (result != nullptr && mode == 3) BinarizeImage(result, width, height, 1, 0);
  } else {
    static constexpr int kLines[9] = {-1, -2, -1, -2, 12, -2, -1, -2, -1};
    result = ConvolveGray3x3(gray, width, height, kLines, 1, 255);
    if (result != nullptr && mode == 2) ThresholdImage(result, width, height, 1, 0, 190);
  }
  std::free(gray);
  return result;
}

uint8_t* CreateLensImage(const uint8_t* pixels, int width, int height, uint16_t channels,
                         int lensMode) {
  if (lensMode < 1 || lensMode > 7) lensMode = 1;
  uint8_t* result = MallocImage(width, height, channels);
  if (result == nullptr) return nullptr;
  const size_t rowStride = static_cast<size_t>(width) * channels;
  // Positions depend on one coordinate only: worked out once per column and
  // once per row.
  std::vector<double> columnPosition(static_cast<size_t>(width));
  std::vector<double> rowPosition(static_cast<size_t>(height));
  std::vector<double> columnFade, rowFade;
  if (lensMode == 7) {
    columnFade.resize(columnPosition.size());
    rowFade.resize(rowPosition.size());
    for (int x = 0; x < width; ++x) {
      columnPosition[x] = LensPosition(1, x, width);
      columnFade[x] = LensFade(x, width);
    }
    for (int y = 0; y < height; ++y) {
      rowPosition[y] = LensPosition(1, y, height);
      rowFade[y] = LensFade(y, height);
    }
  } else if (lensMode % 2 == 1) {
    for (int x = 0; x < width; ++x) columnPosition[x] = LensPosition(lensMode, x, width);
  } else {
    for (int y = 0; y < height; ++y) rowPosition[y] = LensPosition(lensMode - 1, y, height);
  }
  for (int y = 0; y < height; ++y) {
    uint8_t* out = result + y * rowStride;
    for (int x = 0; x < width; ++x) {
      uint8_t* pixel = out + static_cast<size_t>(x) * channels;
      if (lensMode == 7) {
        // Both mappings, each faded out toward the edges it acts across.
        const double gy = rowFade[y];
        const double gx = columnFade[x];
        const double sx = columnPosition[x] * gy + x * (1.0 - gy);
        const double sy = rowPosition[y] * gx + y * (1.0 - gx);
        for (int k = 0; k < channels; ++k) {
          pixel[k] = SampleBilinear(pixels, width, height, channels, k, sx, sy);
        }
      } else if (lensMode % 2 == 1) {  // along the row
        for (int k = 0; k < channels; ++k) {
          pixel[k] = SampleLinear(pixels + y * rowStride + k, width, channels, columnPosition[x]);
        }
      } else {  // along the column
        for (int k = 0; k < channels; ++k) {
          pixel[k] = SampleLinear(pixels + static_cast<size_t>(x) * channels + k, height,
                                  rowStride, rowPosition[y]);
        }
      }
    }
  }
  return result;
}

double ChordRatio(double a, double b, double r) {
  if (b == 0.0) return 0.0;
  const double ratio = 1.0 / std::sqrt((r * r - a * a) / (b * b));
  return b < 0.0 ? -ratio : ratio;
}

uint8_t* CreateFisheyeImage(const uint8_t* pixels, int width, int height, uint16_t channels) {
  size_t size = 0;
  if (!ImageBufferSize(width, height, channels, &size)) return nullptr;
  uint8_t* result = MallocImage(width, height, channels);
  if (result == nullptr) return nullptr;
  std::memcpy(result, pixels, size);
  const double cx = (width - 1) / 2.0;
  const double cy = (height - 1) / 2.0;
  // A picture one pixel wide or high has no ellipse to stretch: it is copied.
  if (cx <= 0.0 || cy <= 0.0) return result;
  const double radius = cy;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double dx = radius * (x - cx) / cx;
      const double dy = y - cy;
      if (std::sqrt(dx * dx + dy * dy) > radius) continue;  // corner: stays
      const double sx = ChordRatio(dy, dx, radius) * cx + cx;
      const double sy = ChordRatio(dx, dy, radius) * cy + cy;
      uint8_t* out = result + (static_cast<size_t>(y) * width + x) * channels;
      for (int k = 0; k < channels; ++k) {
        out[k] = SampleBilinear(pixels, width, height, channels, k, sx, sy);
      }
    }
  }
  return result;
}

uint8_t* CreateSphereImage(const uint8_t* pixels, int width, int height, uint16_t channels) {
  return CreateLensImage(pixels, width, height, channels, 7);
}

uint8_t* CreateDoubleLensImage(const uint8_t* pixels, int width, int height, uint16_t channels) {
  uint8_t* first = CreateLensImage(pixels, width, height, channels, 3);
  if (first == nullptr) return nullptr;
  uint8_t* second = CreateLensImage(first, width, height, channels, 4);
  std::free(first);
  return second;
}

uint8_t* CreateTintedImage(const uint8_t* pixels, int width, int height, uint16_t channels,
                           int percent, int red, int green, int blue) {
  size_t size = 0;
  if (!ImageBufferSize(width, height, channels, &size)) return nullptr;
  uint8_t* result = MallocImage(width, height, channels);
  if (result == nullptr) return nullptr;
  const double k = percent / 100.0;
  const double parts[3] = {red * (1.0 - k), green * (1.0 - k), blue * (1.0 - k)};
  for (size_t i = 0; i < size; ++i) {
    // A 3-channel pixel takes the colour part of its channel; every other
    // layout takes the red part.
    const double part = channels == 3 ? parts[i % 3] : parts[0];
    // Percentages outside 0..100 can leave the byte range: clamp, never wrap.
    result[i] = Clamp255(pixels[i] * k + part + 0.5);
  }
  return result;
}

uint8_t* ApplyEffect(const uint8_t* pixels, int width, int height, uint16_t channels,
                     EffectCode code, int* outChannels, int parameter) {
  int sameChannels = channels;
  int ignored = 0;
  int* out = outChannels != nullptr ? outChannels : &ignored;
  uint8_t* result = nullptr;
  switch (code) {
    case EFFECT_SEPIA:
      return ConvertToSepia(pixels, width, height, channels, out);
    case EFFECT_NEGATIVE: {
      size_t size = 0;
      if (ImageBufferSize(width, height, channels, &size)) {
        result = MallocImage(width, height, channels);
        if (result != nullptr) {
          std::memcpy(result, pixels, size);
          NegateImage(result, width, height, channels);
        }
      }
      break;
    }
    case EFFECT_MOSAIC:
      result = CreateMosaicImage(pixels, width, height, channels, parameter < 1 ? 3 : parameter);
      break;
    case EFFECT_STRETCH:
      result = CreateStretchedImage(pixels, width, height, channels,
                                    parameter <= 0 ? 10 : parameter);
      break;
    case EFFECT_EMBOSS:
      return CreateEmbossedImage(pixels, width, height, channels, out);
    case EFFECT_SKETCH:
      return CreateSketchImage(pixels, width, height, channels, out, parameter);
    case EFFECT_LENS:
      result = CreateLensImage(pixels, width, height, channels, parameter);
      break;
    case EFFECT_FISHEYE:
      result = CreateFisheyeImage(pixels, width, height, channels);
      break;
    case EFFECT_SPHERE:
      result = CreateSphereImage(pixels, width, height, channels);
      break;
    case EFFECT_DOUBLE_LENS:
      result = CreateDoubleLensImage(pixels, width, height, channels);
      break;
    case EFFECT_TINT:
      result = CreateTintedImage(pixels, width, height, channels, parameter, 255, 255, 255);
      break;
    default:
      return nullptr;  // unknown code: the count stays as it was
  }
  *out = sameChannels;
  return result;
}
