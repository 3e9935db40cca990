// Colour and gray-level reduction with arbitrary small images, colour counts,
// dither settings and key colours, and the filters on the same pixels. The
// maps are exactly as large as the colour count allows, so a write past them
// is caught; every call must leave the source pixels as they were, return
// indexes inside the map, and keep an image of few colours exactly.
//
// Input: width, height, channel choice, colour count (two bytes), flags, key
// red, green, blue, then the pixels (repeated when short).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "image/filters.h"
#include "image/palette.h"
#include "image/quantize.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

struct MapFree {
  void operator()(ColorMapObject* m) const { GifFreeMapObject(m); }
};

void Quantize(const std::vector<uint8_t>& px, int w, int h, uint16_t ch, int colors, int dither,
              int keyRed, int keyGreen, int keyBlue) {
  const std::vector<uint8_t> before = px;
  std::vector<uint8_t> idx(static_cast<std::size_t>(w) * h);
  const int room = colors < 1 ? 1 : colors;
  std::vector<GifColorType> map(static_cast<std::size_t>(room));
  int count = colors;
  const int r = QuantizeColorBufferKeyed(w, h, &count, px.data(), ch, dither, idx.data(),
                                         map.data(), keyRed, keyGreen, keyBlue);
  Check(px == before);
  if (r != 1) return;
  Check(count >= 0 && count <= colors);
  for (uint8_t v : idx) Check(v < count);

  // Few colours: the map holds them exactly.
  std::vector<uint32_t> seen;
  for (std::size_t i = 0; i < idx.size() && seen.size() <= 256; ++i) {
    const uint8_t* p = &px[i * ch];
    const uint32_t c = ch == 3 ? uint32_t(p[0]) << 16 | p[1] << 8 | p[2] : p[0] * 0x010101u;
    bool found = false;
    for (uint32_t s : seen) found = found || s == c;
    if (!found) seen.push_back(c);
  }
  if (static_cast<int>(seen.size()) <= colors) {
    Check(count == static_cast<int>(seen.size()));
    for (std::size_t i = 0; i < idx.size(); ++i) {
      const GifColorType& e = map[idx[i]];
      const uint8_t* p = &px[i * ch];
      Check(e.Red == p[0] && e.Green == p[ch == 3 ? 1 : 0] && e.Blue == p[ch == 3 ? 2 : 0]);
    }
  }

  // Mapping back onto the map it made.
  if (count > 0) {
    Check(MapToColorMap(w, h, &count, px.data(), ch, dither, idx.data(), map.data()) == 1);
    for (uint8_t v : idx) Check(v < count);
    Check(px == before);
  }
}

void Uniform(const std::vector<uint8_t>& px, int w, int h, uint16_t ch, int colors, int dither) {
  const std::vector<uint8_t> before = px;
  std::vector<uint8_t> idx(static_cast<std::size_t>(w) * h);
  std::vector<GifColorType> map(static_cast<std::size_t>(colors >= 256 ? 256 : colors < 1 ? 1 : colors));
  int count = colors;
  if (QuantizeToUniformMap(w, h, &count, px.data(), ch, dither, idx.data(), map.data()) == 1) {
    Check(count >= 0 && count <= colors);
    for (uint8_t v : idx) Check(count == 256 || v < count);
  }
  Check(px == before);
}

void Gray(const std::vector<uint8_t>& px, int w, int h, uint16_t ch, int levels, int dither) {
  const std::vector<uint8_t> before = px;
  std::unique_ptr<ColorMapObject, MapFree> ramp(
      BuildPalette(COLOR_MODE_GRAY_LEVELS, levels, px.data(), w, h, ch));
  if (!ramp) return;
  Check(ramp->ColorCount >= levels);
  std::vector<uint8_t> idx(static_cast<std::size_t>(w) * h);
  // Only the first `levels` entries are the ramp; the rest must never be chosen.
  std::vector<GifColorType> entries(ramp->Colors, ramp->Colors + levels);
  if (SplitGrayLevels(w, h, levels, px.data(), ch, dither, idx.data(), entries.data()) == 1) {
    for (uint8_t v : idx) Check(v < levels);
  }
  if (ReduceGrayLevels(w, h, levels, px.data(), ch, dither, idx.data(), entries.data()) == 1) {
    for (uint8_t v : idx) Check(v < levels);
  }
  IsPhotoLike(w, h, px.data(), ch);
  Check(px == before);
}

void Filters(std::vector<uint8_t> px, int w, int h, uint16_t ch, int selector, int diffuse,
             int threshold) {
  switch (selector % 6) {
    case 0: SharpenImage(px.data(), w, h, ch); break;
    case 1: MedianFilter3x3(px.data(), w, h, ch); break;
    case 2: SmoothEdgePreservingMean(px.data(), w, h, ch); break;
    case 3: SmoothEdgePreservingMedian(px.data(), w, h, ch); break;
    case 4: ThresholdImage(px.data(), w, h, ch, diffuse, threshold); break;
    default: {
      uint8_t* b = CreateBinarizedImage(px.data(), w, h, ch, diffuse, diffuse ? 3 : 1);
      free(b);
      BinarizeImage(px.data(), w, h, ch, diffuse);
      if (ch == 1) PackBilevel(px.data(), w, h);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  const int w = data[0] % 24 + 1;
  const int h = data[1] % 24 + 1;
  static constexpr uint16_t kChannels[4] = {1, 3, 3, 4};
  const uint16_t ch = kChannels[data[2] % 4];
  const int colors = data[3] | (data[4] & 1) << 8;  // 0..511: over 256 must be refused
  const int flags = data[4] >> 1;
  const int dither = flags & 1;
  const bool keyed = flags & 2;
  const int keyRed = keyed ? data[5] : IMG_KEY_OFF;
  std::vector<uint8_t> px(static_cast<std::size_t>(w) * h * ch);
  const uint8_t* body = data + 8;
  const size_t bodySize = size - 8;
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = bodySize ? body[i % bodySize] : 0;

  switch ((flags >> 2) % 4) {
    case 0: Quantize(px, w, h, ch, colors, dither, keyRed, data[6], data[7]); break;
    case 1: Uniform(px, w, h, ch, colors, dither); break;
    case 2: Gray(px, w, h, ch, colors, dither); break;
    default: Filters(px, w, h, ch, flags >> 4, dither, data[5] - 64 + data[6] * 2); break;
  }
  return 0;
}
