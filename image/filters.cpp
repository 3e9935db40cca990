// Neighbourhood filters, thresholds and bit packing on one value per pixel.
//
// Every in-place filter first copies the pixels' values into a plane with a
// border of zeros (a neighbour outside the image counts as 0 or adds nothing),
// then computes each result from that copy and writes it into the image, so
// that all results come from the unfiltered image. Rows are processed as whole
// arrays so that the compiler can vectorise the inner loops; the arithmetic is
// exactly the per-pixel rule.
#include "image/filters.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>
#include <new>

#include "image/palette.h"
#include "image/reduce_common.h"

namespace {

using reduce::PixelCount;

// Channel counts the filters work on: 1 (gray) and 3 (the green sample).
bool FilterArgumentsOk(const uint8_t* pixels, int width, int height, uint16_t channels,
                       std::size_t* count) {
  if (channels != 1 && channels != 3) return false;
  if (!PixelCount(width, height, channels, count)) return false;
  return *count > 0 && pixels;
}

// The values of the image with `border` rows and columns of zeros around them.
class PaddedPlane {
 public:
  bool Fill(const uint8_t* pixels, int width, int height, int channels, int border) {
    border_ = border;
    stride_ = static_cast<std::size_t>(width) + 2 * border;
    const std::size_t rows = static_cast<std::size_t>(height) + 2 * border;
    data_.reset(new (std::nothrow) uint8_t[stride_ * rows]());
    if (!data_) return false;
    const int offset = channels == 3 ? 1 : 0;
    for (int y = 0; y < height; ++y) {
      const uint8_t* src = pixels + static_cast<std::size_t>(y) * width * channels + offset;
      uint8_t* dst = Row(y);
      if (channels == 1) {
        std::copy(src, src + width, dst);
      } else {
        for (int x = 0; x < width; ++x) dst[x] = src[static_cast<std::size_t>(x) * channels];
      }
    }
    return true;
  }
  // Image row y (from -border to height + border - 1), pointing at column 0.
  const uint8_t* Row(int y) const { return data_.get() + (y + border_) * stride_ + border_; }
  uint8_t* Row(int y) { return data_.get() + (y + border_) * stride_ + border_; }

 private:
  std::unique_ptr<uint8_t[]> data_;
  std::size_t stride_ = 0;
  int border_ = 0;
};

// Writes one row of results into every sample of its pixels.
void StoreRow(uint8_t* pixels, int width, int channels, int y, const uint8_t* values) {
  uint8_t* dst = pixels + static_cast<std::size_t>(y) * width * channels;
  if (channels == 1) {
    std::copy(values, values + width, dst);
    return;
  }
  for (int x = 0; x < width; ++x) {
    dst[3 * x] = dst[3 * x + 1] = dst[3 * x + 2] = values[x];
  }
}

template <typename Sum, typename Divide>
void ConvolveRows(const PaddedPlane& plane, uint8_t* pixels, int width, int height, int channels,
                  const int k[9], uint8_t* __restrict out, Divide divide) {
  const Sum k0 = k[0], k1 = k[1], k2 = k[2], k3 = k[3], k4 = k[4], k5 = k[5], k6 = k[6],
            k7 = k[7], k8 = k[8];
  for (int y = 0; y < height; ++y) {
    const uint8_t* __restrict a = plane.Row(y - 1) - 1;
    const uint8_t* __restrict b = plane.Row(y) - 1;
    const uint8_t* __restrict c = plane.Row(y + 1) - 1;
    for (int x = 0; x < width; ++x) {
      const Sum s = static_cast<Sum>(k0 * a[x] + k1 * a[x + 1] + k2 * a[x + 2] + k3 * b[x] +
                                     k4 * b[x + 1] + k5 * b[x + 2] + k6 * c[x] + k7 * c[x + 1] +
                                     k8 * c[x + 2]);
      const Sum q = static_cast<Sum>(divide(s));
      out[x] = static_cast<uint8_t>(q < 0 ? 0 : (q > 255 ? 255 : q));
    }
    StoreRow(pixels, width, channels, y, out);
  }
}

// The quotient truncating toward zero; a power of two as a shift with the
// rounding of negative sums corrected, which gives the same quotient.
template <typename Sum>
void Convolve(const PaddedPlane& plane, uint8_t* pixels, int width, int height, int channels,
              const int k[9], int divisor, uint8_t* out) {
  if (divisor == 1) {
    ConvolveRows<Sum>(plane, pixels, width, height, channels, k, out, [](Sum s) { return s; });
  } else if (divisor > 0 && (divisor & (divisor - 1)) == 0) {
    int shift = 0;
    while ((1 << shift) != divisor) ++shift;
    const Sum bias = static_cast<Sum>(divisor - 1);
    ConvolveRows<Sum>(plane, pixels, width, height, channels, k, out, [=](Sum s) {
      return static_cast<Sum>((s + (s < 0 ? bias : Sum(0))) >> shift);
    });
  } else {
    ConvolveRows<Sum>(plane, pixels, width, height, channels, k, out,
                      [=](Sum s) { return static_cast<Sum>(s / divisor); });
  }
}

// Median of three, and the 3 x 3 median as the median of the column minima'
// maximum, the column medians' median and the column maxima' minimum.
inline uint8_t Min(uint8_t a, uint8_t b) { return a < b ? a : b; }
inline uint8_t Max(uint8_t a, uint8_t b) { return a < b ? b : a; }
inline uint8_t Med3(uint8_t a, uint8_t b, uint8_t c) { return Max(Min(a, b), Min(Max(a, b), c)); }

// Compare-exchange over whole rows: afterwards lo[x] <= hi[x].
inline void SortPair(uint8_t* lo, uint8_t* hi, int n) {
  for (int x = 0; x < n; ++x) {
    const uint8_t a = lo[x], b = hi[x];
    lo[x] = Min(a, b);
    hi[x] = Max(a, b);
  }
}

// The members of a region of EdgeRegionTable as (row, column) offsets from
// the centre pixel.
struct RegionMembers {
  int count;
  int dy[9], dx[9];
};
RegionMembers MembersOf(int region) {
  RegionMembers m{};
  const EdgeRegion& r = EdgeRegionTable[region];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      if (r.mask[i][j]) {
        m.dy[m.count] = r.row + i;
        m.dx[m.count] = r.column + j;
        ++m.count;
      }
  return m;
}

// Selection networks whose middle output is the median of 7 or 9 values, the
// same value SelectMedian picks (checked against sorting on every input of
// three levels). A pair (a, b) leaves the smaller value in a.
constexpr int kNet7[][2] = {{0, 5}, {0, 3}, {1, 6}, {2, 4}, {0, 1}, {3, 5}, {2, 6},
                            {2, 3}, {3, 6}, {4, 5}, {1, 4}, {1, 3}, {3, 4}};
constexpr int kNet9[][2] = {{1, 2}, {4, 5}, {7, 8}, {0, 1}, {3, 4}, {6, 7}, {1, 2},
                            {4, 5}, {7, 8}, {0, 3}, {5, 8}, {4, 7}, {3, 6}, {1, 4},
                            {2, 5}, {4, 7}, {4, 2}, {6, 4}, {4, 2}};

void SmoothEdgePreserving(uint8_t* pixels, int width, int height, uint16_t channels, bool median) {
  std::size_t count = 0;
  if (!FilterArgumentsOk(pixels, width, height, channels, &count)) return;
  PaddedPlane plane;
  if (!plane.Fill(pixels, width, height, channels, 2)) return;
  const std::size_t w = static_cast<std::size_t>(width);
  // Per row: the best range and result so far, one region's range and result,
  // and up to nine member rows for the median network.
  std::unique_ptr<uint8_t[]> work(new (std::nothrow) uint8_t[w * 15]);
  std::unique_ptr<uint16_t[]> sums(new (std::nothrow) uint16_t[w]);
  if (!work || !sums) return;
  uint16_t* sum = sums.get();
  uint8_t* bestRange = work.get();
  uint8_t* bestValue = bestRange + w;
  uint8_t* member[9];
  for (int i = 0; i < 9; ++i) member[i] = bestValue + w * (i + 1);
  uint8_t* range = bestValue + w * 10;
  uint8_t* value = bestValue + w * 11;
  uint8_t* lo = bestValue + w * 12;
  uint8_t* hi = bestValue + w * 13;
  RegionMembers regions[9];
  for (int r = 0; r < 9; ++r) regions[r] = MembersOf(r);

  for (int y = 0; y < height; ++y) {
    for (int r = 0; r < 9; ++r) {
      const RegionMembers& m = regions[r];
      const uint8_t* row[9] = {};
      for (int i = 0; i < m.count; ++i) row[i] = plane.Row(y + m.dy[i]) + m.dx[i];
      // Range over the members, one member row at a time across the whole row.
      std::copy(row[0], row[0] + w, lo);
      std::copy(row[0], row[0] + w, hi);
      for (int i = 1; i < m.count; ++i) {
        const uint8_t* v = row[i];
        for (std::size_t x = 0; x < w; ++x) {
          lo[x] = Min(lo[x], v[x]);
          hi[x] = Max(hi[x], v[x]);
        }
      }
      for (std::size_t x = 0; x < w; ++x) range[x] = static_cast<uint8_t>(hi[x] - lo[x]);
      if (median) {
        for (int i = 0; i < m.count; ++i) std::copy(row[i], row[i] + w, member[i]);
        if (m.count == 9) {
          for (const auto& p : kNet9) SortPair(member[p[0]], member[p[1]], width);
        } else {
          for (const auto& p : kNet7) SortPair(member[p[0]], member[p[1]], width);
        }
        std::copy(member[m.count / 2], member[m.count / 2] + w, value);
      } else {
        for (std::size_t x = 0; x < w; ++x) sum[x] = row[0][x];
        for (int i = 1; i < m.count; ++i) {
          const uint8_t* v = row[i];
          for (std::size_t x = 0; x < w; ++x) sum[x] = static_cast<uint16_t>(sum[x] + v[x]);
        }
        // The truncated mean; 7 and 9 members are the only counts.
        if (m.count == 9) {
          for (std::size_t x = 0; x < w; ++x) value[x] = static_cast<uint8_t>(sum[x] / 9u);
        } else {
          for (std::size_t x = 0; x < w; ++x) value[x] = static_cast<uint8_t>(sum[x] / 7u);
        }
      }
      if (r == 0) {
        std::copy(range, range + w, bestRange);
        std::copy(value, value + w, bestValue);
      } else {
        for (std::size_t x = 0; x < w; ++x) {
          // Only a strictly smaller range replaces: the earlier region wins ties.
          const bool better = range[x] < bestRange[x];
          bestRange[x] = better ? range[x] : bestRange[x];
          bestValue[x] = better ? value[x] : bestValue[x];
        }
      }
    }
    StoreRow(pixels, width, channels, y, bestValue);
  }
}

void CountValues(const uint8_t* pixels, std::size_t count, int channels, int32_t histogram[256]) {
  const int offset = channels == 3 ? 1 : 0;
  for (std::size_t i = 0; i < count; ++i) {
    int32_t& h = histogram[pixels[i * channels + offset]];
    if (h < INT32_MAX) ++h;  // only whether a level occurs matters
  }
}

void Put(uint8_t* dst, int channels, uint8_t v) {
  for (int k = 0; k < channels; ++k) dst[k] = v;
}

// Thresholds the values of src into dst (which may be src), each result
// written into dstChannels samples. False when diffusion needs a buffer that
// cannot be allocated (nothing written).
bool ThresholdInto(const uint8_t* src, int width, int height, int channels, int diffuse,
                   int threshold, uint8_t* dst, int dstChannels) {
  const int offset = channels == 3 ? 1 : 0;
  const std::size_t w = static_cast<std::size_t>(width);
  const std::size_t count = w * static_cast<std::size_t>(height);
  if (!diffuse) {
    for (std::size_t i = 0; i < count; ++i) {
      Put(dst + i * dstChannels, dstChannels, src[i * channels + offset] < threshold ? 0 : 255);
    }
    return true;
  }
  // The accumulators are 64-bit: with a threshold outside 0..255 the error is
  // never paid back and grows with the image.
  reduce::ErrorRows<int64_t, 1> rows;
  if (rows.Allocate(width)) {
    for (int y = 0; y < height; ++y) {
      int64_t* cur = rows.Current();
      int64_t* nxt = rows.Next();
      const std::size_t base = static_cast<std::size_t>(y) * w;
      for (std::size_t x = 0; x < w; ++x) {
        const int64_t value = src[(base + x) * channels + offset] + cur[x + 1] / 8;
        const int out = value < threshold ? 0 : 255;
        Put(dst + (base + x) * dstChannels, dstChannels, static_cast<uint8_t>(out));
        const int64_t err = value - out;
        cur[x + 2] += 3 * err;
        nxt[x] += err;
        nxt[x + 1] += 2 * err;
        nxt[x + 2] += 2 * err;
      }
      rows.Advance();
    }
    return true;
  }
  // No room for two rows: one error entry per pixel (and one past the end).
  std::unique_ptr<int64_t[]> errors(new (std::nothrow) int64_t[count + 1]());
  if (!errors) return false;
  for (std::size_t i = 0; i < count; ++i) {
    const int64_t value = src[i * channels + offset] + errors[i] / 8;
    const int out = value < threshold ? 0 : 255;
    Put(dst + i * dstChannels, dstChannels, static_cast<uint8_t>(out));
    const int64_t err = value - out;
    errors[i + 1] += 3 * err;
    if (i + w < count) {
      errors[i + w] += 3 * err;
      errors[i + w + 1] += 2 * err;
    }
  }
  return true;
}

}  // namespace

int IntAbs(int value) {
  if (value == INT_MIN) return INT_MAX;  // its absolute value is no int
  return value < 0 ? -value : value;
}

void Convolve3x3(uint8_t* pixels, int width, int height, uint16_t channels, const int kernel[9],
                 int divisor) {
  std::size_t count = 0;
  // A divisor of 0 has no quotient: the image stays as it is.
  if (divisor == 0 || !kernel) return;
  if (!FilterArgumentsOk(pixels, width, height, channels, &count)) return;
  PaddedPlane plane;
  if (!plane.Fill(pixels, width, height, channels, 1)) return;
  std::unique_ptr<uint8_t[]> out(new (std::nothrow) uint8_t[static_cast<std::size_t>(width)]);
  if (!out) return;
  // The narrowest sums that cannot overflow: 16 bits (the usual small kernels,
  // twice as many lanes per vector), 32 bits, else 64 bits.
  int64_t reach = 0;
  for (int i = 0; i < 9; ++i) reach += static_cast<int64_t>(IntAbs(kernel[i])) + 1;
  if (reach * 255 < INT16_MAX && divisor > INT16_MIN && divisor <= INT16_MAX) {
    Convolve<int16_t>(plane, pixels, width, height, channels, kernel, divisor, out.get());
  } else if (reach * 255 < INT32_MAX && divisor != INT_MIN) {
    Convolve<int32_t>(plane, pixels, width, height, channels, kernel, divisor, out.get());
  } else {
    Convolve<int64_t>(plane, pixels, width, height, channels, kernel, divisor, out.get());
  }
}

void SharpenImage(uint8_t* pixels, int width, int height, uint16_t channels) {
  static constexpr int kKernel[9] = {-1, -2, -1, -2, 13, -2, -1, -2, -1};
  Convolve3x3(pixels, width, height, channels, kKernel, 1);
}

void SharpenImageMild(uint8_t* pixels, int width, int height, uint16_t channels) {
  static constexpr int kKernel[9] = {-1, -1, -1, -1, 10, -1, -1, -1, -1};
  Convolve3x3(pixels, width, height, channels, kKernel, 2);
}

void MedianFilter3x3(uint8_t* pixels, int width, int height, uint16_t channels) {
  std::size_t count = 0;
  if (!FilterArgumentsOk(pixels, width, height, channels, &count)) return;
  PaddedPlane plane;
  if (!plane.Fill(pixels, width, height, channels, 1)) return;
  const std::size_t n = static_cast<std::size_t>(width) + 2;
  std::unique_ptr<uint8_t[]> work(new (std::nothrow) uint8_t[n * 4]);
  if (!work) return;
  uint8_t* lo = work.get();
  uint8_t* mid = lo + n;
  uint8_t* hi = mid + n;
  uint8_t* out = hi + n;
  for (int y = 0; y < height; ++y) {
    const uint8_t* a = plane.Row(y - 1) - 1;
    const uint8_t* b = plane.Row(y) - 1;
    const uint8_t* c = plane.Row(y + 1) - 1;
    // Sort each column's three values.
    for (std::size_t x = 0; x < n; ++x) {
      const uint8_t p = Min(a[x], b[x]), q = Max(a[x], b[x]);
      lo[x] = Min(p, c[x]);
      const uint8_t r = Max(p, c[x]);
      mid[x] = Min(q, r);
      hi[x] = Max(q, r);
    }
    for (int x = 0; x < width; ++x) {
      const uint8_t maxLo = Max(Max(lo[x], lo[x + 1]), lo[x + 2]);
      const uint8_t medMid = Med3(mid[x], mid[x + 1], mid[x + 2]);
      const uint8_t minHi = Min(Min(hi[x], hi[x + 1]), hi[x + 2]);
      out[x] = Med3(maxLo, medMid, minHi);
    }
    StoreRow(pixels, width, channels, y, out);
  }
}

int SelectMedian(int* values, int n) {
  if (!values || n < 1) return 0;  // no values, no median
  int found = 0;
  for (int round = 0; round < (n + 1) / 2; ++round) {
    int at = 0;
    for (int i = 1; i < n; ++i)
      if (values[i] > values[at]) at = i;
    found = values[at];
    values[at] = -1;
  }
  return found;
}

int RegionMeanAndRange(const int window[25], int region, int* mean) {
  if (region < 0 || region > 8) return 0;
  const RegionMembers m = MembersOf(region);
  int lo = INT_MAX, hi = INT_MIN;
  int64_t sum = 0;
  for (int i = 0; i < m.count; ++i) {
    const int v = window[(2 + m.dy[i]) * 5 + 2 + m.dx[i]];
    lo = std::min(lo, v);
    hi = std::max(hi, v);
    sum += v;
  }
  if (mean) *mean = static_cast<int>(sum / m.count);
  return static_cast<int>(static_cast<int64_t>(hi) - lo);
}

int RegionMedianAndRange(const int window[25], int region, int* median) {
  if (region < 0 || region > 8) return 0;
  const RegionMembers m = MembersOf(region);
  int values[9];
  int lo = INT_MAX, hi = INT_MIN;
  for (int i = 0; i < m.count; ++i) {
    values[i] = window[(2 + m.dy[i]) * 5 + 2 + m.dx[i]];
    lo = std::min(lo, values[i]);
    hi = std::max(hi, values[i]);
  }
  if (median) *median = SelectMedian(values, m.count);
  return static_cast<int>(static_cast<int64_t>(hi) - lo);
}

void SmoothEdgePreservingMean(uint8_t* pixels, int width, int height, uint16_t channels) {
  SmoothEdgePreserving(pixels, width, height, channels, false);
}

void SmoothEdgePreservingMedian(uint8_t* pixels, int width, int height, uint16_t channels) {
  SmoothEdgePreserving(pixels, width, height, channels, true);
}

void BinarizeImage(uint8_t* pixels, int width, int height, uint16_t channels, int diffuse) {
  std::size_t count = 0;
  if (!FilterArgumentsOk(pixels, width, height, channels, &count)) return;
  int32_t histogram[256] = {};
  CountValues(pixels, count, channels, histogram);
  ThresholdImage(pixels, width, height, channels, diffuse, HistogramMean(histogram, 0, 256));
}

void ThresholdImage(uint8_t* pixels, int width, int height, uint16_t channels, int diffuse,
                    int threshold) {
  std::size_t count = 0;
  if (!FilterArgumentsOk(pixels, width, height, channels, &count)) return;
  ThresholdInto(pixels, width, height, channels, diffuse, threshold, pixels, channels);
}

uint8_t* CreateBinarizedImage(const uint8_t* pixels, int width, int height, uint16_t channels,
                              int diffuse, int targetChannels) {
  std::size_t count = 0;
  if (targetChannels != 1 && targetChannels != 3) return nullptr;
  if (!FilterArgumentsOk(pixels, width, height, channels, &count)) return nullptr;
  std::size_t bytes = 0;
  if (!PixelCount(width, height, targetChannels, &bytes)) return nullptr;
  uint8_t* image = static_cast<uint8_t*>(std::malloc(bytes * targetChannels));
  if (!image) return nullptr;
  int32_t histogram[256] = {};
  CountValues(pixels, count, channels, histogram);
  if (!ThresholdInto(pixels, width, height, channels, diffuse, HistogramMean(histogram, 0, 256),
                     image, targetChannels)) {
    std::free(image);
    return nullptr;
  }
  return image;
}

void PackBilevel(uint8_t* pixels, int width, int height) {
  std::size_t count = 0;
  if (!pixels || !PixelCount(width, height, 1, &count) || count == 0) return;
  uint8_t* write = pixels;
  const uint8_t* read = pixels;
  for (int y = 0; y < height; ++y) {
    uint8_t acc = 0;
    int bit = 8;
    for (int x = 0; x < width; ++x) {
      if (bit == 0) {
        *write++ = acc;
        acc = 0;
        bit = 8;
      }
      --bit;
      if (*read++ < 128) acc = static_cast<uint8_t>(acc | (1u << bit));
    }
    *write++ = acc;
  }
}
