// The record secret: a caller's secret or a new random one, masked by the
// registered symbols, kept through the record and released only by them.
#include "keyglyph/secret.h"

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "keyglyph/digests.h"
#include "keyglyph/tests/engine_test_support.h"

namespace {

class SecretTest : public kgtest::EngineTest {
 protected:
  // Registers symbols 1, 2, 3 with an optional caller secret, saves, and loads the
  // record back for verification.
  void RegisterAndReload(const std::uint8_t* callerSecret) {
    ClearKeyGlyphState(false);
    KeyGlyphState& s = KgState();
    s.userName = u"selv";
    s.mode = KG_MODE_REGISTER;
    s.registeredSymbols = u"001002003";
    s.emergencySymbol = u"009";
    s.settings.hashed = 1;
    s.settings.digestCount = BuildDigestTable(s.registeredSymbols, &s.digestTable, GetOmissionAllowance(3));
    if (callerSecret != nullptr) AccessCallerSecret(KG_OP_SET, const_cast<std::uint8_t*>(callerSecret));
    ASSERT_EQ(CreateRecordSecret(), 0);
    ASSERT_EQ(SaveKeyGlyphState(1), KG_OK);
    ClearKeyGlyphState(false);
    ASSERT_EQ(LoadUserRecord(u"selv"), KG_OK);
    ApplyUserRecord(LoadedUserRecord());
    KgState().mode = KG_MODE_VERIFY;
  }
  std::array<std::uint8_t, 32> Release(std::u16string_view entry) {
    std::array<std::uint8_t, 32> out{};
    EXPECT_EQ(ReleaseRecordSecret(entry, KgState().settings.maskedSecret.data(), out.data()), 0);
    return out;
  }
};

TEST_F(SecretTest, CallerSecretIsStoredMaskedAndReleasedByTheRegisteredSymbols) {
  std::array<std::uint8_t, 32> secret;
  for (int i = 0; i < 32; ++i) secret[i] = static_cast<std::uint8_t>(7 * i + 1);
  RegisterAndReload(secret.data());
  EXPECT_NE(KgState().settings.maskedSecret, secret);
  // The state forgot the caller's copy.
  std::array<std::uint8_t, 32> left{}, zero{};
  AccessCallerSecret(KG_OP_GET, left.data());
  EXPECT_EQ(left, zero);

  EXPECT_EQ(Release(u"003001002"), secret);  // any order when order is free
  EXPECT_NE(Release(u"001002003009"), secret);  // with the emergency symbol
  EXPECT_NE(Release(u"001002"), secret);
  EXPECT_NE(Release(u"001002004"), secret);
}

TEST_F(SecretTest, WithoutCallerSecretEachRegistrationMakesItsOwn) {
  RegisterAndReload(nullptr);
  const auto table1 = KgState().digestTable;
  const auto masked1 = KgState().settings.maskedSecret;
  const auto secret1 = Release(u"001002003");
  RegisterAndReload(nullptr);
  EXPECT_EQ(KgState().digestTable, table1);  // same symbols, same built-in table
  EXPECT_NE(KgState().settings.maskedSecret, masked1);
  EXPECT_NE(Release(u"001002003"), secret1);
  EXPECT_NE(secret1, (std::array<std::uint8_t, 32>{}));
}

TEST_F(SecretTest, WrapAndUnwrapAreInverseForTheSameSymbols) {
  const std::uint8_t a[] = {0x09, 0x41, 0xBA}, b[] = {0x09, 0x41, 0xBB};
  std::uint8_t in[32], wrapped[32], back[32], other[32];
  for (int i = 0; i < 32; ++i) in[i] = static_cast<std::uint8_t>(i * i);
  ASSERT_EQ(WrapRecordSecret(a, 3, in, wrapped), 0);
  ASSERT_EQ(UnwrapRecordSecret(a, 3, wrapped, back), 0);
  EXPECT_EQ(0, std::memcmp(in, back, 32));
  ASSERT_EQ(UnwrapRecordSecret(b, 3, wrapped, other), 0);
  EXPECT_NE(0, std::memcmp(in, other, 32));
}

// The mask decides forever which FileKey a record releases: both its halves
// (the nibble shift and the bit arrangement) against values made with Python's
// hashlib (tests/data/make_record_fixtures.py).
TEST_F(SecretTest, MaskMatchesIndependentValues) {
  std::ifstream in(kgtest::DataPath("secret_mask.txt"));
  std::string line;
  int rows = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::stringstream ss(line);
    std::string bytesHex, maskHex;
    std::getline(ss, bytesHex, '|');
    std::getline(ss, maskHex, '|');
    const std::vector<std::uint8_t> bytes = kgtest::FromHex(bytesHex);
    const std::vector<std::uint8_t> mask = kgtest::FromHex(maskHex);
    ASSERT_EQ(mask.size(), 32u);
    std::uint8_t zero[32] = {0}, out[32];
    ASSERT_EQ(WrapRecordSecret(bytes.data(), bytes.size(), zero, out), 0);
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + 32), mask) << bytesHex;
    ASSERT_EQ(UnwrapRecordSecret(bytes.data(), bytes.size(), mask.data(), out), 0);
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + 32), std::vector<std::uint8_t>(32, 0)) << bytesHex;
    ++rows;
  }
  EXPECT_EQ(rows, 6);
}

// A record made without the engine (Python and openssl) for a caller's FileKey:
// the registered symbols release exactly that key, in any order.
TEST_F(SecretTest, CommittedRecordReleasesItsFileKey) {
  if (std::string(SELV_TEST_RECORD_KEY_HEX) != SELV_TEST_DEFAULT_RECORD_KEY_HEX)
    GTEST_SKIP() << "the fixture is encrypted under the default record key";
  kgtest::WriteBytes(RecordPath(), kgtest::ReadBytes(kgtest::DataPath("record_secret.bin")));
  ASSERT_EQ(LoadUserRecord(u"selv"), KG_OK);
  ApplyUserRecord(LoadedUserRecord());
  KgState().mode = KG_MODE_VERIFY;
  // SHA-256 of "FileKey of the fixture record".
  const std::vector<std::uint8_t> fileKey =
      kgtest::FromHex("3bbbea4160ed8e3c84143026d5d1c92528f05111de167baa541c5d7c6a2f7c0f");
  const auto released = Release(u"030004017");
  EXPECT_EQ(std::vector<std::uint8_t>(released.begin(), released.end()), fileKey);
  const auto other = Release(u"004017");
  EXPECT_NE(std::vector<std::uint8_t>(other.begin(), other.end()), fileKey);
}

}  // namespace
