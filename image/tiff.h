// TIFF reading and writing on libtiff. The reader takes the first image of a
// file (bilevel, gray or RGB, up to 8 bits per sample, one plane), blanks the
// header rows of fax pages, and reports the resolutions so that pictures with
// non-square pixels can be corrected. The writer stores RGB or gray with LZW,
// or a packed bilevel image as a CCITT Group 3 fax page.
//
// Diagnostics go to the standard error stream (libtiff's own handlers stay).
// The reader returns a malloc'd buffer (the caller frees it) or null. Any
// thread.
#pragma once

#include <cstdint>

#include <tiffio.h>

#include "image/image_types.h"

// Header rows of a fax page that the reader blanks (half in normal mode).
inline constexpr int TIFF_FAX_HEADER_ROWS = 40;

// Fax page resolution written by the bilevel form.
inline constexpr float TIFF_FAX_RESOLUTION = 202.0f;

// Reads the first image: one byte per sample, channels = SamplesPerPixel, rows
// top-down, 0 black to 255 white (an n-bit sample v gives v * 255 / (2^n - 1),
// rounded; WhiteIsZero the inverse). Refused with null: more than one plane,
// samples over 8 bits, photometric other than WhiteIsZero, BlackIsZero and
// RGB, tiled images, images over the pixel limit (image/pixel_limit.h), any
// row libtiff cannot read, JPEG strips whose scans the JPEG reader would
// refuse, and files whose strips would make the reader read or decode more
// than a budget set by the file's size and the picture's rows (a stretch
// that many strips point at is decoded for each). Resolutions at most 1 (or absent) make both 1;
// they are clamped to 100,000. channels is set as soon as the tags are read
// (also when the read then fails); width, height and the resolutions only once
// the image has passed the checks.
uint8_t* ReadTiffFile(const char* path, int* width, int* height, int* xResolution,
                      int* yResolution, uint16_t* channels);

// Writes into a handle open for writing, which the caller closes. channels 3:
// RGB, LZW; channels 1 and bits not 1: gray, LZW; channels 1 and bits 1: fax
// page, where pixels holds height rows of ceil(width / 8) bytes as PackBilevel
// leaves them; any other channel count is refused with -1 before a tag is set. The caller's buffer is not changed. Returns 0, or -1 when a
// tag or a strip could not be written or memory ran out (libtiff's message, or
// ours, is on the standard error stream).
int WriteTiffFile(TIFF* tif, const uint8_t* pixels, int width, int height, uint16_t channels,
                   int bits);
