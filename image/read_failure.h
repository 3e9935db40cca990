// Why a picture file could not be read, for callers that must tell a person
// more than "it failed": ReadImageFileEx reads as ReadImageFile does and, when
// it returns null, says whether the file cannot be read at all (missing,
// unopenable, damaged), holds a kind of picture the readers do not handle
// (16-bit samples, CMYK, tiles, separate planes, a size over the pixel limit,
// an encoding the library was built without, a 12-bit, lossless or
// hierarchical JPEG, a JPEG whose scans would cost too much work, a BMP
// stored top-down, a big-endian TIFF or a BigTIFF) or could not be decoded
// for lack of memory.
//
// The readers note a lack of memory on the calling thread as it happens
// (image/read_note.h, below them); the other two reasons are told apart here,
// above the readers, afterwards from the file's header. Any thread; each
// thread has its own note.
#pragma once

#include <cstdint>

#include "image/read_note.h"

using ImageReadFailure = int;
inline constexpr ImageReadFailure IMAGE_READ_OK = 0;
inline constexpr ImageReadFailure IMAGE_READ_UNREADABLE = 1;   // missing, unopenable or damaged
inline constexpr ImageReadFailure IMAGE_READ_UNSUPPORTED = 2;  // a kind of picture not handled
inline constexpr ImageReadFailure IMAGE_READ_NO_MEMORY = 3;    // not enough memory to decode it

// ReadImageFile with the reason of a failure in *failure (IMAGE_READ_OK when a
// picture is returned; failure may be null). The picture is the one
// ReadImageFile returns, 4-channel JPEG pictures included; the caller frees it.
uint8_t* ReadImageFileEx(const char* path, int* width, int* height, uint16_t* channels,
                         ImageReadFailure* failure);

// The reason a read of path that has just failed on this thread failed: no
// memory when a reader noted it since the last ClearImageReadNote, else what
// the file's header shows (IMAGE_READ_UNSUPPORTED or IMAGE_READ_UNREADABLE).
ImageReadFailure ExplainImageReadFailure(const char* path);
