// The library's own BMP codec on buffered streams. The writer stores a raw
// image as an uncompressed bitmap of 24 or 16 bits per pixel, or of 1, 4 or 8
// bits through a palette from the palette reducers. The reader accepts the
// 12-byte core header and the 40-byte (or larger) info header at 1, 4, 8, 16,
// 24 and 32 bits, RLE8, RLE4 and 16-bit channel masks, and always delivers 3
// channels (red, green, blue, rows top-down).
//
// Streams are opened and closed by the caller. Writers return 0 or -1; the row
// readers and ReadBmpHeader/ReadBmpPalette 1 (done) or 0. ReadBmpFile returns a
// malloc'd buffer (the caller frees it) or null. The 16-bit channel masks pass
// from ReadBmpHeader to ReadBmpRows16 through Bmp16Masks, one set per thread,
// so reading is safe on any thread.
#pragma once

#include <cstdint>
#include <cstdio>

#include <gif_lib.h>

#include "image/image_types.h"

inline constexpr int BMP_FILE_HEADER_SIZE = 14;
inline constexpr int BMP_INFO_HEADER_SIZE = 40;
inline constexpr int BMP_CORE_HEADER_SIZE = 12;
inline constexpr int BMP_HEADERS_SIZE = BMP_FILE_HEADER_SIZE + BMP_INFO_HEADER_SIZE;  // 54

// Compression field values.
inline constexpr int BMP_RGB = 0;
inline constexpr int BMP_RLE8 = 1;
inline constexpr int BMP_RLE4 = 2;
inline constexpr int BMP_BITFIELDS = 3;

// Red, green and blue masks of the 16-bit decoder. ReadBmpHeader sets them for
// every 16-bit file (the defaults, or the file's masks with compression 3).
struct Bmp16MaskSet {
  uint32_t red = 0x7C00;
  uint32_t green = 0x03E0;
  uint32_t blue = 0x001F;
};
extern thread_local Bmp16MaskSet Bmp16Masks;

// Writing.

// Writes the whole file. bits 9 and more write directly (16: the 5-5-5 form,
// anything else 24 bits); bits 1 to 8 write a palette of at most 2^bits colours
// built by colorMode. dither: 0 off, 1 on. channels 1 or 3: any other count
// is refused with -1 before anything is written.
int WriteBmpFile(FILE* stream, const uint8_t* pixels, int width, int height, uint16_t channels,
                 int bits, ColorMode colorMode, int dither);

// The 54 bytes of the file and info headers.
int WriteBmpHeader(FILE* stream, int width, int height, int bitsPerPixel, int colorCount);

// count palette entries, each written as blue, green, red, 0.
int WriteBmpPalette(FILE* stream, int count, const GifColorType* entries);

// Both headers (colour count 0) and all rows at 16 bits, or 24 for any other
// bits value.
int WriteBmpDirectRows(FILE* stream, const uint8_t* pixels, int width, int height,
                       uint16_t channels, int bits);

// Both headers, the palette of map and all rows of indices (one byte per pixel,
// rows top-down) packed to bits per pixel.
int WriteBmpPaletteRows(FILE* stream, const uint8_t* indices, const ColorMapObject* map, int bits,
                        int width, int height);

// Little-endian values, least significant byte first.
int PutLE16(FILE* stream, uint16_t value);
int PutLE32(FILE* stream, uint32_t value);

// Reading.

// Reads the file into a new 3-channel image. Once the header is accepted
// *channels is 3 and both resolutions 1.
uint8_t* ReadBmpFile(const char* path, int* width, int* height, int* xResolution,
                     int* yResolution, uint16_t* channels);

// Reads the file header and the bitmap header from the start of the stream.
// Every given out-value (each may be null) is first set to 0; core is 1 for a
// 12-byte header. 1 when accepted (the stream then stands after the header, or
// after the masks of a 16-bit file with compression 3), else 0.
int ReadBmpHeader(FILE* stream, int* width, int* height, int* bitsPerPixel, int* colorCount,
                  int* compression, int* core);

// Reads count palette entries (3 bytes with a core header, else 4) into
// entries as red, green, blue triples (3 * count bytes), or skips them when
// entries is null. 1, or 0 when the stream ends or fails.
int ReadBmpPalette(FILE* stream, int count, uint8_t* entries, int core);

// Decode the whole image from the current stream position into out (3 * width
// * height bytes, red, green, blue, rows top-down). 1, or 0 when the
// compression is not accepted for the depth, a palette depth has a colour
// count below 1 or the palette cannot be allocated.
int ReadBmpRows32(FILE* stream, uint8_t* out, int width, int height, int colorCount,
                  int compression, int core);
int ReadBmpRows24(FILE* stream, uint8_t* out, int width, int height, int colorCount,
                  int compression, int core);
int ReadBmpRows16(FILE* stream, uint8_t* out, int width, int height, int colorCount,
                  int compression, int core);
int ReadBmpRows8(FILE* stream, uint8_t* out, int width, int height, int colorCount,
                 int compression, int core);
int ReadBmpRows4(FILE* stream, uint8_t* out, int width, int height, int colorCount,
                 int compression, int core);
int ReadBmpRows1(FILE* stream, uint8_t* out, int width, int height, int colorCount,
                 int compression, int core);

// Little-endian values read from the stream; the caller tells a short read by
// the stream's end-of-file and error flags.
uint16_t GetLE16(FILE* stream);
uint32_t GetLE32(FILE* stream);

// value when it is a multiple of step, else the next multiple away from zero.
int RoundUpTo(int value, int step);
