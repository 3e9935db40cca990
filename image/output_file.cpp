#include "image/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

bool IsSameFile(const char* a, const char* b) {
  struct stat sa {}, sb {};
  if (a == nullptr || b == nullptr || stat(a, &sa) != 0 || stat(b, &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

ReplacementFile::~ReplacementFile() {
  if (temporary_ && !done_) unlink(writePath_.c_str());
}

bool ReplacementFile::Open(const char* target) {
  if (target == nullptr || target[0] == '\0') return false;
  target_ = target;
  struct stat st {};
  if (stat(target, &st) == 0) {
    if (!S_ISREG(st.st_mode)) {
      writePath_ = target_;  // a device or pipe is written as it stands
      return true;
    }
    // Replace the file a link points to, not the link.
    if (char* real = realpath(target, nullptr)) {
      target_ = real;
      std::free(real);
    }
  }
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, ".%ld.%u.part", static_cast<long>(getpid()),
                  counter.fetch_add(1));
    std::string candidate = target_ + suffix;
    const int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      // An existing target keeps its permissions.
      if (stat(target_.c_str(), &st) == 0) fchmod(fd, st.st_mode & 07777);
      close(fd);
      writePath_ = std::move(candidate);
      temporary_ = true;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

bool ReplacementFile::Commit() {
  if (!temporary_) {
    done_ = true;
    return true;
  }
  if (rename(writePath_.c_str(), target_.c_str()) != 0) return false;
  done_ = true;
  return true;
}
