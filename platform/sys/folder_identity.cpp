/*
 * Names a folder by its file system plus the path inside that file system, and turns such a name
 * back into paths under the mounts listed now. The lookups read the mount table, find a mount,
 * name its file system with IdentityOfMount, and exchange the mount point for the mount's root or
 * the reverse. Paths built from an identity go through HolderOf once more, so that one covered by
 * another mount is not returned. The state shared between calls is one atomic flag that hides
 * unique mount ids.
 */
#include "platform/sys/folder_identity.h"

#include <algorithm>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <system_error>
#include <vector>

namespace platform {
namespace {

namespace fs = std::filesystem;

std::atomic<bool> g_uniqueMountIdsHidden{false};

// FNV-1a, whose result depends on the bytes alone, so a file name built from it stays the same
// from run to run; std::hash promises no such thing. Taking the bytes as unsigned keeps those
// above 127 from being sign-extended into the upper bits.
std::uint64_t Fnv1a64(const std::string& text) {
  std::uint64_t h = 14695981039346656037ull;
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

// Padded with zeros to a fixed width: 255 gives 00000000000000ff.
std::string Hex16(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

// The character after the prefix must be a slash, or "/media/stick2" would count as lying under
// "/media/stick". The root is handled apart because it already ends in its slash.
bool IsUnderOrAt(const std::string& path, const std::string& folder) {
  if (folder == "/") return !path.empty() && path[0] == '/';
  return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                            path[folder.size()] == '/');
}

// The path with every link in its existing part resolved (the rest as written).
std::string Resolved(const std::string& path) {
  std::error_code ec;
  const fs::path p = fs::weakly_canonical(path, ec);
  // When resolving fails, the path as written is used, so callers get a normalised path either
  // way.
  return NormalisePath(ec ? path : p.string());
}

// The UUID whose by-uuid entry leads to the source device of the mount.
std::optional<std::string> UuidOf(const MountEntry& mount, const std::string& deviceRoot) {
  // A source outside /dev/ (a network share, tmpfs) names no device that a by-uuid link could lead
  // to.
  if (mount.source.rfind("/dev/", 0) != 0) return std::nullopt;
  const std::string root = NormalisePath(deviceRoot);
  // Both sides of the later comparison are resolved: a source "/dev/mapper/data" that links to
  // "../dm-0" and a by-uuid link "../../dm-0" then meet at the same "/dev/dm-0".
  const std::string device = Resolved(JoinDrive(root, mount.source));
  const std::string links = JoinDrive(root, "/dev/disk/by-uuid");
  std::error_code ec;
  // A missing or unreadable folder sets ec and ends the loop, which leaves the names read so far,
  // possibly none, and no error for the caller.
  std::vector<std::string> names;
  for (fs::directory_iterator it(links, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  std::optional<std::string> byNumber;
  for (const std::string& name : names) {
    const fs::path link = fs::path(links) / name;
    std::error_code lec;
    const fs::path target = fs::read_symlink(link, lec);
    if (lec) continue;
    // The links are relative to their folder ("../../sdb1"); resolved inside
    // the tree they belong to.
    const std::string leads = Resolved((target.is_absolute() ? fs::path(JoinDrive(root, target.string()))
                                                             : (fs::path(links) / target))
                                           .lexically_normal()
                                           .string());
    // A match by path returns at once and so wins over a match by device number, even one found
    // earlier in the loop.
    if (leads == device) return name;
    // A source the mount table names differently ("/dev/root"): the device
    // number tells.
    struct stat st;
    if (!byNumber && ::stat(link.c_str(), &st) == 0 && S_ISBLK(st.st_mode) &&
        major(st.st_rdev) == mount.major && minor(st.st_rdev) == mount.minor) {
      byNumber = name;
    }
  }
  return byNumber;
}

// Makes text fit for a file name, byte by byte: "8:17" becomes "8_17", and a letter of two UTF-8
// bytes becomes two underscores. Different texts can end up the same.
std::string Cleaned(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    const bool plain = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ||
                       c == '_';
    out += plain ? static_cast<char>(c) : '_';
  }
  return out;
}

// The file system of a mount, named as FolderIdentity names it.
FolderIdentity IdentityOfMount(const MountEntry& mount, const std::string& deviceRoot) {
  // Tries the UUID first, then the source's own name, and the device number last. pathWithin stays
  // empty here; callers that hand the identity out fill it in.
  FolderIdentity id;
  if (std::optional<std::string> uuid = UuidOf(mount, deviceRoot)) {
    id.by = FolderIdentity::By::kUuid;
    id.fileSystem = *uuid;
  } else if (!mount.source.empty() && mount.source.rfind("/dev/", 0) != 0 && mount.source != "none" &&
             mount.source != mount.fs_type) {
    // A share or export names itself; "tmpfs", "none" and the like do not.
    id.by = FolderIdentity::By::kSource;
    // The type is part of the name: type "nfs" with source "host:/data" gives "nfs host:/data",
    // which differs from the same source under another type.
    id.fileSystem = mount.fs_type + " " + mount.source;
  } else {
    // Also reached by a /dev/ source without a UUID entry, since its device name is not taken as
    // an identity.
    id.by = FolderIdentity::By::kDeviceNumber;
    id.fileSystem = std::to_string(mount.major) + ":" + std::to_string(mount.minor);
  }
  return id;
}

// The mount that holds an absolute path: the longest mount point above it,
// the last listed where one is mounted over another. Null when none does.
const MountEntry* HolderOf(const std::string& path, const std::vector<MountEntry>& table, std::string* point) {
  // The result points into the caller's table, which must outlive it. *point is written along with
  // holder and means nothing when null is returned.
  const MountEntry* holder = nullptr;
  for (const MountEntry& e : table) {
    const std::string p = NormalisePath(e.mount_point);
    // The >= lets a later entry of equal length win, which is the mount on top.
    if (IsUnderOrAt(path, p) && (!holder || p.size() >= point->size())) {
      holder = &e;
      *point = p;
    }
  }
  return holder;
}

}  // namespace

std::optional<FolderIdentity> IdentifyFolder(const std::string& folder, const std::string& mountinfo,
                                             const std::string& deviceRoot) {
  if (folder.empty() || folder[0] != '/') return std::nullopt;
  // Links are resolved before the table is searched; otherwise a link leading into another mount
  // would be credited to the mount that holds the link.
  const std::string path = Resolved(folder);
  const std::vector<MountEntry> table = ReadMountTable(mountinfo);
  std::string holderPoint;
  const MountEntry* holder = HolderOf(path, table, &holderPoint);
  if (!holder) return std::nullopt;
  FolderIdentity id = IdentityOfMount(*holder, deviceRoot);
  // With mount point "/media/stick" and folder "/media/stick/a", the rest is "/a"; a mount whose
  // root is "/sub" then gives the path within as "/sub/a". Under "/" the path is kept whole, as
  // cutting one character would take its leading slash.
  const std::string rest = holderPoint == "/" ? path : path.substr(holderPoint.size());
  id.pathWithin = NormalisePath(JoinDrive(holder->root.empty() ? "/" : holder->root, rest));
  if (id.pathWithin.empty()) id.pathWithin = "/";
  return id;
}

// One file system can be mounted at several places, so each entry of the table is tried; the paths
// come out in table order. Whether the folder exists there is not checked.
std::vector<std::string> MountedPathsOf(const FolderIdentity& identity, const std::string& mountinfo,
                                        const std::string& deviceRoot) {
  std::vector<std::string> paths;
  if (identity.pathWithin.empty() || identity.pathWithin[0] != '/') return paths;
  const std::vector<MountEntry> table = ReadMountTable(mountinfo);
  for (const MountEntry& e : table) {
    const std::string root = NormalisePath(e.root.empty() ? "/" : e.root);
    // A bind mount shows just the part of the file system below its root. This test comes before
    // IdentityOfMount because that one may have to read the by-uuid links.
    if (!IsUnderOrAt(identity.pathWithin, root)) continue;
    const FolderIdentity id = IdentityOfMount(e, deviceRoot);
    if (id.by != identity.by || id.fileSystem != identity.fileSystem) continue;
    // The reverse of IdentifyFolder: "/sub/a" through a mount of "/sub" at "/mnt" leaves "/a" and
    // gives "/mnt/a".
    const std::string rest = root == "/" ? identity.pathWithin : identity.pathWithin.substr(root.size());
    const std::string path = NormalisePath(JoinDrive(NormalisePath(e.mount_point), rest.empty() ? "/" : rest));
    // A mount hidden by another over it (or over a folder on the way) does
    // not reach the path.
    std::string point;
    // Addresses are compared, not contents, which tells apart two entries with the same mount
    // point; both pointers lead into the same table.
    if (HolderOf(path, table, &point) == &e && std::find(paths.begin(), paths.end(), path) == paths.end()) {
      paths.push_back(path);
    }
  }
  return paths;
}

std::optional<std::string> MountedPathOf(const FolderIdentity& identity, const std::string& mountinfo,
                                         const std::string& deviceRoot) {
  const std::vector<std::string> paths = MountedPathsOf(identity, mountinfo, deviceRoot);
  if (paths.empty()) return std::nullopt;
  // The first in table order, where several mounts reach the folder.
  return paths.front();
}

// Looks through one mount alone, the one holding folder, even if others show the same file system.
// An empty result with *sameFileSystem true means the file system matched but this mount does not
// reach the path; with false, the mount was not found, is of another file system, or an argument
// was not an absolute path.
std::optional<std::string> PathThroughHolderOf(const std::string& folder, const FolderIdentity& identity,
                                               bool* sameFileSystem, const std::string& mountinfo,
                                               const std::string& deviceRoot) {
  *sameFileSystem = false;
  if (folder.empty() || folder[0] != '/' || identity.pathWithin.empty() || identity.pathWithin[0] != '/') {
    return std::nullopt;
  }
  const std::vector<MountEntry> table = ReadMountTable(mountinfo);
  std::string point;
  const MountEntry* holder = HolderOf(Resolved(folder), table, &point);
  if (!holder) return std::nullopt;
  const FolderIdentity id = IdentityOfMount(*holder, deviceRoot);
  if (id.by != identity.by || id.fileSystem != identity.fileSystem) return std::nullopt;
  *sameFileSystem = true;
  const std::string root = NormalisePath(holder->root.empty() ? "/" : holder->root);
  if (!IsUnderOrAt(identity.pathWithin, root)) return std::nullopt;
  const std::string rest = root == "/" ? identity.pathWithin : identity.pathWithin.substr(root.size());
  const std::string path = NormalisePath(JoinDrive(point, rest.empty() ? "/" : rest));
  std::string reached;
  // The path may cross a point where something else is mounted, and would then lead into a
  // different file system.
  if (HolderOf(path, table, &reached) != holder) return std::nullopt;
  return path;
}

std::optional<ListedMount> MountHolding(const std::string& path, const std::string& mountinfo,
                                        const std::string& deviceRoot) {
  if (path.empty() || path[0] != '/') return std::nullopt;
  const std::vector<MountEntry> table = ReadMountTable(mountinfo);
  std::string point;
  const MountEntry* holder = HolderOf(Resolved(path), table, &point);
  if (!holder) return std::nullopt;
  ListedMount listed{point, holder->major, holder->minor, IdentityOfMount(*holder, deviceRoot)};
  // The path within is that of the mount point, not of the path asked about: "/" for a whole file
  // system, "/sub" for a bind mount of that folder.
  listed.identity.pathWithin = NormalisePath(holder->root.empty() ? "/" : holder->root);
  return listed;
}

// Unlike PathThroughHolderOf, this takes the mount at exactly this point and does not search
// upwards or resolve links in point. The point and numbers are of the kind MountHolding reports.
std::optional<std::string> PathThroughMountAt(const std::string& point, unsigned major, unsigned minor,
                                              const FolderIdentity& identity, const std::string& mountinfo,
                                              const std::string& deviceRoot) {
  if (point.empty() || point[0] != '/' || identity.pathWithin.empty() || identity.pathWithin[0] != '/') {
    return std::nullopt;
  }
  const std::vector<MountEntry> table = ReadMountTable(mountinfo);
  const std::string at = NormalisePath(point);
  // The last listed at that point is the one on top.
  const MountEntry* mount = nullptr;
  for (const MountEntry& e : table) {
    if (NormalisePath(e.mount_point) == at) mount = &e;
  }
  // Another device mounted at the same point since then is turned away here, before its identity
  // is worked out.
  if (!mount || mount->major != major || mount->minor != minor) return std::nullopt;
  const FolderIdentity id = IdentityOfMount(*mount, deviceRoot);
  if (id.by != identity.by || id.fileSystem != identity.fileSystem) return std::nullopt;
  const std::string root = NormalisePath(mount->root.empty() ? "/" : mount->root);
  if (!IsUnderOrAt(identity.pathWithin, root)) return std::nullopt;
  const std::string rest = root == "/" ? identity.pathWithin : identity.pathWithin.substr(root.size());
  const std::string path = NormalisePath(JoinDrive(at, rest.empty() ? "/" : rest));
  std::string reached;
  if (HolderOf(path, table, &reached) != mount) return std::nullopt;
  return path;
}

std::optional<std::uint64_t> UniqueMountIdAt(const std::string& point) {
#ifndef STATX_MNT_ID_UNIQUE
  constexpr unsigned STATX_MNT_ID_UNIQUE = 0x4000U;  // Linux 6.8 and later
#endif
  struct statx sx;
  // The flags keep the call from following a final link, setting off an automount or waiting for a
  // network server. A kernel that does not know the requested bit can succeed without filling the
  // field, so stx_mask is tested before stx_mnt_id is used.
  if (g_uniqueMountIdsHidden.load() || point.empty() || point[0] != '/' ||
      ::statx(AT_FDCWD, point.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC,
              STATX_MNT_ID_UNIQUE, &sx) != 0 ||
      !(sx.stx_mask & STATX_MNT_ID_UNIQUE)) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(sx.stx_mnt_id);
}

// Returns the previous setting, so that a test can put it back.
bool HideUniqueMountIdsForTesting(bool hidden) { return g_uniqueMountIdsHidden.exchange(hidden); }

// The line comes without its newline; an empty string means the id could not be read.
std::string BootId() {
  std::ifstream in("/proc/sys/kernel/random/boot_id");
  std::string id;
  if (!std::getline(in, id)) return {};
  return id;
}

// The path is hashed because it holds slashes and can be longer than a file name may be. UUID
// "1234-ABCD" gives "uuid-1234-ABCD-" and 16 digits. Changing the hash or the layout changes the
// name an identity maps to.
std::string IdentityFileName(const FolderIdentity& identity) {
  switch (identity.by) {
    case FolderIdentity::By::kUuid:
      return "uuid-" + Cleaned(identity.fileSystem) + "-" + Hex16(Fnv1a64(identity.pathWithin));
    case FolderIdentity::By::kSource:
      // A source is hashed together with the path, not cleaned, since it can be long and hold
      // slashes. The newline marks where one ends and the other begins.
      return "src-" + Hex16(Fnv1a64(identity.fileSystem + "\n" + identity.pathWithin));
    case FolderIdentity::By::kDeviceNumber:
      break;
  }
  return "dev-" + Cleaned(identity.fileSystem) + "-" + Hex16(Fnv1a64(identity.pathWithin));
}

}  // namespace platform
