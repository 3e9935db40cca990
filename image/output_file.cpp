#include "image/output_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Temporary names: a fixed hidden prefix and random letters and digits, 16
// bytes whatever the target's name (which may itself be near the file
// system's 255-byte limit).
constexpr char kTemporaryPrefix[] = ".selv-";
constexpr int kRandomLength = 10;
constexpr int kAttempts = 100;
// Opening a path here opens the file the descriptor holds, not a name.
constexpr char kDescriptorFolder[] = "/proc/self/fd/";

std::string RandomPart() {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  uint8_t bytes[kRandomLength];
  if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    // Without the kernel's random bytes, a counter and the clock still make
    // names that differ between attempts; O_EXCL settles any clash.
    static std::atomic<uint64_t> counter{0};
    uint64_t x = counter.fetch_add(1) * 0x9E3779B97F4A7C15ull ^
                 static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                 (static_cast<uint64_t>(getpid()) << 32);
    for (uint8_t& b : bytes) {
      x ^= x >> 29;
      x *= 0xBF58476D1CE4E5B9ull;
      b = static_cast<uint8_t>(x >> 56);
    }
  }
  std::string part;
  for (uint8_t b : bytes) part += kAlphabet[b % (sizeof kAlphabet - 1)];
  return part;
}

// The folder part of a path with its final "/", or "" for a bare name.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

bool IsSameFile(const char* a, const char* b) {
  struct stat sa {}, sb {};
  if (a == nullptr || b == nullptr || stat(a, &sa) != 0 || stat(b, &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

ReplacementFile::~ReplacementFile() {
  // A stranger's entry put at the temporary's name stays: it is not ours.
  if (temporary_ && !done_ && TemporaryInPlace()) unlink(temporaryName_.c_str());
  if (descriptor_ >= 0) close(descriptor_);
}

bool ReplacementFile::Open(const char* target) {
  if (target == nullptr || target[0] == '\0') return false;
  target_ = target;
  if (std::strncmp(target, kDescriptorFolder, sizeof kDescriptorFolder - 1) == 0) {
    writePath_ = target_;
    return true;
  }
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
    return CreateTemporary(target_, true, st.st_mode & 07777);
  }
  return CreateTemporary(target_, false, 0);
}

bool ReplacementFile::OpenOwnName(const char* name) {
  if (name == nullptr || name[0] == '\0') return false;
  target_ = name;
  // The entry itself, never what a link there points to.
  struct stat st {};
  if (lstat(name, &st) == 0) {
    if (S_ISDIR(st.st_mode)) return false;
    if (S_ISREG(st.st_mode)) return CreateTemporary(target_, true, st.st_mode & 07777);
  }
  return CreateTemporary(target_, false, 0);
}

bool ReplacementFile::CreateTemporary(const std::string& target, bool keepMode, unsigned mode) {
  const std::string folder = FolderOf(target);
  if (target.size() == folder.size()) return false;  // "dir/": no name to replace
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::string candidate = folder + kTemporaryPrefix + RandomPart();
    const int fd =
        open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      // A replaced file keeps its permissions.
      if (keepMode) fchmod(fd, static_cast<mode_t>(mode));
      descriptor_ = fd;
      temporaryName_ = std::move(candidate);
      temporary_ = true;
      // Writers open path(); without /proc they open the name, as before.
      const std::string held = kDescriptorFolder + std::to_string(fd);
      struct stat viaPath {}, viaDescriptor {};
      const bool procWorks = stat(held.c_str(), &viaPath) == 0 &&
                             fstat(fd, &viaDescriptor) == 0 &&
                             viaPath.st_dev == viaDescriptor.st_dev &&
                             viaPath.st_ino == viaDescriptor.st_ino;
      writePath_ = procWorks ? held : temporaryName_;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

int ReplacementFile::OpenTemporaryForWriting() const {
  if (!temporary_ || done_ || descriptor_ < 0) return -1;
  const int fd = fcntl(descriptor_, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool ReplacementFile::TemporaryInPlace() const {
  struct stat named {}, held {};
  return descriptor_ >= 0 && lstat(temporaryName_.c_str(), &named) == 0 &&
         fstat(descriptor_, &held) == 0 && named.st_dev == held.st_dev &&
         named.st_ino == held.st_ino;
}

bool ReplacementFile::Commit() {
  if (!temporary_) {
    done_ = true;
    return true;
  }
  if (!TemporaryInPlace()) {
    std::fprintf(stderr, "%s: the temporary file %s was replaced by someone else; not written\n",
                 target_.c_str(), temporaryName_.c_str());
    return false;
  }
  if (rename(temporaryName_.c_str(), target_.c_str()) != 0) return false;
  done_ = true;
  close(descriptor_);
  descriptor_ = -1;
  return true;
}
