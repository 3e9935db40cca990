// UTF-16 text of the KeyGlyph engine: conversions between the engine's UTF-16
// strings (symbol strings, screen names, times, user names) and the program's
// 8-bit text (UTF-8), and the little-endian byte form the user record stores.
// Plain functions, no state; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// UTF-16 to UTF-8. Unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);
// UTF-8 to UTF-16. Malformed sequences become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);

// ASCII-only shortcut for the engine's digit strings ("%03d" groups, times).
std::u16string AsciiToUtf16(std::string_view text);

// The string's UTF-16 little-endian bytes followed by a zero unit.
std::vector<std::uint8_t> EncodeUtf16LeZ(std::u16string_view text);

// Reads a UTF-16 little-endian string that must end with a zero unit inside the
// n bytes given (n even). Returns false when there is no terminator or n is odd;
// the text stops at the first zero unit.
bool DecodeUtf16LeZ(const std::uint8_t* bytes, std::size_t n, std::u16string* out);
