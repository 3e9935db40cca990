// TIFF documents are outside input: the libtiff splitter copies every
// directory's tags and still-compressed strips or tiles into page files, and
// turns a picture that is no page into a bilevel fax page through the
// conversion. This target writes the bytes into a private temporary folder,
// splits them there with SplitTiffPages and a prefix inside that folder, and
// removes the folder with everything the split wrote. Inputs of up to 1 MB
// (input_cap.h) leave room for directory and decompression bombs.
#include <dirent.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <tiffio.h>

#include "fuzz/input_cap.h"
#include "image/pixel_limit.h"
#include "image/tiff_split.h"

namespace {

void RemoveFolder(const std::string& dir) {
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") unlink((dir + "/" + name).c_str());
    }
    closedir(d);
  }
  rmdir(dir.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  return fuzz::AllowInputsUpTo(argc, argv, fuzz::kBombInputCap);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // libtiff's messages would bury the fuzzer's own; a small pixel cap keeps
  // the fax-page conversion quick.
  static const bool quiet =
      (SetImagePixelLimit(1 << 20), TIFFSetWarningHandler(nullptr), TIFFSetErrorHandler(nullptr), true);
  (void)quiet;

  char pattern[] = "/tmp/tiff_pages_fuzzXXXXXX";
  if (mkdtemp(pattern) == nullptr) return 0;
  const std::string dir = pattern;
  const std::string source = dir + "/source";
  if (FILE* f = std::fopen(source.c_str(), "wb")) {
    const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    if (std::fclose(f) == 0 && ok) SplitTiffPages(source.c_str(), (dir + "/p").c_str());
  }
  RemoveFolder(dir);
  return 0;
}
