// The test driver of the window layer: runs a dialog modally inside a test
// and acts on it from inside its modal loop, as a user would.
//
//   ModalScript script;
//   script.Then([] { Probe::Active().Click(1000); })     // opens a nested dialog
//         .Then([] { Probe::Active().Key(kVkEscape); })  // acts on the nested one
//         .Then([] { Probe::Active().End(kIdOk); });
//   const int code = script.Run([&] { return dialog.DoModal(); });
//   EXPECT_TRUE(script.finished());
//
// Each step runs when the innermost modal loop is idle and the step before it
// has either returned or opened a nested modal loop (a dialog or message box),
// so a step that opens a dialog lets the next steps act on that dialog. A
// script that runs out of steps while a modal window is still open, or whose
// time limit passes, ends the open windows with kScriptAborted and reports it.
//
// Probe acts on one modal window through the toolkit's own event paths: clicks
// and selections raise the controls' events; keys travel the path of real keys
// (keyboard filters first, then the dialog, then the focused control); mouse
// events go to the window under the point. User-interface thread only.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <wx/image.h>

#include "platform/ui/dialog.h"
#include "platform/ui/keys.h"
#include "platform/ui/message_box.h"

class wxWindow;

namespace platform::ui::testing {

inline constexpr int kScriptAborted = -32000;

class ModalScript {
 public:
  ModalScript();
  ~ModalScript();
  ModalScript(const ModalScript&) = delete;
  ModalScript& operator=(const ModalScript&) = delete;

  ModalScript& Then(std::function<void()> step);
  // A step that waits (at every idle of the innermost loop) until condition
  // holds, e.g. for real input events or a worker thread's result.
  ModalScript& ThenWaitFor(std::function<bool()> condition);
  // Runs open (which shows a modal dialog and returns its result) with the
  // steps; returns open's result.
  int Run(const std::function<int()>& open,
          std::chrono::milliseconds limit = std::chrono::milliseconds(20000));

  // Every step ran and no window had to be ended by the script.
  bool finished() const { return problems_.empty() && next_ == steps_.size(); }
  const std::vector<std::string>& problems() const { return problems_; }
  size_t steps_run() const { return next_; }

 private:
  void OnIdle();
  void Abort(const std::string& why);

  struct Step {
    std::function<void()> action;
    std::function<bool()> until;
  };
  std::vector<Step> steps_;
  size_t next_ = 0;
  std::vector<const void*> running_loops_;  // loops of the steps still running
  std::vector<std::string> problems_;
  bool active_ = false;
  bool aborting_ = false;
  std::chrono::steady_clock::time_point deadline_;
  class IdleHook;
  IdleHook* hook_ = nullptr;
};

class Probe {
 public:
  explicit Probe(wxWindow* window) : window_(window) {}
  // The innermost modal window (a dialog or a message box).
  static Probe Active();

  wxWindow* window() const { return window_; }
  Dialog* dialog() const { return Dialog::FromWindow(window_); }
  bool ok() const { return window_ != nullptr; }

  // ---- Acting (false when the control is missing, hidden or disabled) ----
  bool Click(int id);                  // button, check box (toggles), radio button
  bool SelectIndex(int id, int index);  // list box or drop-down list, with its notification
  bool SetCheck(int id, bool checked);  // a check box click when the state differs
  bool SelectRow(int id, int row);      // list view
  bool ActivateRow(int id, int row);    // list view double-click
  // Mouse at a point of the window's client area (delivered to the
  // owner-painted area under the point, else to the dialog).
  void Mouse(MouseAction action, int x, int y, bool shift = false, bool ctrl = false);
  void Press(int x, int y, bool shift = false);  // left button down and up
  // Keys by virtual key code, through the path of real keys.
  void KeyDown(int vk, bool shift = false, bool ctrl = false);
  void KeyUp(int vk, bool shift = false, bool ctrl = false);
  void Key(int vk, bool shift = false, bool ctrl = false);  // down and up
  void Type(const std::string& letters);  // letters and digits, one Key each
  // Files dropped on a control (0: the dialog), delivered as after a real drop.
  bool DropFiles(int id, const std::vector<std::string>& paths);
  // A user's move of a slider or scroll bar: sets the position and sends the
  // notification of that code with it, as the toolkit does for a real move.
  bool Scroll(int id, ScrollCode code, int pos);
  // The mouse capture is taken away from the dialog (released, then the
  // capture-lost notification).
  void LoseCapture();
  // The close box of the window's title bar.
  void CloseBox();
  // Ends the window's modal loop with code.
  void End(int code);

  // ---- Reading ----
  bool Exists(int id) const;
  std::string Text(int id) const;  // edits: value; lists: selected item; others: label
  std::string Title() const;
  bool Enabled(int id) const;
  bool Visible(int id) const;
  bool Checked(int id) const;
  int Selection(int id) const;
  std::vector<std::string> Items(int id) const;
  int Pos(int id) const;  // progress bar, slider, scroll bar
  bool Pressed(int id) const;
  bool IsDefault(int id) const;
  bool HasIcon() const;  // the window has an icon
  wxWindow* Focus() const;
  wxRect ScreenRect() const;  // the window's frame on the screen
  wxSize ClientSize() const;

  // The dialog's client area as its OnPaint draws it (empty for windows that
  // are not a Dialog) and an owner-painted area as OnPaintItem draws it.
  Canvas Painted() const;
  Canvas PaintedItem(int id) const;
  // The whole window as the toolkit draws it (controls included).
  wxImage Screenshot() const;
  bool SaveScreenshot(const std::string& png_path) const;

 private:
  wxWindow* Control(int id) const;
  void SendKey(int vk, bool down, bool shift, bool ctrl);
  wxWindow* window_;
};

// Passes a key through the path of real keys while no window takes it: the
// keyboard filters see it exactly as they see real keys. For keys typed while
// a recorded (windowless) message box is "open".
void KeyWithoutWindow(int vk, bool down, bool shift = false);

// Replaces the message box function for its lifetime with a recorder that
// keeps every request and answers from a script; an unscripted box is
// answered with its first button (OK or Yes) and counted.
class MessageBoxRecorder {
 public:
  MessageBoxRecorder();
  ~MessageBoxRecorder();
  MessageBoxRecorder(const MessageBoxRecorder&) = delete;
  MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;

  // The next box answers result; while_open runs first, while the box is
  // "open" (keys typed then reach the keyboard filters as real keys would).
  MessageBoxRecorder& Answer(int result, std::function<void()> while_open = {});

  const std::vector<MessageBoxRequest>& boxes() const { return boxes_; }
  std::vector<std::string> texts() const;
  int unscripted() const { return unscripted_; }
  // True while a recorded box is being answered.
  static bool BoxOpen();

 private:
  struct Scripted {
    int result;
    std::function<void()> while_open;
  };
  int Record(const MessageBoxRequest& r);

  MessageBoxFunction previous_;
  std::vector<MessageBoxRequest> boxes_;
  std::vector<Scripted> answers_;
  size_t next_answer_ = 0;
  int unscripted_ = 0;
};

// ---- For test programs (platform_ui_testmain) ----

// True when the toolkit started (a display is there); window tests skip otherwise.
bool UiAvailable();
// The folder that screenshots of tests go to: <build folder>/screenshots,
// created on first use. Defined by platform_ui_testmain.
std::string ScreenshotDir();

}  // namespace platform::ui::testing

// Skips a window test when no display is available.
#define SELV_REQUIRE_UI()                                                   \
  do {                                                                      \
    if (!::platform::ui::testing::UiAvailable()) GTEST_SKIP() << "no display"; \
  } while (0)
