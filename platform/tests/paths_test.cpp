/*
 * Checks the path helpers: reading the mount table, finding the drive (mount point) that holds a
 * path, splitting and joining paths at that drive, and judging whether a name fits a file system.
 * The fixture writes a made-up mount table to a scratch file and passes its path in, so the drive
 * tests do not depend on the machine's mounts. The pure tests work on strings alone, while the
 * last two ask the running system for the program's own drive and the home folder.
 */
#include "platform/sys/paths.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <pwd.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace platform;

namespace {

// A mount table as the kernel writes it: a space in a mount point is \040, a
// backslash \134; optional fields of any number come before the "-".
const char kMountInfo[] =
    "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
    "30 22 8:17 / /media/my\\040stick rw,nosuid shared:5 - vfat /dev/sdb1 rw,uid=1000\n"
    "31 30 8:18 / /media/my\\040stick/inner rw - ext4 /dev/sdb2 rw\n"
    "32 22 0:50 / /media/myx rw - tmpfs tmpfs rw\n"
    "33 22 0:51 /sub /srv/bind rw master:3 propagate_from:1 - ext4 /dev/sda1 rw\n"
    "this line is not a mount\n"
    "35 22 8:19 / /mnt/no-dash rw ext4 /dev/sdd1 rw\n"
    "34 22 8:33 / /run/no\\134back rw - ext4 /dev/sdc1 rw\n";

class PathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("selv-paths-test-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    table_ = (dir_ / "mountinfo").string();
    std::ofstream(table_) << kMountInfo;
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
  std::string table_;
};

TEST_F(PathsTest, ReadsMountTableDecodingEscapesAndSkippingBadLines) {
  const std::vector<MountEntry> t = ReadMountTable(table_);
  // Eight lines go in and six come out: the line that is not a mount and the one without the "-"
  // separator are dropped. The rest keep their order, so index 4 is /srv/bind and index 5 is
  // /run/no\back.
  ASSERT_EQ(t.size(), 6u);
  EXPECT_EQ(t[1].mount_point, "/media/my stick");
  EXPECT_EQ(t[1].fs_type, "vfat");
  EXPECT_EQ(t[1].source, "/dev/sdb1");
  EXPECT_EQ(t[1].major, 8u);
  EXPECT_EQ(t[1].minor, 17u);
  EXPECT_EQ(t[4].root, "/sub");
  // Two optional fields stand before the "-" here and one in the stick's line, so the source has
  // to be located from the separator and not by a fixed column.
  EXPECT_EQ(t[4].source, "/dev/sda1");
  EXPECT_EQ(t[4].minor, 51u);
  EXPECT_EQ(t[5].mount_point, "/run/no\\back");
  EXPECT_TRUE(ReadMountTable((dir_ / "absent").string()).empty());
}

TEST_F(PathsTest, DriveIsLongestMountPointHoldingThePath) {
  const struct {
    const char* path;
    const char* drive;
  } cases[] = {
      {"/home/u/x", "/"},
      {"/", "/"},
      {"/media/my stick/Docs", "/media/my stick"},
      {"/media/my stick", "/media/my stick"},
      {"/media/my stick/", "/media/my stick"},
      {"/media/my stick//Docs/", "/media/my stick"},
      {"/media/my stick/inner/a/b", "/media/my stick/inner"},
      {"/media/my sticker/a", "/"},  // a longer name is not inside the mount point
      {"/media/myx/../my stick/a", "/media/my stick"},
      {"/run/no\\back/f", "/run/no\\back"},
      {"/mnt/no-dash/f", "/"},
      {"relative/path", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    // The path is normalised before the search: "/media/myx/../my stick/a" belongs to "/media/my
    // stick", not to the mount at /media/myx. A relative or empty path has no drive.
    EXPECT_EQ(DriveOf(c.path, table_), c.drive) << c.path;
  }
  // Without a readable table even "/" is not assumed: the answer is empty.
  EXPECT_EQ(DriveOf("/anything", (dir_ / "absent").string()), "");
}

TEST_F(PathsTest, DriveRootIsAMountPoint) {
  EXPECT_TRUE(IsDriveRoot("/", table_));
  EXPECT_TRUE(IsDriveRoot("/media/my stick/", table_));
  EXPECT_TRUE(IsDriveRoot("/srv/bind", table_));
  EXPECT_FALSE(IsDriveRoot("/media/my stick/Docs", table_));
  // A folder that merely contains mount points is not a drive root itself.
  EXPECT_FALSE(IsDriveRoot("/media", table_));
  EXPECT_FALSE(IsDriveRoot("media/my stick", table_));
}

TEST(PathsPureTest, JoinAndStripDriveAreInverse) {
  // {drive, rest without the drive, joined path}
  const struct {
    const char* drive;
    const char* rest;
    const char* joined;
  } cases[] = {
      {"/media/stick", "/Docs", "/media/stick/Docs"},
      {"/media/stick", "/Docs/Work", "/media/stick/Docs/Work"},
      {"/media/stick", "", "/media/stick"},
      {"/", "/Docs", "/Docs"},
      {"/", "", "/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(JoinDrive(c.drive, c.rest), c.joined) << c.drive << " + " << c.rest;
    // Stripping the drive itself leaves an empty rest, not "/", and the drive "/" keeps the
    // leading slash of the rest: "/Docs" without "/" is still "/Docs".
    EXPECT_EQ(StripDrive(c.joined, c.drive), std::optional<std::string>(c.rest)) << c.joined;
  }
  // The join puts exactly one slash between the parts, whether neither or both bring one, and
  // keeps a trailing slash of the rest.
  EXPECT_EQ(JoinDrive("/media/stick", "Docs"), "/media/stick/Docs");
  EXPECT_EQ(JoinDrive("/media/stick/", "/Docs/"), "/media/stick/Docs/");
  // A shared prefix is not enough: the drive must end at a slash or at the end of the path.
  // nullopt means "not on this drive", which differs from the empty rest of the drive itself.
  EXPECT_EQ(StripDrive("/media/sticker/Docs", "/media/stick"), std::nullopt);
  EXPECT_EQ(StripDrive("/other", "/media/stick"), std::nullopt);
  EXPECT_EQ(StripDrive("relative", "/"), std::nullopt);
}

TEST(PathsPureTest, SettingsBackslashesBecomeSlashes) {
  EXPECT_EQ(SettingsPathToNative("\\Docs\\Work\\"), "/Docs/Work/");
  EXPECT_EQ(SettingsPathToNative("/already/fine"), "/already/fine");
  EXPECT_EQ(SettingsPathToNative(""), "");
}

TEST(PathsPureTest, NormaliseIsLexical) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"/a/b/../c/", "/a/c"}, {"//a//b", "/a/b"}, {"/a/./b/.", "/a/b"},
      {"/", "/"},             {"/..", "/"},       {"", ""},
  };
  // ".." above the root stays at the root, and an empty path stays empty instead of becoming "/"
  // or ".".
  for (const auto& c : cases) EXPECT_EQ(NormalisePath(c.in), c.out) << c.in;
}

TEST_F(PathsTest, NameLimitOfTheFolder) {
  // 255 bytes is the limit of every usual Linux file system for temporary folders.
  const std::string folder = dir_.string();
  EXPECT_EQ(NameMax(folder), 255);
  EXPECT_TRUE(NameFits(folder, std::string(255, 'a')));
  EXPECT_FALSE(NameFits(folder, std::string(256, 'a')));
  // A multi-byte name counts in bytes: 85 three-byte characters are 255 bytes.
  std::string japanese;
  for (int i = 0; i < 86; ++i) japanese += "\xE3\x81\x82";
  // 86 characters of three bytes are 258 bytes, over the limit of 255, although there are only 86
  // characters.
  EXPECT_FALSE(NameFits(folder, japanese));
  errno = 0;
  EXPECT_EQ(NameMax((dir_ / "absent").string()), -1);
  EXPECT_EQ(errno, ENOENT);
  // A folder whose limit cannot be asked for does not make every name fail: 255 bytes still fit.
  EXPECT_TRUE(NameFits((dir_ / "absent").string(), std::string(255, 'a')));
}

// What a file system takes, from what it reports: the kernel's FAT and exFAT
// drivers report 1530 bytes (255 characters of up to 6 bytes), while their
// names hold at most 255 UTF-16 units.
TEST(PathsPureTest, NameLimitCountsWhatTheFileSystemStores) {
  const auto repeat = [](const char* text, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += text;
    return out;
  };
  const char* ka = "\xE8\xA8\x88";            // 計: 3 bytes, 1 unit
  const char* face = "\xF0\x9F\x98\x80";     // U+1F600: 4 bytes, 2 units
  const struct {
    const char* what;
    long reported;
    std::string name;
    bool fits;
  } cases[] = {
      {"bytes: 255 ASCII", 255, std::string(255, 'a'), true},
      {"bytes: 256 ASCII", 255, std::string(256, 'a'), false},
      {"bytes: 85 three-byte characters", 255, repeat(ka, 85), true},
      {"bytes: 86 three-byte characters", 255, repeat(ka, 86), false},
      {"nothing reported: 255 bytes", -1, std::string(256, 'a'), false},
      {"FAT: 255 three-byte characters", 1530, repeat(ka, 255), true},
      {"FAT: 256 three-byte characters", 1530, repeat(ka, 256), false},
      {"FAT: 256 ASCII", 1530, std::string(256, 'a'), false},
      {"FAT: 127 characters of two units", 1530, repeat(face, 127), true},
      {"FAT: 128 characters of two units", 1530, repeat(face, 128), false},
  };
  for (const auto& c : cases) {
    // With 1530 reported, units count and not bytes: 256 three-byte characters are only 768 bytes
    // but 256 units, so they are refused. Characters outside the 16-bit range take two units: 127
    // of them make 254 and fit, 128 make 256 and do not. With -1 reported, a name of 256 bytes is
    // refused.
    EXPECT_EQ(FitsNameLimit(c.name, NameLimitFor(c.reported)), c.fits) << c.what;
  }
}

TEST(ProgramDriveTest, HoldsTheProgram) {
  const std::string drive = ProgramDrive();
  ASSERT_FALSE(drive.empty());
  // StripDrive gives a value only when the program's path lies under the drive, so this ties the
  // two answers together on the real mount table.
  EXPECT_TRUE(StripDrive(ProgramPath(), drive).has_value());
  EXPECT_TRUE(IsDriveRoot(drive));
}

TEST(HomeFolder, HomeWhenItIsAnAbsoluteFolderElseTheUserDatabase) {
  const char* old = std::getenv("HOME");
  // Copied because the pointer from getenv may no longer hold the old value once setenv has run.
  const std::string saved = old ? old : "";
  const fs::path dir = fs::temp_directory_path() / ("selv-home-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const passwd* pw = ::getpwuid(::geteuid());
  const std::string database = pw && pw->pw_dir ? pw->pw_dir : "";
  ::setenv("HOME", dir.c_str(), 1);
  EXPECT_EQ(HomeFolder(), dir.string());
  for (const char* bad : {"relative/home", "", "/nonexistent-selv-home"}) {
    ::setenv("HOME", bad, 1);
    // A relative path, an empty value and a folder that does not exist are each passed over in
    // favour of the user database.
    EXPECT_EQ(HomeFolder(), database) << bad;
  }
  ::unsetenv("HOME");
  EXPECT_EQ(HomeFolder(), database);
  // HOME was unset just above, so it is put back only if it was set at the start.
  if (old) ::setenv("HOME", saved.c_str(), 1);
  fs::remove_all(dir);
}

}  // namespace
