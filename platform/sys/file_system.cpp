/*
 * Judges whether modes set on files will hold, first by looking up the statfs type in a fixed
 * list, then by a trial on a probe file in the folder itself. The lookup comes first, so nothing
 * is written to a folder whose type is already ruled out. The two treat failure in opposite ways:
 * a failed statfs counts as keeping modes, a probe that cannot be made as not keeping them.
 */
#include "platform/sys/file_system.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "platform/sys/random.h"

namespace platform {
namespace {

// The types, spelled out (the statfs(2) manual page lists them): not every
// version of linux/magic.h names them all.
constexpr unsigned long kExfatMagic = 0x2011BAB0UL;
constexpr unsigned long kFuseMagic = 0x65735546UL;
constexpr unsigned long kNtfsMagic = 0x5346544EUL;
constexpr unsigned long kNtfs3Magic = 0x7366746EUL;
constexpr unsigned long kCifsMagic = 0xFF534D42UL;
constexpr unsigned long kSmb2Magic = 0xFE534D42UL;
constexpr unsigned long kUdfMagic = 0x15013346UL;
constexpr unsigned long kHfsMagic = 0x4244UL;
constexpr unsigned long kHpfsMagic = 0xF995E849UL;
constexpr unsigned long kVboxSharedMagic = 0x786F4256UL;

// A successful fchmod proves nothing on a mount that ignores it, so the mode is read back. The
// mask drops the file-type bits: a regular file's 0100600 compares equal to 0600.
bool ReadsBack(int fd, mode_t mode) {
  struct stat st;
  return ::fchmod(fd, mode) == 0 && ::fstat(fd, &st) == 0 && (st.st_mode & 07777) == mode;
}

}  // namespace

bool FileSystemTypeKeepsModes(unsigned long type) {
  switch (type) {
    case MSDOS_SUPER_MAGIC:
    case kExfatMagic:
    case kFuseMagic:
    case kNtfsMagic:
    case kNtfs3Magic:
    case SMB_SUPER_MAGIC:
    case kCifsMagic:
    case kSmb2Magic:
    case ISOFS_SUPER_MAGIC:
    case kUdfMagic:
    case kHfsMagic:
    case kHpfsMagic:
    case kVboxSharedMagic:
      return false;
    default:
      return true;
  }
}

bool FileSystemKeepsModes(const std::string& path) {
  struct statfs fs;
  int r;
  do {
    r = ::statfs(path.c_str(), &fs);
  } while (r != 0 && errno == EINTR);
  if (r != 0) return true;
  return FileSystemTypeKeepsModes(static_cast<unsigned long>(fs.f_type));
}

bool ModesHoldIn(const std::string& folder) {
  if (!FileSystemKeepsModes(folder)) return false;
  std::string probe;
  int fd = -1;
  // A name already taken fails through O_EXCL and the next round draws another; other open errors
  // use up the eight rounds too.
  for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
    unsigned char r[6];
    if (!OsRandomBytes(r, sizeof r)) return false;
    char name[32];
    std::snprintf(name, sizeof name, "/.probe-%02x%02x%02x%02x%02x%02x", r[0], r[1], r[2], r[3], r[4], r[5]);
    probe = folder + name;
    fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  }
  if (fd < 0) return false;
  // A mount that reports 0600 for everything passes the first check and fails at 0640. The last
  // check proves the mode can be narrowed again.
  const bool kept = ReadsBack(fd, 0600) && ReadsBack(fd, 0640) && ReadsBack(fd, 0600);
  ::close(fd);
  ::unlink(probe.c_str());
  return kept;
}

}  // namespace platform
