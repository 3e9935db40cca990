#include "image/jpeg_decompress.h"

#include <jerror.h>

#include <climits>
#include <cstdint>

#include "image/pixel_limit.h"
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

long long JpegCoefficientLimit() {
  const long long limit = ImagePixelLimit();
  if (limit > INT64_MAX / 8) return INT64_MAX;
  return limit * kJpegCoefficientBytesPerPixel + limit * kJpegCoefficientBytesPerPixel / 16;
}

long JpegMemoryLimit() {
  constexpr long kWorkRoom = 64L * 1024 * 1024;
  const long long coefficients = JpegCoefficientLimit();
  return coefficients > LONG_MAX - kWorkRoom ? LONG_MAX : static_cast<long>(coefficients) + kWorkRoom;
}

namespace {

void CreateDecompressor(jpeg_decompress_struct* cinfo, JpegErrorManager* err, JpegProgress* progress) {
  cinfo->err = jpeg_std_error(&err->pub);
  err->pub.error_exit = JpegErrorExit;
  jpeg_create_decompress(cinfo);
  cinfo->mem->max_memory_to_use = JpegMemoryLimit();
  progress->pub.progress_monitor = JpegScanLimitMonitor;
  progress->err = err;
  cinfo->progress = &progress->pub;
}

}  // namespace

void SetUpJpegDecompress(jpeg_decompress_struct* cinfo, JpegErrorManager* err, JpegProgress* progress,
                         FILE* stream) {
  CreateDecompressor(cinfo, err, progress);
  jpeg_stdio_src(cinfo, stream);
}

void SetUpJpegDecompress(jpeg_decompress_struct* cinfo, JpegErrorManager* err, JpegProgress* progress,
                         const unsigned char* data, unsigned long size) {
  CreateDecompressor(cinfo, err, progress);
  jpeg_mem_src(cinfo, data, size);
}

bool JpegHoldsAllCoefficients(const jpeg_decompress_struct& cinfo) {
  return cinfo.progressive_mode || cinfo.comps_in_scan < cinfo.num_components;
}

unsigned long long JpegCoefficientBytes(const jpeg_decompress_struct& cinfo) {
  // The library's buffer of a component is its blocks rounded up to whole
  // iMCUs (its sampling factors), 64 coefficients each.
  unsigned long long total = 0;
  for (int i = 0; i < cinfo.num_components; ++i) {
    const jpeg_component_info& c = cinfo.comp_info[i];
    const unsigned long long h = static_cast<unsigned long long>(c.h_samp_factor);
    const unsigned long long v = static_cast<unsigned long long>(c.v_samp_factor);
    const unsigned long long across = (c.width_in_blocks + h - 1) / h * h;
    const unsigned long long down = (c.height_in_blocks + v - 1) / v * v;
    total += across * down * DCTSIZE2 * sizeof(JCOEF);
  }
  return total;
}

JpegRefusal CheckJpegHeader(const jpeg_decompress_struct& cinfo, bool allCoefficients) {
  // What the library would deliver for any other count is as many channels
  // of no known colour space; nothing here uses such a picture.
  const int n = cinfo.num_components;
  if ((n != 1 && n != 3 && n != 4) || cinfo.jpeg_color_space == JCS_UNKNOWN) return JpegRefusal::kComponents;
  if (!ImageBytesAllowed(cinfo.image_width, cinfo.image_height, n)) return JpegRefusal::kSize;
  if (allCoefficients && JpegCoefficientBytes(cinfo) > static_cast<unsigned long long>(JpegCoefficientLimit())) {
    return JpegRefusal::kCoefficients;
  }
  return JpegRefusal::kNone;
}

void PrintJpegRefusal(const jpeg_decompress_struct& cinfo, JpegRefusal why) {
  switch (why) {
    case JpegRefusal::kNone:
      return;
    case JpegRefusal::kComponents:
      std::fprintf(stderr, "JPEG image of %d components cannot be used (only 1, 3 or 4)\n", cinfo.num_components);
      return;
    case JpegRefusal::kSize:
      std::fprintf(stderr, "JPEG image of %u x %u pixels is over the size limit\n", cinfo.image_width,
                   cinfo.image_height);
      return;
    case JpegRefusal::kCoefficients:
      std::fprintf(stderr, "JPEG image of %u x %u pixels needs %llu MB of coefficients, over the limit\n",
                   cinfo.image_width, cinfo.image_height, JpegCoefficientBytes(cinfo) >> 20);
      return;
  }
}

bool AcceptJpegHeader(const jpeg_decompress_struct& cinfo, bool allCoefficients) {
  const JpegRefusal why = CheckJpegHeader(cinfo, allCoefficients);
  PrintJpegRefusal(cinfo, why);
  return why == JpegRefusal::kNone;
}

}  // namespace codec
