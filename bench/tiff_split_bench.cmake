# The page split and the tests' hand-made TIFF documents.
target_link_libraries(${name} PRIVATE image)
