#include "image/jpeg.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

#include "image/codec_util.h"
#include "image/image_file.h"
#include "image/image_write.h"
#include "image/jpeg_decompress.h"
#include "image/raw_image.h"

// The functions that set the jump point hold only plain values (no C++ object
// with a destructor lives in a frame the jump crosses); the files they work on
// are owned by their callers.

namespace {

using codec::JpegErrorExit;
using codec::JpegErrorManager;
using codec::JpegProgress;

// Decodes the stream; the out-values as ReadJpegFile's. No C++ objects here.
uint8_t* DecodeJpeg(FILE* stream, int* width, int* height, uint16_t* channels) {
  jpeg_decompress_struct cinfo;
  JpegErrorManager err;
  JpegProgress progress;
  uint8_t* volatile buffer = nullptr;

  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    free(buffer);
    return nullptr;
  }
  codec::SetUpJpegDecompress(&cinfo, &err, &progress, stream);
  jpeg_read_header(&cinfo, TRUE);
  *width = static_cast<int>(cinfo.image_width);
  *height = static_cast<int>(cinfo.image_height);
  // Refused from the headers and the scans' headers, before the library
  // allocates for the picture or decodes a scan.
  if (!codec::AcceptJpegHeader(cinfo, codec::JpegHoldsAllCoefficients(cinfo), codec::JpegFileBytes{stream})) {
    jpeg_destroy_decompress(&cinfo);
    return nullptr;
  }
  jpeg_start_decompress(&cinfo);
  *channels = static_cast<uint16_t>(cinfo.output_components);

  size_t rowBytes = 0;
  size_t total = 0;
  if (ImageBufferSize(cinfo.output_width, 1, cinfo.output_components, &rowBytes) &&
      ImageBufferSize(cinfo.output_width, cinfo.output_height, cinfo.output_components, &total)) {
    buffer = static_cast<uint8_t*>(codec::MallocPicture(total));
  }
  if (buffer == nullptr) {
    fprintf(stderr, "can't allocate memory for jpeg file buffer\n");
    jpeg_destroy_decompress(&cinfo);
    return nullptr;
  }
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = buffer + static_cast<size_t>(cinfo.output_scanline) * rowBytes;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return buffer;
}

// The headers only: nothing of the scans is decoded.
int DescribeJpeg(FILE* stream, int* width, int* height, uint16_t* channels) {
  jpeg_decompress_struct cinfo;
  JpegErrorManager err;
  JpegProgress progress;

  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return -1;
  }
  codec::SetUpJpegDecompress(&cinfo, &err, &progress, stream);
  jpeg_read_header(&cinfo, TRUE);
  // A picture of components the readers cannot use is refused here too; one
  // over the size limits is described (only reading it is refused).
  if (codec::CheckJpegHeader(cinfo, false, codec::JpegFileBytes{}) == codec::JpegRefusal::kComponents) {
    codec::PrintJpegRefusal(cinfo, codec::JpegRefusal::kComponents);
    jpeg_destroy_decompress(&cinfo);
    return -1;
  }
  int components = 0;
  if (channels != nullptr) {
    // The output layout follows from the frame header's colour space, just as
    // starting the decoder would work it out; starting it is what would cost:
    // for a progressive file it decodes every scan into a coefficient buffer
    // of the whole picture (some 600 MB for one at the pixel limit, from a
    // file of a few hundred bytes), and a picture over the limit is only
    // refused for reading, not for describing.
    jpeg_calc_output_dimensions(&cinfo);
    components = cinfo.output_components;
  }
  if (width != nullptr) *width = static_cast<int>(cinfo.image_width);
  if (height != nullptr) *height = static_cast<int>(cinfo.image_height);
  if (channels != nullptr) *channels = static_cast<uint16_t>(components);
  jpeg_destroy_decompress(&cinfo);
  return 0;
}

// Encodes the image onto the stream: 0, or -1 after a library error.
int EncodeJpeg(FILE* stream, const uint8_t* pixels, int width, int height, uint16_t channels,
               int quality, int noCopy) {
  jpeg_compress_struct cinfo;
  JpegErrorManager err;

  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    return -1;
  }
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = JpegErrorExit;
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, stream);

  // Negative sizes become huge ones, which the library refuses.
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = channels;
  cinfo.in_color_space = channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  if (noCopy != 0) {
    jpeg_write_marker(&cinfo, JPEG_COM, reinterpret_cast<const JOCTET*>(kNoCopyComment),
                      kNoCopyCommentLength);
  }
  // The library checks the component count at the start of compression, so
  // from here on a row is exactly width * channels bytes of the caller's.
  const size_t rowBytes = static_cast<size_t>(width) * channels;
  while (cinfo.next_scanline < cinfo.image_height) {
    // The library only reads the rows it is given.
    JSAMPROW row = const_cast<uint8_t*>(pixels) + static_cast<size_t>(cinfo.next_scanline) * rowBytes;
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return 0;
}

}  // namespace

uint8_t* ReadJpegFile(const char* path, int* width, int* height, uint16_t* channels) {
  codec::UniqueFile file = codec::OpenInputFile(path);
  if (!file) return nullptr;
  return DecodeJpeg(file.get(), width, height, channels);
}

int WriteJpegFile(FILE* stream, const uint8_t* pixels, int width, int height, uint16_t channels,
                  int quality, int noCopy) {
  if (stream == nullptr || pixels == nullptr) return -1;
  if (!WritableChannelCount(channels)) {
    fprintf(stderr, "JPEG writer: %d channels cannot be written (only 1 or 3)\n", channels);
    return -1;
  }
  return EncodeJpeg(stream, pixels, width, height, channels, quality, noCopy);
}

int GetJpegInfo(const char* path, int* width, int* height, uint16_t* channels) {
  codec::UniqueFile file = codec::OpenInputFile(path);
  if (!file) return -1;
  return DescribeJpeg(file.get(), width, height, channels);
}
