#include "platform/sys/mount_watch.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <linux/magic.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <unordered_set>
#include <vector>

#include "platform/sys/random.h"

namespace platform {
namespace {

// The entry of the mount on top at point: the last one listed there.
const MountEntry* TopAt(const std::vector<MountEntry>& table, const std::string& point) {
  const std::string at = NormalisePath(point);
  const MountEntry* top = nullptr;
  for (const MountEntry& e : table) {
    if (NormalisePath(e.mount_point) == at) top = &e;
  }
  return top;
}

std::string NewWatchName() {
  unsigned char bytes[16];
  if (!OsRandomBytes(bytes, sizeof bytes)) return {};
  static const char kDigits[] = "0123456789abcdef";
  std::string name;
  for (const unsigned char b : bytes) {
    name.push_back(kDigits[b >> 4]);
    name.push_back(kDigits[b & 15]);
  }
  return name;
}

// The roots of the mounts asked about, watched for their file system's
// going: one inotify instance for the whole program (the instances a user
// may hold are few), shared by every watch. The kernel tells a watch of a
// root when its file system is unmounted (IN_UNMOUNT, then IN_IGNORED), and
// keeps telling until it is read, however late.
class RootsGone {
 public:
  static RootsGone& Of() {
    static auto* roots = new RootsGone;  // never destroyed: any thread may ask while the program ends
    return *roots;
  }
  // Watches the root at point; its watch, or -1 when none can be set (the
  // table alone tells then). Only its going is asked for: a root is never
  // deleted.
  int Watch(const std::string& point) {
    int fd;
    {
      std::lock_guard<std::mutex> lock(m_lock);
      if (m_fd < 0 && !m_failed) {
        m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        m_failed = m_fd < 0;
      }
      fd = m_fd;
    }
    // Looked up without the lock: a file system that stops answering then
    // holds only this caller.
    return fd < 0 ? -1 : ::inotify_add_watch(fd, point.c_str(), IN_DELETE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW);
  }
  // True when the file system of the root of that watch went.
  bool Went(int root) {
    std::lock_guard<std::mutex> lock(m_lock);
    HearLocked();
    return m_gone.count(root) != 0;
  }
  // True when reports were lost since *seen (which is brought up to date).
  bool LostSome(std::uint64_t* seen) {
    std::lock_guard<std::mutex> lock(m_lock);
    HearLocked();
    const bool lost = *seen != m_lost;
    *seen = m_lost;
    return lost;
  }

 private:
  void HearLocked() {
    if (m_fd < 0) return;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
      const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return;  // nothing more (EAGAIN)
      for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
        inotify_event event;
        std::memcpy(&event, buffer + at, sizeof event);
        at += static_cast<ssize_t>(sizeof event) + event.len;
        if (event.mask & IN_Q_OVERFLOW) ++m_lost;
        // Watches are numbered on and on, not given again soon.
        if (event.mask & (IN_UNMOUNT | IN_IGNORED)) m_gone.insert(event.wd);
      }
    }
  }

  std::mutex m_lock;
  int m_fd = -1;
  bool m_failed = false;
  std::uint64_t m_lost = 0;
  std::unordered_set<int> m_gone;
};

}  // namespace

MountWatch::MountWatch(std::string mountinfo) : m_mountinfo(std::move(mountinfo)), m_name(NewWatchName()) {
  if (m_name.empty()) m_blind = true;
}

MountWatch::~MountWatch() {
  if (m_thread.joinable()) {
    const std::uint64_t one = 1;
    while (::write(m_stop, &one, sizeof one) < 0 && errno == EINTR) {
    }
    m_thread.join();
  }
  if (m_table >= 0) ::close(m_table);
  if (m_stop >= 0) ::close(m_stop);
}

void MountWatch::Start() {
  if (m_thread.joinable() || m_table >= 0) return;
  // Opened before the look that follows: the kernel reports every change
  // after the open, so none falls between that look and the watch.
  m_table = ::open(m_mountinfo.c_str(), O_RDONLY | O_CLOEXEC);
  struct statfs fs;
  if (m_table >= 0 && (::fstatfs(m_table, &fs) != 0 || fs.f_type != PROC_SUPER_MAGIC)) {
    // A plain file tells no changes: its looks are the caller's.
    ::close(m_table);
    m_table = -1;
    return;
  }
  if (m_table >= 0) m_stop = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (m_table < 0 || m_stop < 0) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_blind = true;
    return;
  }
  m_thread = std::thread([this] { Run(); });
}

void MountWatch::Run() {
  for (;;) {
    pollfd fds[2] = {{m_table, POLLPRI, 0}, {m_stop, POLLIN, 0}};
    const int n = ::poll(fds, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || (fds[0].revents & POLLNVAL)) {
      // No more reports: nothing can be told to have stayed.
      std::lock_guard<std::mutex> lock(m_lock);
      m_blind = true;
      return;
    }
    if (fds[1].revents) return;
    if (fds[0].revents & (POLLPRI | POLLERR)) Look();
  }
}

std::uint64_t MountWatch::looks() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_looks;
}

bool MountWatch::Look() {
  std::lock_guard<std::mutex> lock(m_lock);
  return LookLocked();
}

void MountWatch::HearGoneLocked() {
  RootsGone& roots = RootsGone::Of();
  if (roots.LostSome(&m_lostSeen)) m_seen.clear();  // any mount may have gone
  for (auto root = m_rootOf.begin(); root != m_rootOf.end();) {
    if (!roots.Went(root->first)) {
      ++root;
      continue;
    }
    for (const unsigned long id : root->second) m_seen.erase(id);
    root = m_rootOf.erase(root);
  }
}

bool MountWatch::LookLocked() {
  if (m_blind) return false;
  // What the roots told first: a mount that went before this look and is
  // listed again by it is then seen from this look on.
  HearGoneLocked();
  const std::vector<MountEntry> table = ReadMountTable(m_mountinfo);
  if (table.empty()) {
    m_blind = true;
    m_seen.clear();
    return false;
  }
  ++m_looks;
  std::unordered_map<unsigned long, Seen> now;
  for (const MountEntry& e : table) {
    Seen seen{NormalisePath(e.mount_point), e.major, e.minor, m_looks};
    const auto was = m_seen.find(e.id);
    if (was != m_seen.end() && was->second.point == seen.point && was->second.major == seen.major &&
        was->second.minor == seen.minor) {
      seen.since = was->second.since;
    }
    now[e.id] = std::move(seen);
  }
  m_seen = std::move(now);
  return true;
}

std::optional<WatchedMount> MountWatch::Watch(unsigned long tableId, const std::string& point, unsigned major,
                                              unsigned minor) {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!SeenLocked(tableId, point, major, minor)) return std::nullopt;
  }
  // The root is looked up without the lock held: a file system that stops
  // answering then holds only this caller. Only its going is asked for (a
  // root is never deleted); where no watch can be set the table alone tells.
  const int root = RootsGone::Of().Watch(point);
  std::lock_guard<std::mutex> lock(m_lock);
  if (root >= 0) {
    std::vector<unsigned long>& ids = m_rootOf[root];
    if (std::find(ids.begin(), ids.end(), tableId) == ids.end()) ids.push_back(tableId);
  }
  // Looked at again: a mount that went before its root was watched is not
  // the one seen before.
  return SeenLocked(tableId, point, major, minor);
}

std::optional<WatchedMount> MountWatch::SeenLocked(unsigned long tableId, const std::string& point, unsigned major,
                                                   unsigned minor) {
  if (!LookLocked()) return std::nullopt;
  const auto seen = m_seen.find(tableId);
  if (seen == m_seen.end() || seen->second.point != NormalisePath(point) || seen->second.major != major ||
      seen->second.minor != minor) {
    return std::nullopt;
  }
  return WatchedMount{m_name, tableId, seen->second.since};
}

bool MountWatch::Stayed(const WatchedMount& was, const std::string& point, unsigned major, unsigned minor) {
  if (was.watch != m_name) return false;  // another run's watch: nothing tells
  std::lock_guard<std::mutex> lock(m_lock);
  const std::optional<WatchedMount> now = SeenLocked(was.tableId, point, major, minor);
  return now && now->since == was.since;
}

MountWatch& MountWatchOf(const std::string& mountinfo) {
  // Never destroyed: a thread that asks while the program ends finds its
  // watch still there (the watches' threads end with the process).
  static std::mutex* lock = new std::mutex;
  static auto* watches = new std::map<std::string, std::unique_ptr<MountWatch>>;
  std::lock_guard<std::mutex> guard(*lock);
  std::unique_ptr<MountWatch>& watch = (*watches)[mountinfo];
  if (!watch) {
    watch = std::make_unique<MountWatch>(mountinfo);
    watch->Start();
    watch->Look();
  }
  return *watch;
}

std::optional<FileMount> MountOfFile(const std::string& path, const std::string& mountinfo,
                                     const std::string& deviceRoot) {
  const auto slash = path.rfind('/');
  if (path.empty() || path[0] != '/' || slash == std::string::npos) return std::nullopt;
  std::optional<ListedMount> listed = MountHolding(slash == 0 ? "/" : path.substr(0, slash), mountinfo, deviceRoot);
  if (!listed) return std::nullopt;
  FileMount where;
  where.listed = std::move(*listed);
  const std::string& point = where.listed.point;
  where.uniqueId = UniqueMountIdAt(point).value_or(0);
  where.bootId = BootId();
  if (where.uniqueId != 0) return where;
  where.attachment = AttachmentAt(point, mountinfo, deviceRoot);
  const std::vector<MountEntry> table = ReadMountTable(mountinfo);
  if (const MountEntry* top = TopAt(table, point)) {
    where.watched = MountWatchOf(mountinfo).Watch(top->id, point, where.listed.major, where.listed.minor);
  }
  return where;
}

bool MountStayed(const MountOnRecord& was, const std::string& mountinfo, const std::string& deviceRoot) {
  if (was.bootId.empty() || was.bootId != BootId() || was.point.empty() || was.point[0] != '/') return false;
  const std::vector<MountEntry> table = ReadMountTable(mountinfo);
  const MountEntry* top = TopAt(table, was.point);
  if (!top || top->major != was.major || top->minor != was.minor) return false;
  if (was.uniqueId != 0) return UniqueMountIdAt(was.point) == was.uniqueId;
  // The disk's attachment, where it can be told again, decides either way:
  // a new attachment is another mount whatever the table shows.
  if (was.attachment) return IsSameAttachmentAt(was.point, *was.attachment, mountinfo, deviceRoot);
  return was.watched && was.watched->tableId == top->id &&
         MountWatchOf(mountinfo).Stayed(*was.watched, was.point, was.major, was.minor);
}

}  // namespace platform
