#include "platform/sys/file.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <dirent.h>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/sys/language.h"
#include "platform/sys/random.h"

namespace platform {
namespace {

std::mutex g_reporter_mutex;
FileErrorReporter g_reporter;
thread_local FileErrorReporter t_reporter;

const char* OpText(FileError::Op op, bool japanese) {
  switch (op) {
    case FileError::Op::Open: return japanese ? "開けません" : "could not be opened";
    case FileError::Op::Read: return japanese ? "読み込めません" : "could not be read";
    case FileError::Op::Write: return japanese ? "書き込めません" : "could not be written";
    case FileError::Op::Seek: return japanese ? "位置を移動できません" : "could not be positioned";
    case FileError::Op::Flush: return japanese ? "保存を完了できません" : "could not be flushed";
    case FileError::Op::Rename: return japanese ? "置き換えられません" : "could not be replaced";
    case FileError::Op::Remove: return japanese ? "削除できません" : "could not be removed";
    case FileError::Op::None: break;
  }
  return "";
}

std::string FolderOf(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

constexpr std::size_t kRandomDigits = 12;
constexpr std::size_t kBootDigits = 8;
constexpr char kUnknownBoot[] = "00000000";
// The largest process id Linux hands out: ids stay below pid_max, which is
// at most 4194304 (the kernel's PID_MAX_LIMIT on 64-bit systems).
constexpr long kMaxProcessId = 4194303;

bool IsLowerHex(const std::string& s) {
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return !s.empty();
}

// The first hexadecimal digits of this boot's id.
std::string BootTag() {
  std::string id;
  FILE* f = std::fopen("/proc/sys/kernel/random/boot_id", "re");
  if (f) {
    for (int c = std::fgetc(f); c != EOF && id.size() < kBootDigits; c = std::fgetc(f)) {
      if (c == '-' || c == '\n') continue;
      id.push_back(static_cast<char>(std::tolower(c)));
    }
    std::fclose(f);
  }
  return id.size() == kBootDigits && IsLowerHex(id) ? id : std::string(kUnknownBoot);
}

// True when a process of that id exists (or may exist: it is not ours to ask).
bool ProcessMayExist(long pid) {
  if (pid <= 0) return true;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

// Removes the temporary name from dirFd unless a writer still holds its lock
// on it: the process id in a name says nothing about a writer in another pid
// namespace (a sandbox, a container), whose id this process cannot see. A
// file that cannot be opened, or is no longer a regular file of this user,
// stays. The name goes while this check's own lock is held.
bool RemoveUnlessWriterHolds(int dirFd, const std::string& name) {
  int fd;
  do {
    fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  struct stat st;
  bool free = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
  if (free) {
    int rc;
    do {
      rc = ::flock(fd, LOCK_SH | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    // A file system without locks leaves the judgement to the name.
    free = rc == 0 || errno != EWOULDBLOCK;
  }
  const bool removed = free && ::unlinkat(dirFd, name.c_str(), 0) == 0;
  ::close(fd);
  return removed;
}

}  // namespace

std::string FileErrorText(const FileError& e) {
  const bool ja = IsJapanese();
  std::string reason = std::strerror(e.error);
  if (ja) return "ファイル \"" + e.path + "\" を" + OpText(e.op, true) + "。\n" + reason;
  return "The file \"" + e.path + "\" " + OpText(e.op, false) + ".\n" + reason;
}

bool MediumTakesNoWrites(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
    case EROFS:
    case EACCES:
    case EPERM:
      return true;
    default:
      return false;
  }
}

void ReportFileError(const FileError& e) {
  FileErrorReporter reporter = t_reporter;
  if (!reporter) {
    std::lock_guard<std::mutex> lock(g_reporter_mutex);
    reporter = g_reporter;
  }
  std::string text = FileErrorText(e);
  if (reporter) {
    reporter(e, text);
  } else {
    std::fprintf(stderr, "%s\n", text.c_str());
  }
}

FileErrorReporter SetThreadFileErrorReporter(FileErrorReporter reporter) {
  std::swap(t_reporter, reporter);
  return reporter;
}

FileErrorReporter SetFileErrorReporter(FileErrorReporter reporter) {
  std::lock_guard<std::mutex> lock(g_reporter_mutex);
  std::swap(g_reporter, reporter);
  return reporter;
}

// --- File ---------------------------------------------------------------------

File::~File() { Close(); }

File::File(File&& other) noexcept
    : fd_(other.fd_), path_(std::move(other.path_)), error_(std::move(other.error_)) {
  other.fd_ = -1;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    path_ = std::move(other.path_);
    error_ = std::move(other.error_);
    other.fd_ = -1;
  }
  return *this;
}

void File::Fail(FileError::Op op, int err) {
  error_.op = op;
  error_.path = path_;
  error_.error = err;
}

bool File::Open(const std::string& path, unsigned mode, unsigned permissions) {
  Close();
  path_ = path;
  error_ = FileError{};
  int flags = O_CLOEXEC;
  const bool write = mode & (kWrite | kCreate);
  flags |= write ? ((mode & kRead) ? O_RDWR : O_WRONLY) : O_RDONLY;
  if (mode & kCreate) flags |= O_CREAT | O_TRUNC;
  if (mode & kExclusive) flags |= O_EXCL;
  if (mode & kNoFollow) flags |= O_NOFOLLOW;
  const bool regularOnly = (mode & kRegularOnly) && !write;
  // A pipe without a writer blocks in open; a device may block or never end.
  if (regularOnly) flags |= O_NONBLOCK;
  int fd;
  do {
    fd = ::open(path.c_str(), flags, permissions);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    Fail(FileError::Op::Open, errno);
    return false;
  }
  if (regularOnly) {
    struct stat st;
    int err = 0;
    if (::fstat(fd, &st) != 0) {
      err = errno;
    } else if (!S_ISREG(st.st_mode)) {
      err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    } else {
      const int fl = ::fcntl(fd, F_GETFL);
      if (fl < 0 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) err = errno;
    }
    if (err != 0) {
      ::close(fd);
      Fail(FileError::Op::Open, err);
      return false;
    }
  }
  fd_ = fd;
  return true;
}

bool OpenRegularFileForReading(const std::string& path, File* file) {
  return file != nullptr && file->Open(path, File::kRead | File::kRegularOnly);
}

void File::Adopt(int fd, const std::string& path) {
  Close();
  fd_ = fd;
  path_ = path;
  error_ = FileError{};
}

void File::Close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

long long File::Read(void* buf, std::size_t n) {
  if (fd_ < 0) {
    Fail(FileError::Op::Read, EBADF);
    return -1;
  }
  auto* p = static_cast<unsigned char*>(buf);
  std::size_t done = 0;
  while (done < n) {
    ssize_t got = ::read(fd_, p + done, n - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      Fail(FileError::Op::Read, errno);
      return -1;
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<long long>(done);
}

bool File::Write(const void* buf, std::size_t n) {
  if (fd_ < 0) {
    Fail(FileError::Op::Write, EBADF);
    return false;
  }
  const auto* p = static_cast<const unsigned char*>(buf);
  std::size_t done = 0;
  while (done < n) {
    ssize_t put = ::write(fd_, p + done, n - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      Fail(FileError::Op::Write, errno);
      return false;
    }
    if (put == 0) {
      Fail(FileError::Op::Write, ENOSPC);
      return false;
    }
    done += static_cast<std::size_t>(put);
  }
  return true;
}

long long File::Length() {
  struct stat st;
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) {
    Fail(FileError::Op::Read, fd_ < 0 ? EBADF : errno);
    return -1;
  }
  return static_cast<long long>(st.st_size);
}

bool File::Seek(std::uint64_t offset) {
  if (fd_ < 0 || ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) {
    Fail(FileError::Op::Seek, fd_ < 0 ? EBADF : errno);
    return false;
  }
  return true;
}

bool File::Flush() {
  if (fd_ < 0) {
    Fail(FileError::Op::Flush, EBADF);
    return false;
  }
  while (::fsync(fd_) != 0) {
    if (errno == EINTR) continue;
    if (errno == EINVAL || errno == EROFS) return true;  // special files: nothing to flush
    Fail(FileError::Op::Flush, errno);
    return false;
  }
  return true;
}

// --- ReplacingFile ------------------------------------------------------------

ReplacingFile::ReplacingFile(std::string target, unsigned permissions)
    : target_(std::move(target)), permissions_(permissions) {}

ReplacingFile::~ReplacingFile() { Abandon(); }

bool ReplacingFile::Open() {
  Abandon();
  committed_ = false;
  const std::string folder = FolderOf(target_);
  const std::string name = NameOf(target_);
  // A hidden target (".selvane-id") lends its name without its leading dots:
  // a name that begins with ".." is one a FAT driver may take for the entry
  // of the folder above. Kept short enough for the file system even for long
  // targets.
  const std::size_t shown = name.find_first_not_of('.');
  std::string stem = shown == std::string::npos ? std::string("file") : name.substr(shown);
  if (stem.size() > 200) stem.resize(200);
  const std::string owner = TemporaryOwnerTag();
  for (int attempt = 0; attempt < 16; ++attempt) {
    unsigned char r[6];
    if (!OsRandomBytes(r, sizeof r)) break;
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%02x%02x%02x%02x%02x%02x", r[0], r[1], r[2], r[3], r[4], r[5]);
    const std::string candidate = folder + "/." + stem + "." + owner + "." + suffix + ".tmp";
    int fd;
    do {
      fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, permissions_);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
      temp_ = candidate;
      // The umask may have narrowed the mode; the caller asked for exactly these bits.
      ::fchmod(fd, permissions_);
      // Held until the file is complete: a writer alive in a process this one cannot
      // see (another pid namespace: a sandbox, a container) is still known to
      // be alive by its lock (RemoveAbandonedTemporaries). Never waited for:
      // a write does not hang on a lock (or on a network file system's lock
      // service), and a file without the lock is still written.
      while (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EINTR) {
      }
      // Errors of the writes name the file the person asked for, not the temporary.
      file_.Adopt(fd, target_);
      return true;
    }
    if (errno != EEXIST) {
      error_ = FileError{FileError::Op::Open, target_, errno};
      return false;
    }
  }
  error_ = FileError{FileError::Op::Open, target_, EEXIST};
  return false;
}

bool ReplacingFile::Commit() { return CommitAs(true); }

bool ReplacingFile::CommitNew() { return CommitAs(false); }

namespace {

// Renames from over to without replacing an existing to; errno EEXIST when it exists.
int RenameWithoutReplacing(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return -1;
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return 0;
  }
  if (errno == EEXIST) return -1;
  struct stat st;
  if (::lstat(to.c_str(), &st) == 0) {
    errno = EEXIST;
    return -1;
  }
  return ::rename(from.c_str(), to.c_str());
}

}  // namespace

bool ReplacingFile::CommitAs(bool replace) {
  if (temp_.empty() || !file_.IsOpen()) {
    error_ = FileError{FileError::Op::Write, target_, EBADF};
    return false;
  }
  if (!file_.Flush()) {
    error_ = file_.error();
    Abandon();
    return false;
  }
  // Closed before the rename (which drops the lock a moment early): some
  // network file systems refuse to rename a file that is open.
  file_.Close();
  if ((replace ? ::rename(temp_.c_str(), target_.c_str()) : RenameWithoutReplacing(temp_, target_)) != 0) {
    error_ = FileError{FileError::Op::Rename, target_, errno};
    Abandon();
    return false;
  }
  committed_ = true;
  temp_.clear();
  // Make the rename itself durable.
  int dir = ::open(FolderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

void ReplacingFile::Abandon() {
  file_.Close();
  if (!temp_.empty() && !committed_) ::unlink(temp_.c_str());
  temp_.clear();
}

std::string TemporaryOwnerTag() {
  static const std::string boot = BootTag();
  return std::to_string(static_cast<long>(::getpid())) + "-" + boot;
}

bool ParseTemporaryName(const std::string& name, long* pid, std::string* boot) {
  const std::string tail = ".tmp";
  if (name.size() < tail.size() || name[0] != '.' || name.compare(name.size() - tail.size(), tail.size(), tail) != 0) {
    return false;
  }
  const std::string body = name.substr(1, name.size() - 1 - tail.size());
  // body: stem "." owner "." random digits
  const auto lastDot = body.rfind('.');
  if (lastDot == std::string::npos || body.size() - lastDot - 1 != kRandomDigits ||
      !IsLowerHex(body.substr(lastDot + 1))) {
    return false;
  }
  const auto ownerDot = lastDot == 0 ? std::string::npos : body.rfind('.', lastDot - 1);
  if (ownerDot == std::string::npos || ownerDot == 0) return false;  // no stem
  const std::string owner = body.substr(ownerDot + 1, lastDot - ownerDot - 1);
  const auto dash = owner.find('-');
  if (dash == std::string::npos || dash == 0 || dash > 10 || owner.size() - dash - 1 != kBootDigits) return false;
  for (std::size_t i = 0; i < dash; ++i) {
    if (owner[i] < '0' || owner[i] > '9') return false;
  }
  const std::string bootPart = owner.substr(dash + 1);
  if (!IsLowerHex(bootPart)) return false;
  // Written as getpid() gives it: no leading zero, and within the kernel's
  // limit for process ids. Another number was not written by a process of
  // ours (and would name some other process, or a process group, to kill()).
  const long number = std::stol(owner.substr(0, dash));
  if (owner[0] == '0' || number > kMaxProcessId) return false;
  if (pid) *pid = number;
  if (boot) *boot = bootPart;
  return true;
}

int RemoveAbandonedTemporaries(const std::string& folder, long long max_idle_seconds) {
  const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return 0;
  DIR* dir = ::fdopendir(dirFd);
  if (!dir) {
    ::close(dirFd);
    return 0;
  }
  const std::string thisBoot = BootTag();
  const long self = static_cast<long>(::getpid());
  const std::time_t now = std::time(nullptr);
  std::vector<std::string> abandoned;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    long pid = 0;
    std::string boot;
    if (!ParseTemporaryName(name, &pid, &boot)) continue;
    struct stat st;
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != ::geteuid()) {
      continue;
    }
    bool gone;
    if (boot == thisBoot && boot != kUnknownBoot) {
      gone = pid != self && !ProcessMayExist(pid);
    } else {
      gone = now - st.st_mtime > max_idle_seconds;
    }
    if (gone) abandoned.push_back(name);
  }
  int removed = 0;
  for (const std::string& name : abandoned) {
    if (RemoveUnlessWriterHolds(dirFd, name)) ++removed;
  }
  ::closedir(dir);
  return removed;
}

bool ReplaceFileContents(const std::string& path, const void* data, std::size_t n,
                         unsigned permissions, FileError* error) {
  ReplacingFile out(path, permissions);
  bool ok = out.Open() && out.file().Write(data, n);
  if (ok) {
    ok = out.Commit();
    if (!ok && error) *error = out.error();
  } else if (error) {
    *error = out.error() ? out.error() : out.file().error();
  }
  return ok;
}

bool ReadWholeFile(const std::string& path, std::string* out, std::uint64_t max_bytes,
                   FileError* error) {
  File f;
  if (!f.Open(path, File::kRead)) {
    if (error) *error = f.error();
    return false;
  }
  long long len = f.Length();
  if (len < 0 || static_cast<std::uint64_t>(len) > max_bytes) {
    if (error) *error = FileError{FileError::Op::Read, path, len < 0 ? f.error().error : EFBIG};
    return false;
  }
  out->assign(static_cast<std::size_t>(len), '\0');
  long long got = f.Read(out->data(), out->size());
  if (got != len) {
    if (error) *error = got < 0 ? f.error() : FileError{FileError::Op::Read, path, EIO};
    out->clear();
    return false;
  }
  return true;
}

}  // namespace platform
