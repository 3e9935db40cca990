// The mount watch: a mount counts as having stayed only while every look at
// the table since it was watched listed it, with its id, at its point and
// with its device; the table's ids are given again once a mount went, so a
// mount that went and came back with the same id and device did not stay.
// Fake tables are plain files, which report no changes: the test looks
// where the kernel's report would make the watch's thread look.
#include "platform/sys/mount_watch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace platform {
namespace {

namespace fs = std::filesystem;

class MountWatchTest : public ::testing::Test {
 protected:
  MountWatchTest() {
    char pattern[] = "/tmp/mount_watch_testXXXXXX";
    root_ = ::mkdtemp(pattern);
    table_ = root_ + "/mountinfo";
  }
  ~MountWatchTest() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  // Writes the table: the root, and each line given.
  void Table(const std::vector<std::string>& lines) {
    std::ofstream out(table_, std::ios::trunc);
    out << "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n";
    for (const std::string& l : lines) out << l << "\n";
  }
  std::string root_, table_;
};

constexpr char kStick[] = "40 22 0:50 / /media/stick rw - fuse.fusefat fusefat rw";
constexpr char kStickOtherDevice[] = "40 22 0:51 / /media/stick rw - fuse.fusefat fusefat rw";
constexpr char kStickOtherPoint[] = "40 22 0:50 / /media/other rw - fuse.fusefat fusefat rw";
constexpr char kShare[] = "41 22 0:60 / /mnt/share rw - cifs //server/share rw";

TEST_F(MountWatchTest, AMountStaysOnlyWhileEveryLookListedItSo) {
  struct Case {
    const char* what;
    std::vector<std::vector<std::string>> looks;  // the table at each look after the mount was watched
    bool stayed;
  };
  const Case cases[] = {
      {"no change", {}, true},
      {"other mounts came and went", {{kStick, kShare}, {kStick}}, true},
      {"unmounted", {{}}, false},
      {"unmounted and mounted again with the same id and device", {{}, {kStick}}, false},
      {"the same id on another device", {{kStickOtherDevice}, {kStick}}, false},
      {"the same id at another point", {{kStickOtherPoint}, {kStick}}, false},
      {"a table that could not be read", {{"not a mount line"}, {kStick}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Table({kStick});
    MountWatch watch(table_);
    ASSERT_TRUE(watch.Look());
    const std::optional<WatchedMount> seen = watch.Watch(40, "/media/stick", 0, 50);
    ASSERT_TRUE(seen);
    for (const std::vector<std::string>& lines : c.looks) {
      std::vector<std::string> table = lines;
      if (table.size() == 1 && table[0] == "not a mount line") {
        std::ofstream(table_, std::ios::trunc) << "garbage\n";
      } else {
        Table(table);
      }
      watch.Look();
    }
    Table({kStick});
    EXPECT_EQ(watch.Stayed(*seen, "/media/stick", 0, 50), c.stayed);
  }
}

TEST_F(MountWatchTest, AnotherRunsWatchTellsNothing) {
  Table({kStick});
  MountWatch first(table_);
  MountWatch second(table_);
  ASSERT_TRUE(first.Look());
  ASSERT_TRUE(second.Look());
  const std::optional<WatchedMount> seen = first.Watch(40, "/media/stick", 0, 50);
  ASSERT_TRUE(seen);
  EXPECT_TRUE(first.Stayed(*seen, "/media/stick", 0, 50));
  EXPECT_FALSE(second.Stayed(*seen, "/media/stick", 0, 50));
  // Not listed there with that device: never watched.
  EXPECT_FALSE(first.Watch(40, "/media/stick", 0, 51));
  EXPECT_FALSE(first.Watch(41, "/mnt/share", 0, 60));
}

// A mount that went and came back between two looks at the table (the
// program stopped meanwhile, or its watch's thread not yet run): the table
// lists it as before, with the same id and device, but the watch heard its
// file system go, and it did not stay.
TEST_F(MountWatchTest, AMountThatWentAndCameBackBetweenTwoLooksDidNotStay) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root";
  const std::string point = root_ + "/point";
  ASSERT_TRUE(fs::create_directory(point));
  const std::string mount = "mount -t tmpfs -o size=64k none " + point;
  const std::string unmount = "umount " + point;
  if (std::system(mount.c_str()) != 0) GTEST_SKIP() << "tmpfs cannot be mounted here";
  // The table as the kernel lists the mount now.
  const auto listed = [&]() -> std::string {
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    while (std::getline(in, line)) {
      if (line.find(" " + point + " ") != std::string::npos) return line;
    }
    return {};
  };
  const std::string before = listed();
  ASSERT_FALSE(before.empty());
  Table({before});
  MountWatch watch(table_);
  ASSERT_TRUE(watch.Look());
  const std::vector<MountEntry> table = ReadMountTable(table_);
  ASSERT_EQ(table.size(), 2u);
  const MountEntry& e = table[1];
  const std::optional<WatchedMount> seen = watch.Watch(e.id, point, e.major, e.minor);
  ASSERT_TRUE(seen);
  EXPECT_TRUE(watch.Stayed(*seen, point, e.major, e.minor));
  ASSERT_EQ(std::system(unmount.c_str()), 0);
  ASSERT_EQ(std::system(mount.c_str()), 0);
  Table({before});  // no look saw it go
  EXPECT_FALSE(watch.Stayed(*seen, point, e.major, e.minor));
  std::system(unmount.c_str());
}

// The real table: a mount made and removed while the watch runs is seen by
// the watch's own thread, without the caller looking.
TEST(MountWatchOfTheKernelTest, TheThreadSeesAMountGoAndComeBack) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root";
  char pattern[] = "/tmp/mount_watch_realXXXXXX";
  const std::string point = ::mkdtemp(pattern);
  const std::string mount = "mount -t tmpfs -o size=64k none " + point;
  if (std::system(mount.c_str()) != 0) {
    ::rmdir(point.c_str());
    GTEST_SKIP() << "tmpfs cannot be mounted here";
  }
  const std::optional<FileMount> where = MountOfFile(point + "/file");
  ASSERT_TRUE(where);
  MountOnRecord was{where->listed.point, where->listed.major, where->listed.minor, 0, where->bootId, std::nullopt,
                    std::nullopt};
  // As on a kernel without unique ids: the watch alone tells.
  const std::vector<MountEntry> table = ReadMountTable();
  for (const MountEntry& e : table) {
    if (NormalisePath(e.mount_point) == point) {
      was.watched = MountWatchOf().Watch(e.id, point, e.major, e.minor);
    }
  }
  ASSERT_TRUE(was.watched);
  EXPECT_TRUE(MountStayed(was));
  // Unmounted and mounted again: the kernel may give the same id and the
  // same anonymous device again. Only the watch's thread looks meanwhile:
  // wait (bounded) until it has read the table after the report.
  const std::uint64_t looks = MountWatchOf().looks();
  const std::string unmount = "umount " + point;
  ASSERT_EQ(std::system(unmount.c_str()), 0);
  for (int i = 0; i < 6000 && MountWatchOf().looks() == looks; ++i) ::usleep(10000);
  ASSERT_GT(MountWatchOf().looks(), looks) << "the watch's thread never looked after the unmount";
  ASSERT_EQ(std::system(mount.c_str()), 0);
  EXPECT_FALSE(MountStayed(was));
  std::system(unmount.c_str());
  ::rmdir(point.c_str());
}

}  // namespace
}  // namespace platform
