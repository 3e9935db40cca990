// The data folder's own identity file: made once with a random id, kept
// across starts while each start adds its run, bounded, and refused whole
// (left exactly as it is) when it is a link, a pipe, a folder or damaged.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "filemanager/data_folder_id.h"
#include "filemanager/tests/test_support.h"

namespace filemanager {
namespace {

using namespace filemanager::testing;

std::string Hex(char digit) { return std::string(32, digit); }

TEST(DataFolderIdTest, MadeOnceKeptAndEachStartAddsItsRun) {
  TempDir dir;
  const std::string selv = dir.MakeDir("selv");
  DataFolderId first, second;
  std::string run1, run2;
  ASSERT_EQ(StartDataFolderRun(selv, &first, &run1), RunStart::kStarted);
  EXPECT_TRUE(IsHexId(first.id));
  EXPECT_TRUE(IsHexId(run1));
  EXPECT_EQ(first.runs, std::vector<std::string>{run1});
  EXPECT_EQ(ReadBytes(selv + "/.selvane-id"), "id=" + first.id + "\nrun=" + run1 + "\n");
  struct stat st;
  ASSERT_EQ(::lstat((selv + "/.selvane-id").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  ASSERT_EQ(StartDataFolderRun(selv, &second, &run2), RunStart::kStarted);
  EXPECT_EQ(second.id, first.id);
  EXPECT_NE(run2, run1);
  EXPECT_EQ(second.runs, (std::vector<std::string>{run1, run2}));
  // Nothing else is left in the data folder (no temporary).
  EXPECT_EQ(Names(selv), std::vector<std::string>{".selvane-id"});

  // Two data folders never draw the same identity.
  const std::string other = dir.MakeDir("other/selv");
  DataFolderId third;
  std::string run3;
  ASSERT_EQ(StartDataFolderRun(other, &third, &run3), RunStart::kStarted);
  EXPECT_NE(third.id, first.id);
}

TEST(DataFolderIdTest, RunsAreBoundedOldestFirstOut) {
  TempDir dir;
  const std::string selv = dir.MakeDir("selv");
  std::string text = "id=" + Hex('a') + "\n";
  for (std::size_t i = 0; i < kMaxDataFolderRuns; ++i) {
    char run[40];
    std::snprintf(run, sizeof run, "%032zx", i);
    text += std::string("run=") + run + "\n";
  }
  WriteBytes(selv + "/.selvane-id", text);
  DataFolderId id;
  std::string run;
  ASSERT_EQ(StartDataFolderRun(selv, &id, &run), RunStart::kStarted);
  EXPECT_EQ(id.id, Hex('a'));
  ASSERT_EQ(id.runs.size(), kMaxDataFolderRuns);
  EXPECT_EQ(id.runs.front(), "00000000000000000000000000000001");
  EXPECT_EQ(id.runs.back(), run);
  DataFolderId back;
  ASSERT_EQ(ReadDataFolderId(selv, &back), IdFile::kRead);
  EXPECT_EQ(back.runs, id.runs);
}

// What is at the name and is not an identity file of this format is refused,
// and left as it is: the start ends instead (message 2092), since which kept
// copies are this data folder's can no longer be told.
TEST(DataFolderIdTest, AnythingButAWholeIdFileIsRefusedAndLeftAsItIs) {
  const std::string good = "id=" + Hex('1') + "\nrun=" + Hex('2') + "\n";
  enum Kind { kFile, kLink, kPipe, kFolder };
  const struct {
    const char* what;
    std::string content;  // written as a regular file unless a kind below
    Kind kind;
  } cases[] = {
      {"empty", "", kFile},
      {"cut short", "id=" + Hex('1') + "\nrun=" + Hex('2'), kFile},
      {"upper-case digits", "id=" + std::string(32, 'A') + "\n", kFile},
      {"an id too short", "id=" + Hex('1').substr(1) + "\n", kFile},
      {"runs before the id", "run=" + Hex('2') + "\nid=" + Hex('1') + "\n", kFile},
      {"a key it does not know", good + "owner=me\n", kFile},
      {"two ids", good + "id=" + Hex('3') + "\n", kFile},
      {"a link to a good file", good, kLink},
      {"a pipe", "", kPipe},
      {"a folder", "", kFolder},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string selv = dir.MakeDir("selv");
    const std::string path = selv + "/.selvane-id";
    switch (c.kind) {
      case kFile:
        WriteBytes(path, c.content);
        break;
      case kLink:
        WriteBytes(dir.Sub("elsewhere"), c.content);
        ASSERT_EQ(::symlink(dir.Sub("elsewhere").c_str(), path.c_str()), 0);
        break;
      case kPipe:
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        break;
      case kFolder:
        ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
        break;
    }
    struct stat before;
    ASSERT_EQ(::lstat(path.c_str(), &before), 0);
    DataFolderId id;
    std::string run;
    EXPECT_EQ(ReadDataFolderId(selv, &id), IdFile::kUnreadable);
    EXPECT_EQ(StartDataFolderRun(selv, &id, &run), RunStart::kUnreadable);
    struct stat after;
    ASSERT_EQ(::lstat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    if (c.kind == kFile) {
      EXPECT_EQ(ReadBytes(path), c.content);
    }
    if (c.kind == kLink) {
      EXPECT_EQ(ReadBytes(dir.Sub("elsewhere")), good);
    }
    EXPECT_EQ(Names(selv), std::vector<std::string>{".selvane-id"});
  }
}

// A folder that cannot be written to (a write-protected stick) gets no run:
// the start ends rather than write records that no later start would know.
TEST(DataFolderIdTest, AFolderThatCannotBeWrittenGivesNoRun) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  TempDir dir;
  const std::string selv = dir.MakeDir("selv");
  WriteBytes(selv + "/.selvane-id", "id=" + Hex('1') + "\n");
  ::chmod(selv.c_str(), 0500);
  DataFolderId id;
  std::string run;
  EXPECT_EQ(StartDataFolderRun(selv, &id, &run), RunStart::kNotWritten);
  ::chmod(selv.c_str(), 0700);
  EXPECT_EQ(ReadBytes(selv + "/.selvane-id"), "id=" + Hex('1') + "\n");
}

}  // namespace
}  // namespace filemanager
