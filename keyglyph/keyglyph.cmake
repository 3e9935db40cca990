# Extra build settings of the KeyGlyph engine library.

# The engine's string table (English and Japanese).
target_sources(keyglyph PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/resources/strings.cpp)

# SHA-1 and MD5 come from Crypto++.
pkg_check_modules(CRYPTOPP REQUIRED IMPORTED_TARGET libcrypto++)
target_link_libraries(keyglyph PUBLIC PkgConfig::CRYPTOPP)

# The user record's AES-256 key: a build setting. SELV_RECORD_KEY (declared in
# CMakeLists.txt) overrides the default below; records written under one key are
# read only under the same key.
set(SELV_DEFAULT_RECORD_KEY "aee5cd8825920e9345761192716289313f0f785844e375107c151bfb08ff3ab4")
if(SELV_RECORD_KEY STREQUAL "")
  set(_kg_record_key "${SELV_DEFAULT_RECORD_KEY}")
else()
  set(_kg_record_key "${SELV_RECORD_KEY}")
endif()
if(NOT _kg_record_key MATCHES "^[0-9A-Fa-f]+$")
  message(FATAL_ERROR "SELV_RECORD_KEY must be 64 hexadecimal digits")
endif()
string(LENGTH "${_kg_record_key}" _kg_record_key_length)
if(NOT _kg_record_key_length EQUAL 64)
  message(FATAL_ERROR "SELV_RECORD_KEY must be 64 hexadecimal digits")
endif()
set_property(SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/user_record.cpp APPEND PROPERTY
  COMPILE_DEFINITIONS "SELV_RECORD_KEY_HEX=\"${_kg_record_key}\"")

# The system folder of the optional plug-ins (the alarm sound in its "tavoeALRT"
# sub-folder, and the symbol-byte table after the program's own folder).
set(SELV_PLUGIN_DIR "/usr/lib/selv" CACHE PATH "System folder of the optional KeyGlyph plug-ins")
set_property(SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/plugins.cpp APPEND PROPERTY
  COMPILE_DEFINITIONS "SELV_PLUGIN_DIR=\"${SELV_PLUGIN_DIR}\"")

# Fixture plug-ins for the engine's tests, handed to them by folder.
set(_kg_fixture_dir ${CMAKE_CURRENT_BINARY_DIR}/test_plugins)
add_library(keyglyph_test_randtable MODULE ${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures/rand_table_plugin.cpp)
set_target_properties(keyglyph_test_randtable PROPERTIES PREFIX "" OUTPUT_NAME "libtavoRand"
  LIBRARY_OUTPUT_DIRECTORY ${_kg_fixture_dir}/program)
add_library(keyglyph_test_warn MODULE ${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures/warn_plugin.cpp)
set_target_properties(keyglyph_test_warn PROPERTIES PREFIX "" OUTPUT_NAME "libwarn"
  LIBRARY_OUTPUT_DIRECTORY ${_kg_fixture_dir}/system/tavoeALRT)
# The test program is made after this file is read; attach to it once it exists.
function(_kg_attach_test_settings)
  if(TARGET keyglyph_tests)
    target_compile_definitions(keyglyph_tests PRIVATE
      "SELV_TEST_PLUGIN_DIR=\"${_kg_fixture_dir}\""
      "SELV_TEST_RECORD_KEY_HEX=\"${_kg_record_key}\""
      "SELV_TEST_DEFAULT_RECORD_KEY_HEX=\"${SELV_DEFAULT_RECORD_KEY}\"")
    add_dependencies(keyglyph_tests keyglyph_test_randtable keyglyph_test_warn)
  endif()
endfunction()
cmake_language(DEFER CALL _kg_attach_test_settings)
