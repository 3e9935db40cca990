// Fonts of dialogs and painting, and the dialog base units measured from them.
// Dialog templates name fonts of their original desktop; those that are not
// installed are replaced by an installed family of the same script (Japanese
// faces by Noto Sans CJK JP, the others by DejaVu Sans), so that metrics and
// text look alike on every machine. User-interface thread only.
#pragma once

#include <string>

#include <wx/font.h>

namespace platform::ui {

// The installed family used for a template's face name.
std::string MapFaceName(const std::string& face);

// A font of the mapped family at a size in points (96 dots per inch).
wxFont ResolveFont(const std::string& face, int points, bool bold = false);

// The font of unlabelled drawing ("the default font"): the dialog family at 9 points.
wxFont DefaultFont();

// Dialog base units of a font, measured as the classic desktop does: x is the
// average width of "A".."Z" and "a".."z" rounded ((extent / 26 + 1) / 2), y the
// character height (ascent plus descent).
struct BaseUnits {
  int x = 0;
  int y = 0;
};
BaseUnits MeasureBaseUnits(const wxFont& font);

// a * b / c rounded half away from zero; 0 when c is 0.
int MulDivRound(int a, int b, int c);

// Dialog units to pixels: x * base.x / 4 and y * base.y / 8, rounded.
inline int DialogUnitsToPixelsX(int du, BaseUnits b) { return MulDivRound(du, b.x, 4); }
inline int DialogUnitsToPixelsY(int du, BaseUnits b) { return MulDivRound(du, b.y, 8); }

}  // namespace platform::ui
