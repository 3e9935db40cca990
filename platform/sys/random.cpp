/*
 * Fills buffers from the kernel's random source and erases secrets; neither function keeps state.
 */
#include "platform/sys/random.h"

#include <cerrno>
#include <cstring>
#include <sys/random.h>

namespace platform {

bool OsRandomBytes(void* buf, std::size_t n) {
  auto* p = static_cast<unsigned char*>(buf);
  std::size_t done = 0;
  while (done < n) {
    // Flags of 0 make the call wait until the kernel's random pool is initialised.
    ssize_t got = getrandom(p + done, n - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      std::memset(p, 0, n);
      return false;
    }
    done += static_cast<std::size_t>(got);
  }
  return true;
}

void WipeSecret(void* buf, std::size_t n) {
  if (buf && n) explicit_bzero(buf, n);
}

}  // namespace platform
