#include "filemanager/bounded_call.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include <sys/stat.h>

namespace filemanager {
namespace {

// Shared by the worker and the caller: the worker may outlive the caller.
struct Call {
  std::function<void()> work;
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;  // guarded by mutex

  void Run() {
    work();
    work = nullptr;  // what the work held goes with it, before the caller is told
    {
      std::lock_guard<std::mutex> hold(mutex);
      done = true;
    }
    ended.notify_all();
  }
};

// How often the caller looks at giveUp and the clock while it waits.
constexpr std::chrono::milliseconds kLook{50};

}  // namespace

bool RunBounded(std::function<void()> work, std::chrono::milliseconds wait, const std::function<bool()>& giveUp) {
  auto call = std::make_shared<Call>();
  call->work = std::move(work);
  try {
    std::thread([call] { call->Run(); }).detach();
  } catch (const std::system_error&) {
    call->Run();
    return true;
  }
  const auto start = std::chrono::steady_clock::now();
  std::unique_lock<std::mutex> hold(call->mutex);
  while (!call->done) {
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    if (waited >= wait) return false;
    if (giveUp) {
      hold.unlock();
      const bool stop = giveUp();
      hold.lock();
      if (stop && !call->done) return false;
    }
    call->ended.wait_for(hold, std::min(kLook, wait - waited));
  }
  return true;
}

FolderAnswer AskIsFolder(const std::string& path, std::chrono::milliseconds wait) {
  if (path.empty()) return FolderAnswer::kNotFolder;
  auto isFolder = std::make_shared<bool>(false);
  const bool answered = RunBounded(
      [path, isFolder] {
        struct stat st;
        *isFolder = ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
      },
      wait);
  if (!answered) return FolderAnswer::kNotAnswering;
  return *isFolder ? FolderAnswer::kFolder : FolderAnswer::kNotFolder;
}

}  // namespace filemanager
