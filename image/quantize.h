// Colour reduction for the palette writers: keeping the image's own colours
// when few enough, median cut over a 15-bit colour histogram (optionally with
// one entry kept for a key colour), mapping onto a given map, the uniform
// colour cube compacted by use, and the nearest-entry rule shared by all.
//
// Map entries are the caller's array of giflib colours (the Colors of a
// ColorMapObject); the colour count is passed by address: on entry the most
// entries the map may use (at most 256), on return the number used. Index
// buffers (one byte per pixel, rows top-down) belong to the caller. The
// caller's pixels are only read: when the error rows of a diffusion cannot be
// allocated the pixels are mapped without diffusion. Results: 1 done, 0 out of
// memory or refused (channel counts other than 1 and 3, a colour count outside
// 1..256, a negative size); everything allocated is freed and what was written
// is of no use. Pixel counts are 64-bit. Each call allocates its own tables;
// the median cut's sort channels are kept per thread.
#pragma once

#include <cstdint>

#include <gif_lib.h>

#include "image/image_types.h"

// Median-cut cells: one per colour at 5 bits per channel,
// cell = (R >> 3) << 10 | (G >> 3) << 5 | (B >> 3).
inline constexpr int MEDIAN_CUT_CELLS = 32768;
inline constexpr int MEDIAN_CUT_MAX_BOXES = 256;

struct MedianCutCell {
  uint8_t value[3];        // 5-bit red, green, blue
  uint64_t count;          // pixels in the cell
  uint8_t index;           // map index the cell gets
  MedianCutCell* next;     // next cell of the same box
};

struct MedianCutBox {
  uint8_t minValue[3];     // smallest 5-bit value per channel over its cells
  uint8_t extent[3];       // largest minus smallest, per channel
  int cellCount;
  uint64_t pixelCount;
  MedianCutCell* cells;    // list of its cells
};

// A cube cell and its use, sorted by CompareColorCount in QuantizeToUniformMap.
struct ColorCellCount {
  int cell;
  uint64_t count;
};

// (R1 - R2)^2 + (G1 - G2)^2 + (B1 - B2)^2.
int ColorDistanceSquared(int r1, int g1, int b1, int r2, int g2, int b2);
// 77 |R1 - R2| + 150 |G1 - G2| + 29 |B1 - B2|.
int ColorDistanceWeighted(int r1, int g1, int b1, int r2, int g2, int b2);

// The nearest of the first count entries to (red, green, blue): smaller
// squared distance wins, on a tie the smaller weighted distance, on a tie of
// both the lower index.
int NearestMapEntry(int red, int green, int blue, const GifColorType* entries, int count);

// Exact map when the image has at most *colorCount colours (in order of first
// appearance), otherwise median cut; a key colour (keyRed != -1; for 1-channel
// images only keyRed is compared) keeps the entry after the box colours and
// switches diffusion off. With *colorCount 1 there is no room for a key entry:
// the key colour is then an ordinary colour. dither non-zero diffuses the error.
int QuantizeColorBufferKeyed(int width, int height, int* colorCount, const uint8_t* pixels,
                             uint16_t channels, int dither, uint8_t* indices,
                             GifColorType* entries, int keyRed, int keyGreen, int keyBlue);
// QuantizeColorBufferKeyed without a key colour.
int QuantizeColorBuffer(int width, int height, int* colorCount, const uint8_t* pixels,
                        uint16_t channels, int dither, uint8_t* indices, GifColorType* entries);

// Each pixel gets the nearest of the first *colorCount entries (only read);
// the map is not changed. Returns 1; 0 when refused (see above).
int MapToColorMap(int width, int height, const int* colorCount, const uint8_t* pixels,
                  uint16_t channels, int dither, uint8_t* indices, const GifColorType* entries);

// Maps onto the colour cube, then keeps the *colorCount most used cells.
// entries must hold 256 entries when *colorCount is 256.
int QuantizeToUniformMap(int width, int height, int* colorCount, const uint8_t* pixels,
                         uint16_t channels, int dither, uint8_t* indices, GifColorType* entries);

// Splits boxes until *boxCount reaches target or no box has more than one cell.
// 1 done, 0 when the sort array cannot be allocated.
int MedianCutSubdivide(MedianCutBox* boxes, int target, int* boxCount);

// qsort orders. CompareBoxColors: elements are MedianCutCell pointers, ascending
// by the chosen channel, then its two followers (set before each sort).
// CompareColorCount: elements are ColorCellCount, most used first.
int CompareBoxColors(const void* a, const void* b);
int CompareColorCount(const void* a, const void* b);
