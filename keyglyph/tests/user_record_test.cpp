// The user record byte for byte: layout against an image made independently
// (tests/data/make_record_fixtures.py), the one-way form against openssl, size
// limits, refusal of damaged records, the file's attributes and its replacement.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

#include "keyglyph/digests.h"
#include "keyglyph/record_format.h"
#include "keyglyph/text16.h"
#include "keyglyph/tests/engine_test_support.h"
#include "keyglyph/user_record.h"
#include "platform/sys/attributes.h"

namespace rf = record_format;
using kgtest::DataPath;
using kgtest::ReadBytes;

namespace {

// Tests here get a record on disk in two ways: they fill the global engine state and save it, or
// they pass raw image bytes to WriteImage. The second way is needed for damaged images, because
// SaveUserRecord parses its own image before writing and refuses one that would not load.
class UserRecordTest : public kgtest::EngineTest {
 protected:
  // The registration of make_record_fixtures.py: symbols 12 and 5, no emergency
  // symbol, built-in symbol-byte table, fixed times and secret.
  void RegisterTwoSymbols() {
    // The values are fixed so that the saved bytes can be compared with a stored image. Changing
    // one of them means that the fixture no longer matches. With hashed at 1, a save in mode 1
    // replaces part A and the symbol part by their one-way forms.
    KeyGlyphState& s = KgState();
    s.mode = KG_MODE_REGISTER;
    s.registeredSymbols = CanonicalSymbols(u"012005");
    s.emergencySymbol = u"XXX";
    s.settings.screenName = u"Animals";
    s.settings.screenTime = u"20240102030406";
    s.settings.randomPositions = 1;
    s.settings.toleranceIndex = 2;
    s.settings.hashed = 1;
    s.settings.registrationTime = u"20240101120000";
    s.settings.screenChecksum = 12345;
    for (int i = 0; i < 32; ++i) s.settings.maskedSecret[i] = static_cast<std::uint8_t>(i);
    const int allowance = GetOmissionAllowance(2);
    // The count must be the size of the table just built: BuildRecordImage returns an empty image
    // when the two differ, and the save then ends in KG_BAD_DATA.
    s.settings.digestCount = BuildDigestTable(s.registeredSymbols, &s.digestTable, allowance);
  }

  // Writes an image as the record file, encrypted under the record key.
  void WriteImage(const std::vector<std::uint8_t>& image) {
    // EncryptRecordBuffer does no checking of its own, so an image with broken fields still
    // decrypts to exactly those fields and the refusal comes from the parser.
    std::vector<std::uint8_t> block = EncryptRecordBuffer(image.data(), image.size());
    kgtest::WriteBytes(RecordPath(), block);
  }
};

TEST_F(UserRecordTest, TwoSymbolRecordMatchesIndependentImage) {
  RegisterTwoSymbols();
  // Three digests of 20 bytes give the 60-byte digest table that the layout of the fixture depends
  // on.
  ASSERT_EQ(KgState().settings.digestCount, 3);
  ASSERT_EQ(SaveKeyGlyphState(1), KG_OK);

  const std::vector<std::uint8_t> file = ReadBytes(RecordPath());
  ASSERT_EQ(file.size(), 496u);
  const std::vector<std::uint8_t> expected = ReadBytes(DataPath("record_2symbols.plain"));
  ASSERT_EQ(expected.size(), 496u);
  // Comparing the decrypted file keeps this check independent of the record key the build was
  // given; the encrypted bytes can be compared only under the default key.
  EXPECT_EQ(DecryptRecordBuffer(file.data(), file.size()), expected);
  // Settings from 172 to 492, then four zero bytes.
  EXPECT_EQ(expected[44], 172);
  // Under the default record key the file itself is the one openssl made.
  if (std::string(SELV_TEST_RECORD_KEY_HEX) == SELV_TEST_DEFAULT_RECORD_KEY_HEX) {
    EXPECT_EQ(file, ReadBytes(DataPath("record_2symbols.bin")));
  }
}

TEST_F(UserRecordTest, LoadGivesBackWhatWasSaved) {
  RegisterTwoSymbols();
  ASSERT_EQ(SaveKeyGlyphState(1), KG_OK);
  ASSERT_EQ(LoadUserRecord(u"selv"), KG_OK);
  const UserRecord* r = LoadedUserRecord();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->userName, u"selv");
  EXPECT_EQ(r->emergency, u"XXX");
  // One-way parts come back as whole cipher blocks. Two symbols of three digits are 6 characters,
  // 14 bytes with the terminator, and round up to 16.
  EXPECT_EQ(r->partA.size(), 16u);
  EXPECT_EQ(r->symbolPart.size(), 16u);
  EXPECT_EQ(r->settings.screenName, u"Animals");
  EXPECT_EQ(r->settings.screenTime, u"20240102030406");
  EXPECT_EQ(r->settings.registrationTime, u"20240101120000");
  EXPECT_EQ(r->settings.toleranceIndex, 2);
  EXPECT_EQ(r->settings.randomPositions, 1);
  EXPECT_EQ(r->settings.omissionAllowance, 3);
  EXPECT_EQ(r->settings.screenChecksum, 12345);
  EXPECT_EQ(r->settings.symbolByteTable, BuiltInSymbolByteTable());
  EXPECT_EQ(r->digestTable, KgState().digestTable);
  // The parser copies words 13 and 14 without checking their values, so this pins down what a
  // registration writes there.
  EXPECT_EQ(r->word13, 40u);
  EXPECT_EQ(r->word14, 0u);
}

TEST_F(UserRecordTest, OneWayFormMatchesOpenssl) {
  std::ifstream in(DataPath("one_way.txt"));
  std::string line;
  int rows = 0;
  while (std::getline(in, line)) {
    // The rows have the form text|length|symbols|hex. The length is the padded buffer size, so it
    // must be at least the length of the text for the copy below to fit.
    if (line.empty() || line[0] == '#') continue;
    std::stringstream ss(line);
    std::string text, length, symbols, hex;
    std::getline(ss, text, '|');
    std::getline(ss, length, '|');
    std::getline(ss, symbols, '|');
    std::getline(ss, hex, '|');
    std::vector<std::uint8_t> buffer(std::stoul(length), 0);
    std::memcpy(buffer.data(), text.data(), text.size());
    EXPECT_EQ(EncryptWithSymbolKey(buffer.data(), buffer.size(), symbols), kgtest::FromHex(hex))
        << "text '" << text << "'";
    ++rows;
  }
  // Without this count a missing or empty data file would let the test pass with nothing compared.
  EXPECT_EQ(rows, 3);
}

TEST_F(UserRecordTest, LargestRecordIsWrittenAndOneBlockMoreIsRefused) {
  KeyGlyphState& s = KgState();
  s.mode = KG_MODE_REGISTER;
  std::u16string symbols;
  // Builds three-digit groups: 7 gives "007" and 31 gives "031", 96 characters for the 32 symbols.
  for (int i = 0; i < 32; ++i) symbols += AsciiToUtf16(std::string(1, '0') + (i < 10 ? "0" : "") + std::to_string(i));
  s.registeredSymbols = symbols;
  s.emergencySymbol = u"040";
  s.settings.hashed = 1;
  s.settings.digestCount = BuildDigestTable(symbols, &s.digestTable, GetOmissionAllowance(32));
  // 5489 equals 1 + 32 + 496 + 4960, the number of ways to leave out none, one, two or three of 32
  // symbols.
  ASSERT_EQ(s.settings.digestCount, 5489);
  ASSERT_EQ(SaveKeyGlyphState(1), KG_OK);
  // The digests take 5489 x 20 = 109,780 bytes and the settings 320. The symbol part is 194 bytes
  // rounded up to 208. With the header, part A and the short strings the content ends at 110,404,
  // which rounds up to 110,416.
  EXPECT_EQ(ReadBytes(RecordPath()).size(), 110416u);
  ASSERT_EQ(LoadUserRecord(u"selv"), KG_OK);

  // Eight more characters in the spare string make 110,432 bytes.
  UserRecord bigger = *LoadedUserRecord();
  // Sixteen more bytes move the end to 110,420, one block further. The save uses mode 0 because
  // the loaded parts are already in one-way form. The image itself parses, so the refusal comes
  // from the length check in WriteRecordFile.
  bigger.spare = u"ABCDEFGH";
  EXPECT_EQ(SaveUserRecord(bigger, 0), KG_SAVE_FAILED);
  EXPECT_EQ(ReadBytes(RecordPath()).size(), 110416u);  // the old record stays

  std::vector<std::uint8_t> block(110432, 1);
  EXPECT_EQ(WriteRecordFile("selv", block.data(), 110432), kRecordFileBadArguments);
  // 495 is one byte below the smallest record length, that of a 496-byte file such as the
  // two-symbol record.
  EXPECT_EQ(WriteRecordFile("selv", block.data(), 495), kRecordFileBadArguments);
}

TEST_F(UserRecordTest, ReadResultsByFileState) {
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> prepare;
    KgResult expected;
  };
  // The cases reach different exits: the file lookup, the regular-file test, the buffer limit, the
  // minimum size, the whole-block rule (497 is 31 x 16 + 1) and, for the foreign key, the parser.
  const std::vector<Case> cases = {
      {"missing", [](const std::string&) {}, KG_NO_RECORD},
      {"folder in its place", [](const std::string& p) { std::filesystem::create_directory(p); },
       KG_OPEN_FAILED},
      {"110,417 bytes",
       [](const std::string& p) { kgtest::WriteBytes(p, std::vector<std::uint8_t>(110417, 7)); },
       KG_BAD_DATA},
      {"480 bytes",
       [](const std::string& p) { kgtest::WriteBytes(p, std::vector<std::uint8_t>(480, 7)); },
       KG_BAD_DATA},
      {"497 bytes",
       [](const std::string& p) { kgtest::WriteBytes(p, std::vector<std::uint8_t>(497, 7)); },
       KG_BAD_DATA},
      {"other key",
       [](const std::string& p) {
         // The image is a valid one and only the key differs, so the file passes the size checks
         // and fails after decryption, when its header makes no sense.
         const std::vector<std::uint8_t> image = ReadBytes(DataPath("record_2symbols.plain"));
         kgtest::WriteBytes(p, EncryptWithSymbolKey(image.data(), image.size(), "another key"));
       },
       KG_BAD_DATA},
  };
  for (const Case& c : cases) {
    // remove_all is used because an earlier case leaves a folder under the record's name.
    std::filesystem::remove_all(RecordPath());
    c.prepare(RecordPath());
    EXPECT_EQ(LoadUserRecord(u"selv"), c.expected) << c.name;
  }
  // A name whose file name cannot exist is an error, not a missing record.
  EXPECT_EQ(LoadUserRecord(std::u16string(600, u'a')), KG_ERROR);
  std::vector<std::uint8_t> block(496, 1);
  EXPECT_EQ(WriteRecordFile(std::string(520, 'a'), block.data(), block.size()),
            kRecordFileBadArguments);
  // A slash would lead out of the record folder, so the name is refused before a path is built
  // from it.
  EXPECT_EQ(WriteRecordFile("../selv", block.data(), block.size()), kRecordFileBadArguments);
}

// Another program (or another start) holding the record's lock: the record is
// neither read nor replaced meanwhile, and nothing waits for it.
TEST_F(UserRecordTest, AHeldLockIsOpenFailedAndTheRecordStaysWhole) {
  RegisterTwoSymbols();
  ASSERT_EQ(SaveKeyGlyphState(1), KG_OK);
  const std::vector<std::uint8_t> before = ReadBytes(RecordPath());

  // flock locks belong to the open file description, not to the process. A second open of the
  // folder in this same process therefore conflicts with RecordLock just as another program would.
  const int other = ::open(recordDir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(LoadUserRecord(u"selv"), KG_OPEN_FAILED);
  // A load that cannot get at the file also drops the record held in memory, so callers do not go
  // on with a stale one.
  EXPECT_EQ(LoadedUserRecord(), nullptr);
  // This changes the state so that a save which got through despite the lock would show, both in
  // the file bytes and in the count of 0 expected after the lock is gone.
  KgState().settings.failureCount = 3;
  EXPECT_EQ(SaveKeyGlyphState(1), KG_SAVE_FAILED);
  std::vector<std::uint8_t> block(before);
  // WriteRecordFile reports a lock it cannot get with the same code as a failed write.
  EXPECT_EQ(WriteRecordFile("selv", block.data(), block.size()), kRecordFileMissing);
  EXPECT_EQ(ReadBytes(RecordPath()), before);
  ::close(other);

  ASSERT_EQ(LoadUserRecord(u"selv"), KG_OK);
  EXPECT_EQ(LoadedUserRecord()->settings.failureCount, 0);
  EXPECT_EQ(SaveKeyGlyphState(1), KG_OK);
}

// Byte positions in the fixture image (see make_record_fixtures.py).
constexpr std::size_t kSettings = 172;

// Stores the value low byte first, as the record does: 65536 becomes 00 00 01 00.
void PutWord(std::vector<std::uint8_t>& image, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) image[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

TEST_F(UserRecordTest, DamagedRecordsAreBadData) {
  const std::vector<std::uint8_t> good = ReadBytes(DataPath("record_2symbols.plain"));
  ASSERT_EQ(good.size(), 496u);
  // The undamaged image must load first; otherwise the refusals below would prove nothing about
  // the damage.
  WriteImage(good);
  ASSERT_EQ(LoadUserRecord(u"selv"), KG_OK);

  using Damage = std::function<void(std::vector<std::uint8_t>&)>;
  auto word = [](std::size_t index, std::uint32_t v) -> Damage {
    // Index and value are captured by copy because the returned function runs long after the
    // helper's own parameters are gone.
    return [=](std::vector<std::uint8_t>& im) { PutWord(im, 4 * index, v); };
  };
  auto setting = [](std::size_t offset, std::uint32_t v) -> Damage {
    return [=](std::vector<std::uint8_t>& im) { PutWord(im, kSettings + offset, v); };
  };
  auto unit = [](std::size_t at, char16_t u) -> Damage {
    return [=](std::vector<std::uint8_t>& im) {
      im[at] = static_cast<std::uint8_t>(u);
      im[at + 1] = static_cast<std::uint8_t>(u >> 8);
    };
  };
  // Each case breaks one rule of the parser. A digest count of 4, for example, lies inside the
  // allowed range but asks for 80 bytes where the header gives 60, and a spare length of 0 leaves
  // no room even for the terminator.
  const std::vector<std::pair<const char*, Damage>> cases = {
      {"version 3", word(rf::kWordVersion, 3)},
      {"domain offset past the end", word(rf::kWordDomainOffset, 0xFFFFFFF0u)},
      {"part A length wraps", word(rf::kWordPartALength, 0xFFFFFFFFu)},
      {"odd part A length", word(rf::kWordPartALength, 15)},
      {"symbol part past the end", word(rf::kWordSymbolLength, 2000)},
      {"settings length 319", word(rf::kWordSettingsLength, 319)},
      {"digest length not 20 x count", word(rf::kWordDigestLength, 40)},
      {"emergency without terminator", word(rf::kWordEmergencyLength, 6)},
      {"emergency of four characters", word(rf::kWordEmergencyLength, 10)},
      {"spare without terminator", word(rf::kWordSpareLength, 0)},
      {"digest count beyond the table", setting(rf::kDigestCountOffset, 0x7FFFFFFFu)},
      {"digest count 4", setting(rf::kDigestCountOffset, 4)},
      {"grid size 3", setting(rf::kGridSizeOffset, 3)},
      {"tolerance 8", setting(rf::kToleranceIndexOffset, 8)},
      {"overall tolerance 3", setting(rf::kOverallToleranceOffset, 3)},
      {"omission allowance 4", setting(rf::kOmissionAllowanceOffset, 4)},
      {"hashed 2", setting(rf::kHashedOffset, 2)},
      {"child lock -1", setting(rf::kChildLockOffset, 0xFFFFFFFFu)},
      {"failure count -1", setting(rf::kFailureCountOffset, 0xFFFFFFFFu)},
      {"checksum 65536", setting(rf::kScreenChecksumOffset, 65536)},
      {"symbol byte repeated",
       [](std::vector<std::uint8_t>& im) {
         im[kSettings + rf::kSymbolByteTableOffset + 5] = im[kSettings + rf::kSymbolByteTableOffset];
       }},
      {"symbol byte zero",
       [](std::vector<std::uint8_t>& im) { im[kSettings + rf::kSymbolByteTableOffset + 63] = 0; }},
      {"screen name without terminator",
       [](std::vector<std::uint8_t>& im) {
         // Fills the field to its last unit with "A", which leaves no zero unit to end the name.
         for (std::size_t i = 0; i < rf::kScreenNameSize; i += 2) im[kSettings + i] = 'A', im[kSettings + i + 1] = 0;
       }},
      {"screen name with a slash", unit(kSettings + 2, u'/')},
      {"screen name \"..\"",
       [&](std::vector<std::uint8_t>& im) {
         unit(kSettings, u'.')(im);
         unit(kSettings + 2, u'.')(im);
         unit(kSettings + 4, u'\0')(im);
       }},
      {"screen time without terminator",
       [](std::vector<std::uint8_t>& im) {
         // Only the low bytes are set; the high bytes are already zero because the stored time is
         // plain digits.
         for (std::size_t i = 0; i < rf::kTimeSize; i += 2) im[kSettings + rf::kScreenTimeOffset + i] = '1';
       }},
      {"emergency symbol 064",
       [&](std::vector<std::uint8_t>& im) {
         // Header word 7 starts at byte 28. Its two low bytes are enough here, as the offset is
         // far below 65536. The symbol 064 is one past the last index, 63, of the symbol-byte
         // table.
         const std::size_t at = im[28] | im[29] << 8;  // emergency offset
         unit(at, u'0')(im);
         unit(at + 2, u'6')(im);
         unit(at + 4, u'4')(im);
       }},
  };
  for (const auto& [name, damage] : cases) {
    std::vector<std::uint8_t> image = good;
    damage(image);
    // Guards against a damage that happens to write what was already there, which would make the
    // case meaningless.
    ASSERT_NE(image, good) << name;
    WriteImage(image);
    EXPECT_EQ(LoadUserRecord(u"selv"), KG_BAD_DATA) << name;
  }
}

// Hidden and system are kept where the file system can keep them.
bool HiddenSystemSupported(const std::string& folder) {
  // Sets both marks on a scratch file and reads them back, so the answer rests on what was kept
  // and not just on the call's result. The file must be removed again because the attribute test
  // counts the files in this folder.
  const std::string probe = folder + "/probe";
  kgtest::WriteBytes(probe, {1});
  unsigned a = 0;
  const bool ok = platform::SetFileAttributes(probe, platform::kAttrHidden | platform::kAttrSystem) &&
                  platform::GetFileAttributes(probe, &a) &&
                  (a & (platform::kAttrHidden | platform::kAttrSystem)) ==
                      (platform::kAttrHidden | platform::kAttrSystem);
  std::filesystem::remove(probe);
  return ok;
}

TEST_F(UserRecordTest, AttributesOfNewAndRewrittenRecords) {
  const bool marks = HiddenSystemSupported(recordDir_);
  RegisterTwoSymbols();
  ASSERT_EQ(SaveKeyGlyphState(1), KG_OK);
  unsigned a = 0;
  ASSERT_TRUE(platform::GetFileAttributes(RecordPath(), &a));
  EXPECT_TRUE(a & platform::kAttrReadOnly);
  if (marks) {
    EXPECT_TRUE(a & platform::kAttrHidden);
    EXPECT_TRUE(a & platform::kAttrSystem);
  }
  struct stat st;
  ASSERT_EQ(::stat(RecordPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0077, 0u);  // private to its owner

  // A rewrite replaces the read-only file, keeps the marks it had and adds read-only.
  ASSERT_TRUE(platform::SetFileAttributes(RecordPath(), platform::kAttrSystem | platform::kAttrReadOnly));
  // Loading and applying the record first gives the mode 0 save the one-way parts from the file;
  // the changed failure count then shows that the file was really rewritten.
  ASSERT_EQ(LoadUserRecord(u"selv"), KG_OK);
  ApplyUserRecord(LoadedUserRecord());
  KgState().settings.failureCount = 1;
  ASSERT_EQ(SaveKeyGlyphState(0), KG_OK);
  ASSERT_TRUE(platform::GetFileAttributes(RecordPath(), &a));
  EXPECT_TRUE(a & platform::kAttrReadOnly);
  if (marks) {
    // Hidden must stay off: the marks given to a first record apply only when there was no file to
    // take them over from.
    EXPECT_FALSE(a & platform::kAttrHidden);
    EXPECT_TRUE(a & platform::kAttrSystem);
  }
  ASSERT_EQ(LoadUserRecord(u"selv"), KG_OK);
  EXPECT_EQ(LoadedUserRecord()->settings.failureCount, 1);
  // No temporary file is left behind.
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(recordDir_)) files += e.is_regular_file();
  EXPECT_EQ(files, 1);
}

TEST_F(UserRecordTest, ModeZeroSaveKeepsTheLoadedOneWayParts) {
  RegisterTwoSymbols();
  ASSERT_EQ(SaveKeyGlyphState(1), KG_OK);
  const std::vector<std::uint8_t> first = ReadBytes(RecordPath());
  ASSERT_EQ(LoadUserRecord(u"selv"), KG_OK);
  // Clearing the state shows that the save works from the loaded record alone. The name has to be
  // set again before saving.
  ClearKeyGlyphState(false);
  KgState().userName = u"selv";
  ApplyUserRecord(LoadedUserRecord());
  ASSERT_EQ(SaveKeyGlyphState(0), KG_OK);
  // Equal bytes are possible because the encryption has a fixed zero IV and no random input. A
  // second pass of the one-way step would change the parts and show up here.
  EXPECT_EQ(ReadBytes(RecordPath()), first);
}

}  // namespace
