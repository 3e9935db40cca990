# The readers and the editor's drop path; the tests' hand-made JPEG writer.
target_link_libraries(${name} PRIVATE editor image)
