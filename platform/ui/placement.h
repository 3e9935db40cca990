// Placing top-level windows (dialogs and message boxes), in screen pixels.
// On desktops that do not let programs place or raise windows (Wayland) the
// calls do what the desktop allows and nothing more. User-interface thread.
#pragma once

class wxWindow;

namespace platform::ui {

struct ScreenPoint {
  int x = 0;
  int y = 0;
};

// Where a window is centred horizontally and one third down: x = (area width
// - window width) / 2, y = (area height - window height) / 3, in the screen
// that holds the window (in its parent's area for a child window).
ScreenPoint CentredOneThird(wxWindow* window);
// Moves the window there.
void CenterOneThird(wxWindow* window);

void MoveWindowTo(wxWindow* window, int x, int y);
// The outer size of the window, frame included where the desktop reports it.
void SetWindowSize(wxWindow* window, int width, int height);

// Keeps the window above all others (or releases it).
void SetTopmost(wxWindow* window, bool topmost);
bool IsTopmost(wxWindow* window);

// Hides a top-level window from the desktop, or shows it again. A dialog in
// its modal loop stays in that loop while it is hidden, and one shown again
// is not initialised anew (the toolkit's own hiding of a modal dialog ends
// its loop).
void SetWindowShown(wxWindow* window, bool shown);

// Raises the window and asks for the input focus.
void BringToFront(wxWindow* window);

// The window a new dialog or message box belongs to when its caller names
// none: the innermost open modal window, else the program's active top-level
// window; null while the program shows no window (start-up).
wxWindow* ProgramActiveWindow();

// True when the window, or a window it belongs to (its owners up to the
// program's first), is kept above all others. A box or dialog that belongs to
// such a window is kept in the same band, so that no window manager can put
// it below the window it blocks.
bool InTopmostBand(wxWindow* window);

}  // namespace platform::ui
