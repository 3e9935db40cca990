#include "filemanager/list_background.h"

#include <wx/dc.h>
#include <wx/dcclient.h>
#include <wx/listctrl.h>

#include "platform/ui/canvas.h"

namespace filemanager {

wxBitmap FolderListBackgroundTile() {
  using platform::ui::Canvas;
  using platform::ui::Rgb;
  constexpr int kSide = 48;
  Canvas c(kSide, kSide, Rgb{244, 247, 251});
  // Two diagonals that meet their copies in the next tiles.
  for (int i = 0; i < kSide; ++i) {
    c.SetPixel(i, (i + kSide / 2) % kSide, Rgb{226, 233, 243});
    c.SetPixel(i, (kSide - 1 - i), Rgb{232, 238, 246});
  }
  return wxBitmap(c.ToImage(), 24);
}

void TileListBackground(wxListCtrl* list, const wxBitmap& tile) {
  if (!list || !tile.IsOk()) return;
  // The rows are drawn by the list's inner window; its background is
  // erased by painting the tiles, offset by how far the list has scrolled.
  const auto paint = [list, tile](wxEraseEvent& e) {
    wxWindow* area = dynamic_cast<wxWindow*>(e.GetEventObject());
    wxDC* dc = e.GetDC();
    if (!area || !dc) {
      e.Skip();
      return;
    }
    int x0 = 0, y0 = 0, unitX = 0, unitY = 0;
    list->GetViewStart(&x0, &y0);
    list->GetScrollPixelsPerUnit(&unitX, &unitY);
    const int offsetX = (x0 * unitX) % tile.GetWidth();
    const int offsetY = (y0 * unitY) % tile.GetHeight();
    const wxSize size = area->GetClientSize();
    for (int y = -offsetY; y < size.y; y += tile.GetHeight()) {
      for (int x = -offsetX; x < size.x; x += tile.GetWidth()) dc->DrawBitmap(tile, x, y, false);
    }
  };
  for (wxWindow* area : list->GetChildren()) {
    area->SetBackgroundStyle(wxBG_STYLE_ERASE);
    area->Bind(wxEVT_ERASE_BACKGROUND, paint);
  }
  list->SetBackgroundStyle(wxBG_STYLE_ERASE);
  list->Bind(wxEVT_ERASE_BACKGROUND, paint);
}

}  // namespace filemanager
