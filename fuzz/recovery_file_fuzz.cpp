// The editor's recovery file is read back at start from the data folder, where
// anything may lie. Inputs whose first byte is even are the file itself; with an
// odd first byte the rest follows the magic and two strips of zero bytes, so
// that short inputs reach the count, flag, values, fields and name. The file is
// a memory file read through its /proc path: nothing is left in a folder (the
// reader's deletion of a damaged file fails there, harmlessly). A file that
// is restored must hand over only values within their ranges.
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "editor/grid.h"
#include "editor/recovery_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const std::string path = [] {
    const int fd = memfd_create("recovery_file_fuzz", MFD_CLOEXEC);
    return fd < 0 ? std::string() : "/proc/self/fd/" + std::to_string(fd);
  }();
  if (path.empty()) return 0;
  std::vector<std::uint8_t> file;
  if (data[0] % 2 == 0) {
    file.assign(data + 1, data + size);
  } else {
    file.assign(editor::kRecoveryMagic, editor::kRecoveryMagic + editor::kRecoveryMagicBytes);
    file.resize(file.size() + 2 * editor::kStripBytes, 0);
    file.insert(file.end(), data + 1, data + size);
  }
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(file.data(), 1, file.size(), f);
  std::fclose(f);
  editor::CSymbolScreen store;
  editor::RecoveryState state;
  if (editor::LoadRecoveryFile(path, store, &state) == 0) {
    // What a restored file hands the editor is always in range: a stray flag,
    // slider value, size, current cell or count copy is brought into range,
    // never passed on.
    if (store.IsModified() != 0 && store.IsModified() != 1) std::abort();
    if (state.size_index < 0 || state.size_index >= editor::kScreenSizeCount) std::abort();
    if (state.current_cell < 0 || state.current_cell >= editor::GeometryOf(state.size_index).Cells()) std::abort();
    if (state.count_copy < 0 || state.count_copy > editor::MAX_SYMBOLS) std::abort();
    for (int k = 0; k < editor::MAX_SYMBOLS; ++k) {
      const bool used = k < store.GetCount();
      if (store.Brightness(k) < -128 || store.Brightness(k) > 127 || (!used && store.Brightness(k) != 0)) std::abort();
      for (int v : {store.Grayscale(k), store.Sepia(k), store.Soften(k)}) {
        if (v < 0 || v > 255 || (!used && v != 0)) std::abort();
      }
    }
  }
  return 0;
}
