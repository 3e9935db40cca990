# The editor's drop path: its library (store, crop arithmetic) and the image library.
target_link_libraries(${name} PRIVATE editor image)
