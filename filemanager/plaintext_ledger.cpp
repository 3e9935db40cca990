#include "filemanager/plaintext_ledger.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cryptopp/sha.h>

#include "filemanager/editor_process.h"
#include "filemanager/open_files.h"
#include "platform/sys/directory.h"

namespace filemanager {
namespace {

std::string NameOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

bool SameStat(const struct stat& a, const struct stat& b) {
  return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ino == b.st_ino;
}

// The state of an open regular file; false when it changed while it was read.
bool StateOfDescriptor(int fd, FileState* state, struct stat* seen = nullptr) {
  struct stat before;
  if (::fstat(fd, &before) != 0 || !S_ISREG(before.st_mode)) return false;
  CryptoPP::SHA1 sha;
  unsigned char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    sha.Update(buffer, static_cast<std::size_t>(n));
  }
  unsigned char digest[CryptoPP::SHA1::DIGESTSIZE];
  sha.Final(digest);
  struct stat after;
  if (::fstat(fd, &after) != 0 || !SameStat(before, after)) return false;
  state->size = static_cast<std::uint64_t>(after.st_size);
  state->mtimeSeconds = after.st_mtim.tv_sec;
  state->mtimeNanoseconds = after.st_mtim.tv_nsec;
  state->digest = DigestText(digest, sizeof digest);
  if (seen) *seen = after;
  return true;
}


bool IsRealFolder(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A descriptor closed when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd = -1) : m_fd(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      if (m_fd >= 0) ::close(m_fd);
      m_fd = other.m_fd;
      other.m_fd = -1;
    }
    return *this;
  }
  ~Fd() {
    if (m_fd >= 0) ::close(m_fd);
  }
  int get() const { return m_fd; }
  bool ok() const { return m_fd >= 0; }
  int release() {
    const int fd = m_fd;
    m_fd = -1;
    return fd;
  }

 private:
  int m_fd;
};

// The lock a session holds on a private folder it made or took: an exclusive
// flock on the folder itself, never waited for.
enum class FolderLock {
  kTaken,        // this descriptor holds it now
  kHeldByOther,  // a running session holds it
  kNoLocks,      // the file system takes no locks (a network one): nobody holds it
  // The lock could not be tried (the kernel had no memory for it, ...):
  // whether a running session holds the folder cannot be told.
  kUnknown,
};
FolderLock LockFolder(int fd) {
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) return FolderLock::kTaken;
  if (errno == EWOULDBLOCK) return FolderLock::kHeldByOther;
  // What a file system without (working) locks answers; any other failure
  // says nothing about who holds the folder.
  if (errno == EOPNOTSUPP || errno == ENOTSUP || errno == EINVAL || errno == ENOLCK) return FolderLock::kNoLocks;
  return FolderLock::kUnknown;
}
// True when no running session holds the folder: its lock is this
// descriptor's now, or the file system takes none.
bool Free(FolderLock lock) { return lock == FolderLock::kTaken || lock == FolderLock::kNoLocks; }

// A copy of a descriptor that is closed in programs started later: a lock
// held through it must not outlive the session in a program it started.
int DupClosedOnExec(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); }

// A folder inside the folder open as parent, opened without following a link.
Fd OpenFolderAt(int parent, const std::string& name) {
  int fd;
  do {
    fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return Fd(fd);
}

// The names in the folder open as fd, other than "." and "..".
bool NamesIn(int fd, std::vector<std::string>* names) {
  const int copy = DupClosedOnExec(fd);
  if (copy < 0) return false;
  DIR* dir = ::fdopendir(copy);
  if (!dir) {
    ::close(copy);
    return false;
  }
  ::rewinddir(dir);
  errno = 0;
  while (const struct dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names->push_back(name);
  }
  const bool ok = errno == 0;
  ::closedir(dir);
  return ok;
}

// One entry below a private folder, as the gate saw it.
struct Found {
  std::string relative;
  bool folder = false;   // a real folder that was listed
  bool regular = false;  // a regular file
  std::uint64_t size = 0;
  std::int64_t mtimeSeconds = 0;
  long mtimeNanoseconds = 0;
  bool hasState = false;  // state (with digest) taken
  FileState state;
};

// The state of the regular file name in the folder open as parent (never
// through a link).
bool StateAt(int parent, const std::string& name, FileState* state) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    int fd;
    do {
      fd = ::openat(parent, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    const Fd file(fd);
    if (StateOfDescriptor(file.get(), state)) return true;
  }
  return false;
}

using WantState = std::function<bool(const std::string& relative, std::uint64_t size)>;

// Everything below the folder open as fd (relative paths). Each sub-folder
// is opened from its parent's descriptor without following a link, so a
// sub-folder swapped for a link is never entered; one that cannot be opened
// or lies too deep is reported as an entry that is not a folder (it keeps
// the folder). wantState says of which regular files the digest is taken.
void ListBelow(int fd, const std::string& prefix, int depth, const WantState& wantState, std::vector<Found>* found) {
  std::vector<std::string> names;
  if (!NamesIn(fd, &names)) {
    if (!prefix.empty()) {
      Found unreadable;
      unreadable.relative = prefix.substr(0, prefix.size() - 1);
      found->push_back(std::move(unreadable));
    }
    return;
  }
  for (const std::string& name : names) {
    struct stat st;
    if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
    Found f;
    f.relative = prefix + name;
    f.size = static_cast<std::uint64_t>(st.st_size);
    f.mtimeSeconds = st.st_mtim.tv_sec;
    f.mtimeNanoseconds = st.st_mtim.tv_nsec;
    if (S_ISDIR(st.st_mode)) {
      const Fd sub = depth < platform::kMaxWalkDepth ? OpenFolderAt(fd, name) : Fd();
      if (sub.ok()) {
        f.folder = true;
        found->push_back(f);
        ListBelow(sub.get(), f.relative + "/", depth + 1, wantState, found);
        continue;
      }
    } else if (S_ISREG(st.st_mode)) {
      f.regular = true;
      if (wantState && wantState(f.relative, f.size)) f.hasState = StateAt(fd, name, &f.state);
    }
    found->push_back(std::move(f));
  }
}

// Opens the folder that holds relative below the folder open as root, each
// step without following a link; leaf receives the last component.
Fd OpenParentOf(int root, const std::string& relative, std::string* leaf) {
  Fd at(DupClosedOnExec(root));
  std::size_t from = 0;
  for (std::size_t slash = relative.find('/'); at.ok() && slash != std::string::npos;
       slash = relative.find('/', from)) {
    at = OpenFolderAt(at.get(), relative.substr(from, slash - from));
    from = slash + 1;
  }
  *leaf = relative.substr(from);
  return at;
}

// True when relative below root is still what the gate saw: a regular file
// of the same size, time and digest, or another entry of the same size and
// time; a file that is gone counts as seen (nothing of it is left to lose).
bool StillAsSeen(int root, const DragRecordFile& seen) {
  std::string leaf;
  const Fd parent = OpenParentOf(root, seen.relativePath, &leaf);
  if (!parent.ok()) return errno == ENOENT;
  struct stat st;
  if (::fstatat(parent.get(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  if (static_cast<std::uint64_t>(st.st_size) != seen.state.size || st.st_mtim.tv_sec != seen.state.mtimeSeconds ||
      st.st_mtim.tv_nsec != seen.state.mtimeNanoseconds || S_ISDIR(st.st_mode)) {
    return false;
  }
  if (seen.state.digest.empty()) return !S_ISREG(st.st_mode);
  FileState now;
  return StateAt(parent.get(), leaf, &now) && now.size == seen.state.size &&
         now.mtimeSeconds == seen.state.mtimeSeconds && now.mtimeNanoseconds == seen.state.mtimeNanoseconds &&
         now.digest == seen.state.digest;
}

// Unlinks relative below root when it is still the entry of the size and
// time the check before found (never a folder, never through a link).
void UnlinkSeen(int root, const DragRecordFile& seen) {
  std::string leaf;
  const Fd parent = OpenParentOf(root, seen.relativePath, &leaf);
  struct stat st;
  if (!parent.ok() || ::fstatat(parent.get(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode) ||
      static_cast<std::uint64_t>(st.st_size) != seen.state.size || st.st_mtim.tv_sec != seen.state.mtimeSeconds ||
      st.st_mtim.tv_nsec != seen.state.mtimeNanoseconds) {
    return;
  }
  ::unlinkat(parent.get(), leaf.c_str(), 0);
}

// Removes the empty folders below the folder open as fd, deepest first
// (rmdir takes only those that are empty; links are never followed).
void RemoveEmptyFolders(int fd, int depth) {
  std::vector<std::string> names;
  if (depth > platform::kMaxWalkDepth || !NamesIn(fd, &names)) return;
  for (const std::string& name : names) {
    struct stat st;
    if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) continue;
    const Fd sub = OpenFolderAt(fd, name);
    if (!sub.ok()) continue;
    RemoveEmptyFolders(sub.get(), depth + 1);
    ::unlinkat(fd, name.c_str(), AT_REMOVEDIR);
  }
}

using StoredSet = std::set<std::pair<std::uint64_t, std::string>>;

// Sorts what the gate found below a private folder into the entry: ours
// (changed or not), copies of a stored version, and everything else.
void SortFound(const std::vector<Found>& found, const std::vector<DragRecordFile>& ours, const StoredSet& stored,
               const std::set<std::string>& ourFolders, LedgerEntry* entry) {
  std::vector<std::string> files;
  for (const Found& f : found) {
    if (!f.folder) files.push_back(f.relative);
  }
  for (const Found& f : found) {
    const std::string full = entry->path + "/" + f.relative;
    if (f.folder) {
      // A folder a program made: what is in it is judged on its own; an
      // empty one is named too, since it is not ours to remove.
      const std::string inside = f.relative + "/";
      const bool holdsFiles = std::any_of(files.begin(), files.end(),
                                          [&](const std::string& file) { return file.rfind(inside, 0) == 0; });
      if (!ourFolders.count(f.relative) && !holdsFiles) entry->otherFiles.push_back(full);
      continue;
    }
    if (f.relative == kPlaintextRecordName || f.relative == kPlaintextRecordTemporaryName) continue;
    const std::string digest = f.hasState ? f.state.digest : std::string();
    const DragRecordFile seen{f.relative, {f.size, f.mtimeSeconds, f.mtimeNanoseconds, digest}};
    const auto mine = std::find_if(ours.begin(), ours.end(),
                                   [&](const DragRecordFile& o) { return o.relativePath == f.relative; });
    if (mine != ours.end()) {
      entry->seen.push_back(seen);
      // Changed: not a regular file any more, another size or time, or
      // (where the record has a digest) other bytes.
      const FileState& was = mine->state;
      const bool changed = !f.regular || f.size != was.size || f.mtimeSeconds != was.mtimeSeconds ||
                           f.mtimeNanoseconds != was.mtimeNanoseconds ||
                           (!was.digest.empty() && (!f.hasState || f.state.digest != was.digest));
      if (changed) {
        entry->changed = true;
        entry->changedFiles.push_back(full);
      }
    } else if (f.regular && f.hasState && stored.count({f.state.size, f.state.digest})) {
      entry->seen.push_back(seen);
      entry->storedCopies.push_back(full);
    } else {
      entry->otherFiles.push_back(full);
    }
  }
}

}  // namespace

bool OpenFileProbe::AnyRuns(const std::vector<EditorProcess>& editors) { return AnyEditorRuns(editors); }

std::string DigestText(const unsigned char* digest, std::size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    out.push_back(kDigits[digest[i] >> 4]);
    out.push_back(kDigits[digest[i] & 15]);
  }
  return out;
}

bool TakeFileState(const std::string& path, FileState* state) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = StateOfDescriptor(fd, state);
    ::close(fd);
    if (ok) return true;
  }
  return false;
}

bool FileChangedSince(const std::string& path, const FileState& state) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return false;
  if (!S_ISREG(st.st_mode)) return true;
  if (static_cast<std::uint64_t>(st.st_size) != state.size || st.st_mtim.tv_sec != state.mtimeSeconds ||
      st.st_mtim.tv_nsec != state.mtimeNanoseconds) {
    return true;
  }
  if (state.digest.empty()) return false;  // a record of an older run
  FileState now;
  return !TakeFileState(path, &now) || now.digest != state.digest;
}

bool TakeEncryptedVersion(const std::string& path, EncryptedVersion* version) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    FileState state;
    struct stat st;
    const bool ok = StateOfDescriptor(fd, &state, &st);
    ::close(fd);
    if (!ok) continue;
    version->known = true;
    version->size = state.size;
    version->mtimeSeconds = state.mtimeSeconds;
    version->mtimeNanoseconds = state.mtimeNanoseconds;
    version->device = static_cast<std::uint64_t>(st.st_dev);
    version->inode = static_cast<std::uint64_t>(st.st_ino);
    version->digest = state.digest;
    return true;
  }
  return false;
}

bool IsSameVersion(const std::string& path, const EncryptedVersion& version) {
  if (!version.known) return false;
  struct stat st;
  // The cheap fields first: most other versions differ in them already.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::uint64_t>(st.st_size) != version.size || st.st_mtim.tv_sec != version.mtimeSeconds ||
      st.st_mtim.tv_nsec != version.mtimeNanoseconds || static_cast<std::uint64_t>(st.st_dev) != version.device ||
      static_cast<std::uint64_t>(st.st_ino) != version.inode) {
    return false;
  }
  EncryptedVersion now;
  return TakeEncryptedVersion(path, &now) && now.size == version.size && now.mtimeSeconds == version.mtimeSeconds &&
         now.mtimeNanoseconds == version.mtimeNanoseconds && now.device == version.device &&
         now.inode == version.inode && now.digest == version.digest;
}

namespace {

// What a record tells of the mount a file was reached through, as the
// platform asks it.
platform::MountOnRecord OnRecord(const ReachedThrough& through) {
  return {through.mountPoint, through.major,      through.minor, through.mountId,
          through.bootId,     through.attachment, through.watched};
}

// True when the mount on top at through's mount point is still the one
// through names, in this run of the system (platform::MountStayed).
bool IsStillThatMount(const ReachedThrough& through, const std::string& mountinfo, const std::string& deviceRoot) {
  if (through.dataFolderMount) return false;
  return platform::MountStayed(OnRecord(through), mountinfo, deviceRoot);
}

// True when the encrypted file at path is exactly version by what it holds
// and shows (size, last-write time, the digest of its bytes), on whatever
// device: a mount made anew numbers its device and files anew.
bool HoldsVersion(const std::string& path, const EncryptedVersion& version) {
  EncryptedVersion seen;
  return version.known && TakeEncryptedVersion(path, &seen) && seen.size == version.size &&
         seen.mtimeSeconds == version.mtimeSeconds && seen.mtimeNanoseconds == version.mtimeNanoseconds &&
         seen.digest == version.digest;
}

// Where a file of the record's file system, exactly the version the
// plaintext began from, is reached now that the mount it came through went:
// through what is mounted at that mount's point when it is of that file
// system, else through the first other mount of it whose file is that
// version.
std::optional<std::string> PathAttachedAgain(const PlaintextRecord& record, const std::string& mountinfo,
                                             const std::string& deviceRoot) {
  const platform::FolderIdentity& was = *record.location;
  const std::string& point = record.reachedThrough->mountPoint;
  std::vector<std::string> candidates;
  if (const std::optional<platform::ListedMount> there = platform::MountHolding(point, mountinfo, deviceRoot)) {
    if (std::optional<std::string> path =
            platform::PathThroughMountAt(point, there->major, there->minor, was, mountinfo, deviceRoot)) {
      candidates.push_back(*path);
    }
  }
  for (std::string& path : platform::MountedPathsOf(was, mountinfo, deviceRoot)) candidates.push_back(std::move(path));
  for (const std::string& path : candidates) {
    if (HoldsVersion(path, record.origin)) return path;
  }
  return std::nullopt;
}

}  // namespace

bool IsSameVersionRemounted(const std::string& path, const EncryptedVersion& version,
                            const std::optional<ReachedThrough>& through, const std::string& mountinfo,
                            const std::string& deviceRoot) {
  // Only the very mount the version was read through: a byte copy of the
  // file on another stick, or the same stick mounted anew, is not told apart
  // from it by anything the file shows.
  if (!version.known || !through || through->dataFolderMount) return false;
  const auto slash = path.rfind('/');
  if (path.empty() || path[0] != '/' || slash == std::string::npos) return false;
  const std::optional<platform::ListedMount> now =
      platform::MountHolding(slash == 0 ? "/" : path.substr(0, slash), mountinfo, deviceRoot);
  if (!now || now->point != through->mountPoint || now->major != through->major || now->minor != through->minor ||
      !IsStillThatMount(*through, mountinfo, deviceRoot)) {
    return false;
  }
  // That mount may number its files anew (a FUSE driver that forgot the
  // file): size, time and bytes tell the version.
  return HoldsVersion(path, version);
}

std::optional<platform::FolderIdentity> LocationOf(const std::string& path, const std::string& mountinfo,
                                                   const std::string& deviceRoot) {
  const auto slash = path.rfind('/');
  if (path.empty() || path[0] != '/' || slash == std::string::npos || slash + 1 == path.size()) return std::nullopt;
  std::optional<platform::FolderIdentity> id =
      platform::IdentifyFolder(slash == 0 ? "/" : path.substr(0, slash), mountinfo, deviceRoot);
  if (!id || id->fileSystem.empty()) return std::nullopt;
  id->pathWithin = (id->pathWithin == "/" ? "" : id->pathWithin) + path.substr(slash);
  return id;
}

std::optional<ReachedThrough> ReachedThroughOf(const std::string& path, const std::string& dataFolder,
                                               const std::string& mountinfo, const std::string& deviceRoot) {
  const auto slash = path.rfind('/');
  if (dataFolder.empty() || path.empty() || path[0] != '/' || slash == std::string::npos) return std::nullopt;
  const std::optional<platform::ListedMount> file =
      platform::MountHolding(slash == 0 ? "/" : path.substr(0, slash), mountinfo, deviceRoot);
  const std::optional<platform::ListedMount> own = platform::MountHolding(dataFolder, mountinfo, deviceRoot);
  if (!file || !own) return std::nullopt;
  ReachedThrough through;
  // One device, and a path the data folder's mount reaches: the data
  // folder's own file system (the same mount, or it mounted once more).
  // (Another part of it, such as another subvolume, is reached only
  // through the mount it was reached through, as another stick's.)
  const std::optional<platform::FolderIdentity> location = LocationOf(path, mountinfo, deviceRoot);
  const std::string& root = own->identity.pathWithin;
  if (file->major == own->major && file->minor == own->minor && location &&
      (root == "/" || location->pathWithin.rfind(root + "/", 0) == 0)) {
    return through;
  }
  // Any other mount: that very mount, as the platform tells it again.
  const std::optional<platform::FileMount> where = platform::MountOfFile(path, mountinfo, deviceRoot);
  if (!where) return std::nullopt;
  through.dataFolderMount = false;
  through.mountId = where->uniqueId;
  through.bootId = where->bootId;
  through.attachment = where->attachment;
  through.watched = where->watched;
  through.major = where->listed.major;
  through.minor = where->listed.minor;
  through.mountPoint = where->listed.point;
  return through;
}

EncryptedLocation LocateEncrypted(const PlaintextRecord& record, const std::string& mountinfo,
                                  const std::string& deviceRoot, const std::string& dataFolder) {
  EncryptedLocation found{EncryptedWhere::kAsRecorded, record.encryptedPath};
  if (!record.location) return found;  // a record of an older run: its path is all there is
  const platform::FolderIdentity& was = *record.location;
  if (record.reachedThrough && !record.reachedThrough->dataFolderMount) {
    // Another stick of the data folder's identity: only that very mount.
    // Its mount point and device are looked up in the table's text; only
    // then is that mount itself asked for its id (a mount that is gone, or
    // that another took, is never asked).
    const ReachedThrough& mount = *record.reachedThrough;
    const std::optional<std::string> path =
        platform::PathThroughMountAt(mount.mountPoint, mount.major, mount.minor, was, mountinfo, deviceRoot);
    if (path && IsStillThatMount(mount, mountinfo, deviceRoot)) {
      found.where = *path == record.encryptedPath ? EncryptedWhere::kAsRecorded : EncryptedWhere::kMoved;
      found.path = *path;
      return found;
    }
    // That mount went (or nothing tells that it stayed). A file system of
    // its identity mounted again (the stick put back, the share mounted
    // anew, or a byte copy of either) holding exactly the version the edit
    // began from may take the change once the person says so: the file it
    // replaces holds nothing the edit did not start from.
    if (std::optional<std::string> again = PathAttachedAgain(record, mountinfo, deviceRoot)) {
      found.where = EncryptedWhere::kAttachedAgain;
      found.path = *again;
      return found;
    }
    found.where = EncryptedWhere::kNotMounted;
    return found;
  }
  if (!dataFolder.empty()) {
    // On the data folder's own file system: through the data folder's own
    // mount, never through another stick of the same identity.
    bool sameFileSystem = false;
    const std::optional<std::string> own =
        platform::PathThroughHolderOf(dataFolder, was, &sameFileSystem, mountinfo, deviceRoot);
    if (own) {
      found.where = *own == record.encryptedPath ? EncryptedWhere::kAsRecorded : EncryptedWhere::kMoved;
      found.path = *own;
      return found;
    }
    // The data folder's own stick that does not reach the path, or (for a
    // file recorded as on the data folder's own mount) a data folder that
    // is on another file system now: nothing tells which stick it was.
    // A record of an earlier version names no mount for a file of another
    // file system: the mount it was reached through cannot be told from a
    // look-alike (a byte copy of the stick, mounted where it was), so
    // nothing is written for it.
    if (((sameFileSystem || record.reachedThrough) && was.by != platform::FolderIdentity::By::kDeviceNumber) ||
        (!sameFileSystem && !record.reachedThrough)) {
      found.where = EncryptedWhere::kNotMounted;
      return found;
    }
  }
  const std::optional<platform::FolderIdentity> now = LocationOf(record.encryptedPath, mountinfo, deviceRoot);
  if (now && now->by == was.by && now->fileSystem == was.fileSystem) return found;
  if (std::optional<std::string> moved = platform::MountedPathOf(was, mountinfo, deviceRoot)) {
    found.where = *moved == record.encryptedPath ? EncryptedWhere::kAsRecorded : EncryptedWhere::kMoved;
    found.path = *moved;
    return found;
  }
  // A device number is all that named it: the same mount at the same place
  // after a reboot has another number, so the path stays where it still
  // leads into such a file system at the same path within.
  if (was.by == platform::FolderIdentity::By::kDeviceNumber && now &&
      now->by == platform::FolderIdentity::By::kDeviceNumber && now->pathWithin == was.pathWithin) {
    return found;
  }
  found.where = EncryptedWhere::kNotMounted;
  return found;
}

bool PlaintextChanged(const std::string& folder, const PlaintextRecord& record) {
  return FileChangedSince(folder + "/" + record.plaintextName,
                          {record.size, record.mtimeSeconds, record.mtimeNanoseconds, record.digest});
}

PlaintextLedger::PlaintextLedger(std::string tempFolder, std::shared_ptr<OpenFileProbe> probe)
    : m_temp(std::move(tempFolder)), m_probe(std::move(probe)) {
  if (!m_probe) m_probe = std::make_shared<ProcOpenFiles>();
}

PlaintextLedger::~PlaintextLedger() {
  for (const auto& [folder, fd] : m_held) {
    if (fd >= 0) ::close(fd);
  }
}

void PlaintextLedger::SetRuns(const std::string& run, const std::vector<std::string>& runs) {
  m_run = run;
  m_runs = {runs.begin(), runs.end()};
  if (!run.empty()) m_runs.insert(run);
}

bool PlaintextLedger::RunIsOurs(const std::string& run) const {
  // Without runs the place is the data folder's own: every record is ours.
  return m_runs.empty() || (!run.empty() && m_runs.count(run) > 0);
}

bool PlaintextLedger::Holds(const std::string& folder) const {
  std::lock_guard<std::mutex> guard(m_heldLock);
  return m_held.count(folder) > 0;
}

void PlaintextLedger::Hold(const std::string& folder, int fd) {
  std::lock_guard<std::mutex> guard(m_heldLock);
  const auto [at, added] = m_held.emplace(folder, fd);
  if (!added && fd >= 0) ::close(fd);
}

void PlaintextLedger::Forget(const std::string& folder) {
  std::lock_guard<std::mutex> guard(m_heldLock);
  const auto at = m_held.find(folder);
  if (at == m_held.end()) return;
  if (at->second >= 0) ::close(at->second);
  m_held.erase(at);
}

bool PlaintextLedger::MayTouch(const std::string& folder) const { return Holds(folder); }

bool PlaintextLedger::Claim(const std::string& folder) {
  if (Holds(folder)) return true;
  if (m_emergency || FolderOf(folder) != folder) return false;
  const Fd temp(::open(m_temp.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  Fd fd = temp.ok() ? OpenFolderAt(temp.get(), NameOf(folder)) : Fd();
  if (!fd.ok()) return false;
  const FolderLock lock = LockFolder(fd.get());
  if (!Free(lock)) return false;
  // Read under the lock: no other session writes the record meanwhile.
  PlaintextRecord record;
  std::vector<DragRecordFile> files;
  std::string run;
  if (ReadPlaintextRecord(folder, &record)) {
    run = record.run;
  } else if (!ReadDragRecord(folder, &files, &run)) {
    return false;  // no record: whose it is cannot be told
  }
  if (!RunIsOurs(run)) return false;
  Hold(folder, lock == FolderLock::kTaken ? fd.release() : -1);
  return true;
}

std::size_t PlaintextLedger::AdoptLegacy() {
  if (m_legacy.empty() || m_temp.empty() || m_emergency || m_legacy == m_temp) return 0;
  const Fd legacy(::open(m_legacy.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  const Fd temp(::open(m_temp.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st;
  std::vector<std::string> names;
  if (!legacy.ok() || !temp.ok() || ::fstat(legacy.get(), &st) != 0 || st.st_uid != ::geteuid() ||
      !NamesIn(legacy.get(), &names)) {
    return 0;
  }
  std::sort(names.begin(), names.end());
  std::size_t stay = 0;
  for (const std::string& name : names) {
    Fd folder = StartsWith(name, kOpenFolderPrefix) ? OpenFolderAt(legacy.get(), name) : Fd();
    const FolderLock lock = folder.ok() ? LockFolder(folder.get()) : FolderLock::kNoLocks;
    if (lock == FolderLock::kHeldByOther) continue;  // another Selvane is taking it this moment
    if (lock == FolderLock::kUnknown) {
      ++stay;  // whether another Selvane is taking it cannot be told: it stays
      continue;
    }
    const std::string was = m_legacy + "/" + name;
    PlaintextRecord record;
    // Its encrypted file, on this data folder's own stick, still exactly the
    // version it came from: another stick's file, even a clone's, lies on
    // another device.
    bool ours = folder.ok() && ReadPlaintextRecord(was, &record) && record.origin.known;
    if (ours) {
      const EncryptedLocation located = LocateEncrypted(record, m_mountinfo, m_deviceRoot, m_dataFolder);
      ours = located.where != EncryptedWhere::kNotMounted &&
             (IsSameVersion(located.path, record.origin) ||
              IsSameVersionRemounted(located.path, record.origin, record.reachedThrough, m_mountinfo, m_deviceRoot));
    }
    // Marked by another data folder's start (killed before it moved it): that one's.
    if (ours && !record.run.empty() && !RunIsOurs(record.run)) ours = false;
    // Marked first: a start killed before the move finds it marked as this
    // data folder's, and takes it then.
    if (ours && !m_run.empty() && record.run.empty()) {
      record.run = m_run;
      ours = WritePlaintextRecord(was, record);
    }
    if (ours && ::renameat2(legacy.get(), name.c_str(), temp.get(), name.c_str(), RENAME_NOREPLACE) == 0) {
      Hold(m_temp + "/" + name, lock == FolderLock::kTaken ? folder.release() : -1);
      continue;
    }
    ++stay;
  }
  return stay;
}

std::string PlaintextLedger::CreateFolder(FolderKind kind, FolderFailure* why) {
  FolderFailure failure;
  std::string folder = MakeFolder(kind, &failure);
  if (folder.empty() && failure.error == 0) failure.error = EIO;  // a failure that named no error
  if (why) *why = folder.empty() ? failure : FolderFailure{};
  return folder;
}

std::string PlaintextLedger::MakeFolder(FolderKind kind, FolderFailure* why) {
  if (m_temp.empty()) {
    why->error = ENOENT;
    return {};
  }
  // The folder is made and opened through the temporary folder as opened
  // here (and, in the state folder, as checked here), never by its path again.
  const Fd temp(m_guardedFrom.empty()
                    ? ::open(m_temp.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                    : platform::OpenGuardedFolder(m_temp, m_guardedFrom, false, &why->unsafe));
  if (!temp.ok()) {
    why->error = errno;
    return {};
  }
  const char* prefix = kind == FolderKind::kDrag ? kDragFolderPrefix : kOpenFolderPrefix;
  // Another session's gate may look at the new folder between its mkdir and
  // its lock (it holds the lock a moment to look): the folder, still empty,
  // is then given up and another one made.
  why->error = EAGAIN;  // why the last attempt failed
  for (int attempt = 0; attempt < 8; ++attempt) {
    const std::string name = platform::MakeUniqueFolderAt(temp.get(), prefix);
    if (name.empty()) {
      why->error = errno;
      return {};
    }
    Fd fd(OpenFolderAt(temp.get(), name));
    const FolderLock lock = fd.ok() ? LockFolder(fd.get()) : FolderLock::kHeldByOther;
    if (!Free(lock)) why->error = errno;  // of the open, or of the lock
    struct stat held, named;
    // Locked (a folder this session could not lock would be anyone's), and
    // still the folder made (not removed meanwhile as an empty leftover).
    if (Free(lock) && ::fstat(fd.get(), &held) == 0 &&
        ::fstatat(temp.get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino) {
      const std::string folder = m_temp + "/" + name;
      Hold(folder, lock == FolderLock::kTaken ? fd.release() : -1);
      return folder;
    }
    ::unlinkat(temp.get(), name.c_str(), AT_REMOVEDIR);  // empty: nothing of anyone's is in it
  }
  return {};
}

bool PlaintextLedger::RecordOpened(const std::string& folder, const std::string& plaintextPath,
                                   const std::string& encryptedPath, const std::string& displayName,
                                   const EncryptedVersion& origin) {
  if (FolderOf(plaintextPath) != folder || !MayTouch(folder)) return false;
  FileState state;
  if (!TakeFileState(plaintextPath, &state)) return false;
  PlaintextRecord record{encryptedPath, displayName, NameOf(plaintextPath), state.size,
                         state.mtimeSeconds, state.mtimeNanoseconds, state.digest, origin, m_emergency,
                         {{state.size, state.digest}},
                         LocationOf(encryptedPath, m_mountinfo, m_deviceRoot), m_run};
  // Which mount the file was reached through, where that is not told by
  // its file system's identity.
  if (record.location) record.reachedThrough = ReachedThroughOf(encryptedPath, m_dataFolder, m_mountinfo, m_deviceRoot);
  return WritePlaintextRecord(folder, record);
}

bool PlaintextLedger::RecordDrag(const std::string& folder, const std::vector<std::string>& files) {
  if (FolderOf(folder + "/x") != folder || !MayTouch(folder)) return false;
  std::vector<DragRecordFile> written;
  for (const std::string& relative : files) {
    DragRecordFile f{relative, {}};
    if (!TakeFileState(folder + "/" + relative, &f.state)) return false;
    written.push_back(std::move(f));
  }
  return WriteDragRecord(folder, written, m_run);
}

bool PlaintextLedger::RecordEditors(const std::string& folder, const std::vector<EditorProcess>& editors) {
  if (!MayTouch(folder)) return false;
  PlaintextRecord record;
  if (!ReadPlaintextRecord(folder, &record)) return false;
  if (record.editors == editors) return true;
  record.editors = editors;
  return WritePlaintextRecord(folder, record);
}

bool PlaintextLedger::MarkSaved(const std::string& folder, const FileState& saved, const std::string& savedInto,
                                const EncryptedVersion& version) {
  if (!MayTouch(folder)) return false;
  PlaintextRecord record;
  if (!ReadPlaintextRecord(folder, &record)) return false;
  // The encrypted file written is the plaintext's own version now, whatever
  // the plaintext did meanwhile: its next way back replaces it.
  if (!savedInto.empty() && savedInto[0] == '/' && savedInto != record.encryptedPath) {
    record.encryptedPath = savedInto;
    record.displayName = NameOf(savedInto);
    record.location.reset();
  }
  // Where the file written lies on its file system (also for a record of an
  // older run, which had no location).
  if (!record.location) record.location = LocationOf(record.encryptedPath, m_mountinfo, m_deviceRoot);
  // The mount it was written through (a new file beside lies on the same
  // one); a record of an older run learns it now.
  if (!record.location) {
    record.reachedThrough.reset();
  } else if (!record.reachedThrough && !savedInto.empty() && savedInto[0] == '/') {
    record.reachedThrough = ReachedThroughOf(savedInto, m_dataFolder, m_mountinfo, m_deviceRoot);
  }
  if (version.known) record.origin = version;
  // The state it had was stored encrypted too (a record of an older run
  // lists none), and so now is the saved one.
  for (const StoredVersion& v : {StoredVersion{record.size, record.digest}, StoredVersion{saved.size, saved.digest}}) {
    if (!v.digest.empty() && std::find(record.stored.begin(), record.stored.end(), v) == record.stored.end()) {
      record.stored.push_back(v);
    }
  }
  // Only the content that went back becomes the new baseline; a plaintext
  // written again meanwhile stays changed.
  FileState now;
  const std::string plaintext = folder + "/" + record.plaintextName;
  if (!TakeFileState(plaintext, &now) || now.size != saved.size || now.mtimeSeconds != saved.mtimeSeconds ||
      now.mtimeNanoseconds != saved.mtimeNanoseconds || now.digest != saved.digest) {
    WritePlaintextRecord(folder, record);
    return false;
  }
  record.size = saved.size;
  record.mtimeSeconds = saved.mtimeSeconds;
  record.mtimeNanoseconds = saved.mtimeNanoseconds;
  record.digest = saved.digest;
  return WritePlaintextRecord(folder, record);
}

std::string PlaintextLedger::FolderOf(const std::string& path) const {
  if (m_temp.empty() || path.size() <= m_temp.size() + 1 || path.compare(0, m_temp.size(), m_temp) != 0 ||
      path[m_temp.size()] != '/') {
    return {};
  }
  const std::string rest = path.substr(m_temp.size() + 1);
  const std::string first = rest.substr(0, rest.find('/'));
  if (first.empty() || first == "." || first == "..") return {};
  return m_temp + "/" + first;
}

LedgerEntry PlaintextLedger::Judge(const std::string& folder) { return JudgeEntry(folder, false); }

LedgerEntry PlaintextLedger::JudgeEntry(const std::string& path, bool declined) {
  LedgerEntry entry;
  entry.path = path;
  const std::string name = NameOf(path);
  const bool opened = StartsWith(name, kOpenFolderPrefix), drag = StartsWith(name, kDragFolderPrefix);
  entry.kind = drag ? FolderKind::kDrag : FolderKind::kOpened;
  const Fd temp(FolderOf(path) == path ? ::open(m_temp.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1);
  const Fd folder = temp.ok() && (opened || drag) ? OpenFolderAt(temp.get(), name) : Fd();
  if (!folder.ok()) {
    // Not a private folder of ours: something of the person's, or gone.
    entry.verdict = Verdict::kNoRecord;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) entry.verdict = Verdict::kMayGo;  // nothing left
    return entry;
  }
  entry.privateFolder = true;

  // Whose it is: a folder this ledger does not hold is judged under its
  // lock, which a running session holds on everything it made or took.
  const bool held = Holds(path);
  FolderLock lock = FolderLock::kTaken;
  if (!held) {
    lock = LockFolder(folder.get());
    // A lock that could not be tried is taken for a running session's: its
    // folder is left alone, to be judged at a later settlement.
    if (!Free(lock)) {
      entry.verdict = Verdict::kOtherSession;
      return entry;
    }
  }

  // What we wrote there (relative paths) and in which state.
  std::vector<DragRecordFile> ours;
  std::string run;
  if (opened && ReadPlaintextRecord(path, &entry.record)) {
    entry.hasRecord = true;
    run = entry.record.run;
    ours.push_back({entry.record.plaintextName,
                    {entry.record.size, entry.record.mtimeSeconds, entry.record.mtimeNanoseconds, entry.record.digest}});
  } else if (drag && ReadDragRecord(path, &ours, &run)) {
    entry.hasRecord = true;
  }
  if (entry.hasRecord && !RunIsOurs(run)) {
    entry.verdict = Verdict::kOtherDataFolder;  // its lock goes with the descriptor
    return entry;
  }
  // A folder of this data folder with a record is this session's from now
  // on (an emergency session takes nothing it did not make).
  // (A copy of the descriptor shares its lock.)
  if (!held && entry.hasRecord && !m_emergency) {
    const int keep = lock == FolderLock::kTaken ? DupClosedOnExec(folder.get()) : -1;
    if (lock == FolderLock::kTaken && keep < 0) {
      entry.verdict = Verdict::kOtherSession;  // its lock cannot be kept: not taken
      return entry;
    }
    Hold(path, keep);
  }
  // The contents known to be stored encrypted: a file beside with one of
  // them (an editor's backup of the plaintext as it was) holds nothing new.
  StoredSet stored;
  if (entry.hasRecord) {
    for (const DragRecordFile& f : ours) {
      if (!f.state.digest.empty()) stored.insert({f.state.size, f.state.digest});
    }
    for (const StoredVersion& v : entry.record.stored) stored.insert({v.size, v.digest});
  }

  // The folders that hold what we wrote are ours too.
  std::set<std::string> ourNames{kPlaintextRecordName, kPlaintextRecordTemporaryName};
  std::set<std::string> ourFolders;
  for (const DragRecordFile& f : ours) {
    ourNames.insert(f.relativePath);
    for (std::size_t slash = f.relativePath.find('/'); slash != std::string::npos;
         slash = f.relativePath.find('/', slash + 1)) {
      ourFolders.insert(f.relativePath.substr(0, slash));
    }
  }
  std::vector<Found> found;
  ListBelow(folder.get(), "", 0,
            [&](const std::string& relative, std::uint64_t size) {
              if (ourNames.count(relative)) return relative != kPlaintextRecordName && relative != kPlaintextRecordTemporaryName;
              return std::any_of(stored.begin(), stored.end(), [&](const auto& v) { return v.first == size; });
            },
            &found);
  SortFound(found, ours, stored, ourFolders, &entry);

  if (found.empty()) {
    entry.verdict = Verdict::kMayGo;  // an empty folder holds nothing to lose
  } else if (entry.hasRecord && !entry.record.editors.empty() && m_probe->AnyRuns(entry.record.editors)) {
    // Its editor runs, though it holds nothing open between saves: the
    // next save goes into this folder.
    entry.verdict = Verdict::kHeldOpen;
    entry.editorRuns = true;
  } else if (m_probe->AnyHeldOpen(path)) {
    entry.verdict = Verdict::kHeldOpen;
  } else if (!entry.hasRecord) {
    entry.verdict = Verdict::kNoRecord;
  } else if (!entry.otherFiles.empty()) {
    entry.verdict = Verdict::kOtherFiles;
  } else if (entry.changed && (!declined || entry.kind == FolderKind::kDrag)) {
    // A changed copy of a drag-out has no question that could let it go.
    entry.verdict = Verdict::kChanged;
  } else {
    entry.verdict = Verdict::kMayGo;
  }
  return entry;
}

bool PlaintextLedger::Delete(const LedgerEntry& entry) {
  if (entry.verdict != Verdict::kMayGo || (m_emergency && !Holds(entry.path))) return false;
  if (!IsRealFolder(entry.path)) {
    Forget(entry.path);
    return true;  // gone already
  }
  // The folder is worked on through descriptors opened without following a
  // link, so a folder swapped for a link since the gate looked leads nowhere.
  const Fd temp(::open(m_temp.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const std::string name = NameOf(entry.path);
  const Fd folder = temp.ok() ? OpenFolderAt(temp.get(), name) : Fd();
  if (!folder.ok()) return false;
  // A folder this ledger does not hold goes only under its lock: a session
  // that made it a moment ago (or took it) keeps it.
  if (!Holds(entry.path) && !Free(LockFolder(folder.get()))) return false;
  // Only what the gate looked at goes, and only as it saw it (size, time
  // and digest): a file written since (a program saving right now) keeps
  // the folder.
  for (const DragRecordFile& f : entry.seen) {
    if (!StillAsSeen(folder.get(), f)) return false;
  }
  for (const DragRecordFile& f : entry.seen) UnlinkSeen(folder.get(), f);
  // The gate found no folder but ours (one that held only files we wrote,
  // or one whose file went meanwhile): rmdir takes only those that are empty.
  RemoveEmptyFolders(folder.get(), 0);
  ::unlinkat(folder.get(), kPlaintextRecordName, 0);
  ::unlinkat(folder.get(), kPlaintextRecordTemporaryName, 0);
  if (::unlinkat(temp.get(), name.c_str(), AT_REMOVEDIR) != 0) return false;
  Forget(entry.path);
  return true;
}

LedgerEntry PlaintextLedger::Release(const std::string& folder) { return JudgeAndDelete(folder, false); }

LedgerEntry PlaintextLedger::ReleaseDeclined(const std::string& folder) { return JudgeAndDelete(folder, true); }

LedgerEntry PlaintextLedger::JudgeAndDelete(const std::string& folder, bool declined) {
  LedgerEntry entry = JudgeEntry(folder, declined);
  entry.removed = Delete(entry);
  if (!entry.removed && entry.verdict == Verdict::kMayGo && (!m_emergency || Holds(folder))) {
    // It changed between the verdict and the delete (a program wrote): the
    // verdict of now says why it stays, so that it can be named.
    LedgerEntry now = JudgeEntry(folder, declined);
    if (now.verdict != Verdict::kMayGo) entry = std::move(now);
  }
  return entry;
}

std::vector<LedgerEntry> PlaintextLedger::Survey() {
  std::vector<LedgerEntry> all;
  std::vector<platform::DirEntry> entries;
  if (m_temp.empty() || !IsRealFolder(m_temp) || !platform::ListFolder(m_temp, &entries)) return all;
  std::sort(entries.begin(), entries.end(),
            [](const platform::DirEntry& a, const platform::DirEntry& b) { return a.name < b.name; });
  for (const platform::DirEntry& e : entries) {
    const std::string path = m_temp + "/" + e.name;
    if (!m_emergency || Holds(path)) all.push_back(Judge(path));
  }
  return all;
}

std::vector<LedgerEntry> PlaintextLedger::ReleaseAll(const std::function<bool(const std::string&)>& inUse) {
  std::vector<LedgerEntry> kept;
  for (LedgerEntry& entry : Survey()) {
    if (entry.verdict == Verdict::kMayGo && inUse && inUse(entry.path)) entry.verdict = Verdict::kHeldOpen;
    entry.removed = Delete(entry);
    if (!entry.removed && entry.verdict == Verdict::kMayGo) {
      // Changed between the verdict and the delete: judged again to say why it stays.
      LedgerEntry now = Judge(entry.path);
      if (now.verdict != Verdict::kMayGo) entry = std::move(now);
    }
    if (!entry.removed) kept.push_back(std::move(entry));
  }
  return kept;
}

std::vector<UnsavedFile> FilesToName(const LedgerEntry& entry) {
  std::vector<UnsavedFile> named;
  if (entry.removed || entry.verdict == Verdict::kMayGo || entry.verdict == Verdict::kOtherSession ||
      entry.verdict == Verdict::kOtherDataFolder) {
    return named;
  }
  const auto besideReason = [](const std::string& path) {
    struct stat st;
    const bool made = ::lstat(path.c_str(), &st) == 0 && (S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode));
    return made ? KeptReason::kMadeByProgram : KeptReason::kSavedBeside;
  };
  if (!entry.privateFolder || (!entry.hasRecord && entry.otherFiles.empty())) {
    named.push_back({NameOf(entry.path), {}, entry.path, KeptReason::kNoRecord});
    return named;
  }
  if (!entry.hasRecord) {
    // Every file of a folder whose record is missing: a drag-out's copies
    // that were cut off before they were recorded, or files of unknown origin.
    for (const std::string& file : entry.otherFiles) {
      if (entry.kind != FolderKind::kDrag) {
        named.push_back({NameOf(file), {}, file, KeptReason::kNoRecord});
        continue;
      }
      // A drag-out's empty folders hold nothing; its files are its copies.
      struct stat st;
      if (::lstat(file.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
      named.push_back({NameOf(file), {}, file, besideReason(file) == KeptReason::kSavedBeside
                                                   ? KeptReason::kDragCutOff
                                                   : KeptReason::kMadeByProgram});
    }
    if (named.empty()) named.push_back({NameOf(entry.path), {}, entry.path, KeptReason::kDragCutOff});
    return named;
  }
  // Nothing of the person's in it: a plaintext a program only holds open.
  if (!entry.changed && entry.otherFiles.empty()) return named;
  const auto changed = [&](const std::string& file) {
    return std::find(entry.changedFiles.begin(), entry.changedFiles.end(), file) != entry.changedFiles.end();
  };
  for (const DragRecordFile& f : entry.seen) {
    const std::string file = entry.path + "/" + f.relativePath;
    if (std::find(entry.storedCopies.begin(), entry.storedCopies.end(), file) != entry.storedCopies.end()) continue;
    if (entry.kind == FolderKind::kOpened) {
      const KeptReason why = changed(file)                          ? KeptReason::kChanged
                             : entry.verdict == Verdict::kHeldOpen ? KeptReason::kHeldOpen
                                                                   : KeptReason::kPlaintextUnchanged;
      named.push_back({entry.record.displayName, entry.record.encryptedPath, file, why});
    } else {
      named.push_back({NameOf(file), {}, file, changed(file) ? KeptReason::kDragChanged : KeptReason::kDragCopy});
    }
  }
  for (const std::string& copy : entry.storedCopies) named.push_back({NameOf(copy), {}, copy, KeptReason::kStoredCopy});
  for (const std::string& other : entry.otherFiles) named.push_back({NameOf(other), {}, other, besideReason(other)});
  return named;
}

StartSettlement SettleAtStart(PlaintextLedger& ledger,
                              const std::function<ChangedAnswer(const LedgerEntry&)>& askChanged) {
  StartSettlement settlement;
  for (LedgerEntry& entry : ledger.Survey()) {
    // A running session's folders are not looked at; another data folder's
    // are left as they are, and only counted.
    if (entry.verdict == Verdict::kOtherSession) continue;
    if (entry.verdict == Verdict::kOtherDataFolder) {
      settlement.otherDataFolder.push_back(std::move(entry));
      continue;
    }
    // The stick may be mounted elsewhere since: the entry names the
    // encrypted file where it is now.
    bool notMounted = false;
    if (entry.hasRecord && entry.kind == FolderKind::kOpened) {
      const EncryptedLocation located = ledger.Locate(entry.record);
      entry.record.encryptedPath = located.path;
      notMounted = located.where == EncryptedWhere::kNotMounted;
    }
    if (entry.verdict == Verdict::kMayGo) {
      entry = ledger.Release(entry.path);
      if (!entry.removed) settlement.kept.push_back(std::move(entry));
      continue;
    }
    // A change made under the decoy key cannot go back under the real one,
    // nor be given up unasked: it stays, and is named.
    // Changes whose file system is not mounted have nowhere to go: they
    // stay, and are asked about at a start when it is there again.
    if (entry.verdict == Verdict::kChanged && entry.kind == FolderKind::kOpened && !entry.record.emergency &&
        !notMounted && askChanged) {
      switch (askChanged(entry)) {
        case ChangedAnswer::kEncryptBack:
          settlement.toEncryptBack.push_back(std::move(entry));
          continue;
        case ChangedAnswer::kLoseChanges:
          entry = ledger.ReleaseDeclined(entry.path);
          if (entry.removed) continue;
          break;
        case ChangedAnswer::kKeep:
          break;
      }
    }
    settlement.kept.push_back(std::move(entry));
  }
  return settlement;
}

}  // namespace filemanager
