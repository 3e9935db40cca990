// Decrypting one encrypted file: into a new plaintext in the temporary folder
// (under the name stored in the file, with the stored modification time and
// attributes restored), or into a sink the caller supplies (the drag-out's
// memory file). Streams in 102,400-byte chunks with progress, lets one event
// through after each chunk and stops when the worker state asks it to.
// User-interface thread only.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "filemanager/encrypted_file.h"
#include "filemanager/worker_state.h"

class wxWindow;

namespace filemanager {

// Where decrypted content goes when the caller supplies the destination.
class PlaintextSink {
 public:
  virtual ~PlaintextSink() = default;
  // Writes all n bytes; false when that failed.
  virtual bool Write(const void* data, std::size_t n) = 0;
  virtual bool Flush() { return true; }
};

// A growing memory buffer as a sink.
class MemorySink : public PlaintextSink {
 public:
  bool Write(const void* data, std::size_t n) override;
  const std::vector<unsigned char>& data() const { return data_; }
  void Clear();

 private:
  std::vector<unsigned char> data_;
};

// What DecryptFileTo uses of the folder list.
struct DecryptContext {
  CDecryptReader* reader = nullptr;  // re-attached for every file
  const unsigned char* key = nullptr;  // the FileKey, 32 bytes
  std::string tempFolder;            // where plaintexts are created
  OperationHost* host = nullptr;     // progress, pump and worker state
};

// The longest name field accepted in an encrypted file, in bytes (a name is
// at most a few hundred UTF-16 units; anything longer is a damaged header).
constexpr std::size_t kMaxStoredNameBytes = 4096;

// True when a stored name may be used as a file name: not empty, not "." or
// "..", and free of "/", "\" and ":".
bool IsPlainStoredName(const std::string& name);

// Decrypts the encrypted file at path. Without a sink the result is the full
// path of the new plaintext (tempFolder + "/" + stored name), created private
// (0600) and never through a link; with a sink it is the stored name and the
// sink receives the content (it stays the caller's and is flushed, not closed).
// Returns "" on every failure: the file is missing, hidden, system or not a
// regular file; it cannot be opened (message 2029); it does not read under the
// key, its header is damaged, its stored size or name does not fit the file,
// or its stored name is not a plain file name; the plaintext cannot be created
// (an existing read-only or non-regular file of that name); the file ends
// before its stored size; a write fails (file-error report; the worker state
// becomes WORKER_STOP_REQUESTED); or the worker state asked to stop. A
// plaintext this call created is removed on every failure. The caller sets
// WORKER_DECRYPTING before and calls EndProgress afterwards.
std::string DecryptFileTo(const DecryptContext& context, const std::string& path, PlaintextSink* sink = nullptr);

// Whether an encrypted file can decrypt at all, judged from its header, its
// length and its stored name alone (nothing of the content is read or
// written): kDamaged when it does not read under key, its length does not
// fit what its header states, or its name does not decode to a usable file
// name; kUnreadable when it cannot be opened; kWhole otherwise.
enum class EncryptedFileState { kWhole, kUnreadable, kDamaged };
EncryptedFileState ExamineEncryptedFile(const std::string& path, const unsigned char* key);

// Tells the person that the encrypted file shown as label (at path) was not
// decrypted: that it is damaged or not encrypted under this registration
// when ExamineEncryptedFile says so, the general failure otherwise.
void ShowDecryptFailure(wxWindow* owner, const std::string& label, const std::string& path,
                        const unsigned char* key);

}  // namespace filemanager
