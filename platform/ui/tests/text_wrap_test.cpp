// Line breaking of message texts, measured by a stand-in font: ASCII one
// unit, everything else two (as full-width Japanese characters are).
#include "platform/ui/text_wrap.h"

#include <gtest/gtest.h>

#include <string>

namespace platform::ui {
namespace {

// Handed to WrapText as its measure. Widths simply add up, so line lengths can be checked by hand:
// "う。え" is 2 + 2 + 2 = 6.
int Units(const std::u32string& s) {
  int w = 0;
  for (char32_t c : s) w += c < 0x80 ? 1 : 2;
  return w;
}

// The first byte gives the sequence length n, and 0x7F >> n keeps its payload bits; each further
// byte adds six. "あ" is E3 81 82: 3, then 0xC1, then 0x3042. The input must be well-formed UTF-8,
// as continuation bytes are not checked.
std::u32string U32(const std::string& utf8) {
  std::u32string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const unsigned char b = static_cast<unsigned char>(utf8[i]);
    const int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t c = n == 1 ? b : b & (0x7F >> n);
    for (int k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    out.push_back(c);
    i += static_cast<std::size_t>(n);
  }
  return out;
}

// The reverse of U32, so that results compare with plain literals and failures print readably:
// 0x3042 gives E3 81 82 again.
std::string Utf8(const std::u32string& s) {
  std::string out;
  for (char32_t c : s) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

TEST(TextWrap, BreaksWhereTheScriptAllowsAndKeepsClosingMarksOffALineStart) {
  const struct {
    const char* why;
    const char* text;
    int width;
    const char* wrapped;
  } cases[] = {
      {"fits", "short text", 20, "short text"},
      {"at spaces, the space dropped", "one two three four", 9, "one two\nthree\nfour"},
      {"Japanese between any characters", "あいうえおかきく", 6, "あいう\nえおか\nきく"},
      {"a full stop stays with its word", "あいう。えお", 6, "あい\nう。え\nお"},
      {"a closing bracket and a small kana too", "かっこ」ゃあい", 6, "かっ\nこ」ゃ\nあい"},
      {"an opening bracket never ends a line", "ああ「いい」", 6, "ああ\n「い\nい」"},
      {"Latin word beside Japanese", "ファイルreport.txtを開く", 12, "ファイル\nreport.txtを\n開く"},
      {"a run too long for a line is cut inside", "/very/long/path/name", 8, "/very/lo\nng/path/\nname"},
      {"but not before its full stop", "abcdefg.hij", 7, "abcdef\ng.hij"},
      {"line feeds of the text stay", "あいう\n\nえお", 4, "あい\nう\n\nえお"},
      {"one character wider than the line", "あい", 1, "あ\nい"},
  };
  // In "あいう。えお" at width 6, "あいう" fills the line exactly, but the full stop may not start the next
  // one, so "う" moves down with it. The same rule cuts "abcdefg.hij" before the "g".
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(Utf8(WrapText(U32(c.text), c.width, Units)), c.wrapped);
  }
}

// Whatever the width, every character but the spaces at breaks is kept in
// order and no line is wider than the width (unless it is one character).
TEST(TextWrap, KeepsEveryCharacterAndEveryLineFits) {
  const std::u32string text = U32(
      "Selvane の一時フォルダにある平文ファイル「議事録 2025年4月12日（確定版）.txt」は、"
      "別のプログラムが編集中のため削除できません。 /media/stick/selv/temp/open-8f3k2q/minutes.txt");
  // Starts at 1, where not even one full-width character fits.
  for (int width = 1; width <= 60; ++width) {
    SCOPED_TRACE(width);
    const std::u32string wrapped = WrapText(text, width, Units);
    // Spaces are left out of both sides because a break may drop one; line feeds are left out of
    // the wrapped text because breaks add them.
    std::u32string kept, bare;
    for (char32_t c : wrapped) {
      if (c != U'\n' && c != U' ') kept.push_back(c);
    }
    for (char32_t c : text) {
      if (c != U' ') bare.push_back(c);
    }
    EXPECT_EQ(kept, bare);
    std::size_t from = 0;
    // The <= also visits an empty last line. At the end find gives npos, which min turns into the
    // size, and from = end + 1 then ends the loop.
    while (from <= wrapped.size()) {
      const std::size_t end = std::min(wrapped.find(U'\n', from), wrapped.size());
      const std::u32string line = wrapped.substr(from, end - from);
      if (line.size() > 1) {
        EXPECT_LE(Units(line), width) << Utf8(line);
      }
      from = end + 1;
    }
  }
}

}  // namespace
}  // namespace platform::ui
