/*
 * Runs modal dialogs described by templates: DoModal builds a toolkit window and its controls,
 * lets the dialog initialise, runs the modal loop and takes everything down again. DialogWindow
 * and PaintArea receive the toolkit's events, translate them into the layer's own key, mouse,
 * scroll and notification types and call the Dialog's handlers. Controls are addressed by template
 * id through items_, and a call for an id that is not there does nothing or returns an empty
 * value. Because the toolkit may delete a window later than the Dialog lets go of it, ForgetWindow
 * cuts the links in both directions first.
 */
#include "platform/ui/dialog.h"

#include <algorithm>
#include <functional>
#include <vector>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dcclient.h>
#include <wx/dialog.h>
#include <wx/dnd.h>
#include <wx/gauge.h>
#include <wx/listbox.h>
#include <wx/listctrl.h>
#include <wx/radiobut.h>
#include <wx/scrolbar.h>
#include <wx/slider.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include "platform/ui/app.h"
#include "platform/ui/gtk_access.h"
#include "platform/ui/list_view.h"
#include "platform/ui/placement.h"

namespace platform::ui {

namespace {

KeyInfo KeyInfoOf(const wxKeyEvent& e, bool down) {
  KeyInfo k;
  k.vk = VirtualKeyFromToolkit(e.GetKeyCode());
  k.down = down;
  k.shift = e.ShiftDown();
  // RawControlDown means the Control key itself on each platform, while ControlDown stands for the
  // Command key on macOS.
  k.ctrl = e.RawControlDown();
  k.alt = e.AltDown();
  return k;
}

// The offset turns coordinates of a child window into those of the dialog: a click at (3, 4) in an
// area placed at (10, 20) is reported at (13, 24). An event type not named below counts as a move.
MouseEvent MouseEventOf(const wxMouseEvent& e, wxPoint offset) {
  MouseEvent m;
  const wxEventType t = e.GetEventType();
  if (t == wxEVT_LEFT_DOWN) m.action = MouseAction::LeftDown;
  else if (t == wxEVT_LEFT_UP) m.action = MouseAction::LeftUp;
  else if (t == wxEVT_LEFT_DCLICK) m.action = MouseAction::LeftDClick;
  else if (t == wxEVT_RIGHT_DOWN) m.action = MouseAction::RightDown;
  else if (t == wxEVT_RIGHT_UP) m.action = MouseAction::RightUp;
  else m.action = MouseAction::Move;
  m.x = e.GetX() + offset.x;
  m.y = e.GetY() + offset.y;
  m.shift = e.ShiftDown();
  m.ctrl = e.RawControlDown();
  m.left = e.LeftIsDown();
  m.right = e.RightIsDown();
  return m;
}

const std::vector<wxEventTypeTag<wxMouseEvent>>& MouseTypes() {
  static const std::vector<wxEventTypeTag<wxMouseEvent>> types = {
      wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxEVT_LEFT_DCLICK, wxEVT_RIGHT_DOWN, wxEVT_RIGHT_UP, wxEVT_MOTION};
  return types;
}

// Pairs a toolkit scroll event with the layer's code. The one table serves both for binding the
// events and for translating them in OnScrollEvent, so a new entry is handled in both places.
struct ScrollMap {
  wxEventTypeTag<wxScrollEvent> type;
  ScrollCode code;
};
const std::vector<ScrollMap>& ScrollTypes() {
  static const std::vector<ScrollMap> types = {
      {wxEVT_SCROLL_LINEUP, ScrollCode::LineUp},         {wxEVT_SCROLL_LINEDOWN, ScrollCode::LineDown},
      {wxEVT_SCROLL_PAGEUP, ScrollCode::PageUp},         {wxEVT_SCROLL_PAGEDOWN, ScrollCode::PageDown},
      {wxEVT_SCROLL_THUMBTRACK, ScrollCode::ThumbTrack}, {wxEVT_SCROLL_THUMBRELEASE, ScrollCode::ThumbPosition},
      {wxEVT_SCROLL_TOP, ScrollCode::Top},               {wxEVT_SCROLL_BOTTOM, ScrollCode::Bottom},
      {wxEVT_SCROLL_CHANGED, ScrollCode::EndScroll},
  };
  return types;
}

wxString Wx(const std::string& s) { return wxString::FromUTF8(s); }
std::string Utf8(const wxString& s) { return s.utf8_string(); }

}  // namespace

// ---------------------------------------------------------------------------
// The toolkit windows behind a Dialog.

class DialogWindow : public wxDialog {
 public:
  DialogWindow(Dialog* owner, wxWindow* parent, const wxString& title, long style)
      : wxDialog(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, style), owner_(owner) {
    // Command events travel up from the controls to their parent, so binding them once here serves
    // all controls. Mouse events do not travel up, which is why PaintArea binds its own.
    Bind(wxEVT_BUTTON, &DialogWindow::OnCommandEvent, this);
    Bind(wxEVT_CHECKBOX, &DialogWindow::OnCommandEvent, this);
    Bind(wxEVT_RADIOBUTTON, &DialogWindow::OnCommandEvent, this);
    Bind(wxEVT_LISTBOX, &DialogWindow::OnCommandEvent, this);
    Bind(wxEVT_LISTBOX_DCLICK, &DialogWindow::OnCommandEvent, this);
    Bind(wxEVT_CHOICE, &DialogWindow::OnCommandEvent, this);
    Bind(wxEVT_TEXT, &DialogWindow::OnCommandEvent, this);
    Bind(wxEVT_LIST_ITEM_SELECTED, &DialogWindow::OnListEvent, this);
    Bind(wxEVT_LIST_ITEM_DESELECTED, &DialogWindow::OnListEvent, this);
    Bind(wxEVT_LIST_ITEM_ACTIVATED, &DialogWindow::OnListEvent, this);
    Bind(wxEVT_LIST_BEGIN_DRAG, &DialogWindow::OnListEvent, this);
    for (const auto& s : ScrollTypes()) Bind(s.type, &DialogWindow::OnScrollEvent, this);
    for (const auto& t : MouseTypes()) Bind(t, &DialogWindow::OnMouseEvent, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) {
      if (owner_) owner_->OnCaptureLost();
    });
    Bind(wxEVT_CLOSE_WINDOW, &DialogWindow::OnCloseEvent, this);
    Bind(wxEVT_CHAR_HOOK, &DialogWindow::OnCharHook, this);
    Bind(wxEVT_KEY_UP, &DialogWindow::OnKeyUp, this);
    Bind(wxEVT_TIMER, &DialogWindow::OnTimerEvent, this);
  }

  // With this background style the toolkit does not erase the client area itself, so the paint
  // handler has to supply all of it.
  void EnableClientPaint() {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &DialogWindow::OnPaintEvent, this);
  }

  Dialog* owner() const { return owner_; }
  // Cuts the link to the Dialog. The toolkit can still deliver events to the window until it is
  // deleted, so the handlers test owner_ before they use it.
  void Forget() { owner_ = nullptr; }

 private:
  void OnCommandEvent(wxCommandEvent& e) {
    if (!owner_) return;
    const wxEventType t = e.GetEventType();
    // Buttons, check boxes and radio buttons match none of the tests below and keep this value.
    Notify code = Notify::Clicked;
    if (t == wxEVT_LISTBOX || t == wxEVT_CHOICE) code = Notify::SelChange;
    else if (t == wxEVT_LISTBOX_DCLICK) code = Notify::DblClk;
    else if (t == wxEVT_TEXT) code = Notify::Changed;
    owner_->OnCommand(owner_->TemplateIdOf(e.GetId()), code);
  }

  void OnListEvent(wxListEvent& e) {
    if (!owner_) return;
    const wxEventType t = e.GetEventType();
    Notify code = Notify::SelChange;
    if (t == wxEVT_LIST_ITEM_ACTIVATED) code = Notify::DblClk;
    else if (t == wxEVT_LIST_BEGIN_DRAG) code = Notify::BeginDrag;
    owner_->OnCommand(owner_->TemplateIdOf(e.GetId()), code);
  }

  void OnScrollEvent(wxScrollEvent& e) {
    if (!owner_) return;
    for (const auto& s : ScrollTypes()) {
      if (s.type == e.GetEventType()) {
        int pos = e.GetPosition();
        // Scroll bars count from their minimum (Dialog::SetScrollInfo).
        if (auto* b = dynamic_cast<wxScrollBar*>(e.GetEventObject())) {
          pos += static_cast<int>(reinterpret_cast<std::intptr_t>(b->GetClientData()));
        }
        owner_->OnScroll(owner_->TemplateIdOf(e.GetId()), s.code, pos);
        return;
      }
    }
  }

  void OnMouseEvent(wxMouseEvent& e) {
    // Skipping lets the toolkit go on with its own handling of the mouse event.
    e.Skip();
    if (owner_) owner_->OnMouse(MouseEventOf(e, wxPoint(0, 0)));
  }

  void OnCloseEvent(wxCloseEvent& e) {
    if (!owner_) {
      e.Skip();
      return;
    }
    // The window does not close by itself: the request is refused and OnClose decides, so the
    // modal loop ends through EndDialog. A close that cannot be vetoed still reaches OnClose.
    if (e.CanVeto()) e.Veto();
    owner_->OnClose();
  }

  // Sees a key before the focused control does. The dialog's own OnPreTranslateKey comes first,
  // then Enter and Escape without Ctrl or Alt; Shift is not looked at, so Shift+Enter counts as
  // Enter. A return without Skip keeps the key from the control, and other keys are passed on.
  void OnCharHook(wxKeyEvent& e) {
    if (!owner_) {
      e.Skip();
      return;
    }
    const KeyInfo key = KeyInfoOf(e, true);
    if (owner_->OnPreTranslateKey(key)) return;
    if (key.vk == kVkReturn && !key.alt && !key.ctrl) {
      owner_->HandleEnter();
      return;
    }
    if (key.vk == kVkEscape && !key.alt && !key.ctrl) {
      owner_->OnCommand(kIdCancel, Notify::Clicked);
      return;
    }
    e.Skip();
  }

  void OnKeyUp(wxKeyEvent& e) {
    e.Skip();
    if (owner_) {
      // Releases reach the dialog from the focused control's key-up; a
      // swallowed release stops there.
      if (owner_->OnPreTranslateKey(KeyInfoOf(e, false))) e.Skip(false);
    }
  }

  void OnTimerEvent(wxTimerEvent& e) {
    if (owner_) owner_->OnTimer(e.GetId());
  }

  void OnPaintEvent(wxPaintEvent&) {
    // A paint handler has to create this object even if it then draws nothing; otherwise the area
    // stays marked as invalid and paint events can keep coming.
    wxPaintDC dc(this);
    if (!owner_) return;
    // The client area is composed off screen and shown in one step, so no half-painted state
    // appears.
    const Canvas canvas = owner_->PaintClient();
    if (!canvas.empty()) dc.DrawBitmap(wxBitmap(canvas.ToImage(), 24), 0, 0);
  }

  Dialog* owner_;
};

// An owner-painted area: painted by Dialog::OnPaintItem; its mouse events go
// to the dialog in the dialog's client coordinates.
class PaintArea : public wxWindow {
 public:
  PaintArea(Dialog* owner, wxWindow* parent, int id, wxPoint pos, wxSize size)
      : wxWindow(parent, id, pos, size, wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE), owner_(owner) {
    // The area is painted anew as a whole, so the toolkit neither erases it nor limits a repaint
    // after a resize to the newly uncovered strip.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &PaintArea::OnPaintEvent, this);
    for (const auto& t : MouseTypes()) Bind(t, &PaintArea::OnMouseEvent, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [](wxMouseCaptureLostEvent&) {});
  }
  void Forget() { owner_ = nullptr; }
  // A click on the area leaves the keyboard focus with the control that has it.
  bool AcceptsFocus() const override { return false; }

 private:
  void OnPaintEvent(wxPaintEvent&) {
    wxPaintDC dc(this);
    if (!owner_) return;
    const Canvas canvas = owner_->PaintItem(owner_->TemplateIdOf(GetId()));
    if (!canvas.empty()) dc.DrawBitmap(wxBitmap(canvas.ToImage(), 24), 0, 0);
  }
  void OnMouseEvent(wxMouseEvent& e) {
    e.Skip();
    if (owner_) owner_->OnMouse(MouseEventOf(e, GetPosition()));
  }
  Dialog* owner_;
};

// Dropped files are handed to the dialog after the drop has completed, as the
// classic desktop posts its drop message, so that long work on them never
// holds the drag source.
class FileDrop : public wxFileDropTarget {
 public:
  FileDrop(DialogWindow* window, int id) : window_(window), id_(id) {}
  bool OnDropFiles(wxCoord, wxCoord, const wxArrayString& names) override {
    std::vector<std::string> paths;
    for (const auto& n : names) paths.push_back(Utf8(n));
    // The paths are copied into the closure because names belongs to the drop that is ending. The
    // call is queued on the window itself, and pending calls go away with their window, so the
    // pointer holds when the closure runs. The Dialog may be detached by then, hence the test of
    // owner().
    DialogWindow* window = window_;
    const int id = id_;
    window_->CallAfter([window, id, paths] {
      if (window->owner()) window->owner()->OnDropFiles(id, paths);
    });
    return true;
  }

 private:
  DialogWindow* window_;
  int id_;
};

// ---------------------------------------------------------------------------

Dialog::Dialog(int template_id, wxWindow* parent) : template_id_(template_id), parent_(parent) {}

// The template is read in DoModal and not here, so it must still exist then. When given, it takes
// the place of the lookup by id.
Dialog::Dialog(const DialogTemplate* dialog_template, wxWindow* parent)
    : explicit_template_(dialog_template), parent_(parent) {}

Dialog::~Dialog() {
  if (window_) {
    // Destroyed while open (only on abnormal paths): detach the window.
    ForgetWindow();
  }
}

wxWindow* Dialog::Window() const { return window_; }

// Null for a null window, for a window that is no DialogWindow, and for one already detached from
// its Dialog.
Dialog* Dialog::FromWindow(wxWindow* window) {
  auto* w = dynamic_cast<DialogWindow*>(window);
  return w ? w->owner() : nullptr;
}

// Returns the code given to EndDialog, or -1 when this dialog is already open or its template is
// not found. The toolkit window lives only for this call, so the same Dialog can be run again
// afterwards.
int Dialog::DoModal() {
  if (window_) return -1;
  const DialogTemplate* t = explicit_template_ ? explicit_template_ : FindDialogTemplate(template_id_);
  if (!t) return -1;

  wxWindow* parent = parent_;
  // Without an explicit parent the program's active window becomes the owner, unless no_owner_ is
  // set.
  if (!parent && !no_owner_) parent = ProgramActiveWindow();
  long style = wxCAPTION;
  if (t->style & kDlgSysMenu) style |= wxSYSTEM_MENU | wxCLOSE_BOX;
  if (t->style & kDlgMinimizeBox) style |= wxMINIMIZE_BOX;
  // A dialog stays in the band of the window it belongs to: above an
  // always-on-top owner whatever the window manager does with owned windows.
  if ((t->style & kDlgTopmost) || InTopmostBand(parent)) style |= wxSTAY_ON_TOP;
  // Without this style the toolkit would choose a parent on its own for a dialog that has none.
  if (!parent) style |= wxDIALOG_NO_PARENT;

  auto* win = new DialogWindow(this, parent, Wx(t->title ? t->title : ""), style);
  window_ = win;
  // Results of an earlier run are cleared before the controls are made and OnInitDialog runs,
  // because both can set this state again.
  end_requested_ = false;
  end_code_ = 0;
  default_id_ = 0;
  pressed_.clear();
  font_ = ResolveFont(t->font_face ? t->font_face : "", t->font_points);
  // The base units come from the font, and the conversions of dialog units to pixels depend on
  // them. Font and units must therefore be set before the client size and the controls.
  base_ = MeasureBaseUnits(font_);
  win->SetFont(font_);
  win->SetClientSize(DialogUnitsToPixelsX(t->cx), DialogUnitsToPixelsY(t->cy));
  if (client_paint_) win->EnableClientPaint();
  CreateControls(*t);
  if (t->style & kDlgAcceptFiles) win->SetDropTarget(new FileDrop(win, 0));
  if (icon_.IsOk()) {
    wxIcon icon;
    icon.CopyFromBitmap(icon_);
    win->SetIcon(icon);
  }
  if (parent) {
    win->CentreOnParent();
  } else {
    win->Centre();
  }

  int code;
  {
    // The window counts as modal from here on, so a message box or dialog opened from OnInitDialog
    // already finds it in the list of modal windows.
    ModalScope scope(win);
    // A true result asks for the default focus; with false the focus stays where OnInitDialog left
    // it.
    if (OnInitDialog()) FocusFirstControl();
    // Once shown, the toolkit knows how tall the closed drop-down lists must be
    // for their texts in the dialog's font (taller in Japanese than the height
    // they were made with).
    if (!end_requested_) win->CallAfter([win] { FitDropDownLists(win); });
    // If OnInitDialog has already called EndDialog, the window is never shown and the code stored
    // there is the result.
    code = end_requested_ ? end_code_ : win->ShowModal();
  }
  // OnDestroy runs while the window and items_ still exist, so it can read the controls one last
  // time. Only then are the links cut and the window handed to the toolkit for deletion.
  OnDestroy();
  ForgetWindow();
  win->Destroy();
  return code;
}

// Only ever makes a list taller. A list 24 pixels high that needs 29 is set to 29, while one
// already 32 high is left alone; the width does not change.
void Dialog::FitDropDownLists(wxWindow* window) {
  for (wxWindow* w : window->GetChildren()) {
    auto* list = dynamic_cast<wxChoice*>(w);
    if (list == nullptr) continue;
    // The toolkit caches the best size, so the cached value has to be dropped before it is asked
    // for again.
    list->InvalidateBestSize();
    const int needed = list->GetBestSize().y;
    const wxSize now = list->GetSize();
    if (now.y < needed) list->SetSize(wxSize(now.x, needed));
  }
}

// Detaches the Dialog from its window without destroying the window. A second call does nothing,
// so both DoModal and the destructor may use it. The mouse is released and the timers are
// destroyed while the window they refer to still exists, and window_ is cleared last because the
// steps before it need it.
void Dialog::ForgetWindow() {
  if (!window_) return;
  if (HasMouseCapture()) window_->ReleaseMouse();
  timers_.clear();
  stopped_timers_.clear();
  for (auto& [id, item] : items_) {
    if (auto* area = dynamic_cast<PaintArea*>(item)) area->Forget();
  }
  window_->Forget();
  items_.clear();
  template_ids_.clear();
  pressed_.clear();
  window_ = nullptr;
}

// Ends the dialog in one of three ways: during OnInitDialog the code is only stored for DoModal;
// as the innermost modal window the loop ends at once; below another modal window the end is put
// off. Without a window the call has no effect.
void Dialog::EndDialog(int code) {
  if (!window_) return;
  end_requested_ = true;
  end_code_ = code;
  if (!window_->IsModal()) return;  // still initialising: never shown
  if (TopModalWindow() == window_) {
    window_->EndModal(code);
    return;
  }
  // A modal window above this one is still open: end when it has closed and
  // this dialog's loop runs again.
  DialogWindow* win = window_;
  auto retry = std::make_shared<std::function<void()>>();
  *retry = [win, code, retry] {
    // The state is looked at afresh on each attempt, and the Dialog is reached through the window,
    // because it may have been detached or have ended in the meantime. While another modal window
    // is still on top, the attempt queues itself again.
    Dialog* d = win->owner();
    if (!d || !win->IsModal()) return;
    if (TopModalWindow() == win) {
      win->EndModal(code);
    } else {
      win->CallAfter(*retry);
    }
  };
  win->CallAfter(*retry);
}

// Creates the controls in template order, which is also the order FocusFirstControl goes through.
// Positions and sizes are converted from dialog units with the base units DoModal has measured.
void Dialog::CreateControls(const DialogTemplate& t) {
  for (const ControlTemplate& c : t.controls) {
    const wxPoint pos(DialogUnitsToPixelsX(c.x), DialogUnitsToPixelsY(c.y));
    const wxSize size(DialogUnitsToPixelsX(c.cx), DialogUnitsToPixelsY(c.cy));
    const int id = ToolkitId(c.id);
    const wxString text = Wx(c.text ? c.text : "");
    wxWindow* w = nullptr;
    switch (c.kind) {
      case ControlKind::PushButton:
        w = new wxButton(window_, id, text, pos, size);
        break;
      case ControlKind::CheckBox:
        w = new wxCheckBox(window_, id, text, pos, size);
        break;
      case ControlKind::RadioButton:
        // The group style starts a new set of radio buttons; those that follow without it join the
        // set, and checking one clears the others.
        w = new wxRadioButton(window_, id, text, pos, size, (c.style & kCtlGroup) ? wxRB_GROUP : 0);
        break;
      case ControlKind::Static: {
        // Keeps the template's size when the text changes later; by default the toolkit would
        // shrink or grow the control to fit.
        long style = wxST_NO_AUTORESIZE;
        if (c.style & kCtlCenter) style |= wxALIGN_CENTRE_HORIZONTAL;
        else if (c.style & kCtlRight) style |= wxALIGN_RIGHT;
        auto* s = new wxStaticText(window_, id, wxEmptyString, pos, size, style);
        s->SetLabel(text);  // the toolkit wraps long text to the width
        w = s;
        break;
      }
      case ControlKind::GroupBox:
        w = new wxStaticBox(window_, id, text, pos, size);
        break;
      case ControlKind::Edit: {
        long style = 0;
        if (c.style & kCtlReadOnly) style |= wxTE_READONLY;
        if (c.style & kCtlNoBorder) style |= wxBORDER_NONE;
        if (c.style & kCtlPassword) style |= wxTE_PASSWORD;
        w = new wxTextCtrl(window_, id, text, pos, size, style);
        break;
      }
      case ControlKind::ListBox:
        w = new wxListBox(window_, id, pos, size, 0, nullptr, wxLB_SINGLE | ((c.style & kCtlSorted) ? wxLB_SORT : 0));
        break;
      case ControlKind::ComboList:
        // The template's height includes the dropped-down list; the closed
        // control takes the toolkit's own height.
        w = new wxChoice(window_, id, pos, wxSize(size.x, -1));
        break;
      case ControlKind::Progress:
        // The range of 100 holds until SetRange sets another.
        w = new wxGauge(window_, id, 100, pos, size, wxGA_HORIZONTAL | wxGA_SMOOTH);
        break;
      case ControlKind::PaintArea:
        w = new PaintArea(this, window_, id, pos, size);
        break;
      case ControlKind::ListView: {
        long style = (c.style & kCtlReport) ? wxLC_REPORT : (wxLC_ICON | wxLC_AUTOARRANGE | wxLC_ALIGN_LEFT);
        if (!(c.style & kCtlMultiSelect)) style |= wxLC_SINGLE_SEL;
        w = CreateListControl(window_, id, pos, size, style | wxBORDER_SUNKEN);
        break;
      }
      case ControlKind::Slider:
        w = new wxSlider(window_, id, 0, 0, 100, pos, size, wxSL_HORIZONTAL);
        break;
      case ControlKind::ScrollBarH:
        w = new wxScrollBar(window_, id, pos, size, wxSB_HORIZONTAL);
        break;
      case ControlKind::ScrollBarV:
        w = new wxScrollBar(window_, id, pos, size, wxSB_VERTICAL);
        break;
      case ControlKind::Icon:
        w = new wxStaticBitmap(window_, id, wxNullBitmap, pos, size);
        break;
    }
    if (!w) continue;
    w->SetFont(font_);
    if (c.kind == ControlKind::PushButton && (c.style & kCtlDefault)) SetDefaultButton(c.id);
    if (c.style & kCtlDisabled) w->Disable();
    if (c.style & kCtlHidden) w->Hide();
    if (c.style & kCtlAcceptFiles) w->SetDropTarget(new FileDrop(window_, c.id));
    // Only the first control with a given id can be reached through Item. Controls with kIdStatic
    // are shown but not registered, since many may share that id.
    if (c.id != kIdStatic && !items_.count(c.id)) items_[c.id] = w;
  }
}

int Dialog::ToolkitId(int id) {
  if (id == kIdStatic) return wxID_ANY;
  // The toolkit takes ids from 0 to 32766; others (such as 57670 of a help
  // button) are given a free toolkit id and translated in both directions.
  if (id >= 0 && id < 32767) return id;
  const int toolkit_id = wxWindow::NewControlId();
  // ToolkitId and TemplateIdOf work as a pair: 57670 gets a free toolkit id here, and events
  // carrying that id are turned back into 57670 before they reach the Dialog.
  template_ids_[toolkit_id] = id;
  return toolkit_id;
}

int Dialog::TemplateIdOf(int toolkit_id) const {
  auto it = template_ids_.find(toolkit_id);
  return it == template_ids_.end() ? toolkit_id : it->second;
}

void Dialog::FocusFirstControl() {
  // The first child that is shown, enabled and reachable by keyboard gets the focus. If there is
  // none, the focus is left as it is.
  for (wxWindow* child : window_->GetChildren()) {
    if (child->IsShown() && child->IsEnabled() && child->AcceptsFocusFromKeyboard()) {
      // The focus the dialog gives itself never rests on a push button other
      // than the default one: Enter presses the default button until the
      // person moves the focus to another button.
      if (dynamic_cast<wxButton*>(child) && default_id_ != 0) {
        wxWindow* def = Item(default_id_);
        if (def && def != child && def->IsShown() && def->IsEnabled()) {
          def->SetFocus();
          return;
        }
      }
      child->SetFocus();
      return;
    }
  }
}

// A focused button takes Enter before the default button does, and if it is disabled the key has
// no effect. Otherwise the default button is pressed, provided it is enabled and shown. Only when
// no default button is known or found does Enter count as kIdOk.
void Dialog::HandleEnter() {
  wxWindow* focus = gtk::FocusedChild(window_);
  if (auto* b = dynamic_cast<wxButton*>(focus)) {
    if (b->IsEnabled()) OnCommand(TemplateIdOf(b->GetId()), Notify::Clicked);
    return;
  }
  if (default_id_ != 0) {
    if (wxWindow* def = Item(default_id_)) {
      if (def->IsEnabled() && def->IsShown()) OnCommand(default_id_, Notify::Clicked);
      return;
    }
  }
  OnCommand(kIdOk, Notify::Clicked);
}

// Acts only on clicks of kIdOk and kIdCancel. Escape arrives here too, as OnCharHook reports it as
// a click on kIdCancel even when the dialog has no such button.
void Dialog::OnCommand(int id, Notify code) {
  if (code != Notify::Clicked) return;
  if (id == kIdOk) OnOK();
  else if (id == kIdCancel) OnCancel();
}

// ---- Controls ----

wxWindow* Dialog::Item(int id) const {
  auto it = items_.find(id);
  return it == items_.end() ? nullptr : it->second;
}

// The text of an edit field is its value and that of a list is the selected entry, empty when
// nothing is selected. The other kinds give their label.
std::string Dialog::GetItemText(int id) const {
  wxWindow* w = Item(id);
  if (!w) return {};
  if (auto* t = dynamic_cast<wxTextCtrl*>(w)) return Utf8(t->GetValue());
  if (auto* c = dynamic_cast<wxChoice*>(w)) return Utf8(c->GetStringSelection());
  if (auto* l = dynamic_cast<wxListBox*>(w)) return Utf8(l->GetStringSelection());
  return Utf8(w->GetLabel());
}

void Dialog::SetItemText(int id, const std::string& text) {
  wxWindow* w = Item(id);
  if (!w) return;
  const wxString s = Wx(text);
  if (auto* t = dynamic_cast<wxTextCtrl*>(w)) {
    // ChangeValue sends no text event, so a text set by the program does not come back as
    // Notify::Changed.
    t->ChangeValue(s);
  } else {
    w->SetLabel(s);
  }
}

std::string Dialog::GetTitle() const { return window_ ? Utf8(window_->GetTitle()) : std::string(); }

void Dialog::SetTitle(const std::string& title) {
  if (window_) window_->SetTitle(Wx(title));
}

void Dialog::EnableItem(int id, bool enable) {
  if (wxWindow* w = Item(id)) w->Enable(enable);
}

bool Dialog::IsItemEnabled(int id) const {
  wxWindow* w = Item(id);
  // Asks for the control's own state. IsEnabled would also be false while the whole dialog is
  // disabled, for example under another modal window.
  return w && w->IsThisEnabled();
}

void Dialog::ShowItem(int id, bool show) {
  if (wxWindow* w = Item(id)) w->Show(show);
}

bool Dialog::IsItemVisible(int id) const {
  wxWindow* w = Item(id);
  // This is the control's own flag, so it can be true before the dialog itself is on screen.
  return w && w->IsShown();
}

bool Dialog::IsChecked(int id) const {
  wxWindow* w = Item(id);
  // A cast of a null pointer gives null, so an unknown id falls through to false without a test of
  // its own. The other accessors rely on the same rule.
  if (auto* c = dynamic_cast<wxCheckBox*>(w)) return c->GetValue();
  if (auto* r = dynamic_cast<wxRadioButton*>(w)) return r->GetValue();
  return false;
}

void Dialog::SetChecked(int id, bool checked) {
  wxWindow* w = Item(id);
  if (auto* c = dynamic_cast<wxCheckBox*>(w)) c->SetValue(checked);
  if (auto* r = dynamic_cast<wxRadioButton*>(w)) r->SetValue(checked);
}

void Dialog::SetFocusItem(int id) {
  if (wxWindow* w = Item(id)) w->SetFocus();
}

void Dialog::SetDefaultButton(int id) {
  default_id_ = id;
  if (auto* b = dynamic_cast<wxButton*>(Item(id))) b->SetDefault();
}

// Changes the look and the record in pressed_ only; no click is reported to OnCommand.
void Dialog::SetButtonPressed(int id, bool pressed) {
  wxWindow* w = Item(id);
  if (!w) return;
  if (pressed) pressed_.insert(id);
  else pressed_.erase(id);
  gtk::SetPressedLook(w, pressed);
}

void Dialog::ResetContent(int id) {
  wxWindow* w = Item(id);
  if (auto* c = dynamic_cast<wxChoice*>(w)) c->Clear();
  if (auto* l = dynamic_cast<wxListBox*>(w)) l->Clear();
}

// Returns the index of the new entry, or -1 for a control that is no list. In a sorted list box
// the entry goes to its sorted place, so a caller should use the returned index and not assume the
// end.
int Dialog::AddString(int id, const std::string& text) {
  wxWindow* w = Item(id);
  if (auto* c = dynamic_cast<wxChoice*>(w)) return c->Append(Wx(text));
  if (auto* l = dynamic_cast<wxListBox*>(w)) return l->Append(Wx(text));
  return -1;
}

int Dialog::GetCount(int id) const {
  wxWindow* w = Item(id);
  if (auto* c = dynamic_cast<wxChoice*>(w)) return static_cast<int>(c->GetCount());
  if (auto* l = dynamic_cast<wxListBox*>(w)) return static_cast<int>(l->GetCount());
  return 0;
}

std::string Dialog::GetString(int id, int index) const {
  // GetCount is 0 for a missing control or one that is no list, so any index is out of range there
  // and gives an empty string.
  if (index < 0 || index >= GetCount(id)) return {};
  wxWindow* w = Item(id);
  if (auto* c = dynamic_cast<wxChoice*>(w)) return Utf8(c->GetString(index));
  if (auto* l = dynamic_cast<wxListBox*>(w)) return Utf8(l->GetString(index));
  return {};
}

int Dialog::GetCurSel(int id) const {
  wxWindow* w = Item(id);
  if (auto* c = dynamic_cast<wxChoice*>(w)) return c->GetSelection();
  if (auto* l = dynamic_cast<wxListBox*>(w)) return l->GetSelection();
  return -1;
}

// An index of -1 clears the selection. Other indexes must lie below GetCount, or the call returns
// false and changes nothing.
bool Dialog::SetCurSel(int id, int index) {
  if (index < -1 || index >= GetCount(id)) return false;
  wxWindow* w = Item(id);
  if (auto* c = dynamic_cast<wxChoice*>(w)) {
    c->SetSelection(index);
    return true;
  }
  if (auto* l = dynamic_cast<wxListBox*>(w)) {
    if (index < 0) {
      // A list box is cleared by deselecting its current entry, whereas the drop-down list above
      // takes -1 directly.
      const int cur = l->GetSelection();
      if (cur >= 0) l->Deselect(cur);
    } else {
      l->SetSelection(index);
    }
    return true;
  }
  return false;
}

// Compares in lower case and returns the first match, so "rep" finds "Report". An empty prefix
// matches the first entry of a list that has any. The result -1 means no match, and passed on to
// SetCurSel it would clear the selection.
int Dialog::FindStringPrefix(int id, const std::string& prefix) const {
  const wxString p = Wx(prefix).Lower();
  const int n = GetCount(id);
  for (int i = 0; i < n; ++i) {
    if (Wx(GetString(id, i)).Lower().StartsWith(p)) return i;
  }
  return -1;
}

void Dialog::SetRange(int id, int min, int max) {
  wxWindow* w = Item(id);
  // A gauge always starts at 0, so only the span is kept: 10 to 60 becomes a range of 50. The
  // lower bound of 1 covers an empty or reversed range.
  if (auto* g = dynamic_cast<wxGauge*>(w)) g->SetRange(std::max(max - min, 1));
  if (auto* s = dynamic_cast<wxSlider*>(w)) s->SetRange(min, max);
}

void Dialog::SetPos(int id, int pos) {
  wxWindow* w = Item(id);
  // The position is cut to the range the gauge has now, so SetRange has to come before SetPos.
  if (auto* g = dynamic_cast<wxGauge*>(w)) g->SetValue(std::clamp(pos, 0, g->GetRange()));
  if (auto* s = dynamic_cast<wxSlider*>(w)) s->SetValue(pos);
}

int Dialog::GetPos(int id) const {
  wxWindow* w = Item(id);
  if (auto* g = dynamic_cast<wxGauge*>(w)) return g->GetValue();
  if (auto* s = dynamic_cast<wxSlider*>(w)) return s->GetValue();
  if (auto* b = dynamic_cast<wxScrollBar*>(w)) return b->GetThumbPosition();
  return 0;
}

// Takes an inclusive range, while the toolkit's scroll bar counts from 0. With min 5, max 104,
// page 10 and pos 200 the range is 100, the last position is 104 - 10 + 1 = 95, and the thumb is
// set to 90. A page outside 1 to the range is cut to fit, and a reversed range is ignored.
void Dialog::SetScrollInfo(int id, int min, int max, int page, int pos) {
  auto* b = dynamic_cast<wxScrollBar*>(Item(id));
  if (!b || max < min) return;
  const int range = max - min + 1;
  page = std::clamp(page, 1, range);
  pos = std::clamp(pos, min, std::max(min, max - page + 1));
  b->SetScrollbar(pos - min, page, range, page);
  // The client data pointer holds the minimum as a plain number and points to nothing.
  // OnScrollEvent and GetScrollPos add it back, so thumb 90 is reported as 95. Before the first
  // call it is null, which counts as 0.
  b->SetClientData(reinterpret_cast<void*>(static_cast<std::intptr_t>(min)));
}

int Dialog::GetScrollPos(int id) const {
  auto* b = dynamic_cast<wxScrollBar*>(Item(id));
  if (!b) return 0;
  return b->GetThumbPosition() + static_cast<int>(reinterpret_cast<std::intptr_t>(b->GetClientData()));
}

// For an id that names no list control the ListView is built on a null pointer.
ListView Dialog::List(int id) const { return ListView(dynamic_cast<wxListCtrl*>(Item(id))); }

void Dialog::SetItemBitmap(int id, const wxBitmap& bitmap) {
  if (auto* b = dynamic_cast<wxStaticBitmap*>(Item(id))) b->SetBitmap(bitmap);
}

// ---- Placement ----

void Dialog::MoveItem(int id, int x, int y, int w, int h) {
  wxWindow* item = Item(id);
  if (!item) return;
  const wxSize cur = item->GetSize();
  // A negative width or height keeps the present one, so an item can be moved without being
  // resized.
  item->SetSize(x, y, w < 0 ? cur.x : w, h < 0 ? cur.y : h);
}

Rect Dialog::ItemRect(int id) const {
  wxWindow* item = Item(id);
  if (!item) return {};
  // The controls are direct children of the dialog window, so the rectangle is in its client
  // coordinates.
  const wxRect r = item->GetRect();
  return Rect{r.x, r.y, r.width, r.height};
}

wxSize Dialog::ClientSize() const { return window_ ? window_->GetClientSize() : wxSize(); }

// ---- Painting ----

void Dialog::Invalidate() {
  // Only marks the area; painting follows from the event loop, or at once with UpdateNow. The
  // background is not erased because the paint handler covers the whole area.
  if (window_) window_->Refresh(false);
}

void Dialog::InvalidateItem(int id) {
  if (wxWindow* w = Item(id)) w->Refresh(false);
}

void Dialog::UpdateNow() {
  if (window_) window_->Update();
}

Canvas Dialog::PaintClient() {
  const wxSize size = ClientSize();
  // OnPaint starts from a canvas filled with the theme's face colour, so it only has to draw what
  // differs from an empty dialog. Without a window the size is 0 and the canvas is empty.
  Canvas canvas(size.x, size.y, ButtonFaceColour());
  OnPaint(canvas);
  return canvas;
}

// Takes the template id, which PaintArea obtains from TemplateIdOf. An unknown id gives an empty
// canvas, which the caller does not draw.
Canvas Dialog::PaintItem(int id) {
  wxWindow* w = Item(id);
  if (!w) return Canvas();
  const wxSize size = w->GetClientSize();
  Canvas canvas(size.x, size.y, ButtonFaceColour());
  OnPaintItem(id, canvas);
  return canvas;
}

// ---- Mouse, cursor, timers ----

void Dialog::CaptureMouse() {
  // The toolkit stacks captures, and each needs its own release. The test keeps it to one capture
  // at a time, so a single ReleaseMouse is enough.
  if (window_ && !window_->HasCapture()) window_->CaptureMouse();
}

void Dialog::ReleaseMouse() {
  if (window_ && window_->HasCapture()) window_->ReleaseMouse();
}

bool Dialog::HasMouseCapture() const { return window_ && window_->HasCapture(); }

void Dialog::SetCursor(CursorKind kind) {
  if (!window_) return;
  wxStockCursor c = wxCURSOR_ARROW;
  switch (kind) {
    case CursorKind::Arrow: c = wxCURSOR_ARROW; break;
    case CursorKind::Wait: c = wxCURSOR_WAIT; break;
    case CursorKind::SizeAll: c = wxCURSOR_SIZING; break;
    case CursorKind::SizeNWSE: c = wxCURSOR_SIZENWSE; break;
    case CursorKind::SizeNESW: c = wxCURSOR_SIZENESW; break;
    case CursorKind::SizeNS: c = wxCURSOR_SIZENS; break;
    case CursorKind::SizeWE: c = wxCURSOR_SIZEWE; break;
  }
  const wxCursor cursor(c);
  window_->SetCursor(cursor);
  // Owner-painted areas are windows of their own and get the cursor explicitly; the other controls
  // are not touched.
  for (auto& [id, item] : items_) {
    if (dynamic_cast<PaintArea*>(item)) item->SetCursor(cursor);
  }
}

// The bitmap is kept, so the icon may be set before DoModal, which then applies it to the new
// window. On an open dialog an invalid bitmap sets an empty icon.
void Dialog::SetIcon(const wxBitmap& icon) {
  icon_ = icon;
  if (!window_) return;
  wxIcon i;
  if (icon_.IsOk()) i.CopyFromBitmap(icon_);
  window_->SetIcon(i);
}

// Starts a repeating timer whose events arrive at OnTimer with this id. Calling it again for a
// running timer restarts the same object with the new interval. It needs an open window, so
// OnInitDialog is the earliest place for it.
void Dialog::SetTimer(int timer_id, int milliseconds) {
  if (!window_) return;
  auto& t = timers_[timer_id];
  if (!t) t = std::make_unique<wxTimer>(window_, timer_id);
  t->Start(milliseconds);
}

void Dialog::KillTimer(int timer_id) {
  // The timer may be the one whose event is being handled: stop it now and
  // destroy it with the window.
  auto it = timers_.find(timer_id);
  if (it == timers_.end()) return;
  it->second->Stop();
  // The object is moved out before its entry is erased, so it survives the erase. A later SetTimer
  // with the same id makes a new timer, and the stopped ones are kept until ForgetWindow.
  stopped_timers_.push_back(std::move(it->second));
  timers_.erase(it);
}

// Begin and end calls are counted by the toolkit, so these objects can be nested; the normal
// cursor returns when the outermost one ends.
WaitCursor::WaitCursor() { wxBeginBusyCursor(); }
WaitCursor::~WaitCursor() { wxEndBusyCursor(); }

}  // namespace platform::ui
