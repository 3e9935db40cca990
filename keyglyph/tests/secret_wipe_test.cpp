// Symbol choices are secrets: the engine's working copies of them (symbol
// numbers, symbol bytes, canonical and emergency texts) are wiped before their
// memory goes back to the heap. This program's own operator new and delete
// stand in front of the C library's heap; while a scan is on, every block
// handed back is searched for the bytes of a known entry before it is freed.
#include <malloc.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <vector>

#include "keyglyph/digests.h"
#include "keyglyph/secret.h"
#include "keyglyph/tests/engine_test_support.h"

namespace heapscan {

struct Pattern {
  std::array<unsigned char, 64> bytes{};
  std::size_t size = 0;
};
constexpr int kMaxPatterns = 8;
Pattern patterns[kMaxPatterns];
int patternCount = 0;
std::atomic<bool> active{false};
std::atomic<int> found{-1};  // index of the first pattern found in a freed block

void Scan(void* p) noexcept {
  if (p == nullptr || !active.load(std::memory_order_relaxed)) return;
  const std::size_t size = malloc_usable_size(p);
  for (int i = 0; i < patternCount; ++i) {
    if (memmem(p, size, patterns[i].bytes.data(), patterns[i].size) != nullptr) {
      int none = -1;
      found.compare_exchange_strong(none, i);
    }
  }
}

}  // namespace heapscan

void* operator new(std::size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return std::malloc(n == 0 ? 1 : n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return std::malloc(n == 0 ? 1 : n); }
void operator delete(void* p) noexcept {
  heapscan::Scan(p);
  std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { operator delete(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { operator delete(p); }

namespace {

template <typename T>
void AddPattern(const T* data, std::size_t count) {
  heapscan::Pattern& pattern = heapscan::patterns[heapscan::patternCount++];
  pattern.size = count * sizeof(T);
  std::memcpy(pattern.bytes.data(), data, pattern.size);
}

class SecretWipeTest : public kgtest::EngineTest {
 protected:
  void TearDown() override {
    heapscan::active = false;
    heapscan::patternCount = 0;
    kgtest::EngineTest::TearDown();
  }
  // The scan over one piece of work; returns the index of the pattern found in
  // a freed block, or -1.
  template <typename F>
  static int FreedBlocksHolding(F&& work) {
    heapscan::found = -1;
    heapscan::active = true;
    work();
    heapscan::active = false;
    return heapscan::found.load();
  }
};

TEST_F(SecretWipeTest, SymbolChoicesAreWipedBeforeTheirMemoryIsFreed) {
  // Symbols 37, 41, 53, 59 registered, 9 the emergency symbol; entered in
  // another order. Every form the engine holds them in is a pattern.
  const std::u16string registered = u"037041053059";
  const std::u16string entered = u"059037053041";
  const std::u16string withEmergency = u"059037009053041";
  KeyGlyphState& s = KgState();
  s.mode = KG_MODE_REGISTER;
  s.registeredSymbols = registered;
  s.settings.digestCount = BuildDigestTable(registered, &s.digestTable, GetOmissionAllowance(4));
  s.emergencySymbol = u"009";
  s.mode = KG_MODE_VERIFY;
  const SymbolByteTable& table = s.settings.symbolByteTable;
  const int sorted[] = {37, 41, 53, 59}, asEntered[] = {59, 37, 53, 41};
  const std::uint8_t bytes[] = {table[37], table[41], table[53], table[59]};
  AddPattern(registered.data(), registered.size());
  AddPattern(entered.data(), entered.size());
  AddPattern(sorted, 4);
  AddPattern(asEntered, 4);
  AddPattern(bytes, 4);

  struct Case {
    const char* what;
    std::function<void()> work;
  };
  std::array<std::uint8_t, 32> out{};
  const Case cases[] = {
      {"digest table", [&] { DigestTable t; BuildDigestTable(registered, &t, 3); }},
      {"hashed comparison", [&] { CompareSymbolsHashed(entered, u"009", 3); }},
      {"hashed comparison with the emergency symbol", [&] { CompareSymbolsHashed(withEmergency, u"009", 3); }},
      {"plain comparison", [&] { CompareSymbols(entered, registered, u"009"); }},
      {"plain comparison with the emergency symbol", [&] { CompareSymbols(withEmergency, registered, u"009"); }},
      {"same symbols", [&] { SameSymbols(entered, registered); }},
      {"symbol bytes", [&] { platform::SecretVector<std::uint8_t> b; SymbolBytesOf(entered, &b); }},
      {"released secret",
       [&] { ReleaseRecordSecret(entered, s.settings.maskedSecret.data(), out.data()); }},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FreedBlocksHolding(c.work), -1) << c.what;
  }
  // The scan itself sees what it looks for.
  EXPECT_EQ(FreedBlocksHolding([&] { std::vector<int> v(sorted, sorted + 4); }), 2);
}

}  // namespace
