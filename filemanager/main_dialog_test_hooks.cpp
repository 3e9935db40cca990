// Two hooks for the end-to-end test, which runs the real program under a
// private X server and cannot drag files from another program onto it:
//   SELV_TEST_DROP=<path>    once the dialog is shown, the path is dropped on
//                            the folder list as a file manager would drop it;
//   SELV_TEST_REPORT=<file>  every time the list is filled, its labels are
//                            written to the file, one per line.
// Without these variables nothing here does anything. Neither hook reaches
// anything the user could not do or see in the window.
#include <cstdlib>
#include <fstream>

#include <unistd.h>

#include "filemanager/main_dialog.h"
#include "filemanager/resources/dialog_ids.h"

namespace filemanager {
namespace {

constexpr int kTestDropDelayMs = 500;

const char* HookValue(const char* name) {
  const char* value = std::getenv(name);
  return value && *value == '/' ? value : nullptr;
}

}  // namespace

void CSelvaneDlg::StartTestHooks() {
  if (HookValue("SELV_TEST_DROP")) SetTimer(kTestDropTimer, kTestDropDelayMs);
}

void CSelvaneDlg::RunTestDrop() {
  if (const char* path = HookValue("SELV_TEST_DROP")) OnDropFiles(IDC_FOLDER_LIST, {path});
}

void CSelvaneDlg::ReportRowsForTest() const {
  const char* report = HookValue("SELV_TEST_REPORT");
  if (!report) return;
  const std::string temp = std::string(report) + ".part";
  {
    std::ofstream out(temp, std::ios::trunc);
    for (const FolderRow& row : m_rows) out << row.text << "\n";
  }
  ::rename(temp.c_str(), report);
}

}  // namespace filemanager
