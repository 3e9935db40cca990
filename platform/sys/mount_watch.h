// Where a file lives, and whether the mount it lives on has stayed since.
//
// A change to an opened file goes back only through the mount the file was
// reached through. That mount is told again, in this order:
//   - by its unique id (statx, Linux 6.8 and later), which the kernel never
//     gives another mount while the system runs;
//   - else by the attachment of the disk behind it (disk_attachment.h),
//     where that can be told again;
//   - else by the mount table watched while this program runs: the table's
//     mount id is given again once a mount has gone, so a mount counts as
//     the same only while a watch of this program saw it listed, at its
//     point and with its device, at every change of the table since the
//     file was reached. The kernel reports every change of a mount table to
//     a poll on it (POLLPRI | POLLERR); a thread looks at the table after
//     each. Reports that come while no look is made (the program stopped, its
//     thread not yet run) are told as one, and a mount that went and came
//     back with the same id and device meanwhile is listed as before: so the
//     watch also watches the root of each mount it was asked about, and the
//     kernel tells that watch when the mount's file system goes, however
//     late it is read. Across a restart of the program nothing tells: such
//     a mount counts as gone.
// The mount table and the /dev tree are parameters so that tests feed their
// own; a table that is a plain file reports no changes, so tests look at it
// themselves (MountWatchOf(table).Look()).
//
// Any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/sys/disk_attachment.h"
#include "platform/sys/folder_identity.h"
#include "platform/sys/paths.h"

namespace platform {

// How a watch of this program saw a mount: the watch's name (new for every
// watch, so for every run of the program), the mount's id in the table, and
// the watch's look from which on it has seen that mount listed so.
struct WatchedMount {
  std::string watch;  // 32 hexadecimal digits
  unsigned long tableId = 0;
  std::uint64_t since = 0;
  bool operator==(const WatchedMount&) const = default;
};

// Where a file lives: the mount on top that holds it and what tells that
// mount again.
struct FileMount {
  ListedMount listed;          // its point, device and the identity of the part mounted
  std::uint64_t uniqueId = 0;  // 0: the kernel gives none
  std::string bootId;          // this run of the system ("" when the kernel does not tell)
  // With uniqueId 0: the attachment of the disk behind it, where that can be
  // told again, and how this program's watch sees it (unset when no watch
  // can: the table cannot be read or watched).
  std::optional<DiskAttachment> attachment;
  std::optional<WatchedMount> watched;
};

// Where the file at an absolute path lives (links in its folder's existing
// part resolved). Nothing when the path is not absolute or no mount holds
// it. Only the mount that holds it is asked for its unique id.
std::optional<FileMount> MountOfFile(const std::string& path, const std::string& mountinfo = kMountInfoPath,
                                     const std::string& deviceRoot = "/");

// What was tells of a mount, as it was recorded when a file was reached.
struct MountOnRecord {
  std::string point;
  unsigned major = 0, minor = 0;
  std::uint64_t uniqueId = 0;
  std::string bootId;
  std::optional<DiskAttachment> attachment;
  std::optional<WatchedMount> watched;
};

// True when the mount was names is still the one on top at its point: the
// table lists it there with its device in this run of the system, and its
// unique id is the same, or (none) its disk is the same attachment (where
// the attachment was told, it alone decides), or (neither) this program's
// watch has seen it listed so since it was recorded. The table is
// read first; only then is that mount asked for its id. False wherever that
// cannot be told.
bool MountStayed(const MountOnRecord& was, const std::string& mountinfo = kMountInfoPath,
                 const std::string& deviceRoot = "/");

// The watch of one mount table.
class MountWatch {
 public:
  // A watch of the table at mountinfo, which has not looked yet.
  explicit MountWatch(std::string mountinfo);
  ~MountWatch();
  MountWatch(const MountWatch&) = delete;
  MountWatch& operator=(const MountWatch&) = delete;

  // Opens the table for the kernel's reports of its changes and starts the
  // thread that looks after each (a table the kernel does not report, a
  // plain file, gets none: its looks are the caller's). A table that cannot
  // be opened leaves the watch blind.
  void Start();
  // Reads the table now: a mount no longer listed with its point and device
  // is forgotten, one listed anew is seen from this look on. A table that
  // cannot be read or watched leaves the watch blind: from then on no mount
  // counts as having stayed. False when blind.
  bool Look();
  // Looks, and tells how the mount of that table id is seen now, when it is
  // listed at point with that device. Nothing when it is not, or blind.
  // From then on the going of that mount's file system is heard (the root
  // at point is looked up for that: ask only a mount that answers).
  std::optional<WatchedMount> Watch(unsigned long tableId, const std::string& point, unsigned major, unsigned minor);
  // Looks, and tells whether the mount was names has been seen listed at
  // point with that device since it was watched.
  bool Stayed(const WatchedMount& was, const std::string& point, unsigned major, unsigned minor);
  const std::string& name() const { return m_name; }
  // How many times the table was read so far.
  std::uint64_t looks();

 private:
  struct Seen {
    std::string point;
    unsigned major = 0, minor = 0;
    std::uint64_t since = 0;
  };
  bool LookLocked();
  std::optional<WatchedMount> SeenLocked(unsigned long tableId, const std::string& point, unsigned major,
                                         unsigned minor);
  // Reads what the kernel told of the watched roots: a mount whose file
  // system went is seen anew from the next look on.
  void HearGoneLocked();
  void Run();

  const std::string m_mountinfo;
  std::string m_name;
  int m_table = -1;  // the table, opened for the kernel's change reports
  int m_stop = -1;   // an eventfd that ends the thread
  std::thread m_thread;
  std::mutex m_lock;
  std::unordered_map<unsigned long, Seen> m_seen;
  // A watch of a root -> the table ids of the mounts of that root (one
  // file system mounted at several points shares its root).
  std::unordered_map<int, std::vector<unsigned long>> m_rootOf;
  std::uint64_t m_lostSeen = 0;  // reports of the roots lost, as far as this watch heard
  std::uint64_t m_looks = 0;
  bool m_blind = false;
};

// The one watch of a mount table in this program, made (and, for a table
// the kernel reports changes of, started) at its first use; it lasts until
// the program ends.
MountWatch& MountWatchOf(const std::string& mountinfo = kMountInfoPath);

}  // namespace platform
