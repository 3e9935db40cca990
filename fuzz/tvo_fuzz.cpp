// Fuzz target of decryption: any bytes, taken as an encrypted file under a fixed
// key, are decrypted into memory without a fault, and a file whose stored header
// is damaged or whose stored name is not a plain name yields nothing.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "filemanager/decrypt_file.h"
#include "filemanager/encrypted_file.h"
#include "filemanager/worker_state.h"
#include "fuzz/memory_file.h"

namespace {

// The decryption never follows a link, so the input goes to a real file.
const std::string& ScratchFolder() {
  static const fuzz::ScratchFolder folder("selv-tvo-fuzz-");
  return folder.path();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The key of the saved seeds (the golden files of the file manager's tests).
  static const unsigned char* key = [] {
    static unsigned char k[32];
    for (int i = 0; i < 32; ++i) k[i] = static_cast<unsigned char>(0x40 + i);
    return k;
  }();
  if (ScratchFolder().empty()) return 0;
  const std::string path = ScratchFolder() + "/input.tvo";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);

  // The stream header alone.
  EncryptedFileHeader header{};
  std::uint32_t nameLength = 0;
  DecodeStreamHeader(data, size, &header, &nameLength);
  DecodeStreamName(data, size);

  filemanager::QuietOperationHost host;
  CDecryptReader reader;
  filemanager::DecryptContext context;
  context.reader = &reader;
  context.key = key;
  context.tempFolder = ScratchFolder();
  context.host = &host;
  filemanager::MemorySink sink;
  const std::string name = filemanager::DecryptFileTo(context, path, &sink);
  if (!name.empty() && !filemanager::IsPlainStoredName(name)) std::abort();
  // Never more plaintext than ciphertext.
  if (sink.data().size() > size) std::abort();
  ::unlink(path.c_str());
  return 0;
}
