// Dialogs built from templates (dialog_template.h): the one base class every
// dialog of both programs derives from. A Dialog object may live longer than
// its window: the window exists only during DoModal, which creates it from
// the template of the current language, calls OnInitDialog, runs the modal
// loop until EndDialog and returns EndDialog's code. Controls are reached by
// their template ids. Handlers are virtual functions; the defaults follow the
// classic dialog manager:
//   Enter     -> OnCommand(id of the focused push button, else of the default
//                button, else kIdOk) unless that button is disabled; the focus
//                a dialog takes at opening goes to the default button rather
//                than to another push button, so that only the person's own
//                move to another button takes Enter away from the default
//   Escape    -> OnCommand(kIdCancel)
//   close box -> OnClose() -> OnCommand(kIdCancel)
//   OnCommand(kIdOk) -> OnOK() -> EndDialog(kIdOk);
//   OnCommand(kIdCancel) -> OnCancel() -> EndDialog(kIdCancel)
// Every key first passes the keyboard filters (key_filter.h), then
// OnPreTranslateKey, then the handling above, then the focused control.
// User-interface thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <wx/bitmap.h>
#include <wx/font.h>
#include <wx/gdicmn.h>

#include "platform/ui/canvas.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/font.h"
#include "platform/ui/ids.h"
#include "platform/ui/keys.h"
#include "platform/ui/list_view.h"

class wxWindow;
class wxTimer;

namespace platform::ui {

// What happened to a control.
enum class Notify {
  Clicked,    // push button, check box, radio button
  SelChange,  // list box, drop-down list, list view selection
  DblClk,     // list box double-click; list view double-click or activation
  Changed,    // edit text changed by the user
  BeginDrag,  // list view: the user starts dragging selected rows
};

enum class MouseAction { LeftDown, LeftUp, LeftDClick, RightDown, RightUp, Move };

// A mouse event in the dialog's client coordinates (also over owner-painted
// areas, whose events the dialog receives).
struct MouseEvent {
  MouseAction action = MouseAction::Move;
  int x = 0;
  int y = 0;
  bool shift = false;
  bool ctrl = false;
  bool left = false;   // button held
  bool right = false;  // button held
};

enum class ScrollCode { LineUp, LineDown, PageUp, PageDown, ThumbPosition, ThumbTrack, Top, Bottom, EndScroll };

enum class CursorKind { Arrow, Wait, SizeAll, SizeNWSE, SizeNESW, SizeNS, SizeWE };

class DialogWindow;

class Dialog {
 public:
  // parent: the owner window; null uses the program's active window (the
  // innermost open modal window; none at start-up) unless SetNoOwner(true).
  // A dialog owned by an always-on-top window is kept on top too.
  explicit Dialog(int template_id, wxWindow* parent = nullptr);
  // A template given directly (tests, generated dialogs); it must outlive the Dialog.
  explicit Dialog(const DialogTemplate* dialog_template, wxWindow* parent = nullptr);
  virtual ~Dialog();
  Dialog(const Dialog&) = delete;
  Dialog& operator=(const Dialog&) = delete;

  // Returns EndDialog's code; -1 when there is no template for the id or the
  // dialog is open already.
  int DoModal();
  // Ends the modal loop after the running handler returns (at once when no
  // handler runs); called in OnInitDialog the window is never shown.
  void EndDialog(int code);
  // EndDialog was called and the modal loop has not ended yet.
  bool Ending() const { return window_ != nullptr && end_requested_; }

  bool IsOpen() const { return window_ != nullptr; }
  wxWindow* Window() const;
  static Dialog* FromWindow(wxWindow* window);
  int template_id() const { return template_id_; }

  void SetParent(wxWindow* parent) { parent_ = parent; }
  void SetNoOwner(bool no_owner) { no_owner_ = no_owner; }
  // Paint the whole client area in OnPaint (no background erasing). Call
  // before DoModal.
  void EnableClientPaint(bool on = true) { client_paint_ = on; }

  // ---- Controls by id (no effect and empty results for unknown ids) ----
  wxWindow* Item(int id) const;
  bool HasItem(int id) const { return Item(id) != nullptr; }
  std::string GetItemText(int id) const;
  void SetItemText(int id, const std::string& text);
  std::string GetTitle() const;
  void SetTitle(const std::string& title);
  void EnableItem(int id, bool enable);
  bool IsItemEnabled(int id) const;
  void ShowItem(int id, bool show);
  bool IsItemVisible(int id) const;
  bool IsChecked(int id) const;
  void SetChecked(int id, bool checked);
  void SetFocusItem(int id);

  // Push buttons.
  void SetDefaultButton(int id);
  int DefaultButton() const { return default_id_; }
  void SetButtonPressed(int id, bool pressed);  // the pushed-in look
  bool IsButtonPressed(int id) const { return pressed_.count(id) != 0; }

  // List boxes and drop-down lists.
  void ResetContent(int id);
  int AddString(int id, const std::string& text);  // index of the new item, -1 on failure
  int GetCount(int id) const;
  std::string GetString(int id, int index) const;
  int GetCurSel(int id) const;  // -1: none
  bool SetCurSel(int id, int index);  // -1 clears; no notification
  // First item that begins with prefix, letter case ignored; -1 when none.
  int FindStringPrefix(int id, const std::string& prefix) const;

  // Progress bars and sliders.
  void SetRange(int id, int min, int max);
  void SetPos(int id, int pos);
  int GetPos(int id) const;

  // Scroll bars: positions min..max, a page of page positions.
  void SetScrollInfo(int id, int min, int max, int page, int pos);
  int GetScrollPos(int id) const;

  ListView List(int id) const;
  void SetItemBitmap(int id, const wxBitmap& bitmap);

  // ---- Placement, in pixels of the dialog's client area ----
  void MoveItem(int id, int x, int y, int w = -1, int h = -1);
  Rect ItemRect(int id) const;
  wxSize ClientSize() const;
  BaseUnits base_units() const { return base_; }
  int DialogUnitsToPixelsX(int du) const { return platform::ui::DialogUnitsToPixelsX(du, base_); }
  int DialogUnitsToPixelsY(int du) const { return platform::ui::DialogUnitsToPixelsY(du, base_); }
  const wxFont& font() const { return font_; }

  // ---- Painting ----
  void Invalidate();
  void InvalidateItem(int id);
  void UpdateNow();
  // OnPaint into a new canvas of the client size, prefilled with the face colour.
  Canvas PaintClient();
  // OnPaintItem of an owner-painted area into a new canvas of its size.
  Canvas PaintItem(int id);

  // ---- Mouse, cursor, timers ----
  void CaptureMouse();
  void ReleaseMouse();
  bool HasMouseCapture() const;
  void SetCursor(CursorKind kind);
  // The icon of the dialog's window (title bar, task switcher); kept for
  // later openings. An empty bitmap removes it.
  void SetIcon(const wxBitmap& icon);
  void SetTimer(int timer_id, int milliseconds);
  void KillTimer(int timer_id);

 protected:
  // True: the first control that takes the keyboard focus (in template
  // order) gets it; false: the focus stays where OnInitDialog put it.
  virtual bool OnInitDialog() { return true; }
  virtual void OnCommand(int id, Notify code);
  virtual void OnOK() { EndDialog(kIdOk); }
  virtual void OnCancel() { EndDialog(kIdCancel); }
  virtual void OnClose() { OnCommand(kIdCancel, Notify::Clicked); }
  // The window is about to be destroyed (after the modal loop ended).
  virtual void OnDestroy() {}
  // Return true when the canvas was painted (the client area, see
  // EnableClientPaint; an owner-painted area).
  virtual bool OnPaint(Canvas& /*client*/) { return false; }
  virtual bool OnPaintItem(int /*id*/, Canvas& /*area*/) { return false; }
  virtual void OnMouse(const MouseEvent& /*event*/) {}
  // The mouse capture was taken away (another window grabbed the pointer, the
  // dialog lost the focus): a drag in progress must end here, since its button
  // release will not arrive.
  virtual void OnCaptureLost() {}
  // Sees each key press and release after the keyboard filters; true swallows it.
  virtual bool OnPreTranslateKey(const KeyInfo& /*key*/) { return false; }
  virtual void OnScroll(int /*id*/, ScrollCode /*code*/, int /*pos*/) {}
  virtual void OnTimer(int /*timer_id*/) {}
  // Files dropped on a control with kCtlAcceptFiles (or on the dialog with
  // kDlgAcceptFiles, id 0); delivered after the drop has completed.
  virtual void OnDropFiles(int /*id*/, const std::vector<std::string>& /*paths*/) {}

 private:
  friend class DialogWindow;
  friend class PaintArea;
  friend class FileDrop;
  void CreateControls(const DialogTemplate& t);
  void HandleEnter();
  void FocusFirstControl();
  int ToolkitId(int template_id);
  int TemplateIdOf(int toolkit_id) const;
  void ForgetWindow();
  // Closed drop-down lists of a dialog window as tall as their texts need (run
  // once the window shows; takes the window, not the dialog, which may be gone).
  static void FitDropDownLists(wxWindow* window);

  int template_id_ = 0;
  const DialogTemplate* explicit_template_ = nullptr;
  wxWindow* parent_ = nullptr;
  bool no_owner_ = false;
  bool client_paint_ = false;
  DialogWindow* window_ = nullptr;
  std::map<int, wxWindow*> items_;
  std::map<int, int> template_ids_;  // toolkit id -> template id, where they differ
  std::set<int> pressed_;
  std::map<int, std::unique_ptr<wxTimer>> timers_;
  std::vector<std::unique_ptr<wxTimer>> stopped_timers_;
  int default_id_ = 0;
  wxBitmap icon_;
  bool end_requested_ = false;
  int end_code_ = 0;
  wxFont font_;
  BaseUnits base_;
};

// Shows the wait cursor for its lifetime.
class WaitCursor {
 public:
  WaitCursor();
  ~WaitCursor();
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace platform::ui
