// Symbol strings, symbol bytes and digests of the KeyGlyph engine: how a choice of
// symbols becomes the digest table of a registration, and how an entry is compared
// with it. A symbol string is a run of "%03d" groups, one per chosen symbol (its
// 0-based index in the screen). Works on the engine's global state
// (KgState(): mode, settings.inOrder, settings.symbolByteTable, digestTable);
// engine thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "keyglyph/user_record.h"
#include "platform/sys/random.h"

enum SymbolMatch : int { SM_MATCH = 0, SM_EMERGENCY = 1, SM_PARTIAL = 2, SM_NONE = 3 };

// The omission allowance every registration uses.
constexpr int kDefaultOmissionAllowance = 3;
// Symbols in a screen, and so entries of the symbol-byte table.
constexpr int kMaxSymbolNumber = 63;

using SymbolByteTable = std::array<std::uint8_t, record_format::kSymbolByteTableSize>;

// The table used when the random-table plug-in gives none.
const SymbolByteTable& BuiltInSymbolByteTable();
// 64 distinct non-zero bytes.
bool SymbolByteTableUsable(const std::uint8_t* table);

// The numbers of a symbol string, one per three-character group (a group reads
// its leading digits; a trailing partial group is ignored). Symbol choices are
// secrets: the list wipes its memory when it goes.
platform::SecretVector<int> SymbolNumbers(std::u16string_view symbols);
// The groups sorted by number unless settings.inOrder is on.
std::u16string CanonicalSymbols(std::u16string_view symbols);
// 0 when both hold as many symbols and are equal as sorted number sequences (as
// strings with inOrder on), else 1.
int SameSymbols(std::u16string_view a, std::u16string_view b);

// Maps symbol numbers to bytes through the state's table. In the registration
// modes a table whose first byte is 0 is made first (plug-in, else built-in) and
// kept in the state. Returns count, or -1 when a number lies outside 0 to 63.
int MapSymbolsToBytes(const int* numbers, int count, std::uint8_t* out);

// The allowance for n symbols (see the registration and verification rules);
// in the registration modes it also sets settings.omissionAllowance to 3.
int GetOmissionAllowance(int n);

// Digests of every subset of the (canonical) registered string that leaves out at
// most `allowance` symbols, largest subsets first, colexicographic within a size.
// Replaces *table; returns its entry count (0 when it would exceed the table's room).
int BuildDigestTable(std::u16string_view registered, std::vector<DigestEntry>* table,
                     int allowance);

// Compares an entry with the state's digest table (records whose hashed flag is 1).
SymbolMatch CompareSymbolsHashed(std::u16string_view entry, std::u16string_view emergency,
                                 int allowance);
// The same result by comparing every entry digest with every table entry; kept
// for the benchmark as the reference the lookup is measured against.
SymbolMatch CompareSymbolsHashedPairwise(std::u16string_view entry,
                                         std::u16string_view emergency, int allowance);
// Plain comparison of two symbol strings (a second entry against the first, and
// records whose hashed flag is 0).
SymbolMatch CompareSymbols(std::u16string_view entry, std::u16string_view registered,
                           std::u16string_view emergency);

// The symbol bytes of a string: canonical numbers mapped through the state's table
// (wiped when they go). Returns false when a number is out of range.
bool SymbolBytesOf(std::u16string_view symbols, platform::SecretVector<std::uint8_t>* out);
