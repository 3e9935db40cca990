#include "platform/sys/process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace platform;

namespace {

// Polls until the process ends; gives up (returns false) after a long time so
// that a broken poll fails the test instead of hanging it.
bool WaitEnded(pid_t pid, int* status) {
  for (int i = 0; i < 2000; ++i) {
    ProcessState s = PollProcess(pid, status);
    if (s == ProcessState::kEnded) return true;
    if (s == ProcessState::kUnknown) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("selv-process-test-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(ProcessTest, StartsFromArgumentVectorAndReportsExit) {
  pid_t pid = -1;
  ASSERT_TRUE(SpawnProcess({"/bin/true"}, &pid));
  EXPECT_GT(pid, 0);
  int status = -1;
  ASSERT_TRUE(WaitEnded(pid, &status));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  ASSERT_TRUE(SpawnProcess({"false"}, &pid));  // found through PATH
  ASSERT_TRUE(WaitEnded(pid, &status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
}

TEST_F(ProcessTest, ArgumentsArriveUnchangedWithoutAShell) {
  // Each of these would be split, expanded or run by a shell.
  const std::vector<std::string> tricky = {"two words", "$HOME", "*", "a;touch injected", "`id`", "'q'", ""};
  const std::string out = (dir_ / "args").string();
  std::vector<std::string> argv = {"/bin/sh", "-c", "for a; do printf '%s\\n' \"$a\"; done > \"$0\"", out};
  argv.insert(argv.end(), tricky.begin(), tricky.end());
  pid_t pid = -1;
  ASSERT_TRUE(SpawnProcess(argv, &pid));
  int status = -1;
  ASSERT_TRUE(WaitEnded(pid, &status));
  std::ifstream in(out);
  std::vector<std::string> got;
  for (std::string line; std::getline(in, line);) got.push_back(line);
  EXPECT_EQ(got, tricky);
  EXPECT_FALSE(fs::exists(fs::current_path() / "injected"));
}

TEST_F(ProcessTest, ChildRunsInItsOwnSession) {
  const std::string out = (dir_ / "sid").string();
  pid_t pid = -1;
  ASSERT_TRUE(SpawnProcess({"/bin/sh", "-c", "ps -o sid= -p $$ > \"$0\" 2>/dev/null || echo none > \"$0\"", out}, &pid));
  int status = -1;
  ASSERT_TRUE(WaitEnded(pid, &status));
  std::ifstream in(out);
  std::string sid;
  in >> sid;
  if (sid == "none") GTEST_SKIP() << "no ps on this machine";
  EXPECT_EQ(sid, std::to_string(pid));
}

TEST_F(ProcessTest, ProgramsThatCannotStartFail) {
  pid_t pid = 12345;
  errno = 0;
  EXPECT_FALSE(SpawnProcess({(dir_ / "absent").string()}, &pid));
  EXPECT_EQ(errno, ENOENT);
  errno = 0;
  EXPECT_FALSE(SpawnProcess({"selv-no-such-program-anywhere"}, &pid));
  // EACCES when some folder on PATH could not be searched.
  EXPECT_TRUE(errno == ENOENT || errno == EACCES) << errno;
  std::ofstream(dir_ / "not-executable") << "#!/bin/sh\n";
  errno = 0;
  EXPECT_FALSE(SpawnProcess({(dir_ / "not-executable").string()}, &pid));
  EXPECT_EQ(errno, EACCES);
  errno = 0;
  EXPECT_FALSE(SpawnProcess({}, &pid));
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(pid, 12345);
}

TEST_F(ProcessTest, RunningChildIsRunningUntilItEnds) {
  pid_t pid = -1;
  ASSERT_TRUE(SpawnProcess({"/bin/sleep", "30"}, &pid));
  EXPECT_EQ(PollProcess(pid), ProcessState::kRunning);
  // Found by its executable, as the kernel names it.
  const std::string exe = fs::canonical("/bin/sleep").string();
  std::vector<pid_t> found;
  for (int i = 0; i < 200; ++i) {  // until the child has replaced its image
    found = FindProcessesByExecutable(exe);
    if (std::find(found.begin(), found.end(), pid) != found.end()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_NE(std::find(found.begin(), found.end(), pid), found.end());
  EXPECT_TRUE(std::is_sorted(found.begin(), found.end()));
  EXPECT_EQ(std::find(found.begin(), found.end(), ::getpid()), found.end());

  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  int status = 0;
  ASSERT_TRUE(WaitEnded(pid, &status));
  EXPECT_TRUE(WIFSIGNALED(status));
  // Reaped: polling the same id again tells it is gone.
  EXPECT_EQ(PollProcess(pid), ProcessState::kEnded);
}

TEST_F(ProcessTest, ProcessesNotOursAreLookedAtByExistence) {
  EXPECT_EQ(PollProcess(1), ProcessState::kRunning);  // init is always there
  EXPECT_EQ(PollProcess(0), ProcessState::kUnknown);
  EXPECT_EQ(PollProcess(-5), ProcessState::kUnknown);
}

TEST_F(ProcessTest, FindUsesTheGivenProcTree) {
  // A fake /proc: two processes of the wanted program, one of another, and
  // entries that are no processes.
  for (const char* id : {"12", "7", "300", "self", "4x"}) fs::create_directories(dir_ / id);
  fs::create_symlink("/opt/editor/bin/edit", dir_ / "12" / "exe");
  fs::create_symlink("/opt/editor/bin/edit", dir_ / "300" / "exe");
  fs::create_symlink("/usr/bin/other", dir_ / "7" / "exe");
  fs::create_symlink("/opt/editor/bin/edit", dir_ / "self" / "exe");
  fs::create_symlink("/opt/editor/bin/edit", dir_ / "4x" / "exe");
  EXPECT_EQ(FindProcessesByExecutable("/opt/editor/bin/edit", dir_.string()), (std::vector<pid_t>{12, 300}));
  EXPECT_TRUE(FindProcessesByExecutable("/opt/editor/bin/edi", dir_.string()).empty());
  EXPECT_TRUE(FindProcessesByExecutable("/opt/editor/bin/edit", (dir_ / "absent").string()).empty());
}

}  // namespace
