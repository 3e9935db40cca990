// Reading one rectangle of a picture file row by row, without ever holding
// the whole decoded picture: a JPEG file decodes only the columns of the rectangle
// (with a margin of two iMCUs and a sample, so that the smoothed and
// upsampled colour at its edges is what a whole decode gives) and skips the
// rows above it (a progressive file still makes the library hold the
// coefficients of the whole picture: image/jpeg_decompress.h); a PNG file
// that is not interlaced is decoded a row at a time, and a TIFF file in
// strips with square pixels a strip of up to 4 MB (or a row of larger
// strips) at a time. Every file is read to its end as ReadImageFile reads it
// (the JPEG rows below the rectangle are skipped, their data walked but not
// turned into pixels; PNG and compressed TIFF rows below it are decoded and
// dropped, uncompressed TIFF rows only checked to lie within the file), so that
// damage below the rectangle fails the read here as it fails there. The rows
// handed out are byte for byte the rows of ReadImageFile's picture. Other files (GIF,
// BMP, interlaced PNG, TIFF with pixels the dispatcher stretches) have no row
// reader here: the caller reads them whole.
//
// Any thread; each call owns its codec objects.
#pragma once

#include <cstdint>

#include "image/read_failure.h"

// A rectangle of a picture in pixels: top-left corner and size.
struct ImageRegion {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// Whoever takes the rows.
class ImageRowSink {
 public:
  virtual ~ImageRowSink() = default;
  // The picture's size and channel count (1 gray, 3 RGB, 4 CMYK JPEG), once,
  // before any row. False takes no rows (ReadImageRows ends with
  // IMAGE_ROWS_DECLINED); true with *region set to a non-empty rectangle
  // inside the picture asks for its rows.
  virtual bool Begin(int width, int height, uint16_t channels, ImageRegion* region) = 0;
  // The next row of the rectangle, top first: region.width * channels bytes,
  // valid during the call only.
  virtual void Row(const uint8_t* row) = 0;
};

inline constexpr int IMAGE_ROWS_DONE = 0;      // every row of the rectangle was handed out
inline constexpr int IMAGE_ROWS_FAILED = -1;   // *failure says why; rows handed out so far are void
inline constexpr int IMAGE_ROWS_DECLINED = 1;  // the sink declined, or no row reader for the file

// Hands the sink the rows it asks for. *failure (may be null) is
// IMAGE_READ_OK unless the result is IMAGE_ROWS_FAILED.
int ReadImageRows(const char* path, ImageRowSink* sink, ImageReadFailure* failure);

// The TIFF form (image/tiff.cpp): IMAGE_ROWS_* as above; the reason of a
// failure is left to the caller.
int ReadTiffRows(const char* path, ImageRowSink* sink);
