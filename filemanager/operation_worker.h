// Doing a long operation's file-system work on a thread of its own, so that a
// file system that no longer answers (a network share whose server has gone,
// a stick whose driver hangs) never holds the window, and Stop and Exit work
// whatever the work waits on.
//
// RunOffWindow starts the work on a worker and waits for it on the calling
// thread (the user-interface thread for the main dialog), which keeps the
// window live meanwhile (OperationHost::LetEventsThrough) and runs what the
// worker hands it through its WorkerLink: questions, messages and progress,
// everything that touches a window or the host. Once the operation is asked
// to stop (the worker state), the worker sees it at its next check; a worker
// that has not ended within the grace (one stuck in the kernel) is left
// behind, as the folder reader leaves a hung read: it then owns nothing of
// the caller's, and nothing it hands over runs any more.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "filemanager/worker_state.h"

namespace filemanager {

// What the worker holds of the thread that waits for it. Worker thread only.
class WorkerLink {
 public:
  struct Shared;
  explicit WorkerLink(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {}

  // True once the operation must stop: Stop, Exit or a window close asked for
  // it, or the waiting thread has given up on this worker.
  bool Stopped() const;
  // Runs fn on the waiting thread and waits until it has run. False, without
  // running it, once the operation is stopping and fn has not started; fn may
  // then hold references to the caller's stack, as it never runs later.
  bool OnWindow(const std::function<void()>& fn);
  // The progress of the work (OperationHost::SetProgress), shown by the
  // waiting thread as it comes by; the work does not wait for it. Only the
  // latest value counts; it is shown before any later OnWindow runs.
  void ShowProgress(std::uint64_t total, std::uint64_t done);

 private:
  std::shared_ptr<Shared> m_shared;
};

// How long a worker that was asked to stop may take to end before the wait
// for it is given up.
inline constexpr std::chrono::milliseconds kWorkerStopGrace{1000};

// Runs work on a worker thread and waits for it as described above. True when
// the work ended; false when it was left behind after a stop. Whatever work
// captures it owns (by value or shared): the caller's objects must be reached
// only through link.OnWindow.
bool RunOffWindow(OperationHost& host, std::function<void(WorkerLink& link)> work,
                  std::chrono::milliseconds stopGrace = kWorkerStopGrace);

// Workers left behind that have not ended yet (for tests).
int WorkersLeftBehind();

}  // namespace filemanager
