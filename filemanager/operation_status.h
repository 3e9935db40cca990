// The piece of the main dialog that the long operations share: the worker
// state with its lock, the status controls that show it (state text 1547,
// Registration 1000, folder up 1521, stop 1545, progress bar 1544 with the
// file name 1546), the progress operations, the stop button and the request
// to reload the shown folder (sent or posted).
//
// The main dialog owns one COperationStatus, hands it to the folder list as
// its owner (OperationHost) and routes to it: the stop button (HandleCommand),
// every repaint of the status (UpdateStatus), and the reload of the list
// (SetRefreshListHandler). User-interface thread, except Worker(), whose lock
// the edit-watch thread also takes.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "filemanager/worker_state.h"
#include "platform/ui/dialog.h"

namespace filemanager {

class COperationStatus : public OperationHost {
 public:
  // dialog: the main dialog whose controls show the status (its window may
  // open and close; while it is closed the display calls do nothing).
  explicit COperationStatus(platform::ui::Dialog* dialog);
  ~COperationStatus() override;
  COperationStatus(const COperationStatus&) = delete;
  COperationStatus& operator=(const COperationStatus&) = delete;

  // m_workerState with m_lock.
  WorkerStatus& Worker() override { return m_worker; }

  void SetProgressText(const std::string& name) override;
  void SetProgress(std::uint64_t total, std::uint64_t done) override;
  void EndProgress() override;
  // The status refresh after a change of the worker state.
  void RefreshStatus() override { UpdateStatus(); }
  // WM_REFRESH_LIST sent: the list is reloaded before this returns.
  void RefreshList() override;
  // WM_REFRESH_LIST posted: the list is reloaded later on the user-interface
  // thread (callable from any thread; dropped if this object is gone).
  void PostRefreshList();
  // The per-chunk pass: at most one waiting event.
  void PumpOneEvent() override;
  // The window stays live while a worker does the work.
  bool LetEventsThrough(std::chrono::milliseconds slice) override;
  std::function<void()> WorkerWake() override;
  // In step only while a test acts between chunks (SetPassHookForTesting).
  bool PassesInStep() const override { return static_cast<bool>(m_passHook); }
  // For tests: called at every per-chunk pass before the waiting event is
  // let through, so that a test acts between two chunks of a drop or an open
  // (as an event let through there would) without depending on timing.
  void SetPassHookForTesting(std::function<void()> hook) { m_passHook = std::move(hook); }

  // The stop button: the running operation stops at its next check.
  void OnStop();
  // Routes the stop button; true when id was handled.
  bool HandleCommand(int id, platform::ui::Notify code);

  // Sets the status controls from the worker state (the dialog's paint
  // handling): the state text, enabled Registration and folder-up buttons in
  // the idle look, the stop button, progress bar and file name in the busy one.
  void UpdateStatus();

  // The reload of the shown folder (the dialog's OnRefreshList).
  void SetRefreshListHandler(std::function<void()> handler) { m_refreshList = std::move(handler); }
  // Whether the folder-up button may be enabled in the idle look (the shown
  // folder is not a drive root). Enabled when no function is set.
  void SetCanGoUp(std::function<bool()> canGoUp) { m_canGoUp = std::move(canGoUp); }
  // Whether the Registration button may be enabled in the idle look (not in
  // a session opened with the emergency KeyGlyph). Allowed by default.
  void SetRegistrationAllowed(bool allowed) { m_registrationAllowed = allowed; }

 private:
  platform::ui::Dialog* m_dialog;
  WorkerStatus m_worker;
  std::function<void()> m_refreshList;
  std::function<bool()> m_canGoUp;
  std::function<void()> m_passHook;
  bool m_registrationAllowed = true;
  // Posted reloads hold a weak reference and do nothing once this is gone.
  std::shared_ptr<COperationStatus*> m_alive;
};

}  // namespace filemanager
