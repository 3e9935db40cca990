// The KeyGlyph user record: a user's registration in one file named after the user
// in the record folder, AES-256 encrypted under the record key (a build setting),
// hidden, system and read-only. The byte layout is in record_format.h; this header
// gives the in-memory form, the record folder, and saving and loading.
//
// Single-threaded: called only from the thread that runs the KeyGlyph engine.
// Nothing here shows a message; callers decide from the KgResult.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "keyglyph/record_format.h"
#include "keyglyph/result.h"

// One entry of the digest table: SHA-1 over the symbol bytes and their MD5.
using DigestEntry = std::array<std::uint8_t, record_format::kDigestSize>;
// Consecutive digests of subsets of the registered symbols; entry 0 is the whole
// registration (see digests.h).
using DigestTable = std::vector<DigestEntry>;

// The settings block of the record (320 bytes on disk) without its reserved
// fields, which are written as constants and ignored on reading.
struct RecordSettings {
  std::u16string screenName;        // title of the registered screen, at most 25 units
  std::u16string screenTime;        // "%04d%02d%02d%02d%02d%02d" of the screen file, or empty
  std::int32_t gridSize = 0;        // 0 = 4 x 4, 1 = 6 x 6, 2 = 8 x 8
  std::int32_t randomPositions = 0;
  std::int32_t doubleEntry = 0;
  std::int32_t toleranceIndex = 0;  // 0 to 7
  std::int32_t emergencyEnabled = 0;
  std::int32_t inOrder = 0;
  std::int32_t locked = 0;
  std::int32_t childLock = 0;       // 0 = on, 1 = off
  std::int32_t lockOutCount = 0;
  std::int32_t totalMissCount = 0;
  std::int32_t hashed = 0;
  std::int32_t overallToleranceIndex = 1;  // 0 to 2
  std::int32_t failureCount = 0;
  std::int32_t digestCount = 0;
  std::u16string registrationTime;  // same format as screenTime, or empty
  std::int32_t screenChecksum = 0;  // FileChecksum16 of the screen file, or -1
  std::array<std::uint8_t, record_format::kSecretSize> maskedSecret{};
  std::int32_t omissionAllowance = 0;  // 0 to 3
  std::array<std::uint8_t, record_format::kSymbolByteTableSize> symbolByteTable{};

  bool operator==(const RecordSettings&) const = default;
};

// The record as passed between the engine state and the file.
struct UserRecord {
  std::u16string userName;
  std::u16string domain;                 // always empty
  std::vector<std::uint8_t> partA;       // one-way form, or UTF-16 text before a mode-1 save
  std::vector<std::uint8_t> symbolPart;  // one-way form, or UTF-16 text before a mode-1 save
  std::u16string emergency;              // three digits, or "XXX"
  std::u16string spare;                  // always empty
  RecordSettings settings;
  std::uint32_t word13 = record_format::kWord13Value;
  std::uint32_t word14 = record_format::kWord14Value;
  DigestTable digestTable;  // settings.digestCount entries

  // The record's own wipe: secrets and one-way forms are cleared on destruction.
  ~UserRecord();
  UserRecord() = default;
  UserRecord(const UserRecord&) = default;
  UserRecord& operator=(const UserRecord&) = default;
  UserRecord(UserRecord&&) = default;
  UserRecord& operator=(UserRecord&&) = default;
};

// The record folder, fixed once when first used (the data folder on the USB
// stick's writable unit, else "selv" beside the program); independent of the
// base folder handed to the engine later.
class CLocalRecordStore {
 public:
  virtual ~CLocalRecordStore() = default;
  virtual bool IsAvailable() const { return true; }
  const std::string& Folder();
  // Points the store at another folder (tests, tools).
  void SetFolder(std::string folder);

 private:
  bool built_ = false;
  std::string folder_;
};
CLocalRecordStore& RecordStore();

// The record folder by the data-partition rule: the stick's writable unit +
// "/selv" when the program runs from the stick, else the program's folder + "/selv".
void BuildRecordFolder(std::string* out);

// Saves a record. Mode 1 (right after a registration, with settings.hashed 1)
// first replaces part A and the symbol part, which then hold UTF-16 text, by their
// one-way forms. Returns KG_OK, KG_BAD_DATA (record cannot be laid out) or
// KG_SAVE_FAILED (the file was not replaced; an existing record stays whole).
// writeError, when given, receives the errno of a failed write (0 otherwise).
KgResult SaveUserRecord(const UserRecord& record, int mode, int* writeError = nullptr);

// Loads the record of a user and keeps it as the engine's loaded record, replacing
// the previous one. Returns KG_OK; KG_NO_RECORD when the file does not exist;
// KG_OPEN_FAILED when it exists but cannot be opened (the loaded record is then
// dropped); KG_BAD_DATA when it is too large or does not decrypt to a complete,
// consistent record; KG_ERROR for a failed read or an unusable user name.
KgResult LoadUserRecord(std::u16string_view userName);

// The engine's loaded record, or null; released by ReleaseLoadedUserRecord.
const UserRecord* LoadedUserRecord();
void ReleaseLoadedUserRecord();

// Lays out and checks decrypted record images (no files, no state): the parser
// that LoadUserRecord uses. Returns KG_OK and fills *out, or KG_BAD_DATA.
KgResult ParseRecordImage(const std::uint8_t* image, std::size_t size, UserRecord* out);
// The decrypted image of a record as SaveUserRecord writes it in mode 0 (parts
// taken as they are). Returns an empty vector when the record cannot be laid out.
std::vector<std::uint8_t> BuildRecordImage(const UserRecord& record);

// AES-256 CBC (zero IV) under the record key over n rounded up to 16; the input is
// zero-filled beyond n. Return the new block, or an empty vector when n is 0.
std::vector<std::uint8_t> EncryptRecordBuffer(const std::uint8_t* data, std::size_t n);
std::vector<std::uint8_t> DecryptRecordBuffer(const std::uint8_t* data, std::size_t n);

// Return codes of the record file functions.
enum RecordFileCode : int {
  kRecordFileOk = 0,
  kRecordFileMissing = 1,     // writing: failure; reading: the file does not exist
  kRecordFileCannotOpen = 2,  // exists but cannot be opened
  kRecordFileReadFailed = 3,  // opened but could not be read
  kRecordFileTooLarge = 4,
  kRecordFileBadArguments = 5,
};

// Both record file functions hold an exclusive lock on the record folder while
// they work and do not wait for it: a lock held by another program or start
// makes writing fail (1) and reading report 2 (KG_OPEN_FAILED from LoadUserRecord).
//
// Replaces the record file of userName (8-bit) with the encrypted block, through a
// temporary file renamed over the old one. The new file gets the old file's
// attributes (hidden and system for a new file) plus read-only; attributes that
// cannot be set once the file is in place do not make the write fail. Returns 0,
// 1 on failure (an existing file stays whole; *writeError, when given, is then
// the errno of the write that failed, or 0 when the record folder could not be
// locked) or 5 for a bad name or a block length outside 496 to 110,416.
int WriteRecordFile(std::string_view userName, const std::uint8_t* block, std::size_t length,
                    int* writeError = nullptr);

// Reads the record file of userName into buffer (capacity *size, 496 to 110,416);
// on 0 *size is the number of bytes read. Returns a RecordFileCode.
int ReadRecordFile(std::string_view userName, std::uint8_t* buffer, std::size_t* size);

// SHA-1 of the text; the upper-case hex digit of each digest byte's high half.
void Sha1NibbleText(std::string_view text, char out[20]);

// One-way form of a string part: AES-256 CBC (zero IV) of the buffer, zero-filled
// to n rounded up to 16, under the key Sha1NibbleText(symbolText) + 12 zero bytes.
std::vector<std::uint8_t> EncryptWithSymbolKey(const std::uint8_t* data, std::size_t n,
                                               std::string_view symbolText);
