// Selvane with two hooks for the end-to-end test, which runs the real program
// under a private X server and cannot drag files from another program onto it:
//   SELV_TEST_DROP=<path>    once the dialog is shown, the path is dropped on
//                            the folder list as a file manager would drop it;
//   SELV_TEST_REPORT=<file>  every time the list is filled, its labels are
//                            written to the file, one per line.
// This program is built for the tests only; the Selvane that scripts/run
// builds and starts has no hooks at all.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "filemanager/app.h"
#include "filemanager/main_dialog.h"
#include "platform/ui/app.h"

namespace {

const char* HookValue(const char* name) {
  const char* value = std::getenv(name);
  return value && *value == '/' ? value : nullptr;
}

class EnvironmentHooks : public filemanager::DialogTestHooks {
 public:
  std::string DropPath() override {
    const char* path = HookValue("SELV_TEST_DROP");
    return path ? path : "";
  }
  void ListFilled(const std::vector<filemanager::FolderRow>& rows) override {
    const char* report = HookValue("SELV_TEST_REPORT");
    if (!report) return;
    const std::string temp = std::string(report) + ".part";
    {
      std::ofstream out(temp, std::ios::trunc);
      for (const filemanager::FolderRow& row : rows) out << row.text << "\n";
    }
    std::rename(temp.c_str(), report);
  }
};

}  // namespace

int main(int argc, char** argv) {
  static EnvironmentHooks hooks;
  filemanager::CSelvaneDlg::SetTestHooks(&hooks);
  return platform::ui::RunUiProgram(argc, argv, [] {
    filemanager::RegisterSelvaneResources();
    filemanager::CSelvaneApp app;
    return filemanager::ExitCodeFor(app.InitInstance());
  });
}
