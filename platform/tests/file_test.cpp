#include "platform/sys/file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <unistd.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "platform/sys/random.h"

namespace fs = std::filesystem;
using platform::File;
using platform::FileError;

namespace {

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("selv-file-test-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    previous_ = platform::SetFileErrorReporter(
        [this](const FileError&, const std::string& text) { reports_.push_back(text); });
  }
  void TearDown() override {
    platform::SetFileErrorReporter(previous_);
    fs::remove_all(dir_);
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  static std::string Contents(const std::string& path) {
    std::string s;
    EXPECT_TRUE(platform::ReadWholeFile(path, &s, 1 << 20));
    return s;
  }

  fs::path dir_;
  std::vector<std::string> reports_;
  platform::FileErrorReporter previous_;
};

TEST_F(FileTest, ReplaceLeavesNoTemporaryAndHasRequestedMode) {
  ASSERT_TRUE(platform::ReplaceFileContents(Path("a"), "old", 3, 0600));
  ASSERT_TRUE(platform::ReplaceFileContents(Path("a"), "newer", 5, 0600));
  EXPECT_EQ(Contents(Path("a")), "newer");
  struct stat st;
  ASSERT_EQ(::stat(Path("a").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(FileTest, AbandonedReplacementKeepsOldFile) {
  ASSERT_TRUE(platform::ReplaceFileContents(Path("a"), "old", 3));
  {
    platform::ReplacingFile out(Path("a"));
    ASSERT_TRUE(out.Open());
    ASSERT_TRUE(out.file().Write("partial", 7));
    // destroyed without Commit: a failed or stopped write
  }
  EXPECT_EQ(Contents(Path("a")), "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(FileTest, ReplaceInMissingFolderFailsWithOpenError) {
  FileError e;
  EXPECT_FALSE(platform::ReplaceFileContents(Path("none/a"), "x", 1, 0644, &e));
  EXPECT_EQ(e.op, FileError::Op::Open);
  EXPECT_EQ(e.error, ENOENT);
}

TEST_F(FileTest, NoFollowRefusesLinkAndReadsToEnd) {
  ASSERT_TRUE(platform::ReplaceFileContents(Path("target"), "0123456789", 10));
  fs::create_symlink(Path("target"), Path("link"));
  File f;
  EXPECT_FALSE(f.Open(Path("link"), File::kRead | File::kNoFollow));
  EXPECT_EQ(f.error().error, ELOOP);
  ASSERT_TRUE(f.Open(Path("target"), File::kRead));
  char buf[32];
  EXPECT_EQ(f.Read(buf, sizeof buf), 10);
  EXPECT_EQ(f.Read(buf, sizeof buf), 0);
  EXPECT_EQ(f.Length(), 10);
}

TEST_F(FileTest, ReportNamesFileAndReasonThroughReporter) {
  File f;
  ASSERT_FALSE(f.Open(Path("missing"), File::kRead));
  platform::ReportFileError(f.error());
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_NE(reports_[0].find(Path("missing")), std::string::npos);
  EXPECT_NE(reports_[0].find(std::strerror(ENOENT)), std::string::npos);
}

TEST(RandomTest, TwoDrawsDiffer) {
  unsigned char a[32], b[32];
  ASSERT_TRUE(platform::OsRandomBytes(a, sizeof a));
  ASSERT_TRUE(platform::OsRandomBytes(b, sizeof b));
  EXPECT_NE(std::string(reinterpret_cast<char*>(a), 32), std::string(reinterpret_cast<char*>(b), 32));
}

TEST_F(FileTest, RegularOnlyOpenRefusesPipesDevicesAndFolders) {
  ASSERT_TRUE(platform::ReplaceFileContents(Path("plain"), "abc", 3));
  ASSERT_EQ(::mkfifo(Path("pipe").c_str(), 0600), 0);
  fs::create_symlink(Path("plain"), Path("to-plain"));
  fs::create_symlink("/dev/zero", Path("to-zero"));
  fs::create_directories(Path("folder"));
  const struct {
    const char* name;
    bool opens;
    int error;
  } cases[] = {
      {"plain", true, 0},   {"to-plain", true, 0},   {"pipe", false, EINVAL},
      {"to-zero", false, EINVAL}, {"folder", false, EISDIR}, {"absent", false, ENOENT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    File f;
    EXPECT_EQ(platform::OpenRegularFileForReading(Path(c.name), &f), c.opens);
    EXPECT_EQ(f.IsOpen(), c.opens);
    EXPECT_EQ(f.error().error, c.error);
    if (c.opens) {
      char buf[4] = {};
      EXPECT_EQ(f.Read(buf, sizeof buf), 3);  // reads normally once open
    }
  }
}

}  // namespace
