// The KeyGlyph dialogs through the window layer's test driver, as a user
// meets them: clicks and typed labels on the grid, the limits and messages of
// entries, registration entered twice, the grid's edges at small scales, the
// locked state, keys without a role, and dialog 161's defaults and help.
#include <memory>

#include <wx/window.h>

#include "keyglyph/tests/glyph_test_support.h"

namespace {

using kgtest::ClickCell;
using kgtest::ClickSymbols;
using kgtest::GlyphDialogTest;
using platform::ui::MouseAction;
using platform::ui::testing::ModalScript;
using platform::ui::testing::Probe;

// Opens the symbol input dialog without a parent and returns its result code. The steps queued
// with Then act on the dialog while it is open, so each test queues them before calling this.
int RunSymbolInput(ModalScript& script) {
  return script.Run([] { return RunKeyGlyphDialog(nullptr, IDD_KG_SYMBOL_INPUT); });
}

// Adds a way to start over with message boxes. SetUp makes one recorder per test, and BoxIds lists
// what it has gathered so far, so a test that loops over cases needs a new recorder for each case.
class SymbolInputTest : public GlyphDialogTest {
 protected:
  // The old recorder is destroyed before the new one is built. A plain assignment would construct
  // the new one first, and two recorders would exist for a moment.
  void FreshBoxes() {
    boxes_.reset();
    boxes_ = std::make_unique<platform::ui::testing::MessageBoxRecorder>();
  }
};

// Adds the same symbol 101 times, once through clicks and once through typed labels. Both ways
// must stop at 100 symbols, and the single message shows that the first 100 were taken silently.
TEST_F(SymbolInputTest, TheHundredAndFirstSymbolIsRefused) {
  for (const bool byLabel : {false, true}) {
    SCOPED_TRACE(byLabel ? "by label" : "by click");
    FreshBoxes();
    PrepareRegistration("Shapes", 0, 16);
    ModalScript script;
    script.Then([&] {
      Probe p = Probe::Active();
      if (byLabel) {
        // A failed ASSERT returns from this lambda, not from the test, so the steps after it,
        // including the click that closes the dialog, are then skipped.
        ASSERT_TRUE(p.Click(IDC_KG_KEYBOARD));
      }
      for (int i = 0; i < 101; ++i) {
        if (byLabel) {
          p.Type("ag");  // cell 1
        } else {
          ClickCell(p, 1);
        }
      }
      EXPECT_EQ(EntrySymbolCount(KgState().entry), 100);
      // EntryStars puts a space after each full group of five, so 100 symbols show as 20 groups,
      // 120 characters in all.
      EXPECT_EQ(p.Text(IDC_KG_ENTRY), EntryStars(100, false));
      EXPECT_EQ(BoxIds(), std::vector<int>{IDS_KG_AT_MOST_100});
      p.Click(IDC_KG_RETURN);
    });
    EXPECT_EQ(RunSymbolInput(script), KG_RETURN);
    EXPECT_TRUE(script.finished());
  }
}

TEST_F(SymbolInputTest, EmergencyModeTakesOneSymbol) {
  PrepareRegistration("Shapes", 0, 16);
  KeyGlyphState& s = KgState();
  // Symbols 0 and 1, three digits each, stand as the registered ones. The mode set next replaces
  // the KG_MODE_REGISTER that PrepareRegistration left.
  s.registeredSymbols = u"000001";
  s.mode = KG_MODE_EMERGENCY;
  ModalScript script;
  script.Then([&] {
    Probe p = Probe::Active();
    EXPECT_EQ(p.Title(), KgString(IDS_KG_TITLE_EMERGENCY));
    EXPECT_EQ(p.Text(IDC_KG_INSTRUCTION), KgString(IDS_KG_REGISTER_EMERGENCY));
    ASSERT_TRUE(p.Click(IDC_KG_KEYBOARD));
    ClickCell(p, 5);
    ClickCell(p, 6);
    // The entry already holds symbol 5, so the click on cell 6 and this label for cell 7 are each
    // refused with a message, which makes two. The entry stays 005.
    p.Type(KeyLabels[7]);
    EXPECT_EQ(KgState().entry, u"005");
    EXPECT_EQ(BoxIds(), (std::vector<int>{IDS_KG_EMERGENCY_ALREADY_CHOSEN, IDS_KG_EMERGENCY_ALREADY_CHOSEN}));
    p.Click(IDC_KG_RESET);
    ClickCell(p, 1);  // one of the KeyGlyphs
    p.Click(IDC_KG_INPUT);
    EXPECT_EQ(BoxIds().back(), IDS_KG_CHOOSE_OTHER_THAN_KEYGLYPHS);
    // No reset is needed here because the refused entry was cleared. If 001 still stood, this
    // click would be refused as a second symbol and the button would not change to the re-input
    // text.
    ClickCell(p, 5);
    p.Click(IDC_KG_INPUT);
    EXPECT_EQ(p.Text(IDC_KG_INPUT), KgString(IDS_KG_REINPUT));
    ClickCell(p, 5);
    p.Click(IDC_KG_INPUT);
  });
  EXPECT_EQ(RunSymbolInput(script), KG_REGISTERED);
  EXPECT_TRUE(script.finished());
  // The record is read from disk again, so the check covers what was saved and not just the state
  // in memory. LoadedUserRecord is used after a successful load.
  ASSERT_EQ(LoadUserRecord(u"selv"), KG_OK);
  EXPECT_EQ(LoadedUserRecord()->emergency, u"005");
}

TEST_F(SymbolInputTest, RegistrationAlwaysAsksTwice) {
  PrepareRegistration("Shapes", 0, 16);
  // Pins the precondition: the double entry setting is off, so the second round seen below comes
  // from registering itself.
  ASSERT_EQ(KgState().settings.doubleEntry, 0);
  ModalScript script;
  script.Then([&] {
    Probe p = Probe::Active();
    EXPECT_EQ(p.Title(), KgString(IDS_KG_TITLE_REGISTER));
    EXPECT_EQ(p.Text(IDC_KG_INPUT), KgString(IDS_KG_INPUT));
    ClickSymbols(p, {3, 9});
    EXPECT_EQ(p.Text(IDC_KG_ENTRY), "**");
    p.Click(IDC_KG_INPUT);
    EXPECT_EQ(p.Text(IDC_KG_INPUT), KgString(IDS_KG_REINPUT));
    // The first round has been put aside and the second starts from an empty entry; symbols
    // clicked now are not appended to the first two.
    EXPECT_EQ(p.Text(IDC_KG_ENTRY), "");
    EXPECT_TRUE(boxes_->boxes().empty());
    // The reverse of the first round. It still matches because inOrder is not set;
    // SecondEntryInAnotherOrderDependsOnInOrder covers both values.
    ClickSymbols(p, {9, 3});
    p.Click(IDC_KG_INPUT);
  });
  EXPECT_EQ(RunSymbolInput(script), KG_REGISTERED);
  EXPECT_TRUE(script.finished());
  EXPECT_TRUE(boxes_->boxes().empty());
  EXPECT_EQ(SavedSettings().digestCount, 3);  // two symbols: the pair and each single one
}

// One case lies just outside each end of the 4 x 4 range: one symbol where two are needed, and
// nine where MaxEntrySymbols(0) allows eight.
TEST_F(SymbolInputTest, EntryLengthsOfARegistration) {
  struct Case {
    std::vector<int> symbols;
    int message;
  };
  const Case cases[] = {
      {{4}, IDS_KG_CHOOSE_AT_LEAST_2},
      {{0, 1, 2, 3, 4, 5, 6, 7, 8}, IDS_KG_CHOOSE_UP_TO_8},
  };
  for (const Case& c : cases) {
    FreshBoxes();
    PrepareRegistration("Shapes", 0, 16);
    ModalScript script;
    script.Then([&] {
      Probe p = Probe::Active();
      ClickSymbols(p, c.symbols);
      p.Click(IDC_KG_INPUT);
      EXPECT_EQ(BoxIds(), std::vector<int>{c.message});
      EXPECT_EQ(p.Text(IDC_KG_INPUT), KgString(IDS_KG_INPUT));
      // A refused first round leaves the dialog open at stage 0 with nothing entered, so the user
      // starts again and is not asked for a second round.
      EXPECT_EQ(KgState().entryStage, 0);
      EXPECT_TRUE(KgState().entry.empty());
      p.Click(IDC_KG_RETURN);
    });
    EXPECT_EQ(RunSymbolInput(script), KG_RETURN);
  }
}

// The largest registration of a grid entered together with the emergency
// symbol is one symbol over the registration's limit, and is still taken.
TEST_F(SymbolInputTest, TheLargestRegistrationWithTheEmergencySymbolIsTaken) {
  const std::vector<int> eight = {0, 1, 2, 3, 4, 5, 6, 7};
  struct Case {
    const char* what;
    std::u16string emergency;
    std::vector<int> entry;
    int result;   // dialog result; KG_RETURN when the entry was refused
    int message;  // 0: none
  };
  // The limit is 8. In the first case symbol 9 is the emergency symbol, so 9 entered less 1 leaves
  // 8, and it counts even in fourth place. In the second, 10 less 1 leaves 9, which is too many.
  // In the third no symbol matches XXX, so all 9 count.
  const Case cases[] = {
      {"eight and the emergency symbol", u"009", {0, 1, 2, 9, 3, 4, 5, 6, 7}, KG_EMERGENCY, 0},
      {"ten with an emergency symbol", u"009", {0, 1, 2, 3, 4, 5, 6, 7, 9, 10}, KG_RETURN, IDS_KG_CHOOSE_UP_TO_8},
      {"nine without an emergency symbol", u"XXX", {0, 1, 2, 3, 4, 5, 6, 7, 9}, KG_RETURN, IDS_KG_CHOOSE_UP_TO_8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FreshBoxes();
    // Registers symbols 0 to 7 and leaves the state in verify mode, so a single accepted entry
    // ends the dialog. The empty secret means that no caller secret is set.
    RegisterDirectly("Shapes", u"000001002003004005006007", c.emergency, {});
    ModalScript script;
    script.Then([&] {
      Probe p = Probe::Active();
      ClickSymbols(p, c.entry);
      p.Click(IDC_KG_INPUT);
      // A refused entry keeps the dialog open and it has to be closed here. An accepted one has
      // already ended it with its own result.
      if (c.result == KG_RETURN) p.Click(IDC_KG_RETURN);
    });
    EXPECT_EQ(RunSymbolInput(script), c.result);
    EXPECT_EQ(BoxIds(), c.message == 0 ? std::vector<int>{} : std::vector<int>{c.message});
  }
}

TEST_F(SymbolInputTest, SecondEntryInAnotherOrderDependsOnInOrder) {
  struct Case {
    int inOrder;
    int result;
    std::vector<int> boxes;
  };
  const Case cases[] = {
      {0, KG_REGISTERED, {}},
      {1, KG_RETURN, {IDS_KG_SECOND_ROUND_DIFFERS}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.inOrder);
    FreshBoxes();
    PrepareRegistration("Shapes", 0, 16);
    // PrepareRegistration does not write inOrder, so each case sets it, and does so before the
    // dialog opens.
    KgState().settings.inOrder = c.inOrder;
    ModalScript script;
    script.Then([&] {
      Probe p = Probe::Active();
      ClickSymbols(p, {12, 5});
      p.Click(IDC_KG_INPUT);
      ClickSymbols(p, {5, 12});
      p.Click(IDC_KG_INPUT);
      // When the rounds differ, both are dropped: the dialog returns to stage 0 and shows the
      // first-round button text again, so the user must enter two new rounds.
      if (c.result == KG_RETURN) {
        EXPECT_EQ(KgState().entryStage, 0);
        EXPECT_EQ(p.Text(IDC_KG_INPUT), KgString(IDS_KG_INPUT));
        p.Click(IDC_KG_RETURN);
      }
    });
    EXPECT_EQ(RunSymbolInput(script), c.result);
    EXPECT_EQ(BoxIds(), c.boxes);
  }
}

// Pitch at 1/4 is 14 x 12, and truncation leaves spare pixels at the right and bottom. On 6 x 6, y
// 357 is 71 below the origin and 71 / 12 gives row 5, so cell 30; y 358 gives 72 / 12 = 6, past
// the last row. On 8 x 8, x 478 gives 111 / 14 = 7, while 479 gives 112 / 14 = 8, past the last
// column.
TEST_F(SymbolInputTest, EdgePixelsAtAQuarterAddNothing) {
  struct Case {
    int gridSize, x, y;
    std::u16string entry;
  };
  // Origins at 1/4: 6 x 6 (280, 286), 8 x 8 (367, 361).
  const Case cases[] = {
      {1, 281, 358, u""},    {1, 281, 359, u""},    {1, 281, 357, u"030"},
      {2, 479, 362, u""},    {2, 478, 362, u"007"}, {2, 368, 457, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.gridSize << " at " << c.x << "," << c.y);
    FreshBoxes();
    // 64 symbols are enough for both grid sizes used in the cases, which need 36 and 64.
    PrepareRegistration("Shapes", c.gridSize, 64);
    ModalScript script;
    script.Then([&] {
      Probe p = Probe::Active();
      // Index 2 is 1/4. It is chosen before the press because the grid's origin depends on the
      // scale, and the case coordinates hold for this scale alone.
      ASSERT_TRUE(p.SelectIndex(IDC_KG_SCALE, 2));
      p.Press(c.x, c.y);
      EXPECT_EQ(KgState().entry, c.entry);
      EXPECT_TRUE(boxes_->boxes().empty());
      p.Click(IDC_KG_RETURN);
    });
    EXPECT_EQ(RunSymbolInput(script), KG_RETURN);
  }
}

TEST_F(SymbolInputTest, LabelQtChoosesTheSymbolInCellZero) {
  PrepareRegistration("Shapes", 0, 16);
  KgState().settings.randomPositions = 1;
  ModalScript script;
  script.Then([&] {
    Probe p = Probe::Active();
    // Positions are indexed by symbol and hold the cell: positions[7] == 0 means that symbol 7 is
    // shown in cell 0. They are read inside the step, once the dialog is open, because the
    // expected symbol depends on the shuffle.
    const auto& positions = KgState().positions;
    std::vector<int> cells(positions.begin(), positions.begin() + 16);
    std::sort(cells.begin(), cells.end());
    for (int i = 0; i < 16; ++i) EXPECT_EQ(cells[static_cast<std::size_t>(i)], i);  // a permutation
    // The symbol shown in cell 0 is the one whose position is cell 0.
    const int shown = static_cast<int>(std::find(positions.begin(), positions.begin() + 16, 0) - positions.begin());
    ASSERT_TRUE(p.Click(IDC_KG_KEYBOARD));
    p.Type("q");
    // The first letter of a label is pending and shows as an underscore; no symbol is added until
    // the second letter completes the label.
    EXPECT_EQ(p.Text(IDC_KG_ENTRY), "_");
    p.Type("t");
    // Room for three digits and the terminating null. If symbol 7 is shown in cell 0, the entry
    // must read 007.
    char expected[4];
    std::snprintf(expected, sizeof expected, "%03d", shown);
    EXPECT_EQ(Utf16ToUtf8(KgState().entry), expected);
    EXPECT_EQ(p.Text(IDC_KG_ENTRY), "*");
    p.Key(platform::ui::kVkBack);  // two letters were pending: cleared first, then the symbol goes
    EXPECT_TRUE(KgState().entry.empty());
    p.Click(IDC_KG_RETURN);
  });
  EXPECT_EQ(RunSymbolInput(script), KG_RETURN);
  EXPECT_TRUE(script.finished());
}

TEST_F(SymbolInputTest, LockedUntilShiftRightClickWhileArrowsMoveTheDialog) {
  RegisterDirectly("Shapes", u"002005", u"XXX", {});
  KeyGlyphState& s = KgState();
  ASSERT_EQ(s.mode, KG_MODE_VERIFY);
  // The lock is put straight into the state, after RegisterDirectly has saved the record and read
  // it back, so the dialog opens locked.
  s.settings.locked = 1;
  s.settings.lockOutCount = 1;
  ModalScript script;
  script.Then([&] {
    Probe p = Probe::Active();
    ASSERT_TRUE(p.Click(IDC_KG_KEYBOARD));
    ClickCell(p, 2);
    p.Type(KeyLabels[5]);
    p.Click(IDC_KG_INPUT);
    // While locked, the grid click, the typed label and the Input button all pass without an entry
    // and without a message.
    EXPECT_TRUE(KgState().entry.empty());
    EXPECT_TRUE(boxes_->boxes().empty());

    const wxRect before = p.ScreenRect();
    p.Key(platform::ui::kVkRight);
    p.Key(platform::ui::kVkRight);
    p.Key(platform::ui::kVkUp);
    const wxRect after = p.ScreenRect();
    // Each arrow key moves the dialog by 5 pixels: two presses to the right give 10, and one
    // upwards gives -5.
    EXPECT_EQ(after.x - before.x, 10);
    EXPECT_EQ(after.y - before.y, -5);

    // The point (5, 5) lies outside the grid, whose origin is (26, 62) at full scale. The click
    // raises the unlock request, and the same open dialog takes entries from then on.
    p.Mouse(MouseAction::RightDown, 5, 5, /*shift=*/true);
    EXPECT_EQ(AccessUnlockRequested(KG_OP_GET), 1);
    ClickCell(p, 5);
    p.Type(KeyLabels[2]);
    // One symbol came from a click and one from a label; both go into the same entry in the order
    // given. The registration is 002005, and the other order is accepted because inOrder is not
    // set.
    EXPECT_EQ(KgState().entry, u"005002");
    EXPECT_TRUE(p.Click(IDC_KG_INPUT));
    EXPECT_EQ(BoxIds(), std::vector<int>{});
  });
  EXPECT_EQ(RunSymbolInput(script), KG_OK);
  EXPECT_TRUE(script.finished()) << testing::PrintToString(script.problems());
  // Read from the record on disk, after the dialog has ended with a successful verification.
  const RecordSettings saved = SavedSettings();
  EXPECT_EQ(saved.locked, 0);
  EXPECT_EQ(saved.lockOutCount, 0);
}

TEST_F(SymbolInputTest, KeysWithoutARoleDoNothing) {
  PrepareRegistration("Shapes", 0, 16);
  ModalScript script;
  script.Then([&] {
    Probe p = Probe::Active();
    p.Type("qt");  // keyboard mode off: labels do nothing
    ASSERT_TRUE(p.Click(IDC_KG_KEYBOARD));
    // Unary plus turns each constant into a plain promoted value, like kVk0 + 5. A range-for over
    // a braced list needs one common element type and would not compile with mixed ones.
    for (int vk : {+platform::ui::kVkEscape, +platform::ui::kVkF1, platform::ui::kVk0 + 5,
                   +platform::ui::kVkDelete, +platform::ui::kVkHome, +platform::ui::kVkShift}) {
      p.Key(vk);
    }
    // The same window is still the active one, so no key closed the dialog or opened another on
    // top of it.
    EXPECT_EQ(Probe::Active().window(), p.window());
    EXPECT_TRUE(KgState().entry.empty());
    EXPECT_TRUE(boxes_->boxes().empty());
    p.Click(IDC_KG_RETURN);
  });
  EXPECT_EQ(RunSymbolInput(script), KG_RETURN);
  EXPECT_TRUE(script.finished());
}

TEST_F(SymbolInputTest, ScaleListAndKeyboardCheckBoxExcludeEachOther) {
  PrepareRegistration("Shapes", 0, 16);
  ModalScript script;
  script.Then([&] {
    Probe p = Probe::Active();
    EXPECT_EQ(p.Items(IDC_KG_SCALE), (std::vector<std::string>{"1/1", "1/2", "1/4"}));
    EXPECT_TRUE(p.Enabled(IDC_KG_KEYBOARD));
    // Indexes 1 and 2 are the reduced scales 1/2 and 1/4; keyboard mode can be chosen at full
    // scale only.
    for (int scale : {1, 2}) {
      p.SelectIndex(IDC_KG_SCALE, scale);
      EXPECT_FALSE(p.Enabled(IDC_KG_KEYBOARD)) << scale;
    }
    // Full scale has to be restored first, since the check box is disabled at the other scales and
    // the clicks below depend on it.
    p.SelectIndex(IDC_KG_SCALE, 0);
    EXPECT_TRUE(p.Enabled(IDC_KG_KEYBOARD));
    p.Click(IDC_KG_KEYBOARD);
    EXPECT_FALSE(p.Enabled(IDC_KG_SCALE));
    p.Click(IDC_KG_KEYBOARD);
    EXPECT_TRUE(p.Enabled(IDC_KG_SCALE));
    p.Click(IDC_KG_RETURN);
  });
  EXPECT_EQ(RunSymbolInput(script), KG_RETURN);
}

TEST_F(SymbolInputTest, PaintsSymbolsLabelsAndTheLastClickedFrame) {
  PrepareRegistration("Shapes", 0, 16);
  ModalScript script;
  script.Then([&] {
    Probe p = Probe::Active();
    // The click gives symbol 5 its frame and the keyboard check box brings up the labels, so both
    // must come before the picture is taken.
    ClickCell(p, 5);
    p.Click(IDC_KG_KEYBOARD);
    const platform::ui::Canvas painted = p.Painted();
    // Symbol 0 at the grid's origin (26, 62), symbol 5 at (26 + 64, 62 + 52).
    const std::vector<std::uint8_t> symbol0 = kgtest::MakeSymbol(0);
    const platform::ui::Rgb centre = painted.Pixel(26 + 24, 62 + 24);
    // Byte offset of column 24 in row 24 of a 48-pixel-wide RGB symbol: (24 * 48 + 24) * 3 = 3528.
    const std::size_t at = (24 * 48 + 24) * 3;
    EXPECT_EQ(centre, (platform::ui::Rgb{symbol0[at], symbol0[at + 1], symbol0[at + 2]}));
    // A pixel on the left edge of symbol 5, 20 rows down, at (90, 134). It must have the colour of
    // the frame, not the symbol's own.
    EXPECT_EQ(painted.Pixel(26 + 64, 62 + 52 + 20), (platform::ui::Rgb{255, 180, 255}));
    // Label "qt" drawn opaque on white from (30, 30) of symbol 0's corner.
    bool dark = false;
    // Looks for one dark pixel in a 14 x 14 area. Red is a usable test because symbol 0 keeps it
    // high: its background falls no lower than 0.55 * 255, about 140, and its shape is brighter in
    // red. A value under 80 must therefore come from the lettering.
    for (int y = 62 + 30; y < 62 + 44; ++y)
      for (int x = 26 + 30; x < 26 + 44; ++x) dark |= painted.Pixel(x, y).r < 80;
    EXPECT_TRUE(dark);
    p.Click(IDC_KG_RETURN);
  });
  EXPECT_EQ(RunSymbolInput(script), KG_RETURN);
}

// ---- Dialog 161 -------------------------------------------------------------

int RunRegistration(ModalScript& script) {
  return script.Run([] { return RunKeyGlyphDialog(nullptr, IDD_KG_REGISTRATION); });
}

// The record is saved with values that differ from the dialog's defaults, so a list that took over
// a saved value would show up in the selections checked below.
TEST_F(GlyphDialogTest, RegistrationDialogShowsTheDefaultsAndOpensHelp) {
  RegisterDirectly("Shapes", u"001002", u"XXX", {}, [](RecordSettings& s) {
    s.randomPositions = 1;
    s.inOrder = 1;
    s.toleranceIndex = 5;
    s.childLock = 1;
    s.overallToleranceIndex = 2;
  });
  const std::u16string registered = SavedSettings().registrationTime;
  ASSERT_FALSE(registered.empty());
  // Clears what RegisterDirectly left in the state before the dialog opens. The registration time
  // was copied beforehand for the comparison at the end.
  ClearKeyGlyphState(false);
  ModalScript script;
  script.Then([&] {
    Probe p = Probe::Active();
    EXPECT_EQ(p.Items(IDC_KG_SCREEN_LIST), std::vector<std::string>{"Shapes"});
    EXPECT_EQ(p.Selection(IDC_KG_SCREEN_LIST), 0);
    EXPECT_EQ(p.Items(IDC_KG_GRID_SIZE), (std::vector<std::string>{"4x4", "6x6", "8x8"}));
    EXPECT_EQ(p.Items(IDC_KG_CHILD_LOCK), (std::vector<std::string>{"Yes", "No"}));
    EXPECT_EQ(p.Items(IDC_KG_TOLERANCE).size(), 8u);
    EXPECT_EQ(p.Items(IDC_KG_TOLERANCE).back(), "9 times");
    EXPECT_EQ(p.Items(IDC_KG_OVERALL_TOLERANCE), (std::vector<std::string>{"5 times", "10 times", "20 times"}));
    // Each of these lists starts at its first entry, although the record holds 1 for random
    // positions, order and child lock and 5 for tolerance.
    for (int id : {IDC_KG_GRID_SIZE, IDC_KG_POSITION, IDC_KG_ENTRY_TIMES, IDC_KG_TOLERANCE, IDC_KG_EMERGENCY,
                   IDC_KG_IN_ORDER, IDC_KG_CHILD_LOCK})
      EXPECT_EQ(p.Selection(id), 0) << id;
    // Index 1 is "10 times"; the saved index was 2, so this too is the dialog's default.
    EXPECT_EQ(p.Selection(IDC_KG_OVERALL_TOLERANCE), 1);
    EXPECT_TRUE(p.Click(IDC_KG_HELP));
    p.Key(platform::ui::kVkEscape);  // no role here: the close box and Return end the dialog
    EXPECT_EQ(Probe::Active().window(), p.window());
    p.Click(IDC_KG_RETURN);
  });
  EXPECT_EQ(RunRegistration(script), KG_RETURN);
  EXPECT_TRUE(script.finished());
  EXPECT_EQ(KgState().settings.registrationTime, registered);
  ASSERT_EQ(launcher_->browsed.size(), 1u);
  const std::string& target = launcher_->browsed[0];
  // rfind with position 0 can match at the very start only, which makes it a prefix test.
  EXPECT_EQ(target.rfind("file:///", 0), 0u) << target;
  EXPECT_NE(target.find("/selvane.html#registration"), std::string::npos) << target;
}

TEST_F(GlyphDialogTest, RegistrationRefusesAScreenWithTooFewSymbols) {
  kgtest::WriteTestScreen(ScreensFolderPath(), "Few", 20);
  ModalScript script;
  script.Then([&] {
    Probe p = Probe::Active();
    ASSERT_TRUE(p.SelectIndex(IDC_KG_GRID_SIZE, 1));  // 6 x 6 needs 36
    p.Click(IDC_KG_REGISTER);
    // An ASSERT, because the lines below index the first box and must not run on an empty list.
    ASSERT_EQ(boxes_->boxes().size(), 1u);
    // The text contains numbers, so its parts are searched for. BoxIds would not do here, as it
    // compares a box with whole message strings.
    EXPECT_NE(boxes_->boxes()[0].text.find("20"), std::string::npos);
    EXPECT_NE(boxes_->boxes()[0].text.find("at least 36 symbols"), std::string::npos) << boxes_->boxes()[0].text;
    EXPECT_EQ(boxes_->boxes()[0].icon, platform::ui::MbIcon::Warning);
    p.Click(IDC_KG_RETURN);
  });
  EXPECT_EQ(RunRegistration(script), KG_RETURN);
  EXPECT_TRUE(script.finished());
}

// The registration window is hidden while its grid runs and shown again,
// still open, when the grid returns to it.
TEST_F(GlyphDialogTest, RegistrationWindowIsHiddenWhileItsGridRuns) {
  kgtest::WriteTestScreen(ScreensFolderPath(), "Garden", 36);
  // Shared by the three steps through reference capture: the first stores the window, and the
  // later ones compare the active window with it.
  wxWindow* registration = nullptr;
  // Starts as true so that the final check fails if the second step never gets as far as reading
  // the real value.
  bool shownUnderTheGrid = true;
  ModalScript script;
  script
      .Then([&] {
        registration = Probe::Active().window();
        Probe::Active().Click(IDC_KG_REGISTER);
      })
      .Then([&] {
        // A new probe is taken in each step because the active window changes from the
        // registration dialog to the grid and back.
        Probe grid = Probe::Active();
        ASSERT_NE(grid.window(), registration);
        shownUnderTheGrid = registration->IsShown();
        grid.Click(IDC_KG_RETURN);
      })
      .Then([&] {
        Probe p = Probe::Active();
        EXPECT_EQ(p.window(), registration);
        EXPECT_TRUE(registration->IsShown());
        p.Click(IDC_KG_RETURN);
      });
  EXPECT_EQ(RunRegistration(script), KG_RETURN);
  EXPECT_TRUE(script.finished());
  EXPECT_FALSE(shownUnderTheGrid);
}

TEST_F(GlyphDialogTest, RegistrationDialogEndsAtOnceWithoutScreensOrWhenLocked) {
  {
    ModalScript script;  // nothing is shown: no step runs
    EXPECT_EQ(RunRegistration(script), KG_NO_SCREEN);
    EXPECT_TRUE(script.finished());
    EXPECT_EQ(BoxIds(), std::vector<int>{IDS_KG_NO_SCREENS});
  }
  // The adjust function runs before the registration is saved, so the lock is in the record on
  // disk as well as in the state. This call also writes a screen, so KG_NO_SCREEN no longer
  // applies.
  RegisterDirectly("Shapes", u"001002", u"XXX", {}, [](RecordSettings& s) { s.locked = 1; });
  ModalScript script;
  EXPECT_EQ(RunRegistration(script), KG_LOCKED_OUT);
  EXPECT_TRUE(script.finished());
}

}  // namespace
