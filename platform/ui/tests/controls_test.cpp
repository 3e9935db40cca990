// The list view, file drops and window placement of a template dialog.
#include "platform/ui/list_view.h"

#include <gtest/gtest.h>

#include <wx/display.h>
#include <wx/window.h>

#include "platform/sys/language.h"
#include "platform/ui/placement.h"
#include "platform/ui/test_driver.h"
#include "platform/ui/tests/ui_test_support.h"

namespace platform::ui {
namespace {

using test::RecordingDialog;
using testing::ModalScript;
using testing::Probe;

// Runs a real dialog modally in each test and checks it from inside its own modal loop. A test
// queues steps on a ModalScript, and Run opens the dialog and plays them at idle. The steps act
// through Probe or on the dialog directly, while RecordingDialog collects the commands, keys and
// drops that result. Effects that need the loop to turn are checked in a later step or after Run
// returns. The last step ends the dialog with kIdOk, which Run hands back.
class ControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must come first: the skip returns from SetUp, so without a display neither the registration
    // nor the test body runs.
    SELV_REQUIRE_UI();
    test::RegisterTestDialogs();
    SetCurrentLanguage(Language::English);
  }
};

TEST_F(ControlsTest, ListViewRowsSelectionActivationAndDeleteKey) {
  RecordingDialog dialog;
  ModalScript script;
  // Starting at -1 makes the check after Run fail if the first step stops before adding the icons.
  int file_icon = -1, folder_icon = -1;
  script
      .Then([&] {
        ListView list = dialog.List(test::kListViewCtl);
        // A failed ASSERT leaves only this lambda; the next step still runs and closes the dialog.
        ASSERT_TRUE(list.ok());
        file_icon = list.AddStockIcon(StockIcon::File);
        folder_icon = list.AddStockIcon(StockIcon::Folder);
        EXPECT_EQ(list.AddRow("..", folder_icon, 10), 0);
        EXPECT_EQ(list.AddRow("a.txt.tvo", file_icon, 11), 1);
        EXPECT_EQ(list.AddRow("b.doc.tvo", file_icon, 12), 2);
        EXPECT_EQ(list.Count(), 3);
        EXPECT_EQ(list.Text(1), "a.txt.tvo");
        EXPECT_EQ(list.Data(2), 12);
        EXPECT_EQ(list.Image(0), folder_icon);
        EXPECT_EQ(list.Text(7), "");  // out of range
        Probe p = Probe::Active();
        EXPECT_TRUE(p.SelectRow(test::kListViewCtl, 1));
        EXPECT_TRUE(p.ActivateRow(test::kListViewCtl, 2));
        // Row 1, selected through the probe, must stay selected, so the result is {1, 2} and not
        // just {2}.
        list.Select(2);
        EXPECT_EQ(list.SelectedRows(), (std::vector<int>{1, 2}));
        // The key ends its path at the focused control, so the list needs the focus before Delete
        // is sent.
        dialog.SetFocusItem(test::kListViewCtl);
        p.Key(kVkDelete);
      })
      .Then([&] {
        ListView list = dialog.List(test::kListViewCtl);
        list.DeleteRow(0);
        EXPECT_EQ(Probe::Active().Items(test::kListViewCtl), (std::vector<std::string>{"a.txt.tvo", "b.doc.tvo"}));
        Probe::Active().End(kIdOk);
      });
  EXPECT_EQ(script.Run([&] { return dialog.DoModal(); }), kIdOk);
  EXPECT_TRUE(script.finished());
  EXPECT_GE(file_icon, 0);
  EXPECT_NE(file_icon, folder_icon);
  // Counts the commands that match both the list's id and the code; each comparison adds 0 or 1.
  auto count = [&](Notify n) {
    int k = 0;
    for (const auto& [id, code] : dialog.commands) k += id == test::kListViewCtl && code == n;
    return k;
  };
  EXPECT_GE(count(Notify::SelChange), 1);
  EXPECT_EQ(count(Notify::DblClk), 1);
  ASSERT_FALSE(dialog.keys.empty());
  EXPECT_EQ(dialog.keys.front().vk, kVkDelete);  // the dialog's key hook sees Delete in the list
}

TEST_F(ControlsTest, DroppedFilesArriveAfterTheDrop) {
  RecordingDialog dialog;
  const std::vector<std::string> paths = {"/tmp/a b.txt", "/data/ünïcode/レポート.doc"};
  ModalScript script;
  script
      .Then([&] {
        Probe p = Probe::Active();
        EXPECT_FALSE(p.DropFiles(test::kEditRo, paths));  // not a drop target
        EXPECT_TRUE(p.DropFiles(test::kListViewCtl, paths));
        EXPECT_TRUE(dialog.drops.empty());  // delivered once the drop has completed
      })
      .Then([] { Probe::Active().End(kIdOk); });
  EXPECT_EQ(script.Run([&] { return dialog.DoModal(); }), kIdOk);
  // ASSERT, because the lines below index the first drop. Exactly one also shows that the refused
  // drop on kEditRo delivered nothing.
  ASSERT_EQ(dialog.drops.size(), 1u);
  EXPECT_EQ(dialog.drops[0].first, test::kListViewCtl);
  EXPECT_EQ(dialog.drops[0].second, paths);
}

TEST_F(ControlsTest, PlacementOneThirdDownMoveAndTopmost) {
  RecordingDialog dialog;
  ModalScript script;
  // Declared outside the steps because the first one sets it and the second compares against it.
  ScreenPoint moved_to;
  script
      .Then([&] {
        wxWindow* w = dialog.Window();
        const wxRect screen = wxDisplay(0u).GetGeometry();
        const wxSize size = w->GetSize();
        const ScreenPoint p = CentredOneThird(w);
        EXPECT_EQ(p.x, screen.x + (screen.width - size.x) / 2);
        // A third of the spare height goes above the window: with a screen 1024 high and a window
        // 424 high, 600 / 3 puts it 200 below the screen's top.
        EXPECT_EQ(p.y, screen.y + (screen.height - size.y) / 3);
        CenterOneThird(w);
        moved_to = ScreenPoint{p.x + 5, p.y - 5};  // as arrow keys move the grid
        MoveWindowTo(w, moved_to.x, moved_to.y);
        EXPECT_FALSE(IsTopmost(w));
        SetTopmost(w, true);
        EXPECT_TRUE(IsTopmost(w));
        SetTopmost(w, false);
        EXPECT_FALSE(IsTopmost(w));
        BringToFront(w);
        SetWindowSize(w, 300, 356);  // pixels, as the symbol grid sizes itself
      })
      .Then([&] {
        wxWindow* w = dialog.Window();
        EXPECT_EQ(w->GetPosition(), wxPoint(moved_to.x, moved_to.y));
        EXPECT_EQ(w->GetSize(), wxSize(300, 356));
        Probe::Active().End(kIdOk);
      });
  EXPECT_EQ(script.Run([&] { return dialog.DoModal(); }), kIdOk);
  EXPECT_TRUE(script.finished());
}

}  // namespace
}  // namespace platform::ui
