// Selvane with three hooks for the end-to-end test, which runs the real program
// under a private X server and cannot drag files from another program onto it:
//   SELV_TEST_DROP=<path>    once the dialog is shown, the path is dropped on
//                            the folder list as a file manager would drop it;
//   SELV_TEST_REPORT=<file>  every time the list shows other rows, their
//                            labels are written to the file, one per line;
//   SELV_TEST_MESSAGES=<file> the text of every message box is added to the
//                            file, followed by a line "--", before the box
//                            shows as usual (the test reads what it says);
//   SELV_TEST_BUSY=<file>    whenever the list turns busy (a drop or a
//                            drag-out runs) or idle again, as the window's
//                            thread sees it, "busy" or "idle" is written.
// The hooks live here only, around the dialog that start-up runs: Selvane
// itself is built without any of this code.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <wx/timer.h>

#include "filemanager/app.h"
#include "filemanager/main_dialog.h"
#include "platform/ui/app.h"
#include "platform/ui/message_box.h"

namespace {

const char* HookValue(const char* name) {
  const char* value = std::getenv(name);
  return value && *value == '/' ? value : nullptr;
}

void Report(const std::vector<filemanager::FolderRow>& rows) {
  const char* report = HookValue("SELV_TEST_REPORT");
  if (!report) return;
  const std::string temp = std::string(report) + ".part";
  {
    std::ofstream out(temp, std::ios::trunc);
    for (const filemanager::FolderRow& row : rows) out << row.text << "\n";
  }
  std::rename(temp.c_str(), report);
}

// Runs the dialog with the hooks: a timer looks at the rows every 50 ms and
// drops the path once, half a second after the dialog shows, and tells
// whether the list is busy.
int RunWithHooks(filemanager::CSelvaneDlg& dialog) {
  constexpr int kTickMs = 50;
  constexpr int kDropAfterTicks = 10;
  int ticks = 0;
  bool dropped = HookValue("SELV_TEST_DROP") == nullptr;
  std::vector<std::string> reported;
  bool reportedOnce = false;
  int busyShown = -1;
  wxTimer timer;
  timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    std::vector<std::string> labels;
    for (const filemanager::FolderRow& row : dialog.rows()) labels.push_back(row.text);
    if (!reportedOnce || labels != reported) {
      Report(dialog.rows());
      reported = labels;
      reportedOnce = true;
    }
    const int busy = dialog.list().IsBusy() ? 1 : 0;
    if (HookValue("SELV_TEST_BUSY") && busy != busyShown) {
      busyShown = busy;
      const std::string file = HookValue("SELV_TEST_BUSY");
      {
        std::ofstream out(file + ".part", std::ios::trunc);
        out << (busy ? "busy\n" : "idle\n");
      }
      std::rename((file + ".part").c_str(), file.c_str());
    }
    if (!dropped && ++ticks >= kDropAfterTicks && !dialog.list().IsBusy()) {
      dropped = true;
      // Handed over after this tick, as a desktop's drop is.
      platform::ui::PostToUi([&dialog] { dialog.list().OnDropFiles({HookValue("SELV_TEST_DROP")}); });
    }
  });
  timer.Start(kTickMs);
  const int result = dialog.DoModal();
  timer.Stop();
  return result;
}

// Every message box's text goes into the file before the box shows.
void RecordMessageBoxes() {
  if (!HookValue("SELV_TEST_MESSAGES")) return;
  platform::ui::SetMessageBoxFunction([](const platform::ui::MessageBoxRequest& request) {
    {
      std::ofstream out(HookValue("SELV_TEST_MESSAGES"), std::ios::app);
      out << request.text << "\n--\n";
    }
    return platform::ui::ShowDefaultMessageBox(request);
  });
}

}  // namespace

int main(int argc, char** argv) {
  return platform::ui::RunUiProgram(argc, argv, [] {
    filemanager::RegisterSelvaneResources();
    RecordMessageBoxes();
    filemanager::CSelvaneApp app;
    filemanager::StartupEnvironment env;
    env.runDialog = RunWithHooks;
    return filemanager::ExitCodeFor(app.InitInstance(env));
  });
}
