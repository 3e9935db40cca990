// Questions that may reach a file system that no longer answers (a network
// share whose server has gone, a FUSE driver that hangs), asked so that it
// cannot hold the caller: the question runs on a worker thread of its own and
// the caller waits for it only as long as it chooses. A call stuck in the
// kernel cannot be taken back; its worker is left behind, owning only what
// the question handed it, and ends when the file system answers again or
// with the process.
//
// Any thread may use these; the window's thread uses them for every question
// of the start folder, the folder watch's thread to arm its watch.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace filemanager {

// Runs work on a worker thread and waits until it has ended, until wait has
// passed, or until giveUp (when given; looked at every 50 ms) says so.
// True when work ended in that time (what it wrote is then visible to the
// caller); false otherwise, and the worker goes on alone: work must hold
// everything it uses (copies, shared pointers), never the caller's objects.
// When no thread can be started, work runs on the calling thread.
bool RunBounded(std::function<void()> work, std::chrono::milliseconds wait, const std::function<bool()>& giveUp = {});

// No limit on the wait: RunBounded then ends only with work or giveUp.
inline constexpr std::chrono::milliseconds kWaitWithoutLimit = std::chrono::milliseconds::max();

enum class FolderAnswer {
  kFolder,        // the path is a folder (a link to one counts)
  kNotFolder,     // missing, not a folder, or not to be reached (no right)
  kNotAnswering,  // no answer within the wait
};

// Whether path names a folder, asked (stat) on a worker within wait.
FolderAnswer AskIsFolder(const std::string& path, std::chrono::milliseconds wait);

}  // namespace filemanager
