/*
 * Cuts, repairs and converts UTF-8 text and fills in message marks. DecodeOne alone decides what
 * valid UTF-8 is: the cutting and display functions step over a bad byte and go on, while the
 * strict conversion gives up at it. AppendUtf8 is the encoding half and checks nothing, so its
 * callers pass only valid code points. FormatText works on plain bytes and uses neither.
 */
#include "filemanager/text_util.h"

#include <cstdint>

namespace filemanager {
namespace {

// Decodes one UTF-8 sequence at text[i]. Returns its length and the code
// point, or 0 when no valid sequence starts there.
std::size_t DecodeOne(std::string_view text, std::size_t i, char32_t* cp) {
  const auto b = [&](std::size_t k) { return static_cast<std::uint8_t>(text[i + k]); };
  // The caller must pass i below text.size(): the first byte is read without a check.
  const std::size_t left = text.size() - i;
  const std::uint8_t b0 = b(0);
  if (b0 < 0x80) {
    *cp = b0;
    return 1;
  }
  std::size_t len;
  char32_t value, min;
  if ((b0 & 0xE0) == 0xC0) {
    // min is the smallest value that needs this length. It exposes overlong forms: C0 80 decodes
    // to 0, below 0x80, and is refused.
    len = 2, value = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, value = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, value = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // Must come before the loop, which would otherwise read past the end of a cut sequence.
  if (left < len) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    if ((b(k) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    value = (value << 6) | (b(k) & 0x3F);
  }
  if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *cp = value;
  return len;
}

void AppendUtf8(char32_t cp, std::string* out) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

std::string FirstChars(std::string_view text, std::size_t n) {
  std::size_t i = 0;
  std::size_t units = 0;
  while (i < text.size()) {
    char32_t cp;
    // cp stays unset when the length is 0, so the length is tested before cp is read.
    const std::size_t len = DecodeOne(text, i, &cp);
    // A character beyond the basic plane takes two UTF-16 units; it is never split.
    const std::size_t need = (len && cp > 0xFFFF) ? 2 : 1;
    // Leaves before i moves, so a two-unit character with one unit left is dropped whole.
    if (units + need > n) break;
    units += need;
    i += len ? len : 1;
  }
  return std::string(text.substr(0, i));
}

std::string DisplayText(std::string_view text) {
  std::string out;
  // Only a starting size: a replaced byte grows to three.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp;
    std::size_t len = DecodeOne(text, i, &cp);
    if (len) {
      out.append(text.substr(i, len));
      i += len;
    } else {
      AppendUtf8(0xFFFD, &out);
      // One byte at a time, so a cut E2 82 shows as two replacement characters.
      ++i;
    }
  }
  return out;
}

std::string FormatText(std::string text, const std::vector<std::string>& args) {
  std::size_t from = 0;
  for (const std::string& arg : args) {
    const auto mark = text.find("%s", from);
    if (mark == std::string::npos) break;
    text.replace(mark, 2, arg);
    // Continues behind the inserted text: "%s/%s" with "%s" and "x" gives "%s/x".
    from = mark + arg.size();
  }
  return text;
}

bool Utf8ToUtf16(std::string_view text, std::u16string* out) {
  out->clear();
  out->reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp;
    std::size_t len = DecodeOne(text, i, &cp);
    if (!len) return false;
    i += len;
    if (cp < 0x10000) {
      out->push_back(static_cast<char16_t>(cp));
    } else {
      cp -= 0x10000;
      // U+1F600 leaves 0xF600, which splits into D83D and DE00.
      out->push_back(static_cast<char16_t>(0xD800 | (cp >> 10)));
      out->push_back(static_cast<char16_t>(0xDC00 | (cp & 0x3FF)));
    }
  }
  return true;
}

bool Utf16ToUtf8(std::u16string_view text, std::string* out) {
  out->clear();
  out->reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t u = text[i];
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 >= text.size()) return false;
      char32_t low = text[i + 1];
      if (low < 0xDC00 || low > 0xDFFF) return false;
      u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
      // Skips the low half, which would otherwise be refused as unpaired on the next pass.
      ++i;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return false;
    }
    AppendUtf8(u, out);
  }
  return true;
}

}  // namespace filemanager
