// The record secret: 32 bytes that KeyGlyphVerify hands to its caller (the file
// manager's file key). The record keeps it only masked: XORed with a 32-byte mask
// derived from the registered symbol bytes, so that only the registered KeyGlyphs
// release it. Secrets are wiped after use and never shown. Engine thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// 32 bytes from the operating system's random source. Returns 0, or 1 when the
// source failed (out is then zeros and must not be used).
int GenerateRecordSecret(std::uint8_t out[32]);

// out = in XOR the mask of the symbol bytes (the same in both directions).
// Return 0.
int WrapRecordSecret(const std::uint8_t* symbolBytes, std::size_t n, const std::uint8_t in[32],
                     std::uint8_t out[32]);
int UnwrapRecordSecret(const std::uint8_t* symbolBytes, std::size_t n, const std::uint8_t in[32],
                       std::uint8_t out[32]);

// At registration: the caller secret (taken out of the state, which forgets it) or,
// when it is all zero, a new one, masked into settings.maskedSecret. Returns 0, or
// -1 (maskedSecret unchanged) when no secret could be made.
int CreateRecordSecret();

// The secret an entry releases from the masked bytes: exactly the registered
// secret only for the registered symbols. Returns 0, or -1 (out untouched).
int ReleaseRecordSecret(std::u16string_view entry, const std::uint8_t masked[32],
                        std::uint8_t out[32]);
