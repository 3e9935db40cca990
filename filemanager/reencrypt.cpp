#include "filemanager/reencrypt.h"

#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

#include <cryptopp/sha.h>

#include "filemanager/decrypt_file.h"
#include "filemanager/encrypted_file.h"
#include "filemanager/questions.h"

namespace filemanager {
namespace {

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The drop's questions, passed on, with a note of whether an answer gave
// the file up.
class RecordingQuestions : public DropQuestions {
 public:
  explicit RecordingQuestions(DropQuestions* inner) : m_inner(inner) {}
  int AskReplace(const std::string& name, unsigned char readOnly) override {
    return Note(m_inner->AskReplace(name, readOnly));
  }
  int AskCreateFolder(const std::string& name) override { return Note(m_inner->AskCreateFolder(name)); }
  int AskInaccessible(const std::string& name) override { return Note(m_inner->AskInaccessible(name)); }
  // Every answer to this question skips the file.
  int AskLongName(const std::string& name, int kind) override {
    m_declined = true;
    return m_inner->AskLongName(name, kind);
  }
  bool declined() const { return m_declined; }

 private:
  int Note(int answer) {
    if (answer != CONFIRM_YES && answer != CONFIRM_ALL) m_declined = true;
    return answer;
  }
  DropQuestions* m_inner;
  bool m_declined = false;
};

// Takes the digest of what is decrypted into it.
class DigestSink : public PlaintextSink {
 public:
  bool Write(const void* data, std::size_t n) override {
    m_sha.Update(static_cast<const CryptoPP::byte*>(data), n);
    m_size += n;
    return true;
  }
  std::string Hex() {
    unsigned char digest[CryptoPP::SHA1::DIGESTSIZE];
    m_sha.Final(digest);
    return DigestText(digest, sizeof digest);
  }
  std::uint64_t size() const { return m_size; }

 private:
  CryptoPP::SHA1 m_sha;
  std::uint64_t m_size = 0;
};

// Keeps the first file error that this thread reports about one
// encrypt-back's files for its lifetime, instead of showing it; every other
// report passes on to the reporter that was there (its state is shared, so
// a report already on its way on another thread finds it whole).
class FileErrorCapture {
 public:
  FileErrorCapture(const std::string& plaintextPath, const std::string& encryptedPath)
      : m_state(std::make_shared<State>()) {
    m_state->thread = std::this_thread::get_id();
    m_state->plaintext = plaintextPath;
    m_state->encrypted = encryptedPath;
    m_state->folder = FolderOf(encryptedPath);
    m_state->previous = platform::SetFileErrorReporter(
        [state = m_state](const platform::FileError& e, const std::string& text) { state->Report(e, text); });
  }
  ~FileErrorCapture() { platform::SetFileErrorReporter(m_state->previous); }
  FileErrorCapture(const FileErrorCapture&) = delete;
  FileErrorCapture& operator=(const FileErrorCapture&) = delete;

  platform::FileError first() {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->first;
  }

 private:
  struct State {
    std::thread::id thread;
    std::string plaintext, encrypted, folder;
    platform::FileErrorReporter previous;
    std::mutex mutex;
    platform::FileError first;

    void Report(const platform::FileError& e, const std::string& text) {
      const bool ours = std::this_thread::get_id() == thread &&
                        (e.path == plaintext || e.path == encrypted || FolderOf(e.path) == folder);
      if (ours) {
        std::lock_guard<std::mutex> lock(mutex);
        if (!first) first = e;
        return;
      }
      if (previous) {
        previous(e, text);
      } else {
        std::fprintf(stderr, "%s\n", text.c_str());
      }
    }
  };
  std::shared_ptr<State> m_state;
};

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_ino == b.st_ino && a.st_dev == b.st_dev && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

}  // namespace

bool EncryptedFileHolds(const std::string& path, const unsigned char* key, const FileState& state) {
  QuietOperationHost host;  // reading back: no progress, no pump, never stopped
  CDecryptReader reader;
  DigestSink sink;
  DecryptContext context{&reader, key, {}, &host};
  if (DecryptFileTo(context, path, &sink).empty()) return false;
  return sink.size() == state.size && sink.Hex() == state.digest;
}

EncryptBackResult EncryptBack(const std::string& plaintextPath, const std::string& encryptedPath,
                              OperationHost* ops, DropQuestions* questions, const unsigned char* key,
                              const std::string& shownFolder) {
  EncryptBackResult result;
  FileState before;
  if (!TakeFileState(plaintextPath, &before)) {
    struct stat st;
    // Removed meanwhile: there is nothing left to save back.
    result.outcome = ::lstat(plaintextPath.c_str(), &st) != 0 ? ReencryptOutcome::kGone : ReencryptOutcome::kFailed;
    return result;
  }
  struct stat old;
  const bool existed = ::lstat(encryptedPath.c_str(), &old) == 0;

  // The road of a drop onto the list: the same encryption and the list's
  // own questions. The changes go back into the file that was opened,
  // whatever its name.
  RecordingQuestions recording(questions);
  FileErrorCapture errors(plaintextPath, encryptedPath);
  DropEncryptor encryptor(ops, &recording);
  encryptor.SetNamedFailures(true);
  encryptor.SetKey(key);
  encryptor.SetShownFolder(shownFolder);
  encryptor.OnDrop({plaintextPath}, FolderOf(encryptedPath), encryptedPath);

  // Saved when the encrypted file was written anew and reads back as the
  // plaintext was when this began (and still is).
  struct stat now;
  EncryptedFileHeader header;
  if (::lstat(encryptedPath.c_str(), &now) == 0 && S_ISREG(now.st_mode) && (!existed || !SameFile(now, old)) &&
      ReadEncryptedHeader(encryptedPath, key, &header) && header.size == before.size &&
      header.modificationTime == before.mtimeSeconds && EncryptedFileHolds(encryptedPath, key, before)) {
    result.outcome = ReencryptOutcome::kSaved;
    result.saved = before;
    return result;
  }
  // A declined question, or an opened file that no longer reads under the
  // key (it is not replaced): the plaintext is kept for the user.
  if (recording.declined() || encryptor.refusedTargets() > 0) {
    result.outcome = ReencryptOutcome::kDeclined;
  } else if (ops->Worker().Get() == WORKER_CLOSE_REQUESTED) {
    result.outcome = ReencryptOutcome::kClosing;
  } else {
    result.outcome = ReencryptOutcome::kFailed;
    result.failure = errors.first();
  }
  return result;
}

void SettleEncryptBack(PlaintextLedger& ledger, const std::string& plaintextPath, const EncryptBackResult& result,
                       bool keepPlaintext) {
  const std::string folder = ledger.FolderOf(plaintextPath);
  if (folder.empty()) return;
  if (result.outcome == ReencryptOutcome::kSaved) ledger.MarkSaved(folder, result.saved);
  if (keepPlaintext) return;
  if (result.outcome == ReencryptOutcome::kSaved || result.outcome == ReencryptOutcome::kGone) ledger.Release(folder);
}

}  // namespace filemanager
