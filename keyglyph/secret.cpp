#include "keyglyph/secret.h"

#include <cstring>
#include <vector>

#include <cryptopp/sha.h>

#include "keyglyph/digests.h"
#include "keyglyph/state.h"
#include "platform/sys/random.h"

namespace {

// Half used in place of a first byte's high half when that half is zero.
constexpr std::uint8_t kFillerHalf = 0xA;

// The mask of a symbol-byte string. The bytes are first shifted by a nibble
// (output byte i = low half of byte i, then high half of byte i + 1, wrapping to
// the first byte), the SHA-1 of the result is then spread over sixteen 16-bit
// words: each five digest bytes (40 bits) give four words of ten bits, each
// widened to 16 bits by repeating its top six bits below it. Records written with
// one arrangement are read only with the same, so it never changes.
void SecretMask(const std::uint8_t* bytes, std::size_t n, std::uint8_t mask[32]) {
  platform::SecretVector<std::uint8_t> shifted(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t next = (i + 1) % n;
    std::uint8_t high = static_cast<std::uint8_t>(bytes[next] >> 4);
    if (next == 0 && high == 0) high = kFillerHalf;
    shifted[i] = static_cast<std::uint8_t>((bytes[i] & 0x0F) << 4 | high);
  }
  std::uint8_t digest[CryptoPP::SHA1::DIGESTSIZE];
  CryptoPP::SHA1().CalculateDigest(digest, shifted.data(), shifted.size());
  for (int g = 0; g < 4; ++g) {
    std::uint64_t v = 0;
    for (int b = 0; b < 5; ++b) v = v << 8 | digest[5 * g + b];
    for (int k = 0; k < 4; ++k) {
      const unsigned ten = static_cast<unsigned>(v >> (30 - 10 * k)) & 0x3FF;
      const unsigned word = (ten << 6 | ten >> 4) & 0xFFFF;
      mask[2 * (4 * g + k)] = static_cast<std::uint8_t>(word);
      mask[2 * (4 * g + k) + 1] = static_cast<std::uint8_t>(word >> 8);
    }
  }
  if (n != 0) platform::WipeSecret(shifted.data(), n);
  platform::WipeSecret(digest, sizeof digest);
}

int XorMask(const std::uint8_t* symbolBytes, std::size_t n, const std::uint8_t in[32],
            std::uint8_t out[32]) {
  std::uint8_t mask[32];
  SecretMask(symbolBytes, n, mask);
  for (int i = 0; i < 32; ++i) out[i] = in[i] ^ mask[i];
  platform::WipeSecret(mask, sizeof mask);
  return 0;
}

}  // namespace

int GenerateRecordSecret(std::uint8_t out[32]) {
  return platform::OsRandomBytes(out, 32) ? 0 : 1;
}

int WrapRecordSecret(const std::uint8_t* symbolBytes, std::size_t n, const std::uint8_t in[32],
                     std::uint8_t out[32]) {
  return XorMask(symbolBytes, n, in, out);
}

int UnwrapRecordSecret(const std::uint8_t* symbolBytes, std::size_t n, const std::uint8_t in[32],
                       std::uint8_t out[32]) {
  return XorMask(symbolBytes, n, in, out);
}

int CreateRecordSecret() {
  KeyGlyphState& s = KgState();
  platform::SecretVector<std::uint8_t> bytes;
  if (!SymbolBytesOf(s.registeredSymbols, &bytes)) return -1;
  std::uint8_t secret[32];
  AccessCallerSecret(KG_OP_GET, secret);
  bool allZero = true;
  for (std::uint8_t b : secret) allZero = allZero && b == 0;
  int result = 0;
  if (allZero && GenerateRecordSecret(secret) != 0) {
    result = -1;
  } else {
    std::uint8_t masked[32];
    WrapRecordSecret(bytes.data(), bytes.size(), secret, masked);
    std::memcpy(s.settings.maskedSecret.data(), masked, sizeof masked);
    platform::WipeSecret(masked, sizeof masked);
  }
  platform::WipeSecret(secret, sizeof secret);
  if (!bytes.empty()) platform::WipeSecret(bytes.data(), bytes.size());
  return result;
}

int ReleaseRecordSecret(std::u16string_view entry, const std::uint8_t masked[32],
                        std::uint8_t out[32]) {
  platform::SecretVector<std::uint8_t> bytes;
  if (!SymbolBytesOf(entry, &bytes)) return -1;
  UnwrapRecordSecret(bytes.data(), bytes.size(), masked, out);
  if (!bytes.empty()) platform::WipeSecret(bytes.data(), bytes.size());
  return 0;
}
