// OS random bytes for initialisation vectors, secrets and keys.
// Thread-safe. Reads getrandom(2), retrying on EINTR and short reads.
#pragma once
#include <cstddef>

namespace platform {

// Fills buf with n bytes from the kernel's random source. Returns false only when
// the source failed (the buffer is then wiped to zeros and must not be used).
bool OsRandomBytes(void* buf, std::size_t n);

// Overwrites a secret so that the compiler cannot drop the store.
void WipeSecret(void* buf, std::size_t n);

}  // namespace platform
