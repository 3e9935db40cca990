// The main dialog through the window layer's test driver: start, saving and
// deleting with their messages, closing, the sliders, the grid's drag, drops,
// the symbol-add dialog with its tracker, the recovery file, and Japanese.
#include "editor/editor_dialog.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

#include "editor/add_dialog.h"
#include "editor/adjust.h"
#include "editor/recovery_file.h"
#include "editor/resources/ids.h"
#include "editor/resources/resources.h"
#include "editor/screen_names.h"
#include "editor/tests/editor_test_support.h"
#include "platform/sys/language.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/string_table.h"
#include "platform/ui/test_driver.h"

namespace editor {
namespace {

namespace fs = std::filesystem;
using platform::ui::kIdCancel;
using platform::ui::kIdNo;
using platform::ui::kIdOk;
using platform::ui::kIdYes;
using platform::ui::MbIcon;
using platform::ui::MouseAction;
using platform::ui::ScrollCode;
using platform::ui::testing::MessageBoxRecorder;
using platform::ui::testing::ModalScript;
using platform::ui::testing::Probe;
using test::CellX;
using test::CellY;
using test::Colour;
using test::ScratchFolder;
using test::SolidSymbol;
using test::WriteBmp;


// The numeric ids passed here index the same string table the dialog loads from, so expectations
// built with it follow the current language and survive rewording. Tests that must pin the exact
// English wording spell it out as a literal instead.
std::string Text(int id) { return platform::ui::LoadString(id); }

// Each test scripts a modal dialog: steps queued on a ModalScript run while DoModal is active, and
// what they see goes through Probe or the dialog's own accessors. A gtest fixture object is built
// anew for every test, so the data folder in it is not shared between tests.
class MainDialogTest : public ::testing::Test {
 protected:
  // The resources must be registered before a dialog is built from them, and the language is set
  // to English because most expectations read English texts.
  void SetUp() override {
    SELV_REQUIRE_UI();
    RegisterEditorResources();
    platform::SetCurrentLanguage(platform::Language::English);
  }
  // The current language outlives a test, so it is put back here. gtest calls TearDown after a
  // fatal failure too, so a Japanese pass that stops early does not change the language for the
  // next test.
  void TearDown() override { platform::SetCurrentLanguage(platform::Language::English); }

  // Runs the dialog on the folder with the steps; the script must finish.
  void Run(CSymbolEditorDlg& dialog, ModalScript& script) {
    // DoModal blocks until the dialog closes, so the queued steps have to close it themselves;
    // each script therefore ends with a step that calls CloseBox.
    script.Run([&] { return dialog.DoModal(); });
    // Fails when the dialog closed before the last step ran, which would otherwise let the
    // expectations in the skipped steps go unnoticed. The first problem and the step count show
    // where the script stopped.
    EXPECT_TRUE(script.finished()) << (script.problems().empty() ? "" : script.problems()[0]) << " steps run " << script.steps_run();
  }
  // Goes through the dialog's own AddSymbol, so the recovery file and the modified flag are
  // touched as in real use. A failed ASSERT returns from this helper alone; the calling step
  // carries on.
  static void AddSolid(CSymbolEditorDlg& d, Colour c) {
    auto s = SolidSymbol(c);
    ASSERT_EQ(d.AddSymbol(s.data(), 48, 48, 3), 0);
  }
  // The red value of symbol k in the store's working strip.
  static int Red(CSymbolEditorDlg& d, int k) { return d.store().GetSymbol(k, nullptr, nullptr, kWorkingStrip)[0]; }

  // The symbol count stored in the recovery file, or -1 when it cannot be read.
  int RecoveredCount() {
    // Loads into a separate store, so the check reads what is on disk and leaves the dialog's own
    // symbols alone. The -1 for a failed load can match no expected count, so a missing or broken
    // file fails the comparison.
    CSymbolScreen s;
    RecoveryState state;
    if (LoadRecoveryFile(data_.In(kRecoveryFileName), s, &state) != 0) return -1;
    return s.GetCount();
  }

  ScratchFolder data_{"main"};
};

// An empty folder must give a usable empty screen with no message at all. Escape is sent as the
// last act of the first step, and the second step then proves that the dialog is still open.
TEST_F(MainDialogTest, StartsEmptyWithEightByEightAndPlaceholders) {
  MessageBoxRecorder boxes;
  CSymbolEditorDlg dialog(data_.folder());
  ModalScript script;
  script.Then([&] {
    Probe p = Probe::Active();
    EXPECT_TRUE(p.Items(IDC_SCREEN_LIST).empty());
    EXPECT_EQ(p.Text(IDC_SCREEN_NAME), "");
    EXPECT_EQ(p.Text(IDC_SCREEN_SIZE), "8x8");
    EXPECT_EQ(p.Text(IDC_COUNT_TEXT), "0");
    EXPECT_EQ(p.Title(), "Kessvane Symbol/Screen Editor");
    EXPECT_TRUE(p.HasIcon());
    const platform::ui::Canvas grid = p.PaintedItem(IDC_GRID);
    // Cells are 48 pixels wide with a gap of 5, so eight columns take 5 + 8 * 53 = 429. The ASSERT
    // ends this step before pixels are read from a canvas of the wrong size.
    ASSERT_EQ(grid.width(), 429);
    // Cell 63: white corner, black outline corner at (7, 7) of the symbol.
    EXPECT_EQ(grid.Pixel(5 + 53 * 7, 5 + 53 * 7), platform::ui::kWhite);
    // Cell 63 is row 7, column 7 of the 8x8 grid, so its top left pixel is at 5 + 53 * 7 = 376
    // both across and down. Seven pixels further in, at 383, the placeholder's outline begins.
    EXPECT_EQ(grid.Pixel(5 + 53 * 7 + 7, 5 + 53 * 7 + 7), platform::ui::kBlack);
    // The current cell's blue frame on the top edge of cell 0.
    EXPECT_EQ(grid.Pixel(5 + 20, 5), (platform::ui::Rgb{0, 0, 255}));
    p.Key(platform::ui::kVkEscape);  // Escape never closes
  });
  script.Then([&] {
    EXPECT_TRUE(dialog.IsOpen());
    Probe::Active().CloseBox();
  });
  Run(dialog, script);
  EXPECT_TRUE(boxes.texts().empty());
}

// Covers the name checks of both buttons. Saving answers an empty name and one with path parts
// with the same message, 517, while deleting has its own text, 528, for an empty name and uses 517
// for a path. The Japanese name gets 518 on saving and 530 on deleting.
TEST_F(MainDialogTest, NamesThatCannotBeSavedOrDeleted) {
  MessageBoxRecorder boxes;
  CSymbolEditorDlg dialog(data_.folder());
  ModalScript script;
  script.Then([&] {
    AddSolid(dialog, Colour{10, 20, 30});
    Probe p = Probe::Active();
    // The backslash is in the list as well, so a name is refused for either kind of path separator
    // and not just for the one the current platform uses.
    for (const char* name : {"", "a/b", "..", "a\\b"}) {
      dialog.SetItemText(IDC_SCREEN_NAME, name);
      p.Click(IDC_SAVE_SCREEN);
    }
    dialog.SetItemText(IDC_SCREEN_NAME, "花");
    p.Click(IDC_SAVE_SCREEN);
    p.Click(IDC_DELETE_SCREEN);
    dialog.SetItemText(IDC_SCREEN_NAME, "");
    p.Click(IDC_DELETE_SCREEN);
    dialog.SetItemText(IDC_SCREEN_NAME, "../x");
    p.Click(IDC_DELETE_SCREEN);
    // Enter in the name field presses the default button: Add (save).
    dialog.SetItemText(IDC_SCREEN_NAME, "");
    dialog.SetFocusItem(IDC_SCREEN_NAME);
    p.Key(platform::ui::kVkReturn);
    // The symbol added at the start left the store modified, and closing would then ask 514 and
    // add a tenth text to the expected nine. Clearing the flag just before the close keeps the
    // list to the name messages.
    dialog.store().SetModified(0);
    p.CloseBox();
  });
  Run(dialog, script);
  // The order is that of the clicks: four refused saves, the Japanese name saved and then deleted,
  // the empty name and the path deleted, and last the Enter key, whose 517 shows that it ran the
  // save.
  EXPECT_EQ(boxes.texts(), (std::vector<std::string>{Text(517), Text(517), Text(517), Text(517), Text(518), Text(530),
                                                     Text(528), Text(517), Text(517)}));
  // Nothing was written anywhere near the data folder.
  EXPECT_FALSE(fs::exists(data_.path().parent_path() / "x.bmp"));
  // Adding a symbol may leave a recovery file in the folder, so that one name is allowed. Any
  // other entry would mean that a refused name still reached the disk.
  for (const auto& e : fs::directory_iterator(data_.path())) EXPECT_EQ(e.path().filename(), kRecoveryFileName);
}

TEST_F(MainDialogTest, SaveOverwriteAndDeleteWithTheirMessages) {
  MessageBoxRecorder boxes;
  // Answers are used up in the order the boxes appear, so this chain has to match the script step
  // by step. One box more or less would shift all later answers onto the wrong questions.
  boxes.Answer(kIdOk)     // 535: fewer symbols than a grid needs
      .Answer(kIdNo)      // 519: overwrite? no
      .Answer(kIdYes)     // 531: delete? yes
      .Answer(kIdYes)     // 531 again
      .Answer(kIdOk);     // 532: could not delete
  CSymbolEditorDlg dialog(data_.folder());
  const std::string path = data_.In("Birds.bmp");
  ModalScript script;
  script.Then([&] {
    AddSolid(dialog, Colour{10, 20, 30});
    AddSolid(dialog, Colour{40, 50, 60});
    dialog.SetItemText(IDC_SCREEN_NAME, "Birds");
    Probe::Active().Click(IDC_SAVE_SCREEN);
    // A screen file is the 54 bytes of BMP headers plus 48 * 80 * 3 = 11520 bytes for each symbol.
    // Rows are 48 pixels wide and 80 are stacked per symbol, and a row of 144 bytes divides by 4,
    // so there is no padding.
    EXPECT_EQ(fs::file_size(path), 54u + 2u * 11520u);
    EXPECT_EQ(dialog.store().IsModified(), 0);
    EXPECT_EQ(Probe::Active().Items(IDC_SCREEN_LIST), (std::vector<std::string>{"Birds"}));
    EXPECT_EQ(Probe::Active().Selection(IDC_SCREEN_LIST), 0);
    AddSolid(dialog, Colour{70, 80, 90});
    Probe::Active().Click(IDC_SAVE_SCREEN);  // asks 519, answered No
    // The store now holds three symbols, so a file still sized for two proves that No left the old
    // one untouched. The refusal also ends the save early: 535 does not come a second time.
    EXPECT_EQ(fs::file_size(path), 54u + 2u * 11520u);
    Probe::Active().Click(IDC_DELETE_SCREEN);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(Probe::Active().Selection(IDC_SCREEN_LIST), -1);
    EXPECT_EQ(Probe::Active().Text(IDC_SCREEN_NAME), "Birds");  // kept, so saving recreates it
    // Deleting a screen removes the file and the list entry but not the symbols being edited, so
    // the user can still save them again under the kept name.
    EXPECT_EQ(dialog.store().GetCount(), 3);
    Probe::Active().Click(IDC_DELETE_SCREEN);  // nothing to delete: says so
    // The third symbol was added after the one successful save, so the store is still modified
    // here. Without this line the close would ask 514, for which no answer is queued.
    dialog.store().SetModified(0);
    Probe::Active().CloseBox();
  });
  Run(dialog, script);
  EXPECT_EQ(boxes.texts(), (std::vector<std::string>{Text(535), Text(519), "Screen name Birds, are you sure to delete?",
                                                     "Screen name Birds, are you sure to delete?", Text(532)}));
}

// A save that fails must not clear the modified flag, or the close would drop the work without
// asking. The single symbol is also too few for a grid, yet no 535 is expected, because that
// notice belongs to a save that worked.
TEST_F(MainDialogTest, FailedSaveShowsTheErrorAndThePathAndCloseStillAsks) {
  MessageBoxRecorder boxes;
  // The folder is missing: the recovery file cannot be written either, which
  // the first change tells.
  boxes.Answer(kIdOk).Answer(kIdOk).Answer(kIdOk).Answer(kIdNo).Answer(kIdYes);
  CSymbolEditorDlg dialog(data_.In("missing") + "/");
  ModalScript script;
  script.Then([&] {
    // The first of the five boxes comes from this call: adding a symbol tries to write the
    // recovery file into the missing folder.
    AddSolid(dialog, Colour{1, 2, 3});
    dialog.SetItemText(IDC_SCREEN_NAME, "X");
    Probe::Active().Click(IDC_SAVE_SCREEN);
    EXPECT_EQ(dialog.store().IsModified(), 1);
    // Answered No, this leaves the dialog running, so the script needs another step both to see
    // that it is open and to close it for good.
    Probe::Active().CloseBox();  // 514: No, the dialog stays
  });
  script.Then([&] {
    EXPECT_TRUE(dialog.IsOpen());
    Probe::Active().CloseBox();  // 514: Yes
  });
  Run(dialog, script);
  ASSERT_EQ(boxes.boxes().size(), 5u);
  EXPECT_EQ(boxes.texts()[0], Text(IDS_RECOVERY_NOT_WRITTEN));
  EXPECT_EQ(boxes.texts()[1], Text(520));
  EXPECT_EQ(boxes.boxes()[1].icon, MbIcon::Error);
  // The save failure takes two boxes, the error and then the full path that could not be written,
  // so the user can see where the dialog tried to save.
  EXPECT_EQ(boxes.texts()[2], data_.In("missing") + "/X.bmp");
  EXPECT_EQ(boxes.texts()[3], Text(514));
  EXPECT_EQ(boxes.boxes()[3].caption, Text(501));
}

// Answering No to the recovery question must not delete the file at once, as it could still be
// wanted. It is checked while the dialog is open and again after an unmodified close, when it has
// to be gone.
TEST_F(MainDialogTest, DecliningRecoveryKeepsTheFileUntilANormalClose) {
  {
    CSymbolScreen s;
    auto sym = SolidSymbol(Colour{9, 9, 9});
    s.InsertSymbol(sym.data(), 48, 48, 3, 99);
    ASSERT_EQ(SaveRecoveryFile(data_.In(kRecoveryFileName), s, RecoveryState{1, 0, 3, "Fish", false}), 0);
  }
  MessageBoxRecorder boxes;
  boxes.Answer(kIdNo);
  CSymbolEditorDlg dialog(data_.folder());
  ModalScript script;
  script.Then([&] {
    EXPECT_TRUE(fs::exists(data_.In(kRecoveryFileName)));
    EXPECT_EQ(dialog.store().GetCount(), 0);
    Probe::Active().CloseBox();  // not modified: no question
  });
  Run(dialog, script);
  EXPECT_EQ(boxes.texts(), (std::vector<std::string>{Text(513)}));
  EXPECT_FALSE(fs::exists(data_.In(kRecoveryFileName)));
}

TEST_F(MainDialogTest, RecoveryRestoresTheStateAfterACrash) {
  // The recovered name is only "Fish", so a saved screen whose name merely begins with it is
  // needed to see the list select by prefix. One symbol's worth of pixels, 48 x 80, is enough for
  // that.
  WriteBmp(data_.In("Fishes.bmp"), 48, 80, [](int, int) { return Colour{255, 255, 255}; });
  {
    CSymbolScreen s;
    for (int k = 0; k < 3; ++k) {
      auto sym = SolidSymbol(Colour{static_cast<std::uint8_t>(50 + k), 0, 0});
      s.InsertSymbol(sym.data(), 48, 48, 3, 99);
    }
    // Gives symbol 2 its four slider values. Further down the third shows up as sepia 7 and the
    // fourth as soften 8, so four different numbers reveal any mix-up of their order.
    s.SetValues(2, 5, 6, 7, 8);
    // The state holds three symbols, current cell 2 and size index 0, which the dialog must show
    // as "4x4" instead of the "8x8" it starts with.
    ASSERT_EQ(SaveRecoveryFile(data_.In(kRecoveryFileName), s, RecoveryState{3, 2, 0, "Fish", false}), 0);
  }
  MessageBoxRecorder boxes;
  boxes.Answer(kIdYes).Answer(kIdNo);
  CSymbolEditorDlg dialog(data_.folder());
  ModalScript script;
  script.Then([&] {
    Probe p = Probe::Active();
    EXPECT_EQ(p.Text(IDC_COUNT_TEXT), "3");
    EXPECT_EQ(p.Text(IDC_SCREEN_NAME), "Fish");
    EXPECT_EQ(p.Text(IDC_SCREEN_SIZE), "4x4");
    EXPECT_EQ(p.Selection(IDC_SCREEN_LIST), 0);  // "Fishes" begins with "Fish"
    EXPECT_EQ(dialog.current_cell(), 2);
    EXPECT_EQ(p.Pos(IDC_SOFTEN), 8);
    EXPECT_EQ(p.Text(IDC_SEPIA_TEXT), "7");
    // The current symbol is shown with its four values, as before the crash.
    std::uint8_t shown[kSymbolBytes];
    // The expected picture is computed here from the base strip with the same four values, and
    // must equal the dialog's working copy byte for byte. Starting from the working strip could
    // apply the values twice.
    ApplyAdjustments(dialog.store().GetSymbol(2, nullptr, nullptr, kBaseStrip), Adjustments{5, 6, 7, 8}, shown);
    EXPECT_EQ(std::memcmp(dialog.working_copy(), shown, kSymbolBytes), 0);
    p.CloseBox();  // modified: 514, No
  });
  script.Then([&] {
    // A recovered screen counts as modified, and the first close was answered No. The flag is
    // cleared so that this second close goes through without another question.
    dialog.store().SetModified(0);
    Probe::Active().CloseBox();
  });
  Run(dialog, script);
  EXPECT_EQ(boxes.texts(), (std::vector<std::string>{Text(513), Text(514)}));
}

// Follows one symbol through three places: the base picture, the working copy that the sliders
// recompute, and the store, which gets the result when the screen is saved.
TEST_F(MainDialogTest, SlidersRecomputeFromTheBaseAndTheSaveTakesWhatIsShown) {
  MessageBoxRecorder boxes;
  CSymbolEditorDlg dialog(data_.folder());
  ModalScript script;
  script.Then([&] {
    AddSolid(dialog, Colour{200, 40, 40});
    dialog.store().SetModified(0);
    Probe p = Probe::Active();
    p.Scroll(IDC_GRAYSCALE, ScrollCode::ThumbTrack, 255);
    // The pointer is taken once and read again after the next scroll, so this test relies on the
    // dialog recomputing into the same buffer.
    const std::uint8_t* w = dialog.working_copy();
    EXPECT_EQ(w[0], w[1]);
    EXPECT_EQ(w[1], w[2]);
    EXPECT_EQ(p.Text(IDC_GRAYSCALE_TEXT), "255");
    EXPECT_EQ(dialog.store().IsModified(), 1);
    p.Scroll(IDC_BRIGHTNESS, ScrollCode::ThumbTrack, 40);
    EXPECT_EQ(w[0], w[1]);  // recomputed from the base picture: still gray
    EXPECT_EQ(w[1], w[2]);
    const int shown = w[0];
    // Both slider moves are visible in the working copy while the store keeps the red of 200 it
    // was given. Code that reads the store directly has to expect this lag until the copy is
    // written back.
    EXPECT_EQ(Red(dialog, 0), 200);  // not in the store yet
    dialog.SetItemText(IDC_SCREEN_NAME, "Gray");
    p.Click(IDC_SAVE_SCREEN);
    EXPECT_EQ(Red(dialog, 0), shown);  // the save took the working copy
    EXPECT_EQ(p.Pos(IDC_BRIGHTNESS), 40);  // and left the sliders alone
    p.CloseBox();
  });
  Run(dialog, script);
  EXPECT_EQ(boxes.texts(), (std::vector<std::string>{Text(535)}));
}

// Leaving a cell writes its working copy back, and that must not count as an edit when nothing
// changed. Otherwise looking through a screen would bring up the save question at close. Cell 5 is
// beyond the two symbols, so empty cells are covered as well.
TEST_F(MainDialogTest, ClickingCellsWithoutChangesLeavesTheScreenUnmodified) {
  {
    CSymbolScreen s;
    for (int k = 0; k < 2; ++k) {
      auto sym = SolidSymbol(Colour{static_cast<std::uint8_t>(10 + k), 0, 0});
      s.InsertSymbol(sym.data(), 48, 48, 3, 99);
    }
    // The file exists before the dialog starts, and the first step finds it already loaded: its
    // name and both its symbols are there without a selection being made.
    ASSERT_EQ(s.SaveBmp(data_.In("Two.bmp")), 0);
  }
  MessageBoxRecorder boxes;
  CSymbolEditorDlg dialog(data_.folder());
  ModalScript script;
  script.Then([&] {
    Probe p = Probe::Active();
    EXPECT_EQ(p.Text(IDC_SCREEN_NAME), "Two");
    EXPECT_EQ(p.Text(IDC_COUNT_TEXT), "2");
    p.Press(CellX(1), CellY(1));
    p.Press(CellX(5), CellY(5));
    p.Press(CellX(0), CellY(0));
    EXPECT_EQ(dialog.current_cell(), 0);
    EXPECT_EQ(dialog.store().IsModified(), 0);
    p.Scroll(IDC_SEPIA, ScrollCode::ThumbTrack, 0);  // a slider that does not change
    EXPECT_EQ(dialog.store().IsModified(), 0);
    p.CloseBox();
  });
  Run(dialog, script);
  EXPECT_TRUE(boxes.texts().empty());
}

// Symbols 0 to 19 get reds 10 to 29, so a red value names the original position: 28 is symbol 18,
// 25 is symbol 15 and 26 is symbol 16.
TEST_F(MainDialogTest, SmallerGridWritesTheCopyBackAndDeleteAllAsksAtClose) {
  MessageBoxRecorder boxes;
  boxes.Answer(kIdYes).Answer(kIdYes).Answer(kIdYes);  // 522, 527, 514
  CSymbolEditorDlg dialog(data_.folder());
  ModalScript script;
  script.Then([&] {
    for (int k = 0; k < 20; ++k) AddSolid(dialog, Colour{static_cast<std::uint8_t>(10 + k), 200, 0});
    Probe p = Probe::Active();
    p.Press(CellX(18), CellY(18));
    p.Scroll(IDC_GRAYSCALE, ScrollCode::ThumbTrack, 255);
    const int gray = dialog.working_copy()[0];
    EXPECT_NE(gray, 28);
    // A 4x4 grid has cells 0 to 15, so the current cell must move to 15, the last one left. The
    // adjusted symbol 18 leaves the grid but stays in the store, and its working copy has to be
    // written back first or the gray would be lost.
    p.SelectIndex(IDC_SCREEN_SIZE, 0);  // "4x4": the current cell 18 is beyond 15
    EXPECT_EQ(dialog.current_cell(), 15);
    EXPECT_EQ(Red(dialog, 18), gray);  // written back before leaving it
    EXPECT_EQ(dialog.working_copy()[0], 25);
    EXPECT_EQ(p.Pos(IDC_GRAYSCALE), 0);
    // Deleting the current symbol moves the next one up into the cell.
    p.Click(IDC_DELETE_SYMBOL);
    EXPECT_EQ(p.Text(IDC_COUNT_TEXT), "19");
    EXPECT_EQ(dialog.working_copy()[0], 26);
    p.Click(IDC_DELETE_ALL);
    EXPECT_EQ(p.Text(IDC_COUNT_TEXT), "0");
    // An emptied screen still counts as changed, so closing asks 514 although there are no symbols
    // left.
    EXPECT_EQ(dialog.store().IsModified(), 1);
    p.CloseBox();
  });
  Run(dialog, script);
  EXPECT_EQ(boxes.texts(), (std::vector<std::string>{Text(522), Text(527), Text(514)}));
}

// A drop beyond the last symbol cannot leave a hole, so cell 20 means the end of the list. The
// dragged symbol lands in cell 4 and becomes the current one, and those behind it move up by one.
TEST_F(MainDialogTest, DraggingSymbolTwoOntoCellTwentyMovesItLast) {
  MessageBoxRecorder boxes;
  boxes.Answer(kIdYes);  // 514 at the close: the new order is an edit
  CSymbolEditorDlg dialog(data_.folder());
  ModalScript script;
  script.Then([&] {
    for (int k = 0; k < 5; ++k) AddSolid(dialog, Colour{static_cast<std::uint8_t>(10 * (k + 1)), 0, 0});
    // Clears the flag the five adds have set, so that the later check for 1 shows that the move
    // itself marks the screen as modified.
    dialog.store().SetModified(0);
    Probe p = Probe::Active();
    p.Mouse(MouseAction::LeftDown, CellX(2), CellY(2));
    EXPECT_TRUE(dialog.dragging());
    p.Mouse(MouseAction::Move, CellX(12), CellY(12));
    EXPECT_EQ(dialog.drop_target(), 12);
    const platform::ui::Canvas grid = p.PaintedItem(IDC_GRID);
    // Cell 12 is row 1, column 4, so its top edge is at y = 5 + 53 and the probed pixel lies 20 to
    // the right of its left edge. The cell is empty, and it is still marked as a target.
    EXPECT_EQ(grid.Pixel(5 + 53 * 4 + 20, 5 + 53), (platform::ui::Rgb{0, 255, 0}));  // green on cell 12
    p.Mouse(MouseAction::Move, CellX(20), CellY(20));
    p.Mouse(MouseAction::LeftUp, CellX(20), CellY(20));
    EXPECT_FALSE(dialog.dragging());
    EXPECT_EQ(dialog.current_cell(), 4);
    const int order[] = {10, 20, 40, 50, 30};
    for (int k = 0; k < 5; ++k) EXPECT_EQ(Red(dialog, k), order[k]) << k;
    EXPECT_EQ(dialog.store().IsModified(), 1);
    // A drag whose capture is taken away ends without moving anything.
    p.Mouse(MouseAction::LeftDown, CellX(0), CellY(0));
    p.Mouse(MouseAction::Move, CellX(3), CellY(3));
    // Capture can go away without a button release, so the dialog must end the drag here by
    // itself. The target returns to -1 and red 10 is still in cell 0.
    p.LoseCapture();
    EXPECT_FALSE(dialog.dragging());
    EXPECT_EQ(dialog.drop_target(), -1);
    EXPECT_EQ(Red(dialog, 0), 10);
    p.CloseBox();
  });
  Run(dialog, script);
  EXPECT_EQ(boxes.texts(), (std::vector<std::string>{Text(514)}));
}

// The cut square has the height of the picture, 60, and starts at x = (100 - 60) / 2 = 20. With
// red inside and blue outside, a first pixel of 255 red and 0 blue shows that the cut did not
// start further left.
TEST_F(MainDialogTest, DropOfSeveralPicturesAppendsCentredSquaresAndWritesTheRecoveryFile) {
  // 100 x 60: red in the centred square x 20 to 79, blue outside it.
  const std::vector<std::string> pictures = {data_.In("p1.bmp"), data_.In("p2.bmp"), data_.In("p3.bmp")};
  for (const auto& p : pictures) {
    WriteBmp(p, 100, 60, [](int x, int) { return x >= 20 && x < 80 ? Colour{255, 0, 0} : Colour{0, 0, 255}; });
  }
  std::ofstream(data_.In("note.txt")) << "not a picture";
  MessageBoxRecorder boxes;
  boxes.Answer(kIdYes);
  CSymbolEditorDlg dialog(data_.folder());
  ModalScript script;
  script.Then([&] {
    dialog.SetItemText(IDC_SCREEN_NAME, "Trip");
    Probe::Active().DropFiles(0, pictures);
  });
  // Dropped files are not all handled before DropFiles returns, so the script waits for the count
  // before it checks anything.
  script.ThenWaitFor([&] { return dialog.store().GetCount() == 3; });
  script.Then([&] {
    for (int k = 0; k < 3; ++k) {
      const std::uint8_t* s = dialog.store().GetSymbol(k, nullptr, nullptr, kWorkingStrip);
      EXPECT_EQ(s[0], 255);
      EXPECT_EQ(s[2], 0);
    }
    EXPECT_EQ(Probe::Active().Text(IDC_COUNT_TEXT), "3");
    EXPECT_EQ(Probe::Active().Text(IDC_SCREEN_NAME), "Trip");  // the drop read the typed name
    EXPECT_EQ(fs::file_size(data_.In(kRecoveryFileName)), 1475632u + 4u);
    // Removing the file first means that the one found later must have been written by the second
    // drop, and not left over from the first.
    fs::remove(data_.In(kRecoveryFileName));
    // Two files are passed on purpose: several at once are added directly, while a single picture
    // opens the add dialog.
    Probe::Active().DropFiles(0, {pictures[0], data_.In("note.txt")});
  });
  script.ThenWaitFor([&] { return dialog.store().GetCount() == 4; });
  script.Then([&] {
    // The last file handled was passed over: the recovery file still holds
    // the picture this drop added.
    ASSERT_TRUE(fs::exists(data_.In(kRecoveryFileName)));
    EXPECT_EQ(RecoveredCount(), 4);
    Probe::Active().CloseBox();
  });
  Run(dialog, script);
  EXPECT_EQ(boxes.texts(), (std::vector<std::string>{Text(514)}));
}

TEST_F(MainDialogTest, DropOntoSixtyThreeSymbolsAddsOneThenStops) {
  WriteBmp(data_.In("a.bmp"), 30, 30, [](int, int) { return Colour{1, 2, 3}; });
  MessageBoxRecorder boxes;
  boxes.Answer(kIdOk).Answer(kIdYes);
  CSymbolEditorDlg dialog(data_.folder());
  ModalScript script;
  script.Then([&] {
    // Fills the store directly instead of through AddSymbol, so the dialog takes no part until the
    // drop. The temporary symbol lives until the end of the full expression, which keeps its data
    // valid for the call.
    for (int k = 0; k < 63; ++k) dialog.store().InsertSymbol(SolidSymbol(Colour{0, 0, 0}).data(), 48, 48, 3, 99);
    fs::remove(data_.In(kRecoveryFileName));
    // The first picture fills cell 63, the last of 64. The second finds no room, which brings up
    // 523 and ends the drop.
    Probe::Active().DropFiles(0, {data_.In("a.bmp"), data_.In("a.bmp")});
  });
  script.ThenWaitFor([&] { return dialog.store().GetCount() == 64; });
  script.Then([&] {
    // Stopped at the limit: what the drop added is in the recovery file.
    ASSERT_TRUE(fs::exists(data_.In(kRecoveryFileName)));
    EXPECT_EQ(RecoveredCount(), 64);
    Probe::Active().CloseBox();
  });
  Run(dialog, script);
  EXPECT_EQ(boxes.texts(), (std::vector<std::string>{Text(523), Text(514)}));
}

// A copy of a committed sample picture in the data folder.
std::string Sample(const ScratchFolder& data, const std::string& name, const std::string& as) {
  const std::string to = data.In(as);
  // Overwriting lets a test ask for the same target name twice. This form of copy_file throws when
  // the sample is missing, so the test fails here and not later with a misleading message.
  fs::copy_file(std::string(SELV_SOURCE_DIR) + "/image/tests/data/" + name, to, fs::copy_options::overwrite_existing);
  return to;
}

// A JPEG cut short inside its tables: no frame can be decoded.
std::string CutJpeg(const ScratchFolder& data, const std::string& as) {
  const std::string to = Sample(data, "rgb_16x12.jpg", as);
  fs::resize_file(to, 60);
  return to;
}

// A 4 x 4 gray picture in a big-endian TIFF, a kind the library does not read.
std::string BigEndianTiff(const ScratchFolder& data, const std::string& as) {
  const std::string to = data.In(as);
  // In libtiff the "b" in the mode asks for big-endian byte order; it does not mean binary as it
  // does for fopen. Without it the file would take the machine's own order, and the case this
  // helper exists for would be gone on a little-endian machine.
  TIFF* t = TIFFOpen(to.c_str(), "wb");
  if (t == nullptr) return to;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 4);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, 4);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  // All four rows go into one strip. With one 8-bit sample per pixel a row is 4 bytes, which is
  // the size of the buffer written below.
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 4);
  unsigned char row[4] = {0, 80, 160, 240};
  for (uint32_t y = 0; y < 4; ++y) TIFFWriteScanline(t, row, y, 0);
  TIFFClose(t);
  return to;
}

// Bytes that are no picture of any kind, under a picture's name.
std::string NoiseNamedAsPicture(const ScratchFolder& data, const std::string& as) {
  const std::string to = data.In(as);
  std::ofstream f(to, std::ios::binary);
  // The formula gives the same bytes on each run. They begin 11, 48, 85, which matches the
  // signature of none of the five picture formats, so recognition has to fail on the content.
  for (int i = 0; i < 600; ++i) f.put(static_cast<char>((i * 37 + 11) % 251));
  return to;
}

// The reasons have no full stop because they are used in two ways: the list message puts them
// after a bullet as they are, while the message for a single picture adds a full stop of its own.
const char kUnsupported[] = "the editor cannot use this kind of picture (e.g. 16-bit, CMYK or too large)";
const char kUnreadable[] = "the file is damaged or cannot be read";
const char kNotAPicture[] = "its content is not a JPEG, PNG, BMP, GIF or TIFF picture";

TEST_F(MainDialogTest, DropGoesOnPastPicturesItCannotReadAndNamesThemAtTheEnd) {
  WriteBmp(data_.In("a.bmp"), 30, 30, [](int, int) { return Colour{200, 10, 10}; });
  WriteBmp(data_.In("b.bmp"), 30, 30, [](int, int) { return Colour{10, 200, 10}; });
  std::ofstream(data_.In("notes.txt")) << "not a picture, and not named as one";
  // Each file that is or is named as a picture is either added or named;
  // other files are passed over without a word.
  const std::vector<std::string> files = {data_.In("a.bmp"),
                                          Sample(data_, "rgb16_16x12.tif", "deep.tif"),
                                          CutJpeg(data_, "broken.jpg"),
                                          NoiseNamedAsPicture(data_, "noise.JPG"),
                                          data_.In("notes.txt"),
                                          Sample(data_, "cmyk_16x12.jpg", "print.jpg"),
                                          data_.In("b.bmp")};
  MessageBoxRecorder boxes;
  boxes.Answer(kIdOk).Answer(kIdYes);
  CSymbolEditorDlg dialog(data_.folder());
  ModalScript script;
  script.Then([&] { Probe::Active().DropFiles(0, files); });
  script.ThenWaitFor([&] { return dialog.store().GetCount() == 2; });
  script.Then([&] {
    EXPECT_EQ(Red(dialog, 0), 200);
    EXPECT_EQ(Red(dialog, 1), 10);
    EXPECT_EQ(RecoveredCount(), 2);
    Probe::Active().CloseBox();
  });
  Run(dialog, script);
  // One message names the failures in drop order, each with its own reason. The notes.txt file is
  // missing from it, as neither its name nor its content is that of a picture.
  const std::string list = std::string("These pictures were not added:\n• deep.tif: ") + kUnsupported +
                           "\n• broken.jpg: " + kUnreadable + "\n• noise.JPG: " + kNotAPicture +
                           "\n• print.jpg: " + kUnsupported;
  EXPECT_EQ(boxes.texts(), (std::vector<std::string>{list, Text(514)}));
}

// A single dropped file takes another path than several, so its message is checked for each
// reason. The cases also show that content counts as well as the name: scan.dat has no picture
// extension and is still reported, since it holds a TIFF.
TEST_F(MainDialogTest, ADroppedPictureThatCannotBeReadIsNamedWithTheReason) {
  struct Case {
    std::string path;
    std::string text;
  };
  const std::vector<Case> cases = {
      {Sample(data_, "rgb16_16x12.tif", "deep.tif"),
       std::string("deep.tif\nThis picture could not be added: ") + kUnsupported + "."},
      {Sample(data_, "cmyk_16x12.jpg", "print.jpg"),
       std::string("print.jpg\nThis picture could not be added: ") + kUnsupported + "."},
      // Its header cannot be read: named by the drop itself, no add dialog.
      {CutJpeg(data_, "broken.jpg"), std::string("broken.jpg\nThis picture could not be added: ") + kUnreadable + "."},
      // No picture at all, though its name says it is one.
      {NoiseNamedAsPicture(data_, "noise.jpeg"),
       std::string("noise.jpeg\nThis picture could not be added: ") + kNotAPicture + "."},
      // A picture of a kind the library does not read, whatever its name.
      {BigEndianTiff(data_, "scan.dat"), std::string("scan.dat\nThis picture could not be added: ") + kUnsupported + "."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Recorder, dialog and script are made anew for each case, so the wait below starts with no
    // recorded texts and cannot be satisfied by the previous message.
    MessageBoxRecorder boxes;
    CSymbolEditorDlg dialog(data_.folder());
    ModalScript script;
    script.Then([&] { Probe::Active().DropFiles(0, {c.path}); });
    // The message alone is not enough to go on. The next step closes whatever window is active, so
    // it must also wait until that is the main dialog.
    script.ThenWaitFor([&] { return !boxes.texts().empty() && Probe::Active().window() == dialog.Window(); });
    script.Then([&] {
      EXPECT_EQ(dialog.store().GetCount(), 0);
      Probe::Active().CloseBox();
    });
    Run(dialog, script);
    EXPECT_EQ(boxes.texts(), (std::vector<std::string>{c.text}));
  }
}

// No recorder is installed here, so the message is a real window that can be photographed. The
// script keeps running inside its modal loop and has to end the box itself.
TEST_F(MainDialogTest, SkippedPicturesMessageScreenshots) {
  const std::vector<std::string> files = {Sample(data_, "rgb16_16x12.tif", "IMG_0412.tif"),
                                          CutJpeg(data_, "IMG_0413.jpg"),
                                          Sample(data_, "cmyk_16x12.jpg", "poster_cmyk.jpg"),
                                          Sample(data_, "rgb_16x12.jpg", "IMG_0414.jpg")};
  for (platform::Language lang : {platform::Language::English, platform::Language::Japanese}) {
    platform::SetCurrentLanguage(lang);
    const std::string tag = lang == platform::Language::Japanese ? "ja" : "en";
    CSymbolEditorDlg dialog(data_.folder());
    ModalScript script;
    script.Then([&] { Probe::Active().DropFiles(0, files); });  // a real message box
    // Any active window other than the main dialog is taken to be the message box, which opens
    // once the dropped files have been handled.
    script.ThenWaitFor([&] { return Probe::Active().window() != dialog.Window(); });
    script.Then([&] {
      Probe box = Probe::Active();
      const std::string text = box.Text(platform::ui::kIdMessageBoxText);
      EXPECT_NE(text.find("• IMG_0413.jpg: " + platform::ui::LoadString(IDS_REASON_UNREADABLE, lang)), std::string::npos);
      EXPECT_EQ(text.find("IMG_0414.jpg"), std::string::npos);
      EXPECT_TRUE(box.SaveScreenshot(platform::ui::testing::ScreenshotDir() + "/editor_skipped_pictures_" + tag +
                                     ".png"));
      box.End(kIdOk);
    });
    script.Then([&] {
      EXPECT_EQ(dialog.store().GetCount(), 1);
      // One good picture was added, so a plain close would open a real 514 box that no step
      // answers. The unmodified close also removes the recovery file, and the Japanese pass can
      // start without the recovery question.
      dialog.store().SetModified(0);
      Probe::Active().CloseBox();
    });
    Run(dialog, script);
  }
}

// The symbol-add dialog open on top of the main dialog, or null.
CSymbolAddDlg* AddDialog() { return dynamic_cast<CSymbolAddDlg*>(Probe::Active().dialog()); }

TEST_F(MainDialogTest, AddThroughTheAddDialogWithATrackerDrag) {
  // 200 x 100: red on the left half, blue on the right.
  const std::string photo = data_.In("photo.bmp");
  WriteBmp(photo, 200, 100, [](int x, int) { return x < 100 ? Colour{255, 0, 0} : Colour{0, 0, 255}; });
  // Replaces the file chooser, so no system dialog opens. The function refers to this test's local
  // photo path and must be replaced again before the test returns.
  auto previous = platform::ui::SetOpenFileFunction([&](const platform::ui::OpenFileRequest& r) {
    EXPECT_NE(r.filter.find("*.gif"), std::string::npos);
    return std::optional<std::string>(photo);
  });
  MessageBoxRecorder boxes;
  boxes.Answer(kIdYes);
  CSymbolEditorDlg dialog(data_.folder());
  ModalScript script;
  // The click opens a second modal dialog on top of the first. Later steps run inside it, which is
  // why the checks on it are put in a step of their own.
  script.Then([&] { Probe::Active().Click(IDC_ADD_SYMBOL); });
  script.Then([&] {
    CSymbolAddDlg* add = AddDialog();
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->divisor(), 1);
    // The first crop is the largest centred square: side 100, the picture's height, starting at
    // (200 - 100) / 2 = 50. A divisor of 1 means full size, so neither zoom button has anything to
    // do.
    EXPECT_EQ(add->crop().x, 50);
    EXPECT_EQ(add->crop().side, 100);
    Probe p = Probe::Active();
    EXPECT_FALSE(p.Enabled(IDC_ZOOM_IN));
    EXPECT_FALSE(p.Enabled(IDC_ZOOM_OUT));
    // A drop while this dialog is open is ignored by the main dialog.
    Probe(dialog.Window()).DropFiles(0, {photo, photo});
    // Move the frame by its middle far to the left: it stops at the picture's edge.
    const int ox = add->origin_x(), oy = add->origin_y();
    // Presses in the middle of the frame, which spans 50 to 150 across, and moves 140 to the left.
    // That would put its left edge at -90, so it must stop at 0 with its side still 100.
    p.Mouse(MouseAction::LeftDown, ox + 100, oy + 50);
    p.Mouse(MouseAction::Move, ox - 40, oy + 50);
    p.Mouse(MouseAction::LeftUp, ox - 40, oy + 50);
    EXPECT_EQ(add->crop().x, 0);
    EXPECT_EQ(add->crop().side, 100);
    p.Click(kIdOk);
    p.Click(kIdOk);  // twice: the same cut twice
  });
  script.Then([&] {
    // Two symbols come from the two OK clicks, which leave the add dialog open. Had the drop made
    // behind it been accepted, the count would be higher.
    EXPECT_EQ(dialog.store().GetCount(), 2);
    Probe::Active().Click(IDC_TO_GRAY);
    EXPECT_EQ(AddDialog()->GetChannels(), 1);
    Probe::Active().Click(kIdOk);
  });
  script.Then([&] { Probe::Active().Click(kIdCancel); });  // the add dialog's Close
  script.Then([&] {
    EXPECT_EQ(dialog.store().GetCount(), 3);
    const std::uint8_t* s0 = dialog.store().GetSymbol(0, nullptr, nullptr, kWorkingStrip);
    EXPECT_EQ(s0[0], 255);
    EXPECT_EQ(s0[2], 0);
    const std::uint8_t* s2 = dialog.store().GetSymbol(2, nullptr, nullptr, kWorkingStrip);
    EXPECT_EQ(s2[0], s2[1]);  // the gray cut as gray red-green-blue
    EXPECT_EQ(s2[1], s2[2]);
    EXPECT_TRUE(fs::exists(data_.In(kRecoveryFileName)));
    Probe::Active().CloseBox();
  });
  Run(dialog, script);
  // A failed ASSERT inside a step leaves just that step, so this line is still reached and the
  // previous chooser is put back for other tests.
  platform::ui::SetOpenFileFunction(previous);
  EXPECT_EQ(boxes.texts(), (std::vector<std::string>{Text(514)}));
}

// A picture too large for the view starts reduced by a divisor. The crop is kept in picture pixels
// and the frame in view pixels, so the two are compared through that divisor.
TEST_F(MainDialogTest, AddDialogZoomsAndScrollsALargePicture) {
  const std::string photo = data_.In("large.bmp");
  WriteBmp(photo, 1000, 600, [](int x, int y) {
    return Colour{static_cast<std::uint8_t>(x / 4), static_cast<std::uint8_t>(y / 3), 128};
  });
  for (platform::Language lang : {platform::Language::English, platform::Language::Japanese}) {
    platform::SetCurrentLanguage(lang);
    const std::string tag = lang == platform::Language::Japanese ? "ja" : "en";
    MessageBoxRecorder boxes;
    CSymbolEditorDlg dialog(data_.folder());
    ModalScript script;
    script.Then([&] { Probe::Active().DropFiles(0, {photo}); });
    script.ThenWaitFor([&] { return AddDialog() != nullptr; });
    script.Then([&] {
      CSymbolAddDlg* add = AddDialog();
      Probe p = Probe::Active();
      const int d = add->divisor();
      EXPECT_GT(d, 1);
      EXPECT_FALSE(p.Enabled(IDC_ZOOM_OUT));
      EXPECT_TRUE(p.Enabled(IDC_ZOOM_IN));
      // The centred square has side 600 and starts at (1000 - 600) / 2 = 200. On the screen both
      // numbers are divided by the divisor: with 2, for example, the frame would start at 100 and
      // be 300 wide.
      EXPECT_EQ(add->crop().x, 200);
      EXPECT_EQ(add->frame().left, 200 / d);
      EXPECT_EQ(add->frame().right - add->frame().left, 600 / d);
      p.Click(IDC_ZOOM_IN);
      // Zooming in halves the divisor but does not go below 1, which is full size.
      EXPECT_EQ(add->divisor(), d / 2 < 1 ? 1 : d / 2);
      EXPECT_TRUE(p.Enabled(IDC_ZOOM_OUT));
      EXPECT_TRUE(p.Enabled(IDC_HSCROLL));
    });
    script.Then([&] {
      EXPECT_TRUE(Probe::Active().SaveScreenshot(platform::ui::testing::ScreenshotDir() + "/editor_add_dialog_" + tag +
                                                 ".png"));
      Probe p = Probe::Active();
      p.Scroll(IDC_HSCROLL, ScrollCode::PageDown, 0);
      CSymbolAddDlg* add = AddDialog();
      EXPECT_GT(add->frame().left, -1000);
      EXPECT_LT(add->frame().left, 200 / add->divisor());  // the frame moved left with the view
      p.Click(kIdCancel);  // the add dialog's Close
    });
    script.Then([&] {
      EXPECT_EQ(dialog.store().GetCount(), 0);
      Probe::Active().CloseBox();
    });
    Run(dialog, script);
    // Closing the add dialog without OK adds nothing and leaves the screen unmodified, so the main
    // dialog may close without a question.
    EXPECT_TRUE(boxes.texts().empty());
  }
}

TEST_F(MainDialogTest, JapaneseTextsAndScreenshots) {
  {
    CSymbolScreen s;
    for (int k = 0; k < 20; ++k) {
      // With k up to 19 the red reaches 228 and the green falls to 27, so both stay within a byte
      // and the twenty symbols differ in colour in the screenshots.
      auto sym = SolidSymbol(Colour{static_cast<std::uint8_t>(k * 12), static_cast<std::uint8_t>(255 - k * 12), 90});
      s.InsertSymbol(sym.data(), 48, 48, 3, 99);
    }
    ASSERT_EQ(s.SaveBmp(data_.In("Garden.bmp")), 0);
  }
  for (platform::Language lang : {platform::Language::English, platform::Language::Japanese}) {
    platform::SetCurrentLanguage(lang);
    const std::string tag = lang == platform::Language::Japanese ? "ja" : "en";
    CSymbolEditorDlg dialog(data_.folder());
    ModalScript script;
    script.Then([&] { Probe::Active().Press(CellX(9), CellY(9)); });
    script.Then([&] {
      Probe p = Probe::Active();
      if (lang == platform::Language::Japanese) {
        EXPECT_EQ(p.Title(), "シンボル登録");
      }
      EXPECT_TRUE(p.SaveScreenshot(platform::ui::testing::ScreenshotDir() + "/editor_main_" + tag + ".png"));
      dialog.SetItemText(IDC_SCREEN_NAME, "");
      p.Click(IDC_SAVE_SCREEN);  // a real message box
    });
    script.Then([&] {
      Probe box = Probe::Active();
      EXPECT_NE(box.window(), dialog.Window());
      // The expected text is loaded for the language of this pass by name, so the check does not
      // depend on which language is current.
      EXPECT_EQ(box.Text(platform::ui::kIdMessageBoxText), platform::ui::LoadString(IDS_TYPE_NAME, lang));
      EXPECT_TRUE(box.SaveScreenshot(platform::ui::testing::ScreenshotDir() + "/editor_message_" + tag + ".png"));
      box.End(kIdOk);
    });
    // Selecting a cell and a refused save change nothing in the store, so this close opens no
    // further box that would need an answer.
    script.Then([&] { Probe::Active().CloseBox(); });
    Run(dialog, script);
  }
}

}  // namespace
}  // namespace editor
