#include "filemanager/reencrypt.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <sys/stat.h>

#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include <cryptopp/sha.h>

#include "filemanager/decrypt_file.h"
#include "filemanager/edit_watch.h"
#include "filemanager/encrypted_file.h"
#include "filemanager/questions.h"
#include "filemanager/resources/string_ids.h"
#include "platform/sys/paths.h"
#include "platform/ui/string_table.h"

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
  // stillAskedAbout tells, after a Yes about a stick or share attached
  // again, whether the file there is still the version the question was
  // about.
  RecordingQuestions(DropQuestions* inner, bool replaceConfirmed, bool attachedAgain,
                     std::function<bool()> stillAskedAbout)
      : m_inner(inner),
        m_replaceConfirmed(replaceConfirmed),
        m_attachedAgain(attachedAgain),
        m_stillAskedAbout(std::move(stillAskedAbout)) {}
  int AskReplace(const std::string& name, const std::string& folder, unsigned char readOnly,
                 bool attachedAgain) override {
    // Answered already, in the words of the start-up question; a read-only
    // file, or one of a stick or share attached again, is still asked about.
    if (m_replaceConfirmed && readOnly != 1 && !m_attachedAgain) return CONFIRM_YES;
    const int answer = Note(m_inner->AskReplace(name, folder, readOnly, attachedAgain || m_attachedAgain));
    // The person took their time: the stick may have been swapped or its
    // file written meanwhile. The Yes was for the version the edit began
    // from, and reaches no other.
    if (m_attachedAgain && (answer == CONFIRM_YES || answer == CONFIRM_ALL) && m_stillAskedAbout &&
        !m_stillAskedAbout()) {
      m_changedWhileAsked = true;
      return CONFIRM_NO;
    }
    return answer;
  }
  // True when a Yes came after the file there became another version.
  bool changedWhileAsked() const { return m_changedWhileAsked; }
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
  bool m_replaceConfirmed;
  bool m_attachedAgain;
  std::function<bool()> m_stillAskedAbout;
  bool m_changedWhileAsked = false;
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

std::string NameOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

OriginCheck CheckOrigin(const std::string& encryptedPath, const unsigned char* key, const PlaintextRecord* record,
                        const FileState* current) {
  if (!Exists(encryptedPath)) return OriginCheck::kGone;
  EncryptedFileHeader header;
  if (!ReadEncryptedHeader(encryptedPath, key, &header)) return OriginCheck::kOtherKey;
  if (!record) return OriginCheck::kNewer;
  if (IsSameVersion(encryptedPath, record->origin)) return OriginCheck::kSameVersion;
  // Another version that holds exactly what the plaintext started from (a
  // copy saved back unchanged, a record of an older run), or exactly what
  // the plaintext is now: nothing in it would be lost.
  if (current && !current->digest.empty() && header.size == current->size &&
      EncryptedFileHolds(encryptedPath, key, *current)) {
    return OriginCheck::kSameVersion;
  }
  if (!record->digest.empty()) {
    const FileState baseline{record->size, record->mtimeSeconds, record->mtimeNanoseconds, record->digest};
    return EncryptedFileHolds(encryptedPath, key, baseline) ? OriginCheck::kSameVersion : OriginCheck::kNewer;
  }
  // The oldest records: the plaintext was given the stored size and time.
  if (!record->origin.known && header.size == record->size && header.modificationTime == record->mtimeSeconds) {
    return OriginCheck::kSameVersion;
  }
  return OriginCheck::kNewer;
}

std::string BesideName(const std::string& encryptedPath, std::time_t now,
                       const std::optional<platform::NameLimit>& nameLimit) {
  const std::string folder = FolderOf(encryptedPath);
  std::string name = NameOf(encryptedPath);
  std::string ending;
  const std::string stripped = StripTvoEnding(name);
  if (stripped != name) {
    ending = name.substr(stripped.size());
    name = stripped;
  }
  const std::string tvoEnding = ending;
  // "plan.txt" -> "plan" and ".txt"; a name that starts with its only dot
  // keeps it.
  const auto dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) {
    ending = name.substr(dot) + ending;
    name = name.substr(0, dot);
  }
  struct tm local;
  if (!::localtime_r(&now, &local)) return {};
  char when[64];
  std::snprintf(when, sizeof when, "%04d-%02d-%02d %02d.%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                local.tm_hour, local.tm_min);
  std::string changes = platform::ui::LoadString(IDS_CHANGES_OF);
  const auto mark = changes.find("%s");
  if (mark != std::string::npos) changes.replace(mark, 2, when);
  // The name must fit in the folder, as its file system counts (bytes, and
  // UTF-16 units on FAT): a long name is shortened by whole characters, and
  // an inner ending too long to keep goes into what is shortened; the words
  // and the encrypted file's ending always stay.
  const platform::NameLimit limit = nameLimit ? *nameLimit : platform::NameLimitOf(folder);
  const auto fitted = [&](const std::string& words) -> std::string {
    std::string stem = name;
    std::string end = ending;
    if (!platform::FitsNameLimit("x" + words + end, limit)) {
      stem += end.substr(0, end.size() - tvoEnding.size());
      end = tvoEnding;
    }
    if (!platform::FitsNameLimit("x" + words + end, limit)) return {};
    const auto cutTo = [&stem](std::size_t cut) {
      while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) --cut;
      stem.resize(cut);
    };
    const std::size_t room = static_cast<std::size_t>(limit.bytes) - words.size() - end.size();
    if (stem.size() > room) cutTo(room);
    while (!stem.empty() && !platform::FitsNameLimit(stem + words + end, limit)) cutTo(stem.size() - 1);
    if (stem.empty()) return {};
    return stem + words + end;
  };
  for (int n = 1; n < 1000; ++n) {
    const std::string count = n == 1 ? std::string() : ", " + std::to_string(n);
    const std::string beside = fitted(" (" + changes + count + ")");
    if (beside.empty()) return {};
    const std::string path = folder + "/" + beside;
    if (!Exists(path)) return path;
  }
  return {};
}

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
                              const std::string& shownFolder, bool replaceConfirmed, const std::string& mountinfo,
                              const std::string& deviceRoot, const std::string& dataFolder) {
  EncryptBackResult result;
  FileState before;
  if (!TakeFileState(plaintextPath, &before)) {
    struct stat st;
    // Removed meanwhile: there is nothing left to save back.
    result.outcome = ::lstat(plaintextPath.c_str(), &st) != 0 ? ReencryptOutcome::kGone : ReencryptOutcome::kFailed;
    return result;
  }
  // The record says which file the plaintext belongs to (it may have been
  // pointed at a file beside since) and which version of it it came from.
  PlaintextRecord record;
  const bool recorded = ReadPlaintextRecord(FolderOf(plaintextPath), &record);
  std::string target = encryptedPath;
  bool attachedAgain = false;
  if (recorded) {
    const EncryptedLocation located = LocateEncrypted(record, mountinfo, deviceRoot, dataFolder);
    if (located.where == EncryptedWhere::kNotMounted) {
      // Its stick is not there: writing to the path it had could reach
      // another stick mounted there now, or nothing at all.
      result.outcome = ReencryptOutcome::kFailed;
      result.failure = {platform::FileError::Op::Write, record.encryptedPath, ENODEV};
      result.notItsDisk = true;
      return result;
    }
    target = located.path;
    // The mount it came through went; this one is of its identity, with
    // the very version the edit began from: it is replaced only after a
    // question that says so.
    attachedAgain = located.where == EncryptedWhere::kAttachedAgain;
  }
  result.origin = CheckOrigin(target, key, recorded ? &record : nullptr, &before);
  if (attachedAgain && result.origin != OriginCheck::kSameVersion) {
    // Only the very version the edit began from is asked about there; a
    // new file beside it would land on a stick nobody said is the one.
    result.outcome = ReencryptOutcome::kFailed;
    result.failure = {platform::FileError::Op::Write, record.encryptedPath, ENODEV};
    result.notItsDisk = true;
    return result;
  }
  if (result.origin == OriginCheck::kNewer || result.origin == OriginCheck::kOtherKey) {
    result.notReplaced = target;
    target = BesideName(target, std::time(nullptr));
    if (target.empty()) return result;  // kFailed: tried again later
  }
  struct stat old;
  const bool existed = ::lstat(target.c_str(), &old) == 0;

  // The road of a drop onto the list: the same encryption and the list's
  // own questions. The changes go back into the file that was opened,
  // whatever its name, or into the new file beside it.
  RecordingQuestions recording(questions, replaceConfirmed, attachedAgain, [&] {
    return CheckOrigin(target, key, &record, &before) == OriginCheck::kSameVersion;
  });
  FileErrorCapture errors(plaintextPath, target);
  DropEncryptor encryptor(ops, &recording);
  encryptor.SetNamedFailures(true);
  encryptor.SetKey(key);
  encryptor.SetShownFolder(shownFolder);
  encryptor.OnDrop({plaintextPath}, FolderOf(target), target);

  // Saved when the encrypted file was written anew and reads back as the
  // plaintext was when this began (and still is).
  struct stat now;
  EncryptedFileHeader header;
  if (::lstat(target.c_str(), &now) == 0 && S_ISREG(now.st_mode) && (!existed || !SameFile(now, old)) &&
      ReadEncryptedHeader(target, key, &header) && header.size == before.size &&
      header.modificationTime == before.mtimeSeconds && EncryptedFileHolds(target, key, before)) {
    result.outcome = ReencryptOutcome::kSaved;
    result.saved = before;
    result.savedInto = target;
    if (!TakeEncryptedVersion(target, &result.version)) result.version = {};
    return result;
  }
  // Asked about the version the edit began from, answered when another was
  // there: kept and named as when that other was found before asking.
  if (recording.changedWhileAsked()) {
    result.outcome = ReencryptOutcome::kFailed;
    result.failure = {platform::FileError::Op::Write, record.encryptedPath, ENODEV};
    result.notItsDisk = true;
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
  if (result.outcome == ReencryptOutcome::kSaved) ledger.MarkSaved(folder, result.saved, result.savedInto, result.version);
  if (keepPlaintext) return;
  if (result.outcome == ReencryptOutcome::kSaved || result.outcome == ReencryptOutcome::kGone) ledger.Release(folder);
}

}  // namespace filemanager
