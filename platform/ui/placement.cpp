#include "platform/ui/placement.h"

#include <algorithm>

#include <wx/display.h>
#include <wx/toplevel.h>
#include <wx/window.h>

#include "platform/ui/app.h"

namespace platform::ui {

ScreenPoint CentredOneThird(wxWindow* window) {
  if (!window) return {};
  const wxSize size = window->GetSize();
  wxRect area;
  if (window->IsTopLevel() || !window->GetParent()) {
    const int index = wxDisplay::GetFromWindow(window);
    area = wxDisplay(index == wxNOT_FOUND ? 0u : static_cast<unsigned>(index)).GetGeometry();
  } else {
    area = wxRect(wxPoint(0, 0), window->GetParent()->GetClientSize());
  }
  return ScreenPoint{area.x + (area.width - size.x) / 2, area.y + (area.height - size.y) / 3};
}

void CenterOneThird(wxWindow* window) {
  if (!window) return;
  const ScreenPoint p = CentredOneThird(window);
  window->Move(p.x, p.y);
}

void MoveWindowTo(wxWindow* window, int x, int y) {
  if (window) window->Move(x, y);
}

void SetWindowSize(wxWindow* window, int width, int height) {
  if (!window) return;
  // Through the client size, which the toolkit keeps when the window is
  // shown; the frame is what the desktop reports around it (none before the
  // window is shown or without a window manager).
  const wxSize frame = window->GetSize() - window->GetClientSize();
  window->SetClientSize(std::max(width - frame.x, 1), std::max(height - frame.y, 1));
}

void SetTopmost(wxWindow* window, bool topmost) {
  if (!window) return;
  const long style = window->GetWindowStyleFlag();
  const long wanted = topmost ? (style | wxSTAY_ON_TOP) : (style & ~static_cast<long>(wxSTAY_ON_TOP));
  if (wanted != style) window->SetWindowStyleFlag(wanted);
}

bool IsTopmost(wxWindow* window) { return window && (window->GetWindowStyleFlag() & wxSTAY_ON_TOP) != 0; }

void SetWindowShown(wxWindow* window, bool shown) {
  if (!window) return;
  if (auto* top = dynamic_cast<wxTopLevelWindow*>(window)) {
    // The top-level window's own Show: a dialog's would end a modal loop on
    // hiding and send the initialisation again on showing.
    top->wxTopLevelWindow::Show(shown);
    return;
  }
  window->Show(shown);
}

void BringToFront(wxWindow* window) {
  if (!window) return;
  window->Raise();
  window->SetFocus();
}

wxWindow* ProgramActiveWindow() {
  if (wxWindow* modal = TopModalWindow()) return modal;
  wxWindow* active = wxGetActiveWindow();
  if (active) active = wxGetTopLevelParent(active);
  return active && active->IsShown() ? active : nullptr;
}

bool InTopmostBand(wxWindow* window) {
  for (wxWindow* w = window ? wxGetTopLevelParent(window) : nullptr; w;
       w = w->GetParent() ? wxGetTopLevelParent(w->GetParent()) : nullptr) {
    if (IsTopmost(w)) return true;
  }
  return false;
}

}  // namespace platform::ui
