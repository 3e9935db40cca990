#include "filemanager/encrypt_drop.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "filemanager/operation_worker.h"
#include "filemanager/questions.h"
#include "filemanager/resources/string_ids.h"
#include "filemanager/text_util.h"
#include "platform/sys/attributes.h"
#include "platform/sys/directory.h"
#include "platform/sys/file.h"
#include "platform/sys/paths.h"

namespace filemanager {
namespace {

namespace fs = std::filesystem;

// Paths of this length or more cannot be handed to the system.
constexpr std::size_t kPathLimit = PATH_MAX;

// The entries of a folder, sorted by name so that questions come in a
// predictable order. Links are never followed: a link (to anything) is
// neither a folder nor a regular file, and neither are pipes, devices and
// sockets. Returns false when the folder cannot be read.
bool ListSortedFolder(const std::string& path, std::vector<platform::DirEntry>* out) {
  out->clear();
  if (!platform::ListFolder(path, out)) return false;
  std::sort(out->begin(), out->end(),
            [](const platform::DirEntry& a, const platform::DirEntry& b) { return a.name < b.name; });
  return true;
}

// Opens a regular file for reading without following a final link and
// without blocking on anything that is not a regular file. The file must be
// the one examined before (same device and inode).
bool OpenSource(const std::string& path, const struct stat& examined, platform::File* file, struct stat* st) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  if (::fstat(fd, st) != 0 || !S_ISREG(st->st_mode) || st->st_dev != examined.st_dev ||
      st->st_ino != examined.st_ino) {
    ::close(fd);
    return false;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  file->Adopt(fd, path);
  return true;
}

// True when path itself is a symbolic link (to anything, or to nothing).
bool IsLink(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// The process's file-creation mask, read without changing it (umask() would
// have to set it, which other threads may see).
mode_t CurrentUmask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8) & 0777);
  }
  return 022;
}

// The mode of an encrypted file written at target: a replacement keeps the
// old file's mode; a new file gets what the user's umask allows.
unsigned ModeForTarget(const std::string& target) {
  struct stat st;
  if (::lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
  return 0666u & ~static_cast<unsigned>(CurrentUmask());
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// "/a/b/" -> "/a/b"; "/" stays.
std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// One drop's work, done on the drop's worker. It holds copies of all it
// needs, so that a worker left behind owns nothing of the list's; the host,
// the questions and the message boxes are reached only through the link,
// which runs them on the waiting thread and never once the drop has stopped.
class DropWalk {
 public:
  struct Settings {
    std::array<unsigned char, tvo::kKeySize> key{};
    bool hasKey = false;
    bool emergency = false;
    bool namedFailures = false;
    bool passesInStep = true;  // OperationHost::PassesInStep
  };
  DropWalk(const Settings& settings, OperationHost* host, DropQuestions* questions)
      : m_settings(settings), m_host(host), m_questions(questions), m_chunk(new unsigned char[tvo::kChunkSize]) {}
  ~DropWalk() { ::explicit_bzero(m_settings.key.data(), m_settings.key.size()); }

  void Run(WorkerLink& link, const std::vector<std::string>& paths, const std::string& dropFolder,
           const std::string& presetDest, const std::string& presetTarget);
  int refusedTargets() const { return m_refusedTargets; }

 private:
  const unsigned char* Key() const { return m_settings.hasKey ? m_settings.key.data() : nullptr; }
  // Runs fn (a message, the progress display) on the waiting thread.
  void OnWindow(const std::function<void()>& fn) { m_link->OnWindow(fn); }
  // A question's answer; anything but an answer (cancel) once the drop stops.
  int Ask(const std::function<int()>& question) {
    int answer = CONFIRM_CANCEL;
    m_link->OnWindow([&] { answer = question(); });
    return answer;
  }
  bool Stopped() const { return m_link->Stopped(); }
  void ReportFileError(const platform::FileError& error) {
    OnWindow([&] {
      // Told by the reporter of the waiting thread (which is this one when
      // the drop had no thread of its own).
      const platform::FileErrorReporter own = platform::SetThreadFileErrorReporter({});
      platform::ReportFileError(error);
      platform::SetThreadFileErrorReporter(own);
    });
  }
  void ShowError(unsigned textId) {
    OnWindow([&] { ShowErrorMessage(textId); });
  }
  void ShowNamedError(unsigned textId, const std::string& name) {
    OnWindow([&] { ShowNamedErrorMessage(textId, name); });
  }

  int EncryptFileInto(const std::string& path);
  int EncryptFolderTree(const std::string& path);
  int EnterDestSubfolder(const std::string& path);
  int EnsureFolderExists(const std::string& folder, const std::string& name);
  int AskLongName(const std::string& name);
  int AskInaccessible(const std::string& path);
  int AskLongNameOfKind(const std::string& name, int kind);
  int EncryptOpenFile(platform::File& source, const std::u16string& name16, const std::string& target,
                      std::uint64_t size, std::int64_t mtime, std::uint8_t attributes);

  Settings m_settings;
  OperationHost* m_host;        // only inside OnWindow
  DropQuestions* m_questions;   // only inside Ask
  WorkerLink* m_link = nullptr;
  std::string m_destFolder;
  std::string m_targetPath;  // the first item's encrypted file, when preset
  bool m_replaceAll = false;
  bool m_createAll = false;
  bool m_inaccessibleAll = false;
  bool m_longNameAll = false;
  int m_refusedTargets = 0;
  CEncryptWriter m_writer;
  std::unique_ptr<unsigned char[]> m_chunk;
};

}  // namespace

DropEncryptor::DropEncryptor(OperationHost* host, DropQuestions* questions) : m_host(host), m_questions(questions) {}

DropEncryptor::~DropEncryptor() = default;

bool DropEncryptor::OnDrop(const std::vector<std::string>& paths, const std::string& presetDest,
                           const std::string& presetTarget) {
  if (!TryBeginBusy()) return false;
  m_host->Worker().Set(WORKER_ENCRYPTING);
  m_host->RefreshStatus();
  m_refusedTargets = 0;
  DropWalk::Settings settings;
  if (m_key) {
    std::memcpy(settings.key.data(), m_key, settings.key.size());
    settings.hasKey = true;
  }
  settings.emergency = m_emergency;
  settings.namedFailures = m_namedFailures;
  settings.passesInStep = m_host->PassesInStep();
  auto walk = std::make_shared<DropWalk>(settings, m_host, m_questions);
  ::explicit_bzero(settings.key.data(), settings.key.size());
  // The destination is fixed when the drop starts: a folder shown later (a
  // navigation while the drop runs) receives nothing of this drop.
  const bool ended = RunOffWindow(*m_host, [walk, paths, dropFolder = m_shownFolder, presetDest,
                                            presetTarget](WorkerLink& link) {
    walk->Run(link, paths, dropFolder, presetDest, presetTarget);
  });
  // A worker left behind may still count; what it did before is not read.
  if (ended) m_refusedTargets = walk->refusedTargets();

  if (m_host->Worker().FinishOperation()) m_host->RefreshStatus();
  m_host->RefreshList();
  EndBusy();
  return true;
}

void DropWalk::Run(WorkerLink& link, const std::vector<std::string>& paths, const std::string& dropFolder,
                   const std::string& presetDest, const std::string& presetTarget) {
  m_link = &link;
  // Errors the file layer reports itself (a failed write of the encrypted
  // file) are told on the waiting thread too.
  const platform::FileErrorReporter outer =
      platform::SetThreadFileErrorReporter([this](const platform::FileError& error, const std::string&) {
        ReportFileError(error);
      });
  m_destFolder = presetDest;
  m_targetPath = presetTarget;
  for (const std::string& dropped : paths) {
    if (Stopped()) break;
    std::string item = DropEncryptor::ResolveShortcut(WithoutTrailingSlash(dropped));
    if (item.empty()) {
      ShowError(IDS_LINK_NOT_FOUND);
      break;
    }
    struct stat st;
    if (::stat(item.c_str(), &st) != 0) break;
    if (m_destFolder.empty()) m_destFolder = dropFolder;
    if (S_ISDIR(st.st_mode)) {
      if (DropEncryptor::DestinationInsideDropped(item, m_destFolder)) {
        ShowError(IDS_SAME_FOLDER);
        break;
      }
      if (EncryptFolderTree(item) == -1) break;
    } else if (S_ISREG(st.st_mode)) {
      if (EncryptFileInto(item) == -1) break;
      if (Stopped()) break;
    }
    // Pipes, devices and sockets are not encrypted.
    m_destFolder.clear();
    m_targetPath.clear();
  }
  m_destFolder.clear();
  m_targetPath.clear();
  platform::SetThreadFileErrorReporter(outer);
}

int DropWalk::EncryptFileInto(const std::string& path) {
  // A worker left behind in a file system that answers again does nothing
  // more of the drop.
  if (Stopped()) return -1;
  const std::string name = DropEncryptor::LastPathComponent(path);
  if (name.empty()) return 0;
  // A preset target is the encrypted file itself, named as it is named.
  const bool preset = !m_targetPath.empty();
  std::string target = preset ? m_targetPath : JoinPath(m_destFolder, name + tvo::kExtension);
  m_targetPath.clear();
  std::string encryptedName = DropEncryptor::LastPathComponent(target);
  std::u16string name16;
  // A name the destination cannot hold, or one that has no UTF-16 form for
  // the encrypted file, is asked about like an over-long name.
  if (!platform::NameFits(m_destFolder, encryptedName) || target.size() >= kPathLimit ||
      !Utf8ToUtf16(name, &name16)) {
    return AskLongNameOfKind(name, kNameKindFile);
  }

  struct stat examined;
  if (::lstat(path.c_str(), &examined) != 0 || !S_ISREG(examined.st_mode)) return 0;
  unsigned attributes = 0;
  if (!platform::GetFileAttributes(path, &attributes)) return 0;
  if (attributes & (platform::kAttrHidden | platform::kAttrSystem)) return 0;

  platform::File source;
  struct stat st;
  if (!OpenSource(path, examined, &source, &st)) {
    const int error = errno;
    if (m_settings.namedFailures) {
      ReportFileError({platform::FileError::Op::Open, path, error != 0 ? error : EIO});
    } else {
      ShowError(IDS_READ_FAILED);
    }
    return -1;
  }

  struct stat existing;
  bool taken = ::lstat(target.c_str(), &existing) == 0;
  // Only an encrypted file of this key is the user's to replace; another
  // key's file, a damaged one or any other file is left alone.
  if (taken && !S_ISDIR(existing.st_mode) && !ReadEncryptedHeader(target, Key(), nullptr)) {
    if (!m_settings.emergency || preset) {
      ++m_refusedTargets;
      if (!m_settings.emergency) ShowNamedError(IDS_NOT_REPLACED_OTHER_KEY, encryptedName);
      return 0;
    }
    // An emergency session must not show that such a file exists: the new
    // file goes to a name beside it, as with any name collision (and, when
    // one of its own files already has that name, replaces it as usual).
    target = DropEncryptor::TargetBeside(m_destFolder, name, Key());
    if (target.empty()) {
      ShowError(IDS_WRITE_FAILED);
      return -1;
    }
    encryptedName = DropEncryptor::LastPathComponent(target);
    taken = ::lstat(target.c_str(), &existing) == 0;
  }
  if (taken) {
    if (!m_replaceAll) {
      unsigned targetAttributes = 0;
      platform::GetFileAttributes(target, &targetAttributes);
      const unsigned char readOnly = (targetAttributes & platform::kAttrReadOnly) ? 1 : 0;
      // A change going back names the folder of its file: it need not be the
      // one shown, and a stick's copy may be mounted where the stick was.
      const std::string namedFolder = preset ? m_destFolder : std::string();
      switch (Ask([&] { return m_questions->AskReplace(encryptedName, namedFolder, readOnly, false); })) {
        case CONFIRM_NO: return 0;
        case CONFIRM_YES: break;
        case CONFIRM_ALL: m_replaceAll = true; break;
        default: return -1;
      }
    }
    // The old file is replaced by a rename once the new one is complete; a
    // folder of that name cannot be replaced.
    if (S_ISDIR(existing.st_mode)) {
      if (m_settings.namedFailures) {
        ReportFileError({platform::FileError::Op::Open, target, EISDIR});
      } else {
        ShowError(IDS_WRITE_FAILED);
      }
      return -1;
    }
  }

  return EncryptOpenFile(source, name16, target, static_cast<std::uint64_t>(st.st_size), st.st_mtim.tv_sec,
                         static_cast<std::uint8_t>(attributes & 0xFF));
}

// Streams one opened source into a new encrypted file that replaces target
// only when it is complete. Every failure leaves target as it was.
int DropWalk::EncryptOpenFile(platform::File& source, const std::u16string& name16, const std::string& target,
                                   std::uint64_t size, std::int64_t mtime, std::uint8_t attributes) {
  std::string name;
  Utf16ToUtf8(name16, &name);
  OnWindow([&] { m_host->SetProgressText(name); });

  if (Stopped()) return -1;
  platform::ReplacingFile out(target, ModeForTarget(target));
  if (!out.Open()) {
    if (m_settings.namedFailures) {
      ReportFileError(out.error());
    } else {
      ShowError(IDS_WRITE_FAILED);
    }
    OnWindow([&] { m_host->EndProgress(); });
    return -1;
  }
  m_writer.Init();
  m_writer.SetFile(&out.file());
  std::vector<unsigned char> prefix;
  if (!Key() || m_writer.SetKey(Key(), static_cast<int>(tvo::kKeySize)) != 1 ||
      !BuildStreamPrefix(size, mtime, attributes, name16, &prefix) ||
      m_writer.Write(prefix.data(), static_cast<int>(prefix.size())) != 0) {
    out.Abandon();
    OnWindow([&] { m_host->EndProgress(); });
    return -1;
  }

  // The size examined before is what the header states; the source must
  // still hold exactly that many bytes.
  bool failed = false;
  bool sizeChanged = false;
  std::uint64_t offset = 0;
  while (offset < size) {
    const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(tvo::kChunkSize, size - offset));
    const long long got = source.Read(m_chunk.get(), chunk);
    if (got < 0) {
      ReportFileError(source.error());
      failed = true;
      break;
    }
    if (static_cast<std::size_t>(got) < chunk) {
      sizeChanged = failed = true;
      break;
    }
    if (m_writer.Write(m_chunk.get(), static_cast<int>(chunk)) != 0) {
      failed = true;
      break;
    }
    // The progress and the pass between chunks, on the waiting thread: in
    // step with the chunks where the host asks for that (a test acting
    // between two of them), else without waiting for it.
    if (m_settings.passesInStep) {
      OnWindow([&] {
        m_host->SetProgress(size, offset);
        m_host->PumpOneEvent();
      });
    } else {
      m_link->ShowProgress(size, offset);
    }
    if (Stopped()) {
      failed = true;
      break;
    }
    offset += tvo::kChunkSize;
  }
  if (!failed) {
    unsigned char probe;
    const long long more = source.Read(&probe, 1);
    if (more < 0) {
      ReportFileError(source.error());
      failed = true;
    } else if (more > 0) {
      sizeChanged = failed = true;
    }
  }

  if (failed) {
    out.Abandon();
    OnWindow([&] {
      m_host->SetProgress(size, offset);
      m_host->EndProgress();
    });
    source.Close();
    if (sizeChanged) ShowError(IDS_READ_FAILED);
    return -1;
  }

  bool done = m_writer.Finish() == 0;
  if (done && !out.Commit()) {
    ReportFileError(out.error());
    done = false;
  }
  if (!done) out.Abandon();
  OnWindow([&] {
    m_host->SetProgress(size, offset);
    m_host->EndProgress();
  });
  source.Close();
  return done ? 0 : -1;
}

int DropWalk::EncryptFolderTree(const std::string& path) {
  if (Stopped()) return -1;
  const std::string name = DropEncryptor::LastPathComponent(path);
  if (name.empty()) return -1;
  const int entered = EnterDestSubfolder(path);
  if (entered == -1) return -1;
  if (entered == 0 && IsLink(JoinPath(m_destFolder, name))) {
    // A link of that name is there: it is not entered (its target may be
    // anywhere) and no folder can be made in its place.
    ShowNamedError(IDS_DEST_IS_LINK, name);
    return 0;
  }
  if (entered == 0) {
    if (!m_createAll) {
      switch (Ask([&] { return m_questions->AskCreateFolder(name); })) {
        case CONFIRM_NO: return -2;
        case CONFIRM_YES: break;
        case CONFIRM_ALL: m_createAll = true; break;
        default: return -1;
      }
    }
    const std::string folder = JoinPath(m_destFolder, name);
    if (folder.size() + 1 >= kPathLimit || !platform::NameFits(m_destFolder, name)) {
      return AskLongName(name) == -1 ? -1 : 0;
    }
    const int made = EnsureFolderExists(folder, name);
    if (made == -1) return -1;
    if (made == -2) return 0;
    m_destFolder = folder;
  }

  // A sub-folder is entered only when it is a real folder, not a link to one.
  struct stat self;
  std::vector<platform::DirEntry> entries;
  if (::lstat(path.c_str(), &self) != 0 || !S_ISDIR(self.st_mode) || !ListSortedFolder(path, &entries)) {
    return AskInaccessible(m_destFolder) == -1 ? -1 : 0;
  }
  for (const platform::DirEntry& entry : entries) {
    if (Stopped()) return -1;
    const std::string child = JoinPath(path, entry.name);
    if (entry.is_folder) {
      const std::string saved = m_destFolder;
      const int result = EncryptFolderTree(child);
      m_destFolder = saved;
      if (result == -1) return -1;
    } else if (entry.is_regular) {
      if (EncryptFileInto(child) == -1) return -1;
    }
  }
  return 0;
}

int DropWalk::EnterDestSubfolder(const std::string& path) {
  const std::string name = DropEncryptor::LastPathComponent(path);
  if (name.empty()) return -1;
  const std::string candidate = JoinPath(m_destFolder, name);
  // Only a real folder is entered: a link of that name (to a folder
  // elsewhere) must not receive the files.
  struct stat st;
  if (::lstat(candidate.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return 0;
  m_destFolder = candidate;
  return 1;
}

int DropWalk::EnsureFolderExists(const std::string& folder, const std::string& name) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  // The folder must be a real one now, not a link or a file of that name.
  if (!ec && fs::is_directory(fs::symlink_status(folder, ec)) && !ec) return 0;
  return AskLongName(name) == -1 ? -1 : -2;
}

int DropWalk::AskLongNameOfKind(const std::string& name, int kind) {
  if (m_longNameAll) return 0;
  switch (Ask([&] { return m_questions->AskLongName(name, kind); })) {
    case CONFIRM_YES: return 0;
    case CONFIRM_ALL: m_longNameAll = true; return 0;
    default: return -1;
  }
}

int DropWalk::AskLongName(const std::string& name) { return AskLongNameOfKind(name, kNameKindFolder); }

int DropWalk::AskInaccessible(const std::string& path) {
  if (m_inaccessibleAll) return 0;
  const std::string name = DropEncryptor::LastPathComponent(path);
  if (name.empty()) return -1;
  switch (Ask([&] { return m_questions->AskInaccessible(name); })) {
    case CONFIRM_YES: return 0;
    case CONFIRM_ALL: m_inaccessibleAll = true; return 0;
    default: return -1;
  }
}

std::string DropEncryptor::ResolveShortcut(const std::string& path) {
  if (path.empty()) return {};
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) return {};
  std::string target = real;
  std::free(real);
  return target;
}

std::string DropEncryptor::LastPathComponent(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string DropEncryptor::TargetBeside(const std::string& folder, const std::string& name,
                                        const unsigned char* key) {
  const auto dot = name.rfind('.');
  const bool hasExtension = dot != std::string::npos && dot > 0;
  const std::string stem = hasExtension ? name.substr(0, dot) : name;
  const std::string extension = hasExtension ? name.substr(dot) : std::string();
  constexpr int kMostTries = 10000;
  for (int n = 2; n < kMostTries; ++n) {
    const std::string candidate = stem + " (" + std::to_string(n) + ")" + extension + tvo::kExtension;
    const std::string path = JoinPath(folder, candidate);
    if (!platform::NameFits(folder, candidate) || path.size() >= kPathLimit) return {};
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) return path;
      continue;
    }
    if (S_ISREG(st.st_mode) && ReadEncryptedHeader(path, key, nullptr)) return path;
  }
  return {};
}

bool DropEncryptor::DestinationInsideDropped(const std::string& droppedFolder, const std::string& destFolder) {
  std::error_code ec;
  const fs::path dropped = fs::weakly_canonical(fs::path(droppedFolder), ec);
  if (ec) return true;
  const fs::path destination =
      fs::weakly_canonical(fs::path(destFolder) / LastPathComponent(WithoutTrailingSlash(droppedFolder)), ec);
  if (ec) return true;
  auto d = destination.begin();
  for (auto it = dropped.begin(); it != dropped.end(); ++it, ++d) {
    if (d == destination.end() || *it != *d) return false;
  }
  return true;
}

}  // namespace filemanager
