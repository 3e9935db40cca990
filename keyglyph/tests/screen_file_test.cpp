/*
 * Checks that screen files are laid out, parsed and time-stamped as fixtures written by an
 * independent script expect. PatternSymbol recomputes that script's pixels, so a built file can be
 * compared byte for byte, or by hash where the fixture would be large, and a parsed symbol can be
 * compared with the formula. The time tests run in a fixture that moves the process to UTC+9 and
 * gives them a scratch folder, while two process-wide flags make setting a file time fail on
 * demand. The last test covers the rules for titles, file names and symbol counts and touches no
 * files.
 */
#include "keyglyph/screen_file.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/sys/attributes.h"

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The time stamp rule ends in utimensat; this program's own one can refuse
// it, or accept it and keep nothing (as a FAT file system mounted through
// FUSE does with a time that leaves the access time out).
namespace faults {
// Both flags act on the whole process, so a test that raises one has to lower it again before its
// next ordinary write.
bool failTimes = false;
bool ignoreTimes = false;
}  // namespace faults

// A definition in the program itself takes precedence over the C library's for dynamically bound
// calls, so the code under test lands here without being changed. The signature has to agree with
// the declaration in the system header.
extern "C" int utimensat(int dirfd, const char* path, const struct timespec times[2], int flags) noexcept {
  if (faults::failTimes) {
    errno = EPERM;
    return -1;
  }
  if (faults::ignoreTimes) return 0;
  using Real = int (*)(int, const char*, const struct timespec*, int);
  // RTLD_NEXT looks past this definition to the next one in load order. A default lookup could
  // return this very function, and the call below would then recurse without end. The static is
  // initialised once, by the first call that neither flag intercepts.
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "utimensat"));
  return real(dirfd, path, times, flags);
}

namespace {

const fs::path kData = fs::path(SELV_SOURCE_DIR) / "keyglyph/tests/data/screens";

// A file that cannot be opened gives an empty vector, not an error, so a missing fixture shows up
// as a size or content mismatch.
Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The fixtures' pattern (make_screens.py): symbol k, column x, row y top-down.
void PatternSymbol(int k, std::uint8_t* out) {
  // Pixels are written red, green, blue, top row first. Red changes with the column and green with
  // the row, so swapped channels, mirrored rows or shifted columns alter the bytes, and k offsets
  // each channel to tell the symbols apart. Column 1, row 2 of symbol 3 is 21 + 3 = 24, 33 + 10 =
  // 43 and 13 + 34 + 3 = 50.
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 48; ++x) {
      std::uint8_t* p = out + (y * 48 + x) * 3;
      p[0] = static_cast<std::uint8_t>((7 * k + 3 * x) % 256);
      p[1] = static_cast<std::uint8_t>((11 * k + 5 * y) % 256);
      p[2] = static_cast<std::uint8_t>((13 * x + 17 * y + k) % 256);
    }
  }
}

Bytes PatternSymbols(int count) {
  // One symbol takes 48 × 48 × 3 = 6912 bytes. Symbols lie back to back here without filler,
  // unlike the strips given to WriteScreenFile, which hold whole bands of 80 rows.
  Bytes symbols(6912 * static_cast<std::size_t>(count));
  for (int k = 0; k < count; ++k) PatternSymbol(k, symbols.data() + 6912 * k);
  return symbols;
}

// 64-bit FNV-1a: the XOR has to come before the multiplication, since the other order is a
// different hash and would not match the stored one. The product wraps modulo 2^64, which unsigned
// arithmetic guarantees.
std::uint64_t Fnv1a64(const Bytes& data) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (std::uint8_t b : data) {
    h ^= b;
    h *= 0x100000001b3ull;
  }
  return h;
}

// Overwrites n bytes in place, lowest byte first, as BMP headers store numbers: 5121 is 0x1401 and
// becomes 01 14 00 00 with n = 4. The vector must already reach at + n, and n may not exceed 4,
// the width of v.
void PutLe(Bytes* b, std::size_t at, std::uint32_t v, int n) {
  for (int i = 0; i < n; ++i) (*b)[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

TEST(ScreenFileTest, OneSymbolMatchesTheIndependentFile) {
  const Bytes expected = ReadFile(kData / "screen_1.bmp");
  // A row is 48 × 3 = 144 bytes, already a multiple of four, so it needs no padding. One band of
  // 80 rows is 11520 bytes, and 54 bytes of headers make 11574.
  ASSERT_EQ(expected.size(), 11574u);
  const Bytes symbols = PatternSymbols(1);
  EXPECT_EQ(BuildScreenFileFromSymbols(symbols.data(), 1), expected);
  EXPECT_EQ(screen_format::FileSizeFor(1), 11574u);
}

TEST(ScreenFileTest, SixtyFourSymbolsMatchTheIndependentHeaderAndHash) {
  // For 64 symbols the fixture keeps the headers and a hash instead of the whole file. Comparing
  // the headers directly shows which bytes differ, while the hash runs over the complete file and
  // so covers the rows too.
  const Bytes head = ReadFile(kData / "screen_64.head");
  std::ifstream fnv(kData / "screen_64.fnv");
  std::string hex;
  fnv >> hex;
  ASSERT_EQ(head.size(), 54u);
  ASSERT_EQ(hex.size(), 16u);

  const Bytes symbols = PatternSymbols(64);
  const Bytes file = BuildScreenFileFromSymbols(symbols.data(), 64);
  // 64 bands of 11520 bytes plus the 54 header bytes.
  ASSERT_EQ(file.size(), 737334u);
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 54), head);
  EXPECT_EQ(Fnv1a64(file), std::stoull(hex, nullptr, 16));
}

TEST(ScreenFileTest, BuildRefusesCountsOutsideOneToSixtyFour) {
  const Bytes symbols = PatternSymbols(1);
  EXPECT_TRUE(BuildScreenFileFromSymbols(symbols.data(), 0).empty());
  // The buffer holds a single symbol, so the count has to be refused before any symbol is read.
  EXPECT_TRUE(BuildScreenFileFromSymbols(symbols.data(), 65).empty());
  EXPECT_TRUE(BuildScreenFile(nullptr, 1).empty());
}

TEST(ScreenFileTest, SymbolsComeFromTheLowerRowsOfTheirBands) {
  const Bytes file = ReadFile(kData / "screen_3.bmp");
  ScreenImage image;
  ASSERT_EQ(ParseScreenFile(file.data(), file.size(), &image), ScreenFileStatus::kOk);
  // Three bands of 80 rows each.
  EXPECT_EQ(image.height, 240);
  EXPECT_EQ(image.symbolCount, 3);
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    Bytes got(6912), want(6912);
    // The pattern is top row first and red first, while the file stores the bottom row and the
    // blue byte first, so the copy has to undo both to match.
    ASSERT_TRUE(CopyScreenSymbol(image, k, got.data()));
    PatternSymbol(k, want.data());
    EXPECT_EQ(got, want);
  }
  Bytes out(6912);
  // Valid indexes end at symbolCount - 1; the first one past the end and a negative one are both
  // refused.
  EXPECT_FALSE(CopyScreenSymbol(image, 3, out.data()));
  EXPECT_FALSE(CopyScreenSymbol(image, -1, out.data()));
}

TEST(ScreenFileTest, StoredRowsOfTheFirstAndLastSymbols) {
  // One symbol: stored rows 0 to 47 are the symbol (bottom row first), 48 to 79 filler.
  const Bytes one = ReadFile(kData / "screen_1.bmp");
  Bytes sym(6912);
  PatternSymbol(0, sym.data());
  // Row 47, column 0 in top-down order, at byte 47 × 48 × 3 = 6768. Because the bottom row is
  // stored first, this pixel comes directly after the headers.
  const std::uint8_t* bottomLeft = &sym[(47 * 48) * 3];
  EXPECT_EQ(one[54 + 0], bottomLeft[2]);  // blue first
  EXPECT_EQ(one[54 + 1], bottomLeft[1]);
  EXPECT_EQ(one[54 + 2], bottomLeft[0]);
  // The filler starts at byte 54 + 6912 = 6966 and runs for 32 rows, 4608 bytes, to the end of the
  // file.
  for (std::size_t i = 54 + 48 * 144; i < one.size(); ++i) ASSERT_EQ(one[i], 0xff) << i;

  // 64 symbols: symbol 0 starts at stored row 5,040.
  EXPECT_EQ(screen_format::SymbolBottomStoredRow(0, 64), 5040);
  // Bands are stored from the bottom up, so the last symbol begins at row 0 and symbol 0 lies
  // above 63 whole bands: 63 × 80 = 5040.
  EXPECT_EQ(screen_format::SymbolBottomStoredRow(63, 64), 0);
  const Bytes symbols = PatternSymbols(64);
  const Bytes file = BuildScreenFileFromSymbols(symbols.data(), 64);
  const std::size_t at = 54 + 5040 * 144;
  EXPECT_EQ(file[at], bottomLeft[2]);
  EXPECT_EQ(file[at + 2], bottomLeft[0]);
  EXPECT_EQ(file[at - 144], 0xff);  // the row below is filler of symbol 1
}

TEST(ScreenFileTest, HeaderFieldsAreCheckedOneByOne) {
  const Bytes good = ReadFile(kData / "screen_1.bmp");
  struct Case {
    const char* what;
    std::size_t offset;  // field to forge; SIZE_MAX for none
    std::uint32_t value;
    int bytes;
    // Shortening the data leaves the header's size field at 11574, while forging that field leaves
    // the data whole. The two give different statuses: a size beyond the data, or rows beyond the
    // size.
    std::size_t keep;  // bytes kept of the file
    // Several values miss a limit by one: 53 is a byte short of the headers, 11575 a byte past the
    // file, 5121 a row more than 64 bands of 80. With 81 rows the file would need 54 + 81 × 144 =
    // 11718 bytes, more than it declares.
    ScreenFileStatus want;
  } cases[] = {
      {"intact", SIZE_MAX, 0, 0, good.size(), ScreenFileStatus::kOk},
      {"headers cut", SIZE_MAX, 0, 0, 53, ScreenFileStatus::kTooShort},
      {"type", 1, 'N', 1, good.size(), ScreenFileStatus::kBadType},
      {"size below headers", 2, 53, 4, good.size(), ScreenFileStatus::kFileSizeTooSmall},
      {"size beyond file", 2, 11575, 4, good.size(), ScreenFileStatus::kFileSizeBeyondData},
      {"cut in the rows", SIZE_MAX, 0, 0, 6000, ScreenFileStatus::kFileSizeBeyondData},
      {"size cut in the rows", 2, 6000, 4, good.size(), ScreenFileStatus::kRowsBeyondSize},
      {"pixel offset", 10, 58, 4, good.size(), ScreenFileStatus::kBadPixelOffset},
      {"info size", 14, 108, 4, good.size(), ScreenFileStatus::kBadInfoHeaderSize},
      {"width", 18, 47, 4, good.size(), ScreenFileStatus::kBadWidth},
      {"top-down", 22, static_cast<std::uint32_t>(-80), 4, good.size(), ScreenFileStatus::kNegativeHeight},
      {"too tall", 22, 5121, 4, good.size(), ScreenFileStatus::kTooTall},
      {"huge height", 22, 0x7fffffff, 4, good.size(), ScreenFileStatus::kTooTall},
      {"planes", 26, 2, 2, good.size(), ScreenFileStatus::kBadPlanes},
      {"bits", 28, 32, 2, good.size(), ScreenFileStatus::kBadBitCount},
      {"compression", 30, 1, 4, good.size(), ScreenFileStatus::kCompressed},
      {"one row too many", 22, 81, 4, good.size(), ScreenFileStatus::kRowsBeyondSize},
      {"image size ignored", 34, 11520, 4, good.size(), ScreenFileStatus::kOk},
      {"resolution ignored", 38, 2835, 4, good.size(), ScreenFileStatus::kOk},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes b(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(c.keep));
    if (c.offset != SIZE_MAX) PutLe(&b, c.offset, c.value, c.bytes);
    ScreenImage image;
    // A height that no accepted file can give, so a refused parse that still wrote to the image is
    // noticed.
    image.height = -7;
    EXPECT_EQ(ParseScreenFile(b.data(), b.size(), &image), c.want)
        << ScreenFileStatusName(ParseScreenFile(b.data(), b.size(), &image));
    if (c.want != ScreenFileStatus::kOk) {
      EXPECT_EQ(image.height, -7);  // untouched
    }
  }
}

TEST(ScreenFileTest, PartialBandsCountWholeSymbolsOnly) {
  const Bytes good = ReadFile(kData / "screen_1.bmp");
  struct Case {
    int height;
    int count;
  } cases[] = {{80, 1}, {79, 0}, {0, 0}, {160, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.height);
    // The headers come from the one-symbol file, with size and height rewritten to agree so that
    // parsing succeeds. The count is the height divided by 80, rounded down: 79 rows make 11430
    // bytes and no symbol, and height 0 is still accepted as 54 bytes of headers.
    Bytes b(54 + 144 * static_cast<std::size_t>(c.height), 0);
    std::copy(good.begin(), good.begin() + 54, b.begin());
    PutLe(&b, 2, static_cast<std::uint32_t>(b.size()), 4);
    PutLe(&b, 22, static_cast<std::uint32_t>(c.height), 4);
    ScreenImage image;
    ASSERT_EQ(ParseScreenFile(b.data(), b.size(), &image), ScreenFileStatus::kOk);
    EXPECT_EQ(image.symbolCount, c.count);
  }
}

// Local time fixed to nine hours east of UTC for the time-stamp tests.
class ScreenTimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    // Copied before setenv runs, since that may invalidate the pointer getenv returned. had_ keeps
    // an unset TZ apart from an empty one, so TearDown can restore either.
    if (tz) saved_ = tz;
    had_ = tz != nullptr;
    // POSIX offsets count hours west of Greenwich as positive, so the minus sign puts local time
    // ahead of UTC. The tzset call is needed because localtime_r is not required to reread TZ.
    setenv("TZ", "JST-9", 1);
    tzset();
    dir_ = fs::temp_directory_path() / ("selv-screen-file-" + std::to_string(::getpid()));
    // The process id keeps parallel runs apart, and the removal clears anything an earlier process
    // with the same id left.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    if (had_) {
      setenv("TZ", saved_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
    fs::remove_all(dir_);
  }
  // 2024-03-05 at the given local (UTC+9) time.
  static std::int64_t Local(int h, int m, int s) {
    std::tm t{};
    t.tm_year = 124;
    t.tm_mon = 2;
    t.tm_mday = 5;
    // The hour can be negative, in which case timegm carries it into the previous day. Local(10,
    // 15, 7) is 01:15:07 UTC.
    t.tm_hour = h - 9;
    t.tm_min = m;
    t.tm_sec = s;
    return static_cast<std::int64_t>(timegm(&t));
  }
  fs::path dir_;
  std::string saved_;
  bool had_ = false;
};

TEST_F(ScreenTimeTest, SecondsBecomeEvenAndTheFractionGoes) {
  struct Case {
    int second;
    long nanos;
    // Rounding goes down, never to the nearest: 7.25 gives 6, 6.9 stays at 6, and an odd 59 gives
    // 58 rather than running into the next minute.
    int want;
  } cases[] = {{7, 250000000, 6}, {6, 900000000, 6}, {59, 0, 58}, {0, 1, 0}};
  const std::string path = (dir_ / "s.bmp").string();
  std::ofstream(path) << "x";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.second);
    ASSERT_TRUE(platform::SetModificationTime(path, Local(10, 15, c.second), c.nanos));
    std::int64_t set = 0;
    ASSERT_TRUE(NormalizeScreenFileTime(path, &set));
    EXPECT_EQ(set, Local(10, 15, c.want));
    std::int64_t seconds = 0;
    long nanos = -1;
    ASSERT_TRUE(platform::GetModificationTime(path, &seconds, &nanos));
    EXPECT_EQ(seconds, Local(10, 15, c.want));
    EXPECT_EQ(nanos, 0);
  }
  EXPECT_EQ(ScreenTimeText(Local(10, 15, 6)), "20240305101506");
  std::int64_t untouched = 42;
  // On failure the output parameter keeps its old value.
  EXPECT_FALSE(NormalizeScreenFileTime((dir_ / "absent").string(), &untouched));
  EXPECT_EQ(untouched, 42);
}

// The editor relies on the result: a screen whose time could not be set is
// reported, not passed off as written.
TEST_F(ScreenTimeTest, AFailedTimeRuleIsAFailedWrite) {
  const std::string path = (dir_ / "Screen.bmp").string();
  Bytes strip(11520, 0xff);
  const struct {
    const char* what;
    bool* fault;
    // EPERM is what the wrapper sets. In the other case the wrapper reports success and sets no
    // errno, so ENOTSUP has to come from the writing code finding that the time did not hold.
    int error;
  } cases[] = {
      {"refused", &faults::failTimes, EPERM},
      {"accepted and not kept", &faults::ignoreTimes, ENOTSUP},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    *c.fault = true;
    platform::FileError error;
    const bool written = WriteScreenFile(path, strip.data(), 1, &error);
    *c.fault = false;
    EXPECT_FALSE(written);
    EXPECT_EQ(error.error, c.error);
    EXPECT_EQ(error.path, path);
    // With the fault lifted the same write succeeds, so the failed attempt leaves nothing that
    // blocks the path.
    ASSERT_TRUE(WriteScreenFile(path, strip.data(), 1));
  }
}

TEST_F(ScreenTimeTest, WritingReplacesAReadOnlyFileAndNormalisesItsTime) {
  const std::string path = (dir_ / "Screen.bmp").string();
  std::ofstream(path) << "old";
  ::chmod(path.c_str(), 0444);
  const Bytes symbols = PatternSymbols(1);
  Bytes strip(11520, 0xff);
  // A strip is top-down: 32 rows of filler, then the 48 rows of the symbol. The symbol starts at
  // byte 32 × 144 = 4608, and 4608 + 6912 fills the 11520 bytes exactly.
  std::copy(symbols.begin(), symbols.end(), strip.begin() + 32 * 144);
  ASSERT_TRUE(WriteScreenFile(path, strip.data(), 1));
  EXPECT_EQ(ReadFile(path), ReadFile(kData / "screen_1.bmp"));
  std::int64_t seconds = 0;
  ASSERT_TRUE(platform::GetModificationTime(path, &seconds));
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  localtime_r(&t, &local);
  EXPECT_EQ(local.tm_sec % 2, 0);

  // Nothing to write: the file stays as it was, and no temporary is left.
  EXPECT_FALSE(WriteScreenFile(path, strip.data(), 0));
  EXPECT_EQ(ReadFile(path).size(), 11574u);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
  EXPECT_FALSE(WriteScreenFile((dir_ / "missing/x.bmp").string(), strip.data(), 1));
}

}  // namespace

namespace {

// The titles a registration can keep, counted in UTF-16 units as the record
// stores them.
TEST(ScreenRulesTest, TitlesTheRecordCanKeep) {
  const std::string face = "\xF0\x9F\x98\x80";  // one character, two UTF-16 units
  const struct {
    // A std::string rather than a char pointer, so that the title with an embedded NUL keeps its
    // three bytes. The limit is 25 units: "a." with 23 letters passes and with 24 fails.
    std::string title;
    bool accepted;
  } cases[] = {
      {"Animals", true},
      {std::string(25, 'x'), true},
      {std::string(26, 'x'), false},
      {"a." + std::string(23, 'b'), true},
      {"a." + std::string(24, 'b'), false},
      {std::string(24, 'x') + "\xE7\x94\xBB", true},  // 25 units in 27 bytes
      {std::string(24, 'x') + face, false},          // 26 units
      {"Birds..2024", true},
      {"..", false},
      {".", false},
      {"...", true},
      {"", false},
      {"a/b", false},
      {std::string("a\0b", 3), false},
      {"\xff\xfe", false},  // not UTF-8: not a title either
  };
  for (const auto& c : cases) {
    EXPECT_EQ(screen_rules::TitleAccepted(c.title), c.accepted) << c.title;
  }
  // Well-formed UTF-8 as Python's strict decoder judges it.
  const struct {
    // The literal for the stray continuation byte is split in two because a hex escape takes in as
    // many hex digits as follow, and "abc" would become part of it.
    const char* name;
    bool listable;
  } names[] = {
      {"plain", true},
      {"\xe7\x94\xbb\xe9\x9d\xa2", true},
      {"\xf0\x9f\x98\x80", true},
      {"\xc2\x80", true},
      {"\xef\xbf\xbf", true},
      {"\xf4\x8f\xbf\xbf", true},
      {"\xc0\xaf", false},          // overlong "/"
      {"\xe0\x80\xaf", false},      // overlong "/"
      {"\xed\xa0\x80", false},      // a surrogate
      {"\xf4\x90\x80\x80", false},  // above U+10FFFF
      {"\xe3\x81", false},          // cut off
      {"\x80" "abc", false},         // a stray continuation byte
      {"\xff", false},
  };
  for (const auto& n : names) EXPECT_EQ(screen_rules::NameListable(n.name), n.listable) << n.name;
  // One symbol for each cell of the grid: 4 × 4, 6 × 6 and 8 × 8.
  EXPECT_EQ(screen_rules::MinimumSymbols(0), 16);
  EXPECT_EQ(screen_rules::MinimumSymbols(1), 36);
  EXPECT_EQ(screen_rules::MinimumSymbols(2), 64);
}

}  // namespace
