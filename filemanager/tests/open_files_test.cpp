// Who holds our own files open is learned without asking any other file
// system: a FUSE mount whose driver has stopped answering (as a network
// share whose server is gone) must not stop the probe, and a process of
// another mount namespace is judged by the file it holds, not by the text of
// its descriptor's link.
#include "filemanager/open_files.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <future>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "filemanager/tests/test_support.h"
#include "platform/tests/fat_volumes.h"

namespace filemanager {
namespace {

using namespace filemanager::testing;
using namespace std::chrono_literals;

// A child process that holds path open until it is ended; elsewhere: it
// moves into a mount namespace of its own once it holds the file (where it
// can make one), so that its descriptor's link names a path of that
// namespace.
class Holder {
 public:
  explicit Holder(const std::string& path, bool elsewhere = false) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0) << path;
    int ends[2];
    EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    m_pid = ::fork();
    if (m_pid == 0) {
      if (elsewhere && ::unshare(CLONE_NEWNS) != 0) ::unshare(CLONE_NEWUSER | CLONE_NEWNS);
      if (::write(ends[1], "r", 1) != 1) ::_exit(1);
      for (;;) ::pause();
    }
    ::close(ends[1]);
    char ready;
    EXPECT_EQ(::read(ends[0], &ready, 1), 1);
    ::close(ends[0]);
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

// The record of a descriptor as kernels write it: from 5.14 on with an
// "ino:" line, before that without one (pos, flags and mnt_id alone), with
// the lines of special descriptors around them.
TEST(OpenFilesTest, DescriptorRecordsAreReadLineByLine) {
  struct Case {
    const char* name;
    const char* text;
    bool mountKnown;
    unsigned long mount;
    bool inodeKnown;
    unsigned long long inode;
  };
  const Case cases[] = {
      {"a file, from 5.14 on", "pos:\t0\nflags:\t0100000\nmnt_id:\t29\nino:\t1234567\n", true, 29, true, 1234567},
      {"a file, before 5.14", "pos:\t0\nflags:\t02100002\nmnt_id:\t25\n", true, 25, false, 0},
      {"an inotify descriptor, from 5.14 on",
       "pos:\t0\nflags:\t00\nmnt_id:\t15\nino:\t1057\n"
       "inotify wd:1 ino:1a2b sdev:800001 mask:fce ignored_mask:0 fhandle-bytes:8 fhandle-type:1 f_handle:2b1a\n",
       true, 15, true, 1057},
      {"an inotify descriptor, before 5.14: its watch's ino is no inode line",
       "pos:\t0\nflags:\t00\nmnt_id:\t15\ninotify wd:1 ino:1a2b sdev:800001 mask:fce ignored_mask:0\n", true, 15,
       false, 0},
      {"a lock line after the fields", "pos:\t5\nflags:\t0100002\nmnt_id:\t31\nino:\t77\nlock:\t1: FLOCK ADVISORY WRITE 4242 00:1f:77 0 EOF\n",
       true, 31, true, 77},
      {"blanks around the numbers, none after the colon", "mnt_id:   31  \nino:\t \t42\t\n", true, 31, true, 42},
      {"no colon blank", "mnt_id:7\nino:8", true, 7, true, 8},
      {"no mount id (before 3.15)", "pos:\t0\nflags:\t0100000\nino:\t9\n", false, 0, true, 9},
      {"nothing at all", "", false, 0, false, 0},
      {"empty values", "mnt_id:\t\nino:\n", false, 0, false, 0},
      {"no numbers", "mnt_id:\t-3\nino:\t12x\n", false, 0, false, 0},
      {"an inode past 64 bits", "mnt_id:\t3\nino:\t18446744073709551616\n", true, 3, false, 0},
      {"keys inside other keys", "xmnt_id:\t3\nino_x:\t4\n mnt_id:\t5\n", false, 0, false, 0},
      {"a field said twice alike", "mnt_id:\t3\nmnt_id:\t3\nino:\t4\n", true, 3, true, 4},
      {"a field said twice otherwise", "mnt_id:\t3\nino:\t4\nmnt_id:\t5\nino:\tx\nino:\t4\n", false, 0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DescriptorInfo info = ParseDescriptorInfo(c.text);
    EXPECT_EQ(info.mountKnown, c.mountKnown);
    EXPECT_EQ(info.mount, c.mount);
    EXPECT_EQ(info.inodeKnown, c.inodeKnown);
    EXPECT_EQ(info.inode, c.inode);
  }
}

// The record of one of our own descriptors names the mount statx names and,
// where the kernel writes it, the file's inode. Run with the inode line
// hidden (as a kernel before 5.14 writes the record), it has none.
TEST(OpenFilesTest, OurOwnDescriptorsRecordNamesItsMount) {
  TempDir dir;
  WriteBytes(dir.Sub("a.txt"), "a");
  const int fd = ::open(dir.Sub("a.txt").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const int record = ::open(("/proc/self/fdinfo/" + std::to_string(fd)).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(record, 0);
  char text[4096];
  const ssize_t n = ::read(record, text, sizeof text);
  ::close(record);
  struct statx sx;
  const bool statxMount = ::statx(fd, "", AT_EMPTY_PATH, STATX_INO | STATX_MNT_ID, &sx) == 0 && (sx.stx_mask & STATX_MNT_ID);
  ::close(fd);
  ASSERT_GT(n, 0);
  const DescriptorInfo info = ParseDescriptorInfo(std::string_view(text, static_cast<std::size_t>(n)));
  EXPECT_TRUE(info.mountKnown);
  if (statxMount) {
    EXPECT_EQ(info.mount, sx.stx_mnt_id);
  }
  if (std::getenv("SELV_FDINFO_INODE_HIDDEN")) {
    EXPECT_FALSE(info.inodeKnown) << "the inode line is not hidden";
  } else if (info.inodeKnown) {
    EXPECT_EQ(info.inode, sx.stx_ino);
  }
}

// Processes of this mount namespace and of another hold a file of a stick
// whose driver then stops: neither the link of a descriptor nor its mount
// (the inode, where the kernel names none) leads the probe to ask the stick.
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
  const Holder onTheStickElsewhere(fat.at(0) + "/held.txt", true);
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
