# Needs of the BMP and GIF modules alone.
# The BMP writer's screen files must be the bytes the KeyGlyph engine parses:
# the image tests check them against the engine's own screen file code.
if(TARGET keyglyph OR EXISTS ${PROJECT_SOURCE_DIR}/keyglyph/screen_file.cpp)
  cmake_language(DEFER CALL target_link_libraries image_tests PRIVATE keyglyph)
endif()
