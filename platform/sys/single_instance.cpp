#include "platform/sys/single_instance.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/sys/directory.h"
#include "platform/sys/paths.h"

namespace platform {
namespace {

std::uint64_t Fnv1a64(const std::string& text) {
  std::uint64_t h = 14695981039346656037ull;
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

std::string KeyPath(const std::string& data_folder) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(data_folder, ec);
  if (ec) p = data_folder;
  std::filesystem::path resolved = std::filesystem::weakly_canonical(p, ec);
  return NormalisePath(ec ? p.string() : resolved.string());
}

bool IsAbsoluteFolder(const char* path) {
  struct stat st;
  return path && path[0] == '/' && ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

SingleInstanceLock::~SingleInstanceLock() { Release(); }

void SingleInstanceLock::Release() {
  if (fd_ >= 0) {
    ::close(fd_);  // closing the only descriptor drops the flock
    fd_ = -1;
  }
}

std::string SingleInstanceLock::DefaultLockFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (IsAbsoluteFolder(runtime)) return runtime;
  const std::string folder = "/tmp/selv-" + std::to_string(::geteuid());
  return MakePrivateFolder(folder) ? folder : std::string();
}

std::string SingleInstanceLock::LockFileName(const std::string& data_folder, const std::string& kind) {
  char hash[24];
  std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(Fnv1a64(KeyPath(data_folder))));
  return kind + "-" + hash + ".lock";
}

bool SingleInstanceLock::Acquire(const std::string& data_folder, const std::string& lock_folder,
                                 const std::string& kind) {
  Release();
  const std::string folder = lock_folder.empty() ? DefaultLockFolder() : lock_folder;
  if (folder.empty()) return false;
  const std::string path = folder + "/" + LockFileName(data_folder, kind);
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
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
