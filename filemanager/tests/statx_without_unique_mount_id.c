/* A library preloaded into test programs to show them a kernel before 6.8,
 * which gives mounts no unique ids: every statx call goes through to the
 * kernel, and its answer is handed back without the unique mount id (the
 * STATX_MNT_ID_UNIQUE bit of stx_mask cleared, as such a kernel leaves it).
 * Everything else statx answers stays as it is. */
#define _GNU_SOURCE
#undef _FORTIFY_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>

#ifndef STATX_MNT_ID_UNIQUE
#define STATX_MNT_ID_UNIQUE 0x4000U
#endif

typedef int (*StatxCall)(int, const char*, int, unsigned int, struct statx*);

int statx(int dirfd, const char* path, int flags, unsigned int mask, struct statx* buf) {
  static StatxCall real = 0;
  if (!real) real = (StatxCall)dlsym(RTLD_NEXT, "statx");
  if (!real) {
    errno = ENOSYS;
    return -1;
  }
  const int result = real(dirfd, path, flags, mask, buf);
  if (result == 0) buf->stx_mask &= ~(unsigned int)STATX_MNT_ID_UNIQUE;
  return result;
}
