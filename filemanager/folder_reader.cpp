#include "filemanager/folder_reader.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include <dirent.h>
#include <string.h>

#include "filemanager/folder_display.h"
#include "platform/sys/file.h"

namespace filemanager {

// One read, shared by the worker and the reader that waits for it: the
// worker may outlive the reader (and the dialog) while a file system hangs.
struct FolderReader::Job {
  std::string requested;
  std::array<unsigned char, 32> key{};
  bool mustList = false;
  std::string clearedFolder;

  std::mutex mutex;
  std::condition_variable changed;
  unsigned progress = 0;  // guarded by mutex
  bool done = false;      // guarded by mutex
  FolderReading result;   // guarded by mutex, final once done

  void Tick() {
    {
      std::lock_guard<std::mutex> hold(mutex);
      ++progress;
    }
    changed.notify_all();
  }

  void Run() {
    FolderReading r;
    const std::string target = ResolveParentRow(requested);
    if (mustList) {
      DIR* dir = ::opendir(target.c_str());
      if (dir) ::closedir(dir);
      if (!dir) r.outcome = FolderReading::Outcome::kNotListable;
    }
    if (r.outcome != FolderReading::Outcome::kNotListable) {
      r.shown = FolderToShow(requested, &r.fellBack);
      Tick();
      if (r.shown != clearedFolder) platform::RemoveAbandonedTemporaries(r.shown);
      r.rows = ListFolderRows(r.shown, key.data(), [this] { Tick(); });
      r.outcome = FolderReading::Outcome::kListed;
    }
    ::explicit_bzero(key.data(), key.size());
    {
      std::lock_guard<std::mutex> hold(mutex);
      result = std::move(r);
      done = true;
    }
    changed.notify_all();
  }
};

FolderReader::FolderReader(std::chrono::milliseconds noAnswerWait) : m_noAnswerWait(noAnswerWait) {}

FolderReader::~FolderReader() = default;

bool FolderReader::WaitFor(Job& job) const {
  std::unique_lock<std::mutex> hold(job.mutex);
  for (;;) {
    const unsigned seen = job.progress;
    const bool moved = job.changed.wait_for(hold, m_noAnswerWait, [&] { return job.done || job.progress != seen; });
    if (job.done) return true;
    if (!moved) return false;
  }
}

FolderReading FolderReader::Read(const std::string& requested, const unsigned char* key, bool mustList,
                                 const std::string& clearedFolder) {
  FolderReading notAnswering;
  notAnswering.outcome = FolderReading::Outcome::kNotAnswering;
  notAnswering.shown = requested;
  // Reads given up on earlier that have ended since are of no more use: what
  // they read is as old as the wait for them.
  const auto ended = [](const std::shared_ptr<Job>& job) {
    std::lock_guard<std::mutex> hold(job->mutex);
    return job->done;
  };
  std::erase_if(m_waiting, ended);
  // The same folder asked for again waits for the read that hangs already,
  // and is read afresh only once that one has ended: a mount that hangs
  // holds one thread, however often it is asked for.
  const auto same = std::find_if(m_waiting.begin(), m_waiting.end(), [&](const std::shared_ptr<Job>& j) {
    return j->requested == requested && j->mustList == mustList;
  });
  if (same != m_waiting.end()) {
    if (!WaitFor(**same)) return notAnswering;
    m_waiting.erase(same);
  }

  auto job = std::make_shared<Job>();
  job->requested = requested;
  std::memcpy(job->key.data(), key, job->key.size());
  job->mustList = mustList;
  job->clearedFolder = clearedFolder;
  try {
    std::thread([job] { job->Run(); }).detach();
  } catch (const std::system_error&) {
    job->Run();  // no thread to be had: read here, as the list always was
  }
  if (WaitFor(*job)) {
    std::lock_guard<std::mutex> hold(job->mutex);
    return std::move(job->result);
  }
  m_waiting.push_back(job);
  return notAnswering;
}

}  // namespace filemanager
