// The window icon of the file manager's main dialog and of the KeyGlyph
// dialogs (resource 139): drawn, not loaded, so that no picture file has to
// travel with the program.
#pragma once

#include <wx/bitmap.h>

namespace keyglyph_ui {

// A side x side picture (side at least 16): a gold padlock with a keyhole on
// a dark blue tile.
wxBitmap WindowIcon(int side);

}  // namespace keyglyph_ui
