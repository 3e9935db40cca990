// Constant tables of the table-driven AES rounds, computed at compile time from
// the S-box and arithmetic in GF(2^8) modulo x^8 + x^4 + x^3 + x + 1.
//
// Words hold one state column with row 0 in the low 8 bits. Table r of a group
// is table 0 rotated left by 8·r bits: the column a byte in row r contributes.
#pragma once

#include <cstdint>

namespace aes_detail {

struct AesTables {
  std::uint8_t sbox[256];
  std::uint8_t invSbox[256];
  std::uint32_t enc[4][256];     // MixColumns column of S(x): {02,01,01,03}·S(x)
  std::uint32_t sboxWord[4][256];  // S(x) in byte r
  std::uint32_t dec[4][256];     // InvMixColumns column of S^-1(x): {0e,09,0d,0b}·S^-1(x)
  std::uint32_t invSboxWord[4][256];  // S^-1(x) in byte r
  std::uint32_t invMix[4][256];  // {0e,09,0d,0b}·x, for the decryption schedule
};

constexpr std::uint8_t GfDouble(std::uint8_t x) {
  return static_cast<std::uint8_t>((x << 1) ^ ((x & 0x80) ? 0x1b : 0x00));
}

constexpr std::uint8_t GfMul(std::uint8_t a, std::uint8_t b) {
  std::uint8_t product = 0;
  while (b) {
    if (b & 1) product ^= a;
    a = GfDouble(a);
    b >>= 1;
  }
  return product;
}

constexpr std::uint32_t Rotl8(std::uint32_t w, int r) {
  return r == 0 ? w : (w << (8 * r)) | (w >> (32 - 8 * r));
}

constexpr std::uint32_t Column(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) {
  return std::uint32_t{b0} | (std::uint32_t{b1} << 8) | (std::uint32_t{b2} << 16) |
         (std::uint32_t{b3} << 24);
}

constexpr AesTables MakeAesTables() {
  AesTables t{};
  // Multiplicative inverses through powers of the generator 03.
  std::uint8_t power[255] = {};
  std::uint8_t log[256] = {};
  std::uint8_t p = 1;
  for (int i = 0; i < 255; ++i) {
    power[i] = p;
    log[p] = static_cast<std::uint8_t>(i);
    p = GfMul(p, 3);
  }
  for (int x = 0; x < 256; ++x) {
    std::uint8_t inv = x == 0 ? 0 : power[(255 - log[x]) % 255];
    // Affine transformation of FIPS-197 section 5.1.1.
    std::uint8_t s = inv;
    for (int k = 1; k <= 4; ++k) {
      s ^= static_cast<std::uint8_t>((inv << k) | (inv >> (8 - k)));
    }
    s ^= 0x63;
    t.sbox[x] = s;
    t.invSbox[s] = static_cast<std::uint8_t>(x);
  }
  for (int x = 0; x < 256; ++x) {
    const std::uint8_t s = t.sbox[x];
    const std::uint8_t is = t.invSbox[x];
    const std::uint8_t b = static_cast<std::uint8_t>(x);
    const std::uint32_t enc = Column(GfMul(s, 2), s, s, GfMul(s, 3));
    const std::uint32_t dec = Column(GfMul(is, 14), GfMul(is, 9), GfMul(is, 13), GfMul(is, 11));
    const std::uint32_t mix = Column(GfMul(b, 14), GfMul(b, 9), GfMul(b, 13), GfMul(b, 11));
    for (int r = 0; r < 4; ++r) {
      t.enc[r][x] = Rotl8(enc, r);
      t.dec[r][x] = Rotl8(dec, r);
      t.invMix[r][x] = Rotl8(mix, r);
      t.sboxWord[r][x] = std::uint32_t{s} << (8 * r);
      t.invSboxWord[r][x] = std::uint32_t{is} << (8 * r);
    }
  }
  return t;
}

inline constexpr AesTables kAesTables = MakeAesTables();

}  // namespace aes_detail
