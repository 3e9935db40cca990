#include "platform/sys/single_instance.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using platform::SingleInstanceLock;

namespace {

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("selv-lock-test-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "locks");
    fs::create_directories(dir_ / "data1");
    fs::create_directories(dir_ / "data2");
    locks_ = (dir_ / "locks").string();
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Data(int n) const { return (dir_ / ("data" + std::to_string(n))).string(); }
  // Tries the lock in a child process; returns 0 when the child got it, 1 when
  // it was refused because another holder has it, 2 for any other outcome.
  int TryInChild(const std::string& data, const char* kind = SingleInstanceLock::kFileManagerKind) const {
    pid_t pid = ::fork();
    if (pid == 0) {
      SingleInstanceLock lock;
      bool ok = lock.Acquire(data, locks_, kind);
      ::_exit(ok ? 0 : (errno == EWOULDBLOCK ? 1 : 2));
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return 2;
    return WEXITSTATUS(status);
  }
  fs::path dir_;
  std::string locks_;
};

TEST_F(SingleInstanceTest, LockFileNameIsHashOfTheFolderPath) {
  // FNV-1a 64 of "/nonexistent-selv/Tools/Box/selv", worked out with Python.
  const char* expected = "selv-ab8e28fc6550b48b.lock";
  EXPECT_EQ(SingleInstanceLock::LockFileName("/nonexistent-selv/Tools/Box/selv"), expected);
  EXPECT_EQ(SingleInstanceLock::LockFileName("/nonexistent-selv/Tools/Box/selv/"), expected);
  EXPECT_EQ(SingleInstanceLock::LockFileName("/nonexistent-selv//Tools/./Box/selv"), expected);
  EXPECT_NE(SingleInstanceLock::LockFileName("/nonexistent-selv/Tools/Box/Selv"), expected);
  // Two names of one folder share one lock.
  fs::create_directory_symlink(Data(1), dir_ / "alias");
  EXPECT_EQ(SingleInstanceLock::LockFileName((dir_ / "alias").string()),
            SingleInstanceLock::LockFileName(Data(1)));
}

TEST_F(SingleInstanceTest, SecondHolderInThisProcessFailsUntilReleased) {
  SingleInstanceLock first;
  ASSERT_TRUE(first.Acquire(Data(1), locks_));
  EXPECT_TRUE(first.held());
  {
    SingleInstanceLock second;
    errno = 0;
    EXPECT_FALSE(second.Acquire(Data(1), locks_));
    EXPECT_EQ(errno, EWOULDBLOCK);
    EXPECT_FALSE(second.held());
    SingleInstanceLock other_folder;
    EXPECT_TRUE(other_folder.Acquire(Data(2), locks_));
  }
  first.Release();
  SingleInstanceLock third;
  EXPECT_TRUE(third.Acquire(Data(1), locks_));
  struct stat st;
  ASSERT_EQ(::stat((dir_ / "locks" / SingleInstanceLock::LockFileName(Data(1))).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SingleInstanceTest, AnotherProcessIsRefusedWhileHeld) {
  {
    SingleInstanceLock lock;
    ASSERT_TRUE(lock.Acquire(Data(1), locks_));
    EXPECT_EQ(TryInChild(Data(1)), 1);
    EXPECT_EQ(TryInChild(Data(2)), 0);
  }
  EXPECT_EQ(TryInChild(Data(1)), 0);  // dropped with the object
}

TEST_F(SingleInstanceTest, EditorAndFileManagerEachHoldTheirOwnLockOnOneFolder) {
  // The same hash as above, after the editor's kind.
  EXPECT_EQ(SingleInstanceLock::LockFileName("/nonexistent-selv/Tools/Box/selv", SingleInstanceLock::kEditorKind),
            "sigil_crafter3-ab8e28fc6550b48b.lock");
  SingleInstanceLock file_manager;
  ASSERT_TRUE(file_manager.Acquire(Data(1), locks_));
  SingleInstanceLock editor;
  ASSERT_TRUE(editor.Acquire(Data(1), locks_, SingleInstanceLock::kEditorKind));
  EXPECT_EQ(TryInChild(Data(1), SingleInstanceLock::kEditorKind), 1);
  EXPECT_EQ(TryInChild(Data(1)), 1);
  EXPECT_EQ(TryInChild(Data(2), SingleInstanceLock::kEditorKind), 0);
  editor.Release();
  EXPECT_EQ(TryInChild(Data(1), SingleInstanceLock::kEditorKind), 0);
}

TEST_F(SingleInstanceTest, LinkAtTheLockNameIsNotFollowed) {
  const fs::path target = dir_ / "victim";
  std::ofstream(target) << "keep";
  fs::create_symlink(target, dir_ / "locks" / SingleInstanceLock::LockFileName(Data(1)));
  SingleInstanceLock lock;
  errno = 0;
  EXPECT_FALSE(lock.Acquire(Data(1), locks_));
  EXPECT_EQ(errno, ELOOP);
  EXPECT_EQ(fs::file_size(target), 4u);
}

TEST_F(SingleInstanceTest, DefaultFolderIsTheRuntimeFolder) {
  const char* old = std::getenv("XDG_RUNTIME_DIR");
  const std::string saved = old ? old : "";
  ::setenv("XDG_RUNTIME_DIR", locks_.c_str(), 1);
  EXPECT_EQ(SingleInstanceLock::DefaultLockFolder(), locks_);
  ::setenv("XDG_RUNTIME_DIR", "relative/folder", 1);
  const std::string fallback = "/tmp/selv-" + std::to_string(::geteuid());
  EXPECT_EQ(SingleInstanceLock::DefaultLockFolder(), fallback);
  struct stat st;
  ASSERT_EQ(::lstat(fallback.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  if (old) {
    ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  } else {
    ::unsetenv("XDG_RUNTIME_DIR");
  }
}

}  // namespace
