/*
 * Stores the editing state as one untagged stream and reads it back in the same order, so a change
 * to the sequence in one function must be made in the other too. FileSink and FileSource adapt a
 * platform file to the byte streams that the store and the integer helpers work on. Saving
 * collects the result of all writes and then either commits or abandons the replacement. Loading
 * fills the store early, while *state is assigned after the last read has succeeded.
 */
#include "editor/recovery_file.h"

#include <cstdio>
#include <cstring>

#include "editor/grid.h"
#include "editor/screen_names.h"
#include "platform/sys/file.h"

namespace editor {
namespace {

// Borrows the file by reference, so the file must outlive the sink.
class FileSink : public ByteSink {
 public:
  explicit FileSink(platform::File& f) : f_(f) {}
  bool Write(const void* data, std::size_t n) override { return f_.Write(data, n); }

 private:
  platform::File& f_;
};

class FileSource : public ByteSource {
 public:
  explicit FileSource(platform::File& f) : f_(f) {}
  bool Read(void* data, std::size_t n) override {
    // Read reports how many bytes came; fewer than n, as at the end of a cut-off file, counts as
    // failure. This is how a short file is noticed at whichever field it ends.
    return f_.Read(data, n) == static_cast<long long>(n);
  }

 private:
  platform::File& f_;
};

}  // namespace

int SaveRecoveryFile(const std::string& path, const CSymbolScreen& store, const RecoveryState& state) {
  // The loader takes a longer name for damage and deletes the file, so such a state is refused
  // here, before anything is opened.
  if (state.name.size() > static_cast<std::size_t>(kMaxRecoveryNameBytes)) return -1;
  // Mode 0600 lets the owner alone read and write the file.
  platform::ReplacingFile out(path, 0600);
  if (!out.Open()) return -1;
  FileSink sink(out.file());
  // The chain stops at the first failed write, and its order is the file's layout. The name's
  // length goes before its bytes because no terminator marks their end.
  const bool ok = sink.Write(kRecoveryMagic, kRecoveryMagicBytes) && store.Serialize(sink) == 0 &&
                  WriteInt32(sink, state.count_copy) && WriteInt32(sink, state.current_cell) &&
                  WriteInt32(sink, state.size_index) &&
                  WriteInt32(sink, static_cast<std::int32_t>(state.name.size())) &&
                  (state.name.empty() || sink.Write(state.name.data(), state.name.size()));
  if (!ok) {
    out.Abandon();
    return -1;
  }
  return out.Commit() ? 0 : -1;
}

int LoadRecoveryFile(const std::string& path, CSymbolScreen& store, RecoveryState* state) {
  platform::File in;
  if (!platform::OpenRegularFileForReading(path, &in)) return -1;
  // Closes the file before removing it and returns -1, so that a check can end the load in one
  // expression. It is defined after the open, hence a file that could not be opened is not
  // removed.
  auto damaged = [&] {
    in.Close();
    std::remove(path.c_str());
    return -1;
  };
  FileSource src(in);
  char magic[kRecoveryMagicBytes];
  // The magic is stored without a terminating zero, so it is compared by length and not as a C
  // string.
  if (!src.Read(magic, sizeof magic) || std::memcmp(magic, kRecoveryMagic, sizeof magic) != 0) return damaged();
  if (store.Deserialize(src) != 0) return damaged();
  std::int32_t count_copy = 0, current = 0, size_index = 0, n = 0;
  if (!ReadInt32(src, &count_copy) || !ReadInt32(src, &current) || !ReadInt32(src, &size_index)) return damaged();
  // The pictures are whole: a stray size, current cell or count copy is
  // brought into range rather than costing them (the default size, the
  // nearest cell of the grid, the store's own count).
  if (count_copy < 0 || count_copy > MAX_SYMBOLS) count_copy = store.GetCount();
  if (size_index < 0 || size_index >= kScreenSizeCount) size_index = kDefaultScreenSize;
  // The size must be in range before its geometry is looked up, and the cell is then fitted to
  // that grid: with size 0 ("4x4", 16 cells) a stored cell of 40 becomes 15.
  const int cells = GeometryOf(size_index).Cells();
  if (current < 0) current = 0;
  if (current >= cells) current = cells - 1;
  // A negative length is damage, never an allocation.
  if (!ReadInt32(src, &n) || n < 0 || n > kMaxRecoveryNameBytes) return damaged();
  // n is between 0 and 259 by now, so the cast cannot wrap and the buffer stays small.
  std::string name(static_cast<std::size_t>(n), '\0');
  if (n > 0 && !src.Read(name.data(), name.size())) return damaged();
  state->count_copy = count_copy;
  state->current_cell = current;
  state->size_index = size_index;
  state->name_restored = n > 0 && IsValidScreenName(name);
  // When the name is left out, state->name keeps what the caller had in it, so name_restored has
  // to be looked at first.
  if (state->name_restored) state->name = std::move(name);
  return 0;
}

}  // namespace editor
