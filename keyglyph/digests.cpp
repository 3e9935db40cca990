// Symbol bytes, digests, the digest table and the comparison of entries.
#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include "keyglyph/digests.h"

#include <algorithm>
#include <cstring>

#include <cryptopp/md5.h>
#include <cryptopp/sha.h>

#include "keyglyph/plugins.h"
#include "keyglyph/state.h"
#include "platform/sys/random.h"

namespace {

using platform::SecretU16String;
using platform::SecretVector;
using platform::WipeSecret;

// Fallback that MapSymbolsToBytes copies into the state when LoadRandTable does not return 1. The
// index is the symbol number, so reordering it changes the digests of registrations that use it.
constexpr SymbolByteTable kBuiltInTable = {
    0x1E, 0x8C, 0xC3, 0x2E, 0xB3, 0x57, 0x09, 0x41, 0xBA, 0x12, 0xDE, 0x76, 0x3A,
    0x35, 0xE1, 0xFF, 0x77, 0x63, 0x55, 0x0F, 0x5F, 0x4D, 0x93, 0x4C, 0xB7, 0xA1,
    0x49, 0xF3, 0x69, 0x79, 0x88, 0xC4, 0x17, 0x28, 0x97, 0xC0, 0x11, 0x3E, 0x3B,
    0xFC, 0x07, 0xCF, 0xC2, 0xC1, 0x50, 0x3C, 0xA3, 0x2D, 0xE8, 0x13, 0x14, 0x9E,
    0xD2, 0x34, 0x9F, 0xE3, 0xB9, 0x33, 0xC7, 0xBB, 0x59, 0x95, 0x48, 0xE7};

// The digest of symbol bytes: SHA-1 over the bytes followed by their MD5.
// Its MD5 and SHA-1 objects are reused across the many small digests of one
// table; every digest of the engine is made here.
class SymbolHasher {
 public:
  // CalculateDigest and Final both reset their objects, so the next call starts fresh without any
  // explicit restart. The out entry must have room for a full SHA-1 digest.
  void Digest(const std::uint8_t* bytes, std::size_t n, DigestEntry* out) {
    std::uint8_t md5[CryptoPP::Weak::MD5::DIGESTSIZE];
    md5_.CalculateDigest(md5, bytes, n);
    sha_.Update(bytes, n);
    sha_.Update(md5, sizeof md5);
    sha_.Final(out->data());
    WipeSecret(md5, sizeof md5);
  }

 private:
  CryptoPP::Weak::MD5 md5_;
  CryptoPP::SHA1 sha_;
};

// A hash set over the digests of a table (open addressing, linear probing): one
// look-up per entry digest instead of a pass over the whole table.
class DigestLookup {
 public:
  // Keeps only the pointer, so the entries must outlive the lookup and stay unchanged. Capacity
  // doubles from 16 until it is at least twice count (41 entries need 82, giving 128 slots), which
  // leaves half the slots free and so guarantees that a probe ends.
  DigestLookup(const DigestEntry* entries, std::size_t count) : entries_(entries) {
    std::size_t capacity = 16;
    while (capacity < 2 * count) capacity *= 2;
    // Capacity is a power of two, so masking with capacity - 1 replaces a modulo here and in the
    // wrap-around of the probes.
    mask_ = capacity - 1;
    slots_.assign(capacity, 0);
    for (std::size_t i = 0; i < count; ++i) {
      std::size_t at = Hash(entries[i]) & mask_;
      while (slots_[at] != 0) at = (at + 1) & mask_;
      // Equal digests simply occupy separate slots; Contains stops at the first of them.
      slots_[at] = static_cast<std::uint32_t>(i + 1);
    }
  }
  // Probes from the digest's home slot to the first free one. That is a valid end because nothing
  // is removed after construction, so no gap can open in a probe run.
  bool Contains(const DigestEntry& d) const {
    for (std::size_t at = Hash(d) & mask_; slots_[at] != 0; at = (at + 1) & mask_)
      if (entries_[slots_[at] - 1] == d) return true;
    return false;
  }

 private:
  static std::size_t Hash(const DigestEntry& d) {
    std::uint64_t v;
    std::memcpy(&v, d.data(), sizeof v);  // digests are uniform: any 8 bytes will do
    return static_cast<std::size_t>(v);
  }
  const DigestEntry* entries_;
  std::vector<std::uint32_t> slots_;  // index + 1 into entries_, 0 for a free slot
  std::size_t mask_ = 0;
};

// Tests for "not verify", so a mode added later would count as registration and could make a new
// symbol-byte table in MapSymbolsToBytes.
bool InRegistrationMode() { return KgState().mode != KG_MODE_VERIFY; }

// An empty string and "XXX" both mean that no emergency symbol is set, which turns the emergency
// test off.
bool HasEmergency(std::u16string_view emergency) {
  return !emergency.empty() && emergency != u"XXX";
}

// The caller picks the string type, so secret text can go into a wiping string. Each number
// becomes exactly three digits, 7 giving "007"; a number above 999 would lose its higher digits.
template <typename String>
String FormatGroups(const SecretVector<int>& numbers) {
  String out;
  out.reserve(numbers.size() * 3);
  for (int v : numbers) {
    out.push_back(static_cast<char16_t>(u'0' + v / 100 % 10));
    out.push_back(static_cast<char16_t>(u'0' + v / 10 % 10));
    out.push_back(static_cast<char16_t>(u'0' + v % 10));
  }
  return out;
}

// Calls f(positions, k) for every k-subset of n positions, k = n down to
// n - allowance, each size in colexicographic order: start with 0..k-1; advance by
// moving the top of the lowest run of consecutive positions up by one and the
// rest of that run down to 0, 1, ...; stop after the set that ends at n - 1.
// f returns false to stop early; the function then returns false too.
template <typename F>
bool ForEachSubset(int n, int allowance, F&& f) {
  std::vector<int> c;
  // The bound k >= 1 keeps the empty set out even when the allowance is n or more. With n = 0
  // nothing is visited and the result is true.
  for (int k = n; k >= 1 && k >= n - allowance; --k) {
    c.resize(static_cast<std::size_t>(k));
    for (int i = 0; i < k; ++i) c[i] = i;
    for (;;) {
      if (!f(c.data(), k)) return false;
      // For n = 4 and k = 3 the sets run 012, 013, 023, 123. From 013 the lowest run is 0, 1, so j
      // = 1: position 1 moves up to 2 and the one below restarts at 0, giving 023.
      int j = 0;
      while (j + 1 < k && c[j] + 1 == c[j + 1]) ++j;
      const int limit = (j + 1 < k) ? c[j + 1] : n;
      if (c[j] + 1 >= limit) break;  // the last set of this size
      ++c[j];
      for (int i = 0; i < j; ++i) c[i] = i;
    }
  }
  return true;
}

std::size_t Binomial(int n, int k) {
  if (k < 0 || k > n) return 0;
  std::size_t r = 1;
  // Multiplying before dividing keeps the division exact, because after step i the value is itself
  // a binomial coefficient. For n = 5 and k = 2 it goes 4 / 1 = 4, then 4 * 5 / 2 = 10.
  for (int i = 1; i <= k; ++i) r = r * static_cast<std::size_t>(n - k + i) / static_cast<std::size_t>(i);
  return r;
}

// Digest of the symbols at the chosen positions of numbers (in canonical order).
bool SubsetDigest(SymbolHasher& hasher, const SecretVector<int>& numbers, const int* positions,
                  int k, bool sortSubset, DigestEntry* out) {
  int subset[128];
  std::uint8_t bytes[128];
  // Guards the fixed buffers. Returning false also makes the callers end their enumeration.
  if (k > 128) return false;
  for (int i = 0; i < k; ++i) subset[i] = numbers[static_cast<std::size_t>(positions[i])];
  // Makes the digest depend on which symbols were chosen and not on their order, even if numbers
  // was not sorted beforehand.
  if (sortSubset) std::sort(subset, subset + k);
  const bool mapped = MapSymbolsToBytes(subset, k, bytes) >= 0;
  if (mapped) hasher.Digest(bytes, static_cast<std::size_t>(k), out);
  // The outcome is held in mapped so that both buffers are wiped on the failure path too.
  WipeSecret(subset, sizeof subset);
  WipeSecret(bytes, sizeof bytes);
  return mapped;
}

// The canonical form kept in memory that is wiped when it goes.
SecretU16String CanonicalText(std::u16string_view symbols) {
  SecretVector<int> numbers = SymbolNumbers(symbols);
  if (!KgState().settings.inOrder) std::sort(numbers.begin(), numbers.end());
  return FormatGroups<SecretU16String>(numbers);
}

// What every form of the hashed comparison shares: the entry's whole digest and
// the emergency test.
struct EntryDigests {
  SecretVector<int> numbers;  // canonical
  DigestEntry whole{};
  // Stays false when a symbol number is out of range; whole is then still all zeros and must not
  // be compared.
  bool valid = false;
};

EntryDigests DigestEntryWhole(SymbolHasher& hasher, std::u16string_view entry) {
  EntryDigests e;
  // The temporary text lives until the end of this statement, which is long enough for
  // SymbolNumbers to read it through its view.
  e.numbers = SymbolNumbers(CanonicalText(entry));
  SecretVector<std::uint8_t> bytes(e.numbers.size());
  if (MapSymbolsToBytes(e.numbers.data(), static_cast<int>(e.numbers.size()), bytes.data()) < 0)
    return e;
  hasher.Digest(bytes.data(), bytes.size(), &e.whole);
  e.valid = true;
  return e;
}

// Drops each group equal to the emergency symbol and compares the digest of what remains with
// first, the full registered choice. With entry "005012020" and emergency "012", "005020" is
// hashed. The groups are compared as text, so emergency must be in three-digit form.
bool EmergencyMatches(SymbolHasher& hasher, std::u16string_view entry,
                      std::u16string_view emergency, const DigestEntry& first) {
  if (!HasEmergency(emergency)) return false;
  const SecretU16String canonical = CanonicalText(entry);
  SecretU16String rest;
  rest.reserve(canonical.size());
  bool removed = false;
  for (std::size_t i = 0; i + 3 <= canonical.size(); i += 3) {
    const std::u16string_view group(canonical.data() + i, 3);
    if (group == emergency)
      removed = true;
    else
      rest.append(group);
  }
  // With nothing removed the digest would be that of the whole entry, which both callers have
  // already compared with first.
  if (!removed) return false;
  const SecretVector<int> numbers = SymbolNumbers(rest);
  SecretVector<std::uint8_t> bytes(numbers.size());
  if (MapSymbolsToBytes(numbers.data(), static_cast<int>(numbers.size()), bytes.data()) < 0)
    return false;
  DigestEntry d;
  hasher.Digest(bytes.data(), bytes.size(), &d);
  return d == first;
}

// Caps the allowance so that at least one symbol remains: for n = 1 it is 0 and only the whole
// entry is visited.
int EntryAllowance(int allowance, int n) { return std::min(allowance, n - 1); }

}  // namespace

const SymbolByteTable& BuiltInSymbolByteTable() { return kBuiltInTable; }

// Zero is refused because a zero first byte marks a table not yet made, and a repeated byte would
// give two symbols the same digest input. The caller must supply the full table size.
bool SymbolByteTableUsable(const std::uint8_t* table) {
  bool seen[256] = {false};
  for (std::size_t i = 0; i < record_format::kSymbolByteTableSize; ++i) {
    if (table[i] == 0 || seen[table[i]]) return false;
    seen[table[i]] = true;
  }
  return true;
}

SecretVector<int> SymbolNumbers(std::u16string_view symbols) {
  SecretVector<int> numbers;
  numbers.reserve(symbols.size() / 3);
  for (std::size_t i = 0; i + 3 <= symbols.size(); i += 3) {
    int v = 0;
    // Stops at the first character that is not a digit: "07x" reads as 7 and "x12" as 0. The
    // result lies between 0 and 999, so range checking is left to MapSymbolsToBytes.
    for (std::size_t j = i; j < i + 3 && symbols[j] >= u'0' && symbols[j] <= u'9'; ++j)
      v = v * 10 + (symbols[j] - u'0');
    numbers.push_back(v);
  }
  return numbers;
}

// With inOrder off, "020005012" becomes "005012020". With it on the order stays, but each group is
// still rewritten as three digits. The result is a plain string that does not wipe itself.
std::u16string CanonicalSymbols(std::u16string_view symbols) {
  SecretVector<int> numbers = SymbolNumbers(symbols);
  if (!KgState().settings.inOrder) std::sort(numbers.begin(), numbers.end());
  return FormatGroups<std::u16string>(numbers);
}

int SameSymbols(std::u16string_view a, std::u16string_view b) {
  if (a.size() / 3 != b.size() / 3) return 1;
  // Cuts off a trailing partial group on both sides, since the size check above compares whole
  // groups only.
  if (KgState().settings.inOrder) return a.substr(0, a.size() / 3 * 3) == b.substr(0, b.size() / 3 * 3) ? 0 : 1;
  SecretVector<int> x = SymbolNumbers(a), y = SymbolNumbers(b);
  std::sort(x.begin(), x.end());
  std::sort(y.begin(), y.end());
  return x == y ? 0 : 1;
}

int MapSymbolsToBytes(const int* numbers, int count, std::uint8_t* out) {
  // A reference, so a table made below is stored in the state and later calls map through the same
  // bytes.
  SymbolByteTable& table = KgState().settings.symbolByteTable;
  if (InRegistrationMode() && table[0] == 0) {
    SymbolByteTable made{};
    if (LoadRandTable(made.data()) != 1) made = kBuiltInTable;
    table = made;
  }
  // The range check runs over the full list before anything is written, so out is untouched on -1.
  // A count of 0 returns 0, which is why callers test for a negative result.
  for (int i = 0; i < count; ++i)
    if (numbers[i] < 0 || numbers[i] > kMaxSymbolNumber) return -1;
  for (int i = 0; i < count; ++i) out[i] = table[static_cast<std::size_t>(numbers[i])];
  return count;
}

// Sizes *out before mapping into it; on false it holds zeros, one per symbol.
bool SymbolBytesOf(std::u16string_view symbols, SecretVector<std::uint8_t>* out) {
  const SecretVector<int> numbers = SymbolNumbers(CanonicalText(symbols));
  out->assign(numbers.size(), 0);
  return MapSymbolsToBytes(numbers.data(), static_cast<int>(numbers.size()), out->data()) >= 0;
}

int GetOmissionAllowance(int n) {
  RecordSettings& settings = KgState().settings;
  int b;
  if (InRegistrationMode()) {
    b = kDefaultOmissionAllowance;
    settings.omissionAllowance = b;
  } else {
    b = settings.omissionAllowance;
  }
  // Short choices must keep one symbol: with b = 3, n = 3 gives 2, while n = 4 gives 3. Only the
  // returned value is capped; the setting keeps b.
  return (n > 3 || b < n) ? b : n - 1;
}

int BuildDigestTable(std::u16string_view registered, std::vector<DigestEntry>* table,
                     int allowance) {
  table->clear();
  const SecretVector<int> numbers = SymbolNumbers(registered);
  const int n = static_cast<int>(numbers.size());
  std::size_t total = 0;
  // Counts the subsets before any hashing. For n = 5 and allowance 3 that is 1 + 5 + 10 + 10 = 26.
  for (int k = n; k >= 1 && k >= n - allowance; --k) total += Binomial(n, k);
  if (n == 0 || total > record_format::kMaxDigestCount) return 0;
  table->reserve(total);
  SymbolHasher hasher;
  const bool sortSubset = !KgState().settings.inOrder;
  // The full set comes first, so entry 0 is the digest of the whole choice. The comparisons rely
  // on this to tell a match from a partial match.
  const bool complete = ForEachSubset(n, allowance, [&](const int* positions, int k) {
    DigestEntry d;
    if (!SubsetDigest(hasher, numbers, positions, k, sortSubset, &d)) return false;
    table->push_back(d);
    return true;
  });
  // All or nothing: a symbol number out of range leaves an empty table and a return value of 0.
  if (!complete) table->clear();
  return static_cast<int>(table->size());
}

// Tests from strongest to weakest result: whole entry, entry without the emergency symbol, then
// partial overlap. The lookup is built only when the first two fail.
SymbolMatch CompareSymbolsHashed(std::u16string_view entry, std::u16string_view emergency,
                                 int allowance) {
  const KeyGlyphState& s = KgState();
  const std::size_t count =
      std::min(s.digestTable.size(), static_cast<std::size_t>(std::max(s.settings.digestCount, 0)));
  SymbolHasher hasher;
  const EntryDigests e = DigestEntryWhole(hasher, entry);
  if (!e.valid || count == 0) return SM_NONE;
  const DigestEntry& first = s.digestTable[0];
  if (e.whole == first) return SM_MATCH;
  if (EmergencyMatches(hasher, entry, emergency, first)) return SM_EMERGENCY;
  if (count <= 1) return SM_NONE;

  // Every table entry but the first, for lookups.
  const DigestLookup rest(s.digestTable.data() + 1, count - 1);
  // A hit here means that the entry equals the registered choice with some symbols left out.
  if (rest.Contains(e.whole)) return SM_PARTIAL;
  const int n = static_cast<int>(e.numbers.size());
  const bool sortSubset = !s.settings.inOrder;
  bool partial = false;
  bool skippedWhole = false;
  // The return value is ignored because false can mean a hit or a failed digest; partial tells
  // them apart.
  ForEachSubset(n, EntryAllowance(allowance, n), [&](const int* positions, int k) {
    if (!skippedWhole) {  // E[0] is the whole entry, compared above
      skippedWhole = true;
      return true;
    }
    DigestEntry d;
    if (!SubsetDigest(hasher, e.numbers, positions, k, sortSubset, &d)) return false;
    // Comparing with first matters when the entry has extra symbols: registered 1, 2, 3 and
    // entered 1, 2, 3, 4 meet in the subset 1, 2, 3.
    if (d == first || rest.Contains(d)) {
      partial = true;
      return false;
    }
    return true;
  });
  return partial ? SM_PARTIAL : SM_NONE;
}

SymbolMatch CompareSymbolsHashedPairwise(std::u16string_view entry,
                                         std::u16string_view emergency, int allowance) {
  const KeyGlyphState& s = KgState();
  const std::size_t count =
      std::min(s.digestTable.size(), static_cast<std::size_t>(std::max(s.settings.digestCount, 0)));
  SymbolHasher hasher;
  const EntryDigests e = DigestEntryWhole(hasher, entry);
  if (!e.valid || count == 0) return SM_NONE;
  if (std::memcmp(e.whole.data(), s.digestTable[0].data(), record_format::kDigestSize) == 0)
    return SM_MATCH;
  if (EmergencyMatches(hasher, entry, emergency, s.digestTable[0])) return SM_EMERGENCY;
  if (count <= 1) return SM_NONE;

  // All of the entry's subset digests first, then every pair.
  std::vector<DigestEntry> own;
  const int n = static_cast<int>(e.numbers.size());
  const bool sortSubset = !s.settings.inOrder;
  ForEachSubset(n, EntryAllowance(allowance, n), [&](const int* positions, int k) {
    DigestEntry d;
    if (!SubsetDigest(hasher, e.numbers, positions, k, sortSubset, &d)) return false;
    own.push_back(d);
    return true;
  });
  bool partial = false;
  // Starts at 1 because own[0] is the whole entry, which the loop below compares with the rest of
  // the table. Neither loop stops at a hit, so the full set of pairs is compared.
  for (std::size_t i = 1; i < own.size(); ++i)
    for (std::size_t j = 0; j < count; ++j)
      if (std::memcmp(own[i].data(), s.digestTable[j].data(), record_format::kDigestSize) == 0)
        partial = true;
  for (std::size_t j = 1; j < count; ++j)
    if (std::memcmp(e.whole.data(), s.digestTable[j].data(), record_format::kDigestSize) == 0)
      partial = true;
  return partial ? SM_PARTIAL : SM_NONE;
}

// Works on the symbols themselves, without digests or an allowance, so a single shared group is
// enough for SM_PARTIAL: "005012" against "012040" shares "012".
SymbolMatch CompareSymbols(std::u16string_view entry, std::u16string_view registered,
                           std::u16string_view emergency) {
  if (SameSymbols(entry, registered) == 0) return SM_MATCH;
  if (HasEmergency(emergency)) {
    SecretU16String rest;
    rest.reserve(entry.size());
    bool removed = false;
    for (std::size_t i = 0; i + 3 <= entry.size(); i += 3) {
      const std::u16string_view group = entry.substr(i, 3);
      if (group == emergency)
        removed = true;
      else
        rest.append(group);
    }
    // Needs a removed group, so that SM_EMERGENCY is returned only when the emergency symbol was
    // really entered.
    if (removed && SameSymbols(rest, registered) == 0) return SM_EMERGENCY;
  }
  for (std::size_t i = 0; i + 3 <= entry.size(); i += 3)
    for (std::size_t j = 0; j + 3 <= registered.size(); j += 3)
      if (entry.substr(i, 3) == registered.substr(j, 3)) return SM_PARTIAL;
  return SM_NONE;
}
