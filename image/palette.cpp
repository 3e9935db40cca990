// Gray-level palettes, histogram thresholds, the colour cube and the photo test.
#include "image/palette.h"

#include <cmath>
#include <cstring>

#include "image/reduce_common.h"

namespace {

using reduce::GrayChoice;
using reduce::PixelCount;

// Nearest of the 8 red/green or 4 blue cube levels for every byte value.
struct CubeTables {
  uint8_t redGreen[256];
  uint8_t blue[256];
  CubeTables() {
    // Adding half the divisor before the integer division rounds to nearest: red 18 gives 507 /
    // 510 = 0, while 19 gives 521 / 510 = 1.
    for (int v = 0; v < 256; ++v) {
      // round(v * 7 / 255) and round(v * 3 / 255); exact halves do not occur.
      redGreen[v] = static_cast<uint8_t>((2 * v * 7 + 255) / 510);
      blue[v] = static_cast<uint8_t>((2 * v * 3 + 255) / 510);
    }
  }
};
const CubeTables& Cube() {
  // Built on the first call and only read afterwards; C++ makes the initialisation of a local
  // static thread-safe, so callers need no lock.
  static const CubeTables tables;
  return tables;
}

// Clamps [lo, hi) to the histogram's bins so that no index outside 0..255 is read.
void ClampRange(int* lo, int* hi) {
  // A range that is reversed or wholly outside the bins stays empty, and the callers' loops then
  // run zero times.
  if (*lo < 0) *lo = 0;
  if (*hi > 256) *hi = 256;
}

bool GrayArgumentsOk(int width, int height, const uint8_t* pixels, uint16_t channels,
                     const uint8_t* indices, std::size_t* count) {
  if (channels != 1 && channels != 3) return false;
  if (!PixelCount(width, height, channels, count)) return false;
  // Null buffers pass only with a count of zero, when the per-pixel loops have nothing to read or
  // write.
  return *count == 0 || (pixels && indices);
}

// Maps every gray value through level[] (the chosen index of each value 0..255),
// diffusing the error against the green byte of the entries when asked.
void MapGray(int width, int height, const uint8_t* pixels, uint16_t channels, int dither,
             uint8_t* indices, const GifColorType* entries, const uint8_t level[256],
             std::size_t count) {
  if (dither) {
    // Hands back the index together with the gray that entry really shows, so the error is
    // measured against the palette and not against an ideal ramp.
    const auto choose = [&](int v) {
      const int k = level[v];
      return GrayChoice{k, entries[k].Green};
    };
    if (reduce::DiffuseGray(pixels, width, height, channels, indices, choose)) return;
    // No room for the error rows: the caller's pixels are read only, so the
    // values are mapped without diffusion.
  }
  const int offset = channels == 3 ? 1 : 0;
  for (std::size_t i = 0; i < count; ++i) indices[i] = level[pixels[i * channels + offset]];
}

}  // namespace

int BitSize(int colors) {
  // The bound on k keeps the shift inside a signed int. Counts of 2 or less, negative ones
  // included, give 1; for 5 the loop passes 2 and 4 and stops at 8, giving 3.
  int k = 1;
  while (k < 30 && (1 << k) < colors) ++k;
  return k;
}

int ColorCubeCell(int red, int green, int blue) {
  // The index packs red in the top three bits, green in the next three and blue in the last two:
  // (255, 128, 0) has levels 7, 4 and 0, so its cell is 224 + 16 + 0 = 240.
  const CubeTables& t = Cube();
  return t.redGreen[reduce::Clamp255(red)] * 32 + t.redGreen[reduce::Clamp255(green)] * 4 +
         t.blue[reduce::Clamp255(blue)];
}

GifColorType ColorCubeColor(int cell) {
  // Masking keeps the table lookups in bounds for any int. Cell 240 unpacks to levels 7, 4 and 0,
  // which is the colour (255, 146, 0).
  cell &= 255;
  GifColorType c;
  c.Red = ColorCubeRedGreenLevels[cell >> 5];
  c.Green = ColorCubeRedGreenLevels[(cell >> 2) & 7];
  c.Blue = ColorCubeBlueLevels[cell & 3];
  return c;
}

ColorMapObject* BuildPalette(ColorMode mode, int colors, const uint8_t* /*pixels*/,
                             int /*width*/, int /*height*/, uint16_t /*channels*/) {
  if (mode != COLOR_MODE_GRAY_LEVELS || colors < 1 || colors > 256) return nullptr;
  // giflib accepts only powers of two as map sizes, so the ramp may be followed by filler: 6
  // colours make 8 entries, 0 to 255 in steps of 51 and then two black ones.
  const int size = 1 << BitSize(colors);
  ColorMapObject* map = GifMakeMapObject(size, nullptr);
  if (!map) return nullptr;
  // A ramp of one level is black alone (its step would divide by zero).
  const int step = colors > 1 ? 255 / (colors - 1) : 0;
  for (int i = 0; i < size; ++i) {
    const uint8_t v = static_cast<uint8_t>(i < colors ? i * step : 0);
    map->Colors[i].Red = map->Colors[i].Green = map->Colors[i].Blue = v;
  }
  return map;
}

int ReduceGrayLevels(int width, int height, int levels, const uint8_t* pixels, uint16_t channels,
                     int dither, uint8_t* indices, const GifColorType* entries) {
  std::size_t count = 0;
  if (levels < 1 || levels > 256 || !entries) return 0;
  if (!GrayArgumentsOk(width, height, pixels, channels, indices, &count)) return 0;
  // At least 1 for the accepted level counts, so the division below is defined. Six levels give a
  // step of 42, where 255 / 42 = 6 is held at level 5.
  const int step = 256 / levels;
  uint8_t level[256];
  for (int v = 0; v < 256; ++v) {
    const int k = v / step;
    // With a level count that is no power of two the top values would reach
    // past the ramp; they stay on its last level.
    level[v] = static_cast<uint8_t>(k < levels ? k : levels - 1);
  }
  MapGray(width, height, pixels, channels, dither, indices, entries, level, count);
  return 1;
}

int SplitGrayLevels(int width, int height, int levels, const uint8_t* pixels, uint16_t channels,
                    int dither, uint8_t* indices, const GifColorType* entries) {
  std::size_t count = 0;
  if ((levels != 4 && levels != 8) || !entries) return 0;
  if (!GrayArgumentsOk(width, height, pixels, channels, indices, &count)) return 0;

  // Only whether a bin is used matters to HistogramMean: counts saturate.
  int32_t histogram[256] = {};
  const int offset = channels == 3 ? 1 : 0;
  for (std::size_t i = 0; i < count; ++i) {
    int32_t& h = histogram[pixels[i * channels + offset]];
    if (h < INT32_MAX) ++h;
  }
  // Thresholds are found by halving: the mean of the whole range first, then the means of the
  // parts on either side, so each call needs the results above it. Empty parts fall back to their
  // middle, which keeps t[] in ascending order.
  int t[7];
  if (levels == 4) {
    t[1] = HistogramMean(histogram, 0, 256);
    t[0] = HistogramMean(histogram, 0, t[1]);
    t[2] = HistogramMean(histogram, t[1] + 1, 256);
  } else {
    t[3] = HistogramMean(histogram, 0, 256);
    t[1] = HistogramMean(histogram, 0, t[3]);
    t[5] = HistogramMean(histogram, t[3] + 1, 256);
    t[0] = HistogramMean(histogram, 0, t[1]);
    t[2] = HistogramMean(histogram, t[1] + 1, t[3]);
    t[4] = HistogramMean(histogram, t[3] + 1, t[5]);
    t[6] = HistogramMean(histogram, t[5] + 1, 256);
  }
  uint8_t level[256];
  // The level is the number of thresholds at or below v, which relies on t[] being ascending. With
  // used values 10, 20, 200 and 250 and 4 levels, t is 15, 120, 225 and the values land on levels
  // 0, 1, 2 and 3.
  for (int v = 0; v < 256; ++v) {
    int k = 0;
    while (k < levels - 1 && t[k] <= v) ++k;
    level[v] = static_cast<uint8_t>(k);
  }
  MapGray(width, height, pixels, channels, dither, indices, entries, level, count);
  return 1;
}

int HistogramMean(const int32_t histogram[256], int lo, int hi) {
  // Taken from the bounds as passed, before clamping, and in 64 bits so that lo + hi cannot
  // overflow.
  const int middle = static_cast<int>((static_cast<int64_t>(lo) + hi) / 2);
  ClampRange(&lo, &hi);
  unsigned sum = 0, used = 0;
  for (int i = lo; i < hi; ++i) {
    // Each used bin weighs the same whatever its count: one pixel at 10 and a million at 20 still
    // give 15.
    if (histogram[i] > 0) {
      sum += static_cast<unsigned>(i);
      ++used;
    }
  }
  return used ? static_cast<int>(sum / used) : middle;
}

int HistogramPercentile(const int32_t histogram[256], int lo, int hi, unsigned percentage) {
  const int last = hi - 1;
  ClampRange(&lo, &hi);
  int64_t total = 0;
  for (int i = lo; i < hi; ++i) total += histogram[i];
  // Rounded down. Counts 1, 2, 3, 4 in bins 0 to 3 at 50 % give a target of 5, reached in bin 2. A
  // target of 0, from an empty histogram or 0 %, is met at once by the first bin.
  const int64_t target = total * static_cast<int64_t>(percentage) / 100;
  int64_t running = 0;
  for (int i = lo; i < hi; ++i) {
    running += histogram[i];
    if (running >= target) return i;
  }
  return last;
}

int MeanPreservingThreshold(const int32_t histogram[256], int lo, int hi, unsigned lowValue,
                            unsigned highValue) {
  const int middle = static_cast<int>((static_cast<int64_t>(lo) + hi) / 2);
  const int end = hi;
  ClampRange(&lo, &hi);
  // Wide sums: counts of a large image times the values exceed 32 bits.
  unsigned __int128 s = 0;
  uint64_t n = 0;
  for (int i = lo; i < hi; ++i) {
    if (histogram[i] <= 0) continue;
    s += static_cast<unsigned __int128>(histogram[i]) * static_cast<unsigned>(i);
    n += static_cast<uint64_t>(histogram[i]);
  }
  if (n == 0) return middle;
  // Pixels up to bin i count as lowValue and the rest as highValue. Comparing sums instead of
  // means avoids dividing both sides by n. One pixel each at 50, 100 and 200 with values 0 and 255
  // gives s = 350; the split is 510 at bin 50 and 255 at bin 100, so 100 is returned.
  uint64_t lower = 0, upper = n;
  for (int i = lo; i < hi; ++i) {
    if (histogram[i] <= 0) continue;
    lower += static_cast<uint64_t>(histogram[i]);
    upper -= static_cast<uint64_t>(histogram[i]);
    const unsigned __int128 split = static_cast<unsigned __int128>(lower) * lowValue +
                                    static_cast<unsigned __int128>(upper) * highValue;
    if (split < s) return i;
  }
  return end;
}

int MinimumErrorThreshold(const int32_t histogram[256], int lo, int hi) {
  ClampRange(&lo, &hi);
  int best = 0;
  double bestJ = 0.0;
  bool haveBest = false;
  // A range of fewer than three bins offers no candidate and yields 0. Sums are rebuilt for every
  // t, a cost bounded by the 256 bins and not by the image size.
  for (int t = lo + 1; t <= hi - 2; ++t) {
    int64_t n1 = 0, s1 = 0, n2 = 0, s2 = 0;
    for (int i = lo; i < t; ++i) {
      n1 += histogram[i];
      s1 += static_cast<int64_t>(histogram[i]) * i;
    }
    for (int i = t; i < hi; ++i) {
      n2 += histogram[i];
      s2 += static_cast<int64_t>(histogram[i]) * i;
    }
    if (n1 + n2 == 0) continue;
    const double m1 = n1 ? static_cast<double>(s1) / static_cast<double>(n1) : 0.0;
    const double m2 = n2 ? static_cast<double>(s2) / static_cast<double>(n2) : 0.0;
    const double p1 = static_cast<double>(n1) / static_cast<double>(n1 + n2);
    const double p2 = static_cast<double>(n2) / static_cast<double>(n1 + n2);
    // A side without pixels has no mean, and its logarithm below would be undefined.
    if (p1 == 0.0 || p2 == 0.0) continue;
    double v1 = 0.0, v2 = 0.0;
    for (int i = lo; i < t; ++i) v1 += (i - m1) * (i - m1) * histogram[i];
    for (int i = t + 1; i < hi; ++i) v2 += (i - m2) * (i - m2) * histogram[i];
    const double j = p1 * std::log(v1 / static_cast<double>(n1) / p1) +
                     p2 * std::log(v2 / static_cast<double>(n2) / p2);
    // A spread of zero makes the logarithm minus infinity, so such a split fails the test for j >
    // 0. The strict comparison keeps the lowest t among equals.
    if (j > 0.0 && (!haveBest || j < bestJ)) {
      best = t;
      bestJ = j;
      haveBest = true;
    }
  }
  return best;
}

int IsPhotoLike(int width, int height, const uint8_t* pixels, uint16_t channels) {
  std::size_t count = 0;
  if (!PixelCount(width, height, channels, &count) || (count && !pixels)) return 0;
  // Only whether an entry is used matters: flags instead of counts.
  uint8_t grays[256] = {};
  uint8_t cells[256] = {};
  const CubeTables& t = Cube();
  if (channels == 3) {
    for (std::size_t i = 0; i < count; ++i) {
      const int r = pixels[3 * i], g = pixels[3 * i + 1], b = pixels[3 * i + 2];
      // The weights add up to 256, so the shift yields a weighted average that cannot exceed 255.
      grays[(77 * r + 150 * g + 29 * b) >> 8] = 1;
      cells[t.redGreen[r] * 32 + t.redGreen[g] * 4 + t.blue[b]] = 1;
    }
  } else {
    for (std::size_t i = 0; i < count; ++i) grays[pixels[i]] = 1;
    for (int v = 0; v < 256; ++v)
      if (grays[v]) cells[t.redGreen[v] * 32 + t.redGreen[v] * 4 + t.blue[v]] = 1;
  }
  int used = 0;
  for (int k = 0; k < 256; ++k) used += cells[k];
  // Only empty runs between two used values count: the run before the first is skipped through
  // seen, and the one after the last is never compared. Values 40, 50 and 70 give runs of 9 and
  // 19, so gap is 19 and the answer is 0.
  int gap = 0, run = 0;
  bool seen = false;
  for (int v = 0; v < 256; ++v) {
    if (grays[v]) {
      if (seen && run > gap) gap = run;
      seen = true;
      run = 0;
    } else {
      ++run;
    }
  }
  return used >= 26 && gap < 15 ? 1 : 0;
}
