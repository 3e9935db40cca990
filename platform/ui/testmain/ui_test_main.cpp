// The main function of test programs that open windows: initialises the
// toolkit once for all tests (when a display is there) and runs GoogleTest.
// Link platform_ui_testmain instead of GTest::gtest_main (selv_test's MAIN).
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/ui/app.h"
#include "platform/ui/test_driver.h"

#ifndef SELV_SCREENSHOT_DIR
#define SELV_SCREENSHOT_DIR "screenshots"
#endif

// The toolkit's libraries keep caches for the life of the process (fonts,
// themes, type registrations) that the leak checker reports at exit. Leaks
// whose allocation passes through these libraries are not ours; every other
// memory error is still reported.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libgtk-3.so\n"
         "leak:libgdk-3.so\n"
         "leak:libglib-2.0.so\n"
         "leak:libgobject-2.0.so\n"
         "leak:libgio-2.0.so\n"
         "leak:libfontconfig.so\n"
         "leak:libpango-1.0.so\n"
         "leak:libpangoft2-1.0.so\n"
         "leak:libpangocairo-1.0.so\n"
         "leak:libcairo.so\n"
         "leak:libharfbuzz.so\n"
         "leak:libX11.so\n"
         "leak:libatk-bridge-2.0.so\n"
         "leak:libatspi.so\n"
         "leak:libdbus-1.so\n";
}

namespace platform::ui::testing {

std::string ScreenshotDir() {
  const std::string dir = SELV_SCREENSHOT_DIR;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  return dir;
}

}  // namespace platform::ui::testing

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  platform::ui::UiRuntime runtime(argc, argv);
  if (!runtime.ok()) std::fprintf(stderr, "no display: window tests are skipped\n");
  return RUN_ALL_TESTS();
}
