#include "platform/sys/directory.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/sys/attributes.h"
#include "platform/sys/paths.h"
#include "platform/sys/random.h"
#include "platform/sys/users.h"

namespace platform {
namespace {

constexpr int kDirOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// A listing tells its caller it goes on after this many entries.
constexpr std::size_t kProgressBatch = 256;

int OpenRetry(const char* path, int flags) {
  int fd;
  do {
    fd = ::open(path, flags);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int OpenAtRetry(int dirfd, const char* name, int flags) {
  int fd;
  do {
    fd = ::openat(dirfd, name, flags);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool StatAt(int dirfd, const std::string& name, struct stat* st) {
  int rc;
  do {
    rc = ::fstatat(dirfd, name.c_str(), st, AT_SYMLINK_NOFOLLOW);
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

// Closes a descriptor on every way out of a scope.
class FdCloser {
 public:
  explicit FdCloser(int fd) : fd_(fd) {}
  ~FdCloser() {
    if (fd_ >= 0) ::close(fd_);
  }
  FdCloser(const FdCloser&) = delete;
  FdCloser& operator=(const FdCloser&) = delete;

 private:
  int fd_;
};

// The names in an open folder, without "." and "..", and when types is given
// the type of each as the folder's own file system gives it (DT_*; a mount
// point's type is that of the entry it covers). The descriptor stays open
// and usable for the *at calls.
bool ReadNames(int dirfd, std::vector<std::string>* names, std::vector<unsigned char>* types = nullptr,
               const std::function<void()>* progress = nullptr) {
  int copy;
  do {
    copy = ::fcntl(dirfd, F_DUPFD_CLOEXEC, 0);
  } while (copy < 0 && errno == EINTR);
  if (copy < 0) return false;
  DIR* dir = ::fdopendir(copy);
  if (!dir) {
    const int saved = errno;
    ::close(copy);
    errno = saved;
    return false;
  }
  ::rewinddir(dir);
  bool ok = true;
  for (;;) {
    errno = 0;
    struct dirent* d = ::readdir(dir);
    if (!d) {
      if (errno == EINTR) continue;
      ok = errno == 0;
      break;
    }
    const char* n = d->d_name;
    if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;
    names->emplace_back(n);
    if (types) types->push_back(d->d_type);
    if (progress && *progress && names->size() % kProgressBatch == 0) (*progress)();
  }
  const int saved = errno;
  ::closedir(dir);
  errno = saved;
  return ok;
}

// Where the entries of an open folder lie, so that each entry's attributes
// are read without asking its file system again what kind it is.
struct FolderFileSystem {
  dev_t device = 0;
  bool fat = false;
};

FolderFileSystem FileSystemOf(int dirfd) {
  FolderFileSystem fs;
  struct stat st;
  if (::fstat(dirfd, &st) == 0) fs.device = st.st_dev;
  fs.fat = DescriptorOnFat(dirfd);
  return fs;
}

DirEntry EntryFromStat(const std::string& name, const std::string& full_path, const struct stat& st,
                       const FolderFileSystem& folder) {
  DirEntry e;
  e.name = name;
  e.is_folder = S_ISDIR(st.st_mode);
  e.is_regular = S_ISREG(st.st_mode);
  e.is_symlink = S_ISLNK(st.st_mode);
  e.size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  e.mtime_seconds = static_cast<std::int64_t>(st.st_mtim.tv_sec);
  e.mtime_nanoseconds = st.st_mtim.tv_nsec;
  // An entry of another file system (a folder mounted here) is asked what it is.
  if (st.st_dev == folder.device) {
    e.attributes = AttributesOfExamined(full_path, st, folder.fat);
  } else if (!GetFileAttributes(full_path, &e.attributes)) {
    e.attributes = kAttrNormal;
  }
  return e;
}

// A mount point as the mount table and the covered entry's type tell it.
// The kernel mounts folders only on folders and files only on files, so the
// type the folder's own file system gives is the mounted root's too; one it
// does not give is taken for a folder, as nearly every mount is.
DirEntry EntryOfMountPoint(const std::string& name, unsigned char type) {
  DirEntry e;
  e.name = name;
  e.is_mount_point = true;
  e.is_folder = type == DT_DIR || type == DT_UNKNOWN;
  e.attributes = e.is_folder ? kAttrDirectory : kAttrNormal;
  return e;
}

// The path the kernel gives an open descriptor ("" when it has none to give).
std::string PathOfDescriptor(int fd) {
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  std::string path(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink(link.c_str(), path.data(), path.size());
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < path.size()) {
      path.resize(static_cast<std::size_t>(n));
      return path;
    }
    if (path.size() >= (1u << 16)) return {};
    path.resize(path.size() * 2);
  }
}

// The id of the mount an open descriptor was reached through, from its
// fdinfo (procfs only: the file system itself is not asked).
std::optional<unsigned long> MountIdOfDescriptor(int fd) {
  std::ifstream info("/proc/self/fdinfo/" + std::to_string(fd));
  std::string line;
  while (std::getline(info, line)) {
    if (line.rfind("mnt_id:", 0) != 0) continue;
    char* end = nullptr;
    const unsigned long id = std::strtoul(line.c_str() + 7, &end, 10);
    if (end != line.c_str() + 7) return id;
  }
  return std::nullopt;
}

// The entries of the open folder that are mount points. Where the kernel
// cannot name the folder, none can be told apart and none are.
std::vector<std::string> MountedEntriesOf(int dirfd) {
  const std::string path = PathOfDescriptor(dirfd);
  if (path.empty() || path[0] != '/') return {};
  const std::optional<unsigned long> mountId = MountIdOfDescriptor(dirfd);
  return MountedEntryNames(path, mountId ? *mountId : kAnyMount, ReadMountTable());
}

std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Walks the folder open on dirfd whose entries were already read; returns false
// only when the visitor asked to stop.
bool WalkLevel(int dirfd, const std::vector<std::string>& names, const std::string& path,
               const std::string& relative, int depth, const WalkVisitor& visit) {
  const FolderFileSystem fs = FileSystemOf(dirfd);
  for (const std::string& name : names) {
    struct stat st;
    if (!StatAt(dirfd, name, &st)) continue;  // gone since it was listed
    WalkItem item{WalkEvent::kOther, Join(path, name),
                  relative.empty() ? name : relative + "/" + name, depth, {}, 0};
    item.entry = EntryFromStat(name, item.path, st, fs);
    if (S_ISREG(st.st_mode)) {
      item.event = WalkEvent::kFile;
      if (visit(item) == WalkAction::kStop) return false;
      continue;
    }
    if (!S_ISDIR(st.st_mode)) {
      if (visit(item) == WalkAction::kStop) return false;
      continue;
    }
    std::vector<std::string> sub_names;
    int sub = -1;
    if (depth + 1 >= kMaxWalkDepth) {
      errno = ELOOP;
    } else {
      sub = OpenAtRetry(dirfd, name.c_str(), kDirOpenFlags);
    }
    FdCloser close_sub(sub);
    if (sub < 0 || !ReadNames(sub, &sub_names)) {
      item.event = WalkEvent::kUnreadable;
      item.error = errno;
      if (visit(item) == WalkAction::kStop) return false;
      continue;
    }
    item.event = WalkEvent::kEnterFolder;
    const WalkAction action = visit(item);
    if (action == WalkAction::kStop) return false;
    if (action == WalkAction::kSkip) continue;
    if (!WalkLevel(sub, sub_names, item.path, item.relative, depth + 1, visit)) return false;
    item.event = WalkEvent::kLeaveFolder;
    if (visit(item) == WalkAction::kStop) return false;
  }
  return true;
}

}  // namespace

std::vector<std::string> MountedEntryNames(const std::string& folder, unsigned long folderMountId,
                                           const std::vector<MountEntry>& table) {
  std::vector<std::string> names;
  const std::string prefix = folder == "/" ? folder : folder + "/";
  for (const MountEntry& m : table) {
    if (folderMountId != kAnyMount && m.parent_id != folderMountId) continue;
    if (m.id == m.parent_id) continue;  // the root mount sits on nothing
    const std::string& point = m.mount_point;
    if (point.size() <= prefix.size() || point.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string name = point.substr(prefix.size());
    if (name.find('/') != std::string::npos) continue;
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  return names;
}

bool ListFolder(const std::string& folder, std::vector<DirEntry>* entries, const std::function<void()>& progress) {
  const int fd = OpenRetry(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  FdCloser close_fd(fd);
  std::vector<std::string> names;
  std::vector<unsigned char> types;
  if (!ReadNames(fd, &names, &types, &progress)) return false;
  const FolderFileSystem fs = FileSystemOf(fd);
  // Read after the names: a stat of a mount point would ask the file system
  // mounted there, which may never answer.
  const std::vector<std::string> mounted = MountedEntriesOf(fd);
  std::vector<DirEntry> out;
  out.reserve(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    if (std::find(mounted.begin(), mounted.end(), name) != mounted.end()) {
      out.push_back(EntryOfMountPoint(name, types[i]));
      continue;
    }
    if (progress && (i + 1) % kProgressBatch == 0) progress();
    struct stat st;
    if (!StatAt(fd, name, &st)) continue;
    out.push_back(EntryFromStat(name, Join(folder, name), st, fs));
  }
  entries->swap(out);
  return true;
}

bool WalkFolder(const std::string& root, const WalkVisitor& visit) {
  const int fd = OpenRetry(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  FdCloser close_fd(fd);
  std::vector<std::string> names;
  if (!ReadNames(fd, &names)) return false;
  std::string base = root;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  if (!WalkLevel(fd, names, base, std::string(), 0, visit)) {
    errno = ECANCELED;
    return false;
  }
  return true;
}

namespace {

// True when the folder open as fd is a real folder of the effective user's,
// narrowed to 0700 where it was wider; errno tells why not.
bool KeptPrivate(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  if (!S_ISDIR(st.st_mode)) {
    errno = ENOTDIR;
    return false;
  }
  if (st.st_uid != ::geteuid()) {
    errno = EPERM;
    return false;
  }
  if ((st.st_mode & 07777) == 0700) return true;
  int rc;
  do {
    rc = ::fchmod(fd, 0700);
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

}  // namespace

int MakePrivateFolderAt(int parent, const std::string& name) {
  int rc;
  do {
    rc = ::mkdirat(parent, name.c_str(), 0700);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0 && errno != EEXIST) return -1;
  const int fd = OpenAtRetry(parent, name.c_str(), kDirOpenFlags);
  if (fd < 0) {
    if (errno == ELOOP) errno = ENOTDIR;  // a link has the name
    return -1;
  }
  if (KeptPrivate(fd)) return fd;
  const int error = errno;
  ::close(fd);
  errno = error;
  return -1;
}

bool MakePrivateFolder(const std::string& path) {
  const int fd = MakePrivateFolderAt(AT_FDCWD, path);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

std::string MakeUniqueFolderAt(int parent, const std::string& prefix) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  // As mkdtemp: a name taken by anything already there is drawn again.
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char random[6];
    if (!OsRandomBytes(random, sizeof random)) {
      errno = EAGAIN;
      return {};
    }
    std::string name = prefix;
    for (unsigned char r : random) name += kLetters[r % (sizeof kLetters - 1)];
    int rc;
    do {
      rc = ::mkdirat(parent, name.c_str(), 0700);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) return name;
    if (errno != EEXIST) return {};
  }
  errno = EEXIST;
  return {};
}

namespace {

// Links followed on the way to one guarded folder before the way counts as
// a loop, as the kernel counts them.
constexpr int kMaxLinksOnTheWay = 40;

bool OwnedByUsOrRoot(const struct stat& st) { return st.st_uid == ::geteuid() || st.st_uid == 0; }

int Refuse(const std::string& folder, std::string* unsafe) {
  if (unsafe) *unsafe = folder;
  errno = EPERM;
  return -1;
}

// The access list of a folder, as the kernel keeps it in an attribute: a
// version, then entries of a tag, the rights and the id they name.
constexpr char kAccessListName[] = "system.posix_acl_access";
constexpr std::uint32_t kAccessListVersion = 2;
constexpr std::uint16_t kNamedUser = 0x02;
constexpr std::uint16_t kOwningGroup = 0x04;
constexpr std::uint16_t kNamedGroup = 0x08;
constexpr std::uint16_t kMayWrite = 0x02;

std::uint32_t LittleEndianAt(const std::vector<unsigned char>& bytes, std::size_t at, std::size_t width) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < width; ++i) value |= static_cast<std::uint32_t>(bytes[at + i]) << (8 * i);
  return value;
}

// With an access list, a folder's group bits are the most that its owning
// group and every user or group the list names may do, so group-writable no
// longer says that only the owning group may write. True when the list lets
// anyone but the effective user and their private group write, or cannot be
// read whole (then nobody can say who may write). read fills a buffer as
// getxattr does.
template <typename Read>
bool AccessListLetsOthersWrite(gid_t owningGroup, Read read) {
  std::vector<unsigned char> bytes(256);
  ssize_t got;
  for (;;) {
    got = read(bytes.data(), bytes.size());
    if (got >= 0 || errno != ERANGE || bytes.size() >= (1u << 16)) break;
    bytes.resize(bytes.size() * 4);
  }
  if (got < 0) return errno != ENODATA && errno != ENOTSUP;  // no list: the bits say it all
  bytes.resize(static_cast<std::size_t>(got));
  if (bytes.size() < 4 || (bytes.size() - 4) % 8 != 0 || LittleEndianAt(bytes, 0, 4) != kAccessListVersion) {
    return true;
  }
  const uid_t me = ::geteuid();
  for (std::size_t at = 4; at < bytes.size(); at += 8) {
    const auto tag = static_cast<std::uint16_t>(LittleEndianAt(bytes, at, 2));
    const auto rights = static_cast<std::uint16_t>(LittleEndianAt(bytes, at + 2, 2));
    const std::uint32_t id = LittleEndianAt(bytes, at + 4, 4);
    if ((rights & kMayWrite) == 0) continue;
    if (tag == kNamedUser && id != me) return true;
    if (tag == kNamedGroup && !IsPrivateGroupOf(static_cast<gid_t>(id), me)) return true;
    if (tag == kOwningGroup && !IsPrivateGroupOf(owningGroup, me)) return true;
  }
  return false;
}

// WhoElseCanChange, and where the group bits let the person's private group
// write, the folder's access list as well.
template <typename Read>
UnsafeBecause WhoElseCanChangeWithList(const struct stat& st, Read read) {
  const UnsafeBecause because = WhoElseCanChange(st);
  if (because != UnsafeBecause::kNothing || S_ISLNK(st.st_mode) || (st.st_mode & S_ISVTX) != 0 ||
      (st.st_mode & S_IWGRP) == 0) {
    return because;
  }
  return AccessListLetsOthersWrite(st.st_gid, read) ? UnsafeBecause::kWritable : UnsafeBecause::kNothing;
}

// A folder walked through: its descriptor (owned here) and the path it was
// reached by, links replaced by where they lead.
struct Walked {
  int fd;
  std::string path;
};

// The folder a path lies in ("/" for the root's entries).
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

// The names of a path, in order ("." and empty ones left out).
std::vector<std::string> NamesOf(const std::string& path) {
  std::vector<std::string> names;
  for (std::size_t at = 0; at < path.size();) {
    const std::size_t end = std::min(path.find('/', at), path.size());
    if (end > at && path.compare(at, end - at, ".") != 0) names.push_back(path.substr(at, end - at));
    at = end + 1;
  }
  return names;
}

// The way walked so far, every folder on it checked; the last one is where
// the walk stands. Descriptors are closed when it goes.
class Way {
 public:
  ~Way() { Clear(); }
  const Walked& top() const { return m_walked.back(); }
  std::size_t depth() const { return m_walked.size(); }
  // Takes fd (a folder just opened as path, or -1 with errno) when others
  // cannot change it; otherwise it is closed and the place refused.
  int Admit(int fd, const std::string& path, std::string* unsafe) {
    if (fd < 0) return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
      const int error = errno;
      ::close(fd);
      errno = error;
      return -1;
    }
    if (WhoElseCanChangeWithList(
            st, [fd](void* buffer, std::size_t size) { return ::fgetxattr(fd, kAccessListName, buffer, size); }) !=
        UnsafeBecause::kNothing) {
      ::close(fd);
      return Refuse(path, unsafe);
    }
    m_walked.push_back({fd, path});
    return fd;
  }
  void Pop() {
    ::close(m_walked.back().fd);
    m_walked.pop_back();
  }
  void Clear() {
    while (!m_walked.empty()) Pop();
  }
  // The last folder's descriptor, handed to the caller.
  int Release() {
    const int fd = m_walked.back().fd;
    m_walked.pop_back();
    Clear();
    return fd;
  }

 private:
  std::vector<Walked> m_walked;
};

}  // namespace

UnsafeBecause WhoElseCanChange(const struct stat& st) {
  if (S_ISLNK(st.st_mode)) return OwnedByUsOrRoot(st) ? UnsafeBecause::kNothing : UnsafeBecause::kLink;
  if (!OwnedByUsOrRoot(st)) return UnsafeBecause::kOwner;
  // In a sticky folder only an entry's owner may rename or remove it, and
  // each entry after it is held to the same owners.
  if ((st.st_mode & S_ISVTX) != 0) return UnsafeBecause::kNothing;
  if ((st.st_mode & S_IWOTH) != 0) return UnsafeBecause::kWritable;
  if ((st.st_mode & S_IWGRP) != 0 && !IsPrivateGroupOf(st.st_gid, ::geteuid())) return UnsafeBecause::kWritable;
  return UnsafeBecause::kNothing;
}

UnsafeBecause WhyOthersCanChange(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return UnsafeBecause::kNothing;
  return WhoElseCanChangeWithList(
      st, [&](void* buffer, std::size_t size) { return ::lgetxattr(path.c_str(), kAccessListName, buffer, size); });
}

int OpenGuardedFolder(const std::string& path, const std::string& base, bool makeMissing, std::string* unsafe) {
  // Lexically normal forms: below base a link is read and walked name by
  // name, never left to the kernel, so ".." of the path means what it says.
  const std::string target = NormalisePath(path);
  const std::string from = NormalisePath(base);
  if (target.empty() || target[0] != '/' || from.empty() || from[0] != '/' || !StripDrive(target, from)) {
    errno = EINVAL;
    return -1;
  }
  Way way;
  if (way.Admit(OpenRetry(from.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), from, unsafe) < 0) return -1;
  const auto restartAt = [&](const std::string& folder) {
    way.Clear();
    return way.Admit(OpenRetry(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), folder, unsafe) >= 0;
  };
  // Names still to walk, the next one last.
  std::vector<std::string> rest = NamesOf(target.substr(from.size()));
  std::reverse(rest.begin(), rest.end());
  const auto walkFirst = [&](const std::string& names) {
    std::vector<std::string> more = NamesOf(names);
    rest.insert(rest.end(), more.rbegin(), more.rend());
  };
  int links = 0;
  while (!rest.empty()) {
    const std::string name = rest.back();
    rest.pop_back();
    if (name == "..") {
      if (way.depth() > 1) {
        way.Pop();
      } else if (way.top().path != "/") {
        // Above the base (which may lie behind links): from the root, by
        // where the base really is.
        char* real = ::realpath(way.top().path.c_str(), nullptr);
        if (!real) return -1;
        const std::string parent = FolderOf(real);
        std::free(real);
        walkFirst(parent);
        if (!restartAt("/")) return -1;
      }
      continue;
    }
    const int at = way.top().fd;
    const std::string reached = way.top().path + (way.top().path == "/" ? "" : "/") + name;
    int next = OpenAtRetry(at, name.c_str(), kDirOpenFlags);
    if (next < 0 && errno == ENOENT && makeMissing) {
      int rc;
      do {
        rc = ::mkdirat(at, name.c_str(), 0700);
      } while (rc != 0 && errno == EINTR);
      if (rc == 0 || errno == EEXIST) next = OpenAtRetry(at, name.c_str(), kDirOpenFlags);
    }
    if (next >= 0) {
      if (way.Admit(next, reached, unsafe) < 0) return -1;
      continue;
    }
    const int error = errno;
    struct stat named;
    if (!StatAt(at, name, &named) || !S_ISLNK(named.st_mode)) {
      errno = error;
      return -1;
    }
    // A link in a folder that passed: followed when it is ours or root's
    // (no one else can replace it there), and where it leads is walked and
    // checked the same way.
    if (WhoElseCanChange(named) != UnsafeBecause::kNothing) return Refuse(reached, unsafe);
    if (++links > kMaxLinksOnTheWay) {
      errno = ELOOP;
      return -1;
    }
    std::string leads(static_cast<std::size_t>(named.st_size > 0 ? named.st_size : 0) + 1, '\0');
    ssize_t got;
    for (;;) {
      got = ::readlinkat(at, name.c_str(), leads.data(), leads.size());
      if (got < 0 || static_cast<std::size_t>(got) < leads.size()) break;
      leads.resize(leads.size() * 2);  // longer than it said
    }
    if (got <= 0) {
      if (got == 0) errno = ENOENT;
      return -1;
    }
    leads.resize(static_cast<std::size_t>(got));
    if (leads[0] != '/') {
      walkFirst(leads);
      continue;
    }
    // Where it leads lies in the base: walked from the base; elsewhere from
    // the root.
    const std::vector<std::string> names = NamesOf(leads);
    const bool plain = std::find(names.begin(), names.end(), "..") == names.end();
    const std::optional<std::string> within = plain ? StripDrive(NormalisePath(leads), from) : std::nullopt;
    walkFirst(within ? *within : leads);
    if (!restartAt(within ? from : "/")) return -1;
  }
  return way.Release();
}

}  // namespace platform
