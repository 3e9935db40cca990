// Paths and "drives". Paths use "/". A drive is the mount point of the file
// system that holds a path, taken from the mount table (/proc/self/mountinfo);
// the program drive is the mount point holding the executable, and a drive
// root is a mount point. Where the Windows programs joined "C:" and "\Docs",
// these join the mount point and "/Docs"; where they stripped "C:", these strip
// the mount point. Settings written with "\" are read with "\" taken as "/".
//
// Drive matching is lexical: a path is compared, after lexical normalisation
// (no "." or ".." parts, no doubled or trailing "/"), with the mount points as
// the kernel lists them; links inside the path are not resolved.
//
// Thread-safe (no state); the mount table is read afresh on every call. Every
// function that takes a mountinfo path uses it in place of the real table, so
// that tests can feed their own.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform {

constexpr const char kMountInfoPath[] = "/proc/self/mountinfo";

// Full path of the running executable (from /proc/self/exe), or "" when it
// cannot be read.
std::string ProgramPath();
// The folder holding the executable, without a trailing "/", or "".
std::string ProgramFolder();

// The person's home folder: $HOME when it names an absolute folder, else the
// user database's entry; "" when neither is there.
std::string HomeFolder();

// One line of the mount table, with the kernel's octal escapes (\040 for a
// space, \011 tab, \012 newline, \134 backslash) decoded.
struct MountEntry {
  std::string mount_point;
  std::string fs_type;
  std::string source;   // the device or source named by the file system
  std::string root;     // the part of the file system mounted here
  unsigned major = 0;
  unsigned minor = 0;
  unsigned long id = 0;  // the mount's id (as /proc/PID/fdinfo names it in mnt_id)
  unsigned long parent_id = 0;  // the id of the mount it sits on (its own id for the root)
};

// The entries of a mountinfo file in its order. Malformed lines are skipped.
// Returns an empty list when the file cannot be read.
std::vector<MountEntry> ReadMountTable(const std::string& mountinfo = kMountInfoPath);

// The mount point holding an absolute path: the longest mount point that is the
// path itself or one of its leading folders. "" when the path is not absolute
// or the mount table cannot be read.
std::string DriveOf(const std::string& path, const std::string& mountinfo = kMountInfoPath);
// DriveOf(ProgramPath()).
std::string ProgramDrive(const std::string& mountinfo = kMountInfoPath);
// True when the path (after lexical normalisation) is a mount point.
bool IsDriveRoot(const std::string& path, const std::string& mountinfo = kMountInfoPath);

// Joins a drive and a path written without its drive: ("/media/stick",
// "/Docs") gives "/media/stick/Docs", ("/", "/Docs") gives "/Docs", and an
// empty rest gives the drive itself. A rest without a leading "/" is joined
// with one.
std::string JoinDrive(const std::string& drive, const std::string& rest);
// The path without its drive: ("/media/stick/Docs", "/media/stick") gives
// "/Docs", the drive itself gives "", and with the drive "/" the path stays
// as it is ("/" itself gives ""). Nothing when the path is not on that drive.
std::optional<std::string> StripDrive(const std::string& path, const std::string& drive);

// A path as written in a settings file, with every "\" taken as "/".
std::string SettingsPathToNative(const std::string& text);

// Lexical normal form used for drive matching: absolute paths keep their
// leading "/", "." and ".." parts are resolved, doubled and trailing "/"
// removed ("/" itself stays "/").
std::string NormalisePath(const std::string& path);

// The longest file name, in bytes, that the file system holding the folder
// reports (pathconf _PC_NAME_MAX); -1 when the folder cannot be examined
// (errno tells why).
long NameMax(const std::string& folder);

// The longest file name a file system takes: in bytes of UTF-8 and, where
// it stores names in UTF-16, in UTF-16 units (0: no such limit).
struct NameLimit {
  long bytes = 255;
  long utf16Units = 0;
};
// The limit of a file system that reports nameMax (NameMax; -1 or 0: the
// common 255 bytes). A report above 255 bytes is a count of characters
// times the longest character the driver converts to (FAT and exFAT report
// 255 x 6 = 1530): such names also keep to 255 UTF-16 units.
NameLimit NameLimitFor(long nameMax);
// The limit of the file system holding the folder.
NameLimit NameLimitOf(const std::string& folder);
// True when name (UTF-8) keeps to limit.
bool FitsNameLimit(const std::string& name, const NameLimit& limit);
// True when name fits the limit of the folder's file system (a folder that
// cannot be examined is held to the common limit of 255 bytes).
bool NameFits(const std::string& folder, const std::string& name);

}  // namespace platform
