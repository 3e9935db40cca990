# The KeyGlyph benchmark measures the engine library.
target_link_libraries(keyglyph_bench PRIVATE keyglyph)
