#include "image/tiff_split.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <random>

#include "image/image_file.h"
#include "image/tests/image_test_support.h"
#include "image/tests/tiff_maker.h"
#include "image/tests/tiff_pages_maker.h"

namespace fs = std::filesystem;

namespace {

using image_test::ReadBytes;
using image_test::WriteBytes;

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
uint16_t Le16(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

// A private folder per test, removed afterwards.
class TempDir : public image_test::TempDirTest {};

// Builds little-endian TIFF files entry by entry. An entry's data of more
// than four bytes goes after the directory and the entry points at it.
struct RawEntry {
  uint16_t tag;
  uint16_t type;
  uint32_t count;
  std::vector<uint8_t> data;  // the value's bytes as stored
};

RawEntry Short(uint16_t tag, uint16_t v) { return {tag, 3, 1, {uint8_t(v), uint8_t(v >> 8), 0, 0}}; }
RawEntry Long(uint16_t tag, uint32_t v) {
  return {tag, 4, 1, {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}};
}
RawEntry Text(uint16_t tag, const std::string& s) {  // count includes the zero byte
  std::vector<uint8_t> d(s.begin(), s.end());
  d.push_back(0);
  return {tag, 2, static_cast<uint32_t>(d.size()), d};
}
RawEntry Rational(uint16_t tag, uint32_t n, uint32_t dd) {
  RawEntry e = Long(tag, n);
  e.type = 5;
  for (int i = 0; i < 4; ++i) e.data.push_back(uint8_t(dd >> (8 * i)));
  return e;
}

struct RawPage {
  std::vector<RawEntry> entries;  // StripOffsets (273) gets the strip's offset
  std::vector<uint8_t> strip;
};

void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// pages in order; nextOf[i] overrides page i's next-directory offset (index
// of the page it points to) to make loops.
std::vector<uint8_t> BuildTiff(const std::vector<RawPage>& pages,
                               const std::vector<int>& nextOf = {}) {
  std::vector<uint8_t> b = {0x49, 0x49, 0x2A, 0x00, 0, 0, 0, 0};
  std::vector<size_t> dirAt, nextFieldAt;
  for (const RawPage& page : pages) {
    const size_t stripAt = b.size();
    b.insert(b.end(), page.strip.begin(), page.strip.end());
    std::vector<uint32_t> dataAt;
    for (const RawEntry& e : page.entries) {
      if (e.data.size() > 4) {
        dataAt.push_back(static_cast<uint32_t>(b.size()));
        b.insert(b.end(), e.data.begin(), e.data.end());
      } else {
        dataAt.push_back(0);
      }
    }
    if (b.size() % 2) b.push_back(0);
    dirAt.push_back(b.size());
    const size_t dir = b.size();
    b.resize(dir + 2 + 12 * page.entries.size() + 4);
    Put16(b, dir, static_cast<uint32_t>(page.entries.size()));
    for (size_t i = 0; i < page.entries.size(); ++i) {
      const RawEntry& e = page.entries[i];
      const size_t at = dir + 2 + 12 * i;
      Put16(b, at, e.tag);
      Put16(b, at + 2, e.type);
      Put32(b, at + 4, e.count);
      if (e.tag == 273) {
        Put32(b, at + 8, static_cast<uint32_t>(stripAt));
      } else if (e.data.size() > 4) {
        Put32(b, at + 8, dataAt[i]);
      } else {
        for (size_t k = 0; k < e.data.size(); ++k) b[at + 8 + k] = e.data[k];
      }
    }
    nextFieldAt.push_back(dir + 2 + 12 * page.entries.size());
  }
  Put32(b, 4, static_cast<uint32_t>(dirAt[0]));
  for (size_t i = 0; i + 1 < pages.size(); ++i) Put32(b, nextFieldAt[i], static_cast<uint32_t>(dirAt[i + 1]));
  for (size_t i = 0; i < nextOf.size() && i < pages.size(); ++i) {
    if (nextOf[i] >= 0) Put32(b, nextFieldAt[i], static_cast<uint32_t>(dirAt[nextOf[i]]));
  }
  return b;
}

// A complete bilevel page of 16 x 2 pixels with all nineteen tags.
RawPage FullPage(const std::string& documentName, const std::string& dateTime,
                 std::vector<uint8_t> strip = {0x0F, 0xF0, 0xAA, 0x55}) {
  RawPage p;
  p.strip = strip;
  p.entries = {Long(254, 2),         Long(256, 16),       Long(257, 2),
               Short(258, 1),        Short(259, 1),       Short(262, 0),
               Short(266, 1),        Text(269, documentName), Long(273, 0),
               Short(274, 1),        Short(277, 1),       Long(278, 2),
               Long(279, static_cast<uint32_t>(strip.size())), Rational(282, 204, 1),
               Rational(283, 196, 1), Long(292, 0),       Short(296, 2),
               {297, 3, 2, {0, 0, 1, 0}},                 Text(306, dateTime)};
  return p;
}

TEST(SplitNames, LettersPrefixSteppingAndLimits) {
  struct Case {
    const char* prefix;
    int n;
    const char* expected;  // nullptr: no name can be made
  };
  const Case cases[] = {
      {"", 0, "xaa.tif"},        {"", 1, "xab.tif"},          {"", 25, "xaz.tif"},
      {"", 26, "xba.tif"},       {"", 675, "xzz.tif"},        {"", 676, "yaa.tif"},
      {"", 677, "yab.tif"},      {"", 1351, "yzz.tif"},       {"", 1352, "zaa.tif"},
      {"", 2027, "zzz.tif"},     {"", 2028, nullptr},         {"page_", 0, "page_aa.tif"},
      {"page_", 675, "page_zz.tif"}, {"page_", 676, nullptr}, {nullptr, 0, "xaa.tif"},
  };
  char out[SPLIT_NAME_PREFIX_SIZE + 8];
  for (const Case& c : cases) {
    ASSERT_TRUE(SetSplitPrefix(c.prefix));
    if (c.expected == nullptr) {
      EXPECT_EQ(NextSplitName(c.n), -1) << c.n;
      continue;
    }
    ASSERT_EQ(NextSplitName(c.n), 0) << c.n;
    FormatSplitName(out);
    EXPECT_STREQ(out, c.expected) << c.n;
  }
  // A prefix that leaves no room in the buffer is refused; 1023 bytes fit.
  EXPECT_FALSE(SetSplitPrefix(std::string(SPLIT_NAME_PREFIX_SIZE, 'p').c_str()));
  const std::string longest(SPLIT_NAME_PREFIX_SIZE - 1, 'p');
  ASSERT_TRUE(SetSplitPrefix(longest.c_str()));
  ASSERT_EQ(NextSplitName(0), 0);
  FormatSplitName(out);
  EXPECT_EQ(std::string(out), longest + "aa.tif");
}

using SplitTiffRawTest = TempDir;

TEST_F(SplitTiffRawTest, PageLayout) {
  // DocumentName of 10 bytes and DateTime of 20: name at 242, resolutions at
  // 252 and 260, date at 268, strip at 292.
  const std::vector<uint8_t> strip = {1, 2, 3, 4, 5, 6};
  WriteBytes(Path("in.tif"), BuildTiff({FullPage("document1", "2020:02:03 04:05:06", strip)}));
  ASSERT_EQ(SplitTiffRaw(Path("in.tif").c_str(), Path("p_").c_str()), 1);
  const std::vector<uint8_t> out = ReadBytes(Path("p_aa.tif"));
  ASSERT_EQ(out.size(), 292u + 6 + 4);
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 10),
            (std::vector<uint8_t>{0x49, 0x49, 0x2A, 0, 8, 0, 0, 0, 19, 0}));
  struct Expect {
    int index;
    uint16_t tag;
    uint32_t value;
  };
  for (Expect e : {Expect{1, 256, 16}, {7, 269, 242}, {8, 273, 292}, {12, 279, 6},
                   {13, 282, 252}, {14, 283, 260}, {18, 306, 268}}) {
    const size_t at = 10 + 12 * e.index;
    EXPECT_EQ(Le16(out, at), e.tag);
    EXPECT_EQ(Le32(out, at + 8), e.value) << e.tag;
  }
  EXPECT_EQ(Le32(out, 10 + 12 * 18 + 4), 20u);  // DateTime keeps its count
  EXPECT_EQ(Le32(out, 238), 0u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&out[242])), "document1");
  EXPECT_EQ(Le32(out, 252), 204u);
  EXPECT_EQ(Le32(out, 256), 1u);
  EXPECT_EQ(Le32(out, 260), 196u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&out[268])), kRawPageDateTime);
  EXPECT_EQ(Le32(out, 288), 0u);
  EXPECT_EQ(std::vector<uint8_t>(out.begin() + 292, out.begin() + 298), strip);
  EXPECT_EQ(Le32(out, 298), 0u);
}

TEST_F(SplitTiffRawTest, PagesReadBackThroughLibtiff) {
  WriteBytes(Path("in.tif"), BuildTiff({FullPage("one", "2020:02:03 04:05:06", {0x0F, 0xF0, 0xAA, 0x55}),
                                       FullPage("two", "2021:02:03 04:05:06", {0xFF, 0x00, 0x81, 0x18})}));
  ASSERT_EQ(SplitTiffRaw(Path("in.tif").c_str(), Path("x").c_str()), 2);
  EXPECT_EQ(Files(), (std::vector<std::string>{"in.tif", "xaa.tif", "xab.tif"}));
  const std::vector<std::vector<uint8_t>> strips = {{0x0F, 0xF0, 0xAA, 0x55},
                                                    {0xFF, 0x00, 0x81, 0x18}};
  const char* names[] = {"xaa.tif", "xab.tif"};
  const char* documents[] = {"one", "two"};
  for (int i = 0; i < 2; ++i) {
    TIFF* tif = TIFFOpen(Path(names[i]).c_str(), "r");
    ASSERT_NE(tif, nullptr);
    uint32_t w = 0, h = 0;
    const char* doc = nullptr;
    const char* date = nullptr;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetField(tif, TIFFTAG_DOCUMENTNAME, &doc);
    TIFFGetField(tif, TIFFTAG_DATETIME, &date);
    EXPECT_EQ(w, 16u);
    EXPECT_EQ(h, 2u);
    ASSERT_NE(doc, nullptr);
    EXPECT_STREQ(doc, documents[i]);
    ASSERT_NE(date, nullptr);
    EXPECT_STREQ(date, kRawPageDateTime);
    uint8_t row[2];
    for (uint32_t y = 0; y < 2; ++y) {
      ASSERT_EQ(TIFFReadScanline(tif, row, y, 0), 1);
      EXPECT_EQ(row[0], strips[i][2 * y]);
      EXPECT_EQ(row[1], strips[i][2 * y + 1]);
    }
    TIFFClose(tif);
  }
}

TEST_F(SplitTiffRawTest, RecordStartsEmptyForEveryPageAndSplit) {
  // The second page has no DocumentName: nothing of the first page's may
  // reach its file.
  RawPage second = FullPage("x", "2021:02:03 04:05:06");
  second.entries.erase(second.entries.begin() + 7);
  WriteBytes(Path("in.tif"), BuildTiff({FullPage("first page name", "2020:02:03 04:05:06"), second}));
  ASSERT_EQ(SplitTiffRaw(Path("in.tif").c_str(), Path("a").c_str()), 2);
  const std::vector<uint8_t> page2 = ReadBytes(Path("aab.tif"));
  ASSERT_GE(page2.size(), 262u);
  EXPECT_EQ(Le16(page2, 10 + 12 * 7), 269);
  EXPECT_EQ(Le32(page2, 10 + 12 * 7 + 4), 0u);  // count 0: d = 0
  EXPECT_EQ(Le32(page2, 10 + 12 * 13 + 8), 242u);  // XResolution right after the directory
  // A later split of a single page without the tag starts empty as well.
  WriteBytes(Path("in2.tif"), BuildTiff({second}));
  ASSERT_EQ(SplitTiffRaw(Path("in2.tif").c_str(), Path("b").c_str()), 1);
  EXPECT_EQ(Le32(ReadBytes(Path("baa.tif")), 10 + 12 * 7 + 4), 0u);
}

TEST_F(SplitTiffRawTest, ShortTextsAreReadInline) {
  WriteBytes(Path("in.tif"), BuildTiff({FullPage("ab", "2020:02:03 04:05:06")}));  // 3 bytes
  ASSERT_EQ(SplitTiffRaw(Path("in.tif").c_str(), Path("p").c_str()), 1);
  const std::vector<uint8_t> out = ReadBytes(Path("paa.tif"));
  ASSERT_GE(out.size(), 245u);
  EXPECT_EQ(std::vector<uint8_t>(out.begin() + 242, out.begin() + 245),
            (std::vector<uint8_t>{'a', 'b', 0}));
  EXPECT_EQ(Le32(out, 10 + 12 * 13 + 8), 245u);
  // The entry holds the text itself, where readers look for it.
  EXPECT_EQ(Le32(out, 10 + 12 * 7 + 8), 0x6261u);
}

TEST_F(SplitTiffRawTest, RefusedPagesWriteNoFile) {
  // Each source's only page is refused: the name is counted, no file is made.
  struct Case {
    const char* what;
    RawPage page;
  };
  RawPage longText = FullPage(std::string(RAW_TEXT_SIZE + 10, 'n'), "2020:02:03 04:05:06");
  RawPage longDate = FullPage("doc", std::string(RAW_TEXT_SIZE, 'd'));
  RawPage jpeg = FullPage("doc", "2020:02:03 04:05:06");
  jpeg.entries[4] = Short(259, 7);
  RawPage oldJpeg = jpeg;
  oldJpeg.entries[4] = Short(259, 6);
  RawPage paddedJpeg = jpeg;  // a SHORT value with padding bytes set
  paddedJpeg.entries[4].data = {7, 0, 0xAB, 0xCD};
  RawPage palette = FullPage("doc", "2020:02:03 04:05:06");
  palette.entries[5] = Short(262, 3);
  RawPage beyond = FullPage("doc", "2020:02:03 04:05:06");
  beyond.entries[12] = Long(279, 100000);
  RawPage noStrip = FullPage("doc", "2020:02:03 04:05:06");
  noStrip.entries.erase(noStrip.entries.begin() + 8);
  RawPage twoStrips = FullPage("doc", "2020:02:03 04:05:06");
  twoStrips.entries[12].count = 2;
  const Case cases[] = {{"text over the buffer", longText}, {"date over the buffer", longDate},
                        {"JPEG", jpeg},                  {"old JPEG", oldJpeg},
                        {"JPEG, padded value", paddedJpeg},
                        {"palette", palette},            {"strip beyond the file", beyond},
                        {"no strip", noStrip},           {"two strips", twoStrips}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(Path("in.tif"), BuildTiff({c.page}));
    EXPECT_EQ(SplitTiffRaw(Path("in.tif").c_str(), Path("r").c_str()), 1);
    EXPECT_FALSE(fs::exists(Path("raa.tif")));
  }
}

TEST_F(SplitTiffRawTest, DirectoryLoopEnds) {
  const RawPage p = FullPage("doc", "2020:02:03 04:05:06");
  WriteBytes(Path("self.tif"), BuildTiff({p}, {0}));  // points to itself
  EXPECT_EQ(SplitTiffRaw(Path("self.tif").c_str(), Path("s").c_str()), 1);
  WriteBytes(Path("pair.tif"), BuildTiff({p, p}, {1, 0}));  // 0 -> 1 -> 0
  EXPECT_EQ(SplitTiffRaw(Path("pair.tif").c_str(), Path("t").c_str()), 2);
}

TEST_F(SplitTiffRawTest, UnreadableSources) {
  EXPECT_EQ(SplitTiffRaw(Path("missing.tif").c_str(), Path("m").c_str()), 0);
  // A file too short for a directory: the entry count cannot be read; the
  // one name is made, no file written.
  WriteBytes(Path("short.tif"), {0x49, 0x49, 0x2A, 0x00, 0x40, 0, 0, 0});
  EXPECT_EQ(SplitTiffRaw(Path("short.tif").c_str(), Path("s").c_str()), 1);
  EXPECT_EQ(Files(), std::vector<std::string>{"short.tif"});
}

// The read calls and bytes read of this process so far, from the kernel's
// own count (/proc/self/io): what a split costs, whatever its code does.
struct ReadCounts {
  uint64_t calls = 0;
  uint64_t bytes = 0;
};
ReadCounts ProcessReads() {
  ReadCounts r;
  std::ifstream in("/proc/self/io");
  std::string key;
  uint64_t value = 0;
  while (in >> key >> value) {
    if (key == "syscr:") r.calls = value;
    if (key == "rchar:") r.bytes = value;
  }
  return r;
}

// count directories of `entries` entries each, the first at 8 and every next
// one 12 bytes further, so that they overlap: every 12-byte cell holds an
// entry count and, two bytes on, the next-directory offset of the directory
// that ends there. The entries themselves are the cells' bytes.
std::vector<uint8_t> OverlappingDirectories(uint32_t count, uint32_t entries) {
  std::vector<uint8_t> b(8 + 12 * (size_t{count} + entries) + 16, 0);
  b[0] = 0x49;
  b[1] = 0x49;
  b[2] = 0x2A;
  Put32(b, 4, 8);
  for (size_t cell = 0; cell < count + entries; ++cell) {
    const size_t at = 8 + 12 * cell;
    Put16(b, at, entries);
    // The directory starting `entries` cells earlier ends here.
    if (cell >= entries && cell - entries + 1 < count) {
      Put32(b, at + 2, static_cast<uint32_t>(8 + 12 * (cell - entries + 1)));
    }
  }
  return b;
}

// One directory of 4096 DocumentName entries, each naming the same 1000 bytes.
std::vector<uint8_t> RepeatedTextEntries() {
  const uint32_t entries = 4096;
  std::vector<uint8_t> b(8 + 1000 + 2 + 12 * entries + 4, 'n');
  b[0] = 0x49;
  b[1] = 0x49;
  b[2] = 0x2A;
  b[3] = 0;
  const size_t dir = 8 + 1000;
  Put32(b, 4, static_cast<uint32_t>(dir));
  Put16(b, dir, entries);
  for (uint32_t i = 0; i < entries; ++i) {
    const size_t at = dir + 2 + 12 * i;
    Put16(b, at, 269);
    Put16(b, at + 2, 2);
    Put32(b, at + 4, 1000);
    Put32(b, at + 8, 8);
  }
  Put32(b, dir + 2 + 12 * entries, 0);
  return b;
}

// Directory bombs: however many entries the directories claim and however
// they overlap, a split reads no more than the file holds, in a few reads
// per directory. Counted by the kernel, so the bound holds whatever the code.
TEST_F(SplitTiffRawTest, DirectoryBombsCostNoMoreThanTheFileHolds) {
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    int names;  // page names made before the split ends
  };
  const Case cases[] = {
      // More entries than any real directory has: refused at its count.
      {"one directory of 65,535 entries", OverlappingDirectories(1, 65535), 0},
      {"3 overlapping directories of 65,535 entries", OverlappingDirectories(3, 65535), 0},
      // Within the entry cap, but each directory re-reads its neighbours'
      // bytes: the directories read may add up to the file's size, no more.
      {"60 overlapping directories of 4096 entries", OverlappingDirectories(60, 4096), 1},
      // The same text named by every entry is read once.
      {"4096 entries naming one text", RepeatedTextEntries(), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(Path("bomb.tif"), c.file);
    testing::internal::CaptureStdout();
    const ReadCounts before = ProcessReads();
    const int names = SplitTiffRaw(Path("bomb.tif").c_str(), Path("b").c_str());
    const ReadCounts after = ProcessReads();
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_EQ(names, c.names);
    EXPECT_LE(after.calls - before.calls, 64u);
    EXPECT_LE(after.bytes - before.bytes, 2 * c.file.size());
    EXPECT_FALSE(said.empty());  // the reason is told
    EXPECT_EQ(Files(), std::vector<std::string>{"bomb.tif"});
  }
}

// A page that cannot be written ends the split with -2, as the libtiff
// splitter reports it; the pages written before it stay.
TEST_F(SplitTiffRawTest, PageThatCannotBeWrittenEndsTheSplit) {
  const RawPage small = FullPage("doc", "2020:02:03 04:05:06");
  const RawPage large = FullPage("doc", "2020:02:03 04:05:06", std::vector<uint8_t>(256 * 1024, 0x5A));
  struct Case {
    const char* what;
    RawPage second;
    bool folderAtSecondName;
    long fileSizeLimit;  // RLIMIT_FSIZE of the splitting process; 0 none
  };
  const Case cases[] = {
      {"a folder at the second page's name", small, true, 0},
      {"the second page over the file size limit", large, false, 128 * 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Path("out"));
    fs::create_directory(Path("out"));
    if (c.folderAtSecondName) fs::create_directory(Path("out/xab.tif"));
    WriteBytes(Path("doc.tif"), BuildTiff({small, c.second, small}));
    // In a child process, so that the file size limit is its own.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (c.fileSizeLimit > 0) {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{static_cast<rlim_t>(c.fileSizeLimit), static_cast<rlim_t>(c.fileSizeLimit)};
        setrlimit(RLIMIT_FSIZE, &limit);
      }
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
      _exit(SplitTiffRaw(Path("doc.tif").c_str(), Path("out/x").c_str()) + 10);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status) - 10, -2);
    EXPECT_TRUE(fs::is_regular_file(Path("out/xaa.tif")));
    EXPECT_FALSE(fs::is_regular_file(Path("out/xab.tif")));
    EXPECT_FALSE(fs::exists(Path("out/xac.tif")));
    size_t entries = 0;  // no temporary left behind
    for (const auto& e : fs::directory_iterator(Path("out"))) {
      (void)e;
      ++entries;
    }
    EXPECT_EQ(entries, c.folderAtSecondName ? 2u : 1u);
  }
  // The reason is told.
  fs::remove_all(Path("out"));
  fs::create_directory(Path("out"));
  fs::create_directory(Path("out/xab.tif"));
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(SplitTiffRaw(Path("doc.tif").c_str(), Path("out/x").c_str()), -2);
  const std::string said = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("xab.tif"), std::string::npos) << said;
}

TEST(RawReads, LittleEndianValuesAndErrors) {
  char path[] = "/tmp/raw_readsXXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  const uint8_t bytes[] = {0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF};
  ASSERT_EQ(write(fd, bytes, sizeof bytes), static_cast<ssize_t>(sizeof bytes));
  int64_t pos = 0;
  EXPECT_EQ(ReadRawShort(fd, &pos), 0x1234);
  EXPECT_EQ(pos, 2);
  EXPECT_EQ(ReadRawLong(fd, &pos), 0x12345678);
  EXPECT_EQ(pos, 6);
  EXPECT_EQ(ReadRawLong(fd, &pos), 0xFFFFFFFFll);  // distinct from -1
  EXPECT_EQ(ReadRawLong(fd, &pos), -1);            // past the end
  EXPECT_EQ(pos, 10);
  pos = 9;
  EXPECT_EQ(ReadRawShort(fd, &pos), -1);  // one byte left
  EXPECT_EQ(pos, 9);
  pos = -5;
  EXPECT_EQ(ReadRawShort(fd, &pos), -1);
  EXPECT_EQ(pos, -5);
  close(fd);
  unlink(path);
}

// Writes a TIFF of `pages` 8-bit gray directories of 64 x 32 through libtiff:
// LZW strips of 8 rows, or 16 x 16 tiles; page p's pixel (x, y) is x + y + 40p.
void MakeTiff(const std::string& path, int pages, bool pageBit, bool tiled,
              uint16_t compression = COMPRESSION_LZW) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tif, nullptr);
  for (int p = 0; p < pages; ++p) {
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, pageBit ? FILETYPE_PAGE : 0);
    tiff_maker::SetGrayTags(tif, 64, 32, 8, PHOTOMETRIC_MINISBLACK, compression);
    TIFFSetField(tif, TIFFTAG_PAGENUMBER, p, pages);
    TIFFSetField(tif, TIFFTAG_DOCUMENTNAME, "split me");
    std::vector<uint8_t> px(64 * 32);
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 64; ++x) px[y * 64 + x] = static_cast<uint8_t>(x + y + 40 * p);
    if (tiled) {
      TIFFSetField(tif, TIFFTAG_TILEWIDTH, 16);
      TIFFSetField(tif, TIFFTAG_TILELENGTH, 16);
      std::vector<uint8_t> tile(16 * 16);
      for (int ty = 0; ty < 32; ty += 16)
        for (int tx = 0; tx < 64; tx += 16) {
          for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) tile[y * 16 + x] = px[(ty + y) * 64 + tx + x];
          ASSERT_GE(TIFFWriteTile(tif, tile.data(), tx, ty, 0, 0), 0);
        }
    } else {
      TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 8);
      for (int y = 0; y < 32; ++y) ASSERT_EQ(TIFFWriteScanline(tif, &px[y * 64], y, 0), 1);
    }
    ASSERT_TRUE(TIFFWriteDirectory(tif));
  }
  TIFFClose(tif);
}

// The raw (still compressed) strips or tiles of every directory.
std::vector<std::vector<uint8_t>> RawChunks(const std::string& path, int directory) {
  std::vector<std::vector<uint8_t>> chunks;
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (tif == nullptr) return chunks;
  if (TIFFSetDirectory(tif, static_cast<tdir_t>(directory))) {
    const bool tiled = TIFFIsTiled(tif);
    const uint32_t n = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    std::vector<uint8_t> chunk(1 << 16);
    for (uint32_t i = 0; i < n; ++i) {
      const tmsize_t got = tiled ? TIFFReadRawTile(tif, i, chunk.data(), chunk.size())
                                 : TIFFReadRawStrip(tif, i, chunk.data(), chunk.size());
      chunks.emplace_back(chunk.begin(), chunk.begin() + (got < 0 ? 0 : got));
    }
  }
  TIFFClose(tif);
  return chunks;
}

// Runs the splitters with the folder as the current one, so that the default
// prefix's files land there.
class SplitTiffPagesTest : public TempDir {
 protected:
  void SetUp() override {
    TempDir::SetUp();
    previous_ = fs::current_path();
    fs::current_path(dir_);
  }
  void TearDown() override {
    fs::current_path(previous_);
    TempDir::TearDown();
  }
  fs::path previous_;
};

TEST_F(SplitTiffPagesTest, PagesCopiedWithTheirCompressedData) {
  struct Case {
    const char* what;
    bool tiled;
  };
  for (const Case& c : {Case{"strips", false}, Case{"tiles", true}}) {
    SCOPED_TRACE(c.what);
    MakeTiff("doc.tif", 3, true, c.tiled);
    ASSERT_EQ(SplitTiffPages("doc.tif", ""), 3);
    EXPECT_EQ(Files(), (std::vector<std::string>{"doc.tif", "xaa.tif", "xab.tif", "xac.tif"}));
    const char* names[] = {"xaa.tif", "xab.tif", "xac.tif"};
    for (int p = 0; p < 3; ++p) {
      const auto chunks = RawChunks(names[p], 0);
      ASSERT_EQ(chunks.size(), c.tiled ? 8u : 4u);
      EXPECT_EQ(chunks, RawChunks("doc.tif", p)) << p;  // not re-encoded
      TIFF* tif = TIFFOpen(names[p], "r");
      ASSERT_NE(tif, nullptr);
      uint16_t page = 0, total = 0, compression = 0;
      const char* doc = nullptr;
      EXPECT_TRUE(TIFFGetField(tif, TIFFTAG_PAGENUMBER, &page, &total));
      EXPECT_EQ(page, p);
      TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
      EXPECT_EQ(compression, COMPRESSION_LZW);
      ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_DOCUMENTNAME, &doc));
      EXPECT_STREQ(doc, "split me");
      EXPECT_EQ(TIFFNumberOfDirectories(tif), 1);
      TIFFClose(tif);
    }
    for (const char* n : names) fs::remove(n);
  }
  // A caller's prefix.
  MakeTiff("doc.tif", 3, true, false);
  ASSERT_EQ(SplitTiffPages("doc.tif", "page_"), 3);
  EXPECT_EQ(Files(), (std::vector<std::string>{"doc.tif", "page_aa.tif", "page_ab.tif",
                                               "page_ac.tif"}));
}

// Copying strips prints no counts of its own: the only lines are the
// progress lines naming the pages.
TEST_F(SplitTiffPagesTest, StripCopiesPrintNothing) {
  MakeTiff("doc.tif", 3, true, false);
  testing::internal::CaptureStderr();
  const int pages = SplitTiffDirectories("doc.tif", "q");
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(pages, 3);
  EXPECT_EQ(said, "writing page qaa.tif\nwriting page qab.tif\nwriting page qac.tif\n");
}

// A page whose tags claim a strip of 10 GB decoded, in a file of a few
// hundred bytes: its raw strip is copied through a buffer the size of what
// the file holds, so the split succeeds within an address space of 1 GB.
// (Not under AddressSanitizer, whose shadow memory needs more.)
TEST_F(SplitTiffPagesTest, ClaimedStripSizeIsNeverAllocated) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "an address-space limit and AddressSanitizer do not mix";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "an address-space limit and AddressSanitizer do not mix";
#endif
#endif
  RawPage page;
  page.strip = {0x80, 0x00, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01, 0x00, 0x40};
  page.entries = {Long(254, 2),      Long(256, 100000), Long(257, 100000), Short(258, 8),
                  Short(259, 5),     Short(262, 1),     Long(273, 0),      Short(277, 1),
                  Long(278, 100000), Long(279, 10)};
  WriteBytes("claims.tif", BuildTiff({page}));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit limit{rlim_t{1} << 30, rlim_t{1} << 30};
    setrlimit(RLIMIT_AS, &limit);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDERR_FILENO);
    _exit(SplitTiffPages("claims.tif", "c") + 10);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status) - 10, 1);
  EXPECT_EQ(RawChunks("caa.tif", 0), RawChunks("claims.tif", 0));
}

// A 3-channel colour TIFF of 40 x 20 without the page bit.
void MakeColourTiff(const std::string& path) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tif, nullptr);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 40);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 20);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 20);
  std::vector<uint8_t> row(40 * 3);
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 40; ++x) {
      row[x * 3] = static_cast<uint8_t>(x * 6);
      row[x * 3 + 1] = static_cast<uint8_t>(y * 12);
      row[x * 3 + 2] = 90;
    }
    ASSERT_EQ(TIFFWriteScanline(tif, row.data(), y, 0), 1);
  }
  TIFFClose(tif);
}

TEST_F(SplitTiffPagesTest, APictureThatIsNoPageBecomesOneFaxPage) {
  for (bool colour : {false, true}) {
    SCOPED_TRACE(colour ? "colour" : "gray");
    if (colour) {
      MakeColourTiff("photo.tif");
    } else {
      MakeTiff("photo.tif", 1, false, false);
    }
    ASSERT_EQ(SplitTiffPages("photo.tif", nullptr), 1);
    EXPECT_EQ(Files(), (std::vector<std::string>{"photo.tif", "xaa.tif"}));
    TIFF* tif = TIFFOpen("xaa.tif", "r");
    ASSERT_NE(tif, nullptr);
    uint16_t compression = 0, bits = 0, samples = 0;
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    EXPECT_EQ(compression, COMPRESSION_CCITTFAX3);
    EXPECT_EQ(bits, 1);
    EXPECT_EQ(samples, 1);
    TIFFClose(tif);
    fs::remove("xaa.tif");
  }
  EXPECT_EQ(SplitTiffPages("missing.tif", nullptr), 0);
}

// A picture that is no page, whose every fax row warns as it is read for
// the conversion, is refused as unreadable (damaged) in a few lines, not one
// a row, and leaves no page file.
TEST_F(SplitTiffPagesTest, APictureWhoseFaxRowsAllWarnIsRefusedInAFewLines) {
  ASSERT_TRUE(tiff_maker::WriteFaxRows("eol.tif", 8, 20000, 64, true));
  testing::internal::CaptureStderr();
  const int pages = SplitTiffPages("eol.tif", nullptr);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(pages, 0);  // its picture cannot be read
  EXPECT_LE(std::count(said.begin(), said.end(), '\n'), 8) << said.substr(0, 2000);
  EXPECT_EQ(Files(), std::vector<std::string>{"eol.tif"});
}

TEST_F(SplitTiffPagesTest, RefusalsAndFailures) {
  // Page files never replace the document: splitting xaa.tif with the
  // default prefix in its own folder stops before writing.
  MakeTiff("xaa.tif", 2, true, false);
  const std::vector<uint8_t> before = ReadBytes("xaa.tif");
  EXPECT_EQ(SplitTiffDirectories("xaa.tif", ""), -2);
  EXPECT_EQ(SplitTiffRaw("xaa.tif", ""), 2);  // its pages have several strips: refused
  EXPECT_EQ(ReadBytes("xaa.tif"), before);
  // Pages the raw splitter takes: the first would be the document itself.
  const RawPage p = FullPage("doc", "2020:02:03 04:05:06");
  WriteBytes("xaa.tif", BuildTiff({p, p}));
  const std::vector<uint8_t> raw = ReadBytes("xaa.tif");
  testing::internal::CaptureStdout();
  EXPECT_EQ(SplitTiffRaw("xaa.tif", ""), -2);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(ReadBytes("xaa.tif"), raw);
  EXPECT_FALSE(fs::exists("xab.tif"));
  // JPEG-compressed pages cannot be copied without their tables.
  MakeTiff("jpeg.tif", 1, true, false, COMPRESSION_JPEG);
  EXPECT_EQ(SplitTiffDirectories("jpeg.tif", "j"), -1);
  EXPECT_FALSE(fs::exists("jaa.tif"));
  // A folder that does not exist: the output cannot be created.
  MakeTiff("doc.tif", 2, true, false);
  EXPECT_EQ(SplitTiffDirectories("doc.tif", "no/such/folder/p"), -2);
  EXPECT_EQ(SplitTiffDirectories("missing.tif", "m"), 0);
  // A prefix too long for the name buffer.
  EXPECT_EQ(SplitTiffDirectories("doc.tif", std::string(2000, 'p').c_str()), -2);
}

// Page names are the splitter's own: a link planted at one (to a file outside
// the folder, or to a name that does not exist yet) is replaced as a
// directory entry by the page, never written through, by both splitters and
// by the one-page conversion.
TEST_F(SplitTiffPagesTest, LinksPlantedAtPageNamesAreReplacedNotWrittenThrough) {
  struct Case {
    const char* what;
    int pages;
    int (*split)(const char*, const char*);
    void (*make)(const std::string&);
  };
  const Case cases[] = {
      {"pages copied through libtiff", 2, SplitTiffPages,
       [](const std::string& path) { MakeTiff(path, 2, true, false); }},
      {"a picture converted to one fax page", 1, SplitTiffPages,
       [](const std::string& path) { MakeTiff(path, 1, false, false); }},
      {"raw split", 2, SplitTiffRaw,
       [](const std::string& path) {
         const RawPage p = FullPage("doc", "2020:02:03 04:05:06");
         WriteBytes(path, BuildTiff({p, p}));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all("out");
    fs::create_directory("out");
    WriteBytes("victim.txt", {'k', 'e', 'e', 'p'});
    fs::remove("created.txt");
    fs::create_symlink("../victim.txt", "out/xaa.tif");
    fs::create_symlink("../created.txt", "out/xab.tif");  // dangling
    c.make("doc.tif");

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int result = c.split("doc.tif", "out/x");
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, c.pages);

    EXPECT_EQ(ReadBytes("victim.txt"), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
    EXPECT_FALSE(fs::exists("created.txt"));
    const char* names[] = {"out/xaa.tif", "out/xab.tif"};
    for (int p = 0; p < c.pages; ++p) {
      SCOPED_TRACE(names[p]);
      EXPECT_FALSE(fs::is_symlink(names[p]));
      EXPECT_TRUE(fs::is_regular_file(names[p]));
      EXPECT_EQ(ImageFileType(names[p]), IMG_TIFF);
    }
    // Nothing else in the folder: no temporary file is left behind.
    size_t entries = 0;
    for (const auto& e : fs::directory_iterator("out")) {
      (void)e;
      ++entries;
    }
    EXPECT_EQ(entries, 2u);
  }
}

// A bilevel document of `pages` fax pages of 64 x 48, coded as the
// compression says, in strips of 16 rows; page p's pixel (x, y) is black
// where (x + y + p) % 5 == 0.
void MakeFaxTiff(const std::string& path, int pages, uint16_t compression) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tif, nullptr);
  for (int p = 0; p < pages; ++p) {
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    tiff_maker::SetGrayTags(tif, 64, 48, 1, PHOTOMETRIC_MINISWHITE, compression);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 16);
    TIFFSetField(tif, TIFFTAG_PAGENUMBER, p, pages);
    std::vector<uint8_t> row(8);
    for (int y = 0; y < 48; ++y) {
      std::fill(row.begin(), row.end(), 0);
      for (int x = 0; x < 64; ++x) {
        if ((x + y + p) % 5 == 0) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      }
      ASSERT_EQ(TIFFWriteScanline(tif, row.data(), y, 0), 1);
    }
    ASSERT_TRUE(TIFFWriteDirectory(tif));
  }
  TIFFClose(tif);
}

// Every strip or tile of a directory decoded by libtiff, one after another;
// empty when the directory cannot be read or a chunk cannot be decoded.
std::vector<uint8_t> DecodedChunks(const std::string& path, int directory) {
  std::vector<uint8_t> all;
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (tif == nullptr) return all;
  bool ok = TIFFSetDirectory(tif, static_cast<tdir_t>(directory)) != 0;
  const bool tiled = TIFFIsTiled(tif);
  const uint32_t n = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
  const tmsize_t size = tiled ? TIFFTileSize(tif) : TIFFStripSize(tif);
  std::vector<uint8_t> chunk(static_cast<size_t>(size > 0 ? size : 1));
  for (uint32_t i = 0; ok && i < n; ++i) {
    const tmsize_t got = tiled ? TIFFReadEncodedTile(tif, i, chunk.data(), size)
                               : TIFFReadEncodedStrip(tif, i, chunk.data(), size);
    ok = got > 0;
    if (ok) all.insert(all.end(), chunk.begin(), chunk.begin() + got);
  }
  TIFFClose(tif);
  return ok ? all : std::vector<uint8_t>{};
}

// Bytes this process has handed to write calls so far (every file, the
// temporaries of pages included).
uint64_t BytesWrittenByThisProcess() {
  std::ifstream in("/proc/self/io");
  std::string key;
  uint64_t value = 0;
  while (in >> key >> value) {
    if (key == "wchar:") return value;
  }
  ADD_FAILURE() << "no write count in /proc/self/io";
  return 0;
}

// What a split wrote, with its result and the reasons it gave.
struct SplitRun {
  int result = 0;
  uint64_t written = 0;
  std::string said;
};

SplitRun SplitCounted(const std::string& source, const char* prefix) {
  SplitRun run;
  testing::internal::CaptureStderr();
  const uint64_t before = BytesWrittenByThisProcess();
  run.result = SplitTiffPages(source.c_str(), prefix);
  run.written = BytesWrittenByThisProcess() - before;
  run.said = testing::internal::GetCapturedStderr();
  return run;
}

// A document's pages copy what the document holds for them, no more: pages
// whose many strips all point at one stretch would write it once per strip
// (pages x strips x stretch) and are refused before anything of theirs is
// written, while real documents, fax or not, split into pages that decode
// to what their source pages decode to. Whatever the document, the split
// writes at most four times its size.
TEST_F(SplitTiffPagesTest, PagesCopyWhatTheDocumentHoldsForThem) {
  // Three pages of 100 one-row PackBits strips, every strip of every page
  // pointing at one stretch of 4 KB: the row, then bytes the strip's count
  // takes in.
  tiff_maker::SharedStrips shared;
  shared.width = 100;
  shared.height = 100;
  shared.compression = COMPRESSION_PACKBITS;
  shared.region = 4096;
  shared.pages = 3;
  // The same pages with a copy of the stretch for each strip: the first page
  // holds its strips, the second would copy the first one's again.
  tiff_maker::SharedStrips ownedByTheFirst = shared;
  ownedByTheFirst.copies = 100;
  struct Case {
    const char* what;
    std::function<void(const std::string&)> make;
    int result;
    int pagesWritten;
    bool tiled;  // the library's reader takes strips only
  };
  const Case cases[] = {
      {"three pages of strips sharing one stretch",
       [&](const std::string& path) { WriteBytes(path, tiff_maker::SharedStripTiff(shared)); }, -1, 0, false},
      {"pages sharing the first page's strips",
       [&](const std::string& path) { WriteBytes(path, tiff_maker::SharedStripTiff(ownedByTheFirst)); }, -1, 1,
       false},
      {"a real document of LZW strips", [](const std::string& path) { MakeTiff(path, 3, true, false); }, 3, 3,
       false},
      {"a real document of tiles", [](const std::string& path) { MakeTiff(path, 3, true, true); }, 3, 3, true},
      {"a real Group 3 fax document",
       [](const std::string& path) { MakeFaxTiff(path, 3, COMPRESSION_CCITTFAX3); }, 3, 3, false},
      {"a real Group 4 fax document",
       [](const std::string& path) { MakeFaxTiff(path, 3, COMPRESSION_CCITTFAX4); }, 3, 3, false},
  };
  const char* names[] = {"out/xaa.tif", "out/xab.tif", "out/xac.tif"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all("out");
    fs::create_directory("out");
    c.make("doc.tif");
    const uint64_t size = fs::file_size("doc.tif");
    const SplitRun run = SplitCounted("doc.tif", "out/x");
    EXPECT_EQ(run.result, c.result) << run.said;
    EXPECT_LE(run.written, 4 * size) << "a document of " << size << " bytes";
    std::vector<std::string> expected;
    for (int p = 0; p < c.pagesWritten; ++p) expected.push_back(fs::path(names[p]).filename());
    std::vector<std::string> made;
    for (const auto& e : fs::directory_iterator("out")) made.push_back(e.path().filename());
    std::sort(made.begin(), made.end());
    EXPECT_EQ(made, expected);  // no temporary left behind either
    for (int p = 0; p < c.pagesWritten; ++p) {
      SCOPED_TRACE(names[p]);
      const std::vector<uint8_t> page = DecodedChunks(names[p], 0);
      EXPECT_FALSE(page.empty());
      EXPECT_EQ(page, DecodedChunks("doc.tif", p));
      int w = 0, h = 0;
      uint16_t ch = 0;
      image_test::Buffer picture(ReadImageFile(names[p], &w, &h, &ch));
      EXPECT_EQ(picture != nullptr, !c.tiled);
    }
    if (c.result == -1) {
      // The refused page is named, with why.
      EXPECT_NE(run.said.find(std::string(names[c.pagesWritten]) + ": not written"), std::string::npos)
          << run.said;
    }
  }
}

// The split against a model, over random documents (seeded): a few
// stretches of random sizes, pages of random strip counts, each strip
// pointing at a random stretch, so that strips share within a page and
// across pages. The pages are written in order while what they copy (their
// strips and strip tables) fits what the document holds; the first page that would pass it is refused
// (-1) and the split ends there; every page written holds its source page's
// strips unchanged; and the split writes at most four times the document.
TEST_F(SplitTiffPagesTest, RandomSharingNeverCopiesMoreThanTheDocumentHolds) {
  std::mt19937 random(20261218);
  const auto pick = [&random](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    // The document: header, stretches, then each page's directory and strip
    // arrays; PackBits strips are copied, never decoded.
    std::vector<std::vector<uint8_t>> stretches(static_cast<size_t>(pick(1, 8)));
    for (auto& stretch : stretches) stretch.assign(static_cast<size_t>(pick(1, 3000)), static_cast<uint8_t>(pick(0, 255)));
    std::vector<uint8_t> f = {'I', 'I', 42, 0, 0, 0, 0, 0};
    std::vector<uint32_t> stretchAt;
    for (const auto& stretch : stretches) {
      stretchAt.push_back(static_cast<uint32_t>(f.size()));
      f.insert(f.end(), stretch.begin(), stretch.end());
    }
    const int pages = pick(1, 4);
    std::vector<uint64_t> pageData;
    size_t previousNextAt = 4;
    for (int p = 0; p < pages; ++p) {
      if (f.size() % 2) f.push_back(0);
      Put32(f, previousNextAt, static_cast<uint32_t>(f.size()));
      const uint32_t strips = static_cast<uint32_t>(pick(1, 6));
      std::vector<uint32_t> offsets, counts;
      uint64_t data = 0;
      for (uint32_t i = 0; i < strips; ++i) {
        const size_t which = static_cast<size_t>(pick(0, static_cast<int>(stretches.size()) - 1));
        offsets.push_back(stretchAt[which]);
        counts.push_back(static_cast<uint32_t>(stretches[which].size()));
        data += stretches[which].size();
      }
      // Several strips: the page's own two tables of four bytes a strip.
      if (strips > 1) data += 8 * strips;
      pageData.push_back(data);
      const size_t dir = f.size();
      const uint16_t entries = 10;
      const uint32_t arraysAt = static_cast<uint32_t>(dir + 2 + 12 * entries + 4);
      f.resize(dir + 2 + 12 * entries + 4 + (strips > 1 ? 8 * strips : 0), 0);
      Put16(f, dir, entries);
      size_t at = dir + 2;
      const auto entry = [&](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
        Put16(f, at, tag);
        Put16(f, at + 2, type);
        Put32(f, at + 4, count);
        Put32(f, at + 8, value);
        at += 12;
      };
      entry(254, 4, 1, FILETYPE_PAGE);
      entry(256, 4, 1, 8);
      entry(257, 4, 1, strips);
      entry(258, 3, 1, 8);
      entry(259, 3, 1, COMPRESSION_PACKBITS);
      entry(262, 3, 1, PHOTOMETRIC_MINISBLACK);
      entry(273, 4, strips, strips > 1 ? arraysAt : offsets[0]);
      entry(277, 3, 1, 1);
      entry(278, 4, 1, 1);
      entry(279, 4, strips, strips > 1 ? arraysAt + 4 * strips : counts[0]);
      previousNextAt = at;
      for (uint32_t i = 0; strips > 1 && i < strips; ++i) {
        Put32(f, arraysAt + 4 * i, offsets[i]);
        Put32(f, arraysAt + 4 * strips + 4 * i, counts[i]);
      }
    }
    fs::remove_all("out");
    fs::create_directory("out");
    WriteBytes("doc.tif", f);
    // The model: pages are written while what they copy fits what is left.
    int expected = 0;
    uint64_t left = f.size();
    while (expected < pages && pageData[static_cast<size_t>(expected)] <= left) {
      left -= pageData[static_cast<size_t>(expected)];
      ++expected;
    }
    const SplitRun run = SplitCounted("doc.tif", "out/x");
    EXPECT_EQ(run.result, expected < pages ? -1 : pages) << run.said;
    EXPECT_LE(run.written, 4 * f.size());
    for (int p = 0; p < pages; ++p) {
      const std::string name = std::string("out/xa") + static_cast<char>('a' + p) + ".tif";
      ASSERT_EQ(fs::exists(name), p < expected) << name;
      if (p < expected) {
        EXPECT_EQ(RawChunks(name, 0), RawChunks("doc.tif", p)) << name;
      }
    }
  }
}

// The raw strips of the first `count` directories of a file, read in one
// pass through them.
std::vector<std::vector<std::vector<uint8_t>>> RawStripsOfDirectories(const std::string& path, int count) {
  std::vector<std::vector<std::vector<uint8_t>>> all;
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (tif == nullptr) return all;
  std::vector<uint8_t> chunk(1 << 16);
  do {
    all.emplace_back();
    for (uint32_t i = 0; i < TIFFNumberOfStrips(tif); ++i) {
      const tmsize_t got = TIFFReadRawStrip(tif, i, chunk.data(), static_cast<tmsize_t>(chunk.size()));
      all.back().emplace_back(chunk.begin(), chunk.begin() + (got < 0 ? 0 : got));
    }
  } while (static_cast<int>(all.size()) < count && TIFFReadDirectory(tif));
  TIFFClose(tif);
  return all;
}

// The colour map of the first directory of a file, red then green then
// blue; empty when it has none.
std::vector<uint16_t> ColourMapOf(const std::string& path) {
  std::vector<uint16_t> map;
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (tif == nullptr) return map;
  uint16_t bits = 0;
  uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
  TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  if (bits <= 16 && TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue)) {
    const size_t n = size_t{1} << bits;
    for (const uint16_t* channel : {red, green, blue}) map.insert(map.end(), channel, channel + n);
  }
  TIFFClose(tif);
  return map;
}

// Pages that point at one value stored once. Strip tables that every page
// shares are counted with what the pages copy, so such a document is
// refused as soon as its pages have copied what it holds; a colour map that every page
// shares is held once but copied into each page file, and a document of
// such pages splits whole, each page with its map, while a 16-bit map
// (384 KB) shared by hundreds of one-pixel pages writes a bounded multiple
// of the document. The same documents stored honestly, a value for each
// page, split whole as before.
TEST_F(SplitTiffPagesTest, PagesThatPointAtOneStoredValue) {
  using tiff_pages_maker::PalettePages;
  using tiff_pages_maker::StripTablePages;
  struct Case {
    const char* what;
    std::vector<uint8_t> document;
    int result;
    int fewestPages;  // page files written
    int mostPages;
    uint16_t mapBits;  // 0: no colour map
    // Bytes the split may write: `perByte` times the document and `slack`.
    uint64_t perByte;
    uint64_t slack;
  };
  const uint64_t kMB = 1 << 20;
  const Case cases[] = {
      {"20 pages sharing one pair of strip tables", StripTablePages(20, 2000, true), -1, 1, 2, 0, 2, 0},
      {"the same, big-endian", StripTablePages(20, 2000, true, true), -1, 1, 2, 0, 2, 0},
      {"20 pages with strip tables of their own", StripTablePages(20, 2000, false), 20, 20, 20, 0, 2, 0},
      {"200 palette pages sharing one map", PalettePages(200, 32, 8, true), 200, 200, 200, 8, 3, kMB},
      {"200 palette pages with a map each", PalettePages(200, 32, 8, false), 200, 200, 200, 8, 2, 0},
      {"a 16-bit map shared by 300 one-pixel pages", PalettePages(300, 1, 16, true), -1, 2, 299, 16, 3, kMB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all("out");
    fs::create_directory("out");
    WriteBytes("doc.tif", c.document);
    const uint64_t size = c.document.size();
    const SplitRun run = SplitCounted("doc.tif", "out/x");
    EXPECT_EQ(run.result, c.result) << run.said.substr(run.said.size() > 400 ? run.said.size() - 400 : 0);
    EXPECT_LE(run.written, c.perByte * size + c.slack) << "a document of " << size << " bytes";
    std::vector<std::string> made;
    for (const auto& e : fs::directory_iterator("out")) made.push_back(e.path().filename());
    std::sort(made.begin(), made.end());
    const int pages = static_cast<int>(made.size());
    EXPECT_GE(pages, c.fewestPages);
    EXPECT_LE(pages, c.mostPages);
    // One line a page written, and the reason for the page refused.
    const auto lines = static_cast<int>(std::count(run.said.begin(), run.said.end(), '\n'));
    EXPECT_EQ(lines, pages + (c.result < 0 ? 1 : 0)) << run.said.substr(0, 400);
    const std::vector<uint16_t> map = c.mapBits > 0 ? tiff_pages_maker::PaletteMap(c.mapBits) : std::vector<uint16_t>{};
    const auto source = RawStripsOfDirectories("doc.tif", pages);
    ASSERT_GE(static_cast<int>(source.size()), pages);
    // The first pages of the document, in order: xaa .. xaz, xba ...
    for (int p = 0; p < pages; ++p) {
      char name[32];
      std::snprintf(name, sizeof name, "out/x%c%c.tif", 'a' + p / 26, 'a' + p % 26);
      EXPECT_EQ(made[static_cast<size_t>(p)], std::string(name + 4));
      SCOPED_TRACE(name);
      const auto chunks = RawChunks(name, 0);
      EXPECT_FALSE(chunks.empty());
      EXPECT_EQ(chunks, source[static_cast<size_t>(p)]);
      EXPECT_EQ(ColourMapOf(name), map);
      if (HasFailure()) break;
    }
  }
}

// Pages that claim 65,535 samples a pixel, each holding BitsPerSample,
// MinSampleValue and MaxSampleValue as one value in its entry: a page file
// writes each of them once per sample (128 KB each), so they count with
// every value a page copies. Such a document is refused once those copies
// pass their bound, rather than writing 400 KB for each page of 160 bytes.
TEST_F(SplitTiffPagesTest, ValuesWrittenOncePerSampleCountWithThePageCopies) {
  std::vector<RawPage> pages;
  for (int p = 0; p < 40; ++p) {
    // One PackBits byte a page: copied, never decoded.
    pages.push_back({{Long(254, 2), Long(256, 1), Long(257, 1), Short(258, 8), Short(259, 32773), Short(262, 1),
                      Long(273, 0), Short(277, 65535), Long(278, 1), Long(279, 2), Short(280, 0), Short(281, 255)},
                     {0, 7}});
  }
  WriteBytes("doc.tif", BuildTiff(pages));
  const uint64_t size = fs::file_size("doc.tif");
  fs::create_directory("out");
  const SplitRun run = SplitCounted("doc.tif", "out/x");
  EXPECT_EQ(run.result, -1) << run.said.substr(run.said.size() > 400 ? run.said.size() - 400 : 0);
  EXPECT_NE(run.said.find("not written"), std::string::npos);
  EXPECT_LE(run.written, 3 * size + (uint64_t{1} << 20)) << "a document of " << size << " bytes";
  // The pages written are whole: each holds its strip.
  EXPECT_TRUE(fs::exists("out/xaa.tif"));
  EXPECT_EQ(RawChunks("out/xaa.tif", 0), RawStripsOfDirectories("doc.tif", 1)[0]);
}

// A page file that cannot be written to the end (the splitting process may
// write no file of more than 4 KB; the page's strip tables alone take 16 KB)
// is never put in place: the split says why and ends with -1.
TEST_F(SplitTiffPagesTest, APageThatCannotBeWrittenWholeIsNotPutInPlace) {
  WriteBytes("doc.tif", tiff_pages_maker::StripTablePages(2, 2000, false));
  fs::create_directory("out");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDERR_FILENO);
    _exit(SplitTiffPages("doc.tif", "out/x") + 10);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status) - 10, -1);
  EXPECT_TRUE(fs::is_empty("out"));  // no page, no temporary
}

// The raw splitter copies a page's texts into its file: texts that every
// page points at count once against what the document holds and their
// further copies against a bound of their own, so that a document whose
// pages share its name splits whole, while 2,028 pages sharing texts of 1 KB
// cannot write 2 KB a page (4.7 MB from 165 KB). The fixed part of a page
// file (directory and resolutions, under 300 bytes) comes with every page.
TEST_F(SplitTiffPagesTest, RawPagesThatPointAtOneText) {
  struct Case {
    const char* what;
    uint32_t pages;
    uint32_t text;
    bool whole;  // every page written
  };
  const Case cases[] = {
      {"300 pages sharing a name and date of 40 bytes", 300, 40, true},
      {"2028 pages sharing a name and date of 1 KB", 2028, RAW_TEXT_SIZE, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all("out");
    fs::create_directory("out");
    const std::vector<uint8_t> doc = tiff_pages_maker::TextPages(c.pages, c.text, true);
    WriteBytes("out/doc.tif", doc);
    fs::current_path("out");
    testing::internal::CaptureStdout();
    const uint64_t before = BytesWrittenByThisProcess();
    const int names = SplitTiffRaw("doc.tif", "");
    const uint64_t written = BytesWrittenByThisProcess() - before;
    const std::string said = testing::internal::GetCapturedStdout();
    fs::current_path("..");
    EXPECT_EQ(names, static_cast<int>(c.pages));
    EXPECT_LE(written, 3 * doc.size() + (1 << 20) + 300 * c.pages) << "a document of " << doc.size() << " bytes";
    const bool first = fs::exists("out/xaa.tif");
    // The last page's name: the default prefix steps x, y, z every 676 files.
    const uint32_t n = c.pages - 1;
    const std::string lastName = std::string("out/") + static_cast<char>('x' + n / 676) +
                                 static_cast<char>('a' + n % 676 / 26) + static_cast<char>('a' + n % 26) + ".tif";
    const bool last = fs::exists(lastName);
    EXPECT_TRUE(first);
    EXPECT_EQ(last, c.whole) << said.substr(0, 200);
    if (first) {
      const std::vector<uint8_t> page = ReadBytes("out/xaa.tif");
      ASSERT_GE(page.size(), 242 + size_t{c.text});
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(&page[242]), c.text - 1), std::string(c.text - 1, 'n'));
    }
  }
}

// A pipe as the document is refused at once by both splitters, never waited
// on for a writer that does not come. Each call runs in a child process with
// an alarm, so that a split that blocks ends as a failed test, not a hung run.
TEST_F(SplitTiffPagesTest, PipeAsTheDocumentIsRefusedWithoutWaiting) {
  ASSERT_EQ(mkfifo("doc.tif", 0600), 0);
  struct Case {
    const char* what;
    int (*split)(const char*, const char*);
  };
  const Case cases[] = {
      {"SplitTiffPages", SplitTiffPages},
      {"SplitTiffDirectories", SplitTiffDirectories},
      {"SplitTiffRaw", SplitTiffRaw},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EXIT(
        {
          alarm(20);
          _exit(c.split("doc.tif", "p") == 0 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EQ(Files(), std::vector<std::string>{"doc.tif"});
  }
}

}  // namespace
