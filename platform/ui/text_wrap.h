// Breaking a message into lines that fit a width, for text that the toolkit
// would only break at spaces: Japanese runs carry no spaces, and a long path
// has none either, so a box wrapped at spaces alone grows as wide as its
// longest run and is cut at the screen's edge.
//
// Lines break after spaces (which are dropped at the break), between any two
// characters where one of them is Japanese or Chinese, and, only where a run
// is wider than the whole line, between any two characters. A break never
// puts closing punctuation, a small kana, a prolonged-sound mark or a
// combining mark at the start of a line, nor leaves opening punctuation at a
// line's end, where the line can give way. The line feeds of the text are
// kept. Window-free; any thread.
#pragma once

#include <functional>
#include <string>

namespace platform::ui {

// The width of a run of text (no line feeds) in the unit of the limit.
using TextMeasure = std::function<int(const std::u32string&)>;

// The text with line feeds inserted so that no line is wider than width
// (a line of one character may be, when that character alone is). Every
// character of text other than the spaces at a break is kept, in order.
std::u32string WrapText(const std::u32string& text, int width, const TextMeasure& measure);

// True when the character never begins a line (closing punctuation and its
// kin), or never ends one (opening punctuation).
bool NeverStartsALine(char32_t c);
bool NeverEndsALine(char32_t c);

}  // namespace platform::ui
