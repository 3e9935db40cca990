#include "platform/sys/attributes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "platform/tests/fat_volumes.h"

namespace fs = std::filesystem;
using namespace platform;

namespace {

class AttributesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("selv-attr-test-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // Whether this file system keeps user extended attributes decides what the
    // hidden, system and archive bits can read back as.
    std::string probe = Path("probe");
    std::ofstream(probe) << "x";
    xattrs_ = ::setxattr(probe.c_str(), "user.probe", "1", 1, 0) == 0;
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir_, ec);
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  std::string MakeFile(const std::string& name) {
    std::ofstream(Path(name)) << "data";
    return Path(name);
  }
  static mode_t Mode(const std::string& path) {
    struct stat st;
    EXPECT_EQ(::lstat(path.c_str(), &st), 0);
    return st.st_mode & 07777;
  }
  // The raw byte of our extended attribute, -1 when absent.
  static int RawByte(const std::string& path) {
    unsigned char b = 0;
    return ::lgetxattr(path.c_str(), "user.selv.attributes", &b, 1) == 1 ? b : -1;
  }
  // What a file set to `bits` should read back as on this file system.
  unsigned Expected(unsigned bits, bool folder) const {
    unsigned stored = xattrs_ ? (bits & (kAttrHidden | kAttrSystem | kAttrArchive)) : 0;
    unsigned a = stored | (bits & kAttrReadOnly) | (folder ? kAttrDirectory : 0u);
    return a == 0 ? kAttrNormal : a;
  }

  fs::path dir_;
  bool xattrs_ = false;
};

TEST_F(AttributesTest, NewFileIsNormalAndNewFolderIsDirectory) {
  unsigned a = 0;
  ASSERT_TRUE(GetFileAttributes(MakeFile("f"), &a));
  EXPECT_EQ(a, 0x80u);
  fs::create_directory(Path("d"));
  ASSERT_TRUE(GetFileAttributes(Path("d"), &a));
  EXPECT_EQ(a, 0x10u);
}

TEST_F(AttributesTest, SetThenGetRoundTrips) {
  struct Case {
    unsigned set;
    bool folder;
  };
  const Case cases[] = {
      {0x01, false},               // read-only
      {0x02 | 0x04, false},        // hidden + system, the user record's bits
      {0x01 | 0x02 | 0x04, false}, // hidden + system + read-only
      {0x20, false},               // archive
      {0x80, false},               // normal clears everything
      {0x02, true},                // hidden folder
      {0x01 | 0x10, true},         // read-only folder; the directory bit is not settable
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "set 0x" << std::hex << c.set);
    std::string p = Path("c" + std::to_string(n++));
    if (c.folder) {
      fs::create_directory(p);
    } else {
      std::ofstream(p) << "x";
    }
    // Start from every bit set so that clearing is exercised too.
    ASSERT_TRUE(SetFileAttributes(p, 0x01 | 0x02 | 0x04 | 0x20));
    ASSERT_TRUE(SetFileAttributes(p, c.set));
    unsigned a = 0;
    ASSERT_TRUE(GetFileAttributes(p, &a));
    EXPECT_EQ(a, Expected(c.set, c.folder));
    EXPECT_EQ((Mode(p) & S_IWUSR) == 0, (c.set & kAttrReadOnly) != 0);
  }
}

TEST_F(AttributesTest, StoresOneByteOfFatBitsAndRemovesItWhenClear) {
  if (!xattrs_) GTEST_SKIP() << "no user extended attributes on this file system";
  std::string f = MakeFile("f");
  ASSERT_TRUE(SetFileAttributes(f, kAttrHidden | kAttrSystem | kAttrReadOnly));
  EXPECT_EQ(RawByte(f), 0x06);  // read-only lives in the mode, not in the byte
  ASSERT_TRUE(SetFileAttributes(f, kAttrNormal));
  EXPECT_EQ(RawByte(f), -1);
}

TEST_F(AttributesTest, ReadOnlyTakesAllWriteBitsAndClearingGivesOwnerWrite) {
  std::string f = MakeFile("f");
  ASSERT_EQ(::chmod(f.c_str(), 0664), 0);
  ASSERT_TRUE(SetFileAttributes(f, kAttrReadOnly));
  EXPECT_EQ(Mode(f), 0444u);
  ASSERT_TRUE(SetFileAttributes(f, kAttrNormal));
  EXPECT_EQ(Mode(f), 0644u);
}

TEST_F(AttributesTest, ForeignBitsInTheByteAreIgnored) {
  if (!xattrs_) GTEST_SKIP() << "no user extended attributes on this file system";
  std::string f = MakeFile("f");
  const unsigned char junk = 0xFF;
  ASSERT_EQ(::setxattr(f.c_str(), "user.selv.attributes", &junk, 1, 0), 0);
  unsigned a = 0;
  ASSERT_TRUE(GetFileAttributes(f, &a));
  EXPECT_EQ(a, 0x02u | 0x04u | 0x20u);  // not read-only (mode 0644), not a directory
}

TEST_F(AttributesTest, LinksAreNotFollowed) {
  std::string target = MakeFile("target");
  ASSERT_TRUE(SetFileAttributes(target, kAttrHidden | kAttrReadOnly));
  std::string link = Path("link");
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  unsigned a = 0;
  ASSERT_TRUE(GetFileAttributes(link, &a));
  EXPECT_EQ(a, 0x80u);
  // Clearing through the link leaves the target as it was.
  ASSERT_TRUE(SetFileAttributes(link, kAttrNormal));
  ASSERT_TRUE(GetFileAttributes(target, &a));
  EXPECT_EQ(a, Expected(kAttrHidden | kAttrReadOnly, false));
  EXPECT_EQ(Mode(target) & S_IWUSR, 0u);
}

TEST_F(AttributesTest, MissingPathFailsWithErrno) {
  unsigned a = 0x1234;
  errno = 0;
  EXPECT_FALSE(GetFileAttributes(Path("missing"), &a));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(a, 0x1234u);
  EXPECT_FALSE(SetFileAttributes(Path("missing"), kAttrHidden));
  std::int64_t s = 0;
  EXPECT_FALSE(GetModificationTime(Path("missing"), &s));
  EXPECT_FALSE(SetModificationTime(Path("missing"), 0));
}

TEST_F(AttributesTest, ModificationTimeRoundTripsWithNanoseconds) {
  std::string f = MakeFile("f");
  // 2001-02-03 04:05:06 UTC, worked out by hand: 11355 days * 86400 + 14706.
  const std::int64_t when = 981173106;
  struct stat was;
  ASSERT_EQ(::stat(f.c_str(), &was), 0);
  ASSERT_TRUE(SetModificationTime(f, when, 500000000));
  std::int64_t s = 0;
  long ns = -1;
  ASSERT_TRUE(GetModificationTime(f, &s, &ns));
  EXPECT_EQ(s, when);
  EXPECT_EQ(ns, 500000000);
  struct stat st;
  ASSERT_EQ(::stat(f.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, when);
  // The access time stays as it was.
  EXPECT_EQ(st.st_atim.tv_sec, was.st_atim.tv_sec);
  EXPECT_EQ(st.st_atim.tv_nsec, was.st_atim.tv_nsec);
  EXPECT_FALSE(SetModificationTime(f, when, 1000000000L));
  EXPECT_EQ(errno, EINVAL);
}

TEST_F(AttributesTest, ModificationTimeOfLinkLeavesTarget) {
  std::string target = MakeFile("target");
  ASSERT_TRUE(SetModificationTime(target, 1000000000));
  std::string link = Path("link");
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  ASSERT_TRUE(SetModificationTime(link, 1500000000));
  std::int64_t s = 0;
  ASSERT_TRUE(GetModificationTime(target, &s));
  EXPECT_EQ(s, 1000000000);
  ASSERT_TRUE(GetModificationTime(link, &s));
  EXPECT_EQ(s, 1500000000);
}

// A FAT file system mounted through FUSE (fusefat) accepts a time set with
// the access time left out and keeps none: set, the time reads back, cut to
// the two seconds FAT keeps.
TEST(FatAttributesTest, ModificationTimeTakesOnAFatStick) {
  selv_testing::FatVolumes fat;
  SELV_REQUIRE_FAT_VOLUMES(fat, 1);
  const std::string f = fat.at(0) + "/SCREEN.BMP";
  std::ofstream(f) << "data";
  const struct {
    std::int64_t seconds;
    long nanoseconds;
    std::int64_t kept;
  } cases[] = {
      {1700000000, 0, 1700000000},
      {1500000002, 0, 1500000002},
      {1700000007, 500000000, 1700000006},  // odd seconds: FAT keeps the even second below
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    ASSERT_TRUE(SetModificationTime(f, c.seconds, c.nanoseconds)) << std::strerror(errno);
    std::int64_t s = 0;
    long ns = -1;
    ASSERT_TRUE(GetModificationTime(f, &s, &ns));
    EXPECT_EQ(s, c.kept);
    EXPECT_EQ(ns, 0);
  }
}

}  // namespace
