#include "editor/startup.h"

#include <cerrno>

#include "editor/editor_dialog.h"
#include "editor/resources/ids.h"
#include "platform/sys/single_instance.h"
#include "platform/ui/message_box.h"
#include "platform/ui/string_table.h"

namespace editor {

namespace {

// Start-up boxes carry the program's name as their caption.
void StartupBox(int text_id) {
  platform::ui::MessageBoxRequest r;
  r.text = platform::ui::LoadString(text_id);
  r.caption = "sigil_crafter3";
  r.icon = platform::ui::MbIcon::Warning;
  platform::ui::ShowMessageBox(r);
}

}  // namespace

EditorRun RunEditor(const std::string& data_folder) {
  platform::SingleInstanceLock lock;
  const bool locked = lock.Acquire(data_folder, platform::SingleInstanceLock::kEditorKind);
  if (!locked && errno == EWOULDBLOCK) {
    StartupBox(IDS_ALREADY_RUNNING);
    return EditorRun::kAlreadyRunning;
  }
  // No lock could be taken at all (a lock file that is a link, a file system
  // without locks): another editor may be running unseen, so this one leaves
  // the recovery file to whoever owns it, and says so.
  if (!locked) StartupBox(IDS_NO_INSTANCE_LOCK);
  CSymbolEditorDlg dialog(data_folder, locked);
  dialog.DoModal();
  return EditorRun::kRan;
}

}  // namespace editor
