# The quantiser and filter benchmark measures the image library.
target_link_libraries(image_quantize_bench PRIVATE image)
