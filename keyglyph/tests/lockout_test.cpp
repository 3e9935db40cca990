// Counting failed entries: tolerance and overall limits, lock-out, child lock,
// acceptance, counters kept in the record across runs, and failed saves.
#include "keyglyph/lockout.h"

#include "keyglyph/digests.h"
#include "keyglyph/tests/engine_test_support.h"

namespace {

using platform::ui::MbIcon;

class LockoutTest : public kgtest::EngineTest {
 protected:
  // A saved registration loaded back, as verification starts.
  void Enrol(int tolerance, int overall, int childLock) {
    ClearKeyGlyphState(false);
    KeyGlyphState& s = KgState();
    s.userName = u"selv";
    s.mode = KG_MODE_REGISTER;
    s.registeredSymbols = u"001002003";
    s.emergencySymbol = u"XXX";
    s.settings.hashed = 1;
    s.settings.toleranceIndex = tolerance;
    s.settings.overallToleranceIndex = overall;
    s.settings.childLock = childLock;
    s.settings.digestCount = BuildDigestTable(s.registeredSymbols, &s.digestTable, GetOmissionAllowance(3));
    ASSERT_EQ(SaveKeyGlyphState(1), KG_OK);
    Reload();
  }
  void Reload() {
    ASSERT_EQ(LoadUserRecord(u"selv"), KG_OK);
    ApplyUserRecord(LoadedUserRecord());
    KgState().mode = KG_MODE_VERIFY;
  }
  // Runs entries until the dialog ends (as the dialog would stop taking them).
  void Run(kgtest::FakeHost& host, const std::vector<SymbolMatch>& results) {
    for (SymbolMatch m : results) {
      if (CountEntryResult(host, m)) break;
    }
  }
};

TEST_F(LockoutTest, CountingTable) {
  const SymbolMatch N = SM_NONE, P = SM_PARTIAL;
  constexpr int kOn = 0, kOff = 1;
  struct Row {
    const char* name;
    int tolerance, overall, childLock;
    int startLockOuts;
    std::vector<SymbolMatch> results;
    std::vector<int> messages;
    int endCode;  // 0: the dialog stays open
    int failures, misses, locked, lockOuts;  // as saved in the record afterwards
  };
  const std::vector<int> nine5045(9, 5045);
  const std::vector<Row> rows = {
      {"first miss warns, second locks out", 0, 1, kOff, 0, {N, N}, {5045}, KG_LOCKED_OUT, 0, 0, 0, 0},
      {"nine partial entries do not lock out", 0, 1, kOff, 0, std::vector<SymbolMatch>(9, P), nine5045, 0, 9, 0, 0, 0},
      {"the tenth failure locks out", 0, 1, kOff, 0, std::vector<SymbolMatch>(10, P), nine5045, KG_LOCKED_OUT, 0, 0, 0, 0},
      {"overall limit 5", 7, 0, kOff, 0, std::vector<SymbolMatch>(5, P), {5045, 5045, 5045, 5045}, KG_LOCKED_OUT, 0, 0, 0, 0},
      {"tolerance 7 allows eight misses", 7, 2, kOff, 0, std::vector<SymbolMatch>(8, N), std::vector<int>(8, 5045), 0, 8, 8, 0, 0},
      {"tolerance 7 locks out at the ninth miss", 7, 2, kOff, 0, std::vector<SymbolMatch>(9, N), std::vector<int>(8, 5045), KG_LOCKED_OUT, 0, 0, 0, 0},
      {"child lock: first lock-out", 0, 1, kOn, 0, {N, N}, {5045, 5039}, KG_LOCKED_OUT, 0, 0, 1, 1},
      {"child lock: second lock-out", 0, 1, kOn, 1, {N, N}, {5045}, KG_LOCKED_OUT, 0, 0, 1, 2},
      {"a match resets the counters", 3, 1, kOn, 1, {N, P, SM_MATCH}, {5045, 5045}, KG_OK, 0, 0, 0, 0},
      {"the emergency KeyGlyph is a success", 3, 1, kOff, 0, {P, SM_EMERGENCY}, {5045}, KG_EMERGENCY, 0, 0, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Enrol(row.tolerance, row.overall, row.childLock);
    KgState().settings.lockOutCount = row.startLockOuts;
    KgState().settings.locked = row.startLockOuts > 0 ? 1 : 0;
    kgtest::MessageRecorder messages;
    kgtest::FakeHost host;
    Run(host, row.results);
    EXPECT_EQ(messages.Ids(), row.messages);
    EXPECT_EQ(host.endCode, row.endCode);
    EXPECT_LE(host.endCalls, 1);
    if (row.endCode != 0) {
      EXPECT_GE(host.hookRemovals, 1);
    }
    ASSERT_EQ(LoadUserRecord(u"selv"), KG_OK);
    const RecordSettings& saved = LoadedUserRecord()->settings;
    EXPECT_EQ(saved.failureCount, row.failures);
    EXPECT_EQ(saved.totalMissCount, row.misses);
    EXPECT_EQ(saved.locked, row.locked);
    EXPECT_EQ(saved.lockOutCount, row.lockOuts);
  }
}

TEST_F(LockoutTest, MessageIcons) {
  Enrol(0, 1, 0);
  kgtest::MessageRecorder messages;
  kgtest::FakeHost host;
  Run(host, {SM_NONE, SM_NONE});
  ASSERT_EQ(messages.icons.size(), 2u);
  EXPECT_EQ(messages.icons[0], MbIcon::Warning);  // 5045
  EXPECT_EQ(messages.icons[1], MbIcon::Error);    // 5039
}

TEST_F(LockoutTest, CountersContinueAfterARestart) {
  Enrol(3, 1, 1);
  kgtest::MessageRecorder messages;
  kgtest::FakeHost host;
  Run(host, {SM_NONE});
  // A new run of the program loads the record afresh.
  ClearKeyGlyphState(false);
  KgState().userName = u"selv";
  Reload();
  EXPECT_EQ(KgState().settings.failureCount, 1);
  EXPECT_EQ(KgState().settings.totalMissCount, 1);
  Run(host, {SM_NONE, SM_NONE, SM_NONE});
  EXPECT_EQ(host.endCalls, 0);
  Run(host, {SM_NONE});  // the fifth miss with tolerance index 3
  EXPECT_EQ(host.endCode, KG_LOCKED_OUT);
}

TEST_F(LockoutTest, FailedSavesAreReported) {
  Enrol(3, 1, 1);
  RecordStore().SetFolder(scratch_.path() + "/gone");
  {
    kgtest::MessageRecorder messages;
    kgtest::FakeHost host;
    EXPECT_FALSE(CountEntryResult(host, SM_NONE));
    EXPECT_EQ(messages.Ids(), std::vector<int>{5066});
    EXPECT_EQ(host.endCalls, 0);
  }
  {
    kgtest::MessageRecorder messages;
    kgtest::FakeHost host;
    EXPECT_FALSE(CountEntryResult(host, SM_MATCH));  // accepted, but not saved
    EXPECT_EQ(messages.Ids(), std::vector<int>{5066});
    EXPECT_EQ(host.endCalls, 0);
  }
  {
    kgtest::MessageRecorder messages;
    kgtest::FakeHost host;
    LockOutUser(host);
    EXPECT_EQ(messages.Ids(), std::vector<int>{5066});
    EXPECT_EQ(host.endCode, KG_SAVE_FAILED);
  }
}

TEST_F(LockoutTest, AcceptClearsTheUnlockRequest) {
  Enrol(3, 1, 0);
  AccessUnlockRequested(KG_OP_SET, 1);
  KgState().settings.locked = 1;
  kgtest::FakeHost host;
  EXPECT_TRUE(AcceptUser(host));
  EXPECT_EQ(AccessUnlockRequested(KG_OP_GET), 0);
  EXPECT_EQ(KgState().settings.locked, 0);
  EXPECT_EQ(host.hookRemovals, 1);
  EXPECT_EQ(host.endCalls, 0);  // the dialog ends itself after a match
}

}  // namespace
