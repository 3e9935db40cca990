# Resizing is part of the image library; nothing else is needed.
target_link_libraries(${name} PRIVATE image)
