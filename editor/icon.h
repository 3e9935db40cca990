// The editor's icon (resource 128): drawn, not loaded, so that no picture
// file has to travel with the program.
#pragma once

#include <wx/bitmap.h>

namespace editor {

// A side x side picture: four small symbols on a white card, the top-left one framed.
wxBitmap EditorIcon(int side);

}  // namespace editor
