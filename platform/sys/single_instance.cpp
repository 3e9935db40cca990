#include "platform/sys/single_instance.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

int OpenLockFile(const std::string& path) {
  // O_NONBLOCK: a pipe or a device put at the name must not hang the start.
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0 && (errno == EROFS || errno == EACCES)) {
    // A folder that cannot be written to (a write-protected stick) can still
    // be locked through a lock file that an earlier start left there.
    do {
      fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
  }
  if (fd < 0) return -1;
  struct stat st;
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (!regular) {
    const int saved = EINVAL;
    ::close(fd);
    errno = saved;
    return -1;
  }
  return fd;
}

}  // namespace

SingleInstanceLock::~SingleInstanceLock() { Release(); }

void SingleInstanceLock::Release() {
  if (fd_ >= 0) {
    ::close(fd_);  // closing the only descriptor drops the flock
    fd_ = -1;
  }
}

std::string SingleInstanceLock::LockFileName(const std::string& kind) { return "." + kind + ".lock"; }

bool SingleInstanceLock::Acquire(const std::string& data_folder, const std::string& kind) {
  Release();
  if (data_folder.empty()) {
    errno = ENOENT;
    return false;
  }
  std::string folder = data_folder;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  const std::string path = (folder == "/" ? "" : folder) + "/" + LockFileName(kind);
  const int fd = OpenLockFile(path);
  if (fd < 0) return false;
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return false;
  }
  fd_ = fd;
  return true;
}

bool LockedByAnother(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  int rc;
  do {
    rc = ::flock(fd, LOCK_SH | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  const bool locked = rc != 0 && errno == EWOULDBLOCK;
  ::close(fd);  // drops the probe's lock
  return locked;
}

}  // namespace platform
