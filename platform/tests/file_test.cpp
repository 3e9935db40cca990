#include "platform/sys/file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <sys/file.h>
#include <sys/wait.h>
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

// A file made anew never replaces what appeared at its name meanwhile (a
// file, a link, a folder): the temporary goes and what is there stays.
TEST_F(FileTest, ANewFileReplacesNothing) {
  {
    platform::ReplacingFile out(Path("new"));
    ASSERT_TRUE(out.Open());
    ASSERT_TRUE(out.file().Write("made", 4));
    EXPECT_TRUE(out.CommitNew());
  }
  EXPECT_EQ(Contents(Path("new")), "made");
  ASSERT_EQ(::symlink(Path("new").c_str(), Path("link").c_str()), 0);
  for (const char* taken : {"new", "link"}) {
    SCOPED_TRACE(taken);
    platform::ReplacingFile out(Path(taken));
    ASSERT_TRUE(out.Open());
    ASSERT_TRUE(out.file().Write("other", 5));
    EXPECT_FALSE(out.CommitNew());
    EXPECT_EQ(out.error().error, EEXIST);
  }
  EXPECT_EQ(Contents(Path("new")), "made");
  struct stat st;
  ASSERT_EQ(::lstat(Path("link").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);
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

namespace {

// The first 8 hexadecimal digits of this boot's id, read here without the code
// under test.
std::string ThisBoot() {
  std::string id, tag;
  std::ifstream("/proc/sys/kernel/random/boot_id") >> id;
  for (char c : id) {
    if (c != '-' && tag.size() < 8) tag.push_back(c);
  }
  return tag;
}

// The id of a process that has ended and been reaped.
pid_t EndedProcess() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

}  // namespace

TEST_F(FileTest, TemporaryNameCarriesTheWriterAndBoot) {
  // A hidden target's temporary does not begin with "..".
  for (const auto& [target, begins] : std::vector<std::pair<std::string, std::string>>{
           {"notes.txt.tvo", ".notes.txt.tvo."}, {".selvane-id", ".selvane-id."}, {"..x", ".x."}, {"...", ".file."}}) {
    platform::ReplacingFile out(Path(target));
    ASSERT_TRUE(out.Open());
    const std::string name = fs::path(out.temp_path()).filename().string();
    long pid = 0;
    std::string boot;
    ASSERT_TRUE(platform::ParseTemporaryName(name, &pid, &boot)) << name;
    EXPECT_EQ(pid, static_cast<long>(::getpid()));
    if (!ThisBoot().empty()) {
      EXPECT_EQ(boot, ThisBoot());
    }
    EXPECT_EQ(name.rfind(begins, 0), 0u) << name;
  }
  platform::ReplacingFile out(Path("notes.txt.tvo"));
  ASSERT_TRUE(out.Open());
  // A failed write names the file the person asked for, not the temporary.
  ::close(out.file().fd());
  EXPECT_FALSE(out.file().Write("x", 1));
  EXPECT_EQ(out.file().error().path, Path("notes.txt.tvo"));
}

TEST_F(FileTest, TemporaryNamesAreRecognisedOnlyInTheirExactForm) {
  const struct {
    const char* name;
    bool ours;
    long pid;
  } cases[] = {
      {".a.tvo.1234-0a1b2c3d.0123456789ab.tmp", true, 1234},
      {".x.y.7-ffffffff.abcdefabcdef.tmp", true, 7},
      {"..selvane-id.1234-0a1b2c3d.0123456789ab.tmp", true, 1234},  // an earlier version's, of a hidden target
      {".a.tvo.0123456789ab.tmp", false, 0},              // an older name: no owner
      {"..1234-0a1b2c3d.0123456789ab.tmp", false, 0},     // no target name
      {".a.1234-0A1B2C3D.0123456789ab.tmp", false, 0},    // upper-case boot tag
      {".a.1234-0a1b2c3.0123456789ab.tmp", false, 0},     // 7-digit boot tag
      {".a.12x4-0a1b2c3d.0123456789ab.tmp", false, 0},    // not a process id
      {".a.-0a1b2c3d.0123456789ab.tmp", false, 0},
      {".a.4194303-0a1b2c3d.0123456789ab.tmp", true, 4194303},  // the largest process id
      {".a.4194304-0a1b2c3d.0123456789ab.tmp", false, 0},
      {".a.4294967297-0a1b2c3d.0123456789ab.tmp", false, 0},   // no process id: 1 after a cast
      {".a.01234-0a1b2c3d.0123456789ab.tmp", false, 0},        // not as getpid() is written
      {".a.0-0a1b2c3d.0123456789ab.tmp", false, 0},
      {".a.1234-0a1b2c3d.0123456789a.tmp", false, 0},     // 11 random digits
      {"a.1234-0a1b2c3d.0123456789ab.tmp", false, 0},     // not hidden
      {".a.1234-0a1b2c3d.0123456789ab.tmpx", false, 0},
      {".a.1234-0a1b2c3d.0123456789ab", false, 0},
  };
  for (const auto& c : cases) {
    long pid = 0;
    std::string boot;
    EXPECT_EQ(platform::ParseTemporaryName(c.name, &pid, &boot), c.ours) << c.name;
    if (c.ours) {
      EXPECT_EQ(pid, c.pid) << c.name;
    }
  }
}

// A replace killed half-way leaves its temporary; a later run removes it when
// its writer is gone for certain, and nothing else.
TEST_F(FileTest, AbandonedTemporariesGoAndEverythingElseStays) {
  const std::string boot = ThisBoot();
  if (boot.size() != 8) GTEST_SKIP() << "no boot id on this system";
  const std::string dead = std::to_string(EndedProcess());
  const std::string self = std::to_string(::getpid());
  const std::string parent = std::to_string(::getppid());
  const auto make = [&](const std::string& name, std::time_t age) {
    ASSERT_TRUE(platform::ReplaceFileContents(Path(name), "x", 1));
    const struct timespec times[2] = {{std::time(nullptr) - age, 0}, {std::time(nullptr) - age, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, Path(name).c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  };
  const std::time_t kTwoDays = 2 * 24 * 3600;
  const std::string goneWriter = ".a.tvo." + dead + "-" + boot + ".0123456789ab.tmp";
  const std::string otherBootOld = ".b.tvo.1-" + std::string(boot == "00000001" ? "00000002" : "00000001") +
                                   ".0123456789ab.tmp";
  // The identity file's temporary as this version names it and as earlier ones did.
  const std::string goneIdWriter = ".selvane-id." + dead + "-" + boot + ".0123456789ab.tmp";
  const std::string goneEarlierIdWriter = "..selvane-id." + dead + "-" + boot + ".0123456789ab.tmp";
  make(goneWriter, 0);
  make(otherBootOld, kTwoDays);
  make(goneIdWriter, 0);
  make(goneEarlierIdWriter, 0);
  const std::vector<std::string> kept = {
      ".c.tvo." + self + "-" + boot + ".0123456789ab.tmp",     // this process: may be writing
      ".d.tvo." + parent + "-" + boot + ".0123456789ab.tmp",   // a live process
      ".e.tvo.1-" + std::string(boot == "00000001" ? "00000002" : "00000001") + ".0123456789ab.tmp",  // recent
      ".f.tvo.0123456789ab.tmp",                               // no owner in the name
      ".g.tvo." + dead + "-" + boot + ".0123456789AB.tmp",     // not our form
      "h.tvo." + dead + "-" + boot + ".0123456789ab.tmp",      // not hidden
  };
  for (const std::string& name : kept) make(name, 0);
  // A link and a folder under a name of ours, and what the link points to.
  const std::string linkName = ".i.tvo." + dead + "-" + boot + ".0123456789ab.tmp";
  make("target", 0);
  ASSERT_EQ(::symlink(Path("target").c_str(), Path(linkName).c_str()), 0);
  const std::string folderName = ".j.tvo." + dead + "-" + boot + ".0123456789ab.tmp";
  fs::create_directory(Path(folderName));

  EXPECT_EQ(platform::RemoveAbandonedTemporaries(dir_.string()), 4);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir_)) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  std::vector<std::string> expected = kept;
  expected.insert(expected.end(), {"target", linkName, folderName});
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected);
  // A missing folder is no error.
  EXPECT_EQ(platform::RemoveAbandonedTemporaries(Path("missing")), 0);
}

// A writer in another pid namespace (a sandbox, a container) shows a process
// id that names no process here: the lock it holds on its temporary while it
// writes is what says it is alive, and its file stays.
TEST_F(FileTest, ATemporaryLockedByItsWriterStaysWhateverItsName) {
  const std::string boot = ThisBoot();
  if (boot.size() != 8) GTEST_SKIP() << "no boot id on this system";
  const std::string name = ".a.tvo." + std::to_string(EndedProcess()) + "-" + boot + ".0123456789ab.tmp";
  ASSERT_TRUE(platform::ReplaceFileContents(Path(name), "half", 4));
  const int writer = ::open(Path(name).c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::flock(writer, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(platform::RemoveAbandonedTemporaries(dir_.string()), 0);
  EXPECT_TRUE(fs::exists(Path(name)));
  ::close(writer);  // the writer is gone: its lock with it
  EXPECT_EQ(platform::RemoveAbandonedTemporaries(dir_.string()), 1);
  EXPECT_FALSE(fs::exists(Path(name)));

  // Our own writes hold that lock from the temporary's creation until it is complete.
  platform::ReplacingFile out(Path("notes.txt.tvo"));
  ASSERT_TRUE(out.Open());
  ASSERT_TRUE(out.file().Write("new", 3));
  const int probe = ::open(out.temp_path().c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(probe, 0);
  EXPECT_NE(::flock(probe, LOCK_SH | LOCK_NB), 0);
  EXPECT_EQ(errno, EWOULDBLOCK);
  ::close(probe);
  ASSERT_TRUE(out.Commit());
  std::ifstream in(Path("notes.txt.tvo"));
  std::string written;
  in >> written;
  EXPECT_EQ(written, "new");
}
