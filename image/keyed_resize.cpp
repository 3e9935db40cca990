// Resizing of pictures with a key colour: transparent pixels are never
// blended into their neighbours, and transparent areas stay exactly the key.
#include "image/keyed_resize.h"

#include <cstdlib>
#include <new>
#include <vector>

#include "image/raw_image.h"
#include "image/resize.h"

namespace {

// Scales 1- or 3-channel pictures without letting key-coloured pixels tint the others.
// ResizeImageKeyed picks the path: plain ResizeImage when there is no key, interpolation when both
// dimensions grow, block averaging otherwise. Both keyed paths first turn each dimension into a
// table, spans from DealOut or neighbour pairs from Positions, then combine a row entry and a
// column entry for each output pixel. Key decides which source pixels count; when too few do, the
// output pixel is the key itself.
struct Key {
  int channels;
  int red, green, blue;
  bool Matches(const uint8_t* p) const {
    return channels == 3 ? (p[0] == red && p[1] == green && p[2] == blue) : p[0] == green;
  }
  int Channel(int c) const {
    if (channels != 3) return green;
    return c == 0 ? red : (c == 1 ? green : blue);
  }
  void Write(uint8_t* p) const {
    for (int c = 0; c < channels; ++c) p[c] = static_cast<uint8_t>(Channel(c));
  }
};

// Indices start to start + count - 1 along one axis. For sizes of at least 1 the count is at least
// 1 and the span stays inside the source, so the averaging reads it unchecked.
struct Span {
  int start;
  int count;
};

// The source indices dealt to each output position: the same walk as the
// block averaging of ResizeImage. A position that receives no index (one
// dimension grows while the other shrinks) takes the index where the walk
// stands, so no row or column is left as the key colour.
bool DealOut(int s, int d, bool mirrored, std::vector<Span>* out) {
  try {
    out->resize(static_cast<size_t>(d));
  } catch (const std::bad_alloc&) {
    return false;
  }
  // acc carries the remainder to the next position, so spans differ by at most one index when
  // shrinking. For s = 5, d = 2 it runs 1, 3, 5 (span 0 to 1, leaving 0), then 2, 4, 6 (span 2 to
  // 4).
  int64_t acc = d - 1, pos = 0;
  for (int j = 0; j < d; ++j) {
    int64_t count = 0;
    while (acc < s) {
      acc += d;
      ++count;
    }
    acc -= s;
    // For s = 2, d = 4 the counts dealt are 0, 1, 0, 1 and the starts 0, 0, 1, 1: an empty
    // position borrows an index that a later one still receives, because pos advances by the real
    // count.
    Span sp{static_cast<int>(pos < s ? pos : s - 1), static_cast<int>(count > 0 ? count : 1)};
    if (sp.start + sp.count > s) sp.count = s - sp.start;
    // Measures the span from the far end: with s = 5, indices 0 to 1 become 3 to 4.
    if (mirrored) sp.start = s - sp.start - sp.count;
    (*out)[static_cast<size_t>(j)] = sp;
    pos += count;
  }
  return true;
}

// tw and th are the sizes before a turn. When turned, each j fills an output column instead of a
// row, so dst is th pixels wide. False means a table could not be allocated, and dst is untouched.
bool KeyedBlockAverage(const uint8_t* src, int w, int h, uint8_t* dst, int tw, int th,
                       int orientation, const Key& key) {
  const bool mirrorRows = orientation == 1 || orientation == 2;
  const bool mirrorCols = orientation == 1 || orientation == 3;
  const bool turned = orientation == 2 || orientation == 3;
  std::vector<Span> rows, cols;
  if (!DealOut(h, th, mirrorRows, &rows) || !DealOut(w, tw, mirrorCols, &cols)) return false;
  const size_t ch = static_cast<size_t>(key.channels);
  const size_t stride = static_cast<size_t>(w) * ch;
  const size_t outStep = (turned ? static_cast<size_t>(th) : 1) * ch;
  for (int j = 0; j < th; ++j) {
    const Span r = rows[static_cast<size_t>(j)];
    uint8_t* out = turned ? dst + static_cast<size_t>(j) * ch
                          : dst + static_cast<size_t>(j) * static_cast<size_t>(tw) * ch;
    for (int k = 0; k < tw; ++k, out += outStep) {
      const Span c = cols[static_cast<size_t>(k)];
      uint64_t sum[3] = {0, 0, 0};
      uint64_t keyed = 0, usable = 0;
      for (int y = r.start; y < r.start + r.count; ++y) {
        const uint8_t* p = src + static_cast<size_t>(y) * stride + static_cast<size_t>(c.start) * ch;
        for (int x = 0; x < c.count; ++x, p += ch) {
          if (key.Matches(p)) {
            ++keyed;
            continue;
          }
          ++usable;
          for (size_t i = 0; i < ch; ++i) sum[i] += p[i];
        }
      }
      // Holds while keyed is below twice usable: 3 keyed and 2 usable average the 2, but 2 keyed
      // and 1 usable give the key. It fails for usable 0, which keeps the division from dividing
      // by zero.
      if (keyed / 2 < usable) {
        for (size_t i = 0; i < ch; ++i) out[i] = static_cast<uint8_t>(sum[i] / usable);
      } else {
        key.Write(out);
      }
    }
  }
  return true;
}

// Two neighbouring indices on one axis; f is the weight of i1, and i0 gets 1 - f.
struct Position {
  int i0, i1;
  double f;
};

// Maps ends onto ends: s = 3, d = 5 gives p = 0, 0.5, 1, 1.5, 2, and 1.5 is stored as 1, 2, 0.5. A
// d of 1 takes index 0, as d - 1 would divide by zero.
bool Positions(int s, int d, std::vector<Position>* out) {
  try {
    out->resize(static_cast<size_t>(d));
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (int k = 0; k < d; ++k) {
    const double p = d > 1 ? static_cast<double>(static_cast<int64_t>(s - 1) * k) /
                                 static_cast<double>(d - 1)
                           : 0.0;
    int ip = static_cast<int>(p);
    if (ip > s - 1) ip = s - 1;
    (*out)[static_cast<size_t>(k)] = {ip, ip + 1 < s ? ip + 1 : s - 1, p - ip};
  }
  return true;
}

// One output pixel of the keyed enlargement. Neighbours past the last row or
// column are read as the last one (their weight is 0); they count as usable
// by their pixel, so the corners of an unkeyed picture stay its corners.
void KeyedSample(const uint8_t* src, size_t stride, const Position& py, const Position& px,
                 const Key& key, uint8_t* out) {
  const size_t ch = static_cast<size_t>(key.channels);
  const uint8_t* p00 = src + static_cast<size_t>(py.i0) * stride + static_cast<size_t>(px.i0) * ch;
  const uint8_t* p10 = src + static_cast<size_t>(py.i0) * stride + static_cast<size_t>(px.i1) * ch;
  const uint8_t* p01 = src + static_cast<size_t>(py.i1) * stride + static_cast<size_t>(px.i0) * ch;
  const uint8_t* p11 = src + static_cast<size_t>(py.i1) * stride + static_cast<size_t>(px.i1) * ch;
  const bool u00 = !key.Matches(p00), u10 = !key.Matches(p10);
  const bool u01 = !key.Matches(p01), u11 = !key.Matches(p11);
  // A single usable neighbour gives the key, however large its weight.
  if (u00 + u10 + u01 + u11 < 2) {
    key.Write(out);
    return;
  }
  const double wx = px.f, wy = py.f;
  double value = 0;
  bool allKey = true;
  for (size_t c = 0; c < ch; ++c) {
    const double k = key.Channel(static_cast<int>(c));
    // A lone usable neighbour counts in full, so the key gets no weight. The fallback k never
    // reaches the output: at least one row is usable here, and a row without usable pixels is
    // dropped below.
    auto pair = [&](bool ua, const uint8_t* a, bool ub, const uint8_t* b) {
      if (ua && ub) return a[c] * (1 - wx) + b[c] * wx;
      if (ua) return static_cast<double>(a[c]);
      if (ub) return static_cast<double>(b[c]);
      return k;
    };
    const double top = pair(u00, p00, u10, p10);
    const double bottom = pair(u01, p01, u11, p11);
    const bool topUsable = u00 || u10, bottomUsable = u01 || u11;
    if (topUsable && bottomUsable)
      value = top * (1 - wy) + bottom * wy;
    else
      value = topUsable ? top : bottom;
    out[c] = static_cast<uint8_t>(static_cast<int>(value + 0.5));
    if (out[c] != key.Channel(static_cast<int>(c))) allKey = false;
  }
  // An interpolated pixel never reads as transparent.
  if (allKey) {
    // value still holds the last channel, and one differing channel is enough to fail Matches.
    // Stepping towards the middle stays within a byte: 0 becomes 1, 255 becomes 254.
    value += value > 128 ? -1 : 1;
    out[ch - 1] = static_cast<uint8_t>(static_cast<int>(value + 0.5));
  }
}

}  // namespace

void UpscaleImageKeyed(const uint8_t* pixels, int width, int height, uint8_t* dst,
                       int targetWidth, int targetHeight, int orientation, int rows,
                       uint16_t channels, int keyRed, int keyGreen, int keyBlue) {
  // Keeps s - 1 in Positions from going negative; pixels must still hold at least one pixel.
  if (width < 1) width = 1;
  if (height < 1) height = 1;
  if (!pixels || !dst || targetWidth < 1 || targetHeight < 1 || (channels != 1 && channels != 3))
    return;
  // ys is spaced for targetHeight whatever n is, so a smaller n yields part of the full
  // enlargement, not a squeezed picture.
  const int n = (rows >= 1 && rows <= targetHeight) ? rows : targetHeight;
  std::vector<Position> ys, xs;
  if (!Positions(height, targetHeight, &ys) || !Positions(width, targetWidth, &xs)) return;
  const Key key{channels, keyRed, keyGreen, keyBlue};
  const bool flipRows = orientation == 1 || orientation == 2;
  const bool flipCols = orientation == 1 || orientation == 3;
  const bool turned = orientation == 2 || orientation == 3;
  const size_t ch = channels;
  const size_t stride = static_cast<size_t>(width) * ch;
  const size_t outStep = (turned ? static_cast<size_t>(n) : 1) * ch;
  for (int j = 0; j < n; ++j) {
    const Position& py = ys[static_cast<size_t>(flipRows ? n - 1 - j : j)];
    uint8_t* out = turned ? dst + static_cast<size_t>(j) * ch
                          : dst + static_cast<size_t>(j) * static_cast<size_t>(targetWidth) * ch;
    for (int k = 0; k < targetWidth; ++k, out += outStep)
      KeyedSample(pixels, stride, py, xs[static_cast<size_t>(flipCols ? targetWidth - 1 - k : k)],
                  key, out);
  }
}

uint8_t* ResizeImageKeyed(const uint8_t* pixels, int width, int height, int targetWidth,
                          int targetHeight, int orientation, uint16_t channels, int keyRed,
                          int keyGreen, int keyBlue) {
  if (!pixels || targetWidth < 1 || targetHeight < 1 || (channels != 1 && channels != 3))
    return nullptr;
  if (width < 1) width = 1;
  if (height < 1) height = 1;
  uint8_t* out = MallocImage(targetWidth, targetHeight, channels);
  if (!out) return nullptr;
  if (keyRed == IMG_KEY_OFF) {
    ResizeImage(pixels, width, height, out, targetWidth, targetHeight, orientation, 0, channels);
    return out;
  }
  // Growth in one dimension only goes to averaging: from 100 x 50 to 200 x 50 each column is used
  // twice. An unchanged size gives one-pixel spans, a plain copy.
  if (targetWidth > width && targetHeight > height) {
    UpscaleImageKeyed(pixels, width, height, out, targetWidth, targetHeight, orientation, 0,
                      channels, keyRed, keyGreen, keyBlue);
    return out;
  }
  const Key key{channels, keyRed, keyGreen, keyBlue};
  if (!KeyedBlockAverage(pixels, width, height, out, targetWidth, targetHeight, orientation, key)) {
    std::free(out);
    return nullptr;
  }
  return out;
}
