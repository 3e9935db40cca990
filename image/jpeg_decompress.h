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

// Memory the library may use for its own work (the coefficient buffer of a
// progressive file and its row buffers); beyond it the library fails instead
// of allocating. Generous for every image within the pixel limit.
inline constexpr long kJpegMemoryLimit = 2048L * 1024 * 1024;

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

}  // namespace codec
