/*
 * Opens regular files for decoding and allocates the buffers that hold whole decoded pictures.
 * OpenInputFile wraps the descriptor from OpenInputDescriptor in a stdio stream, so both refuse
 * the same paths.
 */
#include "image/codec_util.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "image/read_note.h"

namespace codec {

int OpenInputDescriptor(const char* path) {
  if (path == nullptr) return -1;
  int fd;
  do {
    // Without O_NONBLOCK, opening a FIFO that has no writer would hang here, before fstat can tell
    // what kind of file it is.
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

void* MallocPicture(size_t size) {
  void* p = malloc(size > 0 ? size : 1);
  if (p == nullptr) NoteImageReadOutOfMemory();
  constexpr size_t kHugePage = size_t{2} << 20;
  if (p != nullptr && size >= 2 * kHugePage) {
    // Only whole pages inside the buffer; the advice is a hint and may fail.
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    // The start is rounded up and the end down, so neighbouring heap data is left out. With
    // 4096-byte pages, an address ending in 0x010 moves up to the next one ending in 0x000.
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + size) & ~(page - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
  }
  return p;
}

}  // namespace codec
