/*
 * Drives dialogs from test code inside the running program. ModalScript hooks the application's
 * idle events, so its steps run one at a time within the modal loop that its Run call has opened.
 * A step usually takes Probe::Active and acts on the innermost modal window by making toolkit
 * events by hand, or reads the state of its controls. MessageBoxRecorder replaces the message box
 * function, notes each request and answers from a list. While such a box counts as open, Probe
 * sends keys to the application object instead of a window.
 */
#include "platform/ui/test_driver.h"

#include <cstdint>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/clntdata.h>
#include <wx/stattext.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/dnd.h>
#include <wx/evtloop.h>
#include <wx/gauge.h>
#include <wx/listbox.h>
#include <wx/listctrl.h>
#include <wx/radiobut.h>
#include <wx/scrolbar.h>
#include <wx/slider.h>
#include <wx/textctrl.h>

#include "platform/ui/app.h"
#include "platform/ui/gtk_access.h"

namespace platform::ui::testing {

// ---------------------------------------------------------------------------
// ModalScript

class ModalScript::IdleHook {
 public:
  // Bound to the application rather than to a window, so that the hook hears the idle events of
  // whichever loop is running, nested modal loops included. The application object must exist for
  // the hook's whole life; Run checks this before making one.
  explicit IdleHook(ModalScript* script) : script_(script) {
    wxTheApp->Bind(wxEVT_IDLE, &IdleHook::OnIdle, this);
  }
  ~IdleHook() { wxTheApp->Unbind(wxEVT_IDLE, &IdleHook::OnIdle, this); }

 private:
  void OnIdle(wxIdleEvent& e) {
    // Lets the application's other idle handlers run too.
    e.Skip();
    script_->OnIdle();
    // Keep the idle events coming while the script runs, for the time limit
    // and for steps waiting on a loop that has nothing else to do.
    e.RequestMore();
  }
  ModalScript* script_;
};

ModalScript::ModalScript() = default;

// Matters when open throws out of Run. After a normal return Run has already deleted the hook and
// set the pointer to null.
ModalScript::~ModalScript() { delete hook_; }

ModalScript& ModalScript::Then(std::function<void()> step) {
  // A step holds either an action or a condition, and OnIdle tells them apart by whether the
  // condition is set.
  steps_.push_back(Step{std::move(step), {}});
  return *this;
}

ModalScript& ModalScript::ThenWaitFor(std::function<bool()> condition) {
  // The condition must not be an empty function: OnIdle would take the step for an action and call
  // the empty one beside it.
  steps_.push_back(Step{{}, std::move(condition)});
  return *this;
}

// Blocks in open, normally a call that shows a modal dialog, while OnIdle plays the steps. Returns
// what open returns, which is kScriptAborted when Abort ended that dialog. The position in the
// steps is not reset, so a second Run goes on with steps added since.
int ModalScript::Run(const std::function<int()>& open, std::chrono::milliseconds limit) {
  if (!wxTheApp) {
    problems_.push_back("the toolkit is not running");
    return kScriptAborted;
  }
  deadline_ = std::chrono::steady_clock::now() + limit;
  active_ = true;
  aborting_ = false;
  hook_ = new IdleHook(this);
  // A loop with nothing to do might send no idle event at all; this asks for the first one, and
  // the hook then keeps them coming.
  wxTheApp->WakeUpIdle();
  const int result = open();
  active_ = false;
  delete hook_;
  hook_ = nullptr;
  // Also true after an abort: if the limit passes during the second of three steps, both the limit
  // and this are reported.
  if (next_ < steps_.size()) problems_.push_back("the dialog closed before every step ran");
  return result;
}

void ModalScript::Abort(const std::string& why) {
  // Only the first reason is kept. OnIdle calls again with an empty text while the abort goes on.
  if (!aborting_) problems_.push_back(why);
  aborting_ = true;
  // Closes one window per call, the innermost. If modal windows are nested, the idle events of the
  // next loop out bring OnIdle back here until none is left.
  wxWindow* top = TopModalWindow();
  if (!top) return;
  if (Dialog* d = Dialog::FromWindow(top)) {
    d->EndDialog(kScriptAborted);
  } else if (auto* dlg = dynamic_cast<wxDialog*>(top); dlg && dlg->IsModal()) {
    // EndModal is valid only for a dialog inside its modal loop, hence the IsModal test before it.
    dlg->EndModal(kScriptAborted);
  }
}

void ModalScript::OnIdle() {
  if (!active_) return;
  // The address of the active loop serves only as its identity; it is compared and never used to
  // reach the loop.
  const void* loop = wxEventLoopBase::GetActive();
  // A step running in this very loop (it yields, or waits for its own events):
  // let it finish first.
  if (!running_loops_.empty() && running_loops_.back() == loop) return;
  // Work that waits in this loop (for a worker) is not idle either.
  if (LoopWaitsForWork(loop)) return;
  if (aborting_) {
    Abort("");
    return;
  }
  // Reached only past the two returns above, so a step or a worker that occupies the loop puts off
  // this test.
  if (std::chrono::steady_clock::now() > deadline_) {
    Abort("the script's time limit passed with a modal window open");
    return;
  }
  if (next_ < steps_.size()) {
    // A copy, because an action may append steps with Then, and the growing vector would move the
    // step being run.
    const Step step = steps_[next_];
    if (step.until) {
      // Asked once per idle event, and the script stays at this step until the answer is true. The
      // time limit above still applies meanwhile.
      if (step.until()) ++next_;
      return;
    }
    // Moved on before the action runs: an action that opens a dialog brings OnIdle back here from
    // the inner loop, which must find the next step and not this one again.
    ++next_;
    running_loops_.push_back(loop);
    step.action();
    running_loops_.pop_back();
    return;
  }
  // A dialog that was told to end (by the last step, or by work that ran
  // after it) closes by itself.
  wxWindow* top = TopModalWindow();
  const Dialog* ending = top ? Dialog::FromWindow(top) : nullptr;
  // Any other window still modal would keep open from returning, so it is closed as an error. With
  // no modal window left there is nothing to do.
  if (top && !(ending && ending->Ending())) Abort("the script ran out of steps with a modal window open");
}

// ---------------------------------------------------------------------------
// Probe

namespace {

// A counter, not a clock: mouse and key events share it, so each made event has a later stamp than
// the one before.
long NextStamp() {
  static long stamp = 0;
  return ++stamp;
}

std::string Utf8(const wxString& s) { return s.utf8_string(); }

std::string TextOf(wxWindow* w) {
  if (!w) return {};
  if (auto* t = dynamic_cast<wxTextCtrl*>(w)) return Utf8(t->GetValue());
  if (auto* c = dynamic_cast<wxChoice*>(w)) return Utf8(c->GetStringSelection());
  if (auto* l = dynamic_cast<wxListBox*>(w)) return Utf8(l->GetStringSelection());
  // A message box's text: as given, before the wrap broke it into lines.
  if (w->GetId() == kIdMessageBoxText && dynamic_cast<wxStaticText*>(w)) {
    if (auto* given = dynamic_cast<wxStringClientData*>(w->GetClientObject())) return Utf8(given->GetData());
  }
  // The label of a control keeps its mnemonic mark, so a button made with "&Yes" reads "&Yes".
  return Utf8(w->GetLabel());
}

// IsEnabled is false also when a parent is disabled, so the controls of a blocked dialog cannot be
// operated.
bool Usable(wxWindow* w) { return w && w->IsShown() && w->IsEnabled(); }

// A count rather than a flag, because the callback of one recorded box may open another: it goes
// 1, 2, 1, 0.
int g_recorded_boxes_open = 0;

}  // namespace

Probe Probe::Active() { return Probe(TopModalWindow()); }

wxWindow* Probe::Control(int id) const {
  if (!window_) return nullptr;
  if (Dialog* d = dialog()) return d->Item(id);
  return window_->FindWindow(id);
}

// Setting a value from code sends no event in the toolkit, so the state is changed first and the
// event is made by hand. True means that the event was sent, whatever its handler did; false means
// a missing, hidden or disabled control or one of another kind.
bool Probe::Click(int id) {
  wxWindow* c = Control(id);
  if (!Usable(c)) return false;
  if (auto* b = dynamic_cast<wxButton*>(c)) {
    wxCommandEvent e(wxEVT_BUTTON, b->GetId());
    e.SetEventObject(b);
    b->Command(e);
    return true;
  }
  if (auto* cb = dynamic_cast<wxCheckBox*>(c)) {
    // Toggled before the event, so that a handler reading the box sees the new state: an unchecked
    // box becomes checked and the event carries 1.
    cb->SetValue(!cb->GetValue());
    wxCommandEvent e(wxEVT_CHECKBOX, cb->GetId());
    e.SetInt(cb->GetValue() ? 1 : 0);
    e.SetEventObject(cb);
    cb->Command(e);
    return true;
  }
  if (auto* rb = dynamic_cast<wxRadioButton*>(c)) {
    rb->SetValue(true);
    wxCommandEvent e(wxEVT_RADIOBUTTON, rb->GetId());
    e.SetInt(1);
    e.SetEventObject(rb);
    rb->Command(e);
    return true;
  }
  return false;
}

bool Probe::SetCheck(int id, bool checked) {
  auto* cb = dynamic_cast<wxCheckBox*>(Control(id));
  if (!Usable(cb)) return false;
  // Nothing to change, so no event is sent, just as a user would have no reason to click.
  if (cb->GetValue() == checked) return true;
  return Click(id);
}

bool Probe::SelectIndex(int id, int index) {
  wxWindow* c = Control(id);
  if (!Usable(c)) return false;
  if (auto* ch = dynamic_cast<wxChoice*>(c)) {
    // With 3 entries, 0 to 2 are accepted; 3 and -1 are refused before the selection or any
    // handler is touched.
    if (index < 0 || index >= static_cast<int>(ch->GetCount())) return false;
    ch->SetSelection(index);
    wxCommandEvent e(wxEVT_CHOICE, ch->GetId());
    e.SetInt(index);
    e.SetString(ch->GetString(index));
    e.SetEventObject(ch);
    ch->Command(e);
    return true;
  }
  if (auto* lb = dynamic_cast<wxListBox*>(c)) {
    if (index < 0 || index >= static_cast<int>(lb->GetCount())) return false;
    lb->SetSelection(index);
    wxCommandEvent e(wxEVT_LISTBOX, lb->GetId());
    e.SetInt(index);
    e.SetString(lb->GetString(index));
    // Marks the event as a selection; with 0 a handler would read it as a deselection.
    e.SetExtraLong(1);
    e.SetEventObject(lb);
    lb->Command(e);
    return true;
  }
  return false;
}

bool Probe::SelectRow(int id, int row) {
  auto* lc = dynamic_cast<wxListCtrl*>(Control(id));
  if (!Usable(lc) || row < 0 || row >= lc->GetItemCount()) return false;
  // The list control reports the change itself.
  lc->SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                   wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
  return true;
}

// Sends the activation event alone. The selection and the focus do not move, so a handler that
// reads the selection needs SelectRow first.
bool Probe::ActivateRow(int id, int row) {
  auto* lc = dynamic_cast<wxListCtrl*>(Control(id));
  if (!Usable(lc) || row < 0 || row >= lc->GetItemCount()) return false;
  wxListEvent e(wxEVT_LIST_ITEM_ACTIVATED, lc->GetId());
  e.SetIndex(row);
  e.SetEventObject(lc);
  lc->GetEventHandler()->ProcessEvent(e);
  return true;
}

void Probe::Mouse(MouseAction action, int x, int y, bool shift, bool ctrl) {
  if (!window_) return;
  // Owner-painted areas (plain windows, not controls) receive the events over
  // them; everything else reaches the dialog, as clicks on labels do.
  wxWindow* target = window_;
  wxPoint local(x, y);
  // Mouse events do not travel up to the parent in the toolkit, so the receiver has to be chosen
  // here. Only direct children are searched, and the first match in child order wins.
  for (wxWindow* child : window_->GetChildren()) {
    if (!child->IsShown() || child->IsTopLevel() || child->IsKindOf(wxCLASSINFO(wxControl))) continue;
    if (child->GetRect().Contains(x, y)) {
      target = child;
      // The event carries positions relative to its receiver: point (50, 40) over a child at (30,
      // 30) becomes (20, 10).
      local = wxPoint(x, y) - child->GetPosition();
      break;
    }
  }
  wxEventType type = wxEVT_MOTION;
  switch (action) {
    case MouseAction::LeftDown: type = wxEVT_LEFT_DOWN; break;
    case MouseAction::LeftUp: type = wxEVT_LEFT_UP; break;
    case MouseAction::LeftDClick: type = wxEVT_LEFT_DCLICK; break;
    case MouseAction::RightDown: type = wxEVT_RIGHT_DOWN; break;
    case MouseAction::RightUp: type = wxEVT_RIGHT_UP; break;
    case MouseAction::Move: type = wxEVT_MOTION; break;
  }
  wxMouseEvent e(type);
  e.SetPosition(local);
  e.SetShiftDown(shift);
  e.SetControlDown(ctrl);
  e.SetRawControlDown(ctrl);
  // The flags give the state after the event: down for a press or a double click, up for a release
  // and for a move.
  e.SetLeftDown(action == MouseAction::LeftDown || action == MouseAction::LeftDClick);
  e.SetRightDown(action == MouseAction::RightDown);
  e.SetEventObject(target);
  e.SetId(target->GetId());
  e.SetTimestamp(NextStamp());
  target->HandleWindowEvent(e);
}

void Probe::Press(int x, int y, bool shift) {
  Mouse(MouseAction::LeftDown, x, y, shift);
  Mouse(MouseAction::LeftUp, x, y, shift);
}

namespace {

wxKeyEvent MakeKey(wxEventType type, int vk, bool shift, bool ctrl, wxWindow* target) {
  wxKeyEvent e(type);
  const int code = ToolkitKeyFromVirtual(vk);
  e.m_keyCode = code;
  // Codes below WXK_START stand for characters and are their own character value: 65 gives 65.
  // Special keys such as WXK_LEFT lie above it and carry no character.
  e.m_uniChar = code < WXK_START ? static_cast<wxChar>(code) : static_cast<wxChar>(WXK_NONE);
  e.SetShiftDown(shift);
  e.SetControlDown(ctrl);
  e.SetRawControlDown(ctrl);
  e.SetTimestamp(NextStamp());
  if (target) {
    e.SetEventObject(target);
    e.SetId(target->GetId());
  }
  return e;
}

}  // namespace

void KeyWithoutWindow(int vk, bool down, bool shift) {
  if (!wxTheApp) return;
  wxKeyEvent e = MakeKey(down ? wxEVT_CHAR_HOOK : wxEVT_KEY_UP, vk, shift, false, nullptr);
  // The application takes the place of the missing window, both as the source of the event and as
  // its receiver.
  e.SetEventObject(wxTheApp);
  wxTheApp->ProcessEvent(e);
}

void Probe::SendKey(int vk, bool down, bool shift, bool ctrl) {
  if (MessageBoxRecorder::BoxOpen() || !window_) {
    // A recorded box has the keyboard: the key reaches the filters and then
    // the box, which has no window.
    KeyWithoutWindow(vk, down, shift);
    return;
  }
  wxWindow* focus = gtk::FocusedChild(window_);
  if (!focus) focus = window_;
  if (!down) {
    wxKeyEvent up = MakeKey(wxEVT_KEY_UP, vk, shift, ctrl, focus);
    focus->HandleWindowEvent(up);
    return;
  }
  // As the toolkit does for a real key: the hook event first (it travels
  // from the focused control up to the dialog), then, unless it was taken,
  // the key-down and character events of the focused control.
  wxKeyEvent hook = MakeKey(wxEVT_CHAR_HOOK, vk, shift, ctrl, focus);
  // A handler may take the hook event and still allow the events that follow, which is why the
  // result alone does not decide.
  if (focus->HandleWindowEvent(hook) && !hook.IsNextEventAllowed()) return;
  wxKeyEvent key_down = MakeKey(wxEVT_KEY_DOWN, vk, shift, ctrl, focus);
  if (focus->HandleWindowEvent(key_down)) return;
  // The toolkit sends the character event for keys that type nothing too
  // (arrows, Home, End, page keys): lists and text fields move on it.
  {
    wxKeyEvent ch = MakeKey(wxEVT_CHAR, vk, shift, ctrl, focus);
    // Key codes name letters by their capitals, while a character event carries what is typed:
    // without shift, 65 becomes 97. Digits and special keys pass unchanged.
    if (ch.m_keyCode >= 'A' && ch.m_keyCode <= 'Z' && !shift) {
      ch.m_keyCode += 'a' - 'A';
      ch.m_uniChar = static_cast<wxChar>(ch.m_keyCode);
    }
    focus->HandleWindowEvent(ch);
  }
}

void Probe::KeyDown(int vk, bool shift, bool ctrl) { SendKey(vk, true, shift, ctrl); }
void Probe::KeyUp(int vk, bool shift, bool ctrl) { SendKey(vk, false, shift, ctrl); }

void Probe::Key(int vk, bool shift, bool ctrl) {
  // The window may close on the press; the release then goes nowhere.
  wxWindow* before = window_;
  SendKey(vk, true, shift, ctrl);
  // Only the address from before the press is compared, so a window destroyed meanwhile is not
  // touched. With a recorded box open, SendKey does not use the window either.
  if (before == TopModalWindow() || MessageBoxRecorder::BoxOpen()) SendKey(vk, false, shift, ctrl);
}

void Probe::Type(const std::string& letters) {
  for (char c : letters) {
    // A "c" becomes kVkA + 2; capitals and digits are sent as their own codes. Shift is never set,
    // and characters other than letters, digits and the space are left out.
    if (c >= 'a' && c <= 'z') Key(c - 'a' + kVkA);
    else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) Key(c);
    else if (c == ' ') Key(kVkSpace);
  }
}

bool Probe::DropFiles(int id, const std::vector<std::string>& paths) {
  // Id 0 means the window itself.
  wxWindow* target = id == 0 ? window_ : Control(id);
  if (!target) return false;
  auto* drop = dynamic_cast<wxFileDropTarget*>(target->GetDropTarget());
  if (!drop) return false;
  wxArrayString names;
  for (const auto& p : paths) names.Add(wxString::FromUTF8(p));
  // Calls the drop target directly at point (0, 0), without the enter and move calls of a real
  // drag; the answer is the target's own.
  return drop->OnDropFiles(0, 0, names);
}

void Probe::End(int code) {
  if (Dialog* d = dialog()) {
    d->EndDialog(code);
  } else if (auto* dlg = dynamic_cast<wxDialog*>(window_); dlg && dlg->IsModal()) {
    dlg->EndModal(code);
  }
}

bool Probe::Exists(int id) const { return Control(id) != nullptr; }

std::string Probe::Text(int id) const {
  if (Dialog* d = dialog()) return d->GetItemText(id);
  return TextOf(Control(id));
}

std::string Probe::Title() const { return window_ ? Utf8(window_->GetLabel()) : std::string(); }

bool Probe::Enabled(int id) const {
  wxWindow* c = Control(id);
  // The control's own setting, unlike Usable: a control that is enabled in a disabled dialog still
  // counts as enabled here.
  return c && c->IsThisEnabled();
}

bool Probe::Visible(int id) const {
  wxWindow* c = Control(id);
  return c && c->IsShown();
}

bool Probe::Checked(int id) const {
  wxWindow* c = Control(id);
  if (auto* cb = dynamic_cast<wxCheckBox*>(c)) return cb->GetValue();
  if (auto* rb = dynamic_cast<wxRadioButton*>(c)) return rb->GetValue();
  return false;
}

int Probe::Selection(int id) const {
  wxWindow* c = Control(id);
  if (auto* ch = dynamic_cast<wxChoice*>(c)) return ch->GetSelection();
  if (auto* lb = dynamic_cast<wxListBox*>(c)) return lb->GetSelection();
  if (auto* lc = dynamic_cast<wxListCtrl*>(c)) {
    // The first selected row; a list with several gives the lowest. The result is -1 when none is
    // selected.
    return static_cast<int>(lc->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED));
  }
  return -1;
}

std::vector<std::string> Probe::Items(int id) const {
  std::vector<std::string> items;
  wxWindow* c = Control(id);
  if (auto* ch = dynamic_cast<wxChoice*>(c)) {
    for (unsigned i = 0; i < ch->GetCount(); ++i) items.push_back(Utf8(ch->GetString(i)));
  } else if (auto* lb = dynamic_cast<wxListBox*>(c)) {
    for (unsigned i = 0; i < lb->GetCount(); ++i) items.push_back(Utf8(lb->GetString(i)));
  } else if (auto* lc = dynamic_cast<wxListCtrl*>(c)) {
    // Only the first column. Reading a row of a virtual list asks its RowSource for the text, so
    // this adds to ListWork::textsAsked.
    for (int i = 0; i < lc->GetItemCount(); ++i) items.push_back(Utf8(lc->GetItemText(i)));
  }
  return items;
}

int Probe::Pos(int id) const {
  wxWindow* c = Control(id);
  if (Dialog* d = dialog()) {
    if (dynamic_cast<wxScrollBar*>(c)) return d->GetScrollPos(id);
    return d->GetPos(id);
  }
  if (auto* g = dynamic_cast<wxGauge*>(c)) return g->GetValue();
  if (auto* s = dynamic_cast<wxSlider*>(c)) return s->GetValue();
  return 0;
}

bool Probe::Pressed(int id) const {
  Dialog* d = dialog();
  return d && d->IsButtonPressed(id);
}

// The code only chooses the kind of event; pos is the position after the scroll for every code. It
// is set on the control before the event goes out, so a handler finds the two in agreement.
bool Probe::Scroll(int id, ScrollCode code, int pos) {
  wxWindow* c = Control(id);
  if (!c) return false;
  wxEventType type = wxEVT_SCROLL_CHANGED;
  switch (code) {
    case ScrollCode::LineUp: type = wxEVT_SCROLL_LINEUP; break;
    case ScrollCode::LineDown: type = wxEVT_SCROLL_LINEDOWN; break;
    case ScrollCode::PageUp: type = wxEVT_SCROLL_PAGEUP; break;
    case ScrollCode::PageDown: type = wxEVT_SCROLL_PAGEDOWN; break;
    case ScrollCode::ThumbPosition: type = wxEVT_SCROLL_THUMBRELEASE; break;
    case ScrollCode::ThumbTrack: type = wxEVT_SCROLL_THUMBTRACK; break;
    case ScrollCode::Top: type = wxEVT_SCROLL_TOP; break;
    case ScrollCode::Bottom: type = wxEVT_SCROLL_BOTTOM; break;
    case ScrollCode::EndScroll: type = wxEVT_SCROLL_CHANGED; break;
  }
  int raw = pos;
  int orientation = wxHORIZONTAL;
  if (auto* s = dynamic_cast<wxSlider*>(c)) {
    s->SetValue(pos);
  } else if (auto* b = dynamic_cast<wxScrollBar*>(c)) {
    // The toolkit's scroll bars count from 0, so the number kept in the client data is taken off:
    // with 10 there, position 25 puts the thumb at 15. The event carries 15 as well.
    raw = pos - static_cast<int>(reinterpret_cast<std::intptr_t>(b->GetClientData()));
    b->SetThumbPosition(raw);
    orientation = b->IsVertical() ? wxVERTICAL : wxHORIZONTAL;
  } else {
    return false;
  }
  wxScrollEvent e(type, c->GetId(), raw, orientation);
  e.SetEventObject(c);
  c->GetEventHandler()->ProcessEvent(e);
  return true;
}

void Probe::LoseCapture() {
  if (!window_) return;
  // Released first, so that the handler of the lost-capture event finds the window without the
  // mouse, as after a real loss.
  if (window_->HasCapture()) window_->ReleaseMouse();
  wxMouseCaptureLostEvent e(window_->GetId());
  e.SetEventObject(window_);
  window_->GetEventHandler()->ProcessEvent(e);
}

void Probe::CloseBox() {
  // Close sends a close event, so the window's own handler decides whether it really closes.
  if (window_) window_->Close();
}

bool Probe::HasIcon() const {
  auto* top = dynamic_cast<wxTopLevelWindow*>(window_);
  return top && !top->GetIcons().IsEmpty();
}

bool Probe::IsDefault(int id) const {
  if (Dialog* d = dialog()) return d->DefaultButton() == id;
  auto* b = dynamic_cast<wxButton*>(Control(id));
  // For other windows the toolkit's default item is compared by address.
  return b && window_ && dynamic_cast<wxTopLevelWindow*>(window_) &&
         static_cast<wxTopLevelWindow*>(window_)->GetDefaultItem() == b;
}

wxWindow* Probe::Focus() const { return gtk::FocusedChild(window_); }

wxRect Probe::ScreenRect() const { return window_ ? window_->GetScreenRect() : wxRect(); }

wxSize Probe::ClientSize() const { return window_ ? window_->GetClientSize() : wxSize(); }

Canvas Probe::Painted() const {
  Dialog* d = dialog();
  return d ? d->PaintClient() : Canvas();
}

Canvas Probe::PaintedItem(int id) const {
  Dialog* d = dialog();
  return d ? d->PaintItem(id) : Canvas();
}

wxImage Probe::Screenshot() const {
  wxImage image;
  if (window_) gtk::DrawWindow(window_, &image);
  return image;
}

bool Probe::SaveScreenshot(const std::string& png_path) const {
  const wxImage image = Screenshot();
  // The image stays invalid when the probe has no window.
  if (!image.IsOk()) return false;
  return Canvas::FromImage(image).SavePng(png_path);
}

// ---------------------------------------------------------------------------
// MessageBoxRecorder

MessageBoxRecorder::MessageBoxRecorder() {
  // The installed function holds this object's address, so the recorder must stay in place until
  // its destructor puts the previous function back. Nested recorders must go in reverse order of
  // their making.
  previous_ = SetMessageBoxFunction([this](const MessageBoxRequest& r) { return Record(r); });
}

MessageBoxRecorder::~MessageBoxRecorder() { SetMessageBoxFunction(std::move(previous_)); }

MessageBoxRecorder& MessageBoxRecorder::Answer(int result, std::function<void()> while_open) {
  answers_.push_back(Scripted{result, std::move(while_open)});
  return *this;
}

std::vector<std::string> MessageBoxRecorder::texts() const {
  std::vector<std::string> t;
  for (const auto& b : boxes_) t.push_back(b.text);
  return t;
}

bool MessageBoxRecorder::BoxOpen() { return g_recorded_boxes_open > 0; }

int MessageBoxRecorder::Record(const MessageBoxRequest& r) {
  // Noted before the answer is looked up, so that the callback already finds this box in texts.
  boxes_.push_back(r);
  ++g_recorded_boxes_open;
  int result;
  if (next_answer_ < answers_.size()) {
    // The position advances before the callback runs: if the first answer's callback opens another
    // box, that box takes the second answer.
    Scripted& a = answers_[next_answer_++];
    if (a.while_open) a.while_open();
    result = a.result;
  } else {
    ++unscripted_;
    // Without a scripted answer the box agrees: Yes for Yes/No, and OK for the others, including
    // OK/Cancel. The count of such boxes lets a test notice them.
    result = r.buttons == MbButtons::YesNo ? kIdYes : kIdOk;
  }
  --g_recorded_boxes_open;
  return result;
}

bool UiAvailable() { return wxTheApp != nullptr && IsUiThread(); }

}  // namespace platform::ui::testing
