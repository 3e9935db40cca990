# The stream classes are compiled in directly so that the benchmark depends only
# on the cipher and the platform layer, not on the rest of the file manager.
target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/filemanager/encrypted_file.cpp)
target_link_libraries(${name} PRIVATE keyglyph_aes platform_sys)
