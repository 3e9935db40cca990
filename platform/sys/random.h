// OS random bytes for initialisation vectors, secrets and keys.
// Thread-safe. Reads getrandom(2), retrying on EINTR and short reads.
#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// Fills buf with n bytes from the kernel's random source. Returns false only when
// the source failed (the buffer is then wiped to zeros and must not be used).
bool OsRandomBytes(void* buf, std::size_t n);

// Overwrites a secret so that the compiler cannot drop the store.
void WipeSecret(void* buf, std::size_t n);

// An allocator that wipes every block before it goes back to the heap, for
// containers that hold secrets (symbol choices, keys): also the blocks a
// growing container leaves behind. A short string kept inside the object
// itself is not covered.
template <class T>
struct WipingAllocator {
  using value_type = T;
  WipingAllocator() noexcept = default;
  template <class U>
  WipingAllocator(const WipingAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) { return std::allocator<T>().allocate(n); }
  void deallocate(T* p, std::size_t n) noexcept {
    WipeSecret(p, n * sizeof(T));
    std::allocator<T>().deallocate(p, n);
  }
  template <class U>
  bool operator==(const WipingAllocator<U>&) const noexcept { return true; }
};

template <class T>
using SecretVector = std::vector<T, WipingAllocator<T>>;
using SecretU16String = std::basic_string<char16_t, std::char_traits<char16_t>, WipingAllocator<char16_t>>;

}  // namespace platform
