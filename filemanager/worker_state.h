// The state that the file manager's long operations share with the main
// dialog: what they are doing (the worker state) with the lock that guards it,
// the progress arithmetic, and the host interface through which an operation
// reaches the main dialog (progress display, status refresh, list reload and
// the one-event pump between chunks).
//
// No window code here: the main dialog implements OperationHost, tests use a
// fake. The operations themselves run on the user-interface thread; the lock
// also guards the edit-watch queues, which another thread touches.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace filemanager {

// What the long operations are doing. Operations read it after every chunk and
// stop on WORKER_CLOSE_REQUESTED or WORKER_STOP_REQUESTED.
enum WorkerState : int {
  WORKER_IDLE = 1,
  WORKER_ENCRYPTING = 2,
  WORKER_DECRYPTING = 3,
  WORKER_CLOSE_REQUESTED = 4,  // never reset by the end of an operation
  WORKER_STOP_REQUESTED = 5,
};

// m_workerState and m_lock of the main dialog. Every change is made under the
// lock; reads between chunks and by the status display take no lock (the value
// is atomic, so such a read sees either the old or the new state).
class WorkerStatus {
 public:
  // The dialog's critical section. It guards the state and the edit-watch
  // queues; hold it only around reading or changing them, never across a
  // wait, a sleep or a message sent to another thread.
  std::mutex& lock() { return lock_; }

  WorkerState Get() const { return state_.load(std::memory_order_acquire); }
  // Sets the state under the lock.
  void Set(WorkerState state);
  // For callers that already hold lock().
  void SetLocked(WorkerState state) { state_.store(state, std::memory_order_release); }

  // True when a running operation must stop at its next check.
  bool StopRequested() const {
    WorkerState s = Get();
    return s == WORKER_CLOSE_REQUESTED || s == WORKER_STOP_REQUESTED;
  }
  // The end of an operation: back to WORKER_IDLE unless a close was requested.
  // Returns true when the state was changed (the caller refreshes the status).
  bool FinishOperation();
  // The stop button: WORKER_STOP_REQUESTED, whatever the state was.
  void RequestStop() { Set(WORKER_STOP_REQUESTED); }
  // Exit or a window close during work.
  void RequestClose() { Set(WORKER_CLOSE_REQUESTED); }

 private:
  std::mutex lock_;
  std::atomic<WorkerState> state_{WORKER_IDLE};
};

// Progress position 0 to 100 for done bytes of total: done × 100 / total in
// floating point, truncated, at most 100; a total of 0 gives 0.
int ProgressPosition(std::uint64_t total, std::uint64_t done);

// The file name as the progress display shows it: its first 19 characters.
std::string ProgressFileName(const std::string& name);

// The status display of the main dialog as a function of the worker state.
struct StatusLook {
  bool busy = false;     // encrypting or decrypting
  int state_text_id = 0; // string id of the state text, 0 for none
};
StatusLook StatusLookFor(WorkerState state);

// What a long operation uses of the main dialog while it runs on the
// user-interface thread.
class OperationHost {
 public:
  virtual ~OperationHost() = default;
  virtual WorkerStatus& Worker() = 0;
  // Range 0..100, position 0, file name text = ProgressFileName(name).
  virtual void SetProgressText(const std::string& name) = 0;
  // Position = ProgressPosition(total, done).
  virtual void SetProgress(std::uint64_t total, std::uint64_t done) = 0;
  // Position 0, file name text emptied.
  virtual void EndProgress() = 0;
  // Redraws the status controls from the worker state at once.
  virtual void RefreshStatus() = 0;
  // Reloads the shown folder before returning.
  virtual void RefreshList() = 0;
  // Lets at most one waiting window event through (after every chunk).
  virtual void PumpOneEvent() = 0;
  // While a worker does the operation's work (RunOffWindow), the thread that
  // waits for it lets window events through for at most slice. False when
  // the host has no window to keep live there: the wait then just sleeps.
  virtual bool LetEventsThrough(std::chrono::milliseconds /*slice*/) { return false; }
  // What a worker calls to end such a wait early when it needs the waiting
  // thread. It must touch nothing of the host: a worker left behind may call
  // it after the host is gone. Empty: nothing to wake.
  virtual std::function<void()> WorkerWake() { return {}; }
  // Whether a worker's progress and per-chunk passes reach the host one by
  // one, in step with the work (a test that acts between two chunks): each
  // is then handed over and waited for. Otherwise the work never waits for
  // them: the waiting thread shows the latest progress as it comes by.
  virtual bool PassesInStep() const { return true; }
};

// A host for work that runs outside any window (reading a file back to check
// it, fuzzing): no progress, no list, no pump; stopped only through its own
// worker state.
class QuietOperationHost : public OperationHost {
 public:
  WorkerStatus& Worker() override { return worker_; }
  void SetProgressText(const std::string&) override {}
  void SetProgress(std::uint64_t, std::uint64_t) override {}
  void EndProgress() override {}
  void RefreshStatus() override {}
  void RefreshList() override {}
  void PumpOneEvent() override {}
  bool PassesInStep() const override { return false; }

 private:
  WorkerStatus worker_;
};

}  // namespace filemanager
