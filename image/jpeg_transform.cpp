// Lossless turning and flipping of JPEG files through libturbojpeg's
// transform: the coefficients are rearranged without decoding the pixels,
// partial edge blocks that cannot be moved are trimmed away, and the source's
// extra markers (comments, application markers) are copied.
#include <turbojpeg.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "image/codec_util.h"
#include "image/convert.h"
#include "image/image_raii.h"
#include "image/jpeg_decompress.h"
#include "image/output_file.h"

namespace {

constexpr int kResultSourceFailed = -1;
constexpr int kResultTargetFailed = -2;
constexpr int kResultTransformFailed = -4;

// Largest JPEG file read into memory for a transform.
constexpr long kMaxJpegFileSize = 1L << 30;

struct HandleCloser {
  void operator()(void* h) const { tjDestroy(h); }
};
struct TjFree {
  void operator()(unsigned char* p) const { tjFree(p); }
};

bool ReadWhole(FILE* f, std::vector<unsigned char>* bytes) {
  if (std::fseek(f, 0, SEEK_END) != 0) return false;
  const long size = std::ftell(f);
  if (size < 0 || size > kMaxJpegFileSize || std::fseek(f, 0, SEEK_SET) != 0) return false;
  bytes->resize(static_cast<size_t>(size));
  return size == 0 || std::fread(bytes->data(), 1, bytes->size(), f) == bytes->size();
}

// The source's headers read as the readers read them, before the transform
// allocates: refused when it has components no reader takes, is over the
// size limit, its coefficients, which a transform holds for every file
// (and a quarter turn a second time, turned), would pass their bound, or its
// scans would make the library pass over them too often. No C++
// objects in this frame: the library jumps back into it.
bool SourceAcceptable(const unsigned char* data, size_t size) {
  jpeg_decompress_struct cinfo;
  codec::JpegErrorManager err;
  codec::JpegProgress progress;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  codec::SetUpJpegDecompress(&cinfo, &err, &progress, data, static_cast<unsigned long>(size));
  jpeg_read_header(&cinfo, TRUE);
  const bool accepted =
      codec::AcceptJpegHeader(cinfo, true, codec::JpegFileBytes{nullptr, data, static_cast<unsigned long>(size)});
  jpeg_destroy_decompress(&cinfo);
  return accepted;
}

bool WriteWhole(const char* path, const unsigned char* data, unsigned long size) {
  FILE* f = std::fopen(path, "wb");
  if (f == nullptr) return false;
  const bool wrote = std::fwrite(data, 1, size, f) == size;
  return (std::fclose(f) == 0) && wrote;
}

}  // namespace

int TransformJpegLossless(const char* source, const char* target, int code) {
  static constexpr int kOperations[8] = {TJXOP_NONE,    TJXOP_ROT180, TJXOP_ROT90,
                                         TJXOP_ROT270,  TJXOP_VFLIP,  TJXOP_HFLIP,
                                         TJXOP_TRANSPOSE, TJXOP_TRANSVERSE};
  if (code < JPEG_TRANSFORM_ROT_180 || code > JPEG_TRANSFORM_TRANSVERSE) {
    return kResultTransformFailed;
  }
  std::vector<unsigned char> input;
  {
    // A pipe or a device as the source is refused, never waited on.
    raii::UniqueFile in = codec::OpenInputFile(source);
    if (!in || !ReadWhole(in.get(), &input)) return kResultSourceFailed;
  }
  if (target == nullptr) return kResultTargetFailed;
  if (IsSameFile(source, target)) {
    std::fprintf(stderr, "%s: output is the same file as the input; not written\n", target);
    return kResultTargetFailed;
  }
  ReplacementFile out;
  if (!out.Open(target)) return kResultTargetFailed;

  // A forged header must not make the library allocate for a huge picture.
  if (!SourceAcceptable(input.data(), input.size())) {
    std::fprintf(stderr, "%s: not transformed\n", source);
    return kResultTransformFailed;
  }
  std::unique_ptr<void, HandleCloser> handle(tjInitTransform());
  if (!handle) return kResultTransformFailed;
  tjtransform transform{};
  transform.op = kOperations[code];
  transform.options = TJXOPT_TRIM;
  unsigned char* result = nullptr;
  unsigned long resultSize = 0;
  // Warnings (damaged data) stop the transform like errors, so that only a
  // clean result ever replaces the target; progressive files are held to a
  // bounded number of scans.
  const int status = tjTransform(handle.get(), input.data(), input.size(), 1, &result,
                                 &resultSize, &transform,
                                 TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS);
  std::unique_ptr<unsigned char, TjFree> owned(result);
  if (status != 0) {
    std::fprintf(stderr, "%s: %s\n", source, tjGetErrorStr2(handle.get()));
    return kResultTransformFailed;
  }
  if (!WriteWhole(out.path(), owned.get(), resultSize) || !out.Commit()) {
    return kResultTargetFailed;
  }
  return 0;
}
