// The store's screen-file operations: saving through the shared screen-file
// format and the time rule. Reading lives in symbol_screen_load.cpp, so that
// code that never reads a picture file does not pull the picture readers in.
#include <cerrno>

#include "editor/symbol_screen.h"
#include "platform/sys/file.h"

namespace editor {

int CSymbolScreen::SaveBmp(const std::string& path) {
  if (!working_) return -1;
  if (count_ < 1) return 0;
  // Rows 0 to count x 80 - 1 of the working strip: slot k becomes band k.
  const std::vector<std::uint8_t> bytes = BuildScreenFile(working_.get(), count_);
  if (bytes.empty()) return -1;
  // A temporary name that does not end in ".bmp" (no listing ever shows it),
  // flushed and renamed over the screen: a failure leaves the old file whole.
  if (!platform::ReplaceFileContents(path, bytes.data(), bytes.size(), 0644)) return -2;
  if (NormalizeFileTime(path) != 0) return -4;
  modified_ = 0;
  return 0;
}

int CSymbolScreen::NormalizeFileTime(const std::string& path) {
  return NormalizeScreenFileTime(path) ? 0 : -1;
}

}  // namespace editor
