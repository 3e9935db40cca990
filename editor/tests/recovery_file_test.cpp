// The recovery file: every field round-trips; damage that makes the pictures
// unreadable deletes the file; stray values beside whole pictures are brought
// into range and the pictures restored.
#include "editor/recovery_file.h"
#include "editor/screen_names.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace editor {
namespace {

namespace fs = std::filesystem;

// Saves a symbol store and the screen's state to a recovery file, alters chosen bytes where a test
// needs damage, and loads the result into a fresh store. The tests pin the layout by absolute
// offsets: 24 bytes of magic, the store block, four 32-bit fields (count copy, current cell, size
// index, name length) and the name's bytes. A change of format therefore moves the offsets
// throughout. The folder carries the process id and is removed after each test, so no test finds a
// file left by another.
class RecoveryFileTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("editor_recovery_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    path_ = (dir_ / kRecoveryFileName).string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::vector<std::uint8_t> Bytes() {
    std::ifstream f(path_, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
  }
  // Replaces the whole file; the stream closes on return, so a load right after it sees all the
  // bytes.
  void Put(const std::vector<std::uint8_t>& b) {
    std::ofstream f(path_, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  }
  // Writes the low byte first, as the file stores its integers: 1000 becomes E8 03 00 00. The cast
  // to unsigned gives negative values their two's complement bytes. The caller must leave four
  // bytes from `at`.
  static void PutInt(std::vector<std::uint8_t>& b, std::size_t at, std::int32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i));
  }

  fs::path dir_;
  std::string path_;
};

// Needs an empty store: position 99 is past the end, so symbol k lands in slot k, where SetValues
// then finds it. Each symbol is one flat value, 30 + k, so a single byte tells which symbol came
// back. A failed assertion ends only this helper, not the calling test.
void AddSymbols(CSymbolScreen& s, int n) {
  for (int k = 0; k < n; ++k) {
    std::vector<std::uint8_t> sym(kSymbolBytes, static_cast<std::uint8_t>(30 + k));
    ASSERT_EQ(s.InsertSymbol(sym.data(), 48, 48, 3, 99), 0);
    s.SetValues(k, -5 - k, 10 + k, 20 + k, 30 + k);
  }
}

TEST_F(RecoveryFileTest, EveryFieldRoundTrips) {
  CSymbolScreen s;
  AddSymbols(s, 3);
  ASSERT_EQ(SaveRecoveryFile(path_, s, RecoveryState{3, 14, 2, "Bird", false}), 0);
  // 24 + 1,475,592 + 16 + 4.
  EXPECT_EQ(fs::file_size(path_), 1475636u);
  const auto b = Bytes();
  EXPECT_EQ(std::string(b.begin(), b.begin() + 24), "SigilCrafterTempFile0150");
  // Each of these values is under 256, so the lowest byte of its field is enough to check it.
  EXPECT_EQ(b[1475620], 14);
  EXPECT_EQ(b[1475624], 2);
  EXPECT_EQ(b[1475628], 4);
  EXPECT_EQ(std::string(b.end() - 4, b.end()), "Bird");

  CSymbolScreen t;
  RecoveryState st;
  ASSERT_EQ(LoadRecoveryFile(path_, t, &st), 0);
  EXPECT_EQ(t.GetCount(), 3);
  EXPECT_EQ(t.IsModified(), 1);
  // Expected values follow from AddSymbols: symbol 2 has pixels 30 + 2 and brightness -5 - 2, and
  // symbol 1 has soften 30 + 1.
  EXPECT_EQ(t.GetSymbol(2, nullptr, nullptr, kBaseStrip)[0], 32);
  EXPECT_EQ(t.Brightness(2), -7);
  EXPECT_EQ(t.Soften(1), 31);
  EXPECT_EQ(st.count_copy, 3);
  EXPECT_EQ(st.current_cell, 14);
  EXPECT_EQ(st.size_index, 2);
  EXPECT_EQ(st.name, "Bird");
  EXPECT_TRUE(st.name_restored);
  EXPECT_TRUE(fs::exists(path_));  // kept until the next normal close
}

TEST_F(RecoveryFileTest, EmptyNameLeavesTheNameFieldAlone) {
  CSymbolScreen s;
  ASSERT_EQ(SaveRecoveryFile(path_, s, RecoveryState{0, 0, 3, "", false}), 0);
  // The file ends right after the name length field: 1,475,636 less the four bytes of "Bird".
  EXPECT_EQ(fs::file_size(path_), 1475632u);
  CSymbolScreen t;
  RecoveryState st;
  // Text already in the field before the load shows that an empty saved name does not overwrite
  // it.
  st.name = "typed";
  ASSERT_EQ(LoadRecoveryFile(path_, t, &st), 0);
  EXPECT_FALSE(st.name_restored);
  EXPECT_EQ(st.name, "typed");
}

TEST_F(RecoveryFileTest, NameThatIsNoScreenNameIsLeftOutAndTheRestRestored) {
  CSymbolScreen s;
  AddSymbols(s, 1);
  // Saving accepts this name, so it is the load that must turn it down, without giving up the
  // pictures.
  ASSERT_EQ(SaveRecoveryFile(path_, s, RecoveryState{1, 0, 3, "../../etc/x", false}), 0);
  CSymbolScreen t;
  RecoveryState st;
  ASSERT_EQ(LoadRecoveryFile(path_, t, &st), 0);
  EXPECT_FALSE(st.name_restored);
  EXPECT_EQ(st.name, "");
  EXPECT_EQ(t.GetCount(), 1);
}

// Each row spoils a fresh copy of one good file and writes it out again, since a refused load
// deletes the file. The cuts fall in different parts: 1475626 is in the middle of the size index,
// and 1475634 leaves two of the name's four bytes.
TEST_F(RecoveryFileTest, DamageTable) {
  CSymbolScreen s;
  AddSymbols(s, 2);
  ASSERT_EQ(SaveRecoveryFile(path_, s, RecoveryState{2, 1, 3, "abcd", false}), 0);
  const auto good = Bytes();
  struct Case {
    const char* what;
    std::size_t at;
    std::int32_t value;  // forged int, or the length to cut to when cut
    bool cut;
  } cases[] = {
      {"magic differs in one byte", 23, 0x31, false},
      {"cut inside the base strip", 800000, 0, true},
      {"store count 65", 24 + 1474560, 65, false},
      {"name length 260", 1475628, 260, false},
      {"negative name length", 1475628, -2147483647 - 1, false},
      {"name cut short", 1475634, 0, true},
      {"cut inside the fields", 1475626, 0, true},
  };
  for (const Case& c : cases) {
    auto b = good;
    if (c.cut) {
      // Here `at` is the length that remains, not the place of a change.
      b.resize(c.at);
    } else if (c.what[0] == 'm') {
      // Picked by the first letter of the description, so another row starting with "m" would also
      // change one byte instead of four. The byte at 23 is the last of the magic: '0' becomes '1'.
      b[c.at] = static_cast<std::uint8_t>(c.value);
    } else {
      PutInt(b, c.at, c.value);
    }
    Put(b);
    CSymbolScreen t;
    RecoveryState st;
    EXPECT_EQ(LoadRecoveryFile(path_, t, &st), -1) << c.what;
    EXPECT_FALSE(fs::exists(path_)) << c.what;
  }
}

TEST_F(RecoveryFileTest, StrayValuesBesideWholePicturesAreClampedAndTheFileKept) {
  CSymbolScreen s;
  AddSymbols(s, 2);  // reds 30 and 31
  ASSERT_EQ(SaveRecoveryFile(path_, s, RecoveryState{2, 1, 3, "abcd", false}), 0);
  auto b = Bytes();
  // Store block offsets + 24: flag 1,474,564; brightness 1,474,568; sepia
  // after two more arrays of 256 bytes.
  PutInt(b, 24 + 1474564, 7);                      // modified flag 7
  // Each array holds 64 values of four bytes, so + 4 is symbol 1. 1000 comes back as the upper
  // limit, 127, while symbol 0 beside it keeps its -5.
  PutInt(b, 24 + 1474568 + 4, 1000);               // brightness of symbol 1
  // Slot 40 lies beyond the two stored symbols, yet its value is corrected too: 9 comes back as 0.
  PutInt(b, 24 + 1474568 + 512 + 4 * 40, 9);       // sepia of the unused slot 40
  Put(b);
  CSymbolScreen t;
  RecoveryState st;
  ASSERT_EQ(LoadRecoveryFile(path_, t, &st), 0);
  EXPECT_TRUE(fs::exists(path_));
  EXPECT_EQ(t.GetCount(), 2);
  EXPECT_EQ(t.GetSymbol(1, nullptr, nullptr, kWorkingStrip)[0], 31);
  EXPECT_EQ(t.IsModified(), 1);
  EXPECT_EQ(t.Brightness(1), 127);
  EXPECT_EQ(t.Brightness(0), -5);
  EXPECT_EQ(t.Sepia(40), 0);
  EXPECT_EQ(st.current_cell, 1);
  EXPECT_EQ(st.name, "abcd");
}

// The three fields recover in different ways. A bad size index becomes the default 3, even for -1,
// where the nearest would be 0. A bad current cell goes to the nearest cell of the grid, so 64
// gives 63 and -1 gives 0. A bad count copy is replaced by the store's own count, 2.
TEST_F(RecoveryFileTest, StrayFieldsAfterWholePicturesAreClampedAndThePicturesKept) {
  CSymbolScreen s;
  AddSymbols(s, 2);  // reds 30 and 31
  ASSERT_EQ(SaveRecoveryFile(path_, s, RecoveryState{2, 1, 3, "abcd", false}), 0);
  const auto good = Bytes();
  // Field offsets: count copy 1,475,616, current cell 1,475,620, size index
  // 1,475,624. The grids of size index 0 to 3 are 4 x 4, 5 x 5, 6 x 6 and
  // 8 x 8 cells; the default is 8 x 8, whose last cell is 63.
  const struct {
    const char* what;
    std::size_t at;
    std::int32_t value;
    int count_copy, current, size_index;
  } cases[] = {
      {"size index 4", 1475624, 4, 2, 1, 3},
      {"size index -1", 1475624, -1, 2, 1, 3},
      {"current cell 64", 1475620, 64, 2, 63, 3},
      {"current cell -1", 1475620, -1, 2, 0, 3},
      {"count copy 65", 1475616, 65, 2, 1, 3},
      {"count copy -3", 1475616, -3, 2, 1, 3},
  };
  for (const auto& c : cases) {
    auto b = good;
    PutInt(b, c.at, c.value);
    Put(b);
    CSymbolScreen t;
    RecoveryState st;
    ASSERT_EQ(LoadRecoveryFile(path_, t, &st), 0) << c.what;
    EXPECT_TRUE(fs::exists(path_)) << c.what;
    EXPECT_EQ(t.GetCount(), 2) << c.what;
    EXPECT_EQ(t.GetSymbol(1, nullptr, nullptr, kWorkingStrip)[0], 31) << c.what;
    EXPECT_EQ(st.count_copy, c.count_copy) << c.what;
    EXPECT_EQ(st.current_cell, c.current) << c.what;
    EXPECT_EQ(st.size_index, c.size_index) << c.what;
    EXPECT_EQ(st.name, "abcd") << c.what;
  }
}

TEST_F(RecoveryFileTest, SmallGridLimitsTheCurrentCell) {
  CSymbolScreen s;
  // Size index 0 is the 4 x 4 grid with cells 0 to 15, so the limit depends on the size index read
  // from the same file.
  ASSERT_EQ(SaveRecoveryFile(path_, s, RecoveryState{0, 16, 0, "", false}), 0);
  CSymbolScreen t;
  RecoveryState st;
  // Cell 16 is past the smallest grid's last cell: the nearest one is taken.
  EXPECT_EQ(LoadRecoveryFile(path_, t, &st), 0);
  EXPECT_EQ(st.current_cell, 15);
  // The last valid cell must come back unchanged, which shows that the limit is not one too low.
  ASSERT_EQ(SaveRecoveryFile(path_, s, RecoveryState{0, 15, 0, "", false}), 0);
  EXPECT_EQ(LoadRecoveryFile(path_, t, &st), 0);
  EXPECT_EQ(st.current_cell, 15);
}

TEST_F(RecoveryFileTest, MissingFileIsNotAnError) {
  CSymbolScreen t;
  RecoveryState st;
  // Nothing was saved in the new folder; the result is the same -1 that a damaged file gives.
  EXPECT_EQ(LoadRecoveryFile(path_, t, &st), -1);
}

TEST_F(RecoveryFileTest, UnwritableFolderLeavesNothing) {
  CSymbolScreen s;
  // The parent folder does not exist, and saving reports failure instead of creating it.
  EXPECT_EQ(SaveRecoveryFile((dir_ / "missing" / kRecoveryFileName).string(), s, RecoveryState{}), -1);
}

}  // namespace
}  // namespace editor
