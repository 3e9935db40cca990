/*
 * Converts text between UTF-16, UTF-8 and a zero-terminated little-endian byte form. The two
 * Unicode converters decode one code point at a time and pass it to an append helper; malformed
 * input becomes U+FFFD and the conversion goes on. The byte-form decoder copies units without
 * looking at surrogates and fails only when the length is odd or no zero unit ends the text.
 */
#include "keyglyph/text16.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Above U+FFFF the value less 0x10000 is split into two 10-bit halves: U+1F600 leaves 0xF600,
// which gives D83D and DE00.
void AppendUtf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out.push_back(static_cast<char16_t>(c));
  } else {
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 | (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 | (c & 0x3FF)));
  }
}

}  // namespace

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
        ++i;
      } else {
        c = kReplacement;
      }
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      c = kReplacement;
    }
    AppendUtf8(out, c);
  }
  return out;
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    int extra = 0;
    char32_t c = 0;
    char32_t min = 0;
    if (b < 0x80) {
      c = b;
    } else if ((b & 0xE0) == 0xC0) {
      extra = 1, c = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      extra = 2, c = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      extra = 3, c = b & 0x07, min = 0x10000;
    } else {
      AppendUtf16(out, kReplacement);
      ++i;
      continue;
    }
    // On leaving the loop, j is the number of bytes accepted, lead byte included.
    std::size_t j = 1;
    for (; j <= static_cast<std::size_t>(extra); ++j) {
      if (i + j >= text.size()) break;
      const unsigned char n = static_cast<unsigned char>(text[i + j]);
      if ((n & 0xC0) != 0x80) break;
      c = (c << 6) | (n & 0x3F);
    }
    if (j <= static_cast<std::size_t>(extra)) {  // truncated or broken sequence
      AppendUtf16(out, kReplacement);
      // Skips only the accepted bytes, so the byte that broke the sequence is decoded afresh and a
      // valid character after the damage survives.
      i += j;
      continue;
    }
    // The minimum catches overlong forms: C0 80 decodes to 0, which is below 0x80.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacement;
    AppendUtf16(out, c);
    i += j;
  }
  return out;
}

std::u16string AsciiToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  // Going through unsigned char keeps bytes from 0x80 up from being sign-extended to 0xFFxx.
  for (char ch : text) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(ch)));
  return out;
}

std::vector<std::uint8_t> EncodeUtf16LeZ(std::u16string_view text) {
  std::vector<std::uint8_t> out;
  out.reserve(text.size() * 2 + 2);
  for (char16_t u : text) {
    out.push_back(static_cast<std::uint8_t>(u & 0xFF));
    out.push_back(static_cast<std::uint8_t>(u >> 8));
  }
  out.push_back(0);
  out.push_back(0);
  return out;
}

bool DecodeUtf16LeZ(const std::uint8_t* bytes, std::size_t n, std::u16string* out) {
  if (n % 2 != 0) return false;
  std::u16string text;
  for (std::size_t i = 0; i + 1 < n; i += 2) {
    const char16_t u = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
    // Output is assigned only on success, so a failed call leaves the caller's string as it was.
    if (u == 0) {
      *out = std::move(text);
      return true;
    }
    text.push_back(u);
  }
  return false;
}
