// Folder listing, recursive walking, emptying a folder and making a private
// folder. Links are never followed out of a folder: entries are examined as
// themselves (a link to a folder is a link, not a folder), the walk never
// descends through a link, and emptying a folder removes a link without
// touching what it points to. A listing never asks the file system mounted
// on one of its entries: such an entry is described from the mount table,
// so that a mount that no longer answers cannot stop it.
//
// Thread-safe (no state); a folder changed while it is listed or walked gives
// whatever the file system reports at that moment (entries that vanish between
// being named and being examined are left out). On failure errno tells why;
// EINTR is retried.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/sys/paths.h"

namespace platform {

struct DirEntry {
  std::string name;
  bool is_folder = false;   // a real folder, not a link to one
  bool is_regular = false;  // a regular file, not a link to one
  bool is_symlink = false;
  std::uint64_t size = 0;   // bytes of a regular file (of a link: its target text)
  std::int64_t mtime_seconds = 0;  // last-write time, seconds since 1970 UTC
  long mtime_nanoseconds = 0;
  unsigned attributes = 0;  // as GetFileAttributes (attributes.h)
  // Another file system is mounted here. Only the mount table was read: a
  // folder mount point is a folder (kAttrDirectory), a file mount point is
  // neither a folder nor a regular file, and size and time are 0.
  bool is_mount_point = false;
};

// The entries of a folder other than "." and "..", in the order the file
// system gives them (no sorting). The folder itself may be reached through a
// link; its entries are not followed. An entry that is a mount point is
// described from the mount table (is_mount_point) and its file system is
// never asked; only opening the folder itself can wait on a file system that
// does not answer. Returns false (entries untouched) when the folder cannot
// be opened or read. progress, when given, is called after every few hundred
// entries read and examined (a listing that goes on answering), on the
// calling thread.
bool ListFolder(const std::string& folder, std::vector<DirEntry>* entries,
                const std::function<void()>& progress = {});

// folderMountId of MountedEntryNames when the folder's mount is not known:
// every mount listed with a mount point in the folder counts.
constexpr unsigned long kAnyMount = ~0UL;

// The names of the entries of a folder that are mount points, by the mount
// table: the mounts that sit on the folder's own mount (folderMountId) with
// a mount point of folder + "/" + name. folder is the folder's real path
// (links resolved, as the kernel names an open folder). A mount listed there
// but sitting on another mount is one hidden by a later mount over the
// folder or above it, and is not an entry of the folder seen now. Each name
// once, in the table's order.
std::vector<std::string> MountedEntryNames(const std::string& folder, unsigned long folderMountId,
                                           const std::vector<MountEntry>& table);

// What the walk reports for one entry.
enum class WalkEvent {
  kFile,         // a regular file
  kEnterFolder,  // a folder, before its contents
  kLeaveFolder,  // the same folder, after its contents (not sent when skipped)
  kOther,        // a link, device, pipe or socket: never followed, for the caller to skip
  kUnreadable,   // a folder that could not be opened; its contents are not walked
};
enum class WalkAction {
  kContinue,
  kSkip,  // answered to kEnterFolder: do not walk this folder's contents
  kStop,  // end the whole walk
};

struct WalkItem {
  WalkEvent event;
  std::string path;      // full path: the root + "/" + the relative path
  std::string relative;  // path below the root, "/"-separated
  int depth;             // 0 for the root's own entries
  DirEntry entry;
  int error = 0;         // errno for kUnreadable
};

using WalkVisitor = std::function<WalkAction(const WalkItem&)>;

// Folders deeper than this below the walk's root are reported as kUnreadable
// with errno ELOOP and not entered: each level holds one open descriptor.
constexpr int kMaxWalkDepth = 128;

// Walks everything below root, each folder's entries in the file system's
// order and a folder's contents right after its kEnterFolder. A folder is
// opened and read before it is reported: it gives either kEnterFolder (then,
// unless skipped, its contents and kLeaveFolder) or kUnreadable. Every folder is
// opened relative to its parent without following a link, so a folder swapped
// for a link during the walk is not entered. Returns false when root cannot be
// opened, or when the visitor stopped the walk (errno ECANCELED); unreadable
// sub-folders are reported to the visitor and do not make the walk fail.
bool WalkFolder(const std::string& root, const WalkVisitor& visit);

// Makes sure path is a private folder: created with mode 0700 when missing;
// an existing one must be a real folder (not a link) owned by the effective
// user, and is narrowed to 0700. Returns false when it cannot be created,
// when something other than such a folder has the name (errno ENOTDIR), or
// when it belongs to another user (errno EPERM). The parent must exist.
bool MakePrivateFolder(const std::string& path);

// MakePrivateFolder for the entry name of the folder open as parent (or
// AT_FDCWD and a path), returning the private folder opened (O_DIRECTORY,
// close-on-exec; the caller closes it), or -1 with errno as above.
int MakePrivateFolderAt(int parent, const std::string& name);

// Makes a new folder (0700, never an existing one) in the folder open as
// parent, named prefix and six random letters or digits, and returns its
// name; "" with errno set when none can be made.
std::string MakeUniqueFolderAt(int parent, const std::string& prefix);

// What lets another user change an entry on the way to a guarded folder.
enum class UnsafeBecause {
  kNothing,   // only the person (or root) can change it
  kOwner,     // a folder that belongs to another user
  kWritable,  // a folder that users other than the person may write in
  kLink,      // a link that belongs to another user
};

// The guards' rule for one entry as lstat shows it, for the effective user.
// A folder is the person's when the effective user or root owns it and no
// one else may write in it: not writable by others, and writable by its
// group only where that group is the person's private group (IsPrivateGroupOf);
// a sticky folder (as /tmp) passes, as there only an entry's owner may
// rename it and each entry after it is held to the same rule. A link is the
// person's when the effective user or root owns it.
UnsafeBecause WhoElseCanChange(const struct stat& st);
// The same for the entry at path as it is now (a link is not followed), to
// tell the person why a guard refused it; kNothing when it cannot be seen.
// A folder whose group bits pass by the private group is also held to its
// access list, if it has one (there the group bits are only the most that
// any user or group it names may do): it passes when no one but the person
// and their private group may write by it. The guarded walk asks the same.
UnsafeBecause WhyOthersCanChange(const std::string& path);

// Opens the folder at path (absolute) so that nothing another user can
// change leads to it. From base (path itself or a folder it lies in; "/"
// when nothing better is known) down to path, every folder must be the
// person's by WhoElseCanChange; base itself may be reached through links (a
// home under a linked /home). A link below base is followed only where it
// is the person's or root's and the folder holding it passed: where it
// leads is walked name by name and checked the same way (from base when it
// is an absolute path within base, else from the root; ".." above base from
// the root, by where base really is), at most 40 links on one way (ELOOP).
// Missing folders below base are made (0700) when makeMissing is set. Every
// folder is opened through its parent's descriptor and checked as opened,
// so a rename during the walk cannot lead it elsewhere.
// Returns the descriptor (O_DIRECTORY, close-on-exec; the caller closes it),
// or -1 with errno set. When the place is refused because another user could
// change it, errno is EPERM and *unsafe (if given) names that folder or link
// as the walk reached it (links replaced by where they lead); it is left as
// it was on any other failure (a file in the way, a missing folder, EACCES,
// ELOOP).
int OpenGuardedFolder(const std::string& path, const std::string& base, bool makeMissing,
                      std::string* unsafe = nullptr);

}  // namespace platform
