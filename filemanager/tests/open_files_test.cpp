// Who holds our own files open is learned without asking any other file
// system: a FUSE mount whose driver has stopped answering (as a network
// share whose server is gone) must not stop the probe, and a process of
// another mount namespace is judged by the file it holds, not by the text of
// its descriptor's link.
#include "filemanager/open_files.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <future>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include "filemanager/tests/test_support.h"
#include "platform/tests/fat_volumes.h"

namespace filemanager {
namespace {

using namespace filemanager::testing;
using namespace std::chrono_literals;

// A child process that holds path open until it is ended.
class Holder {
 public:
  explicit Holder(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0) << path;
    m_pid = ::fork();
    if (m_pid == 0) {
      for (;;) ::pause();
    }
    if (fd >= 0) ::close(fd);
  }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;
  ~Holder() {
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
  }

 private:
  pid_t m_pid = -1;
};

TEST(OpenFilesTest, AMountThatNoLongerAnswersIsNeverAsked) {
  selv_testing::FatVolumes fat;  // taken away last
  SELV_REQUIRE_FAT_VOLUMES(fat, 1);
  TempDir dir;
  const std::string folder = dir.MakeDir("open-x");
  const std::string quiet = dir.MakeDir("open-y");
  WriteBytes(folder + "/a.txt", "a");
  WriteBytes(folder + "/b.txt", "b");
  WriteBytes(quiet + "/c.txt", "c");
  WriteBytes(fat.at(0) + "/held.txt", "held");
  const Holder onTheStick(fat.at(0) + "/held.txt");
  const Holder ours(folder + "/a.txt");
  fat.Stop(0);
  // Past the time for which the kernel answers from what it last heard of
  // the file: from here on, anything that asks the stick waits.
  std::this_thread::sleep_for(1500ms);

  ProcOpenFiles probe;
  auto asked = std::async(std::launch::async, [&] {
    return std::array<bool, 4>{FileHeldOpen(folder + "/a.txt"), FileHeldOpen(folder + "/b.txt"),
                               probe.AnyHeldOpen(folder), probe.AnyHeldOpen(quiet)};
  });
  if (asked.wait_for(30s) != std::future_status::ready) ADD_FAILURE() << "the probe waits for the stopped mount";
  // Even the end of the process holding the stick's file waits for its
  // driver (the file's last close is sent to it).
  fat.Continue(0);
  EXPECT_EQ(asked.get(), (std::array<bool, 4>{true, false, true, false}));
}

// A file held open and then replaced (renamed over, as editors save) or
// deleted is no longer a file of the folder: its link still names the
// folder, with " (deleted)" after it.
TEST(OpenFilesTest, AFileReplacedOrDeletedWhileHeldIsNoLongerTheFolders) {
  for (const bool replaced : {true, false}) {
    SCOPED_TRACE(replaced ? "replaced" : "deleted");
    TempDir dir;
    const std::string folder = dir.MakeDir("open-x");
    WriteBytes(folder + "/a.txt", "a");
    WriteBytes(folder + "/b.txt", "b");
    const Holder holder(folder + "/a.txt");
    ASSERT_TRUE(FileHeldOpen(folder + "/a.txt"));
    if (replaced) {
      WriteBytes(folder + "/new", "a, saved");
      ASSERT_EQ(::rename((folder + "/new").c_str(), (folder + "/a.txt").c_str()), 0);
    } else {
      ASSERT_EQ(::unlink((folder + "/a.txt").c_str()), 0);
    }
    ProcOpenFiles probe;
    EXPECT_FALSE(FileHeldOpen(folder + "/a.txt"));
    EXPECT_FALSE(probe.AnyHeldOpen(folder));
  }
}

// A process in a mount namespace of its own: it holds our file through a
// bind mount (another path, another mount, the same file), or a file of its
// own at our file's very path (a file system mounted over our folder there).
TEST(OpenFilesTest, AProcessOfAnotherMountNamespaceIsJudgedByTheFileItHolds) {
  enum class Kind { kBindMount, kMountedOver };
  struct Case {
    const char* name;
    Kind kind;
    bool held;
  };
  for (const Case& c : {Case{"our file through a bind mount", Kind::kBindMount, true},
                        Case{"its own file at our file's path", Kind::kMountedOver, false}}) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string folder = dir.MakeDir("open-x");
    const std::string bound = dir.MakeDir("bound");
    WriteBytes(folder + "/a.txt", "a");
    WriteBytes(folder + "/b.txt", "b");
    // Made before the fork: the child of a process with threads makes only system calls.
    const std::string a = folder + "/a.txt", boundA = bound + "/a.txt";
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    if (child == 0) {
      char said = 'n';
      if (::unshare(CLONE_NEWNS) == 0 || ::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0) {
        // Nothing mounted here reaches the test's own namespace.
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
        int fd = -1;
        if (c.kind == Kind::kBindMount) {
          if (::mount(folder.c_str(), bound.c_str(), nullptr, MS_BIND, nullptr) == 0) fd = ::open(boundA.c_str(), O_RDONLY);
        } else if (::mount("none", folder.c_str(), "tmpfs", 0, nullptr) == 0) {
          fd = ::open(a.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        }
        if (fd >= 0) said = 'y';
      }
      if (::write(ends[1], &said, 1) != 1) ::_exit(1);
      for (;;) ::pause();
    }
    ::close(ends[1]);
    char said = 0;
    const bool read = ::read(ends[0], &said, 1) == 1;
    ::close(ends[0]);
    ProcOpenFiles probe;
    const bool folderHeld = probe.AnyHeldOpen(folder), aHeld = FileHeldOpen(a), bHeld = FileHeldOpen(folder + "/b.txt");
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    if (!read || said != 'y') GTEST_SKIP() << "no mount namespace of its own can be made here";
    EXPECT_EQ(folderHeld, c.held);
    EXPECT_EQ(aHeld, c.held);
    EXPECT_FALSE(bHeld);
  }
}

}  // namespace
}  // namespace filemanager
