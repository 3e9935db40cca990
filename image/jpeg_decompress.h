// The decompressor set-up that every JPEG reader of the library shares: the
// error manager that jumps back instead of ending the program, and the bounds
// a crafted file cannot pass (the number of progressive scans, the library's
// work memory). Internal to the image library; any thread, one decompressor
// per call.
//
// libjpeg reports errors by calling error_exit, which must not return. Ours
// prints the library's message, notes an out-of-memory for the read-failure
// reason and jumps to `jump`, which the caller sets with setjmp before
// SetUpJpegDecompress. Callers keep only plain values in the frame the jump
// crosses.
#pragma once

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace codec {

// A progressive file may hold any number of scans, each of which makes the
// library pass over the whole coefficient buffer; a crafted file with
// thousands of tiny scans would take very long to decode. More scans than
// this are refused (a real progressive file has about ten).
inline constexpr int kJpegScanLimit = 500;

// A file whose scans do not each carry every component of every block (a
// progressive file, or one with a scan per component) is decoded through a
// coefficient buffer of the whole picture: 64 coefficients of 2 bytes for
// every 8 x 8 block of every component, 2 bytes per sample, held until the
// last row is out, whatever rows are asked for. That buffer may hold at most
// this many bytes per pixel of the pixel limit (image/pixel_limit.h): three
// full-resolution components, so every gray or colour picture within the
// limit, and a CMYK one up to three quarters of it. The edge blocks are
// padded to whole iMCUs, for which a sixteenth more is allowed.
inline constexpr long long kJpegCoefficientBytesPerPixel = 6;

// The most coefficient bytes a picture may need under the current pixel limit.
long long JpegCoefficientLimit();

// Memory the library may use for its own work: the coefficient limit and room
// for its tables and row buffers. The library checks it before it allocates a
// whole-picture buffer and fails instead (a second line behind
// CheckJpegHeader).
long JpegMemoryLimit();

struct JpegErrorManager {
  jpeg_error_mgr pub;  // first, so that the library's pointer is ours too
  jmp_buf jump;
};

struct JpegProgress {
  jpeg_progress_mgr pub;
  JpegErrorManager* err;
};

// The error_exit of our error manager (for compressors too): prints the
// library's message and jumps to the manager's `jump`.
[[noreturn]] void JpegErrorExit(j_common_ptr cinfo);

// Creates the decompressor with our error manager, the memory bound and the
// scan limit, reading from `stream` (owned by the caller). `err` and
// `progress` must live as long as `cinfo`.
void SetUpJpegDecompress(jpeg_decompress_struct* cinfo, JpegErrorManager* err, JpegProgress* progress,
                         FILE* stream);

// The same reading `size` bytes at `data` (owned by the caller, kept while
// `cinfo` lives).
void SetUpJpegDecompress(jpeg_decompress_struct* cinfo, JpegErrorManager* err, JpegProgress* progress,
                         const unsigned char* data, unsigned long size);

// Why a file whose header has been read is not decoded.
enum class JpegRefusal {
  kNone,
  kComponents,    // other than 1 (gray), 3 (colour) or 4 (CMYK, YCCK) components
  kSize,          // over the pixel limit, counting bytes per pixel
  kCoefficients,  // its coefficient buffer over JpegCoefficientLimit()
};

// True when the file is decoded through a coefficient buffer of the whole
// picture (see kJpegCoefficientBytesPerPixel): known once the header, which
// ends with the first scan's header, has been read.
bool JpegHoldsAllCoefficients(const jpeg_decompress_struct& cinfo);

// The bytes of that buffer, from the frame header's size and sampling factors.
unsigned long long JpegCoefficientBytes(const jpeg_decompress_struct& cinfo);

// What refuses a file after jpeg_read_header and before anything is decoded:
// its components, its size in bytes, and, when `allCoefficients` (the decoder
// or transform will hold them), its coefficient buffer. Prints nothing.
JpegRefusal CheckJpegHeader(const jpeg_decompress_struct& cinfo, bool allCoefficients);

// Says why on the standard error stream (nothing for kNone).
void PrintJpegRefusal(const jpeg_decompress_struct& cinfo, JpegRefusal why);

// CheckJpegHeader with the reason on the standard error stream: true when the
// file may be decoded.
bool AcceptJpegHeader(const jpeg_decompress_struct& cinfo, bool allCoefficients);

}  // namespace codec
