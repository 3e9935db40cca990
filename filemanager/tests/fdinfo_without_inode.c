/* A library preloaded into test programs to show them the descriptor records
 * of a kernel that writes no inode line: every /proc/.../fdinfo/N opened
 * through the open family of calls reads as the kernel wrote it, less its
 * "ino:" lines (the pos, flags and mnt_id lines stay). Every other open goes
 * through untouched.
 *
 * The filtered text is handed out as a memory file of its own, positioned at
 * its start, so that a reader sees an ordinary file of the new text. */
#define _GNU_SOURCE
#undef _FORTIFY_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

/* The largest fdinfo text kept whole (an inotify or epoll descriptor lists a
 * line per watch); a longer one is cut there. */
enum { kMaxText = 1 << 16 };

static int IsDescriptorRecord(const char* path) {
  if (!path || strncmp(path, "/proc/", 6) != 0) return 0;
  const char* tail = strstr(path + 6, "/fdinfo/");
  return tail && tail[8] != '\0' && strchr(tail + 8, '/') == NULL;
}

/* Reads the whole record of fd, closes it and returns a memory file of the
 * text without its "ino:" lines; -1 (errno set) when that cannot be made. */
static int WithoutInode(int fd, int flags) {
  char* text = malloc(kMaxText);
  size_t n = 0;
  while (text && n < kMaxText) {
    const ssize_t got = read(fd, text + n, kMaxText - n);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    n += (size_t)got;
  }
  close(fd);
  const int out = text ? memfd_create("fdinfo", (flags & O_CLOEXEC) ? MFD_CLOEXEC : 0) : -1;
  if (out < 0) {
    if (!text) errno = ENOMEM;
    free(text);
    return -1;
  }
  size_t line = 0;
  while (line < n) {
    const char* nl = memchr(text + line, '\n', n - line);
    const size_t end = nl ? (size_t)(nl - text) + 1 : n;
    if (!(end - line >= 4 && memcmp(text + line, "ino:", 4) == 0)) {
      if (write(out, text + line, end - line) != (ssize_t)(end - line)) {
        free(text);
        close(out);
        errno = EIO;
        return -1;
      }
    }
    line = end;
  }
  free(text);
  lseek(out, 0, SEEK_SET);
  return out;
}

typedef int (*OpenFn)(const char*, int, ...);
typedef int (*OpenAtFn)(int, const char*, int, ...);

static mode_t ModeOf(int flags, va_list args) {
  return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? (mode_t)va_arg(args, int) : 0;
}

static int Filtered(const char* path, int flags, int fd) {
  return fd >= 0 && IsDescriptorRecord(path) && (flags & O_ACCMODE) == O_RDONLY && !(flags & O_PATH)
             ? WithoutInode(fd, flags)
             : fd;
}

#define SHIM_OPEN(name)                                         \
  int name(const char* path, int flags, ...) {                  \
    static OpenFn real;                                         \
    if (!real) real = (OpenFn)dlsym(RTLD_NEXT, #name);          \
    va_list args;                                               \
    va_start(args, flags);                                      \
    const mode_t mode = ModeOf(flags, args);                    \
    va_end(args);                                               \
    return Filtered(path, flags, real(path, flags, mode));      \
  }

#define SHIM_OPENAT(name)                                          \
  int name(int dir, const char* path, int flags, ...) {            \
    static OpenAtFn real;                                          \
    if (!real) real = (OpenAtFn)dlsym(RTLD_NEXT, #name);           \
    va_list args;                                                  \
    va_start(args, flags);                                         \
    const mode_t mode = ModeOf(flags, args);                       \
    va_end(args);                                                  \
    return Filtered(path, flags, real(dir, path, flags, mode));    \
  }

SHIM_OPEN(open)
SHIM_OPEN(open64)
SHIM_OPENAT(openat)
SHIM_OPENAT(openat64)

/* The checked forms that fortified callers reach. */
int __open_2(const char* path, int flags) { return open(path, flags); }
int __open64_2(const char* path, int flags) { return open64(path, flags); }
int __openat_2(int dir, const char* path, int flags) { return openat(dir, path, flags); }
int __openat64_2(int dir, const char* path, int flags) { return openat64(dir, path, flags); }
