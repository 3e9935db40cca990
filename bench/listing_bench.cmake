# The folder display of the file manager (listing with the header of every
# file decrypted), against a plain listing with a stat of every entry.
target_link_libraries(${name} PRIVATE filemanager)
# CI runs it once, in its short mode, so that it keeps working.
add_test(NAME listing_bench_short COMMAND ${name} --short)
