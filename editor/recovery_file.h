// The recovery file "sigil_crafter3.dat" in the data folder: the editing
// state written after symbols are added, offered back after a crash.
//
//   offset      size       content
//   0           24         "SigilCrafterTempFile0150" (no terminating zero)
//   24          1,475,592  the store block (CSymbolScreen::Serialize)
//   1,475,616   4          the dialog's count copy
//   1,475,620   4          the current cell
//   1,475,624   4          the size choice (0 "4x4" .. 3 "8x8")
//   1,475,628   4          n, the screen name's length in bytes (0 to 259)
//   1,475,632   n          the screen name (UTF-8), no terminating zero
// Every int is 32-bit little-endian. No windows; user-interface thread.
#pragma once

#include <cstddef>
#include <string>

#include "editor/symbol_screen.h"

namespace editor {

inline constexpr char kRecoveryMagic[] = "SigilCrafterTempFile0150";
inline constexpr std::size_t kRecoveryMagicBytes = sizeof(kRecoveryMagic) - 1;  // 24
inline constexpr std::size_t kRecoveryFixedBytes = kRecoveryMagicBytes + kSerializedBytes + 4 + 4 + 4 + 4;  // 1,475,632
inline constexpr int kMaxRecoveryNameBytes = 259;

// The dialog's part of the state.
struct RecoveryState {
  int count_copy = 0;
  int current_cell = 0;
  int size_index = 3;
  std::string name;
  bool name_restored = false;  // after a load: false when the name was left out
};

// Writes the file through a temporary name renamed over path. 0, or -1 when
// it could not be written (an existing file is then left whole).
int SaveRecoveryFile(const std::string& path, const CSymbolScreen& store, const RecoveryState& state);

// Reads the file into the store and *state. 0 when the state was restored; -1
// when the file cannot be opened (it stays), or is damaged: short, another
// magic, a store count outside 0 to 64, a name length outside 0 to 259. A
// damaged file is deleted. Stray values beside whole pictures are brought
// into range and the rest restored: flags and slider values of the store
// block (CSymbolScreen::Deserialize), a size index outside 0 to 3 (the
// default size), a current cell outside the grid (the nearest cell), a count
// copy outside 0 to 64 (the store's count). A name that is no valid screen
// name is left out (name_restored false).
int LoadRecoveryFile(const std::string& path, CSymbolScreen& store, RecoveryState* state);

}  // namespace editor
