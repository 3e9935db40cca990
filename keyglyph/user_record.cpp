// The user record: layout, checks, encryption and the record file.
#include "keyglyph/user_record.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include <cryptopp/sha.h>

#include "keyglyph/aes/aes.h"
#include "keyglyph/data_partition.h"
#include "keyglyph/text16.h"
#include "platform/sys/attributes.h"
#include "platform/sys/file.h"
#include "platform/sys/paths.h"
#include "platform/sys/random.h"

namespace rf = record_format;

#ifndef SELV_RECORD_KEY_HEX
#error "SELV_RECORD_KEY_HEX is set by keyglyph.cmake"
#endif

namespace {

// ---- The record key, a build setting of 64 hexadecimal digits ----

constexpr int HexDigit(char c) {
  // Gives the digit's value, or -1 for anything else. It is constexpr so that the key text can be
  // checked while compiling.
  return (c >= '0' && c <= '9')   ? c - '0'
         : (c >= 'a' && c <= 'f') ? c - 'a' + 10
         : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                  : -1;
}

constexpr bool ValidKeyHex(const char* hex) {
  for (int i = 0; i < 64; ++i)
    if (HexDigit(hex[i]) < 0) return false;
  return hex[64] == '\0';
}
// The size test comes first so that ValidKeyHex, which reads indexes 0 to 64, is evaluated only
// for an array of 65 characters. A wrong build setting therefore stops the build instead of giving
// a wrong key at run time.
static_assert(sizeof(SELV_RECORD_KEY_HEX) == 65 && ValidKeyHex(SELV_RECORD_KEY_HEX),
              "the record key must be 64 hexadecimal digits");

// Joins two digits to a byte, the first being the high half: "3F" gives 3 x 16 + 15 = 63. The
// callers wipe the key after use.
void RecordKey(std::uint8_t key[32]) {
  constexpr const char* hex = SELV_RECORD_KEY_HEX;
  for (int i = 0; i < 32; ++i)
    key[i] = static_cast<std::uint8_t>(HexDigit(hex[2 * i]) << 4 | HexDigit(hex[2 * i + 1]));
}

// ---- AES-256 CBC with a zero IV over whole blocks ----

std::vector<std::uint8_t> CbcZeroIv(const std::uint8_t key[32], const std::uint8_t* data,
                                    std::size_t n, bool encrypt) {
  // The input is padded with zeros to whole blocks and its true length is not kept, so a caller
  // that needs the length must store it in the data. The result is empty when n is 0 or the key
  // setup fails, and callers have to check for that.
  const std::size_t rounded = rf::RoundUpToBlock(n);
  std::vector<std::uint8_t> out(rounded, 0);
  if (rounded == 0) return out;
  if (data != nullptr) std::memcpy(out.data(), data, n);
  AesContext ctx;
  const int ok = encrypt ? AesEncryptKey(key, 32, &ctx) : AesDecryptKey(key, 32, &ctx);
  if (!ok) {
    platform::WipeSecret(out.data(), out.size());
    return {};
  }
  // The chain starts at zero on each call, so the same key and data give the same bytes every
  // time.
  std::uint8_t chain[16] = {0};
  for (std::size_t off = 0; off < rounded; off += 16) {
    std::uint8_t* block = out.data() + off;
    if (encrypt) {
      for (int i = 0; i < 16; ++i) block[i] ^= chain[i];
      AesEncryptBlock(block, block, &ctx);
      std::memcpy(chain, block, 16);
    } else {
      // Decryption works in place, so the cipher block has to be copied before it is overwritten:
      // the next block is chained with the cipher text, not with the plain text.
      std::uint8_t cipher[16];
      std::memcpy(cipher, block, 16);
      AesDecryptBlock(block, block, &ctx);
      for (int i = 0; i < 16; ++i) block[i] ^= chain[i];
      std::memcpy(chain, cipher, 16);
    }
  }
  // The context holds the expanded key, which is as secret as the key itself.
  platform::WipeSecret(&ctx, sizeof ctx);
  return out;
}

// ---- Little-endian fields and a bounded cursor ----

void PutU32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}

std::uint32_t GetU32(const std::uint8_t* p) {
  // The bytes are widened to unsigned before shifting; a byte of 0x80 or more shifted by 24 as an
  // int would reach the sign bit.
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// A view of bytes that hands out sub-ranges and fields only inside its bounds.
class Cursor {
 public:
  Cursor(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool Range(std::uint64_t offset, std::uint64_t length, Cursor* out) const {
    // The offset is tested first so that the subtraction cannot wrap, and no sum is formed that
    // could. With 496 bytes, offset 70 and length 0xFFFFFFFF, the length is compared with 426 and
    // refused.
    if (offset > size_ || length > size_ - offset) return false;
    *out = Cursor(data_ + offset, static_cast<std::size_t>(length));
    return true;
  }
  bool U32At(std::size_t offset, std::uint32_t* v) const {
    if (offset > size_ || size_ - offset < 4) return false;
    *v = GetU32(data_ + offset);
    return true;
  }
  bool I32At(std::size_t offset, std::int32_t* v) const {
    // Signed fields share the unsigned read: 0xFFFFFFFF comes out as -1, which the range checks
    // refuse for most settings but accept for the screen checksum.
    std::uint32_t u;
    if (!U32At(offset, &u)) return false;
    *v = static_cast<std::int32_t>(u);
    return true;
  }
  // A terminated UTF-16 string filling (at most) this range.
  bool String(std::u16string* out) const { return DecodeUtf16LeZ(data_, size_, out); }
  bool StringAt(std::size_t offset, std::size_t bytes, std::u16string* out) const {
    Cursor c(nullptr, 0);
    return Range(offset, bytes, &c) && c.String(out);
  }
  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

// Writes a UTF-16 string zero-filled into a fixed field of `units` units.
void PutFixedString(std::uint8_t* p, std::size_t units, const std::u16string& s) {
  // At most units - 1 characters are copied and no terminator is written, so the field must
  // already be zero. BuildRecordImage ensures this by starting from a zeroed image.
  for (std::size_t i = 0; i < units - 1 && i < s.size(); ++i) {
    p[2 * i] = static_cast<std::uint8_t>(s[i] & 0xFF);
    p[2 * i + 1] = static_cast<std::uint8_t>(s[i] >> 8);
  }
}

bool InRange(std::int32_t v, std::int32_t lo, std::int32_t hi) { return v >= lo && v <= hi; }

// A screen name must stay a plain file name inside the screens folder: no "/",
// and not the whole names "." or ".." (dots inside a title are fine). Empty
// before the first registration.
bool SafeScreenName(const std::u16string& name) {
  return name != u"." && name != u".." && name.find(u'/') == std::u16string::npos;
}

// Accepts an empty string, "XXX", or three digits whose value is an index into the symbol-byte
// table: "063" passes, "064" does not.
bool EmergencyStringValid(const std::u16string& s) {
  if (s.empty() || s == u"XXX") return true;
  if (s.size() != 3) return false;
  int value = 0;
  for (char16_t c : s) {
    if (c < u'0' || c > u'9') return false;
    value = value * 10 + (c - u'0');
  }
  return value < static_cast<int>(rf::kSymbolByteTableSize);
}

// The bytes must be nonzero and all different, so that no two symbols share a byte.
bool SymbolTableValid(const std::array<std::uint8_t, rf::kSymbolByteTableSize>& table) {
  bool seen[256] = {false};
  for (std::uint8_t b : table) {
    if (b == 0 || seen[b]) return false;
    seen[b] = true;
  }
  return true;
}

// Settings read from a file are judged here before they are used. The bound on digestCount matters
// beyond the setting itself, because ParseRecordImage computes a length and sizes a table from it.
bool SettingsValid(const RecordSettings& s) {
  constexpr std::int32_t kMaxCount = 0x7FFFFFFF;
  return s.screenName.size() < rf::kScreenNameUnits && SafeScreenName(s.screenName) &&
         s.screenTime.size() < rf::kTimeUnits && s.registrationTime.size() < rf::kTimeUnits &&
         InRange(s.gridSize, 0, 2) && InRange(s.randomPositions, 0, 1) &&
         InRange(s.doubleEntry, 0, 1) && InRange(s.toleranceIndex, 0, 7) &&
         InRange(s.emergencyEnabled, 0, 1) && InRange(s.inOrder, 0, 1) &&
         InRange(s.locked, 0, 1) && InRange(s.childLock, 0, 1) &&
         InRange(s.lockOutCount, 0, kMaxCount) && InRange(s.totalMissCount, 0, kMaxCount) &&
         InRange(s.hashed, 0, 1) && InRange(s.overallToleranceIndex, 0, 2) &&
         InRange(s.failureCount, 0, kMaxCount) &&
         InRange(s.digestCount, 0, static_cast<std::int32_t>(rf::kMaxDigestCount)) &&
         InRange(s.screenChecksum, -1, 65535) && InRange(s.omissionAllowance, 0, 3) &&
         SymbolTableValid(s.symbolByteTable);
}

// The string and integer reads are bounded by the cursor, but the two copies after them are not.
// The caller must therefore have checked that the range is exactly kSettingsSize bytes. On failure
// the settings may be partly filled.
bool ParseSettings(const Cursor& c, RecordSettings* s) {
  bool ok = c.StringAt(rf::kScreenNameOffset, rf::kScreenNameSize, &s->screenName) &&
            c.StringAt(rf::kScreenTimeOffset, rf::kTimeSize, &s->screenTime) &&
            c.StringAt(rf::kRegistrationTimeOffset, rf::kTimeSize, &s->registrationTime) &&
            c.I32At(rf::kGridSizeOffset, &s->gridSize) &&
            c.I32At(rf::kRandomPositionsOffset, &s->randomPositions) &&
            c.I32At(rf::kDoubleEntryOffset, &s->doubleEntry) &&
            c.I32At(rf::kToleranceIndexOffset, &s->toleranceIndex) &&
            c.I32At(rf::kEmergencyEnabledOffset, &s->emergencyEnabled) &&
            c.I32At(rf::kInOrderOffset, &s->inOrder) && c.I32At(rf::kLockedOffset, &s->locked) &&
            c.I32At(rf::kChildLockOffset, &s->childLock) &&
            c.I32At(rf::kLockOutCountOffset, &s->lockOutCount) &&
            c.I32At(rf::kTotalMissCountOffset, &s->totalMissCount) &&
            c.I32At(rf::kHashedOffset, &s->hashed) &&
            c.I32At(rf::kOverallToleranceOffset, &s->overallToleranceIndex) &&
            c.I32At(rf::kFailureCountOffset, &s->failureCount) &&
            c.I32At(rf::kDigestCountOffset, &s->digestCount) &&
            c.I32At(rf::kScreenChecksumOffset, &s->screenChecksum) &&
            c.I32At(rf::kOmissionAllowanceOffset, &s->omissionAllowance);
  if (!ok) return false;
  std::memcpy(s->maskedSecret.data(), c.data() + rf::kMaskedSecretOffset, rf::kSecretSize);
  std::memcpy(s->symbolByteTable.data(), c.data() + rf::kSymbolByteTableOffset,
              rf::kSymbolByteTableSize);
  return SettingsValid(*s);
}

// The target must be kSettingsSize zeroed bytes. The offsets must stay in step with ParseSettings;
// the field at kReservedOneOffset is written as 1 and not read back there.
void WriteSettings(const RecordSettings& s, std::uint8_t* p) {
  PutFixedString(p + rf::kScreenNameOffset, rf::kScreenNameUnits, s.screenName);
  PutFixedString(p + rf::kScreenTimeOffset, rf::kTimeUnits, s.screenTime);
  PutU32(p + rf::kGridSizeOffset, static_cast<std::uint32_t>(s.gridSize));
  PutU32(p + rf::kReservedOneOffset, 1);
  PutU32(p + rf::kRandomPositionsOffset, static_cast<std::uint32_t>(s.randomPositions));
  PutU32(p + rf::kDoubleEntryOffset, static_cast<std::uint32_t>(s.doubleEntry));
  PutU32(p + rf::kToleranceIndexOffset, static_cast<std::uint32_t>(s.toleranceIndex));
  PutU32(p + rf::kEmergencyEnabledOffset, static_cast<std::uint32_t>(s.emergencyEnabled));
  PutU32(p + rf::kInOrderOffset, static_cast<std::uint32_t>(s.inOrder));
  PutU32(p + rf::kLockedOffset, static_cast<std::uint32_t>(s.locked));
  PutU32(p + rf::kChildLockOffset, static_cast<std::uint32_t>(s.childLock));
  PutU32(p + rf::kLockOutCountOffset, static_cast<std::uint32_t>(s.lockOutCount));
  PutU32(p + rf::kTotalMissCountOffset, static_cast<std::uint32_t>(s.totalMissCount));
  PutU32(p + rf::kHashedOffset, static_cast<std::uint32_t>(s.hashed));
  PutU32(p + rf::kOverallToleranceOffset, static_cast<std::uint32_t>(s.overallToleranceIndex));
  PutU32(p + rf::kFailureCountOffset, static_cast<std::uint32_t>(s.failureCount));
  PutU32(p + rf::kDigestCountOffset, static_cast<std::uint32_t>(s.digestCount));
  PutFixedString(p + rf::kRegistrationTimeOffset, rf::kTimeUnits, s.registrationTime);
  PutU32(p + rf::kScreenChecksumOffset, static_cast<std::uint32_t>(s.screenChecksum));
  std::memcpy(p + rf::kMaskedSecretOffset, s.maskedSecret.data(), rf::kSecretSize);
  PutU32(p + rf::kOmissionAllowanceOffset, static_cast<std::uint32_t>(s.omissionAllowance));
  std::memcpy(p + rf::kSymbolByteTableOffset, s.symbolByteTable.data(), rf::kSymbolByteTableSize);
}

// The record file's name must be a plain file name in the record folder.
bool UserNameUsable(std::string_view name) {
  // The added 1 leaves room for a terminating zero within the limit. An embedded zero is refused
  // because the system calls would end the path there and reach a different file.
  return !name.empty() && name.size() + 1 <= rf::kMaxUserNameBytes && name != "." &&
         name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// Joins without checking; WriteRecordFile and ReadRecordFile run UserNameUsable on the name first.
std::string RecordPath(std::string_view userName) {
  std::string path = RecordStore().Folder();
  path += '/';
  path += userName;
  return path;
}

// An exclusive lock on the record folder for one read or one replacement of a
// record, so that two programs (or two starts) never interleave a read with a
// rename. Never waits: a lock held elsewhere is reported at once. The kernel
// drops it with the descriptor, also when the process ends.
class RecordLock {
 public:
  RecordLock() {
    int fd;
    // A signal can interrupt the open, which says nothing about the folder, so only EINTR is
    // retried. Other errors are kept for folderMissing.
    do {
      fd = ::open(RecordStore().Folder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      error_ = errno;
      return;
    }
    int rc;
    do {
      rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
      // The error is saved before the close, since close may set errno itself. The descriptor is
      // not stored, so held() stays false and the destructor has nothing to close.
      error_ = errno;
      ::close(fd);
      return;
    }
    fd_ = fd;
  }
  ~RecordLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor twice, and the first close would end the lock while the
  // other object still claimed to hold it.
  RecordLock(const RecordLock&) = delete;
  RecordLock& operator=(const RecordLock&) = delete;
  bool held() const { return fd_ >= 0; }
  // The folder does not exist (so neither does a record in it).
  bool folderMissing() const { return error_ == ENOENT || error_ == ENOTDIR; }

 private:
  int fd_ = -1;
  int error_ = 0;
};

// One-way form of a string part holding UTF-16 text (see SaveUserRecord).
bool OneWayPart(std::vector<std::uint8_t>* part, const std::string& symbolText) {
  // Turns the UTF-16 bytes into UTF-8, pads them with zeros to the block-rounded size of the
  // UTF-16 form, and encrypts them under a key derived from the symbols. For "005012" the part is
  // 14 bytes, so the buffer holds 6 characters and 10 zeros. A part without a terminator, such as
  // an empty one, fails.
  std::u16string text16;
  if (!DecodeUtf16LeZ(part->data(), part->size(), &text16)) return false;
  std::string text8 = Utf16ToUtf8(text16);
  if (text8.size() > 256) text8.resize(256);
  const std::size_t n = rf::RoundUpToBlock(part->size());
  std::vector<std::uint8_t> buf(n, 0);
  // UTF-8 can be longer than the buffer: 20 characters of three bytes make 60 bytes, while their
  // UTF-16 form of 42 bytes rounds up to 48. The text is then cut at the buffer's end.
  std::memcpy(buf.data(), text8.data(), std::min(text8.size(), n));
  platform::WipeSecret(text8.data(), text8.size());
  platform::WipeSecret(text16.data(), text16.size() * sizeof(char16_t));
  std::vector<std::uint8_t> out = EncryptWithSymbolKey(buf.data(), n, symbolText);
  platform::WipeSecret(buf.data(), buf.size());
  // The plain bytes are wiped before the vector is replaced, because the move would otherwise
  // release them as they are.
  platform::WipeSecret(part->data(), part->size());
  if (out.size() != n) return false;
  *part = std::move(out);
  return true;
}

// Holds the one loaded record of the process. LoadedUserRecord hands out a plain pointer into it,
// which ends with the next successful load or release. Access is not synchronized here.
std::unique_ptr<UserRecord>& LoadedSlot() {
  static std::unique_ptr<UserRecord> loaded;
  return loaded;
}

}  // namespace

// Wipes the secret and both parts when a record goes away, which also covers the temporary copies
// made while saving and loading.
UserRecord::~UserRecord() {
  platform::WipeSecret(settings.maskedSecret.data(), settings.maskedSecret.size());
  if (!partA.empty()) platform::WipeSecret(partA.data(), partA.size());
  if (!symbolPart.empty()) platform::WipeSecret(symbolPart.data(), symbolPart.size());
}

// ---- Record folder ----

const std::string& CLocalRecordStore::Folder() {
  // The folder is worked out on first use and then kept, so a drive that appears later does not
  // move it. A folder given to SetFolder counts as built and is not replaced by the computed one.
  if (!built_) {
    BuildRecordFolder(&folder_);
    built_ = true;
  }
  return folder_;
}

void CLocalRecordStore::SetFolder(std::string folder) {
  folder_ = std::move(folder);
  built_ = true;
}

CLocalRecordStore& RecordStore() {
  static CLocalRecordStore store;
  return store;
}

void BuildRecordFolder(std::string* out) {
  // On the stick's CD-ROM unit the data lives on its writable unit.
  const std::string drive = platform::ProgramDrive();
  std::string partition;
  // Without a program drive, or without a data partition for it, the folder beside the program is
  // used.
  if (!drive.empty() && FindUsbDataPartition(drive, &partition)) {
    *out = platform::JoinDrive(partition, "/selv");
    return;
  }
  *out = platform::ProgramFolder() + "/selv";
}

// ---- Layout ----

std::vector<std::uint8_t> BuildRecordImage(const UserRecord& r) {
  const RecordSettings& s = r.settings;
  // The sign is tested before the cast, since a negative count would turn into a huge unsigned
  // one. An empty result is the sign of failure for the caller.
  if (s.digestCount < 0 || static_cast<std::size_t>(s.digestCount) != r.digestTable.size() ||
      r.digestTable.size() > rf::kMaxDigestCount)
    return {};
  const std::vector<std::uint8_t> domain = EncodeUtf16LeZ(r.domain);
  const std::vector<std::uint8_t> emergency = EncodeUtf16LeZ(r.emergency);
  const std::vector<std::uint8_t> spare = EncodeUtf16LeZ(r.spare);
  const std::size_t digestBytes = r.digestTable.size() * rf::kDigestSize;
  if (r.partA.size() > rf::kMaxPartABytes || r.symbolPart.size() > rf::kMaxSymbolPartBytes ||
      domain.size() > rf::kMaxDomainUnits * 2 || emergency.size() > rf::kMaxEmergencyUnits * 2 ||
      spare.size() > rf::kMaxRecordFileSize)
    return {};

  // Parts in physical order; the header names them in its own order.
  const std::size_t domainOff = rf::kHeaderSize;
  // Each part starts where the one before it ends. For the two-symbol test record the header takes
  // 68 bytes and the parts start at 68, 70, 86, 102, 110, 112 and 172. The settings end at 492,
  // and the image is rounded up to 496.
  const std::size_t partAOff = domainOff + domain.size();
  const std::size_t symbolOff = partAOff + r.partA.size();
  const std::size_t emergencyOff = symbolOff + r.symbolPart.size();
  const std::size_t spareOff = emergencyOff + emergency.size();
  const std::size_t digestOff = spareOff + spare.size();
  const std::size_t settingsOff = digestOff + digestBytes;
  const std::size_t end = settingsOff + rf::kSettingsSize;

  // The zero fill is relied on: PutFixedString writes no terminators, and the bytes after the
  // settings count as padding.
  std::vector<std::uint8_t> image(rf::RoundUpToBlock(end), 0);
  std::uint8_t* p = image.data();
  auto word = [p](std::size_t index, std::size_t value) {
    PutU32(p + 4 * index, static_cast<std::uint32_t>(value));
  };
  word(rf::kWordVersion, rf::kVersion);
  word(rf::kWordDomainOffset, domainOff);
  word(rf::kWordDomainLength, domain.size());
  word(rf::kWordPartAOffset, partAOff);
  word(rf::kWordPartALength, r.partA.size());
  word(rf::kWordSymbolOffset, symbolOff);
  word(rf::kWordSymbolLength, r.symbolPart.size());
  word(rf::kWordEmergencyOffset, emergencyOff);
  word(rf::kWordEmergencyLength, emergency.size());
  word(rf::kWordSpareOffset, spareOff);
  word(rf::kWordSpareLength, spare.size());
  word(rf::kWordSettingsOffset, settingsOff);
  word(rf::kWordSettingsLength, rf::kSettingsSize);
  word(rf::kWord13, r.word13);
  word(rf::kWord14, r.word14);
  word(rf::kWordDigestOffset, digestOff);
  word(rf::kWordDigestLength, digestBytes);

  auto put = [p](std::size_t off, const std::uint8_t* data, std::size_t n) {
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (n != 0) std::memcpy(p + off, data, n);
  };
  put(domainOff, domain.data(), domain.size());
  put(partAOff, r.partA.data(), r.partA.size());
  put(symbolOff, r.symbolPart.data(), r.symbolPart.size());
  put(emergencyOff, emergency.data(), emergency.size());
  put(spareOff, spare.data(), spare.size());
  for (std::size_t i = 0; i < r.digestTable.size(); ++i)
    put(digestOff + i * rf::kDigestSize, r.digestTable[i].data(), rf::kDigestSize);
  WriteSettings(s, p + settingsOff);
  return image;
}

KgResult ParseRecordImage(const std::uint8_t* image, std::size_t size, UserRecord* out) {
  // Works through the image from the outside in: header, version, part ranges, sizes, strings,
  // settings, and last the digest length. The output record is assigned only when all of it
  // passed, so a failed call leaves it unchanged.
  if (image == nullptr || size < rf::kHeaderSize) return KG_BAD_DATA;
  const Cursor all(image, size);
  std::uint32_t w[rf::kHeaderWords];
  for (std::size_t i = 0; i < rf::kHeaderWords; ++i)
    if (!all.U32At(4 * i, &w[i])) return KG_BAD_DATA;
  if (w[rf::kWordVersion] != rf::kVersion) return KG_BAD_DATA;

  Cursor domain(nullptr, 0), partA(nullptr, 0), symbols(nullptr, 0), emergency(nullptr, 0),
      spare(nullptr, 0), digests(nullptr, 0), settings(nullptr, 0);
  // Parts are found through the header's offsets and not through the order in which
  // BuildRecordImage lays them out. Range has to succeed before a part is touched.
  if (!all.Range(w[rf::kWordDomainOffset], w[rf::kWordDomainLength], &domain) ||
      !all.Range(w[rf::kWordPartAOffset], w[rf::kWordPartALength], &partA) ||
      !all.Range(w[rf::kWordSymbolOffset], w[rf::kWordSymbolLength], &symbols) ||
      !all.Range(w[rf::kWordEmergencyOffset], w[rf::kWordEmergencyLength], &emergency) ||
      !all.Range(w[rf::kWordSpareOffset], w[rf::kWordSpareLength], &spare) ||
      !all.Range(w[rf::kWordDigestOffset], w[rf::kWordDigestLength], &digests) ||
      !all.Range(w[rf::kWordSettingsOffset], w[rf::kWordSettingsLength], &settings))
    return KG_BAD_DATA;
  // This size test is what allows ParseSettings to copy the secret and the table without further
  // bounds checks. Part A and the symbol part must be even because their plain form is UTF-16.
  if (settings.size() != rf::kSettingsSize || partA.size() > rf::kMaxPartABytes ||
      symbols.size() > rf::kMaxSymbolPartBytes || partA.size() % 2 != 0 ||
      symbols.size() % 2 != 0 || domain.size() > rf::kMaxDomainUnits * 2 ||
      emergency.size() > rf::kMaxEmergencyUnits * 2)
    return KG_BAD_DATA;

  UserRecord r;
  if (!domain.String(&r.domain) || !emergency.String(&r.emergency) || !spare.String(&r.spare) ||
      !EmergencyStringValid(r.emergency))
    return KG_BAD_DATA;
  if (!ParseSettings(settings, &r.settings)) return KG_BAD_DATA;
  // The count has passed SettingsValid, so it is not negative here. It must agree with the header,
  // for example 3 x 20 = 60, and that equality keeps the copy loop below inside the digest range.
  const std::uint64_t digestBytes =
      static_cast<std::uint64_t>(r.settings.digestCount) * rf::kDigestSize;
  if (digests.size() != digestBytes) return KG_BAD_DATA;

  r.partA.assign(partA.data(), partA.data() + partA.size());
  r.symbolPart.assign(symbols.data(), symbols.data() + symbols.size());
  r.digestTable.resize(static_cast<std::size_t>(r.settings.digestCount));
  for (std::size_t i = 0; i < r.digestTable.size(); ++i)
    std::memcpy(r.digestTable[i].data(), digests.data() + i * rf::kDigestSize, rf::kDigestSize);
  r.word13 = w[rf::kWord13];
  r.word14 = w[rf::kWord14];
  *out = std::move(r);
  return KG_OK;
}

// ---- Encryption ----

std::vector<std::uint8_t> EncryptRecordBuffer(const std::uint8_t* data, std::size_t n) {
  std::uint8_t key[32];
  RecordKey(key);
  std::vector<std::uint8_t> out = CbcZeroIv(key, data, n, true);
  platform::WipeSecret(key, sizeof key);
  return out;
}

std::vector<std::uint8_t> DecryptRecordBuffer(const std::uint8_t* data, std::size_t n) {
  std::uint8_t key[32];
  RecordKey(key);
  std::vector<std::uint8_t> out = CbcZeroIv(key, data, n, false);
  platform::WipeSecret(key, sizeof key);
  return out;
}

void Sha1NibbleText(std::string_view text, char out[20]) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::uint8_t digest[CryptoPP::SHA1::DIGESTSIZE];
  CryptoPP::SHA1 sha;
  sha.CalculateDigest(digest, reinterpret_cast<const CryptoPP::byte*>(text.data()), text.size());
  // Keeps only the upper half of each digest byte: A7 gives "A". The 20 digest bytes thus become
  // 20 characters, written without a terminator.
  for (int i = 0; i < 20; ++i) out[i] = kHex[digest[i] >> 4];
  platform::WipeSecret(digest, sizeof digest);
}

std::vector<std::uint8_t> EncryptWithSymbolKey(const std::uint8_t* data, std::size_t n,
                                               std::string_view symbolText) {
  // The 20 characters fill the front of the key and the other 12 bytes stay zero, since a 32-byte
  // key is needed. The characters themselves are the key bytes; they are not read as hexadecimal.
  std::uint8_t key[32] = {0};
  Sha1NibbleText(symbolText, reinterpret_cast<char*>(key));
  std::vector<std::uint8_t> out = CbcZeroIv(key, data, n, true);
  platform::WipeSecret(key, sizeof key);
  return out;
}

// ---- Record file ----

int WriteRecordFile(std::string_view userName, const std::uint8_t* block, std::size_t length,
                    int* writeError) {
  if (writeError != nullptr) *writeError = 0;
  if (block == nullptr || !UserNameUsable(userName) || length < rf::kMinRecordFileSize ||
      length > rf::kMaxRecordFileSize)
    return kRecordFileBadArguments;
  // The lock is held until the function returns and so covers reading the old marks, the
  // replacement and setting the new marks. Being declared before the file object, it is also
  // released after that object is destroyed.
  const RecordLock lock;
  if (!lock.held()) return kRecordFileMissing;
  const std::string path = RecordPath(userName);
  // The new file takes over the old one's hidden, system and archive marks; a
  // first record is hidden and system. Read-only is added once it is in place.
  unsigned keep = platform::kAttrHidden | platform::kAttrSystem;
  unsigned old = 0;
  // The marks must be read before the commit, because afterwards the path names the new file.
  if (platform::GetFileAttributes(path, &old))
    keep = old & (platform::kAttrHidden | platform::kAttrSystem | platform::kAttrArchive);
  platform::ReplacingFile file(path, 0600);
  if (!file.Open() || !file.file().Write(block, length) || !file.Commit()) {
    // The replacement's own error is reported if it has one, otherwise that of the file being
    // written. When the lock was refused the value stays 0.
    if (writeError != nullptr) {
      *writeError = file.error() ? file.error().error : file.file().error().error;
    }
    return kRecordFileMissing;
  }
  // The new record is in place: marks that cannot be set do not undo the save
  // (the record reads the same without them).
  platform::SetFileAttributes(path, keep | platform::kAttrReadOnly);
  return kRecordFileOk;
}

int ReadRecordFile(std::string_view userName, std::uint8_t* buffer, std::size_t* size) {
  // On entry the size is the buffer's capacity; on success it becomes the number of bytes read. On
  // failure it is not changed.
  if (buffer == nullptr || size == nullptr || !UserNameUsable(userName) ||
      *size < rf::kMinRecordFileSize || *size > rf::kMaxRecordFileSize)
    return kRecordFileBadArguments;
  const RecordLock lock;
  // A missing folder means there is no record yet, while a lock held elsewhere or any other
  // failure means that one may exist and cannot be reached. LoadUserRecord keeps the two apart as
  // KG_NO_RECORD and KG_OPEN_FAILED.
  if (!lock.held()) return lock.folderMissing() ? kRecordFileMissing : kRecordFileCannotOpen;
  const std::string path = RecordPath(userName);
  struct stat st;
  if (::stat(path.c_str(), &st) != 0)
    return (errno == ENOENT || errno == ENOTDIR) ? kRecordFileMissing : kRecordFileCannotOpen;
  // A folder under the record's name could be opened or fail in various ways, so anything but a
  // regular file is turned away before the open.
  if (!S_ISREG(st.st_mode)) return kRecordFileCannotOpen;
  platform::File file;
  if (!file.Open(path, platform::File::kRead))
    return file.error().error == ENOENT ? kRecordFileMissing : kRecordFileCannotOpen;
  const long long length = file.Length();
  if (length < 0) return kRecordFileReadFailed;
  // The length is compared with the buffer before reading, so an oversized file is reported as
  // such and not read in part.
  if (static_cast<unsigned long long>(length) > *size) return kRecordFileTooLarge;
  const long long got = file.Read(buffer, static_cast<std::size_t>(length));
  if (got != length) return kRecordFileReadFailed;
  *size = static_cast<std::size_t>(got);
  return kRecordFileOk;
}

// ---- Saving and loading ----

KgResult SaveUserRecord(const UserRecord& record, int mode, int* writeError) {
  if (writeError != nullptr) *writeError = 0;
  // Works on a copy because the one-way step overwrites the parts; the caller's record keeps its
  // readable ones.
  UserRecord r = record;
  // Mode 1 means that the parts still hold readable text. A record that was loaded with one-way
  // parts must be saved in another mode, or its encrypted bytes would be taken for text and
  // encrypted again.
  if (r.settings.hashed == 1 && mode == 1) {
    std::u16string symbols16;
    if (!DecodeUtf16LeZ(r.symbolPart.data(), r.symbolPart.size(), &symbols16)) return KG_BAD_DATA;
    std::string symbolText = Utf16ToUtf8(symbols16);
    platform::WipeSecret(symbols16.data(), symbols16.size() * sizeof(char16_t));
    // The symbol text was decoded beforehand because it is the key for both parts, and the second
    // call replaces the very part it came from.
    const bool ok = OneWayPart(&r.partA, symbolText) && OneWayPart(&r.symbolPart, symbolText);
    platform::WipeSecret(symbolText.data(), symbolText.size());
    if (!ok) return KG_BAD_DATA;
  }
  std::vector<std::uint8_t> image = BuildRecordImage(r);
  // A record is written only when it would load again.
  UserRecord check;
  // The trial parse applies the same rules as a later load, so a setting out of range fails now,
  // while the old file is still in place.
  if (image.empty() || ParseRecordImage(image.data(), image.size(), &check) != KG_OK) {
    if (!image.empty()) platform::WipeSecret(image.data(), image.size());
    return KG_BAD_DATA;
  }
  std::vector<std::uint8_t> block = EncryptRecordBuffer(image.data(), image.size());
  platform::WipeSecret(image.data(), image.size());
  if (block.empty()) return KG_BAD_DATA;
  const int rc = WriteRecordFile(Utf16ToUtf8(r.userName), block.data(), block.size(), writeError);
  return rc == kRecordFileOk ? KG_OK : KG_SAVE_FAILED;
}

KgResult LoadUserRecord(std::u16string_view userName) {
  // The buffer has the largest permitted record size, so a longer file is reported as too large
  // and becomes KG_BAD_DATA.
  std::vector<std::uint8_t> raw(rf::kMaxRecordFileSize);
  std::size_t size = raw.size();
  switch (ReadRecordFile(Utf16ToUtf8(userName), raw.data(), &size)) {
    case kRecordFileOk:
      break;
    case kRecordFileMissing:
      return KG_NO_RECORD;
    case kRecordFileCannotOpen:
      // Of the failures here, this is the one that drops the record already in memory; the others
      // leave it loaded.
      ReleaseLoadedUserRecord();
      return KG_OPEN_FAILED;
    case kRecordFileTooLarge:
      return KG_BAD_DATA;
    default:  // a failed read, or a name that cannot be a record file
      return KG_ERROR;
  }
  // Whole blocks are required because the decryption would otherwise pad the last one with zeros
  // and produce garbage from it.
  if (size < rf::kMinRecordFileSize || size % rf::kAesBlock != 0) return KG_BAD_DATA;
  std::vector<std::uint8_t> image = DecryptRecordBuffer(raw.data(), size);
  // Parsing goes into a new record, so damaged data does not disturb the one loaded before.
  auto record = std::make_unique<UserRecord>();
  const KgResult r = ParseRecordImage(image.data(), image.size(), record.get());
  platform::WipeSecret(image.data(), image.size());
  if (r != KG_OK) return KG_BAD_DATA;
  // The image does not contain the user name, so it is taken from the request. A later save uses
  // it to choose the file.
  record->userName.assign(userName);
  // Replacing the slot destroys the previous record, so pointers obtained earlier from
  // LoadedUserRecord must not be used after this.
  LoadedSlot() = std::move(record);
  return KG_OK;
}

// Returns null when nothing is loaded, so callers have to test the pointer. The slot keeps
// ownership.
const UserRecord* LoadedUserRecord() { return LoadedSlot().get(); }

void ReleaseLoadedUserRecord() { LoadedSlot().reset(); }
