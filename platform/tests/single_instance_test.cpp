/*
 * Checks a lock that lets one program of a kind at a time use a data folder. The lock is tried
 * from several objects in this process and from forked children whose environment is changed
 * first. Holding and refusal are checked together with the errno value that callers use to tell
 * "someone else has it" from other failures. The lock file itself outlives its holders, so its
 * presence alone says nothing about whether the lock is held.
 */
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
#include <vector>

namespace fs = std::filesystem;
using platform::SingleInstanceLock;

namespace {

class SingleInstanceTest : public ::testing::Test {
 protected:
  // data1 and data2 are the folders to be locked; run-a and run-b only serve as values for the
  // environment variables.
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("selv-lock-test-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "data1");
    fs::create_directories(dir_ / "data2");
    fs::create_directories(dir_ / "run-a");
    fs::create_directories(dir_ / "run-b");
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Data(int n) const { return (dir_ / ("data" + std::to_string(n))).string(); }
  // Builds the path the lock is expected at, so tests can inspect that name or occupy it
  // beforehand.
  std::string LockFile(int n, const char* kind = SingleInstanceLock::kFileManagerKind) const {
    return Data(n) + "/" + SingleInstanceLock::LockFileName(kind);
  }
  // Tries the lock in a child process whose environment is changed first
  // (name=value sets, name alone unsets); returns 0 when the child got it,
  // 1 when it was refused because another holder has it, 2 for any other
  // outcome.
  static int TryInChild(const std::string& data, const char* kind = SingleInstanceLock::kFileManagerKind,
                        const std::vector<std::string>& environment = {}) {
    pid_t pid = ::fork();
    if (pid == 0) {
      for (const std::string& e : environment) {
        // Splits at the first "=", so a value may contain more of them.
        const auto eq = e.find('=');
        if (eq == std::string::npos) {
          ::unsetenv(e.c_str());
        } else {
          ::setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
        }
      }
      SingleInstanceLock lock;
      // errno is read straight after this call, before anything else can change it. The child then
      // leaves through _exit, which skips destructors and the test framework's exit work; the
      // parent's folder stays untouched.
      bool ok = lock.Acquire(data, kind);
      ::_exit(ok ? 0 : (errno == EWOULDBLOCK ? 1 : 2));
    }
    int status = 0;
    // A failed fork, a failed wait and a child ended by a signal all count as 2, so a crash is not
    // mistaken for a refusal.
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return 2;
    return WEXITSTATUS(status);
  }
  fs::path dir_;
};

TEST_F(SingleInstanceTest, TheLockFileLiesInTheDataFolderAndStays) {
  EXPECT_EQ(SingleInstanceLock::LockFileName(), ".selvane.lock");
  EXPECT_EQ(SingleInstanceLock::LockFileName(SingleInstanceLock::kEditorKind), ".sigil_crafter3.lock");
  {
    SingleInstanceLock lock;
    ASSERT_TRUE(lock.Acquire(Data(1) + "/"));
    EXPECT_TRUE(lock.held());
  }
  struct stat st;
  // lstat does not follow links, so a link under this name would fail the regular file check
  // below.
  ASSERT_EQ(::lstat(LockFile(1).c_str(), &st), 0);  // never deleted
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Nothing is written into the file; the lock does not depend on its contents.
  EXPECT_EQ(st.st_size, 0);
}

// Two objects in one process must exclude each other as well. Classic fcntl record locks would not
// do that, since they belong to the process and a second request from it succeeds.
TEST_F(SingleInstanceTest, SecondHolderInThisProcessFailsUntilReleased) {
  SingleInstanceLock first;
  ASSERT_TRUE(first.Acquire(Data(1)));
  {
    SingleInstanceLock second;
    errno = 0;
    EXPECT_FALSE(second.Acquire(Data(1)));
    EXPECT_EQ(errno, EWOULDBLOCK);
    EXPECT_FALSE(second.held());
    SingleInstanceLock other_folder;
    EXPECT_TRUE(other_folder.Acquire(Data(2)));
  }
  // Gives the lock up while the object is still alive, so the next Acquire cannot owe its success
  // to a destructor.
  first.Release();
  SingleInstanceLock third;
  EXPECT_TRUE(third.Acquire(Data(1)));
}

// Two starts on one data folder meet at its lock whatever their environment:
// another runtime folder, none at all, another temporary folder, or another
// path to the same folder.
TEST_F(SingleInstanceTest, AnotherProcessIsRefusedWhateverItsEnvironment) {
  fs::create_directory_symlink(Data(1), dir_ / "alias");
  const std::string run_a = (dir_ / "run-a").string(), run_b = (dir_ / "run-b").string();
  const struct {
    const char* what;
    std::string data;
    std::vector<std::string> environment;
  } cases[] = {
      {"the same runtime folder", Data(1), {"XDG_RUNTIME_DIR=" + run_a}},
      {"another runtime folder", Data(1), {"XDG_RUNTIME_DIR=" + run_b}},
      {"no runtime folder", Data(1), {"XDG_RUNTIME_DIR"}},
      {"no runtime folder, another temporary folder", Data(1), {"XDG_RUNTIME_DIR", "TMPDIR=" + run_b}},
      {"another user's home", Data(1), {"XDG_RUNTIME_DIR=" + run_b, "HOME=" + run_b, "USER=someone"}},
      {"the folder through a link", (dir_ / "alias").string(), {"XDG_RUNTIME_DIR=" + run_b}},
      {"the folder with a trailing slash", Data(1) + "/", {}},
  };
  const char* old = std::getenv("XDG_RUNTIME_DIR");
  // Copied because the setenv below may make the pointer from getenv stale. Afterwards old is only
  // compared with null, to tell an unset variable from an empty one.
  const std::string saved = old ? old : "";
  ::setenv("XDG_RUNTIME_DIR", run_a.c_str(), 1);
  {
    SingleInstanceLock lock;
    ASSERT_TRUE(lock.Acquire(Data(1)));
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      EXPECT_EQ(TryInChild(c.data, SingleInstanceLock::kFileManagerKind, c.environment), 1);
    }
    // A free folder can be locked from a child, so the refusals above come from the held lock and
    // not from the child setup.
    EXPECT_EQ(TryInChild(Data(2), SingleInstanceLock::kFileManagerKind, {"XDG_RUNTIME_DIR"}), 0);
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Most of these children take the same lock one after another, so each child's hold must also
    // end with its process.
    EXPECT_EQ(TryInChild(c.data, SingleInstanceLock::kFileManagerKind, c.environment), 0);  // dropped with the object
  }
  if (old) {
    ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  } else {
    ::unsetenv("XDG_RUNTIME_DIR");
  }
}

TEST_F(SingleInstanceTest, EditorAndFileManagerEachHoldTheirOwnLockOnOneFolder) {
  SingleInstanceLock file_manager;
  ASSERT_TRUE(file_manager.Acquire(Data(1)));
  SingleInstanceLock editor;
  ASSERT_TRUE(editor.Acquire(Data(1), SingleInstanceLock::kEditorKind));
  EXPECT_EQ(TryInChild(Data(1), SingleInstanceLock::kEditorKind, {"XDG_RUNTIME_DIR"}), 1);
  EXPECT_EQ(TryInChild(Data(1)), 1);
  EXPECT_EQ(TryInChild(Data(2), SingleInstanceLock::kEditorKind), 0);
  editor.Release();
  // The file manager's lock is still held here, yet the editor's is free: releasing one kind does
  // not depend on the other.
  EXPECT_EQ(TryInChild(Data(1), SingleInstanceLock::kEditorKind), 0);
  EXPECT_TRUE(fs::exists(LockFile(1, SingleInstanceLock::kEditorKind)));
}

// The lock file's name taken by something else is refused, never followed,
// opened for a blocking read or replaced.
TEST_F(SingleInstanceTest, ANameThatIsNoRegularFileIsRefused) {
  const fs::path victim = dir_ / "victim";
  std::ofstream(victim) << "keep";
  // Each row puts something else under the lock's name. ELOOP and EISDIR are what open reports for
  // a link it may not follow and for a folder opened for writing.
  const struct {
    const char* what;
    void (*make)(const std::string& lock, const std::string& victim);
    int error;
  } cases[] = {
      {"a link", [](const std::string& lock, const std::string& v) { fs::create_symlink(v, lock); }, ELOOP},
      {"a dangling link",
       [](const std::string& lock, const std::string& v) { fs::create_symlink(v + "-missing", lock); }, ELOOP},
      {"a pipe", [](const std::string& lock, const std::string&) { ::mkfifo(lock.c_str(), 0600); }, EINVAL},
      {"a folder", [](const std::string& lock, const std::string&) { fs::create_directory(lock); }, EISDIR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears what the previous row made; for a link this removes the link and not the file it
    // points to.
    fs::remove_all(LockFile(1));
    c.make(LockFile(1), victim.string());
    SingleInstanceLock lock;
    errno = 0;
    EXPECT_FALSE(lock.Acquire(Data(1)));
    EXPECT_EQ(errno, c.error);
    EXPECT_FALSE(lock.held());
    // Still the four bytes of "keep", so the link's target was neither emptied nor written to.
    EXPECT_EQ(fs::file_size(victim), 4u);
    // Creating a file through the dangling link would have made this one.
    EXPECT_FALSE(fs::exists(victim.string() + "-missing"));
  }
  // No data folder: nothing is made.
  SingleInstanceLock lock;
  errno = 0;
  // The lock file may be created, but its folder has to exist already.
  EXPECT_FALSE(lock.Acquire((dir_ / "missing").string()));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

}  // namespace
