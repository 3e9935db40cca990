# The drop path and the decryption of the file manager, with everything they use.
target_link_libraries(${name} PRIVATE filemanager)
