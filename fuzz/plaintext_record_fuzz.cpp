// Fuzz target of the private record of a ledger folder (an opened plaintext's
// or a drag-out's): any bytes in
// the record are read without a fault, and a record that is accepted names an
// absolute encrypted path and a plain file name.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "filemanager/decrypt_file.h"
#include "filemanager/plaintext_ledger.h"
#include "fuzz/memory_file.h"

namespace {

// The record is read from a folder and never through a link.
const std::string& ScratchFolder() {
  static const fuzz::ScratchFolder folder("selv-record-fuzz-");
  return folder.path();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& folder = ScratchFolder();
  if (folder.empty()) return 0;
  const std::string path = folder + "/" + filemanager::kPlaintextRecordName;
  ::unlink(path.c_str());
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
  filemanager::PlaintextRecord record;
  if (filemanager::ReadPlaintextRecord(folder, &record)) {
    if (record.encryptedPath.empty() || record.encryptedPath[0] != '/' ||
        !filemanager::IsPlainStoredName(record.plaintextName)) {
      std::abort();
    }
    filemanager::PlaintextChanged(folder, record);
    // Names and paths survive a rewrite whole, whatever bytes they hold.
    filemanager::PlaintextRecord again;
    if (filemanager::WritePlaintextRecord(folder, record) &&
        (!filemanager::ReadPlaintextRecord(folder, &again) || again.encryptedPath != record.encryptedPath ||
         again.displayName != record.displayName || again.plaintextName != record.plaintextName)) {
      std::abort();
    }
    // The version of the encrypted file it came from survives a rewrite whole.
    if (record.origin.known && filemanager::WritePlaintextRecord(folder, record) &&
        (!filemanager::ReadPlaintextRecord(folder, &again) || !again.origin.known ||
         again.origin.size != record.origin.size || again.origin.mtimeSeconds != record.origin.mtimeSeconds ||
         again.origin.mtimeNanoseconds != record.origin.mtimeNanoseconds ||
         again.origin.device != record.origin.device || again.origin.inode != record.origin.inode ||
         again.origin.digest != record.origin.digest)) {
      std::abort();
    }
    // So does where the encrypted file lies on its file system.
    if (record.location && filemanager::WritePlaintextRecord(folder, record) &&
        (!filemanager::ReadPlaintextRecord(folder, &again) || !again.location ||
         again.location->by != record.location->by || again.location->fileSystem != record.location->fileSystem ||
         again.location->pathWithin != record.location->pathWithin)) {
      std::abort();
    }
    // And the mount it was reached through, with the disk behind it.
    if (record.reachedThrough && filemanager::WritePlaintextRecord(folder, record) &&
        (!filemanager::ReadPlaintextRecord(folder, &again) || !again.reachedThrough ||
         again.reachedThrough->mountId != record.reachedThrough->mountId ||
         again.reachedThrough->mountPoint != record.reachedThrough->mountPoint ||
         again.reachedThrough->attachment != record.reachedThrough->attachment)) {
      std::abort();
    }
  }
  std::vector<filemanager::DragRecordFile> files;
  if (filemanager::ReadDragRecord(folder, &files)) {
    for (const filemanager::DragRecordFile& file : files) {
      if (file.relativePath.empty() || file.relativePath[0] == '/') std::abort();
    }
  }
  return 0;
}
