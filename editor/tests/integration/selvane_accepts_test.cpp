// Across the two programs: a screen the editor saves is what the file
// manager's engine opens at registration and verification — its symbol count,
// its time stamp (already under the time rule, so registering does not change
// it), its checksum, and every symbol byte for byte.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "editor/symbol_screen.h"
#include "keyglyph/screens.h"
#include "keyglyph/state.h"
#include "platform/sys/attributes.h"
#include "platform/ui/message_box.h"

namespace {

namespace fs = std::filesystem;

class SelvaneAcceptsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "editor-selvane-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    base_ = tmpl;
    folder_ = base_ / "selv";
    fs::create_directories(folder_);
    std::string base = base_.string();
    AccessBaseFolder(KG_OP_SET, &base);
    ClearKeyGlyphState(false);
    ReleaseLoadedScreen();
    previous_ = platform::ui::SetMessageBoxFunction([this](const platform::ui::MessageBoxRequest& r) {
      boxes_.push_back(r.text);
      return static_cast<int>(platform::ui::kIdOk);
    });
  }
  void TearDown() override {
    platform::ui::SetMessageBoxFunction(previous_);
    ReleaseLoadedScreen();
    std::string empty;
    AccessBaseFolder(KG_OP_CLEAR, &empty);
    for (const auto& e : fs::recursive_directory_iterator(base_)) platform::SetFileAttributes(e.path().string(), 0);
    fs::remove_all(base_);
  }

  fs::path base_;
  fs::path folder_;
  std::vector<std::string> boxes_;
  platform::ui::MessageBoxFunction previous_;
};

TEST_F(SelvaneAcceptsTest, ScreenSavedByTheEditorOpensInTheEngine) {
  // 64 symbols, each a different pattern, and filler rows the editor never shows.
  editor::CSymbolScreen store;
  std::vector<std::vector<std::uint8_t>> symbols;
  for (int k = 0; k < 64; ++k) {
    std::vector<std::uint8_t> s(editor::kSymbolBytes);
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<std::uint8_t>((i * 7 + k * 31) & 0xff);
    ASSERT_EQ(store.InsertSymbol(s.data(), 48, 48, 3, 99), 0);
    symbols.push_back(std::move(s));
  }
  const std::string path = (folder_ / "Garden.bmp").string();
  ASSERT_EQ(store.SaveBmp(path), 0);
  std::int64_t saved = 0;
  long ns = -1;
  ASSERT_TRUE(platform::GetModificationTime(path, &saved, &ns));

  // Registration: the engine lists the screen, takes its time and keeps a copy.
  ASSERT_EQ(ListSymbolScreens(ScreenFilePattern()), 1);
  ASSERT_GE(FindScreenByName(u"Garden"), 0);
  KeyGlyphState& st = KgState();
  st.settings.screenName = u"Garden";
  st.mode = KG_MODE_REGISTER;
  ASSERT_EQ(FileTimeStamp(path, &st.settings.screenTime), 1);
  ASSERT_EQ(PreserveRegisteredScreen(), 1);
  std::int64_t after = 0;
  ASSERT_TRUE(platform::GetModificationTime(path, &after, &ns));
  EXPECT_EQ(after, saved);  // the editor's time rule is the engine's: nothing to change
  EXPECT_EQ(ns, 0);
  EXPECT_EQ(FileChecksum16(path), FileChecksum16(ScreenCopyPath("Garden")));

  // Verification opens the hidden copy after its time and checksum checks.
  st.mode = KG_MODE_VERIFY;
  ASSERT_EQ(OpenRegisteredScreen(nullptr), KG_OK);
  EXPECT_TRUE(boxes_.empty());
  ASSERT_EQ(LoadedScreenSymbolCount(), 64);
  EXPECT_TRUE(CheckScreenSymbolCount(nullptr, 2));
  std::vector<std::uint8_t> got(editor::kSymbolBytes);
  for (int k = 0; k < 64; ++k) {
    ASSERT_TRUE(GetLoadedScreenSymbol(k, got.data()));
    EXPECT_EQ(got, symbols[k]) << "symbol " << k;
  }
}

}  // namespace
