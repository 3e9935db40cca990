// Dragging files out: the toolkit's real drag loop with the lazily rendered
// file list, driven by real pointer input through the X server (xdotool, in
// a process of its own so that the input continues while the drag loop
// runs). The drop lands on a file-drop control of the same dialog, which
// decodes the list as any other program's drop would.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <sys/types.h>
#include <vector>

#include <wx/listctrl.h>
#include <wx/window.h>

#include "platform/sys/process.h"
#include "platform/ui/dialog.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/drag_source.h"
#include "platform/ui/test_driver.h"

namespace platform::ui {
namespace {

using testing::ModalScript;
using testing::Probe;

enum : int { kDragDlg = 9301, kSourceList = 1101, kTargetList = 1102 };

constexpr ControlTemplate kDragControls[] = {
    {kSourceList, ControlKind::ListView, "", 7, 7, 100, 60, kCtlReport},
    {kTargetList, ControlKind::ListView, "", 130, 7, 100, 60, kCtlReport | kCtlAcceptFiles},
    {kIdOk, ControlKind::PushButton, "OK", 95, 80, 40, 14, kCtlDefault},
};
constexpr DialogTemplate kDragDlgTemplate{240, 100, "Tahoma", 8, "Drag", kDragControls};
constexpr DialogResource kDragDialogs[] = {{kDragDlg, &kDragDlgTemplate, nullptr}};

class Provider : public FileDragProvider {
 public:
  std::vector<std::string> ProvideFiles() override {
    ++asked;
    return files;
  }
  std::vector<std::string> files;
  int asked = 0;
};

class DragDialog : public Dialog {
 public:
  DragDialog() : Dialog(kDragDlg) {}
  Provider provider;
  std::vector<std::string> dropped;
  bool dropArrived = false;
  bool dragEnded = false;
  DragOutcome outcome = DragOutcome::kNone;

 protected:
  bool OnInitDialog() override {
    List(kSourceList).InsertColumn(0, "Name", 150);
    List(kSourceList).AddRow("a file");
    List(kTargetList).InsertColumn(0, "Dropped", 150);
    List(kTargetList).AddRow("drop here");
    return true;
  }
  void OnCommand(int id, Notify code) override {
    if (id == kSourceList && code == Notify::BeginDrag) {
      outcome = RunFileDrag(Item(kSourceList), provider, false);
      dragEnded = true;
      return;
    }
    Dialog::OnCommand(id, code);
  }
  void OnDropFiles(int id, const std::vector<std::string>& paths) override {
    if (id != kTargetList) return;
    dropped = paths;
    dropArrived = true;
  }
};

// Runs xdotool with arguments in the background; false when it is missing.
bool StartPointer(const std::vector<std::string>& args, pid_t* pid) {
  std::vector<std::string> argv{"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  return platform::SpawnProcess(argv, pid);
}

class RealInputDragTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("SELV_REAL_INPUT")) GTEST_SKIP() << "runs in platform_ui_real_input_tests";
    SELV_REQUIRE_UI();
    RegisterDialogs(kDragDialogs);
  }
};

TEST_F(RealInputDragTest, FilesAreRenderedWhenTheTargetAsksAndArriveDecoded) {
  DragDialog dialog;
  dialog.provider.files = {"/tmp/drag test/a b.txt", "/tmp/ü.txt"};
  pid_t xdotool = -1;
  bool started = false;
  // The middle of the first row of a list, on the screen.
  auto centre = [](ListView list, int dx) {
    wxRect row;
    list.control()->GetItemRect(0, row);
    const wxPoint p = list.control()->ClientToScreen(wxPoint(row.x + row.width / 2 + dx, row.y + row.height / 2));
    return std::vector<std::string>{std::to_string(p.x), std::to_string(p.y)};
  };
  ModalScript script;
  script
      .Then([&] {
        const std::vector<std::string> from = centre(dialog.List(kSourceList), -30);
        const std::vector<std::string> to = centre(dialog.List(kTargetList), 0);
        std::vector<std::string> args{"mousemove", from[0], from[1], "sleep", "0.3", "mousedown", "1"};
        // Small steps first, so that the list sees a drag start, then over to the target.
        for (int step = 1; step <= 6; ++step) {
          args.insert(args.end(), {"sleep", "0.1", "mousemove", std::to_string(std::stoi(from[0]) + 4 * step), from[1]});
        }
        args.insert(args.end(), {"sleep", "0.3", "mousemove", to[0], to[1], "sleep", "0.3", "mousemove",
                                 std::to_string(std::stoi(to[0]) + 3), to[1], "sleep", "0.5", "mouseup", "1"});
        started = StartPointer(args, &xdotool);
      })
      .ThenWaitFor([&] { return !started || (dialog.dragEnded && dialog.dropArrived); })
      .Then([&] { Probe::Active().End(kIdOk); });
  script.Run([&] { return dialog.DoModal(); }, std::chrono::seconds(15));
  if (xdotool > 0) platform::PollProcess(xdotool);
  if (!started) GTEST_SKIP() << "xdotool is not installed";
  EXPECT_TRUE(script.finished());
  EXPECT_EQ(dialog.provider.asked, 1);
  EXPECT_EQ(dialog.dropped, dialog.provider.files);
  EXPECT_EQ(dialog.outcome, DragOutcome::kCopied);
}

}  // namespace
}  // namespace platform::ui
