// TIFF documents are outside input: the libtiff splitter copies every
// directory's tags and still-compressed strips or tiles into page files, and
// turns a picture that is no page into a bilevel fax page through the
// conversion. This target writes the bytes into a private temporary folder,
// splits them there with SplitTiffPages and a prefix inside that folder, and
// removes the folder with everything the split wrote. Inputs of up to 1 MB
// (input_cap.h) leave room for directory and decompression bombs.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <tiffio.h>

#include "fuzz/input_cap.h"
#include "fuzz/memory_file.h"
#include "image/pixel_limit.h"
#include "image/tiff_split.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  return fuzz::AllowInputsUpTo(argc, argv, fuzz::kBombInputCap);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // libtiff's messages would bury the fuzzer's own; a small pixel cap keeps
  // the fax-page conversion quick.
  static const bool quiet =
      (SetImagePixelLimit(1 << 20), TIFFSetWarningHandler(nullptr), TIFFSetErrorHandler(nullptr), true);
  (void)quiet;

  fuzz::WithSourceInScratch(data, size, "tiff_pages_fuzz-", [](const std::string& source, const std::string& dir) {
    SplitTiffPages(source.c_str(), (dir + "/p").c_str());
  });
  return 0;
}
