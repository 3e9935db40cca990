// JPEG files are outside input: the lossless transform hands their bytes to
// the JPEG library's coefficient reader. This target writes the bytes into a
// private temporary folder and transforms them there with a code taken from
// the input's length, then removes the folder.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "image/convert.h"
#include "image/pixel_limit.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Keep forged sizes within what a fuzzing process can hold.
  static const bool limited = [] {
    SetImagePixelLimit(4 * 1000 * 1000);
    return true;
  }();
  (void)limited;

  char pattern[] = "/tmp/jpeg_transform_fuzzXXXXXX";
  if (mkdtemp(pattern) == nullptr) return 0;
  const std::string dir = pattern;
  const std::string source = dir + "/source.jpg";
  const std::string target = dir + "/target.jpg";
  if (FILE* f = std::fopen(source.c_str(), "wb")) {
    const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    if (std::fclose(f) == 0 && ok) {
      TransformJpegLossless(source.c_str(), target.c_str(), 1 + static_cast<int>(size % 7));
    }
  }
  unlink(target.c_str());
  unlink(source.c_str());
  rmdir(dir.c_str());
  return 0;
}
