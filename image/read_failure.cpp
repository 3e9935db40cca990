#include "image/read_failure.h"

#include <csetjmp>
#include <cstdio>

#include <unistd.h>

#include <jpeglib.h>
#include <jerror.h>

#include "image/codec_util.h"
#include "image/tiff_input.h"
#include "image/image_file.h"
#include "image/image_raii.h"
#include "image/jpeg_decompress.h"
#include "image/pixel_limit.h"

namespace {

struct HeaderErrorManager {
  jpeg_error_mgr pub;  // first, so that the library's pointer is ours too
  jmp_buf jump;
  int code;
};

// Keeps the code of the library's error and goes back; prints nothing (the
// failed read has already printed the library's message).
[[noreturn]] void HeaderErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<HeaderErrorManager*>(cinfo->err);
  err->code = err->pub.msg_code;
  longjmp(err->jump, 1);
}

void QuietMessage(j_common_ptr) {}

// Error codes of a JPEG file whose kind the library cannot decode, as opposed
// to one that is damaged.
bool IsUnsupportedJpegCode(int code) {
  switch (code) {
    case JERR_BAD_PRECISION:
    case JERR_SOF_UNSUPPORTED:  // lossless, hierarchical
    case JERR_NOT_COMPILED:
    case JERR_ARITH_NOTIMPL:
    case JERR_CONVERSION_NOTIMPL:
    case JERR_NOTIMPL:
    case JERR_COMPONENT_COUNT:
      return true;
    default:
      return false;
  }
}

// The header of a JPEG file read again, the library's error code kept. No C++
// objects with destructors in this frame: the library jumps back into it.
ImageReadFailure ExplainJpeg(FILE* stream) {
  jpeg_decompress_struct cinfo;
  HeaderErrorManager err;
  err.code = 0;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    if (err.code == JERR_OUT_OF_MEMORY) return IMAGE_READ_NO_MEMORY;
    return IsUnsupportedJpegCode(err.code) ? IMAGE_READ_UNSUPPORTED : IMAGE_READ_UNREADABLE;
  }
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = HeaderErrorExit;
  err.pub.output_message = QuietMessage;
  jpeg_create_decompress(&cinfo);
  jpeg_stdio_src(&cinfo, stream);
  jpeg_read_header(&cinfo, TRUE);
  // The readers' refusals from the headers: components, size, coefficients,
  // scans that cost too much; scans that send again what was sent are damage.
  const codec::JpegRefusal why =
      codec::CheckJpegHeader(cinfo, codec::JpegHoldsAllCoefficients(cinfo), codec::JpegFileBytes{stream});
  jpeg_destroy_decompress(&cinfo);
  return why == codec::JpegRefusal::kNone || why == codec::JpegRefusal::kScanResent ? IMAGE_READ_UNREADABLE
                                                                                     : IMAGE_READ_UNSUPPORTED;
}

// The TIFF reader takes strips of one plane with up to 8 bits per sample in
// gray or RGB, within the pixel limit also after the aspect correction.
ImageReadFailure ExplainTiff(const char* path) {
  int w = 0, h = 0, xr = 1, yr = 1;
  uint16_t bits = 1, samples = 1, photometric = 1;
  if (GetTiffInfo(path, &w, &h, &xr, &yr, &bits, &samples, &photometric) != 0) return IMAGE_READ_UNREADABLE;
  int64_t stretched = h;
  if (bits == 0 || bits > 8 || photometric > 2 || !ImageSizeAllowed(w, h) ||
      !TiffStretchAllowed(w, h, xr, yr, samples, &stretched)) {
    return IMAGE_READ_UNSUPPORTED;
  }
  raii::UniqueTiff tif = codec::OpenTiffInput(path);
  if (!tif) return IMAGE_READ_UNREADABLE;
  uint16_t planar = PLANARCONFIG_CONTIG;
  TIFFGetField(tif.get(), TIFFTAG_PLANARCONFIG, &planar);
  if (planar != PLANARCONFIG_CONTIG || TIFFIsTiled(tif.get())) return IMAGE_READ_UNSUPPORTED;
  return IMAGE_READ_UNREADABLE;
}

// The size in a PNG file's IHDR chunk, read from its bytes (the PNG reader
// refuses a picture over the pixel limit already at its header). 0 or -1.
int PngHeaderSize(const char* path, int64_t* width, int64_t* height) {
  codec::UniqueFile file = codec::OpenInputFile(path);
  unsigned char b[24];
  if (!file || fread(b, 1, sizeof b, file.get()) != sizeof b) return -1;
  static const unsigned char kIhdr[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  for (size_t i = 0; i < sizeof kIhdr; ++i) {
    if (b[i] != kIhdr[i]) return -1;
  }
  auto be32 = [&](int at) {
    return int64_t{b[at]} << 24 | int64_t{b[at + 1]} << 16 | int64_t{b[at + 2]} << 8 | int64_t{b[at + 3]};
  };
  *width = be32(16);
  *height = be32(20);
  return 0;
}

// True when the BMP file's info header stores its rows top-down (a negative
// height), which the BMP reader does not take.
bool BmpIsTopDown(const char* path) {
  codec::UniqueFile file = codec::OpenInputFile(path);
  unsigned char b[26];
  if (!file || fread(b, 1, sizeof b, file.get()) != sizeof b) return false;
  const uint32_t headerSize = b[14] | b[15] << 8 | b[16] << 16 | static_cast<uint32_t>(b[17]) << 24;
  // The 12-byte core header has an unsigned 16-bit height.
  return headerSize >= 40 && (b[25] & 0x80) != 0;
}

}  // namespace

ImageReadFailure ExplainImageReadFailure(const char* path) {
  if (ImageReadRanOutOfMemory()) return IMAGE_READ_NO_MEMORY;
  const ImageType type = ImageFileType(path);
  // A big-endian TIFF or a BigTIFF is a picture of a kind not read, not damage.
  if (type == IMG_NONE) return TiffKindNotRead(path) != nullptr ? IMAGE_READ_UNSUPPORTED : IMAGE_READ_UNREADABLE;
  if (type == IMG_TIFF) return ExplainTiff(path);
  if (type == IMG_JPEG) {
    codec::UniqueFile file = codec::OpenInputFile(path);
    return file ? ExplainJpeg(file.get()) : IMAGE_READ_UNREADABLE;
  }
  int64_t w = 0, h = 0;
  int r = -1;
  if (type == IMG_PNG) r = PngHeaderSize(path, &w, &h);
  int iw = 0, ih = 0;
  if (type == IMG_GIF) r = GetGifInfo(path, &iw, &ih, nullptr);
  if (type == IMG_BMP) {
    if (BmpIsTopDown(path)) return IMAGE_READ_UNSUPPORTED;
    r = GetBmpInfo(path, &iw, &ih, nullptr);
  }
  if (type != IMG_PNG) {
    w = iw;
    h = ih;
  }
  if (r != 0) return IMAGE_READ_UNREADABLE;
  return ImageSizeAllowed(w, h) ? IMAGE_READ_UNREADABLE : IMAGE_READ_UNSUPPORTED;
}

uint8_t* ReadImageFileEx(const char* path, int* width, int* height, uint16_t* channels,
                         ImageReadFailure* failure) {
  ClearImageReadNote();
  uint8_t* picture = ReadImageFile(path, width, height, channels);
  const ImageReadFailure why = picture != nullptr ? IMAGE_READ_OK : ExplainImageReadFailure(path);
  if (failure != nullptr) *failure = why;
  return picture;
}
