/*
 * Starts and ends the wxWidgets toolkit and carries work between worker threads and the
 * user-interface thread. UiRuntime must exist before anything is posted; it records its thread and
 * then raises g_running, which the other functions check first. PostToUi queues a function and
 * returns, while SendToUi also waits for it through a shared state. The rest pumps events during
 * long waits and keeps a stack of the open modal windows.
 */
#include "platform/ui/app.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>

#include "platform/sys/language.h"
#include "platform/ui/gtk_access.h"

namespace platform::ui {
namespace {

// Our application object: no main frame, no command line of its own (tests
// pass their own flags), no main loop; the dialogs run their modal loops.
class UiApp : public wxApp {
 public:
  // Does not call the base version, which would parse the command line and reject flags it does
  // not know.
  bool OnInit() override { return true; }
};

std::thread::id g_ui_thread;
// Read by workers (PostToUi, SendToUi); set before and cleared after the
// toolkit runs.
std::atomic<bool> g_running{false};

void PrintAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                 const wxString& msg) {
  std::fprintf(stderr, "toolkit assertion %s failed at %s:%d in %s: %s\n", cond.utf8_str().data(),
               file.utf8_str().data(), line, func.utf8_str().data(), msg.utf8_str().data());
}

// The innermost window is last. The list does not own the windows and has no lock, so it must stay
// on one thread.
std::vector<wxWindow*>& ModalWindows() {
  static std::vector<wxWindow*> windows;
  return windows;
}

}  // namespace

UiRuntime::UiRuntime(int& argc, char** argv) {
  if (g_running) return;
  // Must happen before wxEntryStart, because GTK picks its backend when it starts. A backend the
  // user has chosen is kept.
  if (std::getenv("WAYLAND_DISPLAY") && std::getenv("DISPLAY") && !std::getenv("GDK_BACKEND")) {
    setenv("GDK_BACKEND", "x11", 0);
  }
  wxApp::SetInstance(new UiApp);
  if (!wxEntryStart(argc, argv)) return;
  if (!wxTheApp->CallOnInit()) {
    wxEntryCleanup();
    return;
  }
  // SetActiveTarget hands back the old target, which is then ours to delete.
  delete wxLog::SetActiveTarget(new wxLogStderr);
  wxSetAssertHandler(PrintAssert);
  wxInitAllImageHandlers();
  gtk::ApplyCompactStyle();
  // Set before g_running, so a thread that sees the flag raised also sees the right id.
  g_ui_thread = std::this_thread::get_id();
  g_running = true;
  ok_ = true;
}

UiRuntime::~UiRuntime() {
  if (!ok_) return;
  // Lowered first, so posts made from here on are turned away while the toolkit shuts down.
  g_running = false;
  wxEntryCleanup();
}

int RunUiProgram(int argc, char** argv, const std::function<int()>& body) {
  UiRuntime runtime(argc, argv);
  if (!runtime.ok()) {
    std::fprintf(stderr, "cannot start the window system (is DISPLAY set?)\n");
    return 1;
  }
  platform::SetCurrentLanguage(platform::SystemLanguage());
  return body();
}

bool IsUiThread() { return g_running && std::this_thread::get_id() == g_ui_thread; }

void PostToUi(std::function<void()> fn) {
  if (!g_running || !wxTheApp) return;
  wxTheApp->CallAfter(std::move(fn));
}

namespace {

// The stage goes from Pending to Running to Finished, or from Pending to Abandoned, and changes
// only under the mutex.
struct SendState {
  enum class Stage { Pending, Running, Finished, Abandoned };
  std::mutex mutex;
  std::condition_variable cv;
  Stage stage = Stage::Pending;
};

}  // namespace

// Runs fn on the user-interface thread and waits for it. Stop and timeout count only while fn has
// not started; after that the call waits for the end, so fn may use the caller's local variables.
// Called on the user-interface thread itself, it runs fn directly, since waiting for its own queue
// would block forever.
SendResult SendToUi(std::function<void()> fn, const std::atomic<bool>& stop,
                    std::chrono::milliseconds timeout) {
  if (IsUiThread()) {
    fn();
    return SendResult::Done;
  }
  if (!g_running || !wxTheApp) return SendResult::NoUi;
  using Clock = std::chrono::steady_clock;
  const bool bounded = timeout != std::chrono::milliseconds::max();
  // Adding the largest timeout to the current time would overflow, so "no limit" gets its own
  // deadline.
  const Clock::time_point deadline = bounded ? Clock::now() + timeout : Clock::time_point::max();

  // Shared, because an abandoned function is still queued and looks at the state after this call
  // has returned.
  auto state = std::make_shared<SendState>();
  PostToUi([state, fn = std::move(fn)] {
    {
      std::lock_guard<std::mutex> lock(state->mutex);
      if (state->stage == SendState::Stage::Abandoned) return;
      state->stage = SendState::Stage::Running;
    }
    fn();
    {
      std::lock_guard<std::mutex> lock(state->mutex);
      state->stage = SendState::Stage::Finished;
    }
    state->cv.notify_all();
  });

  std::unique_lock<std::mutex> lock(state->mutex);
  while (state->stage != SendState::Stage::Finished) {
    if (state->stage == SendState::Stage::Pending) {
      if (stop.load()) {
        state->stage = SendState::Stage::Abandoned;
        return SendResult::Stopped;
      }
      if (Clock::now() >= deadline) {
        state->stage = SendState::Stage::Abandoned;
        return SendResult::TimedOut;
      }
    }
    // Short slices: the stop flag is a plain atomic that nobody signals.
    Clock::time_point wake = Clock::now() + std::chrono::milliseconds(20);
    if (wake > deadline) wake = deadline;
    state->cv.wait_until(lock, wake);
  }
  return SendResult::Done;
}

void PumpOneEvent() {
  if (!g_running) return;
  wxEventLoopBase* loop = wxEventLoopBase::GetActive();
  // Dispatch would block with nothing pending, hence the check.
  if (loop && loop->Pending()) loop->Dispatch();
  if (wxTheApp) wxTheApp->ProcessPendingEvents();
}

namespace {
// The loop LetEventsThrough is dispatching in (user-interface thread only).
const void* g_waiting_loop = nullptr;
}  // namespace

bool LoopWaitsForWork(const void* loop) { return loop != nullptr && loop == g_waiting_loop; }

bool LetEventsThrough(std::chrono::milliseconds slice) {
  if (!g_running || !IsUiThread()) return false;
  wxEventLoopBase* loop = wxEventLoopBase::GetActive();
  if (!loop || !loop->IsRunning() || loop->IsYielding()) return false;
  // Kept and put back below, so a nested call does not clear the mark of the outer one.
  const void* outer = g_waiting_loop;
  g_waiting_loop = loop;
  // A timeout gives -1, which counts as success: the caller may go on waiting.
  const int dispatched = loop->DispatchTimeout(static_cast<unsigned long>(slice.count()));
  if (wxTheApp) wxTheApp->ProcessPendingEvents();
  g_waiting_loop = outer;
  // 0: the loop was asked to end; the wait must not spin on it.
  return dispatched != 0;
}

wxWindow* TopModalWindow() { return ModalWindows().empty() ? nullptr : ModalWindows().back(); }

int ModalDepth() { return static_cast<int>(ModalWindows().size()); }

ModalScope::ModalScope(wxWindow* window) : window_(window) { ModalWindows().push_back(window); }

ModalScope::~ModalScope() {
  auto& windows = ModalWindows();
  for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
    if (*it == window_) {
      // Turns the reverse iterator into a forward one for the same element. With A, B, A and
      // window A, the last A goes, and scopes may end out of order.
      windows.erase(std::next(it).base());
      break;
    }
  }
}

}  // namespace platform::ui
