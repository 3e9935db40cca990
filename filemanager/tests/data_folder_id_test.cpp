// The data folder's own identity file: made once with a random id, kept
// across starts while each start adds its run, bounded, and refused whole
// (left exactly as it is) when it is a link, a pipe, a folder or damaged.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

// A data folder that takes no writes (a write-protected or full stick) keeps
// its identity: the start takes the last run it lists again, so that what it
// keeps stays this data folder's, and changes nothing. Without an identity,
// or with one that lists no run, there is none to take. (The writes fail
// in a child process whose file-size limit is 0, which holds for root too.)
TEST(DataFolderIdTest, AFolderThatTakesNoWritesKeepsItsIdentityAndLastRun) {
  struct Row {
    const char* label;
    std::string file;  // the identity file, "" for none
    RunStart result;
    std::string run;   // the run taken
  };
  const Row rows[] = {
      {"runs listed", "id=" + Hex('1') + "\nrun=" + Hex('2') + "\nrun=" + Hex('3') + "\n", RunStart::kReused, Hex('3')},
      {"no run listed", "id=" + Hex('1') + "\n", RunStart::kNotWritten, ""},
      {"no identity", "", RunStart::kNotWritten, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    TempDir dir;
    const std::string selv = dir.MakeDir("selv");
    if (!row.file.empty()) WriteBytes(selv + "/.selvane-id", row.file);
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(pipeFds[0]);
      ::signal(SIGXFSZ, SIG_IGN);
      const struct rlimit none = {0, 0};
      if (::setrlimit(RLIMIT_FSIZE, &none) != 0) ::_exit(99);
      DataFolderId id;
      std::string run;
      const RunStart result = StartDataFolderRun(selv, &id, &run);
      const std::string told = run + (result == RunStart::kReused && id.id == Hex('1') ? "+id" : "");
      if (::write(pipeFds[1], told.data(), told.size()) < 0) ::_exit(98);
      ::_exit(static_cast<int>(result));
    }
    ::close(pipeFds[1]);
    char buffer[128];
    const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
    ::close(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(row.result));
    EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0),
              row.result == RunStart::kReused ? row.run + "+id" : row.run);
    // Nothing changed, and no temporary is left.
    if (row.file.empty()) {
      EXPECT_TRUE(Names(selv).empty());
    } else {
      EXPECT_EQ(ReadBytes(selv + "/.selvane-id"), row.file);
      EXPECT_EQ(Names(selv), std::vector<std::string>{".selvane-id"});
    }
  }
}

}  // namespace
}  // namespace filemanager
