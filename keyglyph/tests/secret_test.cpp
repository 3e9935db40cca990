// The record secret: a caller's secret or a new random one, masked by the
// registered symbols, kept through the record and released only by them.
#include "keyglyph/secret.h"

#include <cstring>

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

}  // namespace
