// What identifies a folder wherever its file system is mounted: the file
// system's own identity and the folder's path within that file system. A
// stick mounted at /media/a today and at /run/media/me/b tomorrow gives the
// same identity for its "selv" folder, so that what is kept for that folder
// outside the stick (the plaintexts of a stick whose file system cannot keep
// them private) is found again.
//
// The file system is named, in order of preference, by
//   - its UUID: the /dev/disk/by-uuid entry that leads to the mount's source
//     device (matched by the resolved path or by the device number);
//   - its source, for a mount whose source is not a device (a network share:
//     "//server/share", "server:/export"), which names it across mounts;
//   - the device number of the mount, which holds only while the device
//     keeps its number (the last resort: a block device without a UUID).
// The mount table and the /dev tree are parameters so that tests feed their
// own (deviceRoot replaces "/" in front of /dev/...).
//
// Plain functions, any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/sys/paths.h"

namespace platform {

struct FolderIdentity {
  enum class By { kUuid, kSource, kDeviceNumber };
  By by = By::kDeviceNumber;
  std::string fileSystem;  // the UUID, the source, or "major:minor"
  std::string pathWithin;  // the folder's path inside its file system, "/" for its root
};

// The identity of an absolute folder (links in it resolved where it exists).
// Nothing when the path is not absolute or no mount holds it.
std::optional<FolderIdentity> IdentifyFolder(const std::string& folder, const std::string& mountinfo = kMountInfoPath,
                                             const std::string& deviceRoot = "/");

// Where the path identity.pathWithin of identity's file system is reached
// now: through a mount of that file system whose mounted part holds the
// path and that no later mount hides. Nothing when no such mount is listed
// (the file system is not mounted, or only a part of it without the path).
std::optional<std::string> MountedPathOf(const FolderIdentity& identity, const std::string& mountinfo = kMountInfoPath,
                                         const std::string& deviceRoot = "/");
// Every such path, one per mount that reaches it, in the table's order
// (file systems of one identity may be mounted at several places: sticks
// made from one image, a stick and its byte copy).
std::vector<std::string> MountedPathsOf(const FolderIdentity& identity, const std::string& mountinfo = kMountInfoPath,
                                        const std::string& deviceRoot = "/");

// Where identity.pathWithin is reached through the mount that holds folder,
// when that mount is of identity's file system (*sameFileSystem true):
// sticks made from one image share their UUID and paths, and FAT sticks
// mounted through FUSE share their source, so a path on the file system of
// a folder is looked for on that folder's own mount and on no other.
// Nothing when the mount of folder is of another file system, or does not
// reach the path (only a part of the file system mounted, or hidden by a
// later mount).
std::optional<std::string> PathThroughHolderOf(const std::string& folder, const FolderIdentity& identity,
                                               bool* sameFileSystem, const std::string& mountinfo = kMountInfoPath,
                                               const std::string& deviceRoot = "/");

// One mount as the mount table lists it: where it is mounted, its device,
// and the identity of its file system. Read from the table's text only.
struct ListedMount {
  std::string point;  // the mount point
  unsigned major = 0, minor = 0;
  FolderIdentity identity;  // pathWithin: the part of the file system mounted there
};

// The mount that holds an absolute path (links in its existing part
// resolved): the longest mount point above it, the last listed where one
// is mounted over another. Nothing when no mount holds it.
std::optional<ListedMount> MountHolding(const std::string& path, const std::string& mountinfo = kMountInfoPath,
                                        const std::string& deviceRoot = "/");

// Where identity.pathWithin is reached through the mount listed at point
// with that device, when that mount is of identity's file system, holds the
// path, and no later mount hides it there. Nothing otherwise (that mount is
// gone, or another one is there now). Only the table's text is read.
std::optional<std::string> PathThroughMountAt(const std::string& point, unsigned major, unsigned minor,
                                              const FolderIdentity& identity,
                                              const std::string& mountinfo = kMountInfoPath,
                                              const std::string& deviceRoot = "/");

// The id the kernel gave the mount that is on top at point, which it never
// gives another mount while the system runs (statx's unique mount id, asked
// without syncing the file system). Nothing where the kernel has no such
// ids or point cannot be reached. Only for a mount this program uses: it
// asks that mount's file system.
std::optional<std::uint64_t> UniqueMountIdAt(const std::string& point);

// For tests: makes UniqueMountIdAt answer as on a kernel before 6.8, which
// gives mounts no unique ids (true), or ask the kernel again (false).
// Returns the previous setting. Any thread.
bool HideUniqueMountIdsForTesting(bool hidden);

// The id of this run of the system (a new one at every boot); "" when the
// kernel does not tell.
std::string BootId();

// A file name for an identity, the same for the same identity and made only
// of letters, digits, "-" and "_": "uuid-<UUID>-" or "dev-<major>_<minor>-"
// and 16 hexadecimal digits of a 64-bit FNV-1a digest of the path within;
// "src-" and the digest of the source, a newline and the path within.
std::string IdentityFileName(const FolderIdentity& identity);

}  // namespace platform
