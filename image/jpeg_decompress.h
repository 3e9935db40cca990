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
// this are refused (a real progressive file has about ten). The scan walk of
// CheckJpegHeader bounds the work tighter, before anything is decoded; this
// limit, checked by the library as it goes, stays behind it.
inline constexpr int kJpegScanLimit = 500;

// Every scan makes the library visit every block of the scan's components,
// however little the scan holds: a file of a few kilobytes with hundreds of
// scans that carry nothing costs as much as several real pictures of its
// size. The scans of a file decoded through the coefficient buffer may visit
// the blocks of the picture at most this many times on average (the blocks
// of each scan's components counted for each scan). The progression libjpeg
// writes visits a block 4 to 6 times; scripts searched for the smallest file
// or written by hand with successive approximation stay around ten.
inline constexpr int kJpegPassesPerBlock = 16;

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
  kScanPasses,    // its scans visit the blocks more than kJpegPassesPerBlock times
  kScanResent,    // a scan sends again coefficients an earlier scan sent (damaged)
};

// The bytes of the file whose header has been read, for the walk over its
// scans: a stream, read from its start with its position restored
// afterwards, or the file's bytes in memory. Neither: no walk.
struct JpegFileBytes {
  FILE* stream = nullptr;
  const unsigned char* data = nullptr;
  unsigned long size = 0;
};

// True when the file is decoded through a coefficient buffer of the whole
// picture (see kJpegCoefficientBytesPerPixel): known once the header, which
// ends with the first scan's header, has been read.
bool JpegHoldsAllCoefficients(const jpeg_decompress_struct& cinfo);

// The bytes of that buffer, from the frame header's size and sampling factors.
unsigned long long JpegCoefficientBytes(const jpeg_decompress_struct& cinfo);

// What refuses a file after jpeg_read_header and before anything is decoded:
// its components, its size in bytes, and, when `allCoefficients` (the decoder
// or transform will hold them), its coefficient buffer and its scans. The
// scans are found by walking the markers of `file` from its start (skipping
// the entropy-coded data) up to its end marker, as the library will read
// them: refused are a scan that sends a coefficient again at a precision it
// already has, or refines it by other than the next bit (which no encoder
// writes, and which costs a pass over the blocks each time), and scans that
// visit the picture's blocks more than kJpegPassesPerBlock times in all.
// What the library itself refuses is left to it. Prints nothing.
JpegRefusal CheckJpegHeader(const jpeg_decompress_struct& cinfo, bool allCoefficients, const JpegFileBytes& file);

// Says why on the standard error stream (nothing for kNone).
void PrintJpegRefusal(const jpeg_decompress_struct& cinfo, JpegRefusal why);

// CheckJpegHeader with the reason on the standard error stream: true when the
// file may be decoded.
bool AcceptJpegHeader(const jpeg_decompress_struct& cinfo, bool allCoefficients, const JpegFileBytes& file);

// Where a JPEG stream in memory ends, as found by walking its markers from
// its start marker (skipping segment bodies by their lengths and the
// entropy-coded data) to its end marker, and how many scan headers it has.
// `ended` is false when the bytes do not start with a start marker, end
// before the end marker, or hold a second start marker: then `size` is all
// of them.
struct JpegStreamExtent {
  unsigned long size = 0;
  int scans = 0;
  bool ended = false;
};
JpegStreamExtent MeasureJpegStream(const unsigned char* data, unsigned long size);

// The checks of AcceptJpegHeader for a stream in memory that a decoder
// reads after an abbreviated stream of its tables (tables may be null): the
// tables and then the stream's header are read by a decompressor of our
// set-up, and the stream's scans walked. True when it may be decoded; false
// with the reason, or the library's message, on the standard error stream.
bool AcceptJpegStream(const unsigned char* tables, unsigned long tablesSize, const unsigned char* data,
                      unsigned long size);

}  // namespace codec
