// The optional plug-ins: the random symbol-byte table (taken only when usable)
// and the alarm of the emergency KeyGlyph, loaded from absolute folders only.
#include "keyglyph/plugins.h"

#include <stdlib.h>

#include <filesystem>

#include "keyglyph/digests.h"
#include "keyglyph/tests/engine_test_support.h"

namespace {

const std::string kPlugins = SELV_TEST_PLUGIN_DIR;

class PluginsTest : public kgtest::EngineTest {
 protected:
  void TearDown() override {
    unsetenv("SELV_TEST_RAND_MODE");
    unsetenv("SELV_TEST_WARN_FILE");
    EngineTest::TearDown();
  }
};

TEST_F(PluginsTest, RandomTableIsTakenOnlyWhenUsable) {
  SetPluginFolders(kPlugins + "/program", scratch_.path() + "/noplugins");
  SymbolByteTable descending;
  for (int i = 0; i < 64; ++i) descending[i] = static_cast<std::uint8_t>(64 - i);
  const struct {
    const char* mode;
    bool taken;
  } cases[] = {{"good", true}, {"duplicate", false}, {"zero", false}, {"refuse", false}};
  for (const auto& c : cases) {
    setenv("SELV_TEST_RAND_MODE", c.mode, 1);
    SymbolByteTable t{};
    EXPECT_EQ(LoadRandTable(t.data()), c.taken ? 1 : 0) << c.mode;
    EXPECT_EQ(t, c.taken ? descending : SymbolByteTable{}) << c.mode;

    // A registration makes its table from the plug-in or, failing that, the built-in one.
    KgState().mode = KG_MODE_REGISTER;
    KgState().settings.symbolByteTable.fill(0);
    const int numbers[] = {0, 63};
    std::uint8_t bytes[2];
    ASSERT_EQ(MapSymbolsToBytes(numbers, 2, bytes), 2);
    EXPECT_EQ(KgState().settings.symbolByteTable, c.taken ? descending : BuiltInSymbolByteTable())
        << c.mode;
  }
}

// Real plug-ins where relative folders would find them (below the current
// folder): they are not loaded, while the same folders given absolutely are.
TEST_F(PluginsTest, RelativeFoldersAreNeverSearched) {
  namespace fs = std::filesystem;
  const fs::path rel = fs::path(scratch_.path()) / "rel";
  fs::create_directories(rel);
  fs::copy(kPlugins, rel, fs::copy_options::recursive);
  ASSERT_TRUE(fs::is_regular_file(rel / "program" / kRandTablePlugin));
  ASSERT_TRUE(fs::is_regular_file(rel / "system" / kWarningPlugin));
  const fs::path before = fs::current_path();
  fs::current_path(scratch_.path());
  setenv("SELV_TEST_RAND_MODE", "good", 1);

  SetPluginFolders("rel/program", "rel/system");
  SymbolByteTable t{};
  EXPECT_EQ(LoadRandTable(t.data()), 0);
  EXPECT_EQ(t, SymbolByteTable{});
  EXPECT_EQ(LoadWarningSound(), 0);
  SetPluginFolders("./rel/program", "./rel/system");
  EXPECT_EQ(LoadRandTable(t.data()), 0);
  EXPECT_EQ(LoadWarningSound(), 0);

  // The same libraries by absolute folder do load: the refusal above is the rule's.
  SetPluginFolders((rel / "program").string(), (rel / "system").string());
  EXPECT_EQ(LoadRandTable(t.data()), 1);
  EXPECT_EQ(LoadWarningSound(), 1);
  EXPECT_EQ(UnloadWarningSound(), 1);
  fs::current_path(before);
}

TEST_F(PluginsTest, AlarmSoundsOnceAndUnloads) {
  const std::string mark = scratch_.path() + "/alarm.txt";
  setenv("SELV_TEST_WARN_FILE", mark.c_str(), 1);
  SetPluginFolders(scratch_.path() + "/noplugins", kPlugins + "/system");
  SoundEmergencyAlarm();
  EXPECT_EQ(kgtest::ReadBytes(mark).size(), std::string("alarm\n").size());
  EXPECT_EQ(UnloadWarningSound(), 0);  // already released

  // Without the plug-in nothing happens.
  SetPluginFolders(scratch_.path() + "/noplugins", scratch_.path() + "/noplugins");
  SoundEmergencyAlarm();
  EXPECT_EQ(kgtest::ReadBytes(mark).size(), std::string("alarm\n").size());
}

}  // namespace
