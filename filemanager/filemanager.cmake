# Extra build pieces of the file manager: the resources (string table, dialog
# templates) live in resources/ and belong to the library.
file(GLOB FILEMANAGER_RESOURCE_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/resources/*.cpp)
target_sources(filemanager PRIVATE ${FILEMANAGER_RESOURCE_SOURCES})

# filemanager_tests opens windows (question dialogs, the folder list in a
# dialog), so its main function is the window layer's test main, which starts
# the toolkit when a display is there. Swap it in for GoogleTest's plain main
# once the test program exists; nothing changes when it already uses it.
function(_filemanager_use_ui_test_main)
  if(TARGET filemanager_tests AND TARGET platform_ui_testmain)
    get_target_property(libs filemanager_tests LINK_LIBRARIES)
    list(TRANSFORM libs REPLACE "^GTest::gtest_main$" "platform_ui_testmain")
    set_target_properties(filemanager_tests PROPERTIES LINK_LIBRARIES "${libs}")
  endif()
endfunction()
cmake_language(DEFER CALL _filemanager_use_ui_test_main)
