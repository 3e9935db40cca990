// AES key schedules and the table-driven block cipher, plus the choice between
// the tables and the processor's AES instructions (aes_hw.cpp). Both paths give
// the same bytes; the tables serve wherever the instructions are missing.

#include "keyglyph/aes/aes.h"

#include <atomic>
#include <cstring>

#include "keyglyph/aes/aes_cbc.h"
#include "keyglyph/aes/aes_internal.h"
#include "keyglyph/aes/aes_tables.h"

namespace {

using aes_detail::kAesTables;
using std::uint32_t;

// Tested against ctx->mode, where set-up stores 17 or 18. 17 & 1 is nonzero and 17 & 2 is zero,
// while 18 gives the reverse, so each mode passes exactly one of the two tests.
constexpr uint32_t kModeEncryptBit = 1;
constexpr uint32_t kModeDecryptBit = 2;
// Each constant is the one before doubled in GF(2^8); 0x80 doubled overflows and reduces to 0x1b.
// A 16-byte key uses all ten, a 24-byte key the first eight and a 32-byte key the first seven.
constexpr uint32_t kRoundConstants[10] = {0x01, 0x02, 0x04, 0x08, 0x10,
                                          0x20, 0x40, 0x80, 0x1b, 0x36};

// Process-wide switch. It guards no other data, so the relaxed load in UseHardware is enough.
std::atomic<bool> g_forceTables{false};

// Evaluated afresh on each public call, so flipping the switch takes effect at the next call. The
// bulk CBC functions ask once before their loop and keep that path for the whole run.
bool UseHardware() {
  return !g_forceTables.load(std::memory_order_relaxed) && aes_detail::HardwarePresent();
}

// Builds the word from single bytes, so the result does not depend on host byte order or on the
// alignment of p: bytes 01 02 03 04 give 0x04030201. Row 0 of a column is thus the low byte.
inline uint32_t LoadWord(const unsigned char* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

inline void StoreWord(uint32_t w, unsigned char* p) {
  p[0] = static_cast<unsigned char>(w);
  p[1] = static_cast<unsigned char>(w >> 8);
  p[2] = static_cast<unsigned char>(w >> 16);
  p[3] = static_cast<unsigned char>(w >> 24);
}

// Each lookup is XORed in without a shift, so table n has to deliver its substituted byte already
// placed in byte n, with the other bytes zero.
inline uint32_t SubWord(uint32_t w) {
  return kAesTables.sboxWord[0][w & 0xff] ^ kAesTables.sboxWord[1][(w >> 8) & 0xff] ^
         kAesTables.sboxWord[2][(w >> 16) & 0xff] ^ kAesTables.sboxWord[3][w >> 24];
}

// InvMixColumns is linear over XOR, so the column's result is the XOR of one precomputed word per
// input byte.
inline uint32_t InvMixColumn(uint32_t w) {
  return kAesTables.invMix[0][w & 0xff] ^ kAesTables.invMix[1][(w >> 8) & 0xff] ^
         kAesTables.invMix[2][(w >> 16) & 0xff] ^ kAesTables.invMix[3][w >> 24];
}

// The length is in bytes, so 128 is rejected just like any other unsupported value. Zero doubles
// as the failure mark.
int RoundsForKeyLength(int keyLength) {
  switch (keyLength) {
    case 16: return 10;
    case 24: return 12;
    case 32: return 14;
    default: return 0;
  }
}

// Stores the mode word, checks the length before touching the key, then expands
// the key with the FIPS-197 rule (section 5.2). Returns the round count or 0.
uint32_t ExpandKey(const unsigned char* key, int keyLength, AesContext* ctx, uint32_t mode) {
  ctx->mode = mode;
  // Rounds stays 0 until the schedule is complete. A rejected key therefore leaves a context that
  // Usable refuses, even though its mode is already set.
  ctx->rounds = 0;
  // Clears whatever an earlier set-up left behind, also when the new key is then rejected.
  std::memset(ctx->roundKeys, 0, sizeof ctx->roundKeys);
  const int rounds = RoundsForKeyLength(keyLength);
  if (rounds == 0 || key == nullptr) return 0;
  const int nk = keyLength / 4;
  // One four-word round key for the initial XOR plus one per round: 44, 52 or 60 words, which fits
  // the 64 in roundKeys.
  const int total = 4 * (rounds + 1);
  uint32_t* w = ctx->roundKeys;
  for (int i = 0; i < nk; ++i) w[i] = LoadWord(key + 4 * i);
  for (int i = nk; i < total; ++i) {
    uint32_t temp = w[i - 1];
    // With a 16-byte key nk is 4, so i = 4 takes w[3], rotates and substitutes it, XORs in
    // constant 0, and w[4] becomes w[0] ^ temp. The last such step is i = 40, which uses constant
    // 9.
    if (i % nk == 0) {
      // RotWord moves byte 1 into byte 0: a right rotation of the little-endian word.
      temp = SubWord((temp >> 8) | (temp << 24)) ^ kRoundConstants[i / nk - 1];
    } else if (nk == 8 && i % nk == 4) {
      // Only 32-byte keys get this extra substitution halfway through each group of eight words,
      // with no rotation and no round constant.
      temp = SubWord(temp);
    }
    w[i] = w[i - nk] ^ temp;
  }
  ctx->rounds = static_cast<uint32_t>(rounds);
  return ctx->rounds;
}

// The direction must match because a decryption schedule has altered inner round keys. The round
// count must be exact because the table ciphers' switch treats any value other than 14 and 12 as
// 10.
bool Usable(const AesContext* ctx, uint32_t bit) {
  return ctx != nullptr && (ctx->mode & bit) != 0 &&
         (ctx->rounds == 10 || ctx->rounds == 12 || ctx->rounds == 14);
}

#define SELV_AES_B0(w) ((w) & 0xff)
#define SELV_AES_B1(w) (((w) >> 8) & 0xff)
#define SELV_AES_B2(w) (((w) >> 16) & 0xff)
// No mask is needed: shifting a 32-bit unsigned word right by 24 leaves just the top byte.
#define SELV_AES_B3(w) ((w) >> 24)

// One full encryption round: ShiftRows takes row r of output column c from input
// column c + r.
#define SELV_AES_ENC_ROUND(d, s, rk)                                                             \
  do {                                                                                           \
    const auto& T = kAesTables.enc;                                                              \
    d##0 = T[0][SELV_AES_B0(s##0)] ^ T[1][SELV_AES_B1(s##1)] ^ T[2][SELV_AES_B2(s##2)] ^         \
           T[3][SELV_AES_B3(s##3)] ^ (rk)[0];                                                    \
    d##1 = T[0][SELV_AES_B0(s##1)] ^ T[1][SELV_AES_B1(s##2)] ^ T[2][SELV_AES_B2(s##3)] ^         \
           T[3][SELV_AES_B3(s##0)] ^ (rk)[1];                                                    \
    d##2 = T[0][SELV_AES_B0(s##2)] ^ T[1][SELV_AES_B1(s##3)] ^ T[2][SELV_AES_B2(s##0)] ^         \
           T[3][SELV_AES_B3(s##1)] ^ (rk)[2];                                                    \
    d##3 = T[0][SELV_AES_B0(s##3)] ^ T[1][SELV_AES_B1(s##0)] ^ T[2][SELV_AES_B2(s##1)] ^         \
           T[3][SELV_AES_B3(s##2)] ^ (rk)[3];                                                    \
  } while (0)

// One full decryption round: InvShiftRows takes row r of output column c from
// input column c - r.
#define SELV_AES_DEC_ROUND(d, s, rk)                                                             \
  do {                                                                                           \
    const auto& T = kAesTables.dec;                                                              \
    d##0 = T[0][SELV_AES_B0(s##0)] ^ T[1][SELV_AES_B1(s##3)] ^ T[2][SELV_AES_B2(s##2)] ^         \
           T[3][SELV_AES_B3(s##1)] ^ (rk)[0];                                                    \
    d##1 = T[0][SELV_AES_B0(s##1)] ^ T[1][SELV_AES_B1(s##0)] ^ T[2][SELV_AES_B2(s##3)] ^         \
           T[3][SELV_AES_B3(s##2)] ^ (rk)[1];                                                    \
    d##2 = T[0][SELV_AES_B0(s##2)] ^ T[1][SELV_AES_B1(s##1)] ^ T[2][SELV_AES_B2(s##0)] ^         \
           T[3][SELV_AES_B3(s##3)] ^ (rk)[2];                                                    \
    d##3 = T[0][SELV_AES_B0(s##3)] ^ T[1][SELV_AES_B1(s##2)] ^ T[2][SELV_AES_B2(s##1)] ^         \
           T[3][SELV_AES_B3(s##0)] ^ (rk)[3];                                                    \
  } while (0)

// All sixteen input bytes are loaded before the first store, so in and out may be the same block.
// The state alternates between s and t, one round each way, which avoids copying.
void TableEncrypt(const AesContext* ctx, const unsigned char* in, unsigned char* out) {
  const uint32_t* rk = ctx->roundKeys;
  uint32_t s0 = LoadWord(in) ^ rk[0];
  uint32_t s1 = LoadWord(in + 4) ^ rk[1];
  uint32_t s2 = LoadWord(in + 8) ^ rk[2];
  uint32_t s3 = LoadWord(in + 12) ^ rk[3];
  uint32_t t0, t1, t2, t3;
  // A 14-round schedule enters two rounds before a 12-round one, which enters two
  // before a 10-round one; all share the last ten rounds.
  switch (ctx->rounds) {
    case 14:
      SELV_AES_ENC_ROUND(t, s, rk + 4);
      SELV_AES_ENC_ROUND(s, t, rk + 8);
      // Two rounds consumed eight key words and left the state back in s, which is what the next
      // case expects to start from.
      rk += 8;
      [[fallthrough]];
    case 12:
      SELV_AES_ENC_ROUND(t, s, rk + 4);
      SELV_AES_ENC_ROUND(s, t, rk + 8);
      rk += 8;
      [[fallthrough]];
    default:
      SELV_AES_ENC_ROUND(t, s, rk + 4);
      SELV_AES_ENC_ROUND(s, t, rk + 8);
      SELV_AES_ENC_ROUND(t, s, rk + 12);
      SELV_AES_ENC_ROUND(s, t, rk + 16);
      SELV_AES_ENC_ROUND(t, s, rk + 20);
      SELV_AES_ENC_ROUND(s, t, rk + 24);
      SELV_AES_ENC_ROUND(t, s, rk + 28);
      SELV_AES_ENC_ROUND(s, t, rk + 32);
      // The ninth round of this group leaves the state in t, so the final round below reads t.
      SELV_AES_ENC_ROUND(t, s, rk + 36);
  }
  const auto& S = kAesTables.sboxWord;
  // The last round has no MixColumns, hence the plain S-box tables. rk now points at the final
  // round key: with 14 rounds it has moved 8 + 8 + 40 = 56 words, which is 4 * 14.
  rk += 40;
  StoreWord(S[0][SELV_AES_B0(t0)] ^ S[1][SELV_AES_B1(t1)] ^ S[2][SELV_AES_B2(t2)] ^
                S[3][SELV_AES_B3(t3)] ^ rk[0], out);
  StoreWord(S[0][SELV_AES_B0(t1)] ^ S[1][SELV_AES_B1(t2)] ^ S[2][SELV_AES_B2(t3)] ^
                S[3][SELV_AES_B3(t0)] ^ rk[1], out + 4);
  StoreWord(S[0][SELV_AES_B0(t2)] ^ S[1][SELV_AES_B1(t3)] ^ S[2][SELV_AES_B2(t0)] ^
                S[3][SELV_AES_B3(t1)] ^ rk[2], out + 8);
  StoreWord(S[0][SELV_AES_B0(t3)] ^ S[1][SELV_AES_B1(t0)] ^ S[2][SELV_AES_B2(t1)] ^
                S[3][SELV_AES_B3(t2)] ^ rk[3], out + 12);
}

// Runs the schedule backwards and applies the round key after the combined table lookup. That
// order is only correct with inner keys already passed through InvMixColumn, as AesDecryptKey
// leaves them.
void TableDecrypt(const AesContext* ctx, const unsigned char* in, unsigned char* out) {
  // Starts at the last round key, word 40, 48 or 56.
  const uint32_t* rk = ctx->roundKeys + 4 * ctx->rounds;
  uint32_t s0 = LoadWord(in) ^ rk[0];
  uint32_t s1 = LoadWord(in + 4) ^ rk[1];
  uint32_t s2 = LoadWord(in + 8) ^ rk[2];
  uint32_t s3 = LoadWord(in + 12) ^ rk[3];
  uint32_t t0, t1, t2, t3;
  switch (ctx->rounds) {
    case 14:
      SELV_AES_DEC_ROUND(t, s, rk - 4);
      SELV_AES_DEC_ROUND(s, t, rk - 8);
      rk -= 8;
      [[fallthrough]];
    case 12:
      SELV_AES_DEC_ROUND(t, s, rk - 4);
      SELV_AES_DEC_ROUND(s, t, rk - 8);
      rk -= 8;
      [[fallthrough]];
    default:
      SELV_AES_DEC_ROUND(t, s, rk - 4);
      SELV_AES_DEC_ROUND(s, t, rk - 8);
      SELV_AES_DEC_ROUND(t, s, rk - 12);
      SELV_AES_DEC_ROUND(s, t, rk - 16);
      SELV_AES_DEC_ROUND(t, s, rk - 20);
      SELV_AES_DEC_ROUND(s, t, rk - 24);
      SELV_AES_DEC_ROUND(t, s, rk - 28);
      SELV_AES_DEC_ROUND(s, t, rk - 32);
      SELV_AES_DEC_ROUND(t, s, rk - 36);
  }
  const auto& S = kAesTables.invSboxWord;
  // Back at word 0 for every key size; for 12 rounds, 48 - 8 - 40 = 0. The final round uses the
  // inverse S-box alone, without InvMixColumns.
  rk -= 40;
  StoreWord(S[0][SELV_AES_B0(t0)] ^ S[1][SELV_AES_B1(t3)] ^ S[2][SELV_AES_B2(t2)] ^
                S[3][SELV_AES_B3(t1)] ^ rk[0], out);
  StoreWord(S[0][SELV_AES_B0(t1)] ^ S[1][SELV_AES_B1(t0)] ^ S[2][SELV_AES_B2(t3)] ^
                S[3][SELV_AES_B3(t2)] ^ rk[1], out + 4);
  StoreWord(S[0][SELV_AES_B0(t2)] ^ S[1][SELV_AES_B1(t1)] ^ S[2][SELV_AES_B2(t0)] ^
                S[3][SELV_AES_B3(t3)] ^ rk[2], out + 8);
  StoreWord(S[0][SELV_AES_B0(t3)] ^ S[1][SELV_AES_B1(t2)] ^ S[2][SELV_AES_B2(t1)] ^
                S[3][SELV_AES_B3(t0)] ^ rk[3], out + 12);
}

// Works byte by byte at equal indexes, so dst may be the same block as a or b.
void Xor16(unsigned char* dst, const unsigned char* a, const unsigned char* b) {
  for (int i = 0; i < 16; ++i) dst[i] = static_cast<unsigned char>(a[i] ^ b[i]);
}

}  // namespace

int AesEncryptKey(const unsigned char* key, int keyLength, AesContext* ctx) {
  // Checked here because ExpandKey writes to the context before it validates anything else.
  if (ctx == nullptr) return 0;
  return ExpandKey(key, keyLength, ctx, AES_MODE_ENCRYPT) != 0 ? 1 : 0;
}

int AesDecryptKey(const unsigned char* key, int keyLength, AesContext* ctx) {
  if (ctx == nullptr) return 0;
  const uint32_t rounds = ExpandKey(key, keyLength, ctx, AES_MODE_DECRYPT);
  if (rounds == 0) return 0;
  // Equivalent inverse cipher (FIPS-197 section 5.3.5): the inner round keys go
  // through InvMixColumns; the first and last stay as they are.
  for (uint32_t i = 4; i < 4 * rounds; ++i) {
    ctx->roundKeys[i] = InvMixColumn(ctx->roundKeys[i]);
  }
  return 1;
}

int AesEncryptBlock(const unsigned char* in, unsigned char* out, const AesContext* ctx) {
  if (in == nullptr || out == nullptr || !Usable(ctx, kModeEncryptBit)) return 0;
  if (UseHardware()) {
    aes_detail::HwEncryptBlock(ctx, in, out);
  } else {
    TableEncrypt(ctx, in, out);
  }
  return 1;
}

int AesDecryptBlock(const unsigned char* in, unsigned char* out, const AesContext* ctx) {
  if (in == nullptr || out == nullptr || !Usable(ctx, kModeDecryptBit)) return 0;
  if (UseHardware()) {
    aes_detail::HwDecryptBlock(ctx, in, out);
  } else {
    TableDecrypt(ctx, in, out);
  }
  return 1;
}

int AesCbcEncryptBlocks(const AesContext* ctx, unsigned char chain[16], const unsigned char* in,
                        unsigned char* out, std::size_t blocks) {
  if (chain == nullptr || !Usable(ctx, kModeEncryptBit)) return 0;
  // An empty run succeeds even with null buffers and leaves chain as it was, but the context must
  // still be valid.
  if (blocks == 0) return 1;
  if (in == nullptr || out == nullptr) return 0;
  if (UseHardware()) {
    aes_detail::HwCbcEncrypt(ctx, chain, in, out, blocks);
    return 1;
  }
  for (std::size_t i = 0; i < blocks; ++i) {
    unsigned char x[16];
    // The XOR goes to a local block, so the input stays unmodified and is fully read before out is
    // written, which allows encryption in place.
    Xor16(x, in + 16 * i, chain);
    // Encrypting straight into chain sets it up for the next block and, after the last one, for
    // the next call: runs of 3 and then 5 blocks give the same bytes as one run of 8.
    TableEncrypt(ctx, x, chain);
    std::memcpy(out + 16 * i, chain, 16);
  }
  return 1;
}

int AesCbcDecryptBlocks(const AesContext* ctx, unsigned char chain[16], const unsigned char* in,
                        unsigned char* out, std::size_t blocks) {
  if (chain == nullptr || !Usable(ctx, kModeDecryptBit)) return 0;
  if (blocks == 0) return 1;
  if (in == nullptr || out == nullptr) return 0;
  if (UseHardware()) {
    aes_detail::HwCbcDecrypt(ctx, chain, in, out, blocks);
    return 1;
  }
  for (std::size_t i = 0; i < blocks; ++i) {
    unsigned char cipher[16];
    unsigned char plain[16];
    std::memcpy(cipher, in + 16 * i, 16);  // in may be out
    TableDecrypt(ctx, cipher, plain);
    // chain must still hold the previous ciphertext block here, so it is replaced only afterwards,
    // from the saved copy, since writing out may have overwritten in.
    Xor16(out + 16 * i, plain, chain);
    std::memcpy(chain, cipher, 16);
  }
  return 1;
}

// Reports the choice at this moment; a later AesForceTablePath call can change it.
bool AesHardwareActive() { return UseHardware(); }

// Affects every thread in the process. The returned value lets a caller put the earlier setting
// back. Contexts need no new key set-up after a switch, because both paths are given the same
// context.
bool AesForceTablePath(bool force) { return g_forceTables.exchange(force); }
