// A big folder of encrypted files shown through the real main window, as a
// person meets it: at the start, and on a double click from the folder
// above; each timed from the request until the rows are in the list (the
// list drawn), against `ls -l` of the same folder. Then keys in the list,
// each timed from the key until the window's thread has handled it and
// redrawn the list. Goals: at most 3 times `ls -l`, a key within 0.1 s.
//   folder_window_bench [--files=N] [--short]
// N is 300,000 by default; --short (what CI runs) shows 2,000 files once, to
// show that the benchmark works. Needs a display (run it under Xvfb);
// without one it says so and does nothing.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <wx/listctrl.h>

#include "bench/scanned_folder.h"
#include "filemanager/app.h"
#include "filemanager/main_dialog.h"
#include "filemanager/resources/dialog_ids.h"
#include "platform/sys/directory.h"
#include "platform/sys/file.h"
#include "platform/ui/app.h"
#include "platform/ui/keys.h"
#include "platform/ui/list_view.h"
#include "platform/ui/test_driver.h"

namespace platform::ui::testing {
std::string ScreenshotDir() { return "/tmp"; }
}  // namespace platform::ui::testing

namespace {

using platform::ui::testing::ModalScript;
using platform::ui::testing::Probe;
using Clock = std::chrono::steady_clock;

const unsigned char kKey[32] = {0x60, 0x3d, 0xeb, 0x10, 0x15, 0xca, 0x71, 0xbe, 0x2b, 0x73, 0xae,
                                0xf0, 0x85, 0x7d, 0x77, 0x81, 0x1f, 0x35, 0x2c, 0x07, 0x3b, 0x61,
                                0x08, 0xd7, 0x2d, 0x98, 0x10, 0xa3, 0x09, 0x14, 0xdf, 0xf4};

// The engine is not asked: the window is opened as after a verified start.
class NoKeyGlyph : public filemanager::KeyGlyphCalls {
 public:
  void Init() override {}
  void SetBaseFolder(const std::string&) override {}
  KgResult Verify(wxWindow*, const std::string&, unsigned char*) override { return KG_OK; }
  KgResult Enroll(wxWindow*, const std::string&, const unsigned char*) override { return KG_REGISTERED; }
};

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The best of three runs of `ls -l` of the folder (C locale, output thrown away).
double LsLong(const std::string& folder) {
  const std::string command = "LC_ALL=C ls -l '" + folder + "' > /dev/null";
  double best = 1e9;
  for (int i = 0; i < 3; ++i) {
    const auto from = Clock::now();
    if (std::system(command.c_str()) != 0) return -1;
    best = std::min(best, Seconds(Clock::now() - from));
  }
  return best;
}

int RowOf(wxListCtrl* list, const std::string& label) {
  for (long row = 0; row < list->GetItemCount(); ++row) {
    if (list->GetItemText(row).ToStdString(wxConvUTF8) == label) return static_cast<int>(row);
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  int files = 300000;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--files=", 8) == 0) files = std::max(1, std::atoi(argv[i] + 8));
    if (std::strcmp(argv[i], "--short") == 0) files = 2000;
  }
  platform::ui::UiRuntime runtime(argc, argv);
  if (!runtime.ok()) {
    std::printf("no display: the folder window benchmark needs one (run it under Xvfb)\n");
    return 0;
  }
  filemanager::RegisterSelvaneResources();

  char pattern[] = "/tmp/selv_window_bench_XXXXXX";
  const std::string base = ::mkdtemp(pattern);
  const std::string data = base + "/data";
  const std::string temp = data + "/temp";
  std::filesystem::create_directories(data);
  platform::MakePrivateFolder(temp);
  std::printf("making %d encrypted files...\n", files);
  std::fflush(stdout);
  const std::string folder = bench::MakeScannedFolder(base, files, kKey);
  const std::string folderName = std::filesystem::path(folder).filename().string();
  LsLong(folder);  // the folder in the cache, as for the reads below
  const double ls = LsLong(folder);

  NoKeyGlyph keyglyph;
  filemanager::CSelvaneDlg dialog(&keyglyph);
  dialog.SetBaseFolder(base);
  dialog.SetDataFolder(data);
  dialog.SetTempFolder(temp);
  dialog.SetCurrentFolder(folder);
  dialog.SetSettingsDrive("/");
  dialog.SetFileKey(kKey);

  const int rows = files + 1;
  double atStart = -1, onDoubleClick = -1, worstKey = -1;
  bool keysMoved = true;
  const auto listControl = [&] { return dynamic_cast<wxListCtrl*>(dialog.Window()->FindWindow(filemanager::IDC_FOLDER_LIST)); };
  // A key handled on the window's thread, the list drawn after it.
  const auto timeKey = [&](int vk, int selectedAfter) {
    wxListCtrl* list = listControl();
    const auto from = Clock::now();
    Probe::Active().Key(vk);
    list->Update();
    const double took = Seconds(Clock::now() - from);
    worstKey = std::max(worstKey, took);
    const std::vector<int> selected = dialog.List(filemanager::IDC_FOLDER_LIST).SelectedRows();
    // Below 0: one row, any but the first.
    const bool moved = selectedAfter >= 0 ? selected == std::vector<int>{selectedAfter}
                                          : selected.size() == 1 && selected[0] > 0;
    if (!moved) keysMoved = false;
    std::printf("  key %d: %.4f s\n", vk, took);
  };

  ModalScript script;
  Clock::time_point startFrom;
  script
      .Then([&] {
        // The first step runs once the window shows with its list filled.
        wxListCtrl* list = listControl();
        list->Update();
        atStart = Seconds(Clock::now() - startFrom);
        if (list->GetItemCount() != rows) atStart = -1;
        dialog.SetFocusItem(filemanager::IDC_FOLDER_LIST);
        Probe::Active().SelectRow(filemanager::IDC_FOLDER_LIST, 5);
        timeKey(platform::ui::kVkDown, 6);
        timeKey(platform::ui::kVkEnd, rows - 1);
        timeKey(platform::ui::kVkHome, 0);
        timeKey(platform::ui::kVkNext, -2);  // a page down: any one row
        dialog.ChangeFolder(base);
      })
      .Then([&] {
        wxListCtrl* list = listControl();
        const int row = RowOf(list, folderName);
        const auto from = Clock::now();
        Probe::Active().ActivateRow(filemanager::IDC_FOLDER_LIST, row);
        list = listControl();
        list->Update();
        onDoubleClick = Seconds(Clock::now() - from);
        if (list->GetItemCount() != rows) onDoubleClick = -1;
        Probe::Active().End(platform::ui::kIdCancel);
      });
  startFrom = Clock::now();
  script.Run([&] { return dialog.DoModal(); }, std::chrono::minutes(10));

  std::printf("ls -l, %d files: %.3f s\n", files, ls);
  std::printf("shown at the start: %.3f s, %.2f x ls -l (goal: at most 3)\n", atStart, atStart / ls);
  std::printf("shown on a double click: %.3f s, %.2f x ls -l (goal: at most 3)\n", onDoubleClick,
              onDoubleClick / ls);
  std::printf("slowest key in the list: %.4f s (goal: at most 0.1)%s\n", worstKey,
              keysMoved ? "" : "; a key did not move the selection as it should");
  std::error_code ec;
  std::filesystem::remove_all(base, ec);
  const bool ok = atStart > 0 && onDoubleClick > 0 && keysMoved && script.finished();
  if (!ok) std::printf("the benchmark did not run as it should\n");
  return ok ? 0 : 1;
}
