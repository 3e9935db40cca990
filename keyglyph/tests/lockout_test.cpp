// Counting failed entries: tolerance and overall limits, lock-out, child lock,
// acceptance, counters kept in the record across runs, and failed saves.
#include "keyglyph/lockout.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <array>
#include <csignal>
#include <filesystem>
#include <optional>
#include <random>

#include "keyglyph/digests.h"
#include "keyglyph/tests/engine_test_support.h"
#include "platform/sys/language.h"
#include "platform/tests/fat_volumes.h"

namespace {

using platform::ui::MbIcon;

// While it lives, no file of this process may grow (RLIMIT_FSIZE 0): every
// write of a byte fails with EFBIG, as on a disk without room.
class NoRoomForWrites {
 public:
  NoRoomForWrites() {
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    struct rlimit none = saved_;
    none.rlim_cur = 0;
    active_ = ::setrlimit(RLIMIT_FSIZE, &none) == 0;
  }
  ~NoRoomForWrites() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_);
  }
  bool active() const { return active_; }

 private:
  struct rlimit saved_ {};
  void (*previous_)(int) = SIG_DFL;
  bool active_ = false;
};

// The record file as a test compares it: its bytes and its inode (a replacing
// write makes a new file).
struct FileState {
  std::vector<std::uint8_t> bytes;
  ino_t inode = 0;
  bool operator==(const FileState&) const = default;
};
FileState StateOf(const std::string& path) {
  FileState f;
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) f.inode = st.st_ino;
  f.bytes = kgtest::ReadBytes(path);
  return f;
}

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
  // Puts counters into the saved record and loads it again.
  void SetCounters(int failures, int misses, int locked, int lockOuts) {
    RecordSettings& s = KgState().settings;
    s.failureCount = failures;
    s.totalMissCount = misses;
    s.locked = locked;
    s.lockOutCount = lockOuts;
    ASSERT_EQ(SaveKeyGlyphState(0), KG_OK);
    Reload();
  }
  // The counters of the record file (failures, misses, locked, lock-outs).
  std::vector<int> SavedCounters() {
    if (LoadUserRecord(u"selv") != KG_OK) return {};
    const RecordSettings& s = LoadedUserRecord()->settings;
    return {s.failureCount, s.totalMissCount, s.locked, s.lockOutCount};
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
  // Failures on file, so that a match has something to save.
  SetCounters(2, 1, 0, 0);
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

// What an entry does when the record's disk takes writes, is full (no file may
// grow: EFBIG) or is write-protected (a FAT stick mounted read-only: EROFS).
// A right entry that changes nothing in the record writes nothing; one that
// would only clear failure counters lets the person in with the counters left
// on file; a lock on file that cannot be cleared, a wrong entry that cannot be
// counted and a lock-out that cannot be written are refused and say why,
// naming the record's folder.
TEST_F(LockoutTest, EntriesOnADiskThatTakesNoWrites) {
  enum class Medium { kWrites, kFull, kReadOnly };
  enum class Told { kNothing, kNoMatch, kNotRecorded, kNotWritable };
  struct Row {
    const char* name;
    int tolerance, childLock;
    std::vector<int> before;  // failures, misses, locked, lock-outs on file
    Medium medium;
    SymbolMatch entry;
    int endCode;  // 0: the dialog stays open
    Told told;
    std::vector<int> after;  // on file afterwards; empty: the file is untouched
  };
  constexpr int kOn = 0, kOff = 1;
  const SymbolMatch R = SM_MATCH, W = SM_NONE;
  const Medium ok = Medium::kWrites, full = Medium::kFull, ro = Medium::kReadOnly;
  const std::vector<int> zero{0, 0, 0, 0}, some{3, 2, 0, 0}, untouched;
  const std::vector<Row> rows = {
      {"right, nothing to clear, disk takes writes", 7, kOff, zero, ok, R, KG_OK, Told::kNothing, untouched},
      {"right, nothing to clear, disk full", 7, kOff, zero, full, R, KG_OK, Told::kNothing, untouched},
      {"right, nothing to clear, write-protected", 7, kOff, zero, ro, R, KG_OK, Told::kNothing, untouched},
      {"right, counters to clear, disk takes writes", 7, kOff, some, ok, R, KG_OK, Told::kNothing, zero},
      {"right, counters to clear, disk full", 7, kOff, some, full, R, KG_OK, Told::kNothing, untouched},
      {"right, counters to clear, write-protected", 7, kOff, some, ro, R, KG_OK, Told::kNothing, untouched},
      {"wrong, no counters yet, disk takes writes", 7, kOff, zero, ok, W, 0, Told::kNoMatch, {1, 1, 0, 0}},
      {"wrong, no counters yet, disk full", 7, kOff, zero, full, W, 0, Told::kNotRecorded, untouched},
      {"wrong, no counters yet, write-protected", 7, kOff, zero, ro, W, 0, Told::kNotRecorded, untouched},
      {"wrong, counters on file, disk takes writes", 7, kOff, some, ok, W, 0, Told::kNoMatch, {4, 3, 0, 0}},
      {"wrong, counters on file, disk full", 7, kOff, some, full, W, 0, Told::kNotRecorded, untouched},
      {"wrong, counters on file, write-protected", 7, kOff, some, ro, W, 0, Told::kNotRecorded, untouched},
      {"right, a child lock on file, disk takes writes", 7, kOn, {0, 0, 1, 1}, ok, R, KG_OK, Told::kNothing, zero},
      {"right, a child lock on file, disk full", 7, kOn, {0, 0, 1, 1}, full, R, 0, Told::kNotWritable, untouched},
      {"right, a child lock on file, write-protected", 7, kOn, {0, 0, 1, 1}, ro, R, 0, Told::kNotWritable, untouched},
      {"wrong, locks out, disk takes writes", 0, kOff, {1, 1, 0, 0}, ok, W, KG_LOCKED_OUT, Told::kNothing, zero},
      {"wrong, locks out, disk full", 0, kOff, {1, 1, 0, 0}, full, W, KG_SAVE_FAILED, Told::kNotWritable, untouched},
      {"wrong, locks out, write-protected", 0, kOff, {1, 1, 0, 0}, ro, W, KG_SAVE_FAILED, Told::kNotWritable,
       untouched},
  };
  // The write-protected rows run on a FAT stick, where there is one.
  selv_testing::FatVolumes fat;
  const std::string noStick = fat.Mount(1);
  const std::string scratchFolder = recordDir_;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.medium == ro && !noStick.empty()) continue;
    recordDir_ = row.medium == ro ? fat.at(0) + "/selv" : scratchFolder;
    std::filesystem::create_directories(recordDir_);
    RecordStore().SetFolder(recordDir_);
    Enrol(row.tolerance, 1, row.childLock);
    SetCounters(row.before[0], row.before[1], row.before[2], row.before[3]);
    if (row.medium == ro) {
      ASSERT_TRUE(fat.Unmount(0));
      ASSERT_TRUE(fat.Remount(0, true));
    }
    const FileState before = StateOf(RecordPath());
    kgtest::MessageRecorder messages;
    kgtest::FakeHost host;
    {
      std::optional<NoRoomForWrites> noRoom;
      if (row.medium == full) {
        noRoom.emplace();
        ASSERT_TRUE(noRoom->active());
      }
      Run(host, {row.entry});
    }
    const FileState after = StateOf(RecordPath());
    std::vector<std::string> told;
    const std::string noMatch = KgString(IDS_KG_NO_MATCH);
    if (row.told == Told::kNoMatch) told = {noMatch};
    if (row.told == Told::kNotRecorded)
      told = {noMatch + "\n\n" + KgStringWith(IDS_KG_ATTEMPT_NOT_RECORDED, recordDir_)};
    if (row.told == Told::kNotWritable) told = {KgStringWith(IDS_KG_RECORD_NOT_WRITABLE, recordDir_)};
    EXPECT_EQ(messages.texts, told);
    EXPECT_EQ(host.endCode, row.endCode);
    if (row.after.empty()) {
      EXPECT_EQ(after.bytes, before.bytes);
      if (row.medium != ro) {
        EXPECT_EQ(after.inode, before.inode);  // not even rewritten alike
      }
    } else {
      EXPECT_EQ(SavedCounters(), row.after);
    }
    if (row.medium == ro) {
      ASSERT_TRUE(fat.Unmount(0));
      ASSERT_TRUE(fat.Remount(0));
    }
  }
  recordDir_ = scratchFolder;
  if (!noStick.empty()) GTEST_SKIP() << "write-protected rows not run: " << noStick;
}

// The names in the message come from the text tables of both languages.
TEST_F(LockoutTest, TheDiskMessagesNameTheFolderInBothLanguages) {
  const platform::Language previous = platform::CurrentLanguage();
  for (const platform::Language language : {platform::Language::English, platform::Language::Japanese}) {
    platform::SetCurrentLanguage(language);
    for (const int id : {IDS_KG_RECORD_NOT_WRITABLE, IDS_KG_ATTEMPT_NOT_RECORDED}) {
      const std::string text = KgStringWith(id, "/media/stick/selv");
      EXPECT_NE(text.find("\n/media/stick/selv"), std::string::npos) << text;
      EXPECT_EQ(text.find("%s"), std::string::npos) << text;
    }
  }
  platform::SetCurrentLanguage(previous);
}

// Random runs of right, partial and wrong entries, each made while the disk
// takes writes or while it is full, against a model of the counting rules:
// the counters of the run and those on file. Every wrong entry is counted on
// file or refused with a word; the lock-out comes exactly at the limits,
// written, or the start is refused; a right entry gets in unless a lock on
// file would have to be cleared on a full disk; and the file changes only
// through a save that was needed. A dialog that ends is a new run: its
// counters come from the file.
TEST_F(LockoutTest, EveryWrongEntryIsCountedOrRefusedModel) {
  struct Counters {
    int failures = 0, misses = 0, locked = 0, lockOuts = 0;
    std::vector<int> AsList() const { return {failures, misses, locked, lockOuts}; }
  };
  std::mt19937 rng(20261218);
  for (int round = 0; round < 40; ++round) {
    const int tolerance = static_cast<int>(rng() % 8), overall = static_cast<int>(rng() % 3);
    const bool childLock = rng() % 2 == 0;
    SCOPED_TRACE("round " + std::to_string(round) + " tolerance " + std::to_string(tolerance) + " overall " +
                 std::to_string(overall) + (childLock ? " child lock" : ""));
    Enrol(tolerance, overall, childLock ? 0 : 1);
    Counters file, run;
    for (int step = 0; step < 20; ++step) {
      const bool full = rng() % 2 == 0;
      const SymbolMatch entry = std::array{SM_MATCH, SM_PARTIAL, SM_NONE}[rng() % 3];
      SCOPED_TRACE("step " + std::to_string(step) + (full ? " full" : " takes writes") + " entry " +
                   std::to_string(static_cast<int>(entry)));
      // What the rules say.
      int endCode = 0;
      std::vector<std::string> told;
      const std::string notWritable = KgStringWith(IDS_KG_RECORD_NOT_WRITABLE, recordDir_);
      bool written = false;  // a save that is needed and succeeds
      if (entry == SM_MATCH) {
        const bool onlyCounters = file.locked == 0 && file.lockOuts == 0;
        // Only what is on file decides whether a save is needed.
        written = !full && file.AsList() != Counters{}.AsList();
        run = Counters{};
        if (!full) file = run;
        if (!full || onlyCounters) {
          endCode = KG_OK;
        } else {
          told = {notWritable};
        }
      } else {
        ++run.failures;
        if (entry == SM_NONE) ++run.misses;
        if (run.failures >= FailureLimit(overall) || run.misses > tolerance + 1) {
          if (childLock) {
            run.locked = 1;
            ++run.lockOuts;
          }
          run.failures = run.misses = 0;
          if (full) {
            endCode = KG_SAVE_FAILED;
            told = {notWritable};
          } else {
            file = run;
            written = true;
            endCode = KG_LOCKED_OUT;
            if (childLock && run.lockOuts == 1) told = {KgString(IDS_KG_ILLEGITIMATE)};
          }
        } else if (full) {
          told = {KgString(IDS_KG_NO_MATCH) + "\n\n" + KgStringWith(IDS_KG_ATTEMPT_NOT_RECORDED, recordDir_)};
        } else {
          file = run;
          written = true;
          told = {KgString(IDS_KG_NO_MATCH)};
        }
      }
      // What the engine does.
      const FileState before = StateOf(RecordPath());
      kgtest::MessageRecorder messages;
      kgtest::FakeHost host;
      {
        std::optional<NoRoomForWrites> noRoom;
        if (full) noRoom.emplace();
        CountEntryResult(host, entry);
      }
      ASSERT_EQ(host.endCode, endCode);
      ASSERT_EQ(messages.texts, told);
      ASSERT_EQ(SavedCounters(), file.AsList());
      if (!written) {
        ASSERT_EQ(StateOf(RecordPath()), before);
      }
      // The invariant in its own words: a wrong entry is on file, or the
      // person was told it is not.
      if (entry != SM_MATCH) {
        ASSERT_NE(endCode, KG_OK);
        ASSERT_TRUE(file.AsList() == run.AsList() || !told.empty());
      }
      if (endCode != 0) {
        // A new run of the program.
        ClearKeyGlyphState(false);
        KgState().userName = u"selv";
        Reload();
        run = file;
      }
    }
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
