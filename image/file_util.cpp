// File and text utilities of the image library.
#include "image/file_util.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "image/codec_util.h"
#include "image/image_raii.h"

namespace {

using FilePtr = raii::UniqueFile;

inline unsigned char U(char c) { return static_cast<unsigned char>(c); }
inline bool IsBlankByte(char c) { return c == ' ' || c == '\t'; }
inline bool IsDigitByte(char c) { return c >= '0' && c <= '9'; }
inline bool IsAlphaByte(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
inline bool IsAlnumByte(char c) { return IsDigitByte(c) || IsAlphaByte(c); }

// A lead byte followed by a valid trail byte: the two form one character.
// Anything else, including a lead byte before the terminator or before "/"
// or "\" below 0x40, is a single byte.
inline bool IsDoubleByteAt(const char* text, size_t i) {
  return IsShiftJisLeadByte(U(text[i])) && text[i + 1] != 0 && IsShiftJisTrailByte(U(text[i + 1]));
}

// Case folding of the comparisons: a..z to upper case, then signed bytes.
inline int Fold(char c) {
  const char f = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  // The cast makes a byte of 0x80 or above negative even where plain char is unsigned, so it sorts
  // before ASCII: 0x81 gives -127.
  return static_cast<signed char>(f);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

const char kHex[] = "0123456789abcdef";

// Writes three bytes without a terminator and returns the position after them; 0x2F gives "%2f".
// The unsigned parameter keeps c >> 4 within 0..15, the valid indexes of kHex.
char* PutEscape(char* o, unsigned char c) {
  *o++ = '%';
  *o++ = kHex[c >> 4];
  *o++ = kHex[c & 15];
  return o;
}

// Opens a path for reading only when it names a regular file; a pipe or a
// device is never opened in a way that could block (the readers' helper).
int OpenRegularForReading(const char* path) { return codec::OpenInputDescriptor(path); }

// Decodes "%" escapes with the URL rules; plusIsSpace and stepping over
// double-byte characters differ between the two decoders.
char* Decode(char* out, const char* text, bool plusIsSpace, bool doubleBytes) {
  if (!out) return nullptr;
  // This write comes before text is read, so out must be a separate buffer: decoding in place
  // would find an empty text.
  out[0] = 0;
  if (!text || !*text) return nullptr;
  char* o = out;
  size_t i = 0;
  while (text[i]) {
    const char c = text[i];
    if (doubleBytes && IsDoubleByteAt(text, i)) {
      *o++ = text[i];
      *o++ = text[i + 1];
      i += 2;
    } else if (c == '%') {
      // An escape cut short by the end of the text ends the decoding and is dropped: "ab%4" gives
      // "ab".
      if (text[i + 1] == 0 || text[i + 2] == 0) break;
      const int hi = HexValue(text[i + 1]);
      const int lo = HexValue(text[i + 2]);
      *o++ = lo < 0 ? 0 : static_cast<char>((hi < 0 ? 0 : hi) * 16 + lo);
      i += 3;
    } else {
      *o++ = (plusIsSpace && c == '+') ? ' ' : c;
      ++i;
    }
  }
  *o = 0;
  return out;
}

bool IsFileNameEscaped(char c) {
  // strchr also finds the terminator of its list, so a zero byte has to be ruled out separately.
  return std::strchr("\"%*,/:;<>?\\|", c) != nullptr && c != 0;
}

bool IsUrlEscaped(unsigned char c) {
  // The ranges include the space, which the encoder must handle before asking here, and all bytes
  // from 0x80 up.
  return c <= 0x29 || c == '+' || c == ',' || c == '/' || (c >= 0x5B && c <= 0x60) || c >= 0x7B;
}

template <typename Pred>
int AllBytes(const char* text, Pred ok) {
  // A null text fails, unlike an empty one, so the callers need no null test of their own.
  if (!text) return 0;
  for (; *text; ++text)
    if (!ok(*text)) return 0;
  return 1;
}

// Length of a path's directory part including its last "/" or "\". Paths are
// UTF-8 here, whose multi-byte sequences never contain either byte, so no
// lead-byte stepping applies.
size_t DirectoryPartLength(const char* path) {
  // Stays 0 when there is no separator; "a/b.png" gives 2.
  size_t cut = 0;
  for (size_t i = 0; path[i]; ++i)
    if (path[i] == '/' || path[i] == '\\') cut = i + 1;
  return cut;
}

// Adds the terminator's byte to length itself. The memory is not initialised, so the caller has to
// write the terminator.
char* NewText(size_t length) {
  size_t n;
  if (__builtin_add_overflow(length, size_t{1}, &n)) return nullptr;
  return static_cast<char*>(std::malloc(n));
}

}  // namespace

int FileExists(const char* path) {
  const int fd = OpenRegularForReading(path);
  if (fd < 0) return 0;
  ::close(fd);
  return 1;
}

int IsNotDirectory(const char* path) {
  struct stat st;
  if (!path || ::stat(path, &st) != 0) return 1;
  return S_ISDIR(st.st_mode) ? 0 : 1;
}

int64_t GetFileLength(const char* path) {
  struct stat st;
  if (!path || ::stat(path, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

int64_t GetFileModTime(const char* path) {
  struct stat st;
  if (!path || ::stat(path, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_mtime);
}

int CopyFileContents(const char* source, const char* target) {
  if (!source || !target) return -1;
  const int fd = OpenRegularForReading(source);
  if (fd < 0) return -1;
  // From here the stream owns the descriptor; only when fdopen fails must it be closed by hand.
  FilePtr in(::fdopen(fd, "rb"));
  if (!in) {
    ::close(fd);
    return -1;
  }
  // Opening the target for writing empties it: a copy onto the source itself
  // (the same file under any name) would lose the source.
  struct stat s, t;
  // Device and inode together identify a file whatever path leads to it. A target that does not
  // exist yet makes stat fail, and the copy goes on.
  if (::fstat(fd, &s) == 0 && ::stat(target, &t) == 0 && s.st_dev == t.st_dev &&
      s.st_ino == t.st_ino)
    return -1;
  FilePtr out(std::fopen(target, "wb"));
  if (!out) return -1;
  char chunk[256];
  for (;;) {
    const size_t n = std::fread(chunk, 1, sizeof chunk, in.get());
    if (n > 0 && std::fwrite(chunk, 1, n, out.get()) != n) return -1;
    // A short read means end of file or an error, told apart by ferror below. A source of 512
    // bytes takes three reads: 256, 256 and 0.
    if (n < sizeof chunk) break;
  }
  if (std::ferror(in.get())) return -1;
  // Buffered bytes may reach the disk only at closing, so a full disk can show up just there.
  // Releasing the pointer first lets the result of fclose be checked and prevents a second close.
  FILE* f = out.release();
  return std::fclose(f) == 0 ? 0 : -1;
}

int ReadTextLine(FILE* stream, char* buffer, int size) {
  // With bad arguments nothing is written, so the buffer must not be read after this result.
  if (!stream || !buffer || size < 1) return LINE_BUFFER_FULL;
  int n = 0;
  int result = LINE_ENDED;
  for (;;) {
    // Testing for room before reading means that no byte is taken from the stream and lost. A line
    // of exactly size - 1 characters therefore reports a full buffer, and the next call returns
    // its empty remainder.
    if (n >= size - 1) {
      buffer[n] = 0;
      return LINE_BUFFER_FULL;
    }
    const int c = std::fgetc(stream);
    if (c == EOF) {
      // The buffer can still hold a last line that has no line break, so callers should use the
      // text before they stop.
      result = LINE_END_OF_FILE;
      break;
    }
    if (c == '\n' || c == 0) break;
    if (c == '\r') {
      const int next = std::fgetc(stream);
      if (next == '\n') break;
      // A lone CR is kept as text, and the byte read to look past it goes back to the stream,
      // where it may itself end the line.
      if (next != EOF) std::ungetc(next, stream);
    }
    buffer[n++] = static_cast<char>(c);
  }
  // Carriage returns stored as ordinary bytes right before the line's end:
  // the last of them goes too.
  if (n > 0 && buffer[n - 1] == '\r') --n;
  buffer[n] = 0;
  return result;
}

char* MakeRandomName(char* buffer, int count) {
  for (int i = 0; i < count; ++i) {
    const int r = std::rand() % 36;
    // The values 0..9 become digits and 10..35 letters: 12 gives "c". Names repeat from run to run
    // unless the program seeds rand.
    buffer[i] = static_cast<char>(r < 10 ? '0' + r : 'a' + (r - 10));
  }
  return buffer;
}

int CompareNoCaseN(const char* a, const char* b, int n) {
  for (int i = 0; i < n; ++i) {
    // The end of b is tested first and counts as a match, so the result is not symmetric: "abc"
    // against "ab" gives 0, "ab" against "abc" gives -1. A count of 0 or below also gives 0.
    if (b[i] == 0) return 0;
    if (a[i] == 0) return -1;
    const int ca = Fold(a[i]), cb = Fold(b[i]);
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return 0;
}

int CompareNoCasePrefix(const char* a, const char* b) { return CompareNoCaseN(a, b, INT_MAX); }

int CompareNoCaseTail(const char* a, const char* b, int n) {
  const size_t la = std::strlen(a), lb = std::strlen(b);
  // At most the whole of b is compared, from the last byte backwards: "photo.JPG" against ".jpg"
  // with n = 4 takes four steps and gives 0. The difference nearest the end decides the sign, so
  // this is no sorting order.
  const size_t limit = n < 0 ? 0 : (static_cast<size_t>(n) < lb ? static_cast<size_t>(n) : lb);
  for (size_t i = 0; i < limit; ++i) {
    if (i >= la) return -1;
    const int ca = Fold(a[la - 1 - i]), cb = Fold(b[lb - 1 - i]);
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return 0;
}

int CompareNoCase(const char* a, const char* b) {
  const int r = CompareNoCasePrefix(a, b);
  // The prefix comparison gives 0 as soon as b ends; the lengths then turn "abc" against "ab" into
  // 1.
  if (r == 0 && std::strlen(a) > std::strlen(b)) return 1;
  return r;
}

char* StrToLower(char* text) {
  for (char* p = text; *p; ++p)
    if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
  return text;
}

char* StrToUpper(char* text) {
  for (char* p = text; *p; ++p)
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
  return text;
}

int TrimLeading(char* text, int len) {
  if (len <= 0) {
    // A negative length leaves the text untouched, while a length of 0 still terminates it.
    if (len == 0) text[0] = 0;
    return 0;
  }
  int k = 0;
  while (k < len && IsBlankByte(text[k])) ++k;
  // Source and target overlap, which memmove allows and memcpy does not.
  std::memmove(text, text + k, static_cast<size_t>(len - k));
  // Without leading blanks this writes text[len], so the buffer needs room for len + 1 bytes.
  text[len - k] = 0;
  return len - k;
}

int TrimTrailing(char* text, int len) {
  int i = len < 0 ? 0 : len;
  while (i > 0 && IsBlankByte(text[i - 1])) --i;
  text[i] = 0;
  return i;
}

// The inner call runs first and its new length is what the outer one works on: "  ab " goes from 5
// to 3 to 2.
int TrimBlanks(char* text, int len) { return TrimTrailing(text, TrimLeading(text, len)); }

// Works in place, with o never ahead of i. "f( a , b )" shrinks from 10 bytes to "f(a,b)" with 6.
int NormalizeSpaces(char* text, int len) {
  int i = 0, o = 0;
  while (i < len && IsBlankByte(text[i])) ++i;
  bool quoted = false;
  // The last byte written outside double quotes (0 after a quoted byte).
  char prev = 0;
  for (; i < len; ++i) {
    char c = text[i];
    if (quoted) {
      text[o++] = c;
      // Any double quote closes the quoted part; a backslash before it has no effect here. An
      // unclosed quote keeps the rest of the text unchanged.
      if (c == '"') quoted = false;
      // Clearing prev keeps a space that follows the closing quote and protects quoted blanks from
      // the step back below.
      prev = 0;
      continue;
    }
    if (c == '\t') c = ' ';
    if (c == ' ' && (prev == ' ' || prev == ',' || prev == '(')) continue;
    // When prev is a space, that space is the last byte written, so o is at least 1 and stepping
    // back overwrites just that space.
    if ((c == ',' || c == ')') && prev == ' ') --o;
    text[o++] = c;
    if (c == '"') {
      quoted = true;
      prev = 0;
    } else {
      prev = c;
    }
  }
  // Runs are already reduced to one space, so one step back is enough.
  if (o > 0 && prev == ' ') --o;
  text[o] = 0;
  return o;
}

int StripLineComment(char* text, int len) {
  bool quoted = false;
  // Stopping one byte early keeps text[i + 1] within len. In `a "//" // b` the quoted slashes are
  // passed over and the cut is at 7, with the blank before it kept.
  for (int i = 0; i + 1 < len; ++i) {
    if (text[i] == '"' && (i == 0 || text[i - 1] != '\\')) {
      quoted = !quoted;
    } else if (!quoted && text[i] == '/' && text[i + 1] == '/') {
      text[i] = 0;
      return i;
    }
  }
  return len;
}

int RemoveBlanks(char* text, int len) {
  bool quoted = false;
  int o = 0;
  for (int i = 0; i < len; ++i) {
    const char c = text[i];
    // The quotes stay in the text: `a "b c" d` becomes `a"b c"d`.
    if (c == '"') quoted = !quoted;
    if (!quoted && IsBlankByte(c)) continue;
    text[o++] = c;
  }
  text[o] = 0;
  return o;
}

int SpacesToUnderscores(char* text) {
  for (char* p = text; *p; ++p)
    if (*p == ' ') *p = '_';
  return 0;
}

// To walk a text, pass the returned index as the next start: "a,b" gives "a" with index 2, then
// "b" with index 3. token needs room for all bytes from start to len plus a terminator.
int NextToken(const char* text, int len, int start, const char* delimiters, char* found,
              char* token, int* tokenLength) {
  *found = 0;
  *tokenLength = 0;
  int n = 0;
  bool quoted = false;
  int i = start < 0 ? 0 : start;
  // A delimiter in the last position also returns len, so *found is what tells "a," from "a".
  int result = len;
  for (; i < len; ++i) {
    const char c = text[i];
    // This must come before the delimiter search, because strchr would match a zero byte with the
    // end of the delimiter list.
    if (c == 0) {
      result = i + 1;
      break;
    }
    if (!quoted && delimiters && std::strchr(delimiters, c)) {
      *found = c;
      result = i + 1;
      break;
    }
    // The backslash is already in the token, so the quote replaces it and the quoted state stays
    // as it was. Plain quotes are copied with the token.
    if (c == '"' && n > 0 && token[n - 1] == '\\') {
      token[n - 1] = '"';
      continue;
    }
    if (c == '"') quoted = !quoted;
    token[n++] = c;
  }
  token[n] = 0;
  *tokenLength = n;
  return result;
}

char* GetListField(const char* list, int index) {
  if (!list || index < 0) return nullptr;
  size_t begin = 0, end = 0;
  int field = 0;
  bool quoted = false;
  size_t i = 0;
  for (;;) {
    const char c = list[i];
    // The end of the list closes a field just as a comma does, even inside an open quote. An empty
    // list thus has one empty field, and "a,,b" has an empty field 1.
    if (c == 0 || (c == ',' && !quoted)) {
      if (field == index) {
        end = i;
        break;
      }
      if (c == 0) return nullptr;
      ++field;
      begin = i + 1;
      ++i;
      continue;
    }
    if (IsDoubleByteAt(list, i)) {
      i += 2;
      continue;
    }
    if (c == '"' && (i == 0 || list[i - 1] != '\\')) quoted = !quoted;
    ++i;
  }
  // Removing quotes and backslashes can only shorten the field, so its raw length suffices. Field
  // 1 of `a,"b,c",d` spans 2 to 7, five bytes, and yields the three of "b,c".
  char* out = NewText(end - begin);
  if (!out) return nullptr;
  size_t o = 0;
  for (size_t j = begin; j < end;) {
    // The same test as IsDoubleByteAt, but limited by the end of the field instead of the
    // terminator.
    if (IsShiftJisLeadByte(U(list[j])) && j + 1 < end && IsShiftJisTrailByte(U(list[j + 1]))) {
      out[o++] = list[j++];
      out[o++] = list[j++];
    } else if (list[j] == '\\' && j + 1 < end && list[j + 1] == '"') {
      out[o++] = '"';
      j += 2;
    } else if (list[j] == '"') {
      ++j;
    } else {
      out[o++] = list[j++];
    }
  }
  out[o] = 0;
  return out;
}

int FindListItem(const char* list, const char* item) {
  if (!list || !item) return -1;
  for (int index = 0;; ++index) {
    char* field = GetListField(list, index);
    // Null means the list has ended or memory ran out, so -2 covers both. Each round scans the
    // list again from its start.
    if (!field) return -2;
    const bool same = CompareNoCase(field, item) == 0;
    std::free(field);
    if (same) return index;
  }
}

int UrlEncodedLength(const char* text) {
  int64_t n = 0;
  // A space counts three although the encoders write a single "+", so this is an upper bound for
  // UrlEncode and UrlEncodePath. The terminator is not counted; the buffer needs one byte more.
  for (const char* p = text; *p; ++p) n += (*p == ' ' || IsUrlEscaped(U(*p))) ? 3 : 1;
  return n > INT_MAX ? -1 : static_cast<int>(n);
}

char* UrlEncode(char* out, const char* text) {
  char* o = out;
  for (const char* p = text; *p; ++p) {
    // The space has to be tested first, since IsUrlEscaped accepts it too. "a b/c" becomes
    // "a+b%2fc", 7 bytes where UrlEncodedLength gives 9.
    if (*p == ' ')
      *o++ = '+';
    else if (IsUrlEscaped(U(*p)))
      o = PutEscape(o, U(*p));
    else
      *o++ = *p;
  }
  *o = 0;
  return out;
}

char* UrlEncodePath(char* out, const char* text) {
  char* o = out;
  for (const char* p = text; *p; ++p) {
    // Fewer bytes are escaped than in UrlEncode: "%", "+" and bytes from 0x80 up are copied as
    // they are.
    const unsigned char c = U(*p);
    if (c == ' ')
      *o++ = '+';
    else if (c == '/' || (c >= 0x7B && c <= 0x7F))
      o = PutEscape(o, c);
    else
      *o++ = *p;
  }
  *o = 0;
  return out;
}

char* UrlDecode(char* out, const char* text) { return Decode(out, text, true, false); }

int FileNameEscapedLength(const char* text) {
  int64_t n = 0;
  for (size_t i = 0; text[i];) {
    // Must step through the text exactly as EscapeFileName does, or the length would not match
    // what is written. "a:b" gives 5 for "a%3ab", without the terminator.
    if (IsDoubleByteAt(text, i)) {
      n += 2;
      i += 2;
    } else {
      n += IsFileNameEscaped(text[i]) ? 3 : 1;
      ++i;
    }
  }
  return n > INT_MAX ? -1 : static_cast<int>(n);
}

char* EscapeFileName(char* out, const char* text) {
  char* o = out;
  for (size_t i = 0; text[i];) {
    // Copying the pair whole keeps a trail byte equal to "\" or "|" from being escaped, which
    // would split the character.
    if (IsDoubleByteAt(text, i)) {
      *o++ = text[i++];
      *o++ = text[i++];
    } else if (IsFileNameEscaped(text[i])) {
      o = PutEscape(o, U(text[i++]));
    } else {
      *o++ = text[i++];
    }
  }
  *o = 0;
  return out;
}

// A "+" stays a plus sign, because EscapeFileName does not use it for spaces.
char* UnescapeFileName(char* out, const char* text) { return Decode(out, text, false, true); }

int IsDigits(const char* text) { return AllBytes(text, IsDigitByte); }

int IsDigitsAndDots(const char* text) {
  return AllBytes(text, [](char c) { return IsDigitByte(c) || c == '.'; });
}

int IsAlphanumeric(const char* text) { return AllBytes(text, IsAlnumByte); }

int IsHostNameChars(const char* text) {
  return AllBytes(text, [](char c) { return IsAlnumByte(c) || c == '.' || c == '-'; });
}

int IsIdentifierChars(const char* text) {
  return AllBytes(text, [](char c) { return IsAlnumByte(c) || c == '_' || c == '.' || c == '-'; });
}

int IsPrintableAscii(const char* text) {
  return AllBytes(text, [](char c) { return U(c) >= 0x20 && U(c) <= 0x7E; });
}

int IsBlank(const char* text) {
  return AllBytes(text, [](char c) { return c == ' '; });
}

int IsHttpUrl(const char* text) {
  if (!text || !*text) return 0;
  if (CompareNoCaseN(text, "http://", 7) != 0 && CompareNoCaseN(text, "https://", 8) != 0) return 0;
  // AllBytes stops at the terminator, so strchr is not asked about a zero byte here, which it
  // would accept.
  return AllBytes(text, [](char c) { return IsAlnumByte(c) || std::strchr(".:/~-", c); });
}

int IsMailAddress(const char* text) {
  if (!text || !*text || text[0] == '@') return 0;
  if (!AllBytes(text, [](char c) { return IsAlnumByte(c) || std::strchr(".-_@", c); })) return 0;
  const char* at = std::strchr(text, '@');
  if (at && std::strchr(at + 1, '@')) return 0;
  // With an "@" the dot must come after it; without one it may stand anywhere, so "a.b" passes.
  return std::strchr(at ? at + 1 : text, '.') ? 1 : 0;
}

int IsHexColor(const char* text) {
  if (!text || std::strlen(text) != 7 || text[0] != '#') return 0;
  for (int i = 1; i < 7; ++i)
    if (HexValue(text[i]) < 0) return 0;
  return 1;
}

int ShiftJisByteKind(const char* text, int n) {
  if (!text || n <= 0 || static_cast<size_t>(n) > std::strlen(text)) return 0;
  // The scan must begin at the start, since a byte's kind depends on those before it: in 0x83 0x83
  // 0x41 the same value is first a lead byte, then a trail byte, and 0x41 is single.
  int state = 0;
  for (int i = 0; i < n; ++i) {
    const unsigned char c = U(text[i]);
    // An invalid trail byte needs no second test as a lead byte, because the lead ranges lie
    // wholly within the valid trail range.
    if (state == 1)
      state = IsShiftJisTrailByte(c) ? 2 : 0;
    else
      state = IsShiftJisLeadByte(c) ? 1 : 0;
  }
  return state;
}

const char* FileNamePart(const char* path) { return path + DirectoryPartLength(path); }

char* ReplaceFileNamePart(const char* path, const char* name) {
  const size_t dir = DirectoryPartLength(path), nameLength = std::strlen(name);
  size_t total;
  if (__builtin_add_overflow(dir, nameLength, &total)) return nullptr;
  char* out = NewText(total);
  if (!out) return nullptr;
  std::memcpy(out, path, dir);
  // The extra byte copies the terminator of name. Without a separator in path, dir is 0 and the
  // result is just name.
  std::memcpy(out + dir, name, nameLength + 1);
  return out;
}

char* LfToCrLf(const char* text) {
  const size_t length = std::strlen(text);
  // The counting condition must stay the same as the one in the copying loop, or the buffer size
  // would be wrong. Both look at the source, so a CR just added plays no part: "a" LF "b" CR LF
  // grows from 5 to 6 bytes.
  size_t extra = 0;
  for (size_t i = 0; i < length; ++i)
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) ++extra;
  char* out = NewText(length + extra);
  if (!out) return nullptr;
  char* o = out;
  for (size_t i = 0; i < length; ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) *o++ = '\r';
    *o++ = text[i];
  }
  *o = 0;
  return out;
}

char* DoubleBackslashes(const char* text) {
  const size_t length = std::strlen(text);
  size_t extra = 0;
  // The comparison adds 1 for a backslash and 0 otherwise, giving the exact number of bytes the
  // second loop inserts.
  for (size_t i = 0; i < length; ++i) extra += text[i] == '\\';
  char* out = NewText(length + extra);
  if (!out) return nullptr;
  char* o = out;
  for (size_t i = 0; i < length; ++i) {
    *o++ = text[i];
    if (text[i] == '\\') *o++ = '\\';
  }
  *o = 0;
  return out;
}
