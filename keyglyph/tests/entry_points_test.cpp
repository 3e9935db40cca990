// The engine's entry points end to end: a registration through dialogs 161 and
// 105 and a verification of it with the record on disk, the child-lock
// sequences, the emergency KeyGlyph and its decoy secret, and the argument
// checks that answer before any dialog opens.
#include <array>
#include <string>
#include <vector>

#include "keyglyph/keyglyph.h"
#include "keyglyph/tests/glyph_test_support.h"

namespace {

using kgtest::ClickSymbols;
using platform::ui::MouseAction;
using platform::ui::testing::ModalScript;
using platform::ui::testing::Probe;

// RecordPath() ends in this same name, so the check for the record file depends on the two
// agreeing.
constexpr char16_t kUser[] = u"selv";

std::vector<std::uint8_t> TestSecret() {
  std::vector<std::uint8_t> secret(32);
  // The values run from 0xA5 (i = 0) over 0xA2 (i = 1) to 0x7C (i = 31). As 7 * 31 = 217 fits a
  // byte, all 32 differ, and a swapped or shifted byte would show in the comparisons.
  for (int i = 0; i < 32; ++i) secret[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(0xA5 ^ (7 * i));
  return secret;
}

class EntryPointTest : public kgtest::GlyphDialogTest {
 protected:
  // Runs KeyGlyphVerify with the given steps; returns its result, the
  // released bytes in *secret.
  KgResult Verify(ModalScript& script, std::array<std::uint8_t, 32>* secret) {
    const KgResult r = script.Run([&] { return KeyGlyphVerify(kUser, nullptr, base_.c_str(), secret->data()); });
    // Steps left over mean that a dialog the test counted on did not open, which the result code
    // alone might not reveal.
    EXPECT_TRUE(script.finished());
    return r;
  }
  // One step: the given symbols clicked and Input pressed, once per entry.
  static std::function<void()> Enter(std::vector<int> symbols, int times = 1) {
    // Captures by copy, because the step runs long after Enter has returned. The dialog is looked
    // up when the step runs, and all entries of one step go to that same dialog.
    return [symbols, times] {
      Probe p = Probe::Active();
      for (int i = 0; i < times; ++i) {
        ClickSymbols(p, symbols);
        p.Click(IDC_KG_INPUT);
      }
    };
  }
};

TEST_F(EntryPointTest, RegistrationAndVerificationWithTheRecordOnDisk) {
  // 36 matches the 6 x 6 grid chosen in the first step.
  kgtest::WriteTestScreen(ScreensFolderPath(), "Garden", 36);
  const std::vector<std::uint8_t> secret = TestSecret();
  ModalScript enrol;
  enrol.Then([] {
        Probe p = Probe::Active();
        ASSERT_TRUE(p.SelectIndex(IDC_KG_GRID_SIZE, 1));  // 6 x 6
        ASSERT_TRUE(p.SelectIndex(IDC_KG_POSITION, 1));   // random positions
        p.Click(IDC_KG_REGISTER);                         // opens dialog 105
      })
      .Then(Enter({30, 4, 17}, 2));
  EXPECT_EQ(enrol.Run([&] { return KeyGlyphEnroll(kUser, nullptr, base_.c_str(), secret.data()); }),
            KG_REGISTERED);
  EXPECT_TRUE(enrol.finished());
  EXPECT_TRUE(std::filesystem::exists(RecordPath()));
  EXPECT_TRUE(std::filesystem::exists(ScreensFolderPath() + "/Garden.selv"));
  const RecordSettings saved = SavedSettings();
  EXPECT_EQ(saved.gridSize, 1);
  EXPECT_EQ(saved.randomPositions, 1);
  EXPECT_EQ(saved.digestCount, 7);  // three symbols: 1 + 3 + 3 subsets
  // Drops the record and the state held in memory, so the verification below has to work from the
  // file on disk.
  ReleaseLoadedUserRecord();
  ClearKeyGlyphState(false);

  std::array<std::uint8_t, 32> released{};
  ModalScript verify;
  verify.Then([] {
    EXPECT_EQ(Probe::Active().Title(), KgString(IDS_KG_TITLE_VERIFY));
    // The same three symbols as registered, in another order, which is accepted because this
    // registration left the order free.
    Enter({17, 30, 4})();
  });
  EXPECT_EQ(Verify(verify, &released), KG_OK);
  EXPECT_TRUE(std::equal(released.begin(), released.end(), secret.begin()));
  EXPECT_TRUE(KgState().entry.empty());
  EXPECT_TRUE(boxes_->boxes().empty());
}

TEST_F(EntryPointTest, ChildLockReopensLockedAndUnlocksOnSuccess) {
  RegisterDirectly("Shapes", u"002005", u"XXX", TestSecret());  // child lock on, tolerance index 0
  std::array<std::uint8_t, 32> released{};
  ModalScript script;
  script.Then(Enter({1, 3}, 2))  // two misses: 5045, then the lock-out (5039)
      .Then([&] {
        EXPECT_EQ(KgState().settings.locked, 1);
        Probe p = Probe::Active();
        ClickSymbols(p, {2, 5});
        EXPECT_TRUE(KgState().entry.empty());  // locked: the clicks did nothing
        // The shift and right-click lifts the lock for this dialog; without it the entry in the
        // next line would be ignored like the clicks above.
        p.Mouse(MouseAction::RightDown, 5, 5, /*shift=*/true);
        Enter({2, 5})();
      });
  EXPECT_EQ(Verify(script, &released), KG_OK);
  EXPECT_EQ(BoxIds(), (std::vector<int>{IDS_KG_NO_MATCH, IDS_KG_ILLEGITIMATE}));
  const std::vector<std::uint8_t> secret = TestSecret();
  EXPECT_TRUE(std::equal(released.begin(), released.end(), secret.begin()));
  // Reads the record back from disk: the success has to clear the lock there too, or the next
  // verification would start locked.
  const RecordSettings saved = SavedSettings();
  EXPECT_EQ(saved.locked, 0);
  EXPECT_EQ(saved.lockOutCount, 0);
}

TEST_F(EntryPointTest, SecondChildLockLockOutEndsVerification) {
  RegisterDirectly("Shapes", u"002005", u"XXX", TestSecret());
  std::array<std::uint8_t, 32> released{};
  // Filled with a value other than zero, so the all-zero check below proves that the failed call
  // wiped the buffer and did not merely leave it alone.
  released.fill(0xEE);
  ModalScript script;
  // The first two misses lock the record and the dialog reopens. The second step lifts the lock
  // and misses twice more, and this second lock-out ends the call.
  script.Then(Enter({1, 3}, 2)).Then([] {
    Probe::Active().Mouse(MouseAction::RightDown, 5, 5, /*shift=*/true);
    Enter({7, 8}, 2)();
  });
  EXPECT_EQ(Verify(script, &released), KG_LOCKED_OUT);
  EXPECT_EQ(released, (std::array<std::uint8_t, 32>{}));
  const RecordSettings saved = SavedSettings();
  EXPECT_EQ(saved.locked, 0);
  EXPECT_EQ(saved.lockOutCount, 0);
  // The unlock request made by the right-click must not survive the call, or it would carry over
  // into a later verification.
  EXPECT_EQ(AccessUnlockRequested(KG_OP_GET), 0);
}

TEST_F(EntryPointTest, WithoutChildLockTheFirstLockOutEnds) {
  // The value 1 means that the child lock is off; the records of the neighbouring tests have it
  // on.
  RegisterDirectly("Shapes", u"002005", u"XXX", TestSecret(), [](RecordSettings& s) { s.childLock = 1; });
  std::array<std::uint8_t, 32> released{};
  ModalScript script;
  script.Then(Enter({1, 3}, 2));
  EXPECT_EQ(Verify(script, &released), KG_LOCKED_OUT);
  // The lock-out adds no box of its own here, unlike with the child lock on, where
  // IDS_KG_ILLEGITIMATE follows.
  EXPECT_EQ(BoxIds(), std::vector<int>{IDS_KG_NO_MATCH});
  EXPECT_EQ(SavedSettings().locked, 0);
}

TEST_F(EntryPointTest, RecordThatRefusesAtOnceIsNotReopened) {
  // A record whose screen checksum is -1 ends dialog 105 at its opening with
  // a lock-out that locked nothing: the child lock has nothing to reopen.
  RegisterDirectly("Shapes", u"002005", u"XXX", TestSecret());
  KgState().settings.screenChecksum = -1;
  // The changed checksum has to reach the disk, as the verification works from the saved record.
  ASSERT_EQ(SaveKeyGlyphState(0), KG_OK);
  // Should the dialog open again and again, the third box ends it for good.
  int shown = 0;
  for (int i = 0; i < 3; ++i)
    boxes_->Answer(platform::ui::kIdOk, [&] {
      if (++shown >= 3) KgState().settings.childLock = 1;
    });
  std::array<std::uint8_t, 32> released{};
  ModalScript script;
  // The script has no steps, since the dialog ends by itself before any input. Exactly one box is
  // expected, so a single reopening would already fail the next check.
  EXPECT_EQ(Verify(script, &released), KG_LOCKED_OUT);
  EXPECT_EQ(BoxIds(), std::vector<int>{IDS_KG_ILLEGITIMATE});
}

TEST_F(EntryPointTest, EmergencyKeyGlyphReleasesADecoy) {
  kgtest::WriteTestScreen(ScreensFolderPath(), "Garden", 16);
  const std::vector<std::uint8_t> secret = TestSecret();
  ModalScript enrol;
  enrol
      .Then([] {
        Probe p = Probe::Active();
        ASSERT_TRUE(p.SelectIndex(IDC_KG_EMERGENCY, 1));  // "Yes"
        p.Click(IDC_KG_REGISTER);
      })
      .Then(Enter({2, 5}, 2))  // the KeyGlyphs; the second Input opens the emergency dialog
      .Then([] {
        EXPECT_EQ(Probe::Active().Title(), KgString(IDS_KG_TITLE_EMERGENCY));
        Enter({9}, 2)();
      });
  EXPECT_EQ(enrol.Run([&] { return KeyGlyphEnroll(kUser, nullptr, base_.c_str(), secret.data()); }),
            KG_REGISTERED);
  EXPECT_TRUE(enrol.finished());
  // Loads the saved record, so the check covers what was written: clicking symbol 9 is stored as
  // the three-digit group "009".
  ASSERT_EQ(LoadUserRecord(kUser), KG_OK);
  EXPECT_EQ(LoadedUserRecord()->emergency, u"009");

  std::array<std::uint8_t, 32> released{};
  ModalScript script;
  // The two registered symbols with the emergency symbol between them; it need not come last.
  script.Then(Enter({2, 9, 5}));
  EXPECT_EQ(Verify(script, &released), KG_EMERGENCY);
  // The decoy must be neither the real secret nor a zeroed buffer, so only the result code tells
  // the caller that this was an emergency.
  EXPECT_FALSE(std::equal(released.begin(), released.end(), secret.begin()));
  EXPECT_NE(released, (std::array<std::uint8_t, 32>{}));
  EXPECT_TRUE(boxes_->boxes().empty());
}

TEST_F(EntryPointTest, ArgumentsAreCheckedBeforeAnyDialog) {
  const char16_t longName[] = u"abcdefghijklmnopqrstu";  // 21 units
  // The letters a to t make 20 units, the longest name accepted. It gets past the length check and
  // fails only for want of a record, which pins the limit from both sides.
  const char16_t longestName[] = u"abcdefghijklmnopqrst";
  std::array<std::uint8_t, 32> released{};
  struct Case {
    const char* what;
    std::function<KgResult()> call;
    KgResult result;
  };
  const Case cases[] = {
      {"verify, 21 units", [&] { return KeyGlyphVerify(longName, nullptr, base_.c_str(), released.data()); },
       KG_BAD_USER_NAME},
      {"verify, null name", [&] { return KeyGlyphVerify(nullptr, nullptr, base_.c_str(), nullptr); },
       KG_BAD_USER_NAME},
      {"enrol, 21 units", [&] { return KeyGlyphEnroll(longName, nullptr, base_.c_str(), nullptr); },
       KG_BAD_USER_NAME},
      {"verify, 20 units, no record", [&] { return KeyGlyphVerify(longestName, nullptr, base_.c_str(), nullptr); },
       KG_NO_RECORD},
      {"verify, no record", [&] { return KeyGlyphVerify(kUser, nullptr, base_.c_str(), released.data()); },
       KG_NO_RECORD},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ModalScript script;  // no steps: a dialog that opened would be ended and reported
    EXPECT_EQ(script.Run(c.call), c.result);
    EXPECT_TRUE(script.finished());
  }
  // An empty name passes the check and meets the missing record.
  ModalScript empty;
  // Asserts only that the name itself is not refused, leaving open which other code comes back.
  EXPECT_NE(empty.Run([&] { return KeyGlyphVerify(u"", nullptr, base_.c_str(), nullptr); }), KG_BAD_USER_NAME);
  EXPECT_TRUE(empty.finished());
  EXPECT_TRUE(boxes_->boxes().empty());
}

TEST_F(EntryPointTest, NothingBeforeKeyGlyphInit) {
  SetKgInitialized(false);
  ModalScript script;
  // One script serves both calls, because neither may open a dialog and so no step is used up.
  EXPECT_EQ(script.Run([&] { return KeyGlyphVerify(kUser, nullptr, base_.c_str(), nullptr); }),
            KG_NOT_INITIALIZED);
  EXPECT_EQ(script.Run([&] { return KeyGlyphEnroll(kUser, nullptr, base_.c_str(), nullptr); }),
            KG_NOT_INITIALIZED);
  EXPECT_TRUE(script.finished());
  EXPECT_TRUE(boxes_->boxes().empty());
  // Besides checking the return value, this sets the flag again after the test cleared it.
  EXPECT_EQ(KeyGlyphInit(), 1);
  EXPECT_TRUE(KgInitialized());
}

TEST_F(EntryPointTest, EnrolmentOverALockedRecordEndsAtOnce) {
  // The lock is part of the stored record, so it holds against a new registration as well as a
  // verification; otherwise enrolling again would be a way round it.
  RegisterDirectly("Shapes", u"002005", u"XXX", TestSecret(), [](RecordSettings& s) { s.locked = 1; });
  ModalScript script;
  EXPECT_EQ(script.Run([&] { return KeyGlyphEnroll(kUser, nullptr, base_.c_str(), nullptr); }), KG_LOCKED_OUT);
  EXPECT_TRUE(script.finished());
}

}  // namespace
