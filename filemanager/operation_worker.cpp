#include "filemanager/operation_worker.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace filemanager {
namespace {

std::atomic<int> g_leftBehind{0};

// How long the waiting thread waits at a time before it looks at the worker
// state again.
constexpr std::chrono::milliseconds kSlice{20};

}  // namespace

// One run, shared by the worker and the thread that waits for it; the worker
// may outlive the waiter (and the window) while a file system hangs.
struct WorkerLink::Shared {
  struct Request {
    std::function<void()> fn;
    bool finished = false;  // guarded by mutex
  };
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::shared_ptr<Request>> requests;  // guarded by mutex
  bool done = false;                              // guarded by mutex
  bool released = false;                          // guarded by mutex: the waiter has given up
  bool inlineRun = false;                         // no thread: the work runs on the waiting thread
  std::atomic<bool> stop{false};
  std::function<void()> wake;  // touches nothing of the host
  bool progressPending = false;  // guarded by mutex, with the two below
  std::uint64_t progressTotal = 0;
  std::uint64_t progressDone = 0;
};

void WorkerLink::ShowProgress(std::uint64_t total, std::uint64_t done) {
  std::lock_guard<std::mutex> hold(m_shared->mutex);
  m_shared->progressPending = true;
  m_shared->progressTotal = total;
  m_shared->progressDone = done;
}

bool WorkerLink::Stopped() const { return m_shared->stop.load(); }

bool WorkerLink::OnWindow(const std::function<void()>& fn) {
  Shared& s = *m_shared;
  if (s.inlineRun) {
    if (s.stop.load()) return false;
    fn();
    return true;
  }
  auto request = std::make_shared<Shared::Request>();
  request->fn = fn;
  {
    std::lock_guard<std::mutex> hold(s.mutex);
    if (s.released || s.stop.load()) return false;
    s.requests.push_back(request);
  }
  s.changed.notify_all();
  if (s.wake) s.wake();
  std::unique_lock<std::mutex> hold(s.mutex);
  for (;;) {
    if (request->finished) return true;
    // A request the waiter has not taken yet is withdrawn once the operation
    // stops; one it has taken runs to its end on that thread.
    const auto queued = std::find(s.requests.begin(), s.requests.end(), request);
    if ((s.released || s.stop.load()) && queued != s.requests.end()) {
      s.requests.erase(queued);
      return false;
    }
    if (s.released && queued == s.requests.end() && !request->finished) return false;
    s.changed.wait_for(hold, kSlice);
  }
}

bool RunOffWindow(OperationHost& host, std::function<void(WorkerLink& link)> work,
                  std::chrono::milliseconds stopGrace) {
  auto shared = std::make_shared<WorkerLink::Shared>();
  shared->wake = host.WorkerWake();
  shared->stop = host.Worker().StopRequested();
  const auto body = [shared, work = std::move(work)] {
    WorkerLink link(shared);
    work(link);
    bool left;
    {
      std::lock_guard<std::mutex> hold(shared->mutex);
      shared->done = true;
      left = shared->released;
    }
    if (left) --g_leftBehind;
    shared->changed.notify_all();
    if (!left && shared->wake) shared->wake();
  };
  try {
    std::thread(body).detach();
  } catch (const std::system_error&) {
    // No thread to be had: the work runs here, as it always did.
    shared->inlineRun = true;
    body();
    return true;
  }

  using Clock = std::chrono::steady_clock;
  Clock::time_point stopSeen{};
  bool stopping = false;
  const auto noteStop = [&] {
    if (stopping || !host.Worker().StopRequested()) return;
    stopping = true;
    stopSeen = Clock::now();
    shared->stop = true;
    shared->changed.notify_all();
  };
  for (;;) {
    std::shared_ptr<WorkerLink::Shared::Request> request;
    bool progress = false;
    std::uint64_t total = 0, done = 0;
    bool ended = false;
    {
      // Progress and request taken together: progress the worker showed
      // before handing something over is shown before that runs.
      std::lock_guard<std::mutex> hold(shared->mutex);
      if (shared->progressPending) {
        progress = true;
        total = shared->progressTotal;
        done = shared->progressDone;
        shared->progressPending = false;
      }
      if (!shared->requests.empty()) {
        request = shared->requests.front();
        shared->requests.pop_front();
      } else if (shared->done) {
        ended = true;
      }
    }
    if (progress) host.SetProgress(total, done);
    if (ended) return true;
    if (request) {
      request->fn();
      // A stop asked for by what just ran is seen by the worker as it goes on.
      noteStop();
      {
        std::lock_guard<std::mutex> hold(shared->mutex);
        request->finished = true;
      }
      shared->changed.notify_all();
      continue;
    }
    noteStop();
    if (stopping && Clock::now() - stopSeen >= stopGrace) {
      std::lock_guard<std::mutex> hold(shared->mutex);
      if (shared->done) continue;  // it ended just now: take its requests' end as usual
      shared->released = true;
      shared->requests.clear();
      ++g_leftBehind;
      break;
    }
    if (!host.LetEventsThrough(kSlice)) {
      std::unique_lock<std::mutex> hold(shared->mutex);
      shared->changed.wait_for(hold, kSlice, [&] { return shared->done || !shared->requests.empty(); });
    }
  }
  shared->changed.notify_all();
  return false;
}

int WorkersLeftBehind() { return g_leftBehind.load(); }

}  // namespace filemanager
