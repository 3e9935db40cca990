// The optional plug-ins: the random symbol-byte table (taken only when usable)
// and the alarm of the emergency KeyGlyph, loaded from absolute folders only.
#include "keyglyph/plugins.h"

#include <stdlib.h>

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

TEST_F(PluginsTest, RelativeFoldersAreNeverSearched) {
  SetPluginFolders("keyglyph", "relative/system");
  SymbolByteTable t{};
  EXPECT_EQ(LoadRandTable(t.data()), 0);
  EXPECT_EQ(LoadWarningSound(), 0);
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
