// Reading a folder for the main dialog's list without letting a file system
// that no longer answers hold the window: the folder is resolved, cleared of
// abandoned temporaries and listed (ListFolderRows) on a worker thread, and
// the caller waits for it only while the read goes on answering. A listing
// never asks the file systems mounted on the folder's entries, so what can
// wait is the folder itself: a mount point of a dead mount the person opens,
// or a folder whose own file system stops answering.
//
// A read marks its progress as it goes (every few hundred entries listed,
// every few dozen headers read), so a big folder, or one on a slow share,
// is read however long it takes; only a read that shows no progress for the
// wait counts as not answering. While it waits, the caller is called back
// every few dozen milliseconds, so that it can keep its window live and show
// how far the read has come.
//
// A FolderReader belongs to one thread (the user-interface thread). A read
// given up on keeps its worker until the file system answers or the process
// ends; the worker then owns nothing of the caller's (it holds a copy of the
// key, wiped when it ends), and asking for the same folder again waits for
// that worker instead of starting another, and takes what it read if it
// ended no longer than the wait before (an older list may be stale, and the
// folder is read afresh).
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "filemanager/folder_row.h"

namespace filemanager {

struct FolderReading {
  enum class Outcome {
    kListed,        // rows hold the folder shown
    kNotListable,   // a folder that had to be listable could not be opened
    kNotAnswering,  // the read showed no progress for the wait
    kStopped,       // the caller stopped waiting (the read goes on)
  };
  Outcome outcome = Outcome::kNotAnswering;
  std::string shown;      // the folder to show (FolderToShow of the request)
  bool fellBack = false;  // the request was gone and its parent is shown
  std::vector<FolderRow> rows;
};

class FolderReader {
 public:
  // How long a read may go without a sign of progress (the folder resolved,
  // opened, a few hundred of its entries examined, a few dozen headers read)
  // before it counts as not answering.
  static constexpr std::chrono::milliseconds kDefaultNoAnswerWait{3000};
  // How often a waiting caller hears of the read.
  static constexpr std::chrono::milliseconds kWaitSlice{40};

  // What lists a folder's rows (ListFolderRows by default), calling progress
  // as it goes; it runs on the read's worker thread.
  using Lister = std::function<std::vector<FolderRow>(const std::string& folder, const unsigned char* key,
                                                      const std::function<void()>& progress)>;
  // The clock the wait is measured by (the steady clock by default); a read's
  // worker asks it too, when the read ends.
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  // Called on the waiting thread every kWaitSlice with the read's progress
  // marks so far; false stops the wait (kStopped).
  using WhileWaiting = std::function<bool(unsigned progress)>;

  explicit FolderReader(std::chrono::milliseconds noAnswerWait = kDefaultNoAnswerWait, Lister lister = {},
                        Clock clock = {});
  ~FolderReader();
  FolderReader(const FolderReader&) = delete;
  FolderReader& operator=(const FolderReader&) = delete;

  // Reads requested for the list under key (32 bytes): FolderToShow, then,
  // when the folder shown differs from clearedFolder, the abandoned
  // temporaries of replaced encrypted files removed from it, then its rows.
  // With mustList, a request whose folder (".." resolved) cannot be opened
  // gives kNotListable and no rows. A read of the same request given up on
  // earlier is waited for, or taken as it ended if it ended within the wait
  // before this call, instead of a new one.
  FolderReading Read(const std::string& requested, const unsigned char* key, bool mustList,
                     const std::string& clearedFolder, const WhileWaiting& whileWaiting = {});

  // Replaces the lister for the reads started from now on.
  void SetLister(Lister lister) { m_lister = std::move(lister); }

  // Reads given up on that have not ended yet.
  std::size_t ReadsUnderway() const;

 private:
  struct Job;
  enum class Waited { kEnded, kNoProgress, kStopped };
  Waited WaitFor(Job& job, const WhileWaiting& whileWaiting) const;
  std::chrono::milliseconds m_noAnswerWait;
  Lister m_lister;
  Clock m_clock;
  // Reads given up on, by request, until they are taken.
  std::vector<std::shared_ptr<Job>> m_waiting;
};

}  // namespace filemanager
