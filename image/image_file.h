// The image library's front door for image files: type detection from the
// first four bytes, reading any supported file into a new raw image, and file
// information (size, resolution, sample layout) without decoding pixels.
//
// Paths are zero-terminated 8-bit texts. Every function opens the file itself,
// closes it on every path, keeps no state and shows nothing; any thread.
// Readers return a malloc'd buffer (the caller frees it) or null; information
// functions return 0 or -1.
#pragma once

#include <cstdint>

#include "image/image_types.h"

// IMG_JPEG .. IMG_PNG from the first four bytes (never from the name);
// IMG_NONE for anything else, a file shorter than four bytes or one that cannot
// be opened. Big-endian TIFF and BigTIFF are IMG_NONE.
ImageType ImageFileType(const char* path);

// For a file whose first four bytes are a TIFF header the library does not
// read, its kind ("big-endian TIFF", "BigTIFF" or "big-endian BigTIFF", static
// texts); null for any other file, little-endian classic TIFF included.
const char* TiffKindNotRead(const char* path);

// Reads the file with the reader of its type into a new raw image and reports
// its size and channel count. TIFF pictures with non-square pixels are scaled
// to square pixels (height h * xres / yres, computed in 64 bits; refused when
// TiffStretchAllowed says no). Null on failure; for a TIFF of a kind not
// read, with its kind on stderr. Only regular files are opened: a pipe or a
// device is IMG_NONE and never blocks the caller.
uint8_t* ReadImageFile(const char* path, int* width, int* height, uint16_t* channels);

// Whether a TIFF picture of width x height with these resolutions (at least 1
// each) may be stretched to square pixels, and its height then in *stretched.
// The stretched picture must be within the pixel limit and, when its height
// differs, it, the picture as read and the resizer's tables (some bytes per
// row) within the memory the readers take for the largest picture (four
// bytes per pixel of the limit): a picture one pixel wide and a few thousand
// high, with absurd resolutions, would otherwise become a hundred million
// rows whose tables cost gigabytes. A height that stays costs nothing more.
bool TiffStretchAllowed(int64_t width, int64_t height, int xResolution, int yResolution,
                        uint16_t channels, int64_t* stretched);

// Size, resolution (whole dots per unit for TIFF, 1 and 1 otherwise) and the
// three layout values: for TIFF BitsPerSample, SamplesPerPixel and
// PhotometricInterpretation (1 each when absent); for every other type the
// channel count the reader delivers, 1 and 2. For GIF the size is that of the
// first image. A picture over the readers' pixel limit still reports its
// size here; only reading it is refused. All seven pointers must be valid.
// 0 or -1.
int GetImageFileInfo(const char* path, int* width, int* height, int* xResolution,
                     int* yResolution, uint16_t* layout1, uint16_t* layout2, uint16_t* layout3);

// Per-type information readers: 0 or -1. Any out pointer may be null; that
// value is then neither computed nor written. (GetPngInfo: image/png.h.)
// They read headers only: a JPEG's channel count comes from its frame
// header's colour space, and no scan is decoded (so a progressive file whose
// scans could not be read is still described). A JPEG file of other than 1,
// 3 or 4 components, which no reader takes, gives -1.
int GetJpegInfo(const char* path, int* width, int* height, uint16_t* channels);
int GetGifInfo(const char* path, int* width, int* height, uint16_t* channels);
int GetBmpInfo(const char* path, int* width, int* height, uint16_t* channels);

// TIFF information in the order of GetImageFileInfo. 0 or -1.
int GetTiffInfo(const char* path, int* width, int* height, int* xResolution, int* yResolution,
                uint16_t* bitsPerSample, uint16_t* samplesPerPixel, uint16_t* photometric);

// 1 when the first directory's NewSubfileType has the page bit (2) set, 0 when
// it has not or the tag is absent, -1 when the file cannot be opened as TIFF.
int IsTiffMultiPage(const char* path);
