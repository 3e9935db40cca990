#include "platform/ui/text_wrap.h"

#include <algorithm>

namespace platform::ui {
namespace {

bool IsSpace(char32_t c) { return c == U' ' || c == U'\t' || c == U'\u3000'; }

// Scripts written without spaces between words: a line may break between any
// two of their characters.
bool IsWrittenWithoutSpaces(char32_t c) {
  return (c >= 0x2E80 && c <= 0x9FFF) ||    // radicals, CJK punctuation, kana, ideographs
         (c >= 0xAC00 && c <= 0xD7AF) ||    // hangul syllables
         (c >= 0xF900 && c <= 0xFAFF) ||    // compatibility ideographs
         (c >= 0xFE30 && c <= 0xFE4F) ||    // compatibility forms
         (c >= 0xFF00 && c <= 0xFFEF) ||    // full-width and half-width forms
         (c >= 0x20000 && c <= 0x3FFFF);    // supplementary ideographs
}

bool IsCombining(char32_t c) {
  return (c >= 0x0300 && c <= 0x036F) || (c >= 0x3099 && c <= 0x309A) || (c >= 0xFE00 && c <= 0xFE0F) ||
         c == 0x200D;
}

std::u32string TrimEnd(std::u32string s) {
  while (!s.empty() && IsSpace(s.back())) s.pop_back();
  return s;
}

// A line may break before text[i] (0 < i < size).
bool MayBreakBefore(const std::u32string& text, std::size_t i) {
  const char32_t a = text[i - 1];
  const char32_t b = text[i];
  if (IsSpace(b)) return false;
  if (IsSpace(a)) return true;
  return (IsWrittenWithoutSpaces(a) || IsWrittenWithoutSpaces(b)) && !NeverStartsALine(b) && !NeverEndsALine(a);
}

// Where the first line of paragraph[from..] ends: the furthest break whose
// line fits; inside the first run when even that run is too wide.
std::size_t LineEnd(const std::u32string& p, std::size_t from, int width, const TextMeasure& measure) {
  std::size_t best = 0;
  for (std::size_t i = from + 1; i < p.size(); ++i) {
    if (!MayBreakBefore(p, i)) continue;
    if (measure(TrimEnd(p.substr(from, i - from))) > width) break;
    best = i;
  }
  if (best != 0) return best;
  // The first run alone is too wide: as many characters as fit (at least one).
  std::size_t fits = from + 1;
  while (fits < p.size() && !IsSpace(p[fits]) && measure(p.substr(from, fits + 1 - from)) <= width) ++fits;
  if (fits >= p.size() || IsSpace(p[fits])) return fits;
  // Closing punctuation stays with the character before it where the line can
  // give a character back.
  for (std::size_t q = fits; q > from + 1; --q) {
    if (!NeverStartsALine(p[q]) && !NeverEndsALine(p[q - 1])) return q;
  }
  return fits;
}

void WrapParagraph(const std::u32string& p, int width, const TextMeasure& measure, std::u32string* out) {
  std::size_t from = 0;
  while (from < p.size()) {
    const std::u32string rest = p.substr(from);
    if (measure(TrimEnd(rest)) <= width) {
      *out += rest;
      return;
    }
    const std::size_t end = LineEnd(p, from, width, measure);
    *out += TrimEnd(p.substr(from, end - from));
    from = end;
    while (from < p.size() && IsSpace(p[from])) ++from;
    if (from < p.size()) *out += U'\n';
  }
}

}  // namespace

bool NeverStartsALine(char32_t c) {
  static constexpr std::u32string_view kClosing =
      U")]},.:;!?%"
      U"\u2019\u201D\u00BB\u2025\u2026\u203C\u2047\u2048\u2049"
      U"\u3001\u3002\u3005\u3009\u300B\u300D\u300F\u3011\u3015\u3017\u3019\u301B\u301E\u301F\u303B"
      U"\u3041\u3043\u3045\u3047\u3049\u3063\u3083\u3085\u3087\u308E\u3095\u3096\u309B\u309C\u309D\u309E"
      U"\u30A0\u30A1\u30A3\u30A5\u30A7\u30A9\u30C3\u30E3\u30E5\u30E7\u30EE\u30F5\u30F6\u30FB\u30FC\u30FD\u30FE"
      U"\uFF01\uFF09\uFF0C\uFF0E\uFF1A\uFF1B\uFF1F\uFF3D\uFF5D\uFF60\uFF61\uFF63\uFF64\uFF65\uFF9E\uFF9F";
  if (c >= 0x31F0 && c <= 0x31FF) return true;  // small katakana for Ainu
  if (c >= 0xFF67 && c <= 0xFF70) return true;  // half-width small kana and the prolonged-sound mark
  return IsCombining(c) || kClosing.find(c) != std::u32string_view::npos;
}

bool NeverEndsALine(char32_t c) {
  static constexpr std::u32string_view kOpening =
      U"([{\u2018\u201C\u00AB\u3008\u300A\u300C\u300E\u3010\u3014\u3016\u3018\u301A\u301D"
      U"\uFF08\uFF3B\uFF5B\uFF5F\uFF62";
  return kOpening.find(c) != std::u32string_view::npos;
}

std::u32string WrapText(const std::u32string& text, int width, const TextMeasure& measure) {
  std::u32string out;
  std::size_t from = 0;
  for (;;) {
    const std::size_t feed = text.find(U'\n', from);
    WrapParagraph(text.substr(from, feed == std::u32string::npos ? std::u32string::npos : feed - from), width,
                  measure, &out);
    if (feed == std::u32string::npos) break;
    out += U'\n';
    from = feed + 1;
  }
  return out;
}

}  // namespace platform::ui
