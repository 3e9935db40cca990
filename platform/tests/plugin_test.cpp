/*
 * Loads one fixture library at run time and calls its functions through typed pointers. The tests
 * then look at what is left after a failed load, a move or the end of the wrapper's life. A
 * successful Load has to come before the calls, because symbols are looked up in what it loaded.
 * The last test turns to the program's own path and folder.
 */
#include "platform/sys/plugin.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "platform/sys/paths.h"

namespace fs = std::filesystem;
using platform::Plugin;

namespace {

using AddFn = int (*)(int, int);
using CountFn = int (*)();

const std::string kFixture = SELV_TEST_PLUGIN;

// Searches the kernel's list of this process's mappings for the path as a substring, so the answer
// does not depend on what Plugin says about itself.
bool Mapped(const std::string& path) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    if (line.find(path) != std::string::npos) return true;
  }
  return false;
}

TEST(PluginTest, LoadsFromAbsolutePathAndFindsSymbols) {
  Plugin p;
  ASSERT_TRUE(p.Load(kFixture)) << p.error();
  EXPECT_TRUE(p.loaded());
  AddFn add = p.Function<AddFn>("SelvFixtureAdd");
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add(2, 40), 42);
  EXPECT_EQ(p.Symbol("SelvFixtureMissing"), nullptr);
  EXPECT_EQ(p.Symbol(nullptr), nullptr);
}

TEST(PluginTest, RefusesAnythingButAnAbsolutePath) {
  // Even with the library right there in the current folder, only an absolute
  // path is taken.
  const fs::path here = fs::current_path();
  fs::current_path(fs::path(kFixture).parent_path());
  const std::string name = fs::path(kFixture).filename().string();
  // The first two name a file that exists in the current folder, and the dynamic loader would find
  // libc.so.6 by its own search.
  const std::string refused[] = {name, "./" + name, "libc.so.6", ""};
  for (const std::string& path : refused) {
    Plugin p;
    EXPECT_FALSE(p.Load(path)) << path;
    EXPECT_FALSE(p.loaded());
    EXPECT_FALSE(p.error().empty());
  }
  // The current folder belongs to the whole process, so later tests would otherwise run in the
  // fixture's folder.
  fs::current_path(here);
}

TEST(PluginTest, MissingOrBrokenLibraryFails) {
  const fs::path dir = fs::temp_directory_path() / ("selv-plugin-test-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "junk.so") << "not a shared library";
  for (const fs::path& path : {dir / "absent.so", dir / "junk.so"}) {
    Plugin p;
    EXPECT_FALSE(p.Load(path.string())) << path;
    EXPECT_FALSE(p.loaded());
    EXPECT_FALSE(p.error().empty());
    EXPECT_EQ(p.Symbol("SelvFixtureAdd"), nullptr);
  }
  fs::remove_all(dir);
}

TEST(PluginTest, DestructionUnloadsTheLibrary) {
  {
    Plugin p;
    ASSERT_TRUE(p.Load(kFixture));
    // This points into the library's code and must not be called once p is gone.
    CountFn count = p.Function<CountFn>("SelvFixtureCount");
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(count(), 2);
    EXPECT_TRUE(Mapped(kFixture));
  }
  EXPECT_FALSE(Mapped(kFixture));
  // A fresh load starts from fresh static data.
  Plugin again;
  ASSERT_TRUE(again.Load(kFixture));
  // The counter had reached 2 before; 1 shows that the unload threw its data away.
  EXPECT_EQ(again.Function<CountFn>("SelvFixtureCount")(), 1);
}

TEST(PluginTest, MoveHandsOverTheLibrary) {
  Plugin a;
  ASSERT_TRUE(a.Load(kFixture));
  Plugin b(std::move(a));
  EXPECT_FALSE(a.loaded());  // NOLINT(bugprone-use-after-move): moved-from state is specified
  ASSERT_TRUE(b.loaded());
  Plugin c;
  c = std::move(b);
  ASSERT_TRUE(c.loaded());
  // The library has changed hands twice, from a to b to c, and its symbols still resolve.
  EXPECT_EQ(c.Function<AddFn>("SelvFixtureAdd")(1, 1), 2);
}

TEST(ProgramPathTest, NamesThisTestProgramAndItsFolder) {
  const std::string path = platform::ProgramPath();
  const std::string folder = platform::ProgramFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder[0], '/');
  EXPECT_NE(folder.back(), '/');
  EXPECT_EQ(path, folder + "/platform_sys_tests");
}

}  // namespace
