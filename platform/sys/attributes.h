// File attributes and modification times in the form the programs expect.
//
// Read-only is the absence of the owner's write bit. Hidden, system and archive
// are the FAT attributes on vfat (through the FAT ioctls) and one extended
// attribute of ours ("user.selv.attributes") elsewhere; where neither works they
// read as clear and setting them is not an error. Names that begin with "." are
// ordinary files. Nothing here follows a final symbolic link: a link is
// examined and changed as itself (it has no mode or attributes of its own, so
// it reads as normal and setting its attributes changes nothing).
// Thread-safe (no state). On failure errno tells why; EINTR is retried.
#pragma once

#include <cstdint>
#include <string>

#include <sys/stat.h>

namespace platform {

enum FileAttribute : unsigned {
  kAttrReadOnly = 0x01,
  kAttrHidden = 0x02,
  kAttrSystem = 0x04,
  kAttrDirectory = 0x10,
  kAttrArchive = 0x20,
  kAttrNormal = 0x80,  // reported when no other bit is set
};

// The attribute byte of a file or folder (not following a final link).
// Returns false when the path cannot be examined.
bool GetFileAttributes(const std::string& path, unsigned* attributes);

// The attribute byte of an entry already examined with lstat (st), for a
// listing that asks each entry once: onFat tells whether the entry lies on a
// FAT file system (the listed folder's, asked once for all its entries).
unsigned AttributesOfExamined(const std::string& path, const struct stat& st, bool onFat);

// True when the open descriptor lies on a FAT file system.
bool DescriptorOnFat(int fd);

// Sets read-only, hidden, system and archive as given (other bits ignored).
// Returns false only when the path cannot be examined or its mode not changed.
bool SetFileAttributes(const std::string& path, unsigned attributes);

// Last-write time in whole seconds since 1970-01-01 UTC, and the nanoseconds.
// Setting leaves the access time as it was; nanoseconds must be 0 to
// 999999999. Both return false when the path cannot be examined or changed;
// setting also when the file system did not keep the time (read back, cut
// to the file system's resolution: FAT keeps even seconds), with ENOTSUP.
bool GetModificationTime(const std::string& path, std::int64_t* seconds, long* nanoseconds = nullptr);
bool SetModificationTime(const std::string& path, std::int64_t seconds, long nanoseconds = 0);

}  // namespace platform
