#include "editor/startup.h"

#include <cerrno>

#include "editor/editor_dialog.h"
#include "editor/resources/ids.h"
#include "platform/sys/single_instance.h"
#include "platform/ui/message_box.h"
#include "platform/ui/string_table.h"

namespace editor {

EditorRun RunEditor(const std::string& data_folder, const std::string& lock_folder) {
  platform::SingleInstanceLock lock;
  if (!lock.Acquire(data_folder, lock_folder, platform::SingleInstanceLock::kEditorKind) && errno == EWOULDBLOCK) {
    // Start-up boxes carry the program's name as their caption.
    platform::ui::MessageBoxRequest r;
    r.text = platform::ui::LoadString(IDS_ALREADY_RUNNING);
    r.caption = "sigil_crafter3";
    r.icon = platform::ui::MbIcon::Warning;
    platform::ui::ShowMessageBox(r);
    return EditorRun::kAlreadyRunning;
  }
  CSymbolEditorDlg dialog(data_folder);
  dialog.DoModal();
  return EditorRun::kRan;
}

}  // namespace editor
