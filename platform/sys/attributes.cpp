#include "platform/sys/attributes.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <linux/msdos_fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace platform {
namespace {

// The bits that live outside the mode: FAT attribute bits on vfat, our
// extended attribute elsewhere. Their values are the FAT ones on both.
constexpr unsigned kStoredBits = kAttrHidden | kAttrSystem | kAttrArchive;
constexpr const char kXattrName[] = "user.selv.attributes";

int LstatRetry(const std::string& path, struct stat* st) {
  int rc;
  do {
    rc = ::lstat(path.c_str(), st);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

bool OnFat(const std::string& path) {
  struct statfs sfs;
  int rc;
  do {
    rc = ::statfs(path.c_str(), &sfs);
  } while (rc != 0 && errno == EINTR);
  return rc == 0 && sfs.f_type == MSDOS_SUPER_MAGIC;
}

// Descriptor for the FAT ioctls; never follows a final link, never blocks on
// a special file. Returns -1 on failure.
int OpenForIoctl(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool FatGet(int fd, std::uint32_t* attr) {
  int rc;
  do {
    rc = ::ioctl(fd, FAT_IOCTL_GET_ATTRIBUTES, attr);
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

bool FatSet(int fd, std::uint32_t attr) {
  int rc;
  do {
    rc = ::ioctl(fd, FAT_IOCTL_SET_ATTRIBUTES, &attr);
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

// Hidden, system and archive as stored for this file; clear when the file
// system keeps neither form. Leaves errno as it found it.
unsigned ReadStoredBits(const std::string& path, const struct stat& st, bool onFat) {
  const int saved = errno;
  unsigned bits = 0;
  if (!S_ISLNK(st.st_mode) && onFat) {
    int fd = OpenForIoctl(path);
    std::uint32_t attr = 0;
    if (fd >= 0) {
      if (FatGet(fd, &attr)) bits = attr & kStoredBits;
      ::close(fd);
    }
  } else {
    unsigned char byte = 0;
    ssize_t n;
    do {
      n = ::lgetxattr(path.c_str(), kXattrName, &byte, 1);
    } while (n < 0 && errno == EINTR);
    if (n == 1) bits = byte & kStoredBits;
  }
  errno = saved;
  return bits;
}

// Best effort: a file system that cannot keep the bits simply does not.
void WriteStoredBits(const std::string& path, const struct stat& st, unsigned bits) {
  const int saved = errno;
  bits &= kStoredBits;
  if (S_ISLNK(st.st_mode)) {
    // Links carry no attributes of their own here (user xattrs are refused on links).
  } else if (OnFat(path)) {
    int fd = OpenForIoctl(path);
    if (fd >= 0) {
      std::uint32_t attr = 0;
      // The read-only bit the kernel reports follows the mode set just before.
      if (FatGet(fd, &attr)) FatSet(fd, (attr & ~kStoredBits) | bits);
      ::close(fd);
    }
  } else if (bits == 0) {
    int rc;
    do {
      rc = ::lremovexattr(path.c_str(), kXattrName);
    } while (rc != 0 && errno == EINTR);
  } else {
    const unsigned char byte = static_cast<unsigned char>(bits);
    int rc;
    do {
      rc = ::lsetxattr(path.c_str(), kXattrName, &byte, 1, 0);
    } while (rc != 0 && errno == EINTR);
  }
  errno = saved;
}

bool ChangeMode(const std::string& path, mode_t mode) {
  int rc;
  do {
    rc = ::fchmodat(AT_FDCWD, path.c_str(), mode, AT_SYMLINK_NOFOLLOW);
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

}  // namespace

unsigned AttributesOfExamined(const std::string& path, const struct stat& st, bool onFat) {
  unsigned a = ReadStoredBits(path, st, onFat);
  if (S_ISDIR(st.st_mode)) a |= kAttrDirectory;
  if (!S_ISLNK(st.st_mode) && !(st.st_mode & S_IWUSR)) a |= kAttrReadOnly;
  return a == 0 ? kAttrNormal : a;
}

bool DescriptorOnFat(int fd) {
  struct statfs sfs;
  int rc;
  do {
    rc = ::fstatfs(fd, &sfs);
  } while (rc != 0 && errno == EINTR);
  return rc == 0 && sfs.f_type == MSDOS_SUPER_MAGIC;
}

bool GetFileAttributes(const std::string& path, unsigned* attributes) {
  struct stat st;
  if (LstatRetry(path, &st) != 0) return false;
  *attributes = AttributesOfExamined(path, st, !S_ISLNK(st.st_mode) && OnFat(path));
  return true;
}

bool SetFileAttributes(const std::string& path, unsigned attributes) {
  struct stat st;
  if (LstatRetry(path, &st) != 0) return false;
  if (S_ISLNK(st.st_mode)) return true;  // a link has no attributes of its own
  const mode_t old_mode = st.st_mode & 07777;
  // Read-only takes every write bit away; clearing it gives the owner back
  // the right to write and leaves group and others as they were.
  const mode_t new_mode = (attributes & kAttrReadOnly)
                              ? (old_mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH))
                              : (old_mode | S_IWUSR);
  mode_t mode = old_mode;
  if ((ReadStoredBits(path, st, !S_ISLNK(st.st_mode) && OnFat(path)) ^ attributes) & kStoredBits) {
    // Extended attributes of a file can only be changed while it may be
    // written, so a read-only file is opened up for the moment.
    if (!(mode & S_IWUSR) && ChangeMode(path, mode | S_IWUSR)) mode |= S_IWUSR;
    WriteStoredBits(path, st, attributes);
  }
  if (mode != new_mode && !ChangeMode(path, new_mode)) {
    const int saved = errno;
    if (mode != old_mode) ChangeMode(path, old_mode);
    errno = saved;
    return false;
  }
  return true;
}

bool GetModificationTime(const std::string& path, std::int64_t* seconds, long* nanoseconds) {
  struct stat st;
  if (LstatRetry(path, &st) != 0) return false;
  *seconds = static_cast<std::int64_t>(st.st_mtim.tv_sec);
  if (nanoseconds) *nanoseconds = st.st_mtim.tv_nsec;
  return true;
}

bool SetModificationTime(const std::string& path, std::int64_t seconds, long nanoseconds) {
  if (nanoseconds < 0 || nanoseconds > 999999999L) {
    errno = EINVAL;
    return false;
  }
  // Both times are given, the access time as it is now: a FAT file system
  // mounted through FUSE accepts a change that leaves the access time out
  // (UTIME_OMIT) and keeps neither.
  struct stat before;
  if (LstatRetry(path, &before) != 0) return false;
  struct timespec times[2];
  times[0] = before.st_atim;
  times[1].tv_sec = static_cast<time_t>(seconds);
  times[1].tv_nsec = nanoseconds;
  int rc;
  do {
    rc = ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return false;
  // And it must have taken: a file system keeps the time cut down to its
  // resolution (FAT: two seconds), never later and never further off.
  struct stat after;
  if (LstatRetry(path, &after) != 0) return false;
  std::int64_t secondsOff = 0;
  const bool far = __builtin_sub_overflow(seconds, static_cast<std::int64_t>(after.st_mtim.tv_sec), &secondsOff) ||
                   secondsOff < 0 || secondsOff > 2;
  const std::int64_t off = far ? -1 : secondsOff * 1000000000 + (nanoseconds - after.st_mtim.tv_nsec);
  if (off < 0 || off >= 2000000000) {
    errno = ENOTSUP;
    return false;
  }
  return true;
}

}  // namespace platform
