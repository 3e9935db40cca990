// AES block cipher: published vectors (FIPS-197 Appendices A and C, NIST SP
// 800-38A F.2), schedule relations, failures; every case on the table cipher
// and on the automatic choice (the AES instructions where this machine has them).

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "keyglyph/aes/aes.h"
#include "keyglyph/aes/aes_cbc.h"

namespace {

// Takes two characters per step and reads them with std::stoi in base 16, so "00ff" gives the
// bytes 0x00 and 0xff. The test i + 1 < size drops an odd last digit, and an empty string gives an
// empty vector. A pair that std::stoi cannot read throws.
std::vector<unsigned char> Hex(const std::string& hex) {
  std::vector<unsigned char> out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// Writes the high half of each byte first, so 0x69 gives "69". The digits must stay lower case:
// results are compared as strings with vectors written in lower case.
std::string ToHex(const unsigned char* p, std::size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

// Byte i of the schedule as the FIPS-197 expanded key reads it.
unsigned char ScheduleByte(const AesContext& ctx, int i) {
  // A schedule word keeps its first byte in the low 8 bits. Shifting instead of casting the array
  // gives the same answer whatever the host's byte order: byte 5 is bits 8 to 15 of roundKeys[1].
  return static_cast<unsigned char>(ctx.roundKeys[i / 4] >> (8 * (i % 4)));
}

// Word 4, for example, covers bytes 16 to 19, the first column of round key 1.
std::string ScheduleWordHex(const AesContext& ctx, int word) {
  unsigned char b[4];
  for (int j = 0; j < 4; ++j) b[j] = ScheduleByte(ctx, 4 * word + j);
  return ToHex(b, 4);
}

// GF(2^8) arithmetic of the test's own, for InvMixColumns.
unsigned char GfMul(unsigned char a, unsigned char b) {
  // Each set bit of b XORs in the current multiple of a, which doubles every step and is reduced
  // with 0x1b when its top bit falls out. For a = 0x80 and b = 2, the first step turns a into 0x1b
  // and the second adds it, giving 0x1b.
  unsigned char p = 0;
  for (int i = 0; i < 8; ++i) {
    if (b & 1) p ^= a;
    a = static_cast<unsigned char>((a << 1) ^ ((a & 0x80) ? 0x1b : 0));
    b >>= 1;
  }
  return p;
}

// m is the first row of the matrix, and each later row is the one above rotated right by one. The
// + 4 keeps the index from going negative: row 1, k 0 gives index 3, the factor 0x09. in and out
// must not overlap, because each output byte needs all four input bytes.
void InvMixColumn(const unsigned char in[4], unsigned char out[4]) {
  static const unsigned char m[4] = {0x0e, 0x0b, 0x0d, 0x09};
  for (int row = 0; row < 4; ++row) {
    unsigned char v = 0;
    for (int k = 0; k < 4; ++k) v ^= GfMul(m[(k - row + 4) % 4], in[k]);
    out[row] = v;
  }
}

// Runs each test once on the table cipher and once on the automatic choice.
class AesTest : public ::testing::TestWithParam<bool> {
 protected:
  // AesForceTablePath returns the setting it replaces. Keeping that value lets TearDown put it
  // back, so the path chosen for one test does not carry over into the next.
  void SetUp() override { previous_ = AesForceTablePath(GetParam()); }
  void TearDown() override { AesForceTablePath(previous_); }
  bool previous_ = false;
};

// The parameter is the argument of AesForceTablePath: true forces the tables, false leaves the
// choice open. On a machine without AES instructions both runs use the tables.
INSTANTIATE_TEST_SUITE_P(Paths, AesTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Tables" : "Automatic";
                         });

// All values are hex text. The key's length also selects the AES variant: 32, 48 or 64 digits
// become 16, 24 or 32 bytes.
struct BlockVector {
  const char* name;
  const char* key;
  const char* plain;
  const char* cipher;
};

// FIPS-197 Appendix C.
const BlockVector kAppendixC[] = {
    {"AES128", "000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
     "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {"AES192", "000102030405060708090a0b0c0d0e0f1011121314151617",
     "00112233445566778899aabbccddeeff", "dda97ca4864cdfe06eaf70a0ec0d7191"},
    {"AES256", "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
     "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089"},
};

TEST_P(AesTest, AppendixCVectorsBothWaysInPlaceAndOutOfPlace) {
  for (const auto& v : kAppendixC) {
    SCOPED_TRACE(v.name);
    const auto key = Hex(v.key);
    const auto plain = Hex(v.plain);
    AesContext enc, dec;
    // The key length is passed in bytes. ASSERT rather than EXPECT, since a context whose set-up
    // failed would make the checks below meaningless.
    ASSERT_EQ(AesEncryptKey(key.data(), static_cast<int>(key.size()), &enc), 1);
    ASSERT_EQ(AesDecryptKey(key.data(), static_cast<int>(key.size()), &dec), 1);

    unsigned char out[16];
    ASSERT_EQ(AesEncryptBlock(plain.data(), out, &enc), 1);
    EXPECT_EQ(ToHex(out, 16), v.cipher);
    unsigned char back[16];
    ASSERT_EQ(AesDecryptBlock(out, back, &dec), 1);
    EXPECT_EQ(ToHex(back, 16), v.plain);

    // The same vectors with one buffer as input and output; a cipher that wrote output before it
    // had read the whole block would fail here.
    unsigned char buf[16];
    std::memcpy(buf, plain.data(), 16);
    ASSERT_EQ(AesEncryptBlock(buf, buf, &enc), 1);
    EXPECT_EQ(ToHex(buf, 16), v.cipher);
    ASSERT_EQ(AesDecryptBlock(buf, buf, &dec), 1);
    EXPECT_EQ(ToHex(buf, 16), v.plain);
  }
}

TEST(AesSchedule, EncryptionScheduleIsTheFipsExpandedKey) {
  struct Case {
    const char* key;
    // Index of a four-byte word in the expanded key, which has 4 * (rounds + 1) words. Words 43,
    // 51 and 59 are therefore the last ones for 16, 24 and 32-byte keys.
    int word;
    const char* expected;
  };
  // FIPS-197 Appendix A.1 to A.3.
  const Case cases[] = {
      {"2b7e151628aed2a6abf7158809cf4f3c", 0, "2b7e1516"},
      {"2b7e151628aed2a6abf7158809cf4f3c", 4, "a0fafe17"},
      {"2b7e151628aed2a6abf7158809cf4f3c", 7, "2a6c7605"},
      {"2b7e151628aed2a6abf7158809cf4f3c", 43, "b6630ca6"},
      {"8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b", 6, "fe0c91f7"},
      {"8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b", 51, "01002202"},
      {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4", 7, "0914dff4"},
      {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4", 8, "9ba35411"},
      {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4", 12, "a8b09c1a"},
      {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4", 13, "93d194cd"},
      {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4", 56, "fe4890d1"},
      {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4", 59, "706c631e"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " w" + std::to_string(c.word));
    const auto key = Hex(c.key);
    AesContext ctx;
    ASSERT_EQ(AesEncryptKey(key.data(), static_cast<int>(key.size()), &ctx), 1);
    EXPECT_EQ(ctx.mode, 17u);
    // Key words plus six: 16 / 4 + 6 = 10 rounds, and likewise 12 for 24 bytes and 14 for 32.
    EXPECT_EQ(ctx.rounds, static_cast<unsigned>(key.size() / 4 + 6));
    EXPECT_EQ(ScheduleWordHex(ctx, c.word), c.expected);
  }
}

TEST(AesSchedule, DecryptionScheduleIsInvMixColumnsOfTheInnerRoundKeys) {
  for (int length : {16, 24, 32}) {
    SCOPED_TRACE(length);
    std::vector<unsigned char> key(length);
    // 37 is odd, so no two key bytes are equal and a swapped byte or word would show. The first
    // two are 0xa5 and 0xa5 ^ 0x25 = 0x80.
    for (int i = 0; i < length; ++i) key[i] = static_cast<unsigned char>(0xa5 ^ (i * 37));
    AesContext enc, dec;
    ASSERT_EQ(AesEncryptKey(key.data(), length, &enc), 1);
    ASSERT_EQ(AesDecryptKey(key.data(), length, &dec), 1);
    EXPECT_EQ(dec.mode, 18u);
    // The loop below takes its bound from enc and reads both schedules with it, so the round
    // counts must agree first.
    ASSERT_EQ(dec.rounds, enc.rounds);
    const int nr = static_cast<int>(enc.rounds);
    for (int word = 0; word < 4 * (nr + 1); ++word) {
      unsigned char e[4], d[4], expected[4];
      for (int j = 0; j < 4; ++j) {
        e[j] = ScheduleByte(enc, 4 * word + j);
        d[j] = ScheduleByte(dec, 4 * word + j);
      }
      const int round = word / 4;
      // The first and last round keys stay as they are, because the equivalent inverse cipher
      // applies InvMixColumns only to the inner ones. Both schedules keep the same order: word n
      // of dec is compared with word n of enc, not with a reversed index.
      if (round == 0 || round == nr) {
        std::memcpy(expected, e, 4);
      } else {
        InvMixColumn(e, expected);
      }
      EXPECT_EQ(ToHex(d, 4), ToHex(expected, 4)) << "word " << word;
    }
  }
}

TEST_P(AesTest, FailedSetUpIsReportedAndItsContextRefusesBlocks) {
  // Twenty bytes: a whole number of words, yet not an AES key length.
  const auto key = Hex("000102030405060708090a0b0c0d0e0f10111213");
  struct Case {
    const char* name;
    // Both set-up functions share this signature, so one loop can run the same checks on each.
    int (*setUp)(const unsigned char*, int, AesContext*);
    unsigned mode;
  };
  const Case cases[] = {{"encrypt", AesEncryptKey, 17u}, {"decrypt", AesDecryptKey, 18u}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AesContext ctx;
    EXPECT_EQ(c.setUp(key.data(), 20, &ctx), 0);
    // A failed set-up leaves zero rounds but still sets the mode. The mode alone would thus let
    // the matching direction through; the zero round count has to make it refuse.
    EXPECT_EQ(ctx.rounds, 0u);
    EXPECT_EQ(ctx.mode, c.mode);

    unsigned char in[16] = {1, 2, 3};
    unsigned char out[16];
    // A known fill shows whether a refused call wrote anything to out.
    std::memset(out, 0xcc, sizeof out);
    EXPECT_EQ(AesEncryptBlock(in, out, &ctx), 0);
    EXPECT_EQ(AesDecryptBlock(in, out, &ctx), 0);
    for (unsigned char b : out) EXPECT_EQ(b, 0xcc);

    unsigned char chain[16] = {};
    EXPECT_EQ(AesCbcEncryptBlocks(&ctx, chain, in, out, 1), 0);
    EXPECT_EQ(AesCbcDecryptBlocks(&ctx, chain, in, out, 1), 0);
    for (unsigned char b : out) EXPECT_EQ(b, 0xcc);
  }
  // Lengths that are not key lengths never read the key: a null key is fine.
  AesContext ctx;
  // Values just beside the valid lengths, zero, a negative one, and 64, which is twice the longest
  // key.
  for (int length : {-1, 0, 15, 17, 31, 33, 64}) {
    EXPECT_EQ(AesEncryptKey(nullptr, length, &ctx), 0) << length;
    EXPECT_EQ(AesDecryptKey(nullptr, length, &ctx), 0) << length;
  }
}

TEST_P(AesTest, BlockOfTheOtherDirectionIsRefusedAndOutputUntouched) {
  const auto key = Hex(kAppendixC[2].key);
  AesContext enc, dec;
  ASSERT_EQ(AesEncryptKey(key.data(), 32, &enc), 1);
  ASSERT_EQ(AesDecryptKey(key.data(), 32, &dec), 1);
  unsigned char in[16] = {};
  unsigned char out[16];
  std::memset(out, 0x5a, sizeof out);
  // Both contexts are valid here, so only their mode can cause the refusal.
  EXPECT_EQ(AesEncryptBlock(in, out, &dec), 0);
  EXPECT_EQ(AesDecryptBlock(in, out, &enc), 0);
  unsigned char chain[16] = {};
  EXPECT_EQ(AesCbcEncryptBlocks(&dec, chain, in, out, 1), 0);
  EXPECT_EQ(AesCbcDecryptBlocks(&enc, chain, in, out, 1), 0);
  for (unsigned char b : out) EXPECT_EQ(b, 0x5a);
  // A refused bulk call must leave the chain alone too, or the caller would lose its place in the
  // stream.
  for (unsigned char b : chain) EXPECT_EQ(b, 0);
}

// NIST SP 800-38A F.2.5 / F.2.6, CBC-AES256.
TEST_P(AesTest, BulkCbcMatchesPublishedVectors) {
  const auto key = Hex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
  const auto iv = Hex("000102030405060708090a0b0c0d0e0f");
  const std::string plain =
      "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
      "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";
  const std::string cipher =
      "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
      "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b";
  AesContext enc, dec;
  ASSERT_EQ(AesEncryptKey(key.data(), 32, &enc), 1);
  ASSERT_EQ(AesDecryptKey(key.data(), 32, &dec), 1);

  auto buf = Hex(plain);
  unsigned char chain[16];
  // The bulk calls overwrite the chain, so each direction starts from a fresh copy of the IV.
  std::memcpy(chain, iv.data(), 16);
  ASSERT_EQ(AesCbcEncryptBlocks(&enc, chain, buf.data(), buf.data(), 4), 1);
  EXPECT_EQ(ToHex(buf.data(), buf.size()), cipher);
  // The chain ends as the last ciphertext block, ready for a following call. Four blocks make 128
  // digits, so the last block starts at digit 96.
  EXPECT_EQ(ToHex(chain, 16), cipher.substr(96));

  std::memcpy(chain, iv.data(), 16);
  std::vector<unsigned char> out(64);
  ASSERT_EQ(AesCbcDecryptBlocks(&dec, chain, buf.data(), out.data(), 4), 1);
  EXPECT_EQ(ToHex(out.data(), out.size()), plain);
  // After decryption, too, the chain is the last ciphertext block, not the last plaintext block.
  EXPECT_EQ(ToHex(chain, 16), cipher.substr(96));
}

// Long runs (past the eight-block batches, with a remainder) split at odd
// places give the same bytes as a chain of single table-cipher blocks.
TEST_P(AesTest, BulkCbcEqualsBlockByBlockChaining) {
  for (int length : {16, 24, 32}) {
    SCOPED_TRACE(length);
    std::vector<unsigned char> key(length);
    for (int i = 0; i < length; ++i) key[i] = static_cast<unsigned char>(i * 11 + 5);
    AesContext enc, dec;
    ASSERT_EQ(AesEncryptKey(key.data(), length, &enc), 1);
    ASSERT_EQ(AesDecryptKey(key.data(), length, &dec), 1);
    // 45 = 5 * 8 + 5: five full batches and five single blocks on the instruction path's
    // decryption.
    const std::size_t blocks = 45;
    std::vector<unsigned char> plain(16 * blocks);
    for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<unsigned char>(i * 7 + 3);
    unsigned char iv[16];
    for (int i = 0; i < 16; ++i) iv[i] = static_cast<unsigned char>(0xf0 - i);

    // Reference: one block at a time on the table cipher.
    const bool previous = AesForceTablePath(true);
    std::vector<unsigned char> expected(plain.size());
    unsigned char prev[16];
    std::memcpy(prev, iv, 16);
    for (std::size_t b = 0; b < blocks; ++b) {
      unsigned char x[16];
      for (int i = 0; i < 16; ++i) x[i] = plain[16 * b + i] ^ prev[i];
      // prev receives the ciphertext and so becomes the chaining value of the next block.
      ASSERT_EQ(AesEncryptBlock(x, prev, &enc), 1);
      std::memcpy(&expected[16 * b], prev, 16);
    }
    // Back to the path under test before the bulk calls. If an ASSERT above returns early,
    // TearDown still restores the setting.
    AesForceTablePath(previous);

    // Split 0 makes an empty first call that must leave the chain as it was, 3 stays below a
    // batch, 8 is exactly one, and 17 is two batches and one block. The second calls get 45, 42,
    // 37 and 28 blocks.
    for (std::size_t split : {std::size_t{0}, std::size_t{3}, std::size_t{8}, std::size_t{17}}) {
      SCOPED_TRACE(split);
      std::vector<unsigned char> buf = plain;
      unsigned char chain[16];
      std::memcpy(chain, iv, 16);
      ASSERT_EQ(AesCbcEncryptBlocks(&enc, chain, buf.data(), buf.data(), split), 1);
      // Continues from the chain the first call left; no IV is loaded in between.
      ASSERT_EQ(AesCbcEncryptBlocks(&enc, chain, buf.data() + 16 * split,
                                    buf.data() + 16 * split, blocks - split),
                1);
      EXPECT_EQ(buf, expected);

      std::vector<unsigned char> out(plain.size());
      std::memcpy(chain, iv, 16);
      ASSERT_EQ(AesCbcDecryptBlocks(&dec, chain, buf.data(), out.data(), split), 1);
      ASSERT_EQ(AesCbcDecryptBlocks(&dec, chain, buf.data() + 16 * split,
                                    out.data() + 16 * split, blocks - split),
                1);
      EXPECT_EQ(out, plain);
      std::memcpy(chain, iv, 16);
      // Decrypting in place is the harder case: each block still needs the ciphertext before it,
      // which the output is about to overwrite.
      ASSERT_EQ(AesCbcDecryptBlocks(&dec, chain, buf.data(), buf.data(), blocks), 1);
      EXPECT_EQ(buf, plain);
    }
  }
}

TEST(AesPaths, TableSwitchTurnsTheInstructionsOff) {
  const bool previous = AesForceTablePath(true);
  EXPECT_FALSE(AesHardwareActive());
  AesForceTablePath(false);
#if defined(__x86_64__) || defined(__i386__)
  // Checked only on x86, where the builtin knows the "aes" feature. With the table switch off, the
  // answer must follow the processor.
  EXPECT_EQ(AesHardwareActive(), __builtin_cpu_supports("aes") != 0);
#endif
  // This test has no fixture, so it restores the switch itself.
  AesForceTablePath(previous);
}

}  // namespace
