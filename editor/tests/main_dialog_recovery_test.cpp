// The main dialog keeps its recovery file in step with the screen: every
// change that leaves something unsaved is in the file (at once for a new
// order or a delete, within a moment for slider moves and typing), a save or
// a screen given up removes the file this editor wrote, and a restored screen
// shows its current symbol as it was adjusted.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <wx/textctrl.h>

#include "editor/editor_dialog.h"
#include "editor/recovery_file.h"
#include "editor/resources/ids.h"
#include "editor/resources/resources.h"
#include "editor/screen_names.h"
#include "editor/tests/editor_test_support.h"
#include "platform/sys/language.h"
#include "platform/ui/string_table.h"
#include "platform/ui/test_driver.h"

namespace editor {
namespace {

namespace fs = std::filesystem;
using platform::ui::kIdNo;
using platform::ui::kIdYes;
using platform::ui::MouseAction;
using platform::ui::ScrollCode;
using platform::ui::testing::MessageBoxRecorder;
using platform::ui::testing::ModalScript;
using platform::ui::testing::Probe;
using test::AddRedSteps;
using test::CellX;
using test::CellY;
using test::Colour;
using test::ScratchFolder;
using test::SolidSymbol;
using test::WriteBmp;


// What the recovery file holds now (count -1: no file, or none readable).
struct Recovered {
  int count = -1;
  std::vector<int> reds;  // red of each symbol in the working strip
  int sepia0 = 0;
  int modified = 0;
  int size_index = -1;
  std::string name;
};

Recovered ReadRecovery(const std::string& path) {
  Recovered r;
  if (!fs::exists(path)) return r;
  CSymbolScreen s;
  RecoveryState st;
  if (LoadRecoveryFile(path, s, &st) != 0) return r;
  r.count = s.GetCount();
  for (int k = 0; k < r.count; ++k) r.reds.push_back(s.GetSymbol(k, nullptr, nullptr, kWorkingStrip)[0]);
  r.sepia0 = s.Sepia(0);
  r.modified = s.IsModified();
  r.size_index = st.size_index;
  r.name = st.name;
  return r;
}

class MainDialogRecoveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SELV_REQUIRE_UI();
    RegisterEditorResources();
    platform::SetCurrentLanguage(platform::Language::English);
    // "Garden": four symbols, reds 10, 20, 30, 40; loaded unmodified at start.
    CSymbolScreen s;
    AddRedSteps(s, 4);
    ASSERT_EQ(s.SaveBmp(data_.In("Garden.bmp")), 0);
  }
  std::string RecoveryPath() const { return data_.In(kRecoveryFileName); }
  void Run(CSymbolEditorDlg& dialog, ModalScript& script) {
    script.Run([&] { return dialog.DoModal(); });
    EXPECT_TRUE(script.finished()) << (script.problems().empty() ? "" : script.problems()[0]) << " steps run "
                                   << script.steps_run();
  }
  static void Drag(Probe& p, int from, int to) {
    p.Mouse(MouseAction::LeftDown, CellX(from), CellY(from));
    p.Mouse(MouseAction::Move, CellX(to), CellY(to));
    p.Mouse(MouseAction::LeftUp, CellX(to), CellY(to));
  }
  // The name field as typing changes it (the toolkit's text-changed event).
  static void TypeName(CSymbolEditorDlg& d, const std::string& name) {
    static_cast<wxTextCtrl*>(d.Item(IDC_SCREEN_NAME))->SetValue(wxString::FromUTF8(name));
  }

  ScratchFolder data_{"recovery_follow"};
};

struct ChangeCase {
  const char* what;
  std::function<void(CSymbolEditorDlg&, Probe&)> change;
  bool at_once;  // in the file before the handler returns
  std::function<bool(const Recovered&)> holds;
};

TEST_F(MainDialogRecoveryTest, EveryUnsavedChangeReachesTheRecoveryFile) {
  const std::vector<ChangeCase> cases = {
      {"drag symbol 0 onto cell 2", [](CSymbolEditorDlg&, Probe& p) { Drag(p, 0, 2); }, true,
       [](const Recovered& r) { return r.reds == std::vector<int>{20, 30, 10, 40} && r.modified == 1; }},
      {"sepia slider", [](CSymbolEditorDlg&, Probe& p) { p.Scroll(IDC_SEPIA, ScrollCode::ThumbTrack, 100); }, false,
       [](const Recovered& r) { return r.count == 4 && r.sepia0 == 100 && r.modified == 1; }},
      {"name typed after a drag",
       [](CSymbolEditorDlg& d, Probe& p) {
         Drag(p, 3, 0);
         TypeName(d, "Copy");
       },
       false, [](const Recovered& r) { return r.name == "Copy" && r.reds == std::vector<int>{40, 10, 20, 30}; }},
      {"name typed on an unchanged screen", [](CSymbolEditorDlg& d, Probe&) { TypeName(d, "Copy"); }, false,
       [](const Recovered& r) {
         return r.name == "Copy" && r.reds == std::vector<int>{10, 20, 30, 40} && r.modified == 1;
       }},
      {"delete the selected symbol", [](CSymbolEditorDlg&, Probe& p) { p.Click(IDC_DELETE_SYMBOL); }, true,
       [](const Recovered& r) { return r.reds == std::vector<int>{20, 30, 40}; }},
      {"delete all symbols", [](CSymbolEditorDlg&, Probe& p) { p.Click(IDC_DELETE_ALL); }, true,
       [](const Recovered& r) { return r.count == 0 && r.modified == 1; }},
      {"size choice after a slider move",
       [](CSymbolEditorDlg&, Probe& p) {
         p.Scroll(IDC_GRAYSCALE, ScrollCode::ThumbTrack, 255);
         p.SelectIndex(IDC_SCREEN_SIZE, 0);
       },
       true, [](const Recovered& r) { return r.size_index == 0 && r.count == 4; }},
  };
  for (const ChangeCase& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(RecoveryPath());
    MessageBoxRecorder boxes;
    boxes.Answer(kIdYes).Answer(kIdYes);  // the delete question; 514 at the close
    CSymbolEditorDlg dialog(data_.folder());
    ModalScript script;
    script.Then([&] {
      Probe p = Probe::Active();
      ASSERT_EQ(p.Text(IDC_SCREEN_NAME), "Garden");
      EXPECT_FALSE(fs::exists(RecoveryPath()));  // nothing unsaved yet
      c.change(dialog, p);
      if (c.at_once) {
        EXPECT_TRUE(c.holds(ReadRecovery(RecoveryPath())));
      }
    });
    script.ThenWaitFor([&] { return c.holds(ReadRecovery(RecoveryPath())); });
    script.Then([&] { Probe::Active().CloseBox(); });
    Run(dialog, script);
    EXPECT_FALSE(fs::exists(RecoveryPath()));  // a normal close removes it
  }
}

TEST_F(MainDialogRecoveryTest, SavingOrGivingUpTheChangesRemovesTheFile) {
  WriteBmp(data_.In("Pond.bmp"), 48, 80, [](int, int) { return Colour{200, 200, 200}; });
  MessageBoxRecorder boxes;
  boxes.Answer(kIdYes);  // 514 when leaving the changed screen
  CSymbolEditorDlg dialog(data_.folder());
  ModalScript script;
  script.Then([&] {
    Probe p = Probe::Active();
    ASSERT_EQ(p.Text(IDC_SCREEN_NAME), "Garden");
    Drag(p, 0, 3);
    EXPECT_TRUE(fs::exists(RecoveryPath()));
    dialog.SetItemText(IDC_SCREEN_NAME, "Copy");
    p.Click(IDC_SAVE_SCREEN);
    // Saved: a crash now must not offer the screen as it was before the save.
    EXPECT_TRUE(fs::exists(data_.In("Copy.bmp")));
    EXPECT_FALSE(fs::exists(RecoveryPath()));
    Drag(p, 0, 1);
    EXPECT_TRUE(fs::exists(RecoveryPath()));
    // Another screen chosen and the changes given up.
    const int pond = dialog.FindStringPrefix(IDC_SCREEN_LIST, "Pond");
    ASSERT_GE(pond, 0);
    p.SelectIndex(IDC_SCREEN_LIST, pond);
    EXPECT_EQ(p.Text(IDC_SCREEN_NAME), "Pond");
    EXPECT_FALSE(fs::exists(RecoveryPath()));
    p.CloseBox();
  });
  Run(dialog, script);
  // The save's note that Selvane needs 16 symbols, then the question of leaving.
  EXPECT_EQ(boxes.texts(), (std::vector<std::string>{platform::ui::LoadString(IDS_WARN_SYMBOLS),
                                                       platform::ui::LoadString(IDS_CANCEL_EDIT)}));
}

TEST_F(MainDialogRecoveryTest, ARecoveryFileThatCannotBeWrittenIsToldOnce) {
  // Something in the way of the file (as a read-only folder or a full disk
  // would be): a folder with something in it where the file goes.
  fs::create_directories(RecoveryPath());
  std::ofstream(RecoveryPath() + "/keep") << "x";
  MessageBoxRecorder boxes;
  boxes.Answer(platform::ui::kIdOk).Answer(kIdYes);  // the warning, the delete question
  CSymbolEditorDlg dialog(data_.folder());
  ModalScript script;
  script.Then([&] {
    Probe p = Probe::Active();
    Drag(p, 0, 2);
    Drag(p, 1, 3);
    p.Click(IDC_DELETE_SYMBOL);
    p.CloseBox();
  });
  Run(dialog, script);
  ASSERT_GE(boxes.boxes().size(), 1u);
  EXPECT_NE(boxes.boxes()[0].text.find("recovery file cannot be written"), std::string::npos) << boxes.texts()[0];
  EXPECT_EQ(boxes.texts(), (std::vector<std::string>{platform::ui::LoadString(IDS_RECOVERY_NOT_WRITTEN),
                                                       platform::ui::LoadString(IDS_DELETE_SYMBOL),
                                                       platform::ui::LoadString(IDS_CANCEL_EDIT)}));
}

TEST_F(MainDialogRecoveryTest, ADeclinedFileStaysThroughASaveUntilTheClose) {
  {
    CSymbolScreen s;
    auto sym = SolidSymbol(Colour{9, 9, 9});
    s.InsertSymbol(sym.data(), 48, 48, 3, 99);
    ASSERT_EQ(SaveRecoveryFile(RecoveryPath(), s, RecoveryState{1, 0, 3, "Old", false}), 0);
  }
  MessageBoxRecorder boxes;
  boxes.Answer(kIdNo);
  CSymbolEditorDlg dialog(data_.folder());
  ModalScript script;
  script.Then([&] {
    Probe p = Probe::Active();
    dialog.SetItemText(IDC_SCREEN_NAME, "Copy");
    p.Click(IDC_SAVE_SCREEN);
    EXPECT_EQ(ReadRecovery(RecoveryPath()).name, "Old");
    p.CloseBox();
  });
  Run(dialog, script);
  EXPECT_FALSE(fs::exists(RecoveryPath()));
}

TEST_F(MainDialogRecoveryTest, ARestoredSymbolIsShownWithItsSliderValues) {
  {
    CSymbolScreen s;
    auto sym = SolidSymbol(Colour{200, 40, 40});
    s.InsertSymbol(sym.data(), 48, 48, 3, 99);
    s.SetValues(0, 0, 255, 0, 0);  // full grayscale, not yet in the working strip
    ASSERT_EQ(SaveRecoveryFile(RecoveryPath(), s, RecoveryState{1, 0, 3, "Gray", false}), 0);
  }
  MessageBoxRecorder boxes;
  boxes.Answer(kIdYes).Answer(kIdYes);
  CSymbolEditorDlg dialog(data_.folder());
  ModalScript script;
  script.Then([&] {
    const std::uint8_t* w = dialog.working_copy();
    EXPECT_EQ(Probe::Active().Pos(IDC_GRAYSCALE), 255);
    EXPECT_EQ(w[0], w[1]);  // gray, as it was shown before the crash
    EXPECT_EQ(w[1], w[2]);
    EXPECT_NE(w[0], 200);
    Probe::Active().CloseBox();
  });
  Run(dialog, script);
}

}  // namespace
}  // namespace editor
