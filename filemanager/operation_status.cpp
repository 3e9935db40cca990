/*
 * Turns the state of the long operation into what the dialog's controls show, and passes stop and
 * reload requests on. An operation names a file, reports its bytes and ends the progress, while
 * the worker state alone decides which controls are visible or enabled. That state is repainted
 * only when UpdateStatus runs, so a change to it must be followed by that call.
 */
#include "filemanager/operation_status.h"

#include "filemanager/resources/dialog_ids.h"
#include "platform/ui/app.h"
#include "platform/ui/string_table.h"

namespace filemanager {

COperationStatus::COperationStatus(platform::ui::Dialog* dialog)
    : m_dialog(dialog), m_alive(std::make_shared<COperationStatus*>(this)) {}

COperationStatus::~COperationStatus() = default;

void COperationStatus::SetProgressText(const std::string& name) {
  m_dialog->SetRange(IDC_PROGRESS, 0, 100);
  m_dialog->SetPos(IDC_PROGRESS, 0);
  m_dialog->SetItemText(IDC_FILE_NAME_TEXT, ProgressFileName(name));
}

void COperationStatus::SetProgress(std::uint64_t total, std::uint64_t done) {
  m_dialog->SetPos(IDC_PROGRESS, ProgressPosition(total, done));
}

void COperationStatus::EndProgress() {
  m_dialog->SetPos(IDC_PROGRESS, 0);
  m_dialog->SetItemText(IDC_FILE_NAME_TEXT, "");
}

void COperationStatus::RefreshList() {
  if (m_refreshList) m_refreshList();
}

void COperationStatus::PostRefreshList() {
  // The task captures this weak reference, not the object. Locking it keeps only the pointer cell
  // alive, so the object must be destroyed on the user-interface thread, where the task runs.
  std::weak_ptr<COperationStatus*> alive = m_alive;
  platform::ui::PostToUi([alive] {
    if (auto self = alive.lock()) (*self)->RefreshList();
  });
}

void COperationStatus::PumpOneEvent() {
  if (m_passHook) m_passHook();
  platform::ui::PumpOneEvent();
}

bool COperationStatus::LetEventsThrough(std::chrono::milliseconds slice) {
  return platform::ui::LetEventsThrough(slice);
}

std::function<void()> COperationStatus::WorkerWake() {
  // Captures nothing, so the returned function may outlive this object.
  return [] { platform::ui::PostToUi([] {}); };
}

void COperationStatus::OnStop() {
  // Requested before the repaint, so that the controls are set from the state after the request.
  m_worker.RequestStop();
  UpdateStatus();
}

bool COperationStatus::HandleCommand(int id, platform::ui::Notify code) {
  if (id != IDC_STOP || code != platform::ui::Notify::Clicked) return false;
  OnStop();
  return true;
}

void COperationStatus::UpdateStatus() {
  // Read without the lock: every change happens on this thread.
  const StatusLook look = StatusLookFor(m_worker.Get());
  const bool idle = !look.busy;
  m_dialog->EnableItem(IDC_REGISTRATION, idle && m_registrationAllowed);
  // With no function set, idle alone enables the button.
  m_dialog->EnableItem(IDC_FOLDER_UP, idle && (!m_canGoUp || m_canGoUp()));
  m_dialog->EnableItem(IDC_STOP, look.busy);
  m_dialog->ShowItem(IDC_STOP, look.busy);
  m_dialog->ShowItem(IDC_PROGRESS, look.busy);
  m_dialog->ShowItem(IDC_FILE_NAME_TEXT, look.busy);
  m_dialog->SetItemText(IDC_STATE_TEXT, look.state_text_id ? platform::ui::LoadString(look.state_text_id) : "");
}

}  // namespace filemanager
