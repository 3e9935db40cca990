// The AES-instruction path (x86 AES-NI), chosen at run time by aes.cpp.
//
// The schedules of aes.cpp already have the layout these instructions want: the
// round keys of a context, read as bytes, are the FIPS-197 round keys, and the
// decryption schedule holds InvMixColumns of the inner round keys (the
// equivalent inverse cipher), which is what AESDEC expects.

#include <string.h>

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

// The copy of the key schedule on this stack frame goes once the blocks are done.
inline void WipeKeys(Keys* keys) { explicit_bzero(keys, sizeof *keys); }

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
        __m128i x = _mm_xor_si128(_mm_xor_si128(Load(in + 16 * i), k[0]), c);  // one XOR on the chain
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
  WipeKeys(&keys);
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
  // Eight independent blocks in flight hide the latency of AESDEC. The outputs
  // are stored last to first, each XORed with the ciphertext block before it,
  // which is still in place even when in == out.
  for (; i + 8 <= blocks; i += 8) {
    const unsigned char* src = in + 16 * i;
    unsigned char* dst = out + 16 * i;
    const __m128i last = k[nr];
    __m128i x0 = _mm_xor_si128(Load(src), last);
    __m128i x1 = _mm_xor_si128(Load(src + 16), last);
    __m128i x2 = _mm_xor_si128(Load(src + 32), last);
    __m128i x3 = _mm_xor_si128(Load(src + 48), last);
    __m128i x4 = _mm_xor_si128(Load(src + 64), last);
    __m128i x5 = _mm_xor_si128(Load(src + 80), last);
    __m128i x6 = _mm_xor_si128(Load(src + 96), last);
    __m128i x7 = _mm_xor_si128(Load(src + 112), last);
    for (int r = nr - 1; r > 0; --r) {
      const __m128i rk = k[r];
      x0 = _mm_aesdec_si128(x0, rk);
      x1 = _mm_aesdec_si128(x1, rk);
      x2 = _mm_aesdec_si128(x2, rk);
      x3 = _mm_aesdec_si128(x3, rk);
      x4 = _mm_aesdec_si128(x4, rk);
      x5 = _mm_aesdec_si128(x5, rk);
      x6 = _mm_aesdec_si128(x6, rk);
      x7 = _mm_aesdec_si128(x7, rk);
    }
    const __m128i first = k[0];
    const __m128i nextPrev = Load(src + 112);
    Store(dst + 112, _mm_xor_si128(_mm_aesdeclast_si128(x7, first), Load(src + 96)));
    Store(dst + 96, _mm_xor_si128(_mm_aesdeclast_si128(x6, first), Load(src + 80)));
    Store(dst + 80, _mm_xor_si128(_mm_aesdeclast_si128(x5, first), Load(src + 64)));
    Store(dst + 64, _mm_xor_si128(_mm_aesdeclast_si128(x4, first), Load(src + 48)));
    Store(dst + 48, _mm_xor_si128(_mm_aesdeclast_si128(x3, first), Load(src + 32)));
    Store(dst + 32, _mm_xor_si128(_mm_aesdeclast_si128(x2, first), Load(src + 16)));
    Store(dst + 16, _mm_xor_si128(_mm_aesdeclast_si128(x1, first), Load(src)));
    Store(dst, _mm_xor_si128(_mm_aesdeclast_si128(x0, first), prev));
    prev = nextPrev;
  }
  for (; i < blocks; ++i) {
    const __m128i c = Load(in + 16 * i);
    Store(out + 16 * i, _mm_xor_si128(DecryptOne(keys, c), prev));
    prev = c;
  }
  Store(chain, prev);
  WipeKeys(&keys);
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
