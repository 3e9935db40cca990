// The folder list's tiled background picture (resource 130): drawn, not
// loaded, so that no picture file has to travel with the program, and laid
// under the rows of the list. User-interface thread.
#pragma once

#include <wx/bitmap.h>

class wxListCtrl;

namespace filemanager {

// One tile of the background: faint diagonal lines on a pale blue-gray
// ground, light enough that every label stays readable on it.
wxBitmap FolderListBackgroundTile();

// Lays the tile under the rows of list, repeated over its whole area and
// moving with its scrolling.
void TileListBackground(wxListCtrl* list, const wxBitmap& tile);

}  // namespace filemanager
