# Extra build settings of the KeyGlyph engine library.
