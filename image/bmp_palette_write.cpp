// WriteBmpFile: the direct forms, or a palette of at most 2^bits colours built
// by the colour mode's reducer, written as 1, 4 or 8 bits per pixel.
#include <cstdlib>
#include <memory>

#include "image/bmp.h"
#include "image/image_raii.h"
#include "image/palette.h"
#include "image/quantize.h"
#include "image/raw_image.h"

namespace {

using raii::UniqueBuffer;
using UniqueMap = raii::UniqueColorMap;

}  // namespace

// The bitmap's pixels are built as one index byte per pixel first. WriteBmpPaletteRows packs them
// afterwards, so no output is written until reduction has succeeded.
int WriteBmpFile(FILE* stream, const uint8_t* pixels, int width, int height, uint16_t channels,
                 int bits, ColorMode colorMode, int dither) {
  if (!WritableChannelCount(channels)) return -1;
  // Depths of 0 or below take the direct path too, not just 9 and more. The null and size checks
  // below therefore guard only the palette path.
  if (bits < 1 || bits > 8) return WriteBmpDirectRows(stream, pixels, width, height, channels, bits);
  if (stream == nullptr || pixels == nullptr || width < 1 || height < 1) return -1;

  const int colors = 1 << bits;
  UniqueBuffer indices(MallocImage(width, height, 1));
  if (!indices) return -1;

  UniqueMap map;
  int count = colors;
  if (colorMode == COLOR_MODE_GRAY_LEVELS) {
    map.reset(BuildPalette(colorMode, colors, pixels, width, height, channels));
    if (!map) return -1;
    // ReduceGrayLevels runs only when SplitGrayLevels returns 0, and fills the same index buffer
    // and colours. On this path count stays at 1 << bits, for example 16 for 4 bits.
    if (!SplitGrayLevels(width, height, colors, pixels, channels, dither, indices.get(),
                         map->Colors) &&
        !ReduceGrayLevels(width, height, colors, pixels, channels, dither, indices.get(),
                          map->Colors))
      return -1;
  } else {
    map.reset(GifMakeMapObject(colors, nullptr));
    if (!map) return -1;
    const int done =
        colorMode == COLOR_MODE_UNIFORM_PALETTE
            ? QuantizeToUniformMap(width, height, &count, pixels, channels, dither, indices.get(),
                                   map->Colors)
            : QuantizeColorBuffer(width, height, &count, pixels, channels, dither, indices.get(),
                                  map->Colors);
    if (!done) return -1;
  }
  // The quantizers receive &count and may change it, so the map has to take over the value before
  // the palette is written.
  map->ColorCount = count;
  return WriteBmpPaletteRows(stream, indices.get(), map.get(), bits, width, height);
}
