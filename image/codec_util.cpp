#include "image/codec_util.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace codec {

int OpenInputDescriptor(const char* path) {
  if (path == nullptr) return -1;
  int fd;
  do {
    fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  // Regular files never block; reads go back to the ordinary mode.
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

UniqueFile OpenInputFile(const char* path) {
  int fd = OpenInputDescriptor(path);
  if (fd < 0) return nullptr;
  FILE* f = fdopen(fd, "rb");
  if (f == nullptr) {
    ::close(fd);
    return nullptr;
  }
  return UniqueFile(f);
}

}  // namespace codec
