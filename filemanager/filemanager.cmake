# Extra build pieces of the file manager: the resources (string table, dialog
# templates) live in resources/ and belong to the library.
file(GLOB FILEMANAGER_RESOURCE_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/resources/*.cpp)
target_sources(filemanager PRIVATE ${FILEMANAGER_RESOURCE_SOURCES})
