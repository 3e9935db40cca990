# selv_test(NAME name SOURCES ... LIBS ... [LABELS ...] [MAIN target])
# One GoogleTest executable registered as one CTest test. The test runs with the
# source tree's test data folder in SELV_TESTDATA and a private scratch folder.
# MAIN names a library with the program's main function in place of
# GTest::gtest_main (window tests: platform_ui_testmain).
function(selv_test)
  cmake_parse_arguments(T "" "NAME;MAIN" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT T_MAIN)
    set(T_MAIN GTest::gtest_main)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock ${T_MAIN} Threads::Threads)
  target_compile_definitions(${T_NAME} PRIVATE SELV_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  set_tests_properties(${T_NAME} PROPERTIES
    ENVIRONMENT "LC_ALL=C.UTF-8;LANG=C.UTF-8"
    TIMEOUT 900)
  if(T_LABELS)
    set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()
