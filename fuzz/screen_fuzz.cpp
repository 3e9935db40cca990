// Screen files are outside input: the engine and the file manager read whatever
// lies in the screens folder. This target feeds arbitrary bytes to the screen
// file parser and, when it accepts them, reads every symbol, and sums the bytes
// with the engine's file checksum.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "keyglyph/screen_file.h"
#include "keyglyph/screens.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ScreenImage image;
  if (ParseScreenFile(data, size, &image) == ScreenFileStatus::kOk) {
    std::vector<std::uint8_t> symbol(screen_format::kSymbolBytes);
    for (int k = 0; k < image.symbolCount; ++k) CopyScreenSymbol(image, k, symbol.data());
  }
  // A small limit reaches the height check with short inputs too.
  ParseScreenFile(data, size, &image, 80);
  Checksum16(data, size);
  return 0;
}
