// Byte layout of the decrypted user record: one set of constants used by both the
// record's reader and its writer. All integers are 32-bit little-endian; strings are
// UTF-16 little-endian with a terminator (length = 2 × characters + 2).
//
// Physical order after the header: domain string, part A, symbol part, emergency
// string, spare string, digest table, settings block; the image is zero-filled to
// a multiple of 16 bytes and encrypted as a whole (AES-256, CBC, zero IV).
#pragma once

#include <cstddef>
#include <cstdint>

namespace record_format {

constexpr std::uint32_t kVersion = 2;

// Header: 17 words.
constexpr std::size_t kHeaderWords = 17;
constexpr std::size_t kHeaderSize = kHeaderWords * 4;  // 68

// Word indices of the header.
enum HeaderWord : std::size_t {
  kWordVersion = 0,
  kWordDomainOffset = 1,
  kWordDomainLength = 2,
  kWordPartAOffset = 3,
  kWordPartALength = 4,
  kWordSymbolOffset = 5,
  kWordSymbolLength = 6,
  kWordEmergencyOffset = 7,
  kWordEmergencyLength = 8,
  kWordSpareOffset = 9,
  kWordSpareLength = 10,
  kWordSettingsOffset = 11,
  kWordSettingsLength = 12,
  kWord13 = 13,  // always 40
  kWord14 = 14,  // always 0
  kWordDigestOffset = 15,
  kWordDigestLength = 16,
};

constexpr std::uint32_t kWord13Value = 40;
constexpr std::uint32_t kWord14Value = 0;

// Settings block: 320 bytes.
constexpr std::size_t kScreenNameOffset = 0;
constexpr std::size_t kScreenNameUnits = 26;  // 25 characters + terminator
constexpr std::size_t kScreenNameSize = kScreenNameUnits * 2;                          // 52
constexpr std::size_t kScreenTimeOffset = kScreenNameOffset + kScreenNameSize;         // 52
constexpr std::size_t kTimeUnits = 15;  // 14 digits + terminator
constexpr std::size_t kTimeSize = kTimeUnits * 2;                                      // 30
constexpr std::size_t kReserved82Offset = kScreenTimeOffset + kTimeSize;               // 82
constexpr std::size_t kReserved82Size = 2;
constexpr std::size_t kGridSizeOffset = kReserved82Offset + kReserved82Size;           // 84
constexpr std::size_t kReservedOneOffset = kGridSizeOffset + 4;                        // 88, always 1
constexpr std::size_t kRandomPositionsOffset = kReservedOneOffset + 4;                 // 92
constexpr std::size_t kDoubleEntryOffset = kRandomPositionsOffset + 4;                 // 96
constexpr std::size_t kToleranceIndexOffset = kDoubleEntryOffset + 4;                  // 100
constexpr std::size_t kEmergencyEnabledOffset = kToleranceIndexOffset + 4;             // 104
constexpr std::size_t kInOrderOffset = kEmergencyEnabledOffset + 4;                    // 108
constexpr std::size_t kLockedOffset = kInOrderOffset + 4;                              // 112
constexpr std::size_t kChildLockOffset = kLockedOffset + 4;                            // 116
constexpr std::size_t kLockOutCountOffset = kChildLockOffset + 4;                      // 120
constexpr std::size_t kTotalMissCountOffset = kLockOutCountOffset + 4;                 // 124
constexpr std::size_t kHashedOffset = kTotalMissCountOffset + 4;                       // 128
constexpr std::size_t kOverallToleranceOffset = kHashedOffset + 4;                     // 132
constexpr std::size_t kFailureCountOffset = kOverallToleranceOffset + 4;               // 136
constexpr std::size_t kDigestCountOffset = kFailureCountOffset + 4;                    // 140
constexpr std::size_t kRegistrationTimeOffset = kDigestCountOffset + 4;                // 144
constexpr std::size_t kReserved174Offset = kRegistrationTimeOffset + kTimeSize;        // 174
constexpr std::size_t kReserved174Size = 42;
constexpr std::size_t kScreenChecksumOffset = kReserved174Offset + kReserved174Size;   // 216
constexpr std::size_t kMaskedSecretOffset = kScreenChecksumOffset + 4;                 // 220
constexpr std::size_t kSecretSize = 32;
constexpr std::size_t kOmissionAllowanceOffset = kMaskedSecretOffset + kSecretSize;    // 252
constexpr std::size_t kSymbolByteTableOffset = kOmissionAllowanceOffset + 4;          // 256
constexpr std::size_t kSymbolByteTableSize = 64;
constexpr std::size_t kSettingsSize = kSymbolByteTableOffset + kSymbolByteTableSize;   // 320
static_assert(kSettingsSize == 320);

// Digest table entries.
constexpr std::size_t kDigestSize = 20;

// Limits of the parts as the engine state holds them.
constexpr std::size_t kMaxPartABytes = 512;
constexpr std::size_t kMaxSymbolPartBytes = 1536;
constexpr std::size_t kMaxEmergencyUnits = 4;   // 3 characters + terminator
constexpr std::size_t kMaxDomainUnits = 256;
constexpr std::size_t kMaxDigestTableBytes = 262144;
constexpr std::size_t kMaxDigestCount = kMaxDigestTableBytes / kDigestSize;  // 13,107

// Fixed bytes of an image besides its parts: header, settings, and the terminators
// of the domain, emergency and spare strings.
constexpr std::size_t kFixedImageBytes = kHeaderSize + kSettingsSize + 3 * 2;  // 394

// Sizes of a valid record file.
constexpr std::size_t kMinRecordFileSize = 496;     // 2 symbols, 3 digests
constexpr std::size_t kMaxRecordFileSize = 110416;  // 32 symbols, emergency symbol, 5,489 digests

// The 8-bit user name with its terminator may have at most this many bytes.
constexpr std::size_t kMaxUserNameBytes = 520;

constexpr std::size_t kAesBlock = 16;
constexpr std::size_t RoundUpToBlock(std::size_t n) { return (n + kAesBlock - 1) / kAesBlock * kAesBlock; }

}  // namespace record_format
