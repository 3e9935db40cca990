/*
 * Picks an installed font for a requested face name and measures fonts for dialog layout. A name
 * is tried as it stands, then replaced by the family for its script, and finally by the toolkit's
 * normal font. Font creation sends its face name through this mapping, while measuring takes
 * whatever font it is given.
 */
#include "platform/ui/font.h"

#include <cstdlib>

#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/fontenum.h>

namespace platform::ui {
namespace {

constexpr const char* kLatinFamily = "DejaVu Sans";
constexpr const char* kJapaneseFamily = "Noto Sans CJK JP";

bool HasNonAscii(const std::string& s) {
  for (unsigned char c : s) {
    if (c >= 0x80) return true;
  }
  return false;
}

bool IsJapaneseFace(const std::string& face) {
  // Japanese faces are named in Japanese (full-width letters) or carry one of
  // these words in their Latin name.
  if (HasNonAscii(face)) return true;
  for (const char* word : {"Gothic", "Mincho", "Meiryo", "Yu ", "MS UI"}) {
    if (face.find(word) != std::string::npos) return true;
  }
  return false;
}

bool Installed(const std::string& face) {
  return !face.empty() && wxFontEnumerator::IsValidFacename(wxString::FromUTF8(face));
}

}  // namespace

std::string MapFaceName(const std::string& face) {
  if (Installed(face)) return face;
  const std::string wanted = IsJapaneseFace(face) ? kJapaneseFamily : kLatinFamily;
  if (Installed(wanted)) return wanted;
  return wxNORMAL_FONT->GetFaceName().utf8_string();
}

wxFont ResolveFont(const std::string& face, int points, bool bold) {
  wxFontInfo info(points > 0 ? points : 9);
  info.FaceName(wxString::FromUTF8(MapFaceName(face)));
  if (bold) info.Bold();
  return wxFont(info);
}

wxFont DefaultFont() { return ResolveFont(kLatinFamily, 9); }

BaseUnits MeasureBaseUnits(const wxFont& font) {
  wxBitmap scratch(8, 8);
  wxMemoryDC dc(scratch);
  dc.SetFont(font);
  wxCoord w = 0, h = 0;
  dc.GetTextExtent("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", &w, &h);
  BaseUnits b;
  // The text holds 52 letters, so w / 26 is twice the average width; adding 1 before halving
  // rounds it. An extent of 390 gives 15, then 8.
  b.x = (w / 26 + 1) / 2;
  b.y = dc.GetCharHeight();
  return b;
}

int MulDivRound(int a, int b, int c) {
  if (c == 0) return 0;
  const long long num = static_cast<long long>(a) * b;
  const long long den = c;
  const bool negative = (num < 0) != (den < 0);
  // Works on absolute values and restores the sign afterwards, so halves move away from zero. For
  // -5 * 1 / 2 this is (10 + 2) / 4 = 3, returned as -3.
  const long long q = (std::llabs(num) * 2 + std::llabs(den)) / (std::llabs(den) * 2);
  return static_cast<int>(negative ? -q : q);
}

}  // namespace platform::ui
