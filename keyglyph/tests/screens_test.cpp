/*
 * Follows a symbol screen from the folder listing through loading and registration to the check
 * made when it is opened later. Registration evens the .bmp file's time, makes a .selv copy and
 * puts the checksum and time text into the settings; opening in verify mode compares the copy with
 * those values, while the registering modes use the .bmp. These functions share one global state,
 * so the fixture resets it, points the base folder at scratch space and records message boxes.
 * Tests that loop over cases rebuild the folder and register anew before each change.
 */
#include "keyglyph/screens.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "keyglyph/messages.h"
#include "keyglyph/state.h"
#include "platform/sys/attributes.h"
#include "platform/sys/language.h"
#include "platform/ui/message_box.h"

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using platform::ui::MbIcon;

namespace {

const fs::path kData = fs::path(SELV_SOURCE_DIR) / "keyglyph/tests/data/screens";
const fs::path kCorpus = fs::path(SELV_SOURCE_DIR) / "fuzz/corpus/screen";

Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

int FixtureChecksum() {
  std::ifstream in(kData / "screen_1.sum");
  // If the file cannot be opened, the extraction stores nothing and -2 remains, which differs even
  // from the -1 that FileChecksum16 gives for an absent file.
  int v = -2;
  in >> v;
  return v;
}

// 2024-03-05 at the given local time, local time being UTC+9 in these tests.
std::int64_t Local(int h, int m, int s) {
  std::tm t{};
  // tm counts years from 1900 and months from 0, so 124 and 2 stand for March 2024. timegm reads
  // the fields as UTC, which keeps the result the same when a test changes TZ.
  t.tm_year = 124;
  t.tm_mon = 2;
  t.tm_mday = 5;
  t.tm_hour = h - 9;
  t.tm_min = m;
  t.tm_sec = s;
  return static_cast<std::int64_t>(timegm(&t));
}

// Keeps what a request asked for as plain values, so a test can look at it after the message box
// call has returned.
struct Box {
  std::string text;
  MbIcon icon;
  bool topmost;
  bool hasCaption;
  bool hasOwner;
};

// A fresh engine state with the base folder in scratch space, local time fixed
// to UTC+9, and message boxes recorded instead of shown.
class ScreensTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    hadTz_ = tz != nullptr;
    if (tz) savedTz_ = tz;
    setenv("TZ", "JST-9", 1);
    tzset();
    // mkdtemp replaces the six X characters in place, so it needs a writable string, and base_ can
    // be taken from it only after the call.
    std::string tmpl = (fs::temp_directory_path() / "selv-screens-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    base_ = tmpl;
    folder_ = base_ / "selv";
    fs::create_directories(folder_);
    std::string base = base_.string();
    AccessBaseFolder(KG_OP_SET, &base);
    ClearKeyGlyphState(false);
    // The mode decides whether OpenRegisteredScreen reads the .selv copy or the .bmp, so each test
    // starts from verification unless it sets another.
    KgState().mode = KG_MODE_VERIFY;
    KgState().screenSymbolCount = 0;
    ReleaseLoadedScreen();
    // The function captures this fixture, so TearDown has to put the previous one back before the
    // fixture is destroyed. Answering OK at once lets the calling code continue without a user.
    previous_ = platform::ui::SetMessageBoxFunction([this](const platform::ui::MessageBoxRequest& r) {
      boxes_.push_back({r.text, r.icon, r.topmost, r.caption.has_value(), r.owner != nullptr});
      return static_cast<int>(platform::ui::kIdOk);
    });
  }
  void TearDown() override {
    platform::ui::SetMessageBoxFunction(previous_);
    ReleaseLoadedScreen();
    std::string empty;
    AccessBaseFolder(KG_OP_CLEAR, &empty);
    // Tests leave read-only, hidden copies behind, so the attributes are cleared before the tree
    // is removed.
    for (const auto& e : fs::recursive_directory_iterator(base_)) {
      platform::SetFileAttributes(e.path().string(), 0);
    }
    fs::remove_all(base_);
    if (hadTz_) {
      setenv("TZ", savedTz_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }


 public:
  // Public so that the table lambdas, which take the fixture, can use them.
  std::string In(const std::string& name) const { return (folder_ / name).string(); }
  void Put(const std::string& name, const Bytes& bytes) { WriteFile(folder_ / name, bytes); }
  void SetTime(const std::string& name, std::int64_t t, long ns = 0) {
    ASSERT_TRUE(platform::SetModificationTime(In(name), t, ns));
  }
  // Only the first screenCount entries belong to the current listing. The titles are sorted here
  // so that a test can compare the set without depending on the listing order; tests of the order
  // read the state directly.
  std::vector<std::string> ListedTitles() const {
    const KeyGlyphState& st = KgState();
    std::vector<std::string> titles(st.screenTitles.begin(), st.screenTitles.begin() + st.screenCount);
    std::sort(titles.begin(), titles.end());
    return titles;
  }
  // Registers screen "Alpha" (one symbol, odd seconds) the way a registration does.
  void RegisterAlpha() {
    Put("Alpha.bmp", ReadFile(kData / "screen_1.bmp"));
    // An odd second with a fraction, so that the evening of the time has something to change:
    // 10:15:07.25 becomes 10:15:06 on both files and in the settings.
    SetTime("Alpha.bmp", Local(10, 15, 7), 250000000);
    KeyGlyphState& st = KgState();
    st.settings.screenName = u"Alpha";
    st.mode = KG_MODE_REGISTER;
    // Stores the text for second 07. PreserveRegisteredScreen then replaces it with the one for
    // 06, which is what later checks compare with.
    FileTimeStamp(In("Alpha.bmp"), &st.settings.screenTime);
    ASSERT_EQ(PreserveRegisteredScreen(), 1);
    // Back to verification, so that a following OpenRegisteredScreen examines the copy and not the
    // .bmp.
    st.mode = KG_MODE_VERIFY;
  }

  fs::path base_;
  fs::path folder_;
  std::vector<Box> boxes_;

 private:
  platform::ui::MessageBoxFunction previous_;
  std::string savedTz_;
  bool hadTz_ = false;
};

TEST_F(ScreensTest, ChecksumOfBytesAndFiles) {
  struct Case {
    const char* what;
    Bytes bytes;
    // Bytes pair up as big-endian words, and the result is the complement of their sum. An odd
    // last byte becomes the high half of a word whose low half is still the byte before it: 0x0102
    // + 0x0302 = 0x0404, complement 0xfbfb = 64507. For 131,074 bytes of 0xff the sum is
    // 0xffffffff; adding its halves once gives 0x1fffe, whose low 16 bits complement to 1. A
    // second fold would give 0 instead.
    int want;  // by hand, or Python for the longer ones
  } cases[] = {
      {"words 1 and 2", {0x00, 0x01, 0x00, 0x02}, 65532},
      {"odd length", {0x01, 0x02, 0x03}, 64507},  // ~(0x0102 + 0x0302)
      {"one byte", {0x05}, 64255},                 // ~0x0500
      {"empty", {}, 65535},
      {"sum folds past 16 bits", Bytes(131074, 0xff), 1},
      {"long odd file", Bytes(131075, 0xff), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Checksum16(c.bytes.data(), c.bytes.size()), c.want);
    // The same bytes go through the file version, so reading from disk must not change how words
    // pair up or how an odd end is treated.
    Put("sum.bin", c.bytes);
    EXPECT_EQ(FileChecksum16(In("sum.bin")), c.want);
  }
  EXPECT_EQ(FileChecksum16((kData / "screen_1.bmp").string()), FixtureChecksum());
  EXPECT_EQ(FileChecksum16(In("absent.bmp")), -1);
}

TEST_F(ScreensTest, ListingKeepsTheFirstHundredAcceptedTitles) {
  // Empty files are enough, because the plain listing goes by name and does not look inside. The
  // names have equal length and 20 of them exceed the limit.
  for (int i = 0; i < 120; ++i) Put("s" + std::to_string(1000 + i) + ".bmp", {});
  EXPECT_EQ(ListSymbolScreens(ScreenFilePattern()), 1);
  EXPECT_EQ(KgState().screenCount, 100);
}

TEST_F(ScreensTest, ListingRules) {
  // 32 units in all, well past the limit of 25; the first dot after one letter does not shorten
  // what is counted.
  const std::string long31 = "a." + std::string(30, 'b');
  struct Case {
    const char* what;
    std::vector<std::string> files;
    std::vector<std::string> folders;
    // 1 means that a file matched the pattern, not that a title was accepted: a folder with
    // nothing but a 26-unit title gives 1 and an empty list. The names "..bmp" and "...bmp" have
    // the titles "." and "..", which are refused.
    int result;
    std::vector<std::string> titles;  // sorted
  } cases[] = {
      {"nothing there", {}, {}, 0, {}},
      {"other extensions", {"notes.txt", "x.selv"}, {}, 0, {}},
      {"25 units before the first dot",
       {std::string(25, 'x') + ".bmp", std::string(26, 'y') + ".bmp"},
       {},
       1,
       {std::string(25, 'x')}},
      {"only refused titles", {std::string(26, 'y') + ".bmp"}, {}, 1, {}},
      // A registration keeps 25 units of a title: longer ones are not offered,
      // dots or not.
      {"dots count", {long31 + ".bmp", "a." + std::string(23, 'b') + ".bmp"}, {}, 1,
       {"a." + std::string(23, 'b')}},
      {"dots inside a title", {"Birds..2024.bmp", "..bmp", "...bmp"}, {}, 1, {"Birds..2024"}},
      {"units, not bytes", {"\xE7\x94\xBB\xE9\x9D\xA2.bmp"}, {}, 1, {"\xE7\x94\xBB\xE9\x9D\xA2"}},
      {"extension in capitals", {"Upper.BMP", "lower.bmp"}, {}, 1, {"Upper", "lower"}},
      {"folders are not screens", {"one.bmp"}, {"dir.bmp"}, 1, {"one"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    for (const auto& f : c.files) Put(f, {});
    for (const auto& d : c.folders) fs::create_directories(folder_ / d);
    // A leftover count from an earlier listing; each call has to replace it even when it finds
    // nothing.
    KgState().screenCount = 7;
    EXPECT_EQ(ListSymbolScreens(ScreenFilePattern()), c.result);
    EXPECT_EQ(ListedTitles(), c.titles);
  }
  // A folder that does not exist gives the same result as an empty one.
  fs::remove_all(folder_);
  EXPECT_EQ(ListSymbolScreens(ScreenFilePattern()), 0);
  EXPECT_EQ(KgState().screenCount, 0);
}

// The registration's list offers what can be registered, in name order, so
// that its first (preselected) entry is a screen: no pipe, device, link loop
// or dangling link, and no name that is not UTF-8 (the editor lists none
// either, see the editor's screen list).
TEST_F(ScreensTest, ListingOffersScreenFilesOnlyInNameOrder) {
  for (const char* name : {"c.bmp", "a.bmp", "b.bmp"}) Put(name, ReadFile(kData / "screen_1.bmp"));
  Put("\xff\xfename.bmp", ReadFile(kData / "screen_1.bmp"));
  Put("\xc0\xafslash.bmp", ReadFile(kData / "screen_1.bmp"));  // an overlong "/"
  // The entries to be refused start with "0" and would sort ahead of "a" if one slipped through.
  // Opening this pipe for reading would block, as nothing writes to it.
  ASSERT_EQ(::mkfifo((folder_ / "0pipe.bmp").c_str(), 0600), 0);
  fs::create_symlink("/dev/null", folder_ / "0device.bmp");
  fs::create_symlink("0loop.bmp", folder_ / "0loop.bmp");
  fs::create_symlink("gone.bmp", folder_ / "0dangling.bmp");
  // A link whose target is a regular file is accepted and listed under the link's own name.
  fs::create_symlink("a.bmp", folder_ / "d-linked.bmp");
  // The second argument asks for the checked and ordered listing; the titles below are therefore
  // read as they stand, without sorting them first.
  EXPECT_EQ(ListSymbolScreens(ScreenFilePattern(), true), 1);
  const KeyGlyphState& st = KgState();
  const std::vector<std::string> titles(st.screenTitles.begin(), st.screenTitles.begin() + st.screenCount);
  EXPECT_EQ(titles, (std::vector<std::string>{"a", "b", "c", "d-linked"}));
}

// The order is the titles' (byte order), the one the editor shows: a title
// that is the start of another comes first, though its file name's "." sorts
// after " " and "-".
TEST_F(ScreensTest, ListingIsInTheEditorsOrderOfTitles) {
  // Bytes are compared, so capitals come before small letters: "B" is 0x42 and "a" is 0x61. Sorted
  // by file name instead, "Birds 2.bmp" would precede "Birds.bmp", since a space is 0x20 and a dot
  // 0x2e.
  for (const char* name : {"Birds-2024.bmp", "Birds.bmp", "a b.bmp", "a.bmp", "Birds 2.bmp"}) {
    Put(name, ReadFile(kData / "screen_1.bmp"));
  }
  EXPECT_EQ(ListSymbolScreens(ScreenFilePattern(), true), 1);
  const KeyGlyphState& st = KgState();
  const std::vector<std::string> titles(st.screenTitles.begin(), st.screenTitles.begin() + st.screenCount);
  // sorted(["Birds-2024", "Birds", "a b", "a", "Birds 2"]) in Python
  EXPECT_EQ(titles, (std::vector<std::string>{"Birds", "Birds 2", "Birds-2024", "a", "a b"}));
}

TEST_F(ScreensTest, FindByNameIsExact) {
  Put("Alpha.bmp", {});
  Put("Alpha.b.bmp", {});
  // The listing has to come first, since the index FindScreenByName returns refers to the arrays
  // it fills.
  ListSymbolScreens(ScreenFilePattern());
  const KeyGlyphState& st = KgState();
  const int i = FindScreenByName(u"Alpha");
  // Fatal on purpose: -1 converted to size_t would index far outside the array.
  ASSERT_GE(i, 0);
  EXPECT_EQ(st.screenFileNames[static_cast<std::size_t>(i)], "Alpha.bmp");
  EXPECT_GE(FindScreenByName(u"Alpha.b"), 0);
  // Neither another case nor the beginning of a title counts as a match.
  EXPECT_EQ(FindScreenByName(u"alpha"), -1);
  EXPECT_EQ(FindScreenByName(u"Alph"), -1);
}

TEST_F(ScreensTest, LoadingChecksTheFileAndCountsWholeBands) {
  struct Case {
    const char* what;
    fs::path source;  // empty: no file
    int result;
    // For a refused file this is the -1 set beforehand: the failed load leaves screenSymbolCount
    // alone, while LoadedScreenSymbolCount falls to 0. A file of 79 rows loads with result 1 and
    // no symbols, so callers need to look at the count as well.
    int count;
    ScreenFileStatus status;
  } cases[] = {
      {"one symbol", kData / "screen_1.bmp", 1, 1, ScreenFileStatus::kOk},
      {"three symbols", kData / "screen_3.bmp", 1, 3, ScreenFileStatus::kOk},
      {"79 rows", kCorpus / "height_79.bmp", 1, 0, ScreenFileStatus::kOk},
      {"cut inside the rows", kCorpus / "truncated.bmp", 0, -1, ScreenFileStatus::kFileSizeBeyondData},
      {"32 bits", kCorpus / "bits_32.bmp", 0, -1, ScreenFileStatus::kBadBitCount},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    KgState().screenSymbolCount = -1;
    Put("s.bmp", ReadFile(c.source));
    EXPECT_EQ(LoadSymbolScreen(In("s.bmp")), c.result);
    EXPECT_EQ(KgState().screenSymbolCount, c.count);
    EXPECT_EQ(LastScreenLoadStatus(), c.status);
    EXPECT_EQ(LoadedScreenSymbolCount(), c.result ? c.count : 0);
  }
  // A file that exists but is refused shows no message here and just leaves its status; the
  // missing file in the next test does bring up a box.
  EXPECT_TRUE(boxes_.empty());

  // The symbols are those of the independently written file.
  ASSERT_EQ(LoadSymbolScreen((kData / "screen_3.bmp").string()), 1);
  Bytes sym(6912);
  ASSERT_TRUE(GetLoadedScreenSymbol(2, sym.data()));
  EXPECT_EQ(sym[0], (7 * 2) % 256);               // red of (0, 0)
  // The last byte of the symbol, at (47 × 48 + 47) × 3 + 2 = 6911. Its value is 611 + 799 + 2 =
  // 1412, which is 132 modulo 256.
  EXPECT_EQ(sym[(47 * 48 + 47) * 3 + 2], (13 * 47 + 17 * 47 + 2) % 256);  // blue of (47, 47)
  EXPECT_FALSE(GetLoadedScreenSymbol(3, sym.data()));
}

TEST_F(ScreensTest, LoadingAMissingFileReportsIt) {
  EXPECT_EQ(LoadSymbolScreen(In("absent.bmp")), 0);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, "Failed to Load the bitmap data.");
  EXPECT_EQ(boxes_[0].icon, MbIcon::Error);
  EXPECT_FALSE(boxes_[0].hasCaption);
  EXPECT_FALSE(boxes_[0].hasOwner);
}

TEST_F(ScreensTest, TimeStampIsLocalTimeInFourteenDigits) {
  Put("t.bmp", {1});
  // The fraction is just short of the next second and the second is odd: the text cuts the
  // fraction off and, unlike registration, does not make the second even.
  SetTime("t.bmp", Local(10, 15, 7), 999000000);
  std::u16string text = u"x";
  EXPECT_EQ(FileTimeStamp(In("t.bmp"), &text), 1);
  EXPECT_EQ(text, u"20240305101507");
  EXPECT_EQ(FileTimeStamp(In("absent.bmp"), &text), 0);
  // A failure clears the text, so a caller cannot mistake an earlier stamp for this file's.
  EXPECT_EQ(text, u"");
}

TEST_F(ScreensTest, RegisteredScreenGetsAHiddenReadOnlyCopyWithTheEvenTime) {
  // An old copy that is read-only and hidden is replaced.
  Put("Alpha.selv", {9, 9, 9});
  platform::SetFileAttributes(In("Alpha.selv"),
                              platform::kAttrReadOnly | platform::kAttrHidden | platform::kAttrSystem);
  Put("Alpha.bmp", ReadFile(kData / "screen_1.bmp"));
  SetTime("Alpha.bmp", Local(10, 15, 7), 250000000);
  KeyGlyphState& st = KgState();
  st.settings.screenName = u"Alpha";
  // Cleared so that the checksum found below must have been stored by the call.
  st.settings.screenChecksum = 0;

  std::u16string normalized;
  ASSERT_EQ(PreserveRegisteredScreen(&normalized), 1);
  EXPECT_EQ(ReadFile(In("Alpha.selv")), ReadFile(kData / "screen_1.bmp"));
  EXPECT_EQ(st.settings.screenChecksum, FixtureChecksum());
  EXPECT_EQ(normalized, u"20240305101506");
  EXPECT_EQ(st.settings.screenTime, u"20240305101506");
  // The screen and its copy both carry the evened time, 10:15:06 with no fraction. Were the copy's
  // time to differ from the text in the settings, a later opening would see a changed screen.
  for (const char* name : {"Alpha.bmp", "Alpha.selv"}) {
    SCOPED_TRACE(name);
    std::int64_t s = 0;
    long ns = -1;
    ASSERT_TRUE(platform::GetModificationTime(In(name), &s, &ns));
    EXPECT_EQ(s, Local(10, 15, 6));
    EXPECT_EQ(ns, 0);
  }
  unsigned attributes = 0;
  ASSERT_TRUE(platform::GetFileAttributes(In("Alpha.selv"), &attributes));
  // Compared through this mask, so other attributes the platform reports do not matter.
  const unsigned wanted = platform::kAttrReadOnly | platform::kAttrHidden | platform::kAttrSystem;
  EXPECT_EQ(attributes & wanted, wanted);
  // No temporary file stays behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 2);
}

TEST_F(ScreensTest, MissingScreenLeavesTheOldCopyAlone) {
  Put("Alpha.selv", {9, 9, 9});
  KgState().settings.screenName = u"Alpha";
  // Fails before the old copy is touched: a replacement that removed it first would leave neither
  // file.
  EXPECT_EQ(PreserveRegisteredScreen(), 0);
  EXPECT_EQ(ReadFile(In("Alpha.selv")), (Bytes{9, 9, 9}));
}

TEST_F(ScreensTest, StaleCopiesOfOtherScreensAreRemoved) {
  // Contents do not matter here; files are kept or removed by their name and extension.
  for (const char* name : {"Alpha.selv", "Beta.selv", "Gamma.selv", "Beta.bmp"}) Put(name, {1});
  platform::SetFileAttributes(In("Beta.selv"),
                              platform::kAttrReadOnly | platform::kAttrHidden | platform::kAttrSystem);
  KgState().settings.screenName = u"Alpha";
  KgState().mode = KG_MODE_REGISTER;
  RemoveStaleScreenCopies();
  // The clean-up also ends registration mode. It removes .selv files whose title is not the
  // registered one, hidden and read-only ones included, and leaves .bmp files alone.
  EXPECT_EQ(KgState().mode, KG_MODE_VERIFY);
  EXPECT_TRUE(fs::exists(In("Alpha.selv")));
  EXPECT_FALSE(fs::exists(In("Beta.selv")));
  EXPECT_FALSE(fs::exists(In("Gamma.selv")));
  EXPECT_TRUE(fs::exists(In("Beta.bmp")));
}

TEST_F(ScreensTest, OpeningChecksGiveTheirMessagesAndCodes) {
  struct Case {
    const char* what;
    // Runs after a complete registration and changes one thing about it, so the code and message
    // show which check noticed. A .bmp edited later does not matter in verification, because only
    // the copy is read.
    std::function<void(ScreensTest&)> change;
    KgResult want;
    // 5051 means no candidate file at all, 5052 files but none with the registered name, 5053 a
    // copy that cannot be read, and 5054 a copy whose time or content does not match. A checksum
    // of -1 in the settings gives 5039 and the locked-out result even though the copy is intact.
    int message;  // string id, 0 for none
    bool topmost;
  } cases[] = {
      {"registered copy intact", [](ScreensTest&) {}, KG_OK, 0, false},
      {"screen edited after registration",
       [](ScreensTest& t) { t.Put("Alpha.bmp", ReadFile(kData / "screen_3.bmp")); }, KG_OK, 0, false},
      {"no copies", [](ScreensTest& t) { fs::remove(t.In("Alpha.selv")); }, KG_NO_SCREEN, 5051, true},
      {"copy renamed",
       [](ScreensTest& t) { fs::rename(t.In("Alpha.selv"), t.In("Beta.selv")); }, KG_NO_SCREEN, 5052, false},
      {"name differs in case", [](ScreensTest&) { KgState().settings.screenName = u"alpha"; }, KG_NO_SCREEN,
       5052, false},
      {"copy cannot be opened",
       [](ScreensTest& t) {
         // The copy has to go first, since a link cannot be created over an existing name. Its
         // target does not exist, so the name is still listed but opening it fails.
         fs::remove(t.In("Alpha.selv"));
         fs::create_symlink("nowhere", t.In("Alpha.selv"));
       },
       KG_SCREEN_ALTERED, 5053, false},
      {"copy time changed", [](ScreensTest& t) { t.SetTime("Alpha.selv", Local(10, 15, 8)); },
       KG_SCREEN_ALTERED, 5054, false},
      {"record marked", [](ScreensTest&) { KgState().settings.screenChecksum = -1; }, KG_LOCKED_OUT, 5039,
       false},
      {"copy bytes changed, time kept",
       [](ScreensTest& t) {
         Bytes b = ReadFile(kData / "screen_1.bmp");
         // Byte 100 lies behind the 54 header bytes, so the file still parses and just one pixel
         // bit differs.
         b[100] ^= 0x40;
         platform::SetFileAttributes(t.In("Alpha.selv"), 0);
         t.Put("Alpha.selv", b);
         // Writing gave the file a new time. Putting back the registered one leaves the checksum
         // as the only thing that can reveal the change.
         t.SetTime("Alpha.selv", Local(10, 15, 6));
       },
       KG_SCREEN_ALTERED, 5054, false},
      {"copy no screen file, time and checksum matching",
       [](ScreensTest& t) {
         Bytes b = ReadFile(kCorpus / "truncated.bmp");
         platform::SetFileAttributes(t.In("Alpha.selv"), 0);
         t.Put("Alpha.selv", b);
         t.SetTime("Alpha.selv", Local(10, 15, 6));
         // With time and checksum both agreeing, the check gets as far as parsing, which refuses
         // the cut file with a code of its own.
         KgState().settings.screenChecksum = Checksum16(b.data(), b.size());
       },
       KG_BAD_DATA, 5062, false},
      {"registration uses the screen file",
       [](ScreensTest& t) {
         // When registering, the .bmp is read and no copy is needed yet, so removing the copy does
         // no harm.
         KgState().mode = KG_MODE_REGISTER;
         fs::remove(t.In("Alpha.selv"));
       },
       KG_OK, 0, false},
      {"registration without screen files",
       [](ScreensTest& t) {
         // This mode reads the .bmp as well: the intact copy does not help once the .bmp is gone.
         KgState().mode = KG_MODE_EMERGENCY;
         fs::remove(t.In("Alpha.bmp"));
       },
       KG_NO_SCREEN, 5051, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& e : fs::directory_iterator(folder_)) platform::SetFileAttributes(e.path().string(), 0);
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    // A case may have changed the settings or the mode, as the marked record does, so both are
    // cleared before registering again.
    ClearKeyGlyphState(false);
    ReleaseLoadedScreen();
    RegisterAlpha();
    boxes_.clear();
    c.change(*this);

    EXPECT_EQ(OpenRegisteredScreen(nullptr), c.want);
    if (c.message == 0) {
      EXPECT_TRUE(boxes_.empty());
      // The count is 1 even where the .bmp was replaced by the three-symbol file, which shows that
      // the copy was loaded.
      EXPECT_EQ(LoadedScreenSymbolCount(), 1);  // the registered one-symbol screen
    } else {
      ASSERT_EQ(boxes_.size(), 1u);
      EXPECT_EQ(boxes_[0].text, KgString(c.message));
      EXPECT_EQ(boxes_[0].icon, MbIcon::Warning);
      EXPECT_EQ(boxes_[0].topmost, c.topmost);
      EXPECT_FALSE(boxes_[0].hasCaption);
    }
  }
}

// The stored time is local time: a change of time zone moves the copy's time
// text by whole quarter hours, which verification accepts when the checksum
// matches; any other difference is a changed screen.
TEST_F(ScreensTest, AChangeOfTimeZoneIsNotAChangedScreen) {
  struct Case {
    const char* what;
    const char* tz;      // local time at verification (registration is at UTC+9)
    // The texts are set against the copy's time, 10:15:06 on the 5th. "20240306121506" is 26 hours
    // later, the distance between UTC+14 and UTC-12, and passes; 27 hours fails in either
    // direction. UTC+5:45 shows 07:00:06, 3 hours 15 minutes or 13 quarters away, while UTC+8:40
    // is 20 minutes away and fails.
    const char* stored;  // "" keeps what the registration stored, 20240305101506
    bool changeBytes;
    KgResult want;
  } cases[] = {
      {"same zone", "JST-9", "", false, KG_OK},
      {"to UTC", "UTC0", "", false, KG_OK},
      {"to UTC+5:45", "NPT-5:45", "", false, KG_OK},
      {"to UTC-12, 21 hours", "BIT+12", "", false, KG_OK},
      {"to UTC+14", "LINT-14", "", false, KG_OK},
      {"to UTC+8:40, not whole quarters", "ODD-8:40", "", false, KG_SCREEN_ALTERED},
      {"zone changed and bytes changed", "UTC0", "", true, KG_SCREEN_ALTERED},
      {"26 hours", "JST-9", "20240306121506", false, KG_OK},
      {"27 hours", "JST-9", "20240306131506", false, KG_SCREEN_ALTERED},
      {"27 hours back", "JST-9", "20240304071506", false, KG_SCREEN_ALTERED},
      {"a quarter hour and a second", "JST-9", "20240305103007", false, KG_SCREEN_ALTERED},
      {"not a time", "JST-9", "2024030510150x", false, KG_SCREEN_ALTERED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& e : fs::directory_iterator(folder_)) platform::SetFileAttributes(e.path().string(), 0);
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    // The previous case left its own zone in place, and registration has to happen at UTC+9 for
    // the stored text to be the one asserted below.
    setenv("TZ", "JST-9", 1);
    tzset();
    ClearKeyGlyphState(false);
    RegisterAlpha();
    ASSERT_EQ(KgState().settings.screenTime, u"20240305101506");
    // The digits are plain ASCII, so copying them char by char into 16-bit units keeps their
    // values. Each replacement must have 14 characters.
    if (*c.stored) KgState().settings.screenTime = std::u16string(c.stored, c.stored + 14);
    if (c.changeBytes) {
      Bytes b = ReadFile(In("Alpha.selv"));
      b[100] ^= 0x40;
      platform::SetFileAttributes(In("Alpha.selv"), 0);
      Put("Alpha.selv", b);
      // The time stays the registered one, so with the zone at UTC the nine hours' difference is
      // acceptable and only the checksum decides.
      SetTime("Alpha.selv", Local(10, 15, 6));
    }
    // Switched after registration: the stored text stays in UTC+9 while the copy's time is now
    // rendered in the new zone.
    setenv("TZ", c.tz, 1);
    tzset();
    boxes_.clear();
    EXPECT_EQ(OpenRegisteredScreen(nullptr), c.want);
    if (c.want == KG_OK) {
      EXPECT_TRUE(boxes_.empty());
    } else {
      ASSERT_EQ(boxes_.size(), 1u);
      EXPECT_EQ(boxes_[0].text, KgString(IDS_KG_SCREEN_ALTERED));
    }
  }
}

// A pipe, a device or a link to one where a screen or its copy should be is
// refused at once: nothing blocks on it and nothing reads it without end. The
// alarm turns a hang into a failure.
TEST_F(ScreensTest, PipesAndDevicesAreNeverOpened) {
  struct Case {
    const char* what;
    // Creates the object at the given path. It is called twice in each case, first at the copy's
    // place and later at the screen file's.
    std::function<void(const std::string&)> make;
  } cases[] = {
      {"named pipe", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"link to a named pipe",
       [this](const std::string& p) {
         // The second call in a case finds the pipe already there, and mkfifo fails on an existing
         // name.
         if (!fs::exists(In("pipe"))) {
           ASSERT_EQ(::mkfifo(In("pipe").c_str(), 0600), 0);
         }
         fs::create_symlink(In("pipe"), p);
       }},
      {"link to /dev/zero", [](const std::string& p) { fs::create_symlink("/dev/zero", p); }},
      {"link to /dev/null", [](const std::string& p) { fs::create_symlink("/dev/null", p); }},
  };
  ::alarm(60);
  // The one alarm covers all four cases. Its signal ends the process by default, and alarm(0)
  // after the loop cancels it for the tests that follow.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& e : fs::directory_iterator(folder_)) platform::SetFileAttributes(e.path().string(), 0);
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    ClearKeyGlyphState(false);
    RegisterAlpha();
    // The attributes are cleared while the path is still the ordinary copy, before it is removed
    // and replaced.
    platform::SetFileAttributes(In("Alpha.selv"), 0);
    fs::remove(In("Alpha.selv"));
    c.make(In("Alpha.selv"));
    boxes_.clear();

    std::u16string stamp = u"x";
    EXPECT_EQ(FileTimeStamp(In("Alpha.selv"), &stamp), 0);
    EXPECT_EQ(stamp, u"");
    // Same answer as for a file that does not exist.
    EXPECT_EQ(FileChecksum16(In("Alpha.selv")), -1);
    EXPECT_EQ(LoadSymbolScreen(In("Alpha.selv")), 0);
    EXPECT_EQ(OpenRegisteredScreen(nullptr), KG_SCREEN_ALTERED);  // 5053, like an unreadable copy

    // The same thing in place of the screen file at registration.
    fs::remove(In("Alpha.bmp"));
    // Registration has to refuse it as well, since it would otherwise copy from something that may
    // have no end.
    c.make(In("Alpha.bmp"));
    EXPECT_EQ(PreserveRegisteredScreen(), 0);
  }
  ::alarm(0);
}

TEST_F(ScreensTest, GridNeedsEnoughSymbols) {
  // A refusal says how many symbols the grid needs.
  struct Case {
    int grid;
    int symbols;
    const char* needs;  // null: accepted
  } cases[] = {{0, 16, nullptr},         {0, 15, "4 × 4 needs a screen of at least 16"},
               {1, 36, nullptr},         {1, 35, "6 × 6 needs a screen of at least 36"},
               {2, 64, nullptr},         {2, 63, "8 × 8 needs a screen of at least 64"},
               {1, 20, "6 × 6 needs a screen of at least 36"}};
  for (const auto& c : cases) {
    // Joins both numbers into one label: grid 1 with 35 symbols shows as 135.
    SCOPED_TRACE(c.grid * 100 + c.symbols);
    boxes_.clear();
    // Set directly, so no screen file has to be loaded; the check works from this count alone.
    KgState().screenSymbolCount = c.symbols;
    EXPECT_EQ(CheckScreenSymbolCount(nullptr, c.grid), c.needs == nullptr);
    if (c.needs == nullptr) {
      EXPECT_TRUE(boxes_.empty());
    } else {
      ASSERT_EQ(boxes_.size(), 1u);
      // The message names the present count and the need of the chosen grid, so the case with 20
      // symbols differs from the one with 35 in the first number only.
      EXPECT_EQ(boxes_[0].text, "The numbers of the symbols chosen are " + std::to_string(c.symbols) +
                                    ", fewer than the selected display number, it cannot be registered.\n"
                                    "A grid of " + c.needs +
                                    " symbols: add symbols to the screen in the editor sigil_crafter3, or "
                                    "choose a smaller grid.");
      EXPECT_EQ(boxes_[0].icon, MbIcon::Warning);
    }
  }
  // In Japanese as well, with the numbers in place.
  platform::SetCurrentLanguage(platform::Language::Japanese);
  boxes_.clear();
  KgState().screenSymbolCount = 20;
  EXPECT_FALSE(CheckScreenSymbolCount(nullptr, 1));
  // Set back before the first ASSERT below: a fatal failure leaves the test at once and would
  // otherwise leave later tests running in Japanese.
  platform::SetCurrentLanguage(platform::Language::English);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_NE(boxes_[0].text.find("シンボル数は20個"), std::string::npos) << boxes_[0].text;
  EXPECT_NE(boxes_[0].text.find("6×6 の表示には 36 個以上"), std::string::npos) << boxes_[0].text;
}

}  // namespace
