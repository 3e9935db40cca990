// Decrypting encrypted files into the temporary folder or a caller's sink:
// stored name, time and attributes; damaged, cut and forged files; stored
// names that are not plain file names; stops.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "filemanager/decrypt_file.h"
#include "filemanager/encrypted_file.h"
#include "filemanager/tests/test_support.h"
#include "platform/sys/attributes.h"

namespace filemanager {
namespace {

using namespace filemanager::testing;

// Writes the low bytes of v first, so PutLe(&s, 0x1234, 4) appends 34 12 00 00. A negative time
// passed through a cast keeps its two's complement bytes.
void PutLe(std::string* out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// A plaintext stream laid out by hand: header, raw name field, content.
std::string Stream(std::uint64_t size, std::int64_t time, std::uint8_t attributes, const std::string& nameField,
                   const std::string& content, std::int64_t nameLength = -1) {
  // The explicit length 3 keeps the NUL in the magic. With it the fixed header is 3 + 8 + 8 + 1 +
  // 4 = 24 bytes, the number that the cut points and sizes in the tests below build on.
  std::string s("TV\0", 3);
  PutLe(&s, size, 8);
  PutLe(&s, static_cast<std::uint64_t>(time), 8);
  s.push_back(static_cast<char>(attributes));
  // A nameLength of 0 or more replaces the true length, which lets a test forge a header that
  // disagrees with the name field behind it. The default of -1 stores the real byte count.
  PutLe(&s, nameLength < 0 ? nameField.size() : static_cast<std::uint64_t>(nameLength), 4);
  return s + nameField + content;
}

// The UTF-16LE name field of an ASCII name, with its NUL character.
std::string NameField(const std::string& ascii) {
  // Each character becomes itself plus a zero byte, which is right for ASCII only. "g" gives 4
  // bytes: two for the letter and two for the closing NUL character.
  std::string f;
  for (char c : ascii) f += std::string{c, '\0'};
  return f + std::string(2, '\0');
}

// Gives each test its own directory with a temp folder below it. Encrypted inputs are written
// beside temp, not into it, so a test can demand that temp is empty after a refusal.
class DecryptFileTest : public ::testing::Test {
 protected:
  DecryptFileTest() {
    temp = dir.MakeDir("temp");
    // The context points at the fixture's own reader and host, so a test steers a decryption by
    // changing host, and several decryptions in one test share one reader.
    context = DecryptContext{&reader, TestKey(), temp, &host};
  }

  // Encrypts a hand-made stream as it stands, without checking that its header makes sense, which
  // is how the forged files come about. The checks are EXPECT, since gtest's ASSERT macros cannot
  // be used in a function that returns a value.
  std::string WriteEncrypted(const std::string& name, const std::string& stream,
                             const unsigned char* key = TestKey()) {
    const std::string path = dir.Sub(name);
    platform::File f;
    EXPECT_TRUE(f.Open(path, platform::File::kWrite | platform::File::kCreate));
    CEncryptWriter w;
    w.Init();
    w.SetFile(&f);
    w.SetKey(key, 32);
    EXPECT_EQ(w.Write(stream.data(), static_cast<int>(stream.size())), 0);
    // The last block can only be completed once the whole stream is known, so Finish must follow
    // the last Write.
    EXPECT_EQ(w.Finish(), 0);
    return path;
  }

  TempDir dir;
  MessageRecorder messages;
  FakeHost host;
  CDecryptReader reader;
  DecryptContext context;
  std::string temp;
};

TEST_F(DecryptFileTest, EmptyFileComesBackWithStoredNameTimeAndAttributes) {
  const std::string path = WriteEncrypted("e.tvo", Stream(0, 1500000000, 0x01, NameField("notes.txt"), ""));
  const std::string plain = DecryptFileTo(context, path);
  ASSERT_EQ(plain, temp + "/notes.txt");
  EXPECT_EQ(ReadBytes(plain), "");
  std::int64_t seconds = 0;
  ASSERT_TRUE(platform::GetModificationTime(plain, &seconds));
  EXPECT_EQ(seconds, 1500000000);
  struct stat st;
  ASSERT_EQ(::lstat(plain.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0400u);  // private, and read-only as stored
  // Progress shows the stored name, not the name e.tvo of the encrypted file.
  EXPECT_EQ(host.progressTexts, std::vector<std::string>{"notes.txt"});
  EXPECT_EQ(host.endProgress, 0);  // left to the caller
}

TEST_F(DecryptFileTest, SinkGetsTheContentAndTheResultIsTheStoredName) {
  // 230000 bytes are two chunks of 102400 and one of 25200, hence the three pumps expected at the
  // end.
  const std::string content = Pattern(230000);
  const std::string path = WriteEncrypted("s.tvo", Stream(content.size(), 7, 0x20, NameField("notes.txt"), content));
  MemorySink sink;
  EXPECT_EQ(DecryptFileTo(context, path, &sink), "notes.txt");
  EXPECT_EQ(std::string(sink.data().begin(), sink.data().end()), content);
  // With a sink, the plaintext must not touch the temporary folder at all.
  EXPECT_TRUE(Names(temp).empty());
  EXPECT_EQ(host.pumps, 3);
}

TEST_F(DecryptFileTest, ExistingPlaintextIsReplacedUnlessReadOnlyOrNotARegularFile) {
  const std::string path = WriteEncrypted("r.tvo", Stream(3, 0, 0x20, NameField("r.txt"), "new"));
  const std::string plain = temp + "/r.txt";

  WriteBytes(plain, "old content");
  // Starts from a mode wider than private, so that the 0600 below shows that the old file's mode
  // is not carried over.
  ASSERT_EQ(::chmod(plain.c_str(), 0644), 0);
  ASSERT_EQ(DecryptFileTo(context, path), plain);
  EXPECT_EQ(ReadBytes(plain), "new");
  struct stat st;
  ASSERT_EQ(::lstat(plain.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Write permission is taken away from the existing plaintext; the result must be a refusal, not
  // a forced replacement.
  ASSERT_EQ(::chmod(plain.c_str(), 0444), 0);
  WriteBytes(dir.Sub("keep"), "keep");
  EXPECT_EQ(DecryptFileTo(context, path), "");
  ASSERT_EQ(::chmod(plain.c_str(), 0644), 0);
  EXPECT_EQ(ReadBytes(plain), "new");

  // A link of that name is never written through.
  ASSERT_EQ(::unlink(plain.c_str()), 0);
  ASSERT_EQ(::symlink(dir.Sub("keep").c_str(), plain.c_str()), 0);
  EXPECT_EQ(DecryptFileTo(context, path), "");
  EXPECT_EQ(ReadBytes(dir.Sub("keep")), "keep");
  EXPECT_TRUE(messages.texts.empty());
}

TEST_F(DecryptFileTest, WrongKeyGivesNothingAndNoMessage) {
  unsigned char other[32] = {1};
  const std::string path = WriteEncrypted("k.tvo", Stream(1, 0, 0x20, NameField("k"), "k"), other);
  EXPECT_EQ(DecryptFileTo(context, path), "");
  EXPECT_TRUE(Names(temp).empty());
  EXPECT_TRUE(messages.texts.empty());
  // A missing encrypted file ends just as quietly as a wrong key: an empty result and no message.
  EXPECT_EQ(DecryptFileTo(context, dir.Sub("missing.tvo")), "");
  EXPECT_TRUE(messages.texts.empty());
}

TEST_F(DecryptFileTest, CutAndForgedFilesYieldNothingAndWriteNothing) {
  const std::string content = Pattern(300000);
  // The good file is a 16-byte IV followed by the encrypted stream. Header and name take 24 + 4 =
  // 28 bytes, so a cut at 32 falls inside the header and one at 16 + 32 leaves the name and 4
  // bytes of content.
  const std::string good = ReadBytes(WriteEncrypted("good.tvo", Stream(content.size(), 0, 0x20, NameField("g"), content)));
  // The forged rows aim at length arithmetic. With a size of 2^64 - 9, adding the 28 bytes of
  // header and name in 64 bits wraps round to 19, which would look as if it fitted the file.
  struct Case {
    const char* what;
    std::string bytes;  // the encrypted file
  } cases[] = {
      {"shorter than the IV", good.substr(0, 15)},
      {"IV only", good.substr(0, 16)},
      {"cut inside the header", good.substr(0, 32)},
      {"cut after the name", good.substr(0, 16 + 32)},
      {"cut inside the content", good.substr(0, good.size() / 2)},
      {"one block short", good.substr(0, good.size() - 16)},
      {"size beyond the file", ReadBytes(WriteEncrypted("f1", Stream(1000, 0, 0x20, NameField("g"), "short")))},
      {"size near 2^64", ReadBytes(WriteEncrypted("f2", Stream(~0ull - 8, 0, 0x20, NameField("g"), "x")))},
      {"name length 2^32-1", ReadBytes(WriteEncrypted("f3", Stream(0, 0, 0x20, NameField("g"), "", 0xFFFFFFFFll)))},
      {"name beyond the file", ReadBytes(WriteEncrypted("f4", Stream(0, 0, 0x20, NameField("g"), "", 64)))},
      {"wrong magic", [&] {
         // The stream is changed before encryption, so the file decrypts properly and only the
         // second magic byte is wrong.
         std::string s = Stream(1, 0, 0x20, NameField("g"), "x");
         s[1] = 'W';
         return ReadBytes(WriteEncrypted("f5", s));
       }()},
  };
  for (const Case& c : cases) {
    WriteBytes(dir.Sub("case.tvo"), c.bytes);
    MemorySink sink;
    EXPECT_EQ(DecryptFileTo(context, dir.Sub("case.tvo")), "") << c.what;
    EXPECT_EQ(DecryptFileTo(context, dir.Sub("case.tvo"), &sink), "") << c.what;
    // Even a file cut in the middle of its content must deliver nothing, so the stored size has to
    // be held against the file's length before the first chunk goes out.
    EXPECT_TRUE(sink.data().empty()) << c.what;
    EXPECT_TRUE(Names(temp).empty()) << c.what;
  }
  EXPECT_TRUE(messages.texts.empty());
}

// A file cut or extended by a few bytes is refused: only the lengths the
// writer makes for the stored name and size (or their stolen-tail form) read.
TEST_F(DecryptFileTest, CutOrExtendedByAFewBytesIsRefused) {
  // Stream of 24 + 12 + 100 = 136 bytes: 8 bytes of fill, a file of 160.
  const std::string content = Pattern(100);
  const std::string good = ReadBytes(WriteEncrypted("good.tvo", Stream(content.size(), 0, 0x20, NameField("a.txt"), content)));
  ASSERT_EQ(good.size(), 160u);
  // A short file, where a wrong length also garbled the stored name before.
  const std::string small = ReadBytes(WriteEncrypted("small.tvo", Stream(0, 0, 0x20, NameField("note"), "")));
  ASSERT_EQ(small.size(), 16u + 48u);  // 24 + 10 = 34: 14 bytes of fill
  for (const std::string* file : {&good, &small}) {
    // None of these steps lands on a length that ciphertext stealing could make. Without fill the
    // two files would be 16 + 136 = 152 and 16 + 34 = 50 bytes, which are cuts of 8 and 14.
    for (int n : {1, 7, 15}) {
      SCOPED_TRACE(::testing::Message() << (file == &good ? "a.txt" : "note") << " by " << n);
      const std::string cut = file->substr(0, file->size() - static_cast<std::size_t>(n));
      const std::string extended = *file + Pattern(static_cast<std::size_t>(n), 9);
      for (const std::string* bytes : {&cut, &extended}) {
        WriteBytes(dir.Sub("case.tvo"), *bytes);
        MemorySink sink;
        EXPECT_EQ(DecryptFileTo(context, dir.Sub("case.tvo")), "");
        EXPECT_EQ(DecryptFileTo(context, dir.Sub("case.tvo"), &sink), "");
        EXPECT_TRUE(sink.data().empty());
        EXPECT_TRUE(Names(temp).empty());
      }
    }
  }
  // The untouched bytes under the same path and with the same reader must still read, so the
  // refusals above come from the lengths and leave nothing behind in the reader.
  WriteBytes(dir.Sub("case.tvo"), good);
  MemorySink sink;
  EXPECT_EQ(DecryptFileTo(context, dir.Sub("case.tvo"), &sink), "a.txt");
  EXPECT_EQ(std::string(sink.data().begin(), sink.data().end()), content);

  // A genuine stolen tail (made by the openssl command) still reads.
  unsigned char goldenKey[32];
  // The key of the golden file is the bytes 0x40 to 0x5F in order.
  for (int i = 0; i < 32; ++i) goldenKey[i] = static_cast<unsigned char>(0x40 + i);
  DecryptContext golden{&reader, goldenKey, temp, &host};
  const std::string stream = ReadBytes(std::string(SELV_SOURCE_DIR) + "/filemanager/tests/data/golden_cs3_whole.stream");
  MemorySink tail;
  EXPECT_EQ(DecryptFileTo(golden, std::string(SELV_SOURCE_DIR) + "/filemanager/tests/data/golden_cs3_whole.tvo", &tail),
            "tail.dat");
  ASSERT_EQ(stream.size(), 105u);
  // The content starts at 42: 24 bytes of header and 18 for "tail.dat" with its NUL in UTF-16. The
  // 105 bytes of stream are six whole blocks and 9 bytes, so the last block is a partial one.
  EXPECT_EQ(std::string(tail.data().begin(), tail.data().end()), stream.substr(42));
}

TEST_F(DecryptFileTest, FileThatEndsEarlyWhileReadLeavesNoPlaintext) {
  const std::string content = Pattern(500000);
  const std::string path = WriteEncrypted("cut.tvo", Stream(content.size(), 0, 0x20, NameField("cut"), content));
  // The file is shortened at the first pump, when its length has already been accepted. Only the
  // reading itself can notice the loss, and the plaintext begun by then must be removed.
  host.onPump = [&](int pump) {
    if (pump == 1) {
      ASSERT_EQ(::truncate(path.c_str(), 250000), 0);
    }
  };
  EXPECT_EQ(DecryptFileTo(context, path), "");
  EXPECT_TRUE(Names(temp).empty());
}

TEST_F(DecryptFileTest, StoredNamesMustBePlainFileNames) {
  // The surrogate row holds 0xD800 followed by "a", which is no valid pair. One row is replaced by
  // its index after the table, so a row inserted before it has to move that index too.
  struct Case {
    std::string nameField;
    std::string expected;  // "" refused
  } cases[] = {
      {NameField("../evil"), ""},
      {NameField("a/b"), ""},
      {NameField("a\\b"), ""},
      {NameField("c:x"), ""},
      {NameField("."), ""},
      {NameField(".."), ""},
      {NameField(""), ""},
      {std::string("\x00\xD8" "a\0\0\0", 6), ""},      // unpaired surrogate
      {std::string(), ""},                               // no name field at all
      {NameField("ok\0/../x") , "ok"},                   // the name ends at its first NUL
      {std::string("o\0k\0", 4), "ok"},                  // no NUL inside the field
      {NameField(".hidden"), ".hidden"},
  };
  // NameField of a string literal with an embedded NUL needs the full literal.
  cases[9].nameField = NameField(std::string("ok\0/../x", 8));
  for (const Case& c : cases) {
    const std::string path = WriteEncrypted("n.tvo", Stream(2, 0, 0x20, c.nameField, "hi"));
    const std::string result = DecryptFileTo(context, path);
    if (c.expected.empty()) {
      EXPECT_EQ(result, "") << c.nameField;
      EXPECT_TRUE(Names(temp).empty()) << c.nameField;
    } else {
      EXPECT_EQ(result, temp + "/" + c.expected);
      EXPECT_EQ(ReadBytes(result), "hi");
      // Clears temp for the next row: refused rows expect it empty, and two rows produce the same
      // name "ok".
      ASSERT_EQ(::unlink(result.c_str()), 0);
    }
  }
  // From temp, "../evil" would land in the test's directory; the second check looks one level
  // higher still.
  EXPECT_FALSE(Exists(dir.Sub("evil")));
  EXPECT_FALSE(Exists(dir.path() + "/../evil"));
}

TEST_F(DecryptFileTest, StopDuringALargeFileRemovesThePartialPlaintext) {
  const std::string content = Pattern(1000000);
  const std::string path = WriteEncrypted("big.tvo", Stream(content.size(), 0, 0x20, NameField("big"), content));
  struct Case {
    WorkerState request;
  } cases[] = {{WORKER_STOP_REQUESTED}, {WORKER_CLOSE_REQUESTED}};
  for (const Case& c : cases) {
    // The previous round leaves the worker at its stop request, so state and pump count are set
    // anew before each run. The 1000000 bytes make ten chunks, so a stop at the third pump falls
    // well inside the content.
    host.worker.Set(WORKER_DECRYPTING);
    host.pumps = 0;
    host.onPump = [&](int pump) {
      if (pump == 3) host.worker.Set(c.request);
    };
    EXPECT_EQ(DecryptFileTo(context, path), "");
    EXPECT_EQ(host.pumps, 3);
    EXPECT_TRUE(Names(temp).empty());
    host.pumps = 0;
    MemorySink sink;
    host.worker.Set(WORKER_DECRYPTING);
    EXPECT_EQ(DecryptFileTo(context, path, &sink), "");
    // The chunk of the pump that brings the stop is still written, which gives 307200 bytes.
    EXPECT_EQ(sink.data().size(), 3u * 102400u);  // the caller's sink keeps what was written
    // The request must survive the decryption, so that the caller can still tell a stop from a
    // close.
    EXPECT_EQ(host.worker.Get(), c.request);
  }
}

TEST_F(DecryptFileTest, HiddenEncryptedFileIsNotDecrypted) {
  const std::string path = WriteEncrypted("h.tvo", Stream(1, 0, 0x20, NameField("h"), "h"));
  unsigned attributes = 0;
  // The attribute is read back as well as set, because the test means nothing unless the file
  // system really keeps it.
  if (!platform::SetFileAttributes(path, platform::kAttrHidden) || !platform::GetFileAttributes(path, &attributes) ||
      !(attributes & platform::kAttrHidden)) {
    GTEST_SKIP() << "the file system keeps no hidden attribute here";
  }
  EXPECT_EQ(DecryptFileTo(context, path), "");
  EXPECT_TRUE(Names(temp).empty());
}

}  // namespace
}  // namespace filemanager
