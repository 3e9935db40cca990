/*
 * Checks a set of C-style helpers for files, lines of text, names, lists and escapes against
 * small, exact inputs. Most tests are tables: a row names a function by a short word, the loop
 * picks the call from that word, and both the text and the return value are compared. Tests that
 * need real files share a fixture that gives each of them an empty folder and deletes it
 * afterwards. Helpers that return new text go through one function that copies the text and frees
 * the original, so a null result can be compared as the text "<null>".
 */
#include "image/file_util.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
// Takes ownership of p. The returned string is copied before owned goes out of scope and frees p,
// so the caller holds nothing that needs freeing.
std::string Take(char* p) {
  std::unique_ptr<char, FreeDeleter> owned(p);
  return p ? std::string(p) : std::string("<null>");
}

class FileUtilFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/file_util_test_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }
  // The temporary stream closes at the end of its statement, so the bytes are written out before
  // the path is returned. An existing file of that name is emptied first, which lets ReadTextLine
  // reuse one name for its cases.
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::string dir_;
};

TEST_F(FileUtilFiles, ExistenceLengthAndTime) {
  const std::string file = Write("a.bin", std::string(300, 'x'));
  const std::string fifo = dir_ + "/pipe";
  // Nobody writes to this pipe, so a check that opened it for reading in the usual way would hang
  // the test instead of failing it.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(FileExists(file.c_str()), 1);
  EXPECT_EQ(FileExists(dir_.c_str()), 0);  // a folder opens like a file on Linux
  EXPECT_EQ(FileExists(fifo.c_str()), 0);  // and a pipe would block
  EXPECT_EQ(FileExists((dir_ + "/none").c_str()), 0);
  EXPECT_EQ(IsNotDirectory(dir_.c_str()), 0);
  EXPECT_EQ(IsNotDirectory(file.c_str()), 1);
  // A missing path also gives 1: the result says only that no folder is there, not that a file
  // exists.
  EXPECT_EQ(IsNotDirectory((dir_ + "/none").c_str()), 1);
  EXPECT_EQ(GetFileLength(file.c_str()), 300);
  EXPECT_EQ(GetFileLength((dir_ + "/none").c_str()), -1);
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(GetFileModTime(file.c_str()), st.st_mtime);
  EXPECT_EQ(GetFileModTime((dir_ + "/none").c_str()), -1);
}

TEST_F(FileUtilFiles, CopyFileContents) {
  std::string bytes;
  // 7 and 256 share no factor, so the first 256 steps already produce each byte value once,
  // including zero, CR and LF. A copy that treated the data as text would show up.
  for (int i = 0; i < 1000; ++i) bytes.push_back(static_cast<char>(i * 7));
  const std::string src = Write("src.bin", bytes);
  const std::string dst = Write("dst.bin", "old contents that are longer than nothing");
  EXPECT_EQ(CopyFileContents(src.c_str(), dst.c_str()), 0);
  EXPECT_EQ(Read(dst), bytes);
  // Onto itself, also through a second name: refused, the source stays whole.
  const std::string link = dir_ + "/hard.bin";
  // A hard link is a second name for the same file, so comparing the two path texts would not
  // reveal that source and target are one.
  ASSERT_EQ(::link(src.c_str(), link.c_str()), 0);
  EXPECT_EQ(CopyFileContents(src.c_str(), src.c_str()), -1);
  EXPECT_EQ(CopyFileContents(src.c_str(), link.c_str()), -1);
  EXPECT_EQ(Read(src), bytes);
  EXPECT_EQ(CopyFileContents((dir_ + "/none").c_str(), dst.c_str()), -1);
  EXPECT_EQ(CopyFileContents(dir_.c_str(), dst.c_str()), -1);  // a folder is no source
  EXPECT_EQ(CopyFileContents(src.c_str(), (dir_ + "/no/such/dir").c_str()), -1);
  // Opening /dev/full succeeds but writing to it fails. With buffered output, 1000 bytes may meet
  // that error only when the buffer is flushed or the file closed. Systems without the device skip
  // this step.
  if (FILE* full = std::fopen("/dev/full", "wb")) {  // write errors are reported
    std::fclose(full);
    EXPECT_EQ(CopyFileContents(src.c_str(), "/dev/full"), -1);
  }
}

// One file and the successive calls made on it: size is the whole buffer including the final zero,
// so size 4 returns "abcdefg" as "abc", "def" and "g".
struct LineCase {
  std::string bytes;
  int size;
  std::vector<std::pair<std::string, int>> lines;
};

TEST_F(FileUtilFiles, ReadTextLine) {
  const LineCase cases[] = {
      {"x\r\r\n", 64, {{"x", LINE_ENDED}}},
      {"x\ry\n", 64, {{"x\ry", LINE_ENDED}}},
      {"ab\r\ncd", 64, {{"ab", LINE_ENDED}, {"cd", LINE_END_OF_FILE}}},
      {"ab", 64, {{"ab", LINE_END_OF_FILE}}},
      {"ab\r", 64, {{"ab", LINE_END_OF_FILE}}},
      {std::string("ab\0cd\n", 6), 64, {{"ab", LINE_ENDED}, {"cd", LINE_ENDED}}},
      {"abcdefg\n", 4, {{"abc", LINE_BUFFER_FULL}, {"def", LINE_BUFFER_FULL}, {"g", LINE_ENDED}}},
  };
  for (const auto& c : cases) {
    const std::string path = Write("lines.txt", c.bytes);
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // Exactly as large as the size passed on, so a write beyond it leaves the allocation, where a
    // memory checker can notice it.
    std::vector<char> buf(static_cast<size_t>(c.size));
    for (const auto& [text, result] : c.lines) {
      EXPECT_EQ(ReadTextLine(f, buf.data(), c.size), result);
      EXPECT_EQ(std::string(buf.data()), text);
    }
    std::fclose(f);
  }
}

TEST(FileUtil, MakeRandomName) {
  char name[33] = {};
  MakeRandomName(name, 32);
  for (int i = 0; i < 32; ++i) EXPECT_TRUE(std::isdigit(name[i]) || std::islower(name[i]));
  // The array starts zeroed, so this fails if a 33rd character is written, but it does not prove
  // that the function adds a terminator itself.
  EXPECT_EQ(name[32], 0);
}

// The expected values are exact: the comparisons return -1, 0 or 1, not a byte difference. The
// "full" and "prefix" rows do not use n.
struct CompareCase {
  const char* fn;
  const char* a;
  const char* b;
  int n;
  int expected;
};

// In the tail rows n counts bytes from the end, so "x.bmp" and "ZZ.bmp" are equal over 4. "bmp"
// against ".bmp" with 10 gives -1 although B (0x42) sorts after the dot (0x2E), so that result
// does not come from comparing first bytes.
TEST(FileUtil, Comparisons) {
  const CompareCase cases[] = {
      {"full", "Abc", "aBC", 0, 0},
      {"full", "abcd", "abc", 0, 1},
      {"full", "ab", "abc", 0, -1},
      {"full", "abc", "abd", 0, -1},
      {"full", "\xe9", "a", 0, -1},  // signed bytes: 0x80..0xFF sort first
      {"full", "[", "a", 0, 1},       // a folds to A (0x41) before [ (0x5B)
      {"prefix", "abcd", "abc", 0, 0},
      {"prefix", "ab", "abc", 0, -1},
      {"n", "abcX", "ABCY", 3, 0},
      {"n", "abcX", "ABCY", 4, -1},
      {"tail", "file.BMP", ".bmp", 4, 0},
      {"tail", "bmp", ".bmp", 10, -1},
      {"tail", "file.gif", ".bmp", 4, -1},
      {"tail", "file.zmp", ".bmp", 4, 1},
      {"tail", "x.bmp", "ZZ.bmp", 4, 0},
  };
  for (const auto& c : cases) {
    const std::string fn = c.fn;
    const int r = fn == "full"     ? CompareNoCase(c.a, c.b)
                  : fn == "prefix" ? CompareNoCasePrefix(c.a, c.b)
                  : fn == "n"      ? CompareNoCaseN(c.a, c.b, c.n)
                                   : CompareNoCaseTail(c.a, c.b, c.n);
    EXPECT_EQ(r, c.expected) << fn << " " << c.a << " " << c.b;
  }
}

// The result stays -1 for the functions whose return value is not read, lower and upper.
struct EditCase {
  const char* fn;
  std::string in;
  std::string out;
  int result;
};

// Results are the new length, except that SpacesToUnderscores returns 0. Normalizing turns "f ( a
// , b )" into the 7 bytes "f (a,b)": the blank before the bracket stays, those inside it and
// around the comma go. Stripping a comment leaves the blank in front of it.
TEST(FileUtil, EditingInPlace) {
  const EditCase cases[] = {
      {"lower", "AbC1", "abc1", -1},
      {"upper", "AbC1", "ABC1", -1},
      {"lead", " \t ab c ", "ab c ", 5},
      {"trail", " ab c \t ", " ab c", 5},
      {"trim", " \tab c \t", "ab c", 4},
      {"normalize", "f ( a , b )", "f (a,b)", 7},
      {"normalize", "  a\t\tb  ", "a b", 3},
      {"normalize", "x \"a  ,  b\"  ,y", "x \"a  ,  b\",y", 13},
      {"strip", "a \"//x\" // c", "a \"//x\" ", 8},
      {"strip", "\"a // b", "\"a // b", 7},  // inside quotes from the first byte
      {"strip", "a \\\"// b", "a \\\"", 4},   // an escaped quote does not switch
      {"remove", " a b \" c d \" e\t", "ab\" c d \"e", 10},
      {"underscore", "a b  c", "a_b__c", 0},
  };
  for (const auto& c : cases) {
    // The buffer has room for the input and its zero only, so an edit must not make the text
    // longer.
    std::vector<char> buf(c.in.begin(), c.in.end());
    buf.push_back(0);
    const std::string fn = c.fn;
    const int len = static_cast<int>(c.in.size());
    int r = -1;
    if (fn == "lower") StrToLower(buf.data());
    if (fn == "upper") StrToUpper(buf.data());
    if (fn == "lead") r = TrimLeading(buf.data(), len);
    if (fn == "trail") r = TrimTrailing(buf.data(), len);
    if (fn == "trim") r = TrimBlanks(buf.data(), len);
    if (fn == "normalize") r = NormalizeSpaces(buf.data(), len);
    if (fn == "strip") r = StripLineComment(buf.data(), len);
    if (fn == "remove") r = RemoveBlanks(buf.data(), len);
    if (fn == "underscore") r = SpacesToUnderscores(buf.data());
    EXPECT_EQ(std::string(buf.data()), c.out) << fn << " [" << c.in << "]";
    EXPECT_EQ(r, c.result) << fn << " [" << c.in << "]";
  }
}

TEST(FileUtil, NextToken) {
  const char text[] = "a\"b,c\",d";
  char found = 'z', token[16];
  int length = -1;
  // The comma at index 3 is inside quotes and does not split; the one at index 6 does, and the
  // result 7 is where the next call starts. That call ends at the text's length, 8, with found set
  // to 0 because no delimiter was met.
  EXPECT_EQ(NextToken(text, 8, 0, ",", &found, token, &length), 7);
  EXPECT_EQ(std::string(token), "a\"b,c\"");
  EXPECT_EQ(length, 6);
  EXPECT_EQ(found, ',');
  EXPECT_EQ(NextToken(text, 8, 7, ",", &found, token, &length), 8);
  EXPECT_EQ(std::string(token), "d");
  EXPECT_EQ(found, 0);
  // A backslash before a quote: the backslash goes, the quote is ordinary.
  const char escaped[] = "x\\\"y;z";
  EXPECT_EQ(NextToken(escaped, 6, 0, ";", &found, token, &length), 5);
  EXPECT_EQ(std::string(token), "x\"y");
  // A zero byte ends the token.
  const char zero[] = {'a', 0, 'b'};
  EXPECT_EQ(NextToken(zero, 3, 0, ",", &found, token, &length), 2);
  EXPECT_EQ(std::string(token), "a");
}

TEST(FileUtil, ListFields) {
  const char* list = "x, \"y,z\" ,w";
  EXPECT_EQ(Take(GetListField(list, 0)), "x");
  // Quotes are dropped and protect the comma between them, but the blanks around them stay.
  EXPECT_EQ(Take(GetListField(list, 1)), " y,z ");
  EXPECT_EQ(Take(GetListField(list, 2)), "w");
  EXPECT_EQ(Take(GetListField(list, 3)), "<null>");
  EXPECT_EQ(Take(GetListField(list, -1)), "<null>");
  EXPECT_EQ(Take(GetListField(nullptr, 0)), "<null>");
  EXPECT_EQ(Take(GetListField("a\\\"b,c", 0)), "a\"b");
  // An empty list still has one empty field; null is kept for an index outside the list or a null
  // list.
  EXPECT_EQ(Take(GetListField("", 0)), "");
  // A double-byte character whose trail byte is a comma-free 0x5C stays whole.
  EXPECT_EQ(Take(GetListField("\x83\x5c,b", 0)), "\x83\x5c");
  EXPECT_EQ(FindListItem("bmp,JPG, gif", "jpg"), 1);
  EXPECT_EQ(FindListItem("bmp,JPG", "png"), -2);
  EXPECT_EQ(FindListItem(nullptr, "png"), -1);
}

struct EscapeCase {
  const char* fn;
  std::string in;
  std::string out;
};

// "url" escapes bytes from 0x80 up, "path" leaves them as they are, yet both escape the slash.
// "decode" turns a plus into a blank, "unescape" keeps it.
TEST(FileUtil, Escaping) {
  // Expected texts checked against Python's urllib.parse.quote_plus for the
  // bytes both escape.
  const EscapeCase cases[] = {
      {"url", "a b/c", "a+b%2fc"},
      {"url", "A-z_.~!", "A-z%5f.%7e%21"},
      {"url", "\x01()+,*", "%01%28%29%2b%2c*"},
      {"url", "\xe3\x81\x82", "%e3%81%82"},
      {"path", "a b/c{\xe3", "a+b%2fc%7b\xe3"},
      {"decode", "a+b%2Fc%4", "a b/c"},
      {"decode", "%41%zz1", "A"},   // a second byte that is no hex digit stores a zero byte
      {"decode", "%x1b", "\x01" "b"},  // a first byte that is no hex digit counts as 0
      {"decode", "", "<null>"},
      {"escape", "a\"%*,/:;<>?\\|b", "a%22%25%2a%2c%2f%3a%3b%3c%3e%3f%5c%7cb"},
      {"escape", "\x83\x5c/", "\x83\x5c%2f"},  // a double-byte character keeps its 0x5C
      {"escape", "\x82/", "\x82%2f"},           // "/" is never a trail byte
      {"escape", "x\x82", "x\x82"},             // a lead byte at the end is a single byte
      {"unescape", "a%2fb+c", "a/b+c"},
      {"unescape", "\x83%41", "\x83" "A"},  // 0x25 is no trail byte: the escape is decoded
      {"unescape", "\x83\x5c%41", "\x83\x5c" "A"},
      {"unescape", "", "<null>"},
  };
  for (const auto& c : cases) {
    // An escape turns one byte into at most three, plus the final zero. The filling is not zero,
    // so a forgotten terminator is not hidden.
    std::vector<char> out(c.in.size() * 3 + 1, '#');
    const std::string fn = c.fn;
    char* r = nullptr;
    if (fn == "url") {
      // UrlEncodedLength is only an upper bound: "a b" counts 5 because the blank is taken as
      // three bytes, though it is written as one plus. FileNameEscapedLength below has to be
      // exact.
      EXPECT_GE(UrlEncodedLength(c.in.c_str()), static_cast<int>(c.out.size()));
      r = UrlEncode(out.data(), c.in.c_str());
    }
    if (fn == "path") r = UrlEncodePath(out.data(), c.in.c_str());
    if (fn == "decode") r = UrlDecode(out.data(), c.in.c_str());
    if (fn == "escape") {
      EXPECT_EQ(FileNameEscapedLength(c.in.c_str()), static_cast<int>(c.out.size()));
      r = EscapeFileName(out.data(), c.in.c_str());
    }
    if (fn == "unescape") r = UnescapeFileName(out.data(), c.in.c_str());
    EXPECT_EQ(r ? std::string(r) : std::string("<null>"), c.out) << fn << " [" << c.in << "]";
  }
  EXPECT_EQ(UrlEncodedLength("a b"), 5);
}

// IsDigits and IsBlank accept an empty text, IsHttpUrl and IsMailAddress refuse it. IsMailAddress
// also accepts "a.b", without an @; once there is an @, the dot has to come after it, so "a.b@c"
// fails.
TEST(FileUtil, ClassTests) {
  struct Case {
    int (*fn)(const char*);
    const char* text;
    int expected;
  } cases[] = {
      {IsDigits, "0123", 1},          {IsDigits, "", 1},
      {IsDigits, "12a", 0},           {IsDigitsAndDots, "1.2.3", 1},
      {IsDigitsAndDots, "1,2", 0},    {IsAlphanumeric, "aZ09", 1},
      {IsAlphanumeric, "a_", 0},      {IsHostNameChars, "a-b.c", 1},
      {IsHostNameChars, "a_b", 0},    {IsIdentifierChars, "a_b.c-d", 1},
      {IsIdentifierChars, "a b", 0},  {IsPrintableAscii, " ~", 1},
      {IsPrintableAscii, "\x7f", 0},  {IsBlank, "   ", 1},
      {IsBlank, "", 1},               {IsBlank, " \t", 0},
      {IsHttpUrl, "HTTP://a.b/~c", 1}, {IsHttpUrl, "https://a:8/x", 1},
      {IsHttpUrl, "ftp://a", 0},      {IsHttpUrl, "http://a?b", 0},
      {IsHttpUrl, "", 0},             {IsMailAddress, "a.b", 1},
      {IsMailAddress, "a@b.c", 1},    {IsMailAddress, "@b.c", 0},
      {IsMailAddress, "a@b@c.d", 0},  {IsMailAddress, "a.b@c", 0},
      {IsMailAddress, "", 0},         {IsHexColor, "#a0B9ff", 1},
      {IsHexColor, "#a0B9f", 0},      {IsHexColor, "#a0B9fg", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(c.fn(c.text), c.expected) << c.text;
}

// Positions count from 1: n = 2 asks about 0xA0, the second half of the first character, and gets
// 2. A lead byte gives 1 and a single byte 0, as do position 0 and the one past the end.
TEST(FileUtil, ShiftJisByteKind) {
  const char text[] = "\x82\xa0\x41\x82\x2f\x82";
  const int expected[] = {0, 1, 2, 0, 1, 0 /* "/" is no trail byte */, 1};
  for (int n = 0; n <= 6; ++n) EXPECT_EQ(ShiftJisByteKind(text, n), expected[n]) << n;
  EXPECT_EQ(ShiftJisByteKind(text, 7), 0);
}

// The row ending in 0x82 and a backslash is the telling one: read as Shift-JIS those two bytes
// form one character and the separator would be missed.
TEST(FileUtil, PathsAreUtf8) {
  struct Case {
    const char* path;
    const char* name;
  } cases[] = {
      {"C:\\data\\screen.bmp", "screen.bmp"},
      {"screen.bmp", "screen.bmp"},
      {"/home/u/\xe3\x81\x82/b", "b"},  // "あ/b": the slash after a multi-byte character
      {"/home/\xe3\x81\x82\\b", "b"},
      {"/dir/", ""},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(FileNamePart(c.path), c.name) << c.path;
    // FileNamePart returns a pointer into the path it was given, so the difference is the length
    // of the folder part, separator included.
    const std::string dir(c.path, static_cast<size_t>(FileNamePart(c.path) - c.path));
    EXPECT_EQ(Take(ReplaceFileNamePart(c.path, "new.txt")), dir + "new.txt");
  }
}

// A line feed that already follows a carriage return gets no second one.
TEST(FileUtil, NewTexts) {
  EXPECT_EQ(Take(LfToCrLf("a\nb\r\nc\n")), "a\r\nb\r\nc\r\n");
  EXPECT_EQ(Take(LfToCrLf("\n")), "\r\n");
  EXPECT_EQ(Take(DoubleBackslashes("a\\b\\\\")), "a\\\\b\\\\\\\\");
}

}  // namespace
