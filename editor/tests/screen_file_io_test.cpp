// The store's screen files on disk: sizes and bands, the time rule, failures
// that keep the modified flag, loading by content, and the screen list.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "editor/screen_names.h"
#include "editor/symbol_screen.h"
#include "editor/tests/editor_test_support.h"
#include "image/jpeg.h"
#include "keyglyph/screen_file.h"
#include "platform/sys/attributes.h"

namespace editor {
namespace {

namespace fs = std::filesystem;
using test::Colour;
using test::ScratchFolder;
using test::SolidSymbol;
using test::WriteBmp;

void Fill(CSymbolScreen& s, int n) {
  for (int k = 0; k < n; ++k) {
    auto sym = SolidSymbol(Colour{static_cast<std::uint8_t>(k * 3), 100, 200});
    ASSERT_EQ(s.InsertSymbol(sym.data(), 48, 48, 3, 99), 0);
  }
}

TEST(ScreenFileIo, NewStoreWritesNothing) {
  ScratchFolder dir("io_new");
  CSymbolScreen s;
  EXPECT_EQ(s.SaveBmp(dir.In("a.bmp")), 0);
  EXPECT_FALSE(fs::exists(dir.In("a.bmp")));
}

TEST(ScreenFileIo, SizesBandsAndRoundTrip) {
  ScratchFolder dir("io_sizes");
  for (int n : {1, 64}) {
    CSymbolScreen s;
    Fill(s, n);
    const std::string path = dir.In("s" + std::to_string(n) + ".bmp");
    ASSERT_EQ(s.SaveBmp(path), 0);
    EXPECT_EQ(s.IsModified(), 0);
    EXPECT_EQ(fs::file_size(path), n == 1 ? 11574u : 737334u);
    // The first stored pixel row is the bottom row of the last symbol: blue, green, red.
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    unsigned char px[3];
    std::fseek(f, 54, SEEK_SET);
    ASSERT_EQ(std::fread(px, 1, 3, f), 3u);
    std::fclose(f);
    EXPECT_EQ(px[0], 200);
    EXPECT_EQ(px[2], (n - 1) * 3);
    CSymbolScreen t;
    ASSERT_EQ(t.Load(path), 0);
    EXPECT_EQ(t.GetCount(), n);
    EXPECT_EQ(std::memcmp(t.GetStrip(), s.GetStrip(), kSlotBytes * n), 0);
  }
  // No temporary file is left, and none ever ends in ".bmp".
  for (const auto& e : fs::directory_iterator(dir.path())) {
    EXPECT_TRUE(e.path().filename() == "s1.bmp" || e.path().filename() == "s64.bmp") << e.path();
  }
}

TEST(ScreenFileIo, TimeRuleMakesSecondsEvenAndDropsTheFraction) {
  ScratchFolder dir("io_time");
  CSymbolScreen s;
  Fill(s, 1);
  const std::string path = dir.In("t.bmp");
  ASSERT_EQ(s.SaveBmp(path), 0);
  struct Case {
    int sec;
    long ns;
    int want;
  } cases[] = {{7, 500000000, 6}, {8, 200000000, 8}, {59, 0, 58}};
  for (const Case& c : cases) {
    // 2026-01-02 12:00:sec in UTC; whole minutes keep the local seconds.
    const std::int64_t t = 1767355200 + c.sec;
    ASSERT_TRUE(platform::SetModificationTime(path, t, c.ns));
    EXPECT_EQ(s.NormalizeFileTime(path), 0);
    std::int64_t got = 0;
    long ns = -1;
    ASSERT_TRUE(platform::GetModificationTime(path, &got, &ns));
    EXPECT_EQ(got, 1767355200 + c.want) << c.sec;
    EXPECT_EQ(ns, 0);
  }
  EXPECT_EQ(s.NormalizeFileTime(dir.In("missing.bmp")), -1);
}

TEST(ScreenFileIo, FailedSaveKeepsTheModifiedFlagAndTheOldFile) {
  ScratchFolder dir("io_fail");
  CSymbolScreen s;
  Fill(s, 2);
  EXPECT_LT(s.SaveBmp(dir.In("missing/x.bmp")), 0);
  EXPECT_EQ(s.IsModified(), 1);
  // A folder where the screen should be: the rename fails, the folder stays.
  fs::create_directories(dir.In("taken.bmp/inner"));
  EXPECT_LT(s.SaveBmp(dir.In("taken.bmp")), 0);
  EXPECT_EQ(s.IsModified(), 1);
  EXPECT_TRUE(fs::is_directory(dir.In("taken.bmp/inner")));
}

TEST(ScreenFileIo, LoadGoesByContentAndAMissingFileKeepsTheScreen) {
  ScratchFolder dir("io_load");
  CSymbolScreen s;
  Fill(s, 2);
  EXPECT_EQ(s.Load(dir.In("none.bmp")), -1);
  EXPECT_EQ(s.GetCount(), 2);
  // A 64 x 80 picture is no screen: an empty, unmodified screen.
  WriteBmp(dir.In("wide.bmp"), 64, 80, [](int, int) { return Colour{1, 2, 3}; });
  EXPECT_EQ(s.Load(dir.In("wide.bmp")), 0);
  EXPECT_EQ(s.GetCount(), 0);
  EXPECT_EQ(s.IsModified(), 0);
  // A folder named like a screen is no file.
  fs::create_directories(dir.In("dir.bmp"));
  Fill(s, 1);
  EXPECT_EQ(s.Load(dir.In("dir.bmp")), -1);
  EXPECT_EQ(s.GetCount(), 1);
}

TEST(ScreenFileIo, ListTakesScreenShapedFilesWithTheExactSuffixSortedByName) {
  ScratchFolder dir("io_list");
  auto white = [](int, int) { return Colour{255, 255, 255}; };
  WriteBmp(dir.In("b.bmp"), 48, 160, white);
  WriteBmp(dir.In("a.bmp"), 48, 48, white);        // a screen of no symbols: listed
  WriteBmp(dir.In("Upper.BMP"), 48, 80, white);    // another suffix on this file system
  WriteBmp(dir.In("wide.bmp"), 64, 80, white);
  WriteBmp(dir.In("tall.bmp"), 48, 5200, white);
  WriteBmp(dir.In("c.bmp.txt"), 48, 80, white);
  fs::create_directories(dir.In("d.bmp"));
  // A gray JPEG named ".bmp" reports one channel.
  {
    std::vector<std::uint8_t> gray(48 * 80, 128);
    std::FILE* f = std::fopen(dir.In("gray.bmp").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(WriteJpegFile(f, gray.data(), 48, 80, 1, 90), 0);
    std::fclose(f);
  }
  // Names that are not UTF-8 would show as a blank entry, and the file
  // manager would not register them: listed by neither program.
  WriteBmp(dir.In("\xff\xfename.bmp"), 48, 80, white);
  WriteBmp(dir.In("\xe3\x81.bmp"), 48, 80, white);  // a cut-off character
  WriteBmp(dir.In("\xe7\x94\xbb.bmp"), 48, 80, white);  // a whole one: listed
  EXPECT_EQ(ListScreens(dir.folder()), (std::vector<std::string>{"a", "b", "\xe7\x94\xbb"}));
  EXPECT_TRUE(ListScreens(dir.In("missing/")).empty());
}

}  // namespace
}  // namespace editor
