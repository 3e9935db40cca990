// Application start and the run loop of the window layer. Both programs are a
// single modal dialog: main() calls RunUiProgram with a body that runs the
// dialog (Dialog::DoModal) and returns the exit code; there is no main frame
// and no main loop besides the modal loops of the dialogs. Tests initialise the
// toolkit once with UiRuntime (platform_ui_testmain does it for them).
#pragma once

#include <atomic>
#include <chrono>
#include <functional>

class wxWindow;

namespace platform::ui {

// Initialises the toolkit for the lifetime of the object (at most one at a
// time): our application object, log messages and toolkit assertions to the
// standard error stream instead of message boxes, the compact control style.
// On a Wayland session with an X server at hand the X11 backend is chosen, so
// that dialogs can be placed and kept above others.
class UiRuntime {
 public:
  UiRuntime(int& argc, char** argv);
  ~UiRuntime();
  UiRuntime(const UiRuntime&) = delete;
  UiRuntime& operator=(const UiRuntime&) = delete;
  // False when the toolkit could not start (no display).
  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
};

// Starts the toolkit, fixes the program's language from the environment
// (platform::SetCurrentLanguage(platform::SystemLanguage())), runs body and
// returns its result; 1 when the toolkit cannot start.
int RunUiProgram(int argc, char** argv, const std::function<int()>& body);

// True on the thread that started the toolkit.
bool IsUiThread();

// Runs fn later on the user-interface thread; callable from any thread.
// Dropped when the toolkit is not running.
void PostToUi(std::function<void()> fn);

enum class SendResult { Done, Stopped, TimedOut, NoUi };

// Runs fn on the user-interface thread and waits until it has run. The wait is
// abandoned when stop becomes true or the timeout passes while fn has not yet
// started; fn is then never run. Once fn has started, the call waits for it to
// end. Called on the user-interface thread itself, fn runs at once (Done).
// A worker whose stop flag the user-interface thread sets before joining it
// therefore never deadlocks.
SendResult SendToUi(std::function<void()> fn, const std::atomic<bool>& stop,
                    std::chrono::milliseconds timeout = std::chrono::milliseconds::max());

// Lets exactly one waiting window event through (if one is waiting), then the
// closures posted with PostToUi. For the per-chunk pass of long work on the
// user-interface thread. Never blocks.
void PumpOneEvent();

// Keeps the windows live while the user-interface thread waits for work done
// on another thread: lets the waiting window events through, blocking up to
// slice for the first one, then the closures posted with PostToUi (a post
// ends the block early). Runs in the innermost event loop, as PumpOneEvent
// does. False, at once, when there is no event loop to take events from, or
// when that loop is ending: the caller then waits in its own way.
bool LetEventsThrough(std::chrono::milliseconds slice);
// True while LetEventsThrough lets events through in loop (an event loop of
// the toolkit): that loop is not idle but waiting for work, so the test
// driver runs no step of its script in it.
bool LoopWaitsForWork(const void* loop);

// The modal windows now open (dialogs and message boxes), innermost last.
// TopModalWindow is null when none is open.
wxWindow* TopModalWindow();
int ModalDepth();

// Marks a window as modal for its lifetime (used by Dialog and message boxes).
class ModalScope {
 public:
  explicit ModalScope(wxWindow* window);
  ~ModalScope();
  ModalScope(const ModalScope&) = delete;
  ModalScope& operator=(const ModalScope&) = delete;

 private:
  wxWindow* window_;
};

}  // namespace platform::ui
