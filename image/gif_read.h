// GIF reading by the library's own code: a header and colour-table parser, an
// LZW decoder and a pixel sink that places rows in interlace order. Only the
// first image of a file is read, always into 3 channels (red, green, blue).
//
// ReadGifFile opens and closes the file itself and returns a malloc'd buffer
// (the caller frees it) or null. All state lives in one GifReadContext per
// call, so reading is safe on any thread. The only output is diagnostics on
// the standard error stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "image/image_types.h"

// Interlace passes: start row and row step by pass number. A non-interlaced
// image starts at row 0 with step 1 and counts as pass 3 (one pass only).
struct GifPass {
  int startRow;
  int rowStep;
};
inline constexpr GifPass GifPassTable[4] = {{0, 8}, {4, 8}, {2, 4}, {1, 2}};

// Results of the decoder and of the pixel sink.
inline constexpr int GIF_DECODE_OK = 0;         // end code reached / value stored
inline constexpr int GIF_DECODE_DAMAGED = 2;    // stream damaged or ended / value refused

// The reader's state for one call (a local of ReadGifFile, no heap of its own
// besides the index buffer).
struct GifReadContext {
  FILE* stream = nullptr;       // read strictly forwards
  int width = 0;                // size of the first image descriptor
  int height = 0;
  uint8_t colorTable[256][3] = {};  // red, green, blue as stored
  int interlaced = 0;           // 0 or 1
  int column = 0;               // sink position
  int row = 0;
  int rowStep = 1;
  int pass = 3;
  size_t rowOffset = 0;         // row * width
  uint8_t* indices = nullptr;   // width * height colour indices, rows top-down (malloc)
  // Values the decoder took out of its string table for the sink: its work.
  // Values above 255, which the sink refuses, are stepped over without being
  // taken out, and once the picture is full no string is expanded any more,
  // so this stays within the pixel count plus one string however long the
  // data goes on.
  uint64_t valuesExpanded = 0;
};

// Reads the first image into a new 3 * width * height buffer. As soon as the
// header is read, width and height are the first image's size, channels 3 and
// both resolutions 1; they stay set when a later step fails.
uint8_t* ReadGifFile(const char* path, int* width, int* height, int* xResolution,
                     int* yResolution, uint16_t* channels);

// Reads everything up to and including the first image descriptor and its
// local colour table; fills width, height, colorTable and interlaced and leaves
// the stream at the LZW minimum-code-size byte. Needs ctx->stream. 1 or 0.
int ReadGifHeader(GifReadContext* ctx);

// Reads count entries of three bytes into the first count entries of table.
// 1, or 0 when the stream ended first.
int ReadGifColorTable(FILE* stream, int count, uint8_t table[][3]);

// Decodes the image data, handing every value to PutGifPixel in stream order.
// Once the picture is full the remaining codes are only followed to the end
// code (checked, not expanded), so the work stays proportional to the file's
// size and its picture. GIF_DECODE_OK when the end code was reached,
// GIF_DECODE_DAMAGED otherwise.
int DecodeGifLzw(GifReadContext* ctx);

// Stores one colour index at the sink position and advances it.
// GIF_DECODE_OK when stored, GIF_DECODE_DAMAGED when refused.
int PutGifPixel(GifReadContext* ctx, int value);
