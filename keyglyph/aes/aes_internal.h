// Pieces shared by the table cipher (aes.cpp) and the AES-instruction path
// (aes_hw.cpp). Not for use outside keyglyph/aes.
#pragma once

#include <cstddef>

#include "keyglyph/aes/aes.h"

namespace aes_detail {

// True when the processor has AES instructions (checked once, at first call).
bool HardwarePresent();

// The AES-instruction versions; callers have checked the context and that
// HardwarePresent() is true. in and out may be the same buffer.
void HwEncryptBlock(const AesContext* ctx, const unsigned char* in, unsigned char* out);
void HwDecryptBlock(const AesContext* ctx, const unsigned char* in, unsigned char* out);
void HwCbcEncrypt(const AesContext* ctx, unsigned char chain[16], const unsigned char* in,
                  unsigned char* out, std::size_t blocks);
void HwCbcDecrypt(const AesContext* ctx, unsigned char chain[16], const unsigned char* in,
                  unsigned char* out, std::size_t blocks);

}  // namespace aes_detail
