// Text helpers of the file manager: names are UTF-8 in the program and UTF-16
// in encrypted files, and messages cut names to a number of characters.
// Plain functions, no state; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace filemanager {

// The longest beginning of a UTF-8 text that takes at most n UTF-16 units (a
// character beyond the basic plane takes two, as the KeyGlyph side counts
// names), the whole text when it is shorter. A byte that starts no valid
// sequence counts as one unit; a cut never splits a character.
std::string FirstChars(std::string_view text, std::size_t n);

// The text made safe to show: every byte that starts no valid UTF-8 sequence
// becomes U+FFFD.
std::string DisplayText(std::string_view text);

// text with each "%s" replaced by the next of args in turn (a "%s" inside an
// inserted argument is not replaced again); marks beyond the arguments stay.
std::string FormatText(std::string text, const std::vector<std::string>& args);

// Strict conversions: false (output unspecified) for malformed UTF-8 (overlong
// forms, surrogates, values above U+10FFFF, cut sequences) or for an unpaired
// UTF-16 surrogate.
bool Utf8ToUtf16(std::string_view text, std::u16string* out);
bool Utf16ToUtf8(std::u16string_view text, std::string* out);

}  // namespace filemanager
