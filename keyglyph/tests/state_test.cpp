// The engine state: defaults, accessors, and the passage between state and record.
#include "keyglyph/state.h"

#include <cstring>

#include "keyglyph/digests.h"
#include "keyglyph/tests/engine_test_support.h"

namespace {

// Fills the shared engine state with recognisable values, calls one engine function and reads the
// result back. KgState() hands out a reference, and the tests keep reading through it after a
// clear or an apply, so those calls must change the object in place. The caller secret, unlock
// request, chosen screen and base folder are reached through functions that take an operation
// code, so their tests check what a set leaves for a later get or clear.
class StateTest : public kgtest::EngineTest {};

TEST_F(StateTest, ClearRestoresTheDefaultsAndMayKeepTheRegistrationTime) {
  KeyGlyphState& s = KgState();
  const RecordSettings defaults;
  // Each pass fills every field again, because the clear at the end of the first pass has emptied
  // them.
  for (bool keep : {true, false}) {
    s.partA = {1, 2};
    s.symbolPart = {3, 4};
    s.registeredSymbols = u"001002";
    s.emergencySymbol = u"007";
    s.digestTable.assign(3, DigestEntry{});
    s.entryStage = 1;
    RecordSettings& t = s.settings;
    t.screenName = u"Birds";
    t.screenTime = u"20230101000000";
    t.gridSize = 2, t.randomPositions = 1, t.doubleEntry = 1, t.toleranceIndex = 5;
    t.emergencyEnabled = 1, t.inOrder = 1, t.locked = 1, t.childLock = 1;
    // Each value differs from the one expected after the clear; overallToleranceIndex gets 2
    // because its default is 1, not 0.
    t.lockOutCount = 1, t.totalMissCount = 2, t.hashed = 1, t.overallToleranceIndex = 2;
    t.failureCount = 3, t.digestCount = 3, t.screenChecksum = 99, t.omissionAllowance = 3;
    t.maskedSecret.fill(0x55);
    t.symbolByteTable = BuiltInSymbolByteTable();
    t.registrationTime = u"20220202020202";

    ClearKeyGlyphState(keep);
    EXPECT_TRUE(s.partA.empty() && s.symbolPart.empty() && s.registeredSymbols.empty());
    EXPECT_TRUE(s.emergencySymbol.empty() && s.digestTable.empty());
    EXPECT_EQ(s.entryStage, 0);
    EXPECT_EQ(t.registrationTime, keep ? u"20220202020202" : u"");
    RecordSettings expected = defaults;
    expected.registrationTime = t.registrationTime;
    EXPECT_TRUE(t.screenName.empty() && t.screenTime.empty());
    EXPECT_EQ(t.gridSize, 0);
    EXPECT_EQ(t.overallToleranceIndex, 1);
    EXPECT_EQ(t.childLock, 0);
    // One sum covers the fields whose default is 0; overallToleranceIndex is checked apart, since
    // its 1 would spoil the total.
    EXPECT_EQ(t.locked + t.lockOutCount + t.totalMissCount + t.hashed + t.failureCount +
                  t.digestCount + t.screenChecksum + t.omissionAllowance + t.toleranceIndex +
                  t.randomPositions + t.doubleEntry + t.emergencyEnabled + t.inOrder,
              0);
    EXPECT_EQ(t.maskedSecret, expected.maskedSecret);
    EXPECT_EQ(t.symbolByteTable, expected.symbolByteTable);
  }
}

TEST_F(StateTest, CallerSecretIsHandedOutOnce) {
  std::uint8_t in[32], out[32], zero[32] = {0};
  // The bytes run from 0xA0 to 0xBF, so none is zero and the secret can't be mistaken for a
  // cleared one.
  for (int i = 0; i < 32; ++i) in[i] = static_cast<std::uint8_t>(0xA0 + i);
  AccessCallerSecret(KG_OP_SET, in);
  AccessCallerSecret(KG_OP_GET, out);
  EXPECT_EQ(0, std::memcmp(in, out, 32));
  // out still holds the secret here, so zeros afterwards show that a second get overwrites the
  // buffer rather than leaving it alone.
  AccessCallerSecret(KG_OP_GET, out);
  EXPECT_EQ(0, std::memcmp(zero, out, 32));

  AccessCallerSecret(KG_OP_SET, in);
  AccessCallerSecret(KG_OP_CLEAR, nullptr);
  AccessCallerSecret(KG_OP_GET, out);
  EXPECT_EQ(0, std::memcmp(zero, out, 32));
}

TEST_F(StateTest, AccessorsByOperationCode) {
  EXPECT_EQ(AccessUnlockRequested(KG_OP_SET, 1), 1);
  EXPECT_EQ(AccessUnlockRequested(KG_OP_GET), 1);
  EXPECT_EQ(AccessUnlockRequested(KG_OP_CLEAR), 0);
  EXPECT_EQ(AccessChosenScreenIndex(KG_OP_SET, 4), 4);
  EXPECT_EQ(AccessChosenScreenIndex(KG_OP_GET), 4);
  // A bare 7 as the code gives 0, although 4 was stored just before.
  EXPECT_EQ(AccessChosenScreenIndex(7), 0);

  std::string path = "/media/stick";
  AccessBaseFolder(KG_OP_SET, &path);
  std::string out;
  AccessBaseFolder(KG_OP_GET, &out);
  EXPECT_EQ(out, "/media/stick");
  EXPECT_EQ(BaseFolder(), "/media/stick");
  // Clear also writes through the pointer: out held the path and comes back empty.
  AccessBaseFolder(KG_OP_CLEAR, &out);
  EXPECT_EQ(out, "");
}

TEST_F(StateTest, RegistrationTimeIsSetOnlyWhenEmpty) {
  RecordSettings& t = KgState().settings;
  SetRegistrationTime();
  ASSERT_EQ(t.registrationTime.size(), 14u);
  for (char16_t c : t.registrationTime) EXPECT_TRUE(c >= u'0' && c <= u'9');
  // A year long past can't come from the clock, so a second call that replaced the time would
  // show.
  t.registrationTime = u"19990101000000";
  SetRegistrationTime();
  EXPECT_EQ(t.registrationTime, u"19990101000000");
}

TEST_F(StateTest, ApplyCopiesTheRecordAndNullDoesNothing) {
  UserRecord r;
  r.userName = u"selv";
  r.partA.assign(16, 0x11);
  r.symbolPart.assign(32, 0x22);
  r.emergency = u"009";
  r.settings.screenName = u"Fish";
  r.settings.hashed = 1;
  r.settings.lockOutCount = 1;
  r.settings.digestCount = 2;
  r.digestTable.assign(2, DigestEntry{});
  // Makes the second entry differ from the first, so the comparison below also notices entries
  // that were swapped or left blank.
  r.digestTable[1][0] = 9;
  // Set to a nonzero value beforehand to show that applying a record puts the scale back to 0.
  KgState().displayScale = 2;
  ApplyUserRecord(&r);
  const KeyGlyphState& s = KgState();
  EXPECT_EQ(s.partA, r.partA);
  EXPECT_EQ(s.symbolPart, r.symbolPart);
  EXPECT_EQ(s.emergencySymbol, u"009");
  EXPECT_EQ(s.settings.screenName, u"Fish");
  EXPECT_EQ(s.settings.lockOutCount, 1);
  EXPECT_EQ(s.digestTable, r.digestTable);
  EXPECT_TRUE(s.registeredSymbols.empty());  // a hashed record holds no symbols in clear
  EXPECT_EQ(s.displayScale, 0);
  EXPECT_EQ(IsRecordHashed(), 1);

  ApplyUserRecord(nullptr);
  EXPECT_EQ(KgState().settings.screenName, u"Fish");
}

}  // namespace
