// BMP files are outside input: the editor reads whatever picture it is given.
// This target hands arbitrary bytes to the BMP reader as a file (kept in
// memory), with a small pixel cap so that every input runs fast, and to the
// header reader and the row decoders on a memory stream.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/memory_file.h"
#include "image/bmp.h"
#include "image/pixel_limit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool capped = (SetImagePixelLimit(1 << 18), true);
  (void)capped;

  const fuzz::MemoryFile file("bmp_read_fuzz", data, size);
  if (file.fd >= 0) {
    int w = 0, h = 0, xres = 0, yres = 0;
    uint16_t channels = 0;
    std::free(ReadBmpFile(file.path.c_str(), &w, &h, &xres, &yres, &channels));
  }

  // The header reader and a row decoder straight on the bytes, as the
  // information functions use them.
  if (size == 0) return 0;
  FILE* stream = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (stream == nullptr) return 0;
  int w = 0, h = 0, bits = 0, colors = 0, compression = 0, core = 0;
  if (ReadBmpHeader(stream, &w, &h, &bits, &colors, &compression, &core) &&
      int64_t{w} * h <= 4096) {
    uint8_t* out = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(w) * h * 3));
    if (out != nullptr) {
      switch (bits) {
        case 32: ReadBmpRows32(stream, out, w, h, colors, compression, core); break;
        case 24: ReadBmpRows24(stream, out, w, h, colors, compression, core); break;
        case 16: ReadBmpRows16(stream, out, w, h, colors, compression, core); break;
        case 8: ReadBmpRows8(stream, out, w, h, colors, compression, core); break;
        case 4: ReadBmpRows4(stream, out, w, h, colors, compression, core); break;
        case 1: ReadBmpRows1(stream, out, w, h, colors, compression, core); break;
      }
      std::free(out);
    }
  }
  std::fclose(stream);
  return 0;
}
