// TIFF files are outside input: the raw splitter walks whatever directory
// structure the bytes describe. This target writes the bytes into a private
// temporary folder, splits them there with a prefix inside that folder, and
// removes the folder with everything the split wrote.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/input_cap.h"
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
  // The splitter reports read errors on the standard output; keep the
  // fuzzer's own output readable.
  static const bool quiet = [] {
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      std::fflush(stdout);
      dup2(null, STDOUT_FILENO);
      close(null);
    }
    return true;
  }();
  (void)quiet;

  char pattern[] = "/tmp/tiff_split_fuzzXXXXXX";
  if (mkdtemp(pattern) == nullptr) return 0;
  const std::string dir = pattern;
  const std::string source = dir + "/source";
  if (FILE* f = std::fopen(source.c_str(), "wb")) {
    const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    if (std::fclose(f) == 0 && ok) SplitTiffRaw(source.c_str(), (dir + "/p").c_str());
  }
  RemoveFolder(dir);
  return 0;
}
