/*
 * Pins down how settings text in the INI style is read and changed. The first tests work on
 * strings alone: a lookup table for reading, and before/after pairs for updating that are read
 * back through the lookup. The fixture tests then go through real files in a temporary folder,
 * where errno, the file mode, links and the size limit matter as well. A refused write has to
 * leave the disk as it was.
 */
#include "platform/sys/profile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace platform;

namespace {

// The odd lines are deliberate: blanks around a key, unpaired quotes, a key without "=", a header
// without "]", and a second section whose name differs from the first only in case.
const std::string kProfile =
    "; settings of the file manager\r\n"
    "[Folder]\r\n"
    "  default = \"\\Docs\\\" \r\n"
    "LAST=\\Work\r\n"
    "quoted1='single'\r\n"
    "quoted2=\"mismatch'\r\n"
    "quoted3=\"\r\n"
    "quoted4=\"\"\r\n"
    "bare\r\n"
    "[broken\r\n"
    "\r\n"
    "[OTHER]\r\n"
    "last=elsewhere\r\n"
    "[folder]\r\n"
    "DEFAULT=second\r\n"
    "ONLY2=x\r\n";

// Each row asks for one key. Section and key names match in any case, and the default is returned
// only when the key is not found, so an empty value still wins over it. A returned default loses
// its trailing blanks, as the "missing" row shows.
TEST(ProfileLookupTest, WindowsRules) {
  const struct {
    const char* section;
    const char* key;
    const char* default_value;
    const char* expected;
  } cases[] = {
      {"FOLDER", "DEFAULT", "", "\\Docs\\"},  // trimmed, then the quotes go
      {"folder", "last", "", "\\Work"},
      {"FOLDER", "LAST", "", "\\Work"},
      {"OTHER", "LAST", "", "elsewhere"},
      {"FOLDER", "quoted1", "", "single"},
      {"FOLDER", "quoted2", "", "\"mismatch'"},
      {"FOLDER", "quoted3", "", "\""},
      {"FOLDER", "quoted4", "", ""},
      {"FOLDER", "bare", "d", ""},          // a key without "=" is there, empty
      {"FOLDER", "[broken", "d", ""},       // not a section: an odd key of [Folder]
      {"FOLDER", "ONLY2", "dflt", "dflt"},  // only the first matching section counts
      {"FOLDER", "missing", "dflt  \t", "dflt"},
      {"NOSECTION", "LAST", "", ""},
      {"FOLDER", "; settings of the file manager", "d", "d"},  // comments are no keys
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProfileLookup(kProfile, c.section, c.key, c.default_value), c.expected)
        << c.section << "/" << c.key;
  }
}

// The mark has to be skipped, or the first line would not begin with "[" and its section would be
// lost. A key above the first header belongs to no section, so DEFAULT=outside is not found.
TEST(ProfileLookupTest, ByteOrderMarkAndLastLineWithoutEnd) {
  EXPECT_EQ(ProfileLookup("\xEF\xBB\xBF[FOLDER]\nDEFAULT=x", "FOLDER", "DEFAULT", ""), "x");
  EXPECT_EQ(ProfileLookup("", "FOLDER", "DEFAULT", "none"), "none");
  EXPECT_EQ(ProfileLookup("DEFAULT=outside\n[FOLDER]\n", "FOLDER", "DEFAULT", "none"), "none");
}

// Compares whole texts, so a change to an unrelated line fails too. Replacing "last = old " with
// "\New" gives "last=\New": the key keeps its spelling, while the blanks around "=" and after the
// value go. A new key is put before the blank line that ends its section, and a last line without
// an end gets one before anything is added after it.
TEST(ProfileUpdateTest, ChangesOnlyWhatItMust) {
  const struct {
    const char* name;
    std::string before;
    const char* section;
    const char* key;
    const char* value;
    std::string after;
  } cases[] = {
      {"replace keeps the key's spelling and line end",
       "; c\r\n[Folder]\r\nlast = old \r\nx=1\r\n", "FOLDER", "LAST", "\\New",
       "; c\r\n[Folder]\r\nlast=\\New\r\nx=1\r\n"},
      {"new key after the section's last line",
       "[FOLDER]\nDEFAULT=a\n\n[X]\n", "FOLDER", "LAST", "v",
       "[FOLDER]\nDEFAULT=a\nLAST=v\n\n[X]\n"},
      {"new key in an empty last section", "[X]\n[FOLDER]", "folder", "LAST", "v",
       "[X]\n[FOLDER]\nLAST=v\n"},
      {"new section at the end", "[X]\ny=1", "FOLDER", "LAST", "v",
       "[X]\ny=1\n[FOLDER]\nLAST=v\n"},
      {"empty file", "", "FOLDER", "LAST", "v", "[FOLDER]\nLAST=v\n"},
      {"CRLF file gets CRLF lines", "[X]\r\ny=1\r\n", "FOLDER", "LAST", "",
       "[X]\r\ny=1\r\n[FOLDER]\r\nLAST=\r\n"},
      {"byte-order mark stays", "\xEF\xBB\xBF[FOLDER]\nLAST=a\n", "FOLDER", "LAST", "b",
       "\xEF\xBB\xBF[FOLDER]\nLAST=b\n"},
      {"first of two matching keys", "[F]\nk=1\nK=2\n", "f", "k", "3", "[F]\nk=3\nK=2\n"},
      {"last line without end", "[F]\nk=1", "F", "k", "2", "[F]\nk=2"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProfileUpdate(c.before, c.section, c.key, c.value), c.after) << c.name;
    // Reading back with "?" as default tells an empty value from a missing key, and in the case
    // with two matching keys shows that the changed one is the one found.
    EXPECT_EQ(ProfileLookup(c.after, c.section, c.key, "?"), c.value) << c.name;
  }
}

class ProfileFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs running at the same time out of each other's folder.
    dir_ = fs::temp_directory_path() / ("selv-profile-test-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // Only the name is set here; each test decides whether the file exists.
    ini_ = (dir_ / "selv.ini").string();
  }
  void TearDown() override { fs::remove_all(dir_); }
  static std::string Read(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  fs::path dir_;
  std::string ini_;
};

TEST_F(ProfileFileTest, NeverCreatesTheFile) {
  errno = 0;
  EXPECT_FALSE(WriteExistingProfileString(ini_, "FOLDER", "LAST", "\\Docs"));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(fs::exists(ini_));
  EXPECT_EQ(GetProfileString(ini_, "FOLDER", "LAST", "none"), "none");
}

TEST_F(ProfileFileTest, WritesIntoExistingFileKeepingItsMode) {
  std::ofstream(ini_) << "[FOLDER]\nDEFAULT=\\Docs\n";
  ASSERT_EQ(::chmod(ini_.c_str(), 0640), 0);
  ASSERT_TRUE(WriteExistingProfileString(ini_, "FOLDER", "LAST", "\\Docs\\Work"));
  EXPECT_EQ(Read(ini_), "[FOLDER]\nDEFAULT=\\Docs\nLAST=\\Docs\\Work\n");
  EXPECT_EQ(GetProfileString(ini_, "folder", "last", ""), "\\Docs\\Work");
  struct stat st;
  ASSERT_EQ(::stat(ini_.c_str(), &st), 0);
  // The mask drops the file type and keeps the permission bits, which must still be the 0640 set
  // above.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // One entry means that the write left no helper file beside the settings.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(ProfileFileTest, WritesThroughALinkAndKeepsTheLink) {
  const std::string real = (dir_ / "real.ini").string();
  std::ofstream(real) << "[FOLDER]\n";
  fs::create_symlink(real, ini_);
  ASSERT_TRUE(WriteExistingProfileString(ini_, "FOLDER", "LAST", ""));
  // Putting a new file in place of the link's name would fail here, and the real file would stay
  // unchanged.
  EXPECT_TRUE(fs::is_symlink(ini_));
  EXPECT_EQ(Read(real), "[FOLDER]\nLAST=\n");
}

// A line break in the value would add INJECTED=1 as a key of its own, "=" would end the key after
// "LA", "]" would end the section name early, and a blank key is nothing once trimmed.
TEST_F(ProfileFileTest, RefusesTextThatWouldBreakTheFile) {
  std::ofstream(ini_) << "[FOLDER]\n";
  const struct {
    const char* section;
    const char* key;
    const char* value;
  } bad[] = {
      {"FOLDER", "LAST", "a\nINJECTED=1"}, {"FOLDER", "LAST", "a\rb"}, {"FOLDER", "LA=ST", "a"},
      {"FOL]DER", "LAST", "a"},            {"FOLDER\n", "LAST", "a"},  {"FOLDER", " ", "a"},
  };
  for (const auto& b : bad) {
    errno = 0;
    EXPECT_FALSE(WriteExistingProfileString(ini_, b.section, b.key, b.value)) << b.value;
    EXPECT_EQ(errno, EINVAL);
  }
  EXPECT_EQ(Read(ini_), "[FOLDER]\n");
}

TEST_F(ProfileFileTest, OversizedFileReadsAsMissing) {
  std::string big = "[FOLDER]\nLAST=x\n";
  // One byte over the limit. LAST=x still stands at the start, so a reader that merely cut the
  // file short would find it and return "x" instead of the default.
  big.resize(kMaxProfileBytes + 1, ' ');
  std::ofstream(ini_, std::ios::binary) << big;
  EXPECT_EQ(GetProfileString(ini_, "FOLDER", "LAST", "d"), "d");
  EXPECT_FALSE(WriteExistingProfileString(ini_, "FOLDER", "LAST", "y"));
  EXPECT_EQ(fs::file_size(ini_), kMaxProfileBytes + 1);
}

}  // namespace
