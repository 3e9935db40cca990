// Encrypted files: golden files made by the openssl command (data/make_golden.py),
// the writer's output pattern, ciphertext-stealing tails, short and failing
// sources, and the header test. Cipher-dependent cases run on the table cipher
// and on the automatic choice (AES instructions where present).

#include "filemanager/encrypted_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "keyglyph/aes/aes.h"
#include "keyglyph/aes/aes_cbc.h"
#include "platform/sys/file.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Key and initialisation vector of data/make_golden.py.
Bytes GoldenKey() {
  // The bytes 0x40 to 0x5f: 32 of them, the length that SetKey and AesEncryptKey are given below.
  Bytes k;
  for (int i = 0x40; i < 0x60; ++i) k.push_back(static_cast<unsigned char>(i));
  return k;
}

// The bytes 0xa0 to 0xaf: 16 of them, one AES block.
Bytes GoldenIv() {
  Bytes v;
  for (int i = 0xa0; i < 0xb0; ++i) v.push_back(static_cast<unsigned char>(i));
  return v;
}

std::string DataPath(const std::string& name) {
  return std::string(SELV_SOURCE_DIR) + "/filemanager/tests/data/" + name;
}

// A file that cannot be opened gives an empty result, not an error, so a test that needs the data
// checks its size or compares it with something non-empty.
Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces what was there, and the stream is closed on return, so the bytes are in the file before
// a reader opens it.
void WriteBytes(const std::string& path, const Bytes& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// Rounds the size up to a multiple of 16 and fills with zeros: 36 bytes become 48, while 48 or 0
// bytes stay as they are. This is what comes back from a stream the writer encrypted, because the
// reader hands out the fill bytes too.
Bytes ZeroFilled(Bytes data) {
  data.resize((data.size() + 15) / 16 * 16, 0);
  return data;
}

// The same size and seed give the same bytes on every run, so a failure can be repeated. The
// arithmetic is unsigned and wraps, and each byte is taken from bits 16 to 23, because the low
// bits of such a generator repeat after a short period.
Bytes Pattern(std::size_t n, unsigned seed) {
  Bytes b(n);
  unsigned x = seed * 2654435761u + 1;
  for (auto& c : b) {
    x = x * 1103515245u + 12345u;
    c = static_cast<unsigned char>(x >> 16);
  }
  return b;
}

// Records every sink write; can fail the write with a given index.
class RecordingSink : public EncryptSink {
 public:
  // The size is recorded before the failure check, so a refused write still counts in sizes but
  // adds nothing to bytes. With failAt 1, two calls leave two sizes and the bytes of the first
  // call only.
  bool Write(const void* data, std::size_t n, platform::FileError* error) override {
    const int index = static_cast<int>(sizes.size());
    sizes.push_back(n);
    if (index == failAt) {
      *error = platform::FileError{platform::FileError::Op::Write, "/x/out.tvo", ENOSPC};
      return false;
    }
    const auto* p = static_cast<const unsigned char*>(data);
    bytes.insert(bytes.end(), p, p + n);
    return true;
  }
  std::vector<std::size_t> sizes;
  Bytes bytes;
  // Compared with the index of the call, which starts at 0, so -1 lets every write through.
  int failAt = -1;
};

// Serves bytes from memory; can fail (-1) once `failAfter` bytes were served, or
// pretend the data is longer than it is.
class MemorySource : public DecryptSource {
 public:
  // length_ is declared after data_, so it is initialised from the vector already moved into place
  // and not from the emptied parameter.
  explicit MemorySource(Bytes data) : data_(std::move(data)), length_(data_.size()) {}
  long long Read(void* out, std::size_t n) override {
    // The size asked for counts, and a read that would cross the mark is refused whole. With
    // failAfter 69 and 64 bytes served, a read of 16 returns -1 and hands over none of the 5 bytes
    // before the mark.
    if (failAfter >= 0 && pos_ + n > static_cast<std::size_t>(failAfter)) return -1;
    const std::size_t take = std::min(n, data_.size() - pos_);
    std::memcpy(out, data_.data() + pos_, take);
    pos_ += take;
    return static_cast<long long>(take);
  }
  long long Length() override { return static_cast<long long>(length_); }
  // Changes only what Length reports. Read still stops at the real end of the data, so the reader
  // meets a source shorter than it was told.
  void ClaimLength(std::size_t n) { length_ = n; }
  long long failAfter = -1;

 private:
  Bytes data_;
  std::size_t pos_ = 0;
  std::size_t length_;
};

// Installs a file-error reporter that records instead of printing.
class ReporterGuard {
 public:
  // The reporter is global and holds a pointer to this object, so the guard has to stay where it
  // was built and be destroyed before another test needs the earlier reporter.
  ReporterGuard() {
    previous_ = platform::SetFileErrorReporter(
        [this](const platform::FileError& e, const std::string&) { reports.push_back(e); });
  }
  // Runs before the members are destroyed, so the lambda is no longer installed when reports goes
  // away.
  ~ReporterGuard() { platform::SetFileErrorReporter(previous_); }
  std::vector<platform::FileError> reports;

 private:
  platform::FileErrorReporter previous_;
};

// Returns the whole file image, initialisation vector first. The sizes in pieces are used in turn
// and start over: {7, 16, 3} cuts 36 bytes into 7, 16, 3, 7 and 3. At least one size must be above
// zero or the loop does not end. No pieces means a single write, and an empty plaintext goes
// straight to Finish.
Bytes Encrypt(const Bytes& plain, const Bytes& iv, const std::vector<std::size_t>& pieces = {}) {
  RecordingSink sink;
  CEncryptWriter writer;
  // A fixed initialisation vector makes the output repeatable, so it can be compared byte for
  // byte.
  writer.InitWithIv(iv.data());
  writer.SetSink(&sink);
  const Bytes key = GoldenKey();
  EXPECT_EQ(writer.SetKey(key.data(), 32), 1);
  std::size_t at = 0;
  for (std::size_t i = 0; at < plain.size(); ++i) {
    std::size_t n = pieces.empty() ? plain.size() : pieces[i % pieces.size()];
    n = std::min(n, plain.size() - at);
    EXPECT_EQ(writer.Write(plain.data() + at, static_cast<int>(n)), 0);
    at += n;
  }
  EXPECT_EQ(writer.Finish(), 0);
  return sink.bytes;
}

// Reads until a call returns less than a full chunk. For 48 bytes, chunk 5 ends on a read of 3,
// while chunk 16 needs a fourth read that returns 0. A failing source looks the same as the end of
// the data here, and a refused Attach gives an empty result.
Bytes DecryptAll(DecryptSource* source, int chunk, const Bytes& key = GoldenKey()) {
  CDecryptReader reader;
  Bytes out;
  if (!reader.Attach(source)) return out;
  EXPECT_EQ(reader.SetKey(key.data(), static_cast<int>(key.size())), 1);
  Bytes buf(static_cast<std::size_t>(chunk));
  for (;;) {
    const int n = reader.Read(buf.data(), chunk);
    out.insert(out.end(), buf.begin(), buf.begin() + n);
    if (n < chunk) break;
  }
  return out;
}

// CBC-CS3 made in the test from single table-cipher blocks: the plaintext zero
// filled and CBC-encrypted, then the last full block stored before the first r
// bytes of the block ahead of it.
Bytes MakeCs3(const Bytes& plain, const Bytes& iv) {
  // Forces the table cipher for this reference computation whatever path the running test has
  // chosen. The earlier setting is put back before returning, so the reader under test still runs
  // on its own path.
  const bool previous = AesForceTablePath(true);
  AesContext ctx;
  const Bytes key = GoldenKey();
  AesEncryptKey(key.data(), 32, &ctx);
  const Bytes padded = ZeroFilled(plain);
  Bytes c;
  unsigned char chain[16];
  std::memcpy(chain, iv.data(), 16);
  for (std::size_t b = 0; b < padded.size(); b += 16) {
    unsigned char x[16];
    // One CBC step: the plaintext block is mixed with the previous ciphertext block, and the
    // encrypted result in chain serves as the output and as the input of the next round.
    for (int i = 0; i < 16; ++i) x[i] = padded[b + i] ^ chain[i];
    AesEncryptBlock(x, chain, &ctx);
    c.insert(c.end(), chain, chain + 16);
  }
  AesForceTablePath(previous);
  // The plaintext must be longer than one block and must not end on a block boundary: the code
  // below steps back two blocks from the end and expects a tail of 1 to 15 bytes. For 39 bytes, r
  // is 7 and c holds C1, C2, C3. The result is the vector, C1, C3 and 7 bytes of C2, 55 bytes or
  // 16 + 39, so the file grows by the vector alone.
  const std::size_t r = plain.size() % 16;
  Bytes out = iv;
  out.insert(out.end(), c.begin(), c.end() - 32);
  out.insert(out.end(), c.end() - 16, c.end());
  out.insert(out.end(), c.end() - 32, c.end() - 32 + static_cast<long>(r));
  return out;
}

class TempDir {
 public:
  TempDir() {
    // A writable array, because mkdtemp replaces the X characters in place with the name it chose.
    char tmpl[] = "/tmp/encrypted_file_test.XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  // Joins with a slash even when the name is empty, so dir / "" names the folder itself.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The cipher path is a process-wide setting. Each test saves it, sets the one its parameter asks
// for and restores it, so the tests without a parameter are not affected.
class EncryptedFileTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { previous_ = AesForceTablePath(GetParam()); }
  void TearDown() override { AesForceTablePath(previous_); }
  bool previous_ = false;
};

// Each TEST_P runs twice, once per path, and the suffix in its name tells which path failed.
INSTANTIATE_TEST_SUITE_P(Paths, EncryptedFileTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Tables" : "Automatic";
                         });

// fileSize is the whole encrypted file: 16 bytes of vector plus the stream rounded up to full
// blocks, so a 36-byte stream gives 16 + 48 = 64. contentSize is the size field inside the header
// and leaves out header, name and fill. time is signed, as one case lies before 1970.
struct GoldenCase {
  const char* name;
  std::size_t fileSize;
  std::uint64_t contentSize;
  std::int64_t time;
  std::uint8_t attributes;
};

// Values as make_golden.py writes them.
const GoldenCase kGolden[] = {
    {"golden_empty", 64, 0, 1234567890, 0x20},      // 36-byte stream: 12 fill bytes
    {"golden_aligned", 64, 12, -86400, 0x80},       // 48-byte stream: no fill block
    {"golden_notes", 1232, 1160, 1700000000, 0x21},
};

TEST_P(EncryptedFileTest, WriterReproducesOpensslGoldenFilesForAnySplit) {
  // One single write, single bytes, sizes that straddle block borders, whole blocks, and pieces
  // longer than a block that end inside one. The output must not depend on the cut.
  const std::vector<std::vector<std::size_t>> splits = {{}, {1}, {7, 16, 3}, {32, 48}, {100}};
  for (const auto& g : kGolden) {
    SCOPED_TRACE(g.name);
    const Bytes stream = ReadBytes(DataPath(std::string(g.name) + ".stream"));
    const Bytes golden = ReadBytes(DataPath(std::string(g.name) + ".tvo"));
    // Also stops the test when a golden file is missing, since that reads as zero bytes.
    ASSERT_EQ(golden.size(), g.fileSize);
    for (const auto& split : splits) {
      EXPECT_EQ(Encrypt(stream, GoldenIv(), split), golden) << "split of " << split.size();
    }
  }
}

TEST_P(EncryptedFileTest, ReaderReadsOpensslGoldenFiles) {
  for (const auto& g : kGolden) {
    SCOPED_TRACE(g.name);
    const Bytes stream = ReadBytes(DataPath(std::string(g.name) + ".stream"));
    // The sizes cover reads smaller than a block, equal to one, one and a half blocks, and larger
    // than the whole file. Each needs a new source because reading uses it up.
    for (int chunk : {1, 5, 16, 24, 4096}) {
      MemorySource source(ReadBytes(DataPath(std::string(g.name) + ".tvo")));
      EXPECT_EQ(DecryptAll(&source, chunk), ZeroFilled(stream)) << "chunk " << chunk;
    }
    EncryptedFileHeader h{};
    const Bytes key = GoldenKey();
    ASSERT_TRUE(ReadEncryptedHeader(DataPath(std::string(g.name) + ".tvo"), key.data(), &h));
    EXPECT_EQ(h.magic[0], 'T');
    EXPECT_EQ(h.magic[1], 'V');
    EXPECT_EQ(h.terminator, 0);
    EXPECT_EQ(h.size, g.contentSize);
    EXPECT_EQ(h.modificationTime, g.time);
    EXPECT_EQ(h.attributes, g.attributes);
  }
}

TEST_P(EncryptedFileTest, ReaderReadsOpensslCs3Golden) {
  const Bytes stream = ReadBytes(DataPath("golden_cs3.stream"));
  // The reader has no fill to remove in this format: the tail length shows in the file size, and
  // the stream comes back at its exact 23-byte-or-longer length only if that tail is handled. A
  // stream of whole blocks would not exercise this.
  ASSERT_EQ(stream.size() % 16, 7u);
  for (int chunk : {1, 16, 103, 4096}) {
    MemorySource source(ReadBytes(DataPath("golden_cs3.tvo")));
    EXPECT_EQ(DecryptAll(&source, chunk), stream) << "chunk " << chunk;
  }
}

// The prefix is a 24-byte header and a name field of 12 bytes, and with no content it is the whole
// stream. Its 36 bytes take three blocks, so the last 12 bytes read back are fill.
TEST(EncryptedFileFormat, EmptyFileWithFiveCharacterName) {
  Bytes prefix;
  ASSERT_TRUE(BuildStreamPrefix(0, 1234567890, 0x20, u"a.txt", &prefix));
  EXPECT_EQ(prefix, ReadBytes(DataPath("golden_empty.stream")));
  ASSERT_EQ(prefix.size(), 36u);
  EXPECT_EQ(prefix[20], 12);  // name length: 2 × 5 + 2

  const Bytes file = Encrypt(prefix, GoldenIv());
  ASSERT_EQ(file.size(), 64u);
  MemorySource source(file);
  const Bytes plain = DecryptAll(&source, 4096);
  ASSERT_EQ(plain.size(), 48u);
  for (std::size_t i = 36; i < 48; ++i) EXPECT_EQ(plain[i], 0) << i;
}

TEST(EncryptedFileFormat, StreamHeaderMatchesPythonLayout) {
  const Bytes stream = ReadBytes(DataPath("golden_notes.stream"));
  // Thirteen UTF-16 units, so the name field takes 2 × 13 + 2 = 28 bytes with its terminator.
  const std::u16string name = u"notes \u65e5\u672c\u00e9.txt";
  Bytes prefix;
  ASSERT_TRUE(BuildStreamPrefix(1160, 1700000000, 0x21, name, &prefix));
  // The comparison below walks the stream for the length of the prefix, so the stream has to be at
  // least that long.
  ASSERT_LE(prefix.size(), stream.size());
  EXPECT_TRUE(std::equal(prefix.begin(), prefix.end(), stream.begin()));

  EncryptedFileHeader h{};
  std::uint32_t nameLength = 0;
  ASSERT_TRUE(DecodeStreamHeader(stream.data(), stream.size(), &h, &nameLength));
  EXPECT_EQ(h.size, 1160u);
  EXPECT_EQ(h.modificationTime, 1700000000);
  EXPECT_EQ(h.attributes, 0x21);
  EXPECT_EQ(nameLength, 2 * name.size() + 2);
  EXPECT_EQ(DecodeStreamName(stream.data() + tvo::kHeaderSize, nameLength), name);

  struct Bad {
    const char* why;
    std::size_t offset;
    unsigned char value;
  };
  for (const Bad& bad : {Bad{"magic 0", 0, 'X'}, Bad{"magic 1", 1, 'v'}, Bad{"terminator", 2, 1}}) {
    // A new copy for each case, so that one wrong byte alone causes the refusal.
    Bytes damaged = stream;
    damaged[bad.offset] = bad.value;
    EXPECT_FALSE(DecodeStreamHeader(damaged.data(), damaged.size(), nullptr, nullptr)) << bad.why;
  }
  // One byte short of the 24-byte header.
  EXPECT_FALSE(DecodeStreamHeader(stream.data(), 23, nullptr, nullptr));
  // The name ends at the first NUL character inside the field.
  const unsigned char field[] = {'a', 0, 'b', 0, 0, 0, 'c', 0};
  // The field is little-endian UTF-16: a, b, NUL, c. The c after the terminator is dropped
  // although the field length includes it.
  EXPECT_EQ(DecodeStreamName(field, sizeof field), u"ab");
}

TEST_P(EncryptedFileTest, SplitsOfALargeStreamGiveTheSameFile) {
  // 250007 is 15625 blocks and 7 bytes, so the stream outgrows the 102400-byte buffer twice and
  // still ends inside a block. Filled up it has 250016 bytes, and the file 250032.
  const Bytes plain = Pattern(250007, 3);
  const Bytes iv = Pattern(16, 4);
  const Bytes whole = Encrypt(plain, iv);
  ASSERT_EQ(whole.size(), 16 + ZeroFilled(plain).size());
  EXPECT_EQ(Encrypt(plain, iv, {1}), whole);
  EXPECT_EQ(Encrypt(plain, iv, {102400}), whole);
  // The first two pieces add up to 102404, so a single write runs across the point where the
  // buffer fills.
  EXPECT_EQ(Encrypt(plain, iv, {5, 102399, 17, 40000, 333}), whole);

  // Independent CBC over the zero-filled stream, one table-cipher block at a time.
  const bool previous = AesForceTablePath(true);
  AesContext ctx;
  const Bytes key = GoldenKey();
  AesEncryptKey(key.data(), 32, &ctx);
  const Bytes padded = ZeroFilled(plain);
  Bytes expected = iv;
  unsigned char chain[16];
  std::memcpy(chain, iv.data(), 16);
  for (std::size_t b = 0; b < padded.size(); b += 16) {
    unsigned char x[16];
    for (int i = 0; i < 16; ++i) x[i] = padded[b + i] ^ chain[i];
    AesEncryptBlock(x, chain, &ctx);
    expected.insert(expected.end(), chain, chain + 16);
  }
  AesForceTablePath(previous);
  EXPECT_EQ(whole, expected);

  MemorySource source(whole);
  EXPECT_EQ(DecryptAll(&source, 102400), padded);
}

// Checks the sizes and the timing of the writes that reach the sink, which must depend on the
// stream length and not on how the caller cut it.
TEST(EncryptedFileWriter, SinkWritePattern) {
  struct Case {
    std::size_t streamSize;
    std::vector<std::size_t> beforeFinish;
    std::vector<std::size_t> atFinish;
  };
  // The vector takes the first 16 bytes of the 102400-byte buffer, and the last full block is held
  // back until Finish. For 36 bytes the buffer holds 16 + 16 = 32, then come the held-back block
  // and the filled block made of the last 4 bytes. For 102400 bytes, the vector and 102384 bytes
  // fill the buffer and go out during Write, leaving one block for Finish.
  const Case cases[] = {
      {0, {}, {16}},
      {16, {}, {16, 16}},
      {36, {}, {32, 16, 16}},
      {102384, {}, {102384, 16}},
      {102390, {}, {102384, 16, 16}},
      {102400, {102400}, {16}},
      {102401, {102400}, {16, 16}},
      {204800, {102400, 102400}, {16}},
  };
  for (const auto& c : cases) {
    for (std::size_t piece : {std::size_t{1}, std::size_t{1000}, std::size_t{102400}}) {
      SCOPED_TRACE(std::to_string(c.streamSize) + " in pieces of " + std::to_string(piece));
      const Bytes plain = Pattern(c.streamSize, 9);
      RecordingSink sink;
      CEncryptWriter writer;
      writer.InitWithIv(GoldenIv().data());
      writer.SetSink(&sink);
      const Bytes key = GoldenKey();
      writer.SetKey(key.data(), 32);
      for (std::size_t at = 0; at < plain.size(); at += piece) {
        ASSERT_EQ(writer.Write(plain.data() + at,
                               static_cast<int>(std::min(piece, plain.size() - at))),
                  0);
      }
      // Looked at before Finish, to tell the flushes made during Write from those made at the end.
      EXPECT_EQ(sink.sizes, c.beforeFinish);
      ASSERT_EQ(writer.Finish(), 0);
      std::vector<std::size_t> all = c.beforeFinish;
      all.insert(all.end(), c.atFinish.begin(), c.atFinish.end());
      EXPECT_EQ(sink.sizes, all);
      EXPECT_EQ(sink.bytes.size(), 16 + ZeroFilled(plain).size());
      // The initialisation vector is written first.
      EXPECT_TRUE(std::equal(sink.bytes.begin(), sink.bytes.begin() + 16, GoldenIv().begin()));
    }
  }
}

TEST(EncryptedFileWriter, FailedSinkWriteIsReportedAndReturnsMinusOne) {
  struct Case {
    const char* what;
    std::size_t streamSize;
    int failAt;  // index of the failing sink write
    bool failsInWrite;
  };
  // The large stream fills the buffer twice during Write, so indexes 0 and 1 fail there. The
  // 100-byte stream goes out at Finish as 96, 16 and 16 bytes, which gives indexes 0, 1 and 2.
  const Case cases[] = {
      {"buffer flush in Write", 102400 * 2, 0, true},
      {"second flush in Write", 102400 * 2, 1, true},
      {"rest of the buffer at Finish", 100, 0, false},
      {"held-back block at Finish", 100, 1, false},
      {"last block at Finish", 100, 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ReporterGuard reporter;
    RecordingSink sink;
    sink.failAt = c.failAt;
    CEncryptWriter writer;
    writer.InitWithIv(GoldenIv().data());
    writer.SetSink(&sink);
    const Bytes key = GoldenKey();
    writer.SetKey(key.data(), 32);
    const Bytes plain = Pattern(c.streamSize, 1);
    const int written = writer.Write(plain.data(), static_cast<int>(plain.size()));
    if (c.failsInWrite) {
      EXPECT_EQ(written, -1);
    } else {
      // The short stream only went into the buffer, so the failure cannot show before Finish.
      EXPECT_EQ(written, 0);
      EXPECT_EQ(writer.Finish(), -1);
    }
    EXPECT_EQ(static_cast<int>(sink.sizes.size()), c.failAt + 1);  // nothing after the failure
    // The sink only fills in the error; the single report comes from the writer.
    ASSERT_EQ(reporter.reports.size(), 1u);
    EXPECT_EQ(reporter.reports[0].error, ENOSPC);
    EXPECT_EQ(reporter.reports[0].path, "/x/out.tvo");
  }
}

TEST(EncryptedFileWriter, NoUsableKeyWritesNothing) {
  RecordingSink sink;
  CEncryptWriter writer;
  writer.SetSink(&sink);
  const Bytes plain = Pattern(64, 2);
  EXPECT_EQ(writer.Write(plain.data(), 64), -1);  // no key at all
  EXPECT_EQ(writer.Finish(), -1);
  const Bytes key = GoldenKey();
  // AES keys have 16, 24 or 32 bytes, so 20 is refused and the writer is left as unusable as
  // before.
  EXPECT_EQ(writer.SetKey(key.data(), 20), 0);  // a failed set-up
  EXPECT_EQ(writer.Write(plain.data(), 64), -1);
  EXPECT_EQ(writer.Finish(), -1);
  // Not even the initialisation vector may reach the sink.
  EXPECT_TRUE(sink.sizes.empty());
}

TEST(EncryptedFileWriter, WritesThroughAFileAndTwoEncryptionsDiffer) {
  TempDir dir;
  const Bytes plain = Pattern(5000, 6);
  const Bytes key = GoldenKey();
  Bytes files[2];
  for (int i = 0; i < 2; ++i) {
    platform::File file;
    ASSERT_TRUE(file.Open(dir / "out.tvo", platform::File::kWrite | platform::File::kCreate));
    CEncryptWriter writer;
    // Unlike InitWithIv, this leaves the choice of the vector to the writer, which the comparison
    // after the loop relies on.
    writer.Init();
    writer.SetFile(&file);
    writer.SetKey(key.data(), 32);
    ASSERT_EQ(writer.Write(plain.data(), static_cast<int>(plain.size())), 0);
    ASSERT_EQ(writer.Finish(), 0);
    // Closed first, so that the file is complete when it is read back by name.
    file.Close();
    files[i] = ReadBytes(dir / "out.tvo");
    ASSERT_EQ(files[i].size(), 16 + ZeroFilled(plain).size());

    platform::File in;
    ASSERT_TRUE(in.Open(dir / "out.tvo", platform::File::kRead));
    CDecryptReader reader;
    ASSERT_TRUE(reader.Attach(&in));
    reader.SetKey(key.data(), 32);
    Bytes back(6000);
    // 5000 bytes fill 313 blocks, or 5008 bytes. The reader returns the 8 fill bytes as well, and
    // the caller cuts them off.
    EXPECT_EQ(reader.Read(back.data(), 6000), 5008);
    back.resize(5000);
    EXPECT_EQ(back, plain);
  }
  EXPECT_NE(Bytes(files[0].begin(), files[0].begin() + 16),
            Bytes(files[1].begin(), files[1].begin() + 16));
  EXPECT_NE(files[0], files[1]);
}

TEST_P(EncryptedFileTest, StolenTailsOfOneToFifteenBytes) {
  for (std::size_t fullBlocks : {1u, 2u, 9u, 20u}) {
    for (std::size_t r = 1; r <= 15; ++r) {
      SCOPED_TRACE("blocks " + std::to_string(fullBlocks) + " tail " + std::to_string(r));
      const Bytes plain = Pattern(16 * fullBlocks + r, static_cast<unsigned>(r));
      const Bytes file = MakeCs3(plain, Pattern(16, 77));
      ASSERT_EQ(file.size(), 16 + plain.size());
      for (int chunk : {1, 16, 4096}) {
        MemorySource source(file);
        EXPECT_EQ(DecryptAll(&source, chunk), plain) << "chunk " << chunk;
      }
      // Block by block: 16 each, then 16 + r, then the end.
      MemorySource source(file);
      CDecryptReader reader;
      ASSERT_TRUE(reader.Attach(&source));
      const Bytes key = GoldenKey();
      reader.SetKey(key.data(), 32);
      // With one full block the loop does not run and the first call already returns 16 + r. The
      // last full block and the tail come together, because the stolen bytes are needed to decrypt
      // both.
      for (std::size_t b = 1; b < fullBlocks; ++b) ASSERT_EQ(reader.NextBlock(), 16);
      EXPECT_EQ(reader.NextBlock(), static_cast<int>(16 + r));
      EXPECT_EQ(reader.NextBlock(), 0);
    }
  }
}

TEST(EncryptedFileReader, ShortFilesDeliverNothing) {
  const Bytes key = GoldenKey();
  // Below 16 bytes there is no complete vector and Attach refuses. From 16 to 31 it accepts, but
  // no complete ciphertext block follows. Read must return 0 in both cases, even after a refused
  // Attach.
  for (std::size_t n = 0; n < 32; ++n) {
    SCOPED_TRACE(n);
    MemorySource source(Pattern(n, 5));
    CDecryptReader reader;
    EXPECT_EQ(reader.Attach(&source), n >= 16);
    reader.SetKey(key.data(), 32);
    unsigned char buf[64];
    EXPECT_EQ(reader.Read(buf, sizeof buf), 0);
  }
  CDecryptReader reader;
  // The cast picks the file overload, since a bare nullptr would fit the source overload too.
  EXPECT_FALSE(reader.Attach(static_cast<platform::File*>(nullptr)));
  unsigned char buf[16];
  EXPECT_EQ(reader.Read(buf, 16), 0);
}

TEST(EncryptedFileReader, WithoutKeyDeliversNothing) {
  MemorySource source(ReadBytes(DataPath("golden_notes.tvo")));
  CDecryptReader reader;
  ASSERT_TRUE(reader.Attach(&source));
  unsigned char buf[64];
  EXPECT_EQ(reader.Read(buf, sizeof buf), 0);
}

TEST_P(EncryptedFileTest, FailingReadEndsTheStreamWithOnlyWhatWasRead) {
  const Bytes plain = Pattern(16 * 40, 8);
  const Bytes file = Encrypt(plain, GoldenIv());
  // The marks fall right after the vector, after three blocks, 5 bytes into the fourth block, and
  // before the last block.
  for (long long failAfter : {16LL, 16 + 16 * 3LL, 16 + 16 * 3 + 5LL, 16 + 16 * 39LL}) {
    for (int chunk : {1, 16, 100, 4096}) {
      SCOPED_TRACE("fail after " + std::to_string(failAfter) + " chunk " + std::to_string(chunk));
      MemorySource source(file);
      source.failAfter = failAfter;
      const Bytes got = DecryptAll(&source, chunk);
      // Whole blocks before the mark: for 69 this is 53 / 16 * 16 = 48.
      const std::size_t readable = static_cast<std::size_t>(failAfter - 16) / 16 * 16;
      // An upper bound only. The source refuses a whole read that crosses the mark, so a reader
      // that asks for several blocks at once may get fewer than could have been read singly.
      EXPECT_LE(got.size(), readable);
      EXPECT_TRUE(std::equal(got.begin(), got.end(), plain.begin()));
    }
  }
}

TEST_P(EncryptedFileTest, FileThatEndsEarlyDeliversOnlyWhatWasRead) {
  TempDir dir;
  const Bytes plain = Pattern(16 * 10, 12);
  for (int chunk : {1, 16, 4096}) {
    SCOPED_TRACE(chunk);
    // Written anew in each round, because the round before cut it short.
    WriteBytes(dir / "cut.tvo", Encrypt(plain, GoldenIv()));
    platform::File file;
    ASSERT_TRUE(file.Open(dir / "cut.tvo", platform::File::kRead));
    CDecryptReader reader;
    ASSERT_TRUE(reader.Attach(&file));  // takes the length: 176 bytes
    const Bytes key = GoldenKey();
    reader.SetKey(key.data(), 32);
    // Cut after Attach has taken the length. 85 bytes remain: the vector, four blocks and 5 bytes
    // of a fifth, so 64 bytes of plaintext can be delivered.
    ASSERT_EQ(truncate((dir / "cut.tvo").c_str(), 16 + 16 * 4 + 5), 0);
    Bytes got;
    Bytes buf(static_cast<std::size_t>(chunk));
    for (int n; (n = reader.Read(buf.data(), chunk)) > 0;) got.insert(got.end(), buf.begin(), buf.begin() + n);
    EXPECT_EQ(got, Bytes(plain.begin(), plain.begin() + 64));
  }
  // A source that claims a stolen tail it does not have: the tail's block, read
  // but incomplete, is not delivered either.
  MemorySource source(Encrypt(plain, GoldenIv()));
  // 183 bytes are claimed and 176 exist. The reader takes the last full block and 7 more bytes as
  // one stolen tail, and without those 7 bytes it cannot decrypt that block, so 144 of the 160
  // bytes arrive.
  source.ClaimLength(16 + 16 * 10 + 7);
  EXPECT_EQ(DecryptAll(&source, 4096), Bytes(plain.begin(), plain.end() - 16));
}

TEST(EncryptedFileHeaderTest, ReadEncryptedHeaderRefusals) {
  TempDir dir;
  const Bytes golden = ReadBytes(DataPath("golden_notes.tvo"));
  const Bytes key = GoldenKey();
  Bytes wrongKey = key;
  // One changed bit is enough: the first block then decrypts to unrelated bytes and fails the
  // header test.
  wrongKey[31] ^= 1;

  EXPECT_FALSE(ReadEncryptedHeader(DataPath("golden_notes.tvo"), wrongKey.data(), nullptr));
  EXPECT_TRUE(ReadEncryptedHeader(DataPath("golden_notes.tvo"), key.data(), nullptr));
  EXPECT_FALSE(ReadEncryptedHeader(dir / "missing.tvo", key.data(), nullptr));
  EXPECT_FALSE(ReadEncryptedHeader(dir / "", key.data(), nullptr));  // a folder
  // Nobody opens this pipe for writing, so an ordinary blocking open for reading would wait for
  // ever.
  ASSERT_EQ(mkfifo((dir / "fifo.tvo").c_str(), 0600), 0);
  EXPECT_FALSE(ReadEncryptedHeader(dir / "fifo.tvo", key.data(), nullptr));  // must not block
  EXPECT_FALSE(ReadEncryptedHeader(DataPath("golden_notes.tvo"), nullptr, nullptr));

  struct Cut {
    std::size_t size;
    bool readable;
  };
  // After the 16-byte vector, a header needs 24 bytes of plaintext. 39 bytes hold a block and a
  // 7-byte stolen tail, 23 bytes in all and one too few. 48 bytes hold two blocks, which is enough
  // although the rest of the file is gone.
  for (const Cut& cut : {Cut{0, false}, Cut{16, false}, Cut{32, false}, Cut{39, false},
                         Cut{48, true}}) {
    SCOPED_TRACE(cut.size);
    WriteBytes(dir / "cut.tvo", Bytes(golden.begin(), golden.begin() + static_cast<long>(cut.size)));
    EncryptedFileHeader h{};
    EXPECT_EQ(ReadEncryptedHeader(dir / "cut.tvo", key.data(), &h), cut.readable);
    if (cut.readable) {
      EXPECT_EQ(h.size, 1160u);
    }
  }
}

TEST(EncryptedFileRandom, FillRandomGivesFreshBytes) {
  unsigned char a[32] = {}, b[32] = {};
  ASSERT_TRUE(FillRandom(a, 32));
  ASSERT_TRUE(FillRandom(b, 32));
  // Two random 32-byte values are equal with a chance of 1 in 2^256, so equal buffers mean the
  // bytes were not fresh.
  EXPECT_NE(std::memcmp(a, b, 32), 0);
  // Asking for no bytes succeeds, even without a buffer.
  EXPECT_TRUE(FillRandom(nullptr, 0));
}

}  // namespace
