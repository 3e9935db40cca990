// AES block cipher (FIPS-197) for 16-, 24- and 32-byte keys, one 16-byte block per
// call, with separate key set-up for encryption and decryption. No chaining modes:
// callers do their own CBC around the block functions (see aes_cbc.h for the bulk
// loops that use the processor's AES instructions where present).
//
// Plain functions over a caller-owned context; no allocation, no global mutable
// state. Any thread may use distinct contexts at once, or one set-up context.
#pragma once

#include <cstdint>

struct AesContext {
  std::uint32_t roundKeys[64];  // schedule in round order, columns little-endian
  std::uint32_t rounds;         // 10, 12 or 14; 0 after a failed set-up
  std::uint32_t mode;           // 17 encryption, 18 decryption
};

constexpr std::uint32_t AES_MODE_ENCRYPT = 17;
constexpr std::uint32_t AES_MODE_DECRYPT = 18;

// Key set-up. Return 1, or 0 when keyLength is not 16, 24 or 32.
int AesEncryptKey(const unsigned char* key, int keyLength, AesContext* ctx);
int AesDecryptKey(const unsigned char* key, int keyLength, AesContext* ctx);

// One block; input and output may be the same 16 bytes. Return 1, or 0 (output
// untouched) when the context is not set up for this direction or its set-up failed.
int AesEncryptBlock(const unsigned char* in, unsigned char* out, const AesContext* ctx);
int AesDecryptBlock(const unsigned char* in, unsigned char* out, const AesContext* ctx);
