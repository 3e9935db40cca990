# Extra build pieces of the platform layer's system half.

# GIO finds the desktop's default application for a file's content type.
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0 gio-unix-2.0)
target_link_libraries(platform_sys PRIVATE PkgConfig::GIO)

# A fixture plug-in for the loader's tests, handed to them by its absolute path.
add_library(platform_test_plugin MODULE ${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures/test_plugin.cpp)
set_target_properties(platform_test_plugin PROPERTIES PREFIX "" OUTPUT_NAME "selv_test_plugin")

# The test program is made after this file is read; attach to it once it exists.
cmake_language(DEFER CALL target_compile_definitions platform_sys_tests PRIVATE
  "SELV_TEST_PLUGIN=\"$<TARGET_FILE:platform_test_plugin>\"")
cmake_language(DEFER CALL add_dependencies platform_sys_tests platform_test_plugin)
