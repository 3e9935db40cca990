# A big folder shown through the real main window, and keys in its list.
target_link_libraries(${name} PRIVATE filemanager)
# CI runs it once, in its short mode, so that it keeps working.
add_test(NAME folder_window_bench_short COMMAND ${name} --short)
