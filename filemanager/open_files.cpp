#include "filemanager/open_files.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <set>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "platform/sys/directory.h"
#include "platform/sys/paths.h"
#include "platform/sys/process.h"

namespace filemanager {
namespace {

// The decimal number of a record line's value: blanks around it, nothing else.
template <typename T>
bool ParseValue(std::string_view text, T* value) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *value);
  return error == std::errc() && end == text.data() + text.size();
}

// One field of a record: known only when every line of it gives one number.
template <typename T>
void TakeField(std::string_view text, bool* known, bool* seen, T* value) {
  T read{};
  const bool valid = ParseValue(text, &read);
  *known = valid && (!*seen || (*known && read == *value));
  *seen = true;
  if (*known) *value = read;
}

}  // namespace

DescriptorInfo ParseDescriptorInfo(std::string_view text) {
  DescriptorInfo info;
  bool mountSeen = false, inodeSeen = false;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view key = line.substr(0, colon), value = line.substr(colon + 1);
    if (key == "mnt_id") {
      TakeField(value, &info.mountKnown, &mountSeen, &info.mount);
    } else if (key == "ino") {
      TakeField(value, &info.inodeKnown, &inodeSeen, &info.inode);
    }
  }
  if (!info.mountKnown) info.mount = 0;
  if (!info.inodeKnown) info.inode = 0;
  return info;
}

namespace {

using FileId = std::pair<dev_t, ino_t>;

// The files below folder (never through a link).
void CollectIds(const std::string& folder, int depth, std::set<FileId>* ids) {
  std::vector<platform::DirEntry> entries;
  if (depth > platform::kMaxWalkDepth || !platform::ListFolder(folder, &entries)) return;
  for (const platform::DirEntry& e : entries) {
    const std::string path = folder + "/" + e.name;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      CollectIds(path, depth + 1, ids);
    } else if (!S_ISLNK(st.st_mode)) {
      ids->insert({st.st_dev, st.st_ino});
    }
  }
}

// The text of a link of /proc (a descriptor, a namespace): the kernel writes
// it from its own record of the open file, without asking that file's file
// system. "" when it cannot be read.
std::string ProcLink(const std::string& path) {
  char text[4096];
  const ssize_t n = ::readlink(path.c_str(), text, sizeof text);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof text) return {};
  return std::string(text, static_cast<std::size_t>(n));
}

// How a descriptor's record (/proc/PID/fdinfo/N) was read.
enum class RecordRead {
  kRead,
  kGone,        // the descriptor or its process has ended
  kUnreadable,  // it may still be open, but says nothing
};

// Reads the record of a descriptor from the kernel's records alone. Only
// whole lines are parsed: a record longer than the buffer (an inotify
// descriptor lists every watch) loses its cut-off last line, never reads a
// shortened number.
RecordRead ReadDescriptorInfo(const std::string& path, DescriptorInfo* info) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT || errno == ESRCH ? RecordRead::kGone : RecordRead::kUnreadable;
  char text[4096];
  std::size_t n = 0;
  while (n < sizeof text) {
    const ssize_t got = ::read(fd, text + n, sizeof text - n);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int error = errno;
      ::close(fd);
      // The process ended between the open and the read.
      return error == ESRCH ? RecordRead::kGone : RecordRead::kUnreadable;
    }
    if (got == 0) break;
    n += static_cast<std::size_t>(got);
  }
  ::close(fd);
  std::string_view read(text, n);
  if (n == sizeof text) read = read.substr(0, read.rfind('\n') + 1);
  *info = ParseDescriptorInfo(read);
  return RecordRead::kRead;
}

// The mount a path of ours is reached through, as fdinfo names mounts.
bool MountIdOf(const std::string& path, unsigned long* mount) {
  const int fd = ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  DescriptorInfo info;
  const bool read = ReadDescriptorInfo("/proc/self/fdinfo/" + std::to_string(fd), &info) == RecordRead::kRead;
  ::close(fd);
  *mount = info.mount;
  return read && info.mountKnown;
}

bool IsUnder(const std::string& path, const std::string& folder) {
  if (folder == "/") return !path.empty() && path[0] == '/';
  return path == folder ||
         (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/');
}

// "/a" + "/b" without doubling the "/" of a root.
std::string Joined(const std::string& folder, const std::string& rest) {
  if (rest.empty()) return folder;
  return folder == "/" ? rest : folder + rest;
}

// The files looked for (a file, or every file below a folder) and how a
// descriptor that leads to one of them is known without asking where any
// other descriptor leads.
struct Wanted {
  bool folder = false;
  std::set<FileId> ids;
  std::set<unsigned long long> inodes;
  // Where the file or folder is seen in this program's mount namespace:
  // its real path and its path through every other mount of its file
  // system (bind mounts) that shows it.
  std::vector<std::string> paths;
  // The mounts of its file system in this namespace, and the device number
  // the mount table gives that file system (0:0 when unknown).
  std::set<unsigned long> mounts;
  unsigned major = 0, minor = 0;
  bool deviceKnown = false;
};

void FindWhereSeen(const std::string& real, Wanted* w) {
  w->paths.push_back(real);
  unsigned long mount = 0;
  if (!MountIdOf(real, &mount)) return;
  w->mounts.insert(mount);
  const std::vector<platform::MountEntry> table = platform::ReadMountTable(platform::kMountInfoPath);
  const platform::MountEntry* own = nullptr;
  for (const platform::MountEntry& e : table) {
    if (e.id == mount) own = &e;
  }
  if (!own || !IsUnder(real, own->mount_point)) return;
  w->major = own->major;
  w->minor = own->minor;
  w->deviceKnown = true;
  // The path within the file system, then wherever another mount of it shows that.
  const std::string rootOfOwn = own->root.empty() ? "/" : own->root;
  const std::string within = Joined(rootOfOwn, own->mount_point == "/" ? real : real.substr(own->mount_point.size()));
  for (const platform::MountEntry& e : table) {
    if (e.major != own->major || e.minor != own->minor) continue;
    w->mounts.insert(e.id);
    const std::string root = e.root.empty() ? "/" : e.root;
    if (&e == own || !IsUnder(within, root)) continue;
    w->paths.push_back(Joined(e.mount_point, root == "/" ? within : within.substr(root.size())));
  }
}

bool MakeWanted(const std::string& path, bool folder, Wanted* w) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return false;
  w->folder = folder;
  if (folder) {
    CollectIds(path, 0, &w->ids);
  } else {
    w->ids.insert({st.st_dev, st.st_ino});
  }
  if (w->ids.empty()) return false;
  for (const FileId& id : w->ids) w->inodes.insert(static_cast<unsigned long long>(id.second));
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) return false;
  FindWhereSeen(real, w);
  std::free(real);
  return true;
}

// True when a descriptor link's text names a wanted file by one of its paths.
bool NamesWanted(const std::string& text, const Wanted& w) {
  for (const std::string& p : w.paths) {
    if (w.folder ? (text.size() > p.size() && IsUnder(text, p)) : text == p) return true;
  }
  return false;
}

// The device numbers of another namespace's mounts, read from that
// process's mount table once (a procfs read: no file system is asked).
class OtherMounts {
 public:
  explicit OtherMounts(std::string process) : m_process(std::move(process)) {}
  bool SameDevice(unsigned long mount, const Wanted& w) {
    if (!m_read) {
      m_read = true;
      for (const platform::MountEntry& e : platform::ReadMountTable(m_process + "/mountinfo")) {
        m_devices[e.id] = {e.major, e.minor};
      }
    }
    const auto it = m_devices.find(mount);
    return w.deviceKnown && it != m_devices.end() && it->second == std::make_pair(w.major, w.minor);
  }

 private:
  std::string m_process;
  bool m_read = false;
  std::map<unsigned long, std::pair<unsigned, unsigned>> m_devices;
};

// True when the descriptor fd (its /proc link, whose text is absolute) of a
// process or thread (owner, its /proc folder) may lead to a wanted file.
//
// Nothing here follows a descriptor into its file system, which may be a
// mount that no longer answers (a network share whose server is gone, a
// FUSE daemon that hangs): fdinfo's mount id (and inode number, where the
// kernel writes one) come from the kernel's own records. In this namespace
// the mount and inode of a descriptor whose link names one of our paths
// decide; a process of another mount namespace writes paths of its own, so
// there the mount and inode decide alone. A stat is made only of a
// descriptor already known to be on our file system, where the inode is
// unknown or the namespace is another's.
bool DescriptorLeadsToWanted(const std::string& owner, const char* fd, bool sameNamespace, const Wanted& w,
                             OtherMounts* others) {
  DescriptorInfo info;
  switch (ReadDescriptorInfo(owner + "/fdinfo/" + fd, &info)) {
    case RecordRead::kGone:
      return false;
    case RecordRead::kUnreadable:
      return true;  // it may be ours: what cannot be told counts as held
    case RecordRead::kRead:
      break;
  }
  if (!info.mountKnown) return true;
  if (info.inodeKnown && !w.inodes.count(info.inode)) return false;
  const bool ourMount = w.mounts.count(info.mount) > 0;
  if (!ourMount && !others->SameDevice(info.mount, w)) return false;
  if (sameNamespace && ourMount && info.inodeKnown) return true;
  // On our own file system: a stat asks only the file system we use.
  struct stat st;
  if (::stat((owner + "/fd/" + fd).c_str(), &st) != 0) return errno != ENOENT;  // ENOENT: closed, or ended
  return w.ids.count({st.st_dev, st.st_ino}) > 0;
}

// True when a descriptor that the /proc folder of a process or of one of its
// threads lists (owner) leads to a wanted file; *listed tells whether it
// listed any descriptor at all.
bool DescriptorsHoldWanted(const std::string& owner, bool sameNamespace, const Wanted& w, OtherMounts* others,
                           bool* listed) {
  const std::string fdFolder = owner + "/fd";
  DIR* fds = ::opendir(fdFolder.c_str());
  if (!fds) return false;
  bool held = false;
  while (struct dirent* f = ::readdir(fds)) {
    if (f->d_name[0] == '.') continue;
    *listed = true;
    const std::string text = ProcLink(fdFolder + "/" + f->d_name);
    // Sockets, pipes and anonymous inodes ("socket:[…]") are no files of ours.
    if (text.empty() || text[0] != '/') continue;
    if (sameNamespace && !NamesWanted(text, w)) continue;
    held = DescriptorLeadsToWanted(owner, f->d_name, sameNamespace, w, others);
    if (held) break;
  }
  ::closedir(fds);
  return held;
}

// True when a descriptor of process (its /proc folder) leads to a wanted
// file. A process whose first thread has ended (pthread_exit) while others
// run lists no descriptors there: the threads that run list them.
bool ProcessHoldsWanted(const std::string& process, bool sameNamespace, const Wanted& w) {
  OtherMounts others(process);
  bool listed = false;
  if (DescriptorsHoldWanted(process, sameNamespace, w, &others, &listed)) return true;
  if (listed) return false;
  DIR* tasks = ::opendir((process + "/task").c_str());
  if (!tasks) return false;
  bool held = false;
  while (struct dirent* t = ::readdir(tasks)) {
    if (t->d_name[0] == '.') continue;
    bool any = false;
    held = DescriptorsHoldWanted(process + "/task/" + t->d_name, sameNamespace, w, &others, &any);
    if (held) break;
  }
  ::closedir(tasks);
  return held;
}

bool AnyProcessHolds(const Wanted& w) {
  // Without the mount of our own files no descriptor can be told apart.
  if (w.mounts.empty()) return true;
  const std::string ownNamespace = ProcLink("/proc/self/ns/mnt");
  bool held = false;
  platform::ForEachProcessId([&](pid_t, const std::string& process) {
    const std::string ns = ProcLink(process + "/ns/mnt");
    held = ProcessHoldsWanted(process, !ns.empty() && ns == ownNamespace, w);
    return !held;
  });
  return held;
}

}  // namespace

bool FileHeldOpen(const std::string& path) {
  Wanted w;
  return MakeWanted(path, false, &w) && AnyProcessHolds(w);
}

bool ProcOpenFiles::AnyHeldOpen(const std::string& folder) {
  Wanted w;
  return MakeWanted(folder, true, &w) && AnyProcessHolds(w);
}

}  // namespace filemanager
