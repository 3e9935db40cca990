#include "filemanager/folder_reader.h"

#include <algorithm>
#include <array>
#include <atomic>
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
  Lister lister;
  Clock clock;

  // Marks of progress: counted without a lock, looked at by the waiter once
  // a slice, so that a read of many entries costs the waiter nothing per entry.
  std::atomic<unsigned> progress{0};
  std::mutex mutex;
  std::condition_variable changed;
  bool done = false;     // guarded by mutex
  FolderReading result;  // guarded by mutex, final once done
  std::chrono::steady_clock::time_point endedAt;  // guarded by mutex, set once done

  void Tick() { progress.fetch_add(1, std::memory_order_relaxed); }

  bool Done() {
    std::lock_guard<std::mutex> hold(mutex);
    return done;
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
      Tick();
      const std::function<void()> tick = [this] { Tick(); };
      r.rows = lister ? lister(r.shown, key.data(), tick) : ListFolderRows(r.shown, key.data(), tick);
      r.outcome = FolderReading::Outcome::kListed;
    }
    ::explicit_bzero(key.data(), key.size());
    const auto ended = clock();
    {
      std::lock_guard<std::mutex> hold(mutex);
      result = std::move(r);
      endedAt = ended;
      done = true;
    }
    changed.notify_all();
  }
};

FolderReader::FolderReader(std::chrono::milliseconds noAnswerWait, Lister lister, Clock clock)
    : m_noAnswerWait(noAnswerWait), m_lister(std::move(lister)), m_clock(std::move(clock)) {
  if (!m_clock) m_clock = [] { return std::chrono::steady_clock::now(); };
}

FolderReader::~FolderReader() = default;

FolderReader::Waited FolderReader::WaitFor(Job& job, const WhileWaiting& whileWaiting) const {
  unsigned seen = job.progress.load(std::memory_order_relaxed);
  auto lastMove = m_clock();
  for (;;) {
    {
      std::unique_lock<std::mutex> hold(job.mutex);
      if (job.changed.wait_for(hold, kWaitSlice, [&] { return job.done; })) return Waited::kEnded;
    }
    const unsigned now = job.progress.load(std::memory_order_relaxed);
    if (now != seen) {
      seen = now;
      lastMove = m_clock();
    } else if (m_clock() - lastMove >= m_noAnswerWait) {
      return job.Done() ? Waited::kEnded : Waited::kNoProgress;
    }
    if (whileWaiting && !whileWaiting(now)) return job.Done() ? Waited::kEnded : Waited::kStopped;
  }
}

std::size_t FolderReader::ReadsUnderway() const {
  return static_cast<std::size_t>(
      std::count_if(m_waiting.begin(), m_waiting.end(), [](const std::shared_ptr<Job>& job) { return !job->Done(); }));
}

FolderReading FolderReader::Read(const std::string& requested, const unsigned char* key, bool mustList,
                                 const std::string& clearedFolder, const WhileWaiting& whileWaiting) {
  FolderReading givenUp;
  givenUp.shown = requested;
  const auto sameRequest = [&](const std::shared_ptr<Job>& j) {
    return j->requested == requested && j->mustList == mustList;
  };
  // What reads of other folders gave once they ended is of no more use: the
  // person has gone elsewhere. What a read of this folder gave is used only
  // if it ended within the wait before this ask; older, the folder may have
  // changed since, and it is read afresh.
  const auto now = m_clock();
  const auto stale = [&](const std::shared_ptr<Job>& j) {
    std::lock_guard<std::mutex> hold(j->mutex);
    return j->done && (!sameRequest(j) || now - j->endedAt > m_noAnswerWait);
  };
  std::erase_if(m_waiting, stale);

  // A read of the same folder under way for another kind of request is
  // waited for first: one folder is never read by two workers at once (a
  // file system that comes back after a hang may answer two listings of one
  // folder at once with nothing), and a mount that hangs holds one thread.
  const auto other = std::find_if(m_waiting.begin(), m_waiting.end(), [&](const std::shared_ptr<Job>& j) {
    return j->requested == requested && !sameRequest(j) && !j->Done();
  });
  if (other != m_waiting.end()) {
    const Waited waited = WaitFor(**other, whileWaiting);
    if (waited != Waited::kEnded) {
      givenUp.outcome =
          waited == Waited::kStopped ? FolderReading::Outcome::kStopped : FolderReading::Outcome::kNotAnswering;
      return givenUp;
    }
  }

  std::shared_ptr<Job> job;
  // The same folder asked for again takes the read under way (or ended) for
  // it: a folder that takes long is read once, and a mount that hangs holds
  // one thread however often it is asked for.
  const auto same = std::find_if(m_waiting.begin(), m_waiting.end(), sameRequest);
  if (same != m_waiting.end()) {
    job = *same;
    m_waiting.erase(same);
  } else {
    job = std::make_shared<Job>();
    job->requested = requested;
    std::memcpy(job->key.data(), key, job->key.size());
    job->mustList = mustList;
    job->clearedFolder = clearedFolder;
    job->lister = m_lister;
    job->clock = m_clock;
    try {
      std::thread([job] { job->Run(); }).detach();
    } catch (const std::system_error&) {
      job->Run();  // no thread to be had: read here, as the list always was
    }
  }
  const Waited waited = WaitFor(*job, whileWaiting);
  if (waited == Waited::kEnded) {
    std::lock_guard<std::mutex> hold(job->mutex);
    return std::move(job->result);
  }
  m_waiting.push_back(job);
  givenUp.outcome =
      waited == Waited::kStopped ? FolderReading::Outcome::kStopped : FolderReading::Outcome::kNotAnswering;
  return givenUp;
}

}  // namespace filemanager
