// What the main dialog shows of a folder and its path rules: the rows of a
// mixed folder, the parent row, ".." and the way up, and deleting selected
// encrypted files with the read-only question.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "filemanager/folder_display.h"
#include "filemanager/folder_reader.h"
#include "filemanager/questions.h"
#include "filemanager/tests/main_dialog_support.h"
#include "platform/sys/attributes.h"
#include "platform/sys/file.h"
#include "platform/tests/fat_volumes.h"

namespace filemanager {
namespace {

using namespace filemanager::testing;

std::vector<std::string> Labels(const std::vector<FolderRow>& rows) {
  std::vector<std::string> labels;
  for (const auto& r : rows) labels.push_back(r.text);
  return labels;
}

TEST(FolderDisplayTest, MixedFolderShowsFoldersThenOnlyTheFilesOfThisKey) {
  TempDir dir;
  dir.MakeDir("a");
  dir.MakeDir("b");
  const std::string hiddenFolder = dir.MakeDir("h");
  ASSERT_TRUE(platform::SetFileAttributes(hiddenFolder, platform::kAttrHidden));
  MakeEncryptedFile(dir.Sub("x.doc.tvo"), "x.doc", "this key");
  MakeEncryptedFile(dir.Sub("y.doc.tvo"), "y.doc", "another key", OtherKey());
  WriteBytes(dir.Sub("z.txt"), "plain text, long enough to hold a header of forty bytes");
  MakeEncryptedFile(dir.Sub("hidden.tvo"), "hidden", "this key, hidden");
  ASSERT_TRUE(platform::SetFileAttributes(dir.Sub("hidden.tvo"), platform::kAttrHidden));
  MakeEncryptedFile(dir.Sub("system.tvo"), "system", "this key, system");
  ASSERT_TRUE(platform::SetFileAttributes(dir.Sub("system.tvo"), platform::kAttrSystem));
  // A pipe would block a reader forever; a link is not listed either.
  ASSERT_EQ(::mkfifo(dir.Sub("pipe.tvo").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("x.doc.tvo", dir.Sub("link.tvo").c_str()), 0);
  ASSERT_EQ(::symlink("a", dir.Sub("linked-folder").c_str()), 0);

  const std::vector<FolderRow> rows = ListFolderRows(dir.path(), TestKey());
  ASSERT_EQ(rows.size(), 4u) << ::testing::PrintToString(Labels(rows));
  EXPECT_EQ(rows[0].text, "..");
  EXPECT_EQ(rows[0].path, dir.path() + "/..");
  EXPECT_TRUE(rows[0].IsParentRow());
  // The two folders by name, then the file.
  EXPECT_EQ(rows[1].text, "a");
  EXPECT_EQ(rows[2].text, "b");
  EXPECT_TRUE(rows[1].IsFolder() && rows[2].IsFolder());
  EXPECT_EQ(rows[1].path, dir.Sub(rows[1].text));
  EXPECT_EQ(rows[3].kind, ROW_ENCRYPTED_FILE);
  EXPECT_EQ(rows[3].text, "x.doc.tvo");
  EXPECT_EQ(rows[3].path, dir.Sub("x.doc.tvo"));
}

// What an interrupted replace leaves under its temporary name reads as an
// encrypted file but never opens: it is not shown. A name of the user's that
// only looks similar is.
TEST(FolderDisplayTest, TemporaryFilesOfAnInterruptedReplaceAreNotShown) {
  TempDir dir;
  {
    // The new file as the replacing write leaves it when the process dies.
    platform::ReplacingFile out(dir.Sub("x.doc.tvo"));
    ASSERT_TRUE(out.Open());
    std::vector<unsigned char> prefix;
    ASSERT_TRUE(BuildStreamPrefix(500000, 0, 0x20, u"x.doc", &prefix));
    CEncryptWriter w;
    w.Init();
    w.SetFile(&out.file());
    ASSERT_EQ(w.SetKey(TestKey(), 32), 1);
    const std::string content = Pattern(200000);
    ASSERT_EQ(w.Write(prefix.data(), static_cast<int>(prefix.size())), 0);
    ASSERT_EQ(w.Write(content.data(), static_cast<int>(content.size())), 0);
    // A second name for it outlives the clean-up of this process.
    ASSERT_EQ(::link(out.temp_path().c_str(), dir.Sub(".x.doc.tvo.0123456789ab.tmp").c_str()), 0);
  }
  MakeEncryptedFile(dir.Sub(".notes.tmp"), "notes", "the user's own");
  MakeEncryptedFile(dir.Sub(".x.0123456789AB.tmp"), "x", "not our pattern: upper-case digits");
  std::vector<std::string> labels = Labels(ListFolderRows(dir.path(), TestKey()));
  std::sort(labels.begin(), labels.end());
  EXPECT_EQ(labels, (std::vector<std::string>{"..", ".notes.tmp", ".x.0123456789AB.tmp"}));
}

// Rows by name whatever order the folder gives them in, folders first, the
// case of ASCII letters aside; long labels cut in the middle.
// A folder holding the mount point of a file system that no longer answers
// (a FUSE stick whose driver is stopped): its rows come, the mount point a
// folder row among them. Reading that folder itself is given up on after the
// reader's wait, as often as it is asked for, and it reads once the stick
// answers again.
class StoppedMountTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SELV_REQUIRE_FAT_VOLUMES(fat, 1);
    holder = std::filesystem::path(fat.at(0)).parent_path().string();
    MakeEncryptedFile(fat.at(0) + "/on-the-stick.tvo", "on-the-stick", "this key");
    MakeEncryptedFile(holder + "/x.doc.tvo", "x.doc", "this key");
    fat.Stop(0);
    stopped = true;
    // Past the time for which the kernel answers from what it last heard.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  }
  void TearDown() override {
    if (stopped) fat.Continue(0);
  }
  selv_testing::FatVolumes fat{120};
  std::string holder;
  bool stopped = false;
};

TEST_F(StoppedMountTest, TheFolderHoldingItIsListedWithItAsAFolder) {
  auto listed = std::async(std::launch::async, [&] { return ListFolderRows(holder, TestKey()); });
  ASSERT_EQ(listed.wait_for(std::chrono::seconds(30)), std::future_status::ready)
      << "the listing waits for the stopped mount";
  const std::vector<FolderRow> rows = listed.get();
  const std::string name = std::filesystem::path(fat.at(0)).filename().string();
  EXPECT_EQ(Labels(rows), (std::vector<std::string>{"..", name, "x.doc.tvo"}));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_TRUE(rows[1].IsFolder());
  EXPECT_EQ(rows[1].path, fat.at(0));
}

TEST_F(StoppedMountTest, ReadingItIsGivenUpOnAndReadsOnceItAnswers) {
  FolderReader reader(std::chrono::milliseconds(300));
  // Read on a thread of the test, so that a reader that waits for the stick
  // fails the test instead of holding it.
  const auto read = [&](const std::string& folder, bool mustList) {
    auto reading = std::async(std::launch::async, [&] { return reader.Read(folder, TestKey(), mustList, {}); });
    if (reading.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      fat.Continue(0);
      stopped = false;
      ADD_FAILURE() << "the reader waits for the stopped mount";
    }
    return reading.get();
  };
  for (const bool mustList : {true, true, false}) {
    const FolderReading r = read(fat.at(0), mustList);
    EXPECT_EQ(r.outcome, FolderReading::Outcome::kNotAnswering);
    EXPECT_TRUE(r.rows.empty());
  }
  const FolderReading beside = read(holder, false);
  EXPECT_EQ(beside.outcome, FolderReading::Outcome::kListed);
  EXPECT_EQ(beside.shown, holder);
  EXPECT_EQ(beside.rows.size(), 3u);

  fat.Continue(0);
  stopped = false;
  const FolderReading again = read(fat.at(0), true);
  EXPECT_EQ(again.outcome, FolderReading::Outcome::kListed);
  EXPECT_EQ(Labels(again.rows), (std::vector<std::string>{"..", "on-the-stick.tvo"}));
}

// A folder whose listing the test drives step by step, on a clock of the
// test's own: a steady lister makes one step of progress, then waits for the
// clock to move on a second; a stalling one stops after a few steps until it
// is let go, and runs to its end once it is. The clock moves only in the
// reader's callback and only while the lister waits for it, so whether a
// read counts as answering does not hang on how fast the machine is.
class PacedListing {
 public:
  explicit PacedListing(int steps, int stallAfter = -1) : m_steps(steps), m_stallAfter(stallAfter) {}
  // A read given up on still runs its lister, which uses this object: let it
  // go and wait until it has left, so that no lister outlives its listing.
  ~PacedListing() {
    Release();
    WaitUntil([this] { return m_inside.load() == 0; });
  }

  FolderReader MakeReader() {
    return FolderReader(
        std::chrono::seconds(3),
        [this](const std::string& folder, const unsigned char*, const std::function<void()>& progress) {
          ++m_calls;
          ++m_inside;
          for (int step = 0; step < m_steps; ++step) {
            if (step == m_stallAfter) {
              m_stalled = true;
              WaitUntil([this] { return m_released.load(); });
              m_stalled = false;
            }
            progress();
            if (m_released) continue;
            // Parked until the clock has moved on: the step is done.
            const std::int64_t from = m_clockMs.load();
            m_parked = true;
            WaitUntil([&] { return m_clockMs.load() > from; });
            m_parked = false;
          }
          std::vector<FolderRow> rows{FolderRow{ROW_FOLDER, folder + "/..", ".."},
                                      FolderRow{ROW_ENCRYPTED_FILE, folder + "/late.tvo", "late.tvo"}};
          --m_inside;
          return rows;
        },
        [this] { return std::chrono::steady_clock::time_point(std::chrono::milliseconds(m_clockMs.load())); });
  }

  // The reader's callback: the clock moves on a second once the lister has
  // done a step (and waits for the clock), or while it stalls.
  bool Waiting(unsigned) {
    if (m_parked || m_stalled) m_clockMs += 1000;
    return true;
  }

  void Release() { m_released = true; }
  // Time passing while nobody reads (the person looks elsewhere).
  void Advance(std::chrono::milliseconds by) { m_clockMs += by.count(); }
  int calls() const { return m_calls.load(); }

 private:
  template <typename Pred>
  static void WaitUntil(Pred ready) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!ready() && std::chrono::steady_clock::now() < giveUp) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  const int m_steps;
  const int m_stallAfter;
  std::atomic<std::int64_t> m_clockMs{0};
  std::atomic<bool> m_stalled{false};
  std::atomic<bool> m_parked{false};
  std::atomic<bool> m_released{false};
  std::atomic<int> m_calls{0};
  std::atomic<int> m_inside{0};  // listers running
};

TEST(FolderReaderTest, ASlowReadThatGoesOnIsShownAndOneThatStallsIsNot) {
  const struct {
    const char* what;
    int steps;
    int stallAfter;
    FolderReading::Outcome outcome;
  } cases[] = {
      // Twenty seconds in all, one step a second, with a wait of three.
      {"steady", 20, -1, FolderReading::Outcome::kListed},
      {"stalls", 20, 5, FolderReading::Outcome::kNotAnswering},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    PacedListing listing(c.steps, c.stallAfter);
    FolderReader reader = listing.MakeReader();
    const FolderReading r =
        reader.Read(dir.path(), TestKey(), true, {}, [&](unsigned progress) { return listing.Waiting(progress); });
    EXPECT_EQ(r.outcome, c.outcome);
    EXPECT_EQ(r.rows.size(), c.outcome == FolderReading::Outcome::kListed ? 2u : 0u);
  }
}

TEST(FolderReaderTest, AReadThatEndsAfterTheWaitIsTakenWhenTheFolderIsAskedForAgain) {
  TempDir dir;
  PacedListing listing(8, 2);
  FolderReader reader = listing.MakeReader();
  const auto waiting = [&](unsigned progress) { return listing.Waiting(progress); };
  ASSERT_EQ(reader.Read(dir.path(), TestKey(), true, {}, waiting).outcome, FolderReading::Outcome::kNotAnswering);
  listing.Release();
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (reader.ReadsUnderway() > 0 && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(reader.ReadsUnderway(), 0u);
  const FolderReading again = reader.Read(dir.path(), TestKey(), true, {}, waiting);
  EXPECT_EQ(again.outcome, FolderReading::Outcome::kListed);
  EXPECT_EQ(Labels(again.rows), (std::vector<std::string>{"..", "late.tvo"}));
  EXPECT_EQ(listing.calls(), 1);
  // Taken once: the next ask reads the folder afresh.
  EXPECT_EQ(reader.Read(dir.path(), TestKey(), true, {}, waiting).outcome, FolderReading::Outcome::kListed);
  EXPECT_EQ(listing.calls(), 2);
}

TEST(FolderReaderTest, AReadThatEndedLongBeforeTheFolderIsAskedForAgainIsReadAfresh) {
  const struct {
    const char* what;
    std::chrono::milliseconds later;
    int calls;
  } cases[] = {
      {"asked for again at once", std::chrono::milliseconds(0), 1},
      {"within the wait", std::chrono::milliseconds(2900), 1},
      {"after the wait", std::chrono::milliseconds(3100), 2},
      {"a good while later", std::chrono::minutes(5), 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    PacedListing listing(8, 2);
    FolderReader reader = listing.MakeReader();
    const auto waiting = [&](unsigned progress) { return listing.Waiting(progress); };
    ASSERT_EQ(reader.Read(dir.path(), TestKey(), true, {}, waiting).outcome, FolderReading::Outcome::kNotAnswering);
    listing.Release();
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (reader.ReadsUnderway() > 0 && std::chrono::steady_clock::now() < giveUp) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(reader.ReadsUnderway(), 0u);
    listing.Advance(c.later);
    const FolderReading again = reader.Read(dir.path(), TestKey(), true, {}, waiting);
    EXPECT_EQ(again.outcome, FolderReading::Outcome::kListed);
    EXPECT_EQ(Labels(again.rows), (std::vector<std::string>{"..", "late.tvo"}));
    EXPECT_EQ(listing.calls(), c.calls);
  }
}

TEST(FolderDisplayTest, RowsAreSortedByNameAndLongLabelsCutInTheMiddle) {
  TempDir dir;
  for (const char* f : {"zeta", "Beta", "alpha"}) dir.MakeDir(f);
  for (const char* f : {"b.txt.tvo", "C.txt.tvo", "a.txt.tvo", "B.txt.tvo"}) MakeEncryptedFile(dir.Sub(f), "x", "x");
  EXPECT_EQ(Labels(ListFolderRows(dir.path(), TestKey())),
            (std::vector<std::string>{"..", "alpha", "Beta", "zeta", "a.txt.tvo", "B.txt.tvo", "b.txt.tvo",
                                      "C.txt.tvo"}));
  const struct {
    const char* label;
    const char* shown;
  } cases[] = {
      {"short.txt.tvo", "short.txt.tvo"},
      {"exactly-twenty-eight-chr.tvo", "exactly-twenty-eight-chr.tvo"},
      {"annual-report-of-the-housing-association-2025-final-v3.pdf.tvo", "annual-repo\u2026final-v3.pdf.tvo"},
      // Characters, not bytes: of 28 Japanese characters and ".tvo", the first 11 and the last 16.
      {"\u65e5\u65e5\u65e5\u65e5\u65e5\u65e5\u65e5\u65e5\u65e5\u65e5\u65e5\u672c\u672c\u672c\u672c\u672c"
       "\u672c\u672c\u672c\u672c\u672c\u672c\u672c\u672c\u672c\u672c\u672c\u672c.tvo",
       "\u65e5\u65e5\u65e5\u65e5\u65e5\u65e5\u65e5\u65e5\u65e5\u65e5\u65e5\u2026\u672c\u672c\u672c\u672c"
       "\u672c\u672c\u672c\u672c\u672c\u672c\u672c\u672c.tvo"},
  };
  for (const auto& c : cases) EXPECT_EQ(ShortLabel(c.label), c.shown) << c.label;
}

TEST(FolderDisplayTest, TopFolderHasNoParentRowAndAMissingFolderOnlyOne) {
  const std::vector<FolderRow> top = ListFolderRows("/", TestKey());
  for (const auto& row : top) {
    EXPECT_NE(row.text, "..");
    EXPECT_EQ(row.path.rfind("//", 0), std::string::npos) << row.path;
  }
  TempDir dir;
  const std::vector<FolderRow> missing = ListFolderRows(dir.Sub("gone"), TestKey());
  EXPECT_EQ(Labels(missing), (std::vector<std::string>{".."}));
}

struct PathCase {
  const char* input;
  const char* parentRow;  // ResolveParentRow
  const char* up;         // ParentFolder
};

TEST(FolderDisplayTest, ParentRowAndTheWayUp) {
  const PathCase cases[] = {
      {"/a/b/..", "/a", "/a/b"},
      {"/a/..", "/", "/a"},
      {"/..", "/", "/"},
      {"/a/b", "/a/b", "/a"},
      {"/a", "/a", "/"},
      {"/", "/", "/"},
      {"/a/b..", "/a/b..", "/a"},  // not a parent row
      {"plain", "plain", "plain"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ResolveParentRow(c.input), c.parentRow) << c.input;
    EXPECT_EQ(ParentFolder(c.input), c.up) << c.input;
  }
  EXPECT_TRUE(IsTopFolder("/"));
  EXPECT_FALSE(IsTopFolder("/a"));
  EXPECT_EQ(JoinPath("/", "a"), "/a");
  EXPECT_EQ(JoinPath("/x", "a"), "/x/a");
}

TEST(FolderDisplayTest, FolderToShowFallsBackOneLevelForAMissingFolder) {
  TempDir dir;
  const std::string a = dir.MakeDir("a");
  bool fellBack = true;
  EXPECT_EQ(FolderToShow(a, &fellBack), a);
  EXPECT_FALSE(fellBack);
  EXPECT_EQ(FolderToShow(a + "/..", &fellBack), dir.path());
  EXPECT_FALSE(fellBack);
  EXPECT_EQ(FolderToShow(a + "/gone", &fellBack), a);
  EXPECT_TRUE(fellBack);
  // One level only.
  EXPECT_EQ(FolderToShow(a + "/gone/deeper", &fellBack), a + "/gone");
  EXPECT_TRUE(fellBack);
}

TEST(FolderDisplayTest, PlainNameStripsOnlyARealTvoEnding) {
  const std::pair<const char*, const char*> cases[] = {
      {"notes.txt.tvo", "notes.txt"}, {"a.tvo", "a"},       {".tvo", ".tvo"},
      {"a.tvox", "a.tvox"},           {"a.txt", "a.txt"},   {"tvo", "tvo"},
  };
  for (const auto& [label, plain] : cases) EXPECT_EQ(PlainNameOfLabel(label), plain) << label;
}

struct DeleteCase {
  const char* name;
  std::vector<int> answers;             // to the read-only question, in order
  std::vector<std::string> remaining;   // files left afterwards
  std::vector<int> deletedRows;         // in deletion order
};

TEST(FolderDisplayTest, DeleteWithAReadOnlyFileInTheMiddle) {
  const DeleteCase cases[] = {
      {"No keeps the read-only one", {CONFIRM_NO}, {"2.tvo"}, {3, 1}},
      {"Delete All deletes all three", {CONFIRM_ALL}, {}, {3, 2, 1}},
      {"Yes deletes it too", {CONFIRM_YES}, {}, {3, 2, 1}},
      {"Cancel ends after the third", {CONFIRM_CANCEL}, {"1.tvo", "2.tvo"}, {3}},
      {"a closed question is a cancel", {kDialogClosed}, {"1.tvo", "2.tvo"}, {3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.MakeDir("sub");
    std::vector<FolderRow> rows{{ROW_FOLDER, dir.Sub("sub"), "sub"}};
    for (const char* n : {"1.tvo", "2.tvo", "3.tvo"}) {
      MakeEncryptedFile(dir.Sub(n), n, "x");
      rows.push_back({ROW_ENCRYPTED_FILE, dir.Sub(n), n});
    }
    ASSERT_EQ(::chmod(dir.Sub("2.tvo").c_str(), 0444), 0);
    std::vector<std::string> asked;
    size_t next = 0;
    const std::vector<int> deleted = DeleteEncryptedFiles(rows, [&](const std::string& label) {
      asked.push_back(label);
      return next < c.answers.size() ? c.answers[next++] : CONFIRM_CANCEL;
    });
    EXPECT_EQ(asked, (std::vector<std::string>{"2.tvo"}));
    EXPECT_EQ(deleted, c.deletedRows);
    std::vector<std::string> left;
    for (const auto& n : Names(dir.path())) {
      if (n != "sub") left.push_back(n);
    }
    EXPECT_EQ(left, c.remaining);
    EXPECT_TRUE(Exists(dir.Sub("sub")));
  }
}

TEST(FolderDisplayTest, ARowStaysWhenItsFileCouldNotBeDeleted) {
  TempDir dir;
  // Vanished since it was listed: it counts as read-only, and after Yes the
  // deletion fails, so its row must stay.
  std::vector<FolderRow> rows{{ROW_ENCRYPTED_FILE, dir.Sub("gone.tvo"), "gone.tvo"}};
  // Replaced by a folder of the same name: never removed.
  dir.MakeDir("now-a-folder.tvo");
  rows.push_back({ROW_ENCRYPTED_FILE, dir.Sub("now-a-folder.tvo"), "now-a-folder.tvo"});
  int questions = 0;
  const std::vector<int> deleted = DeleteEncryptedFiles(rows, [&](const std::string&) {
    ++questions;
    return CONFIRM_YES;
  });
  EXPECT_EQ(questions, 1);
  EXPECT_TRUE(deleted.empty());
  EXPECT_TRUE(Exists(dir.Sub("now-a-folder.tvo")));
}

}  // namespace
}  // namespace filemanager
