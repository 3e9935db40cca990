// Internal: the few toolkit calls that the portable widget layer does not
// offer (drawing a window into memory, the pressed look of a button, the
// compact control style). The functions are looked up at run time in the
// already loaded toolkit libraries, so the build needs no toolkit headers;
// where a function is missing the call does nothing and reports false.
#pragma once

class wxWindow;
class wxImage;

namespace platform::ui::gtk {

// Renders a shown window and all its children, as the toolkit draws them,
// into an image of the window's allocated size. Works for windows covered by
// others, since nothing is read back from the screen.
bool DrawWindow(wxWindow* window, wxImage* out);

// The control of a top-level window that has the keyboard focus within that
// window, whether or not the window itself is the active one on the desktop
// (null when none has it). Falls back to the toolkit's active focus.
wxWindow* FocusedChild(wxWindow* top);

// The top-level window that the desktop is told a top-level window belongs
// to (its transient parent: the window manager keeps it above that window);
// null when none, or when the toolkit does not tell.
wxWindow* TransientParent(wxWindow* window);

// Reads an area of the screen as it shows now, every window as it lies above
// or below the others (for screenshots of several windows together). False
// when the toolkit cannot.
bool ReadScreen(int x, int y, int width, int height, wxImage* out);

// Shows a button pressed (or releases that look).
bool SetPressedLook(wxWindow* button, bool pressed);

// Makes buttons, drop-down lists and edit fields as small as the sizes that
// dialog templates give them.
bool ApplyCompactStyle();

// Shows the scroll bars of a scrolling window (and of its scrolling
// children) whenever there is more than fits, instead of the overlay bars
// that appear only while the pointer moves over them.
bool ShowScrollBarsAlways(wxWindow* window);

}  // namespace platform::ui::gtk
