// The AES-instruction path (x86 AES-NI), chosen at run time by aes.cpp.
//
// The schedules of aes.cpp already have the layout these instructions want: the
// round keys of a context, read as bytes, are the FIPS-197 round keys, and the
// decryption schedule holds InvMixColumns of the inner round keys (the
// equivalent inverse cipher), which is what AESDEC expects.

#include <cstring>

#include "keyglyph/aes/aes_internal.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#define SELV_AES_TARGET __attribute__((target("aes,sse2")))

namespace aes_detail {
namespace {

constexpr int kMaxRoundKeys = 15;

struct Keys {
  __m128i k[kMaxRoundKeys];
  int rounds;
};

SELV_AES_TARGET inline void LoadKeys(const AesContext* ctx, Keys* keys) {
  keys->rounds = static_cast<int>(ctx->rounds);
  for (int r = 0; r <= keys->rounds; ++r) {
    keys->k[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ctx->roundKeys + 4 * r));
  }
}

SELV_AES_TARGET inline __m128i EncryptOne(const Keys& keys, __m128i x) {
  x = _mm_xor_si128(x, keys.k[0]);
  for (int r = 1; r < keys.rounds; ++r) x = _mm_aesenc_si128(x, keys.k[r]);
  return _mm_aesenclast_si128(x, keys.k[keys.rounds]);
}

SELV_AES_TARGET inline __m128i DecryptOne(const Keys& keys, __m128i x) {
  x = _mm_xor_si128(x, keys.k[keys.rounds]);
  for (int r = keys.rounds - 1; r > 0; --r) x = _mm_aesdec_si128(x, keys.k[r]);
  return _mm_aesdeclast_si128(x, keys.k[0]);
}

inline __m128i Load(const unsigned char* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

inline void Store(unsigned char* p, __m128i x) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), x);
}

inline __m128i RoundKey(const AesContext* ctx, int r) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(ctx->roundKeys + 4 * r));
}

}  // namespace

bool HardwarePresent() {
  static const bool present = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("aes") != 0 && __builtin_cpu_supports("sse2") != 0;
  }();
  return present;
}

// Single blocks read each round key straight from the context.
SELV_AES_TARGET void HwEncryptBlock(const AesContext* ctx, const unsigned char* in,
                                    unsigned char* out) {
  const int nr = static_cast<int>(ctx->rounds);
  __m128i x = _mm_xor_si128(Load(in), RoundKey(ctx, 0));
  for (int r = 1; r < nr; ++r) x = _mm_aesenc_si128(x, RoundKey(ctx, r));
  Store(out, _mm_aesenclast_si128(x, RoundKey(ctx, nr)));
}

SELV_AES_TARGET void HwDecryptBlock(const AesContext* ctx, const unsigned char* in,
                                    unsigned char* out) {
  const int nr = static_cast<int>(ctx->rounds);
  __m128i x = _mm_xor_si128(Load(in), RoundKey(ctx, nr));
  for (int r = nr - 1; r > 0; --r) x = _mm_aesdec_si128(x, RoundKey(ctx, r));
  Store(out, _mm_aesdeclast_si128(x, RoundKey(ctx, 0)));
}

SELV_AES_TARGET void HwCbcEncrypt(const AesContext* ctx, unsigned char chain[16],
                                  const unsigned char* in, unsigned char* out,
                                  std::size_t blocks) {
  Keys keys{};
  LoadKeys(ctx, &keys);
  __m128i c = Load(chain);
  // Each block needs the one before it: CBC encryption cannot overlap blocks.
  // The round count is fixed per call, so the three loop bodies are spelled out.
  const __m128i* k = keys.k;
  switch (keys.rounds) {
    case 14:
      for (std::size_t i = 0; i < blocks; ++i) {
        __m128i x = _mm_xor_si128(_mm_xor_si128(Load(in + 16 * i), c), k[0]);
        x = _mm_aesenc_si128(x, k[1]);
        x = _mm_aesenc_si128(x, k[2]);
        x = _mm_aesenc_si128(x, k[3]);
        x = _mm_aesenc_si128(x, k[4]);
        x = _mm_aesenc_si128(x, k[5]);
        x = _mm_aesenc_si128(x, k[6]);
        x = _mm_aesenc_si128(x, k[7]);
        x = _mm_aesenc_si128(x, k[8]);
        x = _mm_aesenc_si128(x, k[9]);
        x = _mm_aesenc_si128(x, k[10]);
        x = _mm_aesenc_si128(x, k[11]);
        x = _mm_aesenc_si128(x, k[12]);
        x = _mm_aesenc_si128(x, k[13]);
        c = _mm_aesenclast_si128(x, k[14]);
        Store(out + 16 * i, c);
      }
      break;
    default:
      for (std::size_t i = 0; i < blocks; ++i) {
        c = EncryptOne(keys, _mm_xor_si128(Load(in + 16 * i), c));
        Store(out + 16 * i, c);
      }
      break;
  }
  Store(chain, c);
}

SELV_AES_TARGET void HwCbcDecrypt(const AesContext* ctx, unsigned char chain[16],
                                  const unsigned char* in, unsigned char* out,
                                  std::size_t blocks) {
  Keys keys{};
  LoadKeys(ctx, &keys);
  const int nr = keys.rounds;
  const __m128i* k = keys.k;
  __m128i prev = Load(chain);
  std::size_t i = 0;
  // Eight independent blocks in flight hide the latency of AESDEC. All eight
  // ciphertext blocks are loaded before anything is stored, so in may equal out.
  for (; i + 8 <= blocks; i += 8) {
    const unsigned char* src = in + 16 * i;
    __m128i c[8], x[8];
    for (int j = 0; j < 8; ++j) {
      c[j] = Load(src + 16 * j);
      x[j] = _mm_xor_si128(c[j], k[nr]);
    }
    for (int r = nr - 1; r > 0; --r) {
      const __m128i rk = k[r];
      for (int j = 0; j < 8; ++j) x[j] = _mm_aesdec_si128(x[j], rk);
    }
    for (int j = 0; j < 8; ++j) x[j] = _mm_aesdeclast_si128(x[j], k[0]);
    unsigned char* dst = out + 16 * i;
    Store(dst, _mm_xor_si128(x[0], prev));
    for (int j = 1; j < 8; ++j) Store(dst + 16 * j, _mm_xor_si128(x[j], c[j - 1]));
    prev = c[7];
  }
  for (; i < blocks; ++i) {
    const __m128i c = Load(in + 16 * i);
    Store(out + 16 * i, _mm_xor_si128(DecryptOne(keys, c), prev));
    prev = c;
  }
  Store(chain, prev);
}

}  // namespace aes_detail

#else  // no AES instructions on this architecture: the tables serve alone

namespace aes_detail {

bool HardwarePresent() { return false; }
void HwEncryptBlock(const AesContext*, const unsigned char*, unsigned char*) {}
void HwDecryptBlock(const AesContext*, const unsigned char*, unsigned char*) {}
void HwCbcEncrypt(const AesContext*, unsigned char*, const unsigned char*, unsigned char*,
                  std::size_t) {}
void HwCbcDecrypt(const AesContext*, unsigned char*, const unsigned char*, unsigned char*,
                  std::size_t) {}

}  // namespace aes_detail

#endif
