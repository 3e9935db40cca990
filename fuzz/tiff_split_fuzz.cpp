// TIFF files are outside input: the raw splitter walks whatever directory
// structure the bytes describe. This target writes the bytes into a private
// temporary folder, splits them there with a prefix inside that folder, and
// removes the folder with everything the split wrote.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/input_cap.h"
#include "fuzz/memory_file.h"
#include "image/tiff_split.h"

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

  fuzz::WithSourceInScratch(data, size, "tiff_split_fuzz-", [](const std::string& source, const std::string& dir) {
    SplitTiffRaw(source.c_str(), (dir + "/p").c_str());
  });
  return 0;
}
