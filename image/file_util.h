// File and text utilities kept beside the image library: file tests, length,
// time and copy by path; line reading; case-insensitive comparisons; trimming,
// quote-aware tokenizing and list fields; URL and file-name escaping;
// character-class tests; Shift-JIS-aware path handling.
//
// Texts are zero-terminated 8-bit strings. Functions taking len work on that
// many bytes. A byte 0x81..0x9F or 0xE0..0xFC is a Shift-JIS lead byte; the
// byte after it is its trail byte, never taken for a separator, quote or
// escape, only when it lies in 0x40..0xFC and is not 0x7F, so "/" and ""
// are never swallowed (fixed ranges, independent of the system). Paths are
// UTF-8 (FileNamePart, ReplaceFileNamePart): no lead-byte stepping there. Blanks are space and tab. Case folding: only a
// to z fold (to upper case); bytes then compare as signed 8-bit values. New
// texts come from malloc (the caller frees them; null when memory runs out);
// out buffers are sized by the caller with the length functions. Plain
// functions without state; any thread (MakeRandomName uses rand).
#pragma once

#include <cstdint>
#include <cstdio>

#include "image/image_types.h"

inline constexpr bool IsShiftJisLeadByte(unsigned char c) {
  return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}
inline constexpr bool IsShiftJisTrailByte(unsigned char c) {
  return c >= 0x40 && c <= 0xFC && c != 0x7F;
}

// Files (each function opens and closes what it uses).

// 1 when the path names a regular file that can be opened for reading, else 0
// (a folder, a pipe or a device gives 0).
int FileExists(const char* path);
// 0 when the path names a folder; 1 otherwise or when it cannot be examined.
int IsNotDirectory(const char* path);
// Size in bytes, or -1 when the status cannot be read.
int64_t GetFileLength(const char* path);
// Last modification in seconds since 1970-01-01 UTC, or -1.
int64_t GetFileModTime(const char* path);
// Copies source (a regular file) into target (created or emptied) in chunks of
// 256 bytes; 0, or -1 when either file cannot be opened, a read or write fails,
// or target is the source itself (under any name).
int CopyFileContents(const char* source, const char* target);

// ReadTextLine results.
inline constexpr int LINE_ENDED = 0;
inline constexpr int LINE_BUFFER_FULL = 1;
inline constexpr int LINE_END_OF_FILE = 2;

// Reads one line into buffer (size bytes with the terminator); LF, CR LF and a
// zero byte end it. LINE_ENDED, LINE_BUFFER_FULL (the rest stays in the
// stream) or LINE_END_OF_FILE.
int ReadTextLine(FILE* stream, char* buffer, int size);

// Writes count characters 0-9, a-z (rand modulo 36), no terminator; returns
// buffer.
char* MakeRandomName(char* buffer, int count);

// Comparisons: -1, 0, 1.
int CompareNoCasePrefix(const char* a, const char* b);  // 0 when a begins with b
int CompareNoCaseN(const char* a, const char* b, int n);
int CompareNoCaseTail(const char* a, const char* b, int n);  // 0 when b's tail ends a
int CompareNoCase(const char* a, const char* b);

// Editing in place; the Trim, Normalize, Strip and Remove functions return the
// new length.
char* StrToLower(char* text);
char* StrToUpper(char* text);
int TrimLeading(char* text, int len);
int TrimTrailing(char* text, int len);
int TrimBlanks(char* text, int len);
int NormalizeSpaces(char* text, int len);
// Cuts the text at the first "//" outside double quotes; returns the cut
// position, or len when there is none.
int StripLineComment(char* text, int len);
// Removes every blank outside double quotes.
int RemoveBlanks(char* text, int len);
// Every space becomes "_"; returns 0.
int SpacesToUnderscores(char* text);

// Tokens and lists.

// Copies the token from start up to a delimiter outside double quotes, a zero
// byte or len into token (terminated; token length in *tokenLength) and the
// delimiter met into *found (0 when none). Returns the index after the
// delimiter, or len.
int NextToken(const char* text, int len, int start, const char* delimiters, char* found,
              char* token, int* tokenLength);
// New text of field index (from 0) of a comma-separated list, quotes removed;
// null for a null list, a negative index, too few fields or no memory.
char* GetListField(const char* list, int index);
// Index of the first field equal to item under CompareNoCase; -2 when none is,
// -1 for a null argument.
int FindListItem(const char* list, const char* item);

// Escaping. The encoders and decoders return out (the decoders null for an
// empty text).
int UrlEncodedLength(const char* text);
char* UrlEncode(char* out, const char* text);
char* UrlEncodePath(char* out, const char* text);
char* UrlDecode(char* out, const char* text);
int FileNameEscapedLength(const char* text);
char* EscapeFileName(char* out, const char* text);
char* UnescapeFileName(char* out, const char* text);

// Character-class tests: 1 or 0; an empty text passes unless said otherwise.
int IsDigits(const char* text);
int IsDigitsAndDots(const char* text);
int IsAlphanumeric(const char* text);
int IsHostNameChars(const char* text);
int IsIdentifierChars(const char* text);
int IsPrintableAscii(const char* text);
int IsBlank(const char* text);
int IsHttpUrl(const char* text);      // not empty
int IsMailAddress(const char* text);  // not empty
int IsHexColor(const char* text);     // exactly "#" and six hex digits

// Shift-JIS and paths.

// Kind of byte n - 1 scanned from the start: 0 single-byte (or invalid trail),
// 1 lead byte, 2 trail byte; 0 when n is 0 or beyond the text.
int ShiftJisByteKind(const char* text, int n);
// Pointer into path just after its last "/" or "\" byte (path itself when
// none). Paths are UTF-8, whose multi-byte characters never hold either byte.
const char* FileNamePart(const char* path);
// New text: path up to and including its last separator, then name.
char* ReplaceFileNamePart(const char* path, const char* name);
// New text with CR before every LF that lacks one.
char* LfToCrLf(const char* text);
// New text with every backslash doubled.
char* DoubleBackslashes(const char* text);
