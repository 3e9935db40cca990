#include "image/jpeg_decompress.h"

#include <jerror.h>

#include "image/read_failure.h"

namespace codec {
namespace {

void JpegScanLimitMonitor(j_common_ptr cinfo) {
  if (!cinfo->is_decompressor) return;
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->input_scan_number > kJpegScanLimit) {
    auto* progress = reinterpret_cast<JpegProgress*>(cinfo->progress);
    std::fprintf(stderr, "JPEG file has more than %d scans\n", kJpegScanLimit);
    std::longjmp(progress->err->jump, 1);
  }
}

}  // namespace

void JpegErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
  if (cinfo->err->msg_code == JERR_OUT_OF_MEMORY) NoteImageReadOutOfMemory();
  (*cinfo->err->output_message)(cinfo);
  std::longjmp(err->jump, 1);
}

void SetUpJpegDecompress(jpeg_decompress_struct* cinfo, JpegErrorManager* err, JpegProgress* progress,
                         FILE* stream) {
  cinfo->err = jpeg_std_error(&err->pub);
  err->pub.error_exit = JpegErrorExit;
  jpeg_create_decompress(cinfo);
  cinfo->mem->max_memory_to_use = kJpegMemoryLimit;
  progress->pub.progress_monitor = JpegScanLimitMonitor;
  progress->err = err;
  cinfo->progress = &progress->pub;
  jpeg_stdio_src(cinfo, stream);
}

}  // namespace codec
