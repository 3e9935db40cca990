// GIF files are outside input: the editor reads whatever picture it is given.
// This target hands arbitrary bytes to our GIF reader (header parser, LZW
// decoder and interlacing sink) as a file kept in memory, with a small pixel
// cap so that every input runs fast, and to the header parser alone on a
// memory stream.
//
// The saved corpus holds a file of 66 KB (longest_code_repeated.gif: a 1 x 1
// picture whose data repeats its longest code 40,000 times after the picture
// is full), which pins that case; inputs of up to 1 MB (input_cap.h) leave
// room for longer bombs of the kind.
// refused_values_repeated.gif is the same shape at minimum code size 11 with
// strings of the value 300, which the picture refuses, so it never fills.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/input_cap.h"
#include "fuzz/memory_file.h"
#include "image/gif_read.h"
#include "image/pixel_limit.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  return fuzz::AllowInputsUpTo(argc, argv, fuzz::kBombInputCap);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool capped = (SetImagePixelLimit(1 << 18), true);
  (void)capped;

  const fuzz::MemoryFile file("gif_read_fuzz", data, size);
  if (file.fd >= 0) {
    int w = 0, h = 0, xres = 0, yres = 0;
    uint16_t channels = 0;
    std::free(ReadGifFile(file.path.c_str(), &w, &h, &xres, &yres, &channels));
  }

  if (size == 0) return 0;
  FILE* stream = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (stream == nullptr) return 0;
  GifReadContext ctx;
  ctx.stream = stream;
  ReadGifHeader(&ctx);
  std::fclose(stream);
  return 0;
}
