// GIF writing through giflib's encoder. See gif_write.h.
#include "image/gif_write.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "image/image_raii.h"
#include "image/image_write.h"
#include "image/palette.h"
#include "image/quantize.h"
#include "image/raw_image.h"

namespace {

using raii::UniqueBuffer;
using UniqueMap = raii::UniqueColorMap;

}  // namespace

// Turns a raw 1- or 3-channel picture into a single-image GIF through giflib. A caller opens the
// handle first, and WriteGifFile then reduces the pixels to one index byte each plus a colour map.
// It passes both to WriteGifImage, which emits the blocks in stream order and can also take
// ready-made indices. Neither writer closes the handle, so the caller does that after success and
// failure alike. Work buffers and maps are freed on each return by their owners.
GifFileType* OpenGifForWriting(const char* path, int* error) {
  if (error) *error = 0;
  if (path == nullptr) {
    if (error) *error = E_GIF_ERR_OPEN_FAILED;
    return nullptr;
  }
  // giflib's own EGifOpenFileName creates files readable by the owner alone.
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (error) *error = E_GIF_ERR_OPEN_FAILED;
    return nullptr;
  }
  // giflib fails only before it takes the descriptor over (out of memory).
  GifFileType* gif = EGifOpenFileHandle(fd, error);
  // On failure the descriptor still belongs to this function; on success EGifCloseFile closes it.
  if (gif == nullptr) close(fd);
  return gif;
}

int WriteGifImage(GifFileType* gif, const uint8_t* indices, const ColorMapObject* map,
                  int colorResolution, int width, int height, int keyRed, int keyGreen,
                  int keyBlue, int noCopy) {
  // The map must fit in 2^colorResolution entries, or the copy below would drop colours that
  // indices still refer to.
  if (gif == nullptr || indices == nullptr || map == nullptr || colorResolution < 1 ||
      colorResolution > 8 || map->ColorCount < 0 || map->ColorCount > (1 << colorResolution) ||
      width < 1 || height < 1 || width > GIF_MAX_SIDE || height > GIF_MAX_SIDE)
    return GIF_WRITE_REFUSED;

  // The global table holds 2^k entries: the map's colours, then black.
  UniqueMap table(GifMakeMapObject(1 << colorResolution, nullptr));
  if (!table) return GIF_WRITE_REFUSED;
  // With 5 map colours and a resolution of 3, entries 5 to 7 become black.
  for (int i = 0; i < table->ColorCount; ++i)
    table->Colors[i] = i < map->ColorCount ? map->Colors[i] : GifColorType{0, 0, 0};

  // Must precede the screen descriptor, because giflib writes the version stamp with it;
  // extensions belong to GIF89a.
  EGifSetGifVersion(gif, true);
  if (EGifPutScreenDesc(gif, width, height, colorResolution, 0, table.get()) != GIF_OK)
    return GIF_WRITE_REFUSED;
  if (noCopy && EGifPutComment(gif, kNoCopyComment) != GIF_OK) return GIF_WRITE_REFUSED;
  // Only the map's own colours are searched, so a black key never selects the padding. The first
  // exact match wins, and a key absent from the map leaves the picture opaque.
  if (keyRed != IMG_KEY_OFF) {
    for (int i = 0; i < map->ColorCount; ++i) {
      const GifColorType& c = map->Colors[i];
      if (c.Red == keyRed && c.Green == keyGreen && c.Blue == keyBlue) {
        // Transparent colour given, no delay, index i.
        const GifByteType control[4] = {1, 0, 0, static_cast<GifByteType>(i)};
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control);
        break;
      }
    }
  }
  // No local map is given, so the indices refer to the global table; false means not interlaced.
  if (EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr) != GIF_OK)
    return GIF_WRITE_REFUSED;
  for (int y = 0; y < height; ++y) {
    // giflib takes the row as non-const but only reads it.
    GifPixelType* row = const_cast<GifPixelType*>(indices + static_cast<size_t>(y) * width);
    if (EGifPutLine(gif, row, width) != GIF_OK) return GIF_WRITE_ROW_REFUSED;
  }
  return GIF_WRITE_OK;
}

int WriteGifFile(GifFileType* gif, const uint8_t* pixels, int width, int height,
                 uint16_t channels, int bits, ColorMode mode, int dither, int keyRed,
                 int keyGreen, int keyBlue, int noCopy) {
  if (bits < 1 || bits > 256) return GIF_WRITE_NO_MEMORY;
  // Sizes the format cannot hold are refused before anything is written.
  if (gif == nullptr || pixels == nullptr || width < 1 || height < 1 || width > GIF_MAX_SIDE ||
      height > GIF_MAX_SIDE || !WritableChannelCount(channels))
    return GIF_WRITE_NO_MEMORY;
  // Up to 8, bits is an exponent: 3 gives 8 colours and 8 gives 256. Above that it is the count
  // itself: 9 gives 9 colours, 200 gives 200.
  const int colors = bits <= 8 ? 1 << bits : bits;
  const int mapSize = 1 << BitSize(colors);

  UniqueBuffer indices(MallocImage(width, height, 1));
  if (!indices) return GIF_WRITE_NO_MEMORY;

  UniqueMap map;
  int count = colors;
  if (mode == COLOR_MODE_GRAY_LEVELS) {
    map.reset(BuildPalette(mode, colors, pixels, width, height, channels));
    if (!map) return GIF_WRITE_NO_MEMORY;
    // The second reducer runs only when the first returns 0, and fills the same index buffer and
    // map.
    if (!SplitGrayLevels(width, height, colors, pixels, channels, dither, indices.get(),
                         map->Colors) &&
        !ReduceGrayLevels(width, height, colors, pixels, channels, dither, indices.get(),
                          map->Colors))
      return GIF_WRITE_NO_MEMORY;
  } else {
    map.reset(GifMakeMapObject(mapSize, nullptr));
    if (!map) return GIF_WRITE_NO_MEMORY;
    // Both reducers receive count by address, so the number of colours they report replaces the
    // requested one.
    const int done =
        mode == COLOR_MODE_UNIFORM_PALETTE
            ? QuantizeToUniformMap(width, height, &count, pixels, channels, dither, indices.get(),
                                   map->Colors)
            : QuantizeColorBufferKeyed(width, height, &count, pixels, channels, dither,
                                       indices.get(), map->Colors, keyRed, keyGreen, keyBlue);
    if (!done) return GIF_WRITE_NO_MEMORY;
  }
  // The table size follows this final count, not mapSize.
  map->ColorCount = count;
  return WriteGifImage(gif, indices.get(), map.get(), BitSize(count), width, height, keyRed,
                       keyGreen, keyBlue, noCopy);
}
