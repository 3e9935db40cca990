# The image library's readers and writers.
target_link_libraries(${name} PRIVATE image)
