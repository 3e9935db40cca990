// The main dialog's folder watch: a thread that waits for changes of the
// shown folder in one-second slices and asks the user-interface thread for a
// reload, which follows a second later so that a burst of changes gives one.
#include <chrono>
#include <memory>
#include <utility>

#include "filemanager/bounded_call.h"
#include "filemanager/main_dialog.h"
#include "filemanager/questions.h"
#include "filemanager/resources/string_ids.h"
#include "platform/sys/folder_watch.h"
#include "platform/ui/app.h"

namespace filemanager {
namespace {

constexpr int kRefreshTimer = 1;
// The watch looks at its flags between waits of this length; a change is
// reported as soon as it happens.
constexpr int kWaitSliceMs = 250;
constexpr int kRetryMs = 1000;

}  // namespace

void CSelvaneDlg::StartFolderWatch() {
  if (m_folderThread.joinable()) return;
  m_stopFolderWatch = false;
  m_rearmWatch = true;
  m_folderThread = std::thread([this] { FolderWatchThread(); });
}

void CSelvaneDlg::StopFolderWatch() {
  m_stopFolderWatch = true;
  // The thread wakes at least once a second, never waits on a request to
  // this thread once the flag is set, and never waits for a file system (its
  // watch is set up on a worker), so the join is short.
  if (m_folderThread.joinable()) m_folderThread.join();
}

void CSelvaneDlg::RearmWatch() {
  {
    std::lock_guard<std::mutex> hold(m_watchMutex);
    m_watchFolder = m_currentFolder;
  }
  m_rearmWatch = true;
}

namespace {

// A watch being set up, shared by the watch thread and the worker that sets
// it up: the worker may outlive the thread while a file system hangs.
struct ArmedWatch {
  platform::FolderWatch watch;
  bool started = false;
};

}  // namespace

void CSelvaneDlg::FolderWatchThread() {
  std::shared_ptr<ArmedWatch> current;
  while (!m_stopFolderWatch) {
    if (m_rearmWatch.exchange(false)) {
      std::string folder;
      {
        std::lock_guard<std::mutex> hold(m_watchMutex);
        folder = m_watchFolder;
      }
      current.reset();
      // Setting up a watch looks the folder up, and a file system that no
      // longer answers holds that call in the kernel for as long as it
      // hangs. So it is set up on a worker, and this thread goes on hearing
      // its stop flag and the next folder: Exit never waits for it, and a
      // watch set up after all is dropped with its worker.
      auto armed = std::make_shared<ArmedWatch>();
      const bool answered = RunBounded([armed, folder] { armed->started = armed->watch.Start(folder); },
                                       kWaitWithoutLimit,
                                       [this] { return m_stopFolderWatch.load() || m_rearmWatch.load(); });
      if (!answered) continue;
      if (!armed->started) {
        // Tried again every second until the folder can be watched.
        m_rearmWatch = true;
        for (int slept = 0; slept < kRetryMs && !m_stopFolderWatch; slept += 50) {
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        continue;
      }
      current = std::move(armed);
    }
    // Every pass above arms a watch or goes round again; without one there
    // is nothing to wait on.
    if (!current) break;
    const platform::FolderWatch::WaitResult result = current->watch.Wait(kWaitSliceMs);
    if (m_stopFolderWatch) break;
    if (result == platform::FolderWatch::WaitResult::kChanged) {
      // While a drop or drag-out runs, it reloads the list itself when it ends.
      if (m_list.IsBusy()) {
        NoteChangeWhileBusy();
      } else {
        platform::ui::SendToUi([this] { ScheduleRefresh(); }, m_stopFolderWatch);
      }
    } else if (result == platform::FolderWatch::WaitResult::kError) {
      // A watch that cannot wait any more ends; the list then follows the
      // program's own operations and navigation only.
      break;
    }
  }
}

void CSelvaneDlg::ScheduleRefresh() {
  if (m_refreshPending || !IsOpen()) return;
  m_refreshPending = true;
  SetTimer(kRefreshTimer, kRefreshDelayMs);
}

void CSelvaneDlg::OnTimer(int timerId) {
  if (timerId == kRefreshTimer) {
    KillTimer(kRefreshTimer);
    m_refreshPending = false;
    // A drop or drag-out that started meanwhile reloads when it ends; an
    // open or a deletion reloads then too (ReloadIfMissed).
    if (m_list.IsBusy()) {
      NoteChangeWhileBusy();
      return;
    }
    ++m_watchRefreshes;
    OnRefreshList();
  } else if (timerId == kRecoveryTimer) {
    KillTimer(kRecoveryTimer);
    SettleAtStart();
  } else if (timerId == kStartNoticeTimer) {
    KillTimer(kStartNoticeTimer);
    const std::string folder = std::exchange(m_startNotAnswering, std::string());
    if (!folder.empty()) ShowFormattedErrorMessage(IDS_FOLDER_NOT_ANSWERING, {folder});
  } else if (timerId == kCloseRetryTimer) {
    KillTimer(kCloseRetryTimer);
    OnClose();
  }
}

void CSelvaneDlg::OnRefreshList() { ChangeFolder(m_currentFolder); }

void CSelvaneDlg::ReloadIfMissed() {
  if (!m_list.IsBusy() && RefreshMissed()) OnRefreshList();
}

}  // namespace filemanager
