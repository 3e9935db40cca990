// Scaling of raw images: block averaging and bilinear interpolation, with the
// turns and the row limit applied while the output is written.
//
// The results are fixed by integer block sums and by IEEE double arithmetic.
// Speed comes from work done once: the block and sample-position walks are
// tabled per row and column, sums run over whole source rows in memory order,
// and the divisions by the few distinct block areas use exact reciprocals.
#include "image/resize.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "image/raw_image.h"
#include "image/resample.h"

namespace {

using resample::BlockSpans;
using resample::Position;
using resample::SamplePositions;
using resample::Span;

// Exact floor(n / d) for the block averages. For n * d below 2^64 the
// product with the rounded-up reciprocal ceil(2^64 / d) has the same integer
// part as n / d; other divisors divide plainly.
class Divider {
 public:
  Divider() = default;
  explicit Divider(uint64_t d) : d_(d) {
    if (d > 1 && d < (uint64_t{1} << 28)) magic_ = ~uint64_t{0} / d + 1;
  }
  uint64_t operator()(uint64_t n) const {
    if (magic_) return static_cast<uint64_t>((static_cast<unsigned __int128>(n) * magic_) >> 64);
    return d_ == 1 ? n : n / d_;
  }

 private:
  uint64_t d_ = 1;
  uint64_t magic_ = 0;
};

int RowsToMake(int maxRows, int dh) { return (maxRows >= 1 && maxRows <= dh) ? maxRows : dh; }

// One output line of block averages: for each column block the sum of line
// (already summed over the row block) divided by the block's area.
template <int kCh, typename T>
void ReduceLine(const T* line, const std::vector<Span>& cols, int channels, int rowCount,
                const Divider* divs, int divMin, int divCount, uint8_t* out, size_t outStep) {
  const int ch = kCh ? kCh : channels;
  const size_t dw = cols.size();
  for (size_t k = 0; k < dw; ++k, out += outStep) {
    const Span sp = cols[k];
    const T* p = line + static_cast<size_t>(sp.start) * static_cast<size_t>(ch);
    const int idx = sp.count - divMin;
    Divider local;
    const Divider* div;
    if (idx >= 0 && idx < divCount) {
      div = &divs[idx];
    } else {
      local = Divider(static_cast<uint64_t>(rowCount) * static_cast<uint64_t>(sp.count));
      div = &local;
    }
    if constexpr (kCh == 1) {
      uint64_t s0 = 0;
      for (int x = 0; x < sp.count; ++x) s0 += p[x];
      out[0] = static_cast<uint8_t>((*div)(s0));
    } else if constexpr (kCh == 3) {
      uint64_t s0 = 0, s1 = 0, s2 = 0;
      for (int x = 0; x < sp.count; ++x, p += 3) {
        s0 += p[0];
        s1 += p[1];
        s2 += p[2];
      }
      out[0] = static_cast<uint8_t>((*div)(s0));
      out[1] = static_cast<uint8_t>((*div)(s1));
      out[2] = static_cast<uint8_t>((*div)(s2));
    } else {
      for (int c = 0; c < ch; ++c) {
        uint64_t s0 = 0;
        const T* q = p + c;
        for (int x = 0; x < sp.count; ++x, q += ch) s0 += *q;
        out[c] = static_cast<uint8_t>((*div)(s0));
      }
    }
  }
}

template <typename T>
void ReduceAny(const T* line, const std::vector<Span>& cols, int channels, int rowCount,
               const Divider* divs, int divMin, int divCount, uint8_t* out, size_t outStep) {
  if (channels == 3)
    ReduceLine<3>(line, cols, channels, rowCount, divs, divMin, divCount, out, outStep);
  else if (channels == 1)
    ReduceLine<1>(line, cols, channels, rowCount, divs, divMin, divCount, out, outStep);
  else
    ReduceLine<0>(line, cols, channels, rowCount, divs, divMin, divCount, out, outStep);
}

// Column sums over a block of source rows, in memory order.
template <typename T>
void SumRows(const uint8_t* first, size_t stride, int count, size_t n, T* sums) {
  for (size_t i = 0; i < n; ++i) sums[i] = first[i];
  for (int r = 1; r < count; ++r) {
    const uint8_t* row = first + static_cast<size_t>(r) * stride;
    for (size_t i = 0; i < n; ++i) sums[i] += row[i];
  }
}

// Reference form for when no work memory can be had: every output sample
// summed on its own, with the walks repeated.
void DownscaleAreaDirect(const uint8_t* src, int sw, int sh, uint8_t* dst, int dw, int dh,
                         int orientation, int rows, int ch) {
  const bool mirrorRows = orientation == 1 || orientation == 2;
  const bool mirrorCols = orientation == 1 || orientation == 3;
  const bool turned = orientation == 2 || orientation == 3;
  auto walk = [](int s, int d, int j, bool mirrored) {
    int64_t acc = d - 1, pos = 0, count = 0;
    for (int i = 0; i <= j; ++i) {
      if (i > 0) pos += count;
      count = 0;
      while (acc < s) {
        acc += d;
        ++count;
      }
      acc -= s;
    }
    Span sp{static_cast<int>(pos < s ? pos : s - 1), static_cast<int>(count > 0 ? count : 1)};
    if (sp.start + sp.count > s) sp.count = s - sp.start;
    if (mirrored) sp.start = s - sp.start - sp.count;
    return sp;
  };
  for (int j = 0; j < rows; ++j) {
    const Span r = walk(sh, dh, j, mirrorRows);
    for (int k = 0; k < dw; ++k) {
      const Span c = walk(sw, dw, k, mirrorCols);
      const size_t at = turned ? static_cast<size_t>(k) * static_cast<size_t>(rows) + static_cast<size_t>(j)
                               : static_cast<size_t>(j) * static_cast<size_t>(dw) + static_cast<size_t>(k);
      for (int cc = 0; cc < ch; ++cc) {
        uint64_t sum = 0;
        for (int y = r.start; y < r.start + r.count; ++y)
          for (int x = c.start; x < c.start + c.count; ++x)
            sum += src[(static_cast<size_t>(y) * static_cast<size_t>(sw) + static_cast<size_t>(x)) *
                           static_cast<size_t>(ch) +
                       static_cast<size_t>(cc)];
        dst[at * static_cast<size_t>(ch) + static_cast<size_t>(cc)] = static_cast<uint8_t>(
            sum / (static_cast<uint64_t>(r.count) * static_cast<uint64_t>(c.count)));
      }
    }
  }
}

inline double BilinearAt(const uint8_t* src, size_t stride, size_t ch, const Position& py,
                         const Position& px, size_t c) {
  const uint8_t* r0 = src + static_cast<size_t>(py.i0) * stride + c;
  const uint8_t* r1 = src + static_cast<size_t>(py.i1) * stride + c;
  const size_t x0 = static_cast<size_t>(px.i0) * ch, x1 = static_cast<size_t>(px.i1) * ch;
  const double fx = px.f, fy = py.f;
  const double top = r0[x0] * (1 - fx) + r0[x1] * fx;
  const double bottom = r1[x0] * (1 - fx) + r1[x1] * fx;
  return (1 - fy) * top + bottom * fy;
}

void BilinearDouble(const uint8_t* src, int sw, int sh, uint8_t* dst, int dw, int dh,
                    int orientation, int rows, int ch) {
  std::vector<Position> ys, xs;
  if (!SamplePositions(sh, dh, &ys) || !SamplePositions(sw, dw, &xs)) return;
  const bool flipRows = orientation == 1 || orientation == 2;
  const bool flipCols = orientation == 1 || orientation == 3;
  const bool turned = orientation == 2 || orientation == 3;
  const size_t cs = static_cast<size_t>(ch);
  const size_t stride = static_cast<size_t>(sw) * cs;
  const size_t outStep = (turned ? static_cast<size_t>(rows) : 1) * cs;
  for (int j = 0; j < rows; ++j) {
    const Position& py = ys[static_cast<size_t>(flipRows ? rows - 1 - j : j)];
    uint8_t* out = turned ? dst + static_cast<size_t>(j) * cs
                          : dst + static_cast<size_t>(j) * static_cast<size_t>(dw) * cs;
    for (int k = 0; k < dw; ++k, out += outStep) {
      const Position& px = xs[static_cast<size_t>(flipCols ? dw - 1 - k : k)];
      for (size_t c = 0; c < cs; ++c)
        out[c] = static_cast<uint8_t>(static_cast<int>(BilinearAt(src, stride, cs, py, px, c) + 0.5));
    }
  }
}

// One dimension of the exact integer form: the two neighbours and their
// weights, which sum to 2 * (d - 1).
struct IntPosition {
  int i0, i1;
  int64_t w0, w1;
};

bool IntPositions(int s, int d, std::vector<IntPosition>* out) {
  try {
    out->resize(static_cast<size_t>(d));
  } catch (const std::bad_alloc&) {
    return false;
  }
  const int64_t full = 2 * (static_cast<int64_t>(d) - 1);
  int64_t r = 0;
  int64_t e = 1 - static_cast<int64_t>(d);
  for (int k = 0; k < d; ++k) {
    const int64_t t = e + (d - 1);
    IntPosition p;
    if (t <= 0) {
      p = {static_cast<int>(r > 0 ? r - 1 : 0), static_cast<int>(r), -t, full + t};
    } else {
      p = {static_cast<int>(r), static_cast<int>(r + 1 < s ? r + 1 : s - 1), full - t, t};
    }
    if (p.i1 > s - 1) p.i1 = s - 1;
    if (p.i0 > s - 1) p.i0 = s - 1;
    (*out)[static_cast<size_t>(k)] = p;
    e += 2 * (static_cast<int64_t>(s) - 1);
    while (e >= 0 && full > 0) {
      ++r;
      e -= full;
    }
  }
  return true;
}

}  // namespace

void DownscaleArea(const uint8_t* pixels, int sw, int sh, uint8_t* dst, int dw, int dh,
                   int orientation, int maxRows, uint16_t channels) {
  if (sw < 1) sw = 1;
  if (sh < 1) sh = 1;
  if (!pixels || !dst || dw < 1 || dh < 1 || channels < 1) return;
  const int rows = RowsToMake(maxRows, dh);
  const int ch = channels;
  const bool mirrorRows = orientation == 1 || orientation == 2;
  const bool mirrorCols = orientation == 1 || orientation == 3;
  const bool turned = orientation == 2 || orientation == 3;

  std::vector<Span> rowSpans, colSpans;
  if (!BlockSpans(sh, dh, rows, mirrorRows, &rowSpans) ||
      !BlockSpans(sw, dw, dw, mirrorCols, &colSpans)) {
    DownscaleAreaDirect(pixels, sw, sh, dst, dw, dh, orientation, rows, ch);
    return;
  }
  int rMin = rowSpans[0].count, rMax = rMin, cMin = colSpans[0].count, cMax = cMin;
  for (const Span& s : rowSpans) {
    rMin = s.count < rMin ? s.count : rMin;
    rMax = s.count > rMax ? s.count : rMax;
  }
  for (const Span& s : colSpans) {
    cMin = s.count < cMin ? s.count : cMin;
    cMax = s.count > cMax ? s.count : cMax;
  }
  // Block areas take only a few values: their dividers are made once.
  const int divCount = (cMax - cMin < 64) ? cMax - cMin + 1 : 0;
  std::vector<Divider> divs;
  int divRowCount = -1;

  const size_t cs = static_cast<size_t>(ch);
  const size_t stride = static_cast<size_t>(sw) * cs;
  // Sums of one row block fit 32 bits while the block has fewer than 2^24 rows.
  std::vector<uint32_t> sums32;
  std::vector<uint64_t> sums64;
  try {
    if (rMax > 1) {
      if (rMax < (1 << 24))
        sums32.resize(stride);
      else
        sums64.resize(stride);
    }
    divs.resize(static_cast<size_t>(divCount));
  } catch (const std::bad_alloc&) {
    DownscaleAreaDirect(pixels, sw, sh, dst, dw, dh, orientation, rows, ch);
    return;
  }
  const size_t outStep = (turned ? static_cast<size_t>(rows) : 1) * cs;
  for (int j = 0; j < rows; ++j) {
    const Span r = rowSpans[static_cast<size_t>(j)];
    if (r.count != divRowCount) {
      for (int i = 0; i < divCount; ++i)
        divs[static_cast<size_t>(i)] =
            Divider(static_cast<uint64_t>(r.count) * static_cast<uint64_t>(cMin + i));
      divRowCount = r.count;
    }
    uint8_t* out = turned ? dst + static_cast<size_t>(j) * cs
                          : dst + static_cast<size_t>(j) * static_cast<size_t>(dw) * cs;
    const uint8_t* first = pixels + static_cast<size_t>(r.start) * stride;
    if (r.count == 1) {
      ReduceAny(first, colSpans, ch, 1, divs.data(), cMin, divCount, out, outStep);
    } else if (!sums32.empty()) {
      SumRows(first, stride, r.count, stride, sums32.data());
      ReduceAny(sums32.data(), colSpans, ch, r.count, divs.data(), cMin, divCount, out, outStep);
    } else {
      SumRows(first, stride, r.count, stride, sums64.data());
      ReduceAny(sums64.data(), colSpans, ch, r.count, divs.data(), cMin, divCount, out, outStep);
    }
  }
}

void UpscaleBilinear(const uint8_t* pixels, int sw, int sh, uint8_t* dst, int dw, int dh,
                     int orientation, int maxRows, uint16_t channels) {
  if (sw < 1) sw = 1;
  if (sh < 1) sh = 1;
  if (!pixels || !dst || dw < 1 || dh < 1 || channels < 1) return;
  const int rows = RowsToMake(maxRows, dh);
  if (channels == 1 && orientation == 0 && rows == dh && dw >= 2 && dh >= 2) {
    UpscaleGrayBilinear(pixels, sw, sh, dst, dw, dh, orientation, maxRows, channels);
    return;
  }
  BilinearDouble(pixels, sw, sh, dst, dw, dh, orientation, rows, channels);
}

void UpscaleGrayBilinear(const uint8_t* pixels, int sw, int sh, uint8_t* dst, int dw, int dh,
                         int orientation, int maxRows, uint16_t channels) {
  if (sw < 1) sw = 1;
  if (sh < 1) sh = 1;
  if (!pixels || !dst || dw < 1 || dh < 1 || channels < 1) return;
  const int rows = RowsToMake(maxRows, dh);
  // The integer form has weights only for a destination of two or more
  // positions each way, one channel and no turn.
  if (channels != 1 || orientation != 0 || dw < 2 || dh < 2) {
    BilinearDouble(pixels, sw, sh, dst, dw, dh, orientation, rows, channels);
    return;
  }
  std::vector<IntPosition> ys, xs;
  if (!IntPositions(sh, dh, &ys) || !IntPositions(sw, dw, &xs)) return;
  // All sums in 64 bits: for outputs above about 1450 x 1450 the weight
  // products no longer fit 32 bits.
  const int64_t half = 2 * (static_cast<int64_t>(dw) - 1) * (static_cast<int64_t>(dh) - 1);
  const Divider div(static_cast<uint64_t>(2 * half));
  const size_t stride = static_cast<size_t>(sw);
  for (int j = 0; j < rows; ++j) {
    const IntPosition& py = ys[static_cast<size_t>(j)];
    const uint8_t* r0 = pixels + static_cast<size_t>(py.i0) * stride;
    const uint8_t* r1 = pixels + static_cast<size_t>(py.i1) * stride;
    uint8_t* out = dst + static_cast<size_t>(j) * static_cast<size_t>(dw);
    for (int k = 0; k < dw; ++k) {
      const IntPosition& px = xs[static_cast<size_t>(k)];
      const int64_t top = px.w0 * r0[px.i0] + px.w1 * r0[px.i1];
      const int64_t bottom = px.w0 * r1[px.i0] + px.w1 * r1[px.i1];
      const int64_t sum = py.w0 * top + py.w1 * bottom + half;
      out[k] = static_cast<uint8_t>(div(static_cast<uint64_t>(sum)));
    }
  }
}

uint64_t ResizeWorkBytes(int sw, int dw, int dh, uint16_t channels) {
  // Whichever method runs: block spans, bilinear positions or the integer
  // weights, the largest of the three entries for every position.
  constexpr uint64_t kEntry = std::max({sizeof(Span), sizeof(Position), sizeof(IntPosition)});
  const uint64_t positions = static_cast<uint64_t>(dw > 0 ? dw : 0) + static_cast<uint64_t>(dh > 0 ? dh : 0);
  const uint64_t sums = static_cast<uint64_t>(sw > 1 ? sw : 1) * channels * sizeof(uint64_t);
  return positions * kEntry + sums;
}

void ResizeImage(const uint8_t* pixels, int sw, int sh, uint8_t* dst, int dw, int dh,
                 int orientation, int maxRows, uint16_t channels) {
  if (sw < 1) sw = 1;
  if (sh < 1) sh = 1;
  if (sw < dw && sh < dh)
    UpscaleBilinear(pixels, sw, sh, dst, dw, dh, orientation, maxRows, channels);
  else
    DownscaleArea(pixels, sw, sh, dst, dw, dh, orientation, maxRows, channels);
}

uint8_t* CreateResizedImage(const uint8_t* pixels, int sw, int sh, int dw, int dh,
                            int orientation, int maxRows, uint16_t channels) {
  if (dw < 1 || dh < 1 || channels < 1) return nullptr;
  const int rows = RowsToMake(maxRows, dh);
  uint8_t* out = MallocImage(dw, rows, channels);
  if (!out) return nullptr;
  ResizeImage(pixels, sw, sh, out, dw, dh, orientation, maxRows, channels);
  return out;
}
