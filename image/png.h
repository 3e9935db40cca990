// PNG reading and writing on libpng. The reader turns any PNG into 3 channels
// (palettes, low depths and gray expanded, 16 bits cut to 8, gamma corrected
// for a display exponent of 2.2, alpha dropped). The writer stores gray, RGB
// or palette images (colours reduced by the quantiser) at zlib level 9 with
// the IHDR, PLTE, tIME, IDAT and IEND chunks only.
//
// libpng errors come back through setjmp/longjmp to a recovery point in each
// function that calls libpng; no C++ object with a destructor may live in the
// frames a jump crosses. Messages go to the standard error stream. Any thread.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include <gif_lib.h>
#include <png.h>

#include "image/image_types.h"

inline constexpr double PNG_DISPLAY_EXPONENT = 2.2;

// PngReaderInit results; PngWriter* results use 0, PNG_LIBRARY_ERROR and
// PNG_NO_MEMORY.
inline constexpr int PNG_STEP_OK = 0;
inline constexpr int PNG_NOT_PNG = 1;
inline constexpr int PNG_LIBRARY_ERROR = 2;
inline constexpr int PNG_NO_MEMORY = 4;

// The writer's forms.
inline constexpr int PNG_FORM_GRAY = 0;     // channels 1: colour type 0
inline constexpr int PNG_FORM_RGB = 1;      // channels not 1, bits 24: colour type 2
inline constexpr int PNG_FORM_PALETTE = 2;  // channels not 1, other bits: colour type 3

// The reader's working record for one file.
struct PngReadState {
  png_structp png = nullptr;
  png_infop info = nullptr;
  uint32_t width = 0;
  uint32_t height = 0;
  int32_t bitDepth = 0;
  int32_t colorType = 0;
};

// The writer's working record for one image.
struct PngWriteState {
  FILE* stream = nullptr;
  png_structp png = nullptr;
  png_infop info = nullptr;
  jmp_buf recovery;               // where PngWriterError returns to
  uint32_t width = 0;
  uint32_t height = 0;
  time_t modificationTime = 0;    // written as tIME (UTC)
  int form = PNG_FORM_GRAY;
  int depth = 8;                  // sample depth, always 8
  int dither = 0;                 // passed on to the quantiser
  uint16_t channels = 0;
  const uint8_t* pixels = nullptr;  // the caller's image (only read)
  int colorCount = 0;             // requested colours of the palette form
  GifColorType* palette = nullptr;  // palette form: the quantiser's map (malloc)
  uint8_t* indices = nullptr;       // palette form: one index per pixel (malloc)
  size_t rowSize = 0;
  uint8_t* row = nullptr;           // the row handed to libpng (malloc)
};

// Reads the file into a new width * height * 3 buffer (the caller frees it) or
// null. channels is set to 3 once the header has been read. A picture over
// the pixel limit (image/pixel_limit.h) is refused when the header is read
// (PngReaderInit gives PNG_LIBRARY_ERROR); so is a file that is not a regular
// file.
uint8_t* ReadPngFile(const char* path, int* width, int* height, uint16_t* channels);

// Header only: 0 (width, height, channels 3; null pointers are skipped), or -1
// when the file cannot be opened or is no readable PNG.
int GetPngInfo(const char* path, int* width, int* height, uint16_t* channels);

// Reads signature and header: PNG_STEP_OK, PNG_NOT_PNG, PNG_LIBRARY_ERROR (the
// structures are destroyed) or PNG_NO_MEMORY. The caller owns the stream and,
// after success, destroys the structures with png_destroy_read_struct.
int PngReaderInit(FILE* stream, PngReadState* state);

// Background colour scaled to 8 bits: 0 and the colour with a bKGD chunk, 1
// without one, 2 on a libpng error.
int PngReaderGetBackground(PngReadState* state, uint8_t* red, uint8_t* green, uint8_t* blue);

// The reader's transformations to 8-bit RGB (expansion, 16 to 8 bits, gray
// to RGB, alpha dropped without compositing, gamma), asked of libpng;
// interlace handling and the info update are the caller's. Runs under the
// caller's recovery point.
void PngReaderSetTransforms(PngReadState* state, double displayExponent);

// Sets the transformations, reads all rows and returns a new buffer of
// rowSize * height bytes (3 channels), or null.
uint8_t* PngReaderGetImage(PngReadState* state, double displayExponent, int* channels,
                           int* rowSize);

// Writes the image to a stream opened "wb" by the caller, who closes it.
// Returns 0, or -1 when nothing or not all was written: channels other than 1
// and 3, a palette of more than 256 colours, no memory, a libpng error (its
// message is on the standard error stream). The caller's pixels are only read.
int WritePngFile(FILE* stream, const uint8_t* pixels, int width, int height, uint16_t channels,
                  int bits, int dither);

// Writer steps: 0, or on a libpng error PNG_LIBRARY_ERROR after destroying the
// libpng structures and clearing the state's pointers to them.
int PngWriterInit(PngWriteState* state, int colorCount);  // also PNG_NO_MEMORY
int PngWriterEncodeRow(PngWriteState* state);              // state->row as the next row
int PngWriterFinish(PngWriteState* state);                 // png_write_end, no end info
int PngWriterEncodeImage(PngWriteState* state, png_bytepp rows);  // whole image, then end
// Releases the palette and, when they still exist, the libpng
// structures.
void PngWriterCleanup(PngWriteState* state);

// libpng error callback of the writer: reports the message and jumps to the
// state's recovery point (the state is the error pointer).
[[noreturn]] void PngWriterError(png_structp png, png_const_charp message);
