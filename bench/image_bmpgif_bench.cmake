# The BMP and GIF benchmark measures the image library.
target_link_libraries(image_bmpgif_bench PRIVATE image)
