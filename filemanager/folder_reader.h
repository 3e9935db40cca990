// Reading a folder for the main dialog's list without letting a file system
// that no longer answers hold the window: the folder is resolved, cleared of
// abandoned temporaries and listed (ListFolderRows) on a worker thread, and
// the caller waits for it only while the read goes on answering. A listing
// never asks the file systems mounted on the folder's entries, so what can
// wait is the folder itself: a mount point of a dead mount the person opens,
// or a folder whose own file system stops answering.
//
// A FolderReader belongs to one thread (the user-interface thread). A read
// given up on keeps its worker until the file system answers or the process
// ends; the worker then owns nothing of the caller's (it holds a copy of the
// key, wiped when it ends), and asking for the same folder again waits for
// that worker instead of starting another; once it has ended, the folder is
// read afresh.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "filemanager/folder_row.h"

namespace filemanager {

struct FolderReading {
  enum class Outcome {
    kListed,        // rows hold the folder shown
    kNotListable,   // a folder that had to be listable could not be opened
    kNotAnswering,  // the read stopped answering within the wait
  };
  Outcome outcome = Outcome::kNotAnswering;
  std::string shown;      // the folder to show (FolderToShow of the request)
  bool fellBack = false;  // the request was gone and its parent is shown
  std::vector<FolderRow> rows;
};

class FolderReader {
 public:
  // How long a read may go without a sign of progress (the folder resolved,
  // opened and read, one more file's header read) before it counts as not
  // answering.
  static constexpr std::chrono::milliseconds kDefaultNoAnswerWait{3000};

  explicit FolderReader(std::chrono::milliseconds noAnswerWait = kDefaultNoAnswerWait);
  ~FolderReader();
  FolderReader(const FolderReader&) = delete;
  FolderReader& operator=(const FolderReader&) = delete;

  // Reads requested for the list under key (32 bytes): FolderToShow, then,
  // when the folder shown differs from clearedFolder, the abandoned
  // temporaries of replaced encrypted files removed from it, then its rows.
  // With mustList, a request whose folder (".." resolved) cannot be opened
  // gives kNotListable and no rows.
  FolderReading Read(const std::string& requested, const unsigned char* key, bool mustList,
                     const std::string& clearedFolder);

 private:
  struct Job;
  // Waits for job while it makes progress; true once it has ended.
  bool WaitFor(Job& job) const;
  std::chrono::milliseconds m_noAnswerWait;
  // Reads given up on that have not ended yet, by request.
  std::vector<std::shared_ptr<Job>> m_waiting;
};

}  // namespace filemanager
