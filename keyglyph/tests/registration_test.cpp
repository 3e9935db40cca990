// Completing a registration: the saved record, the screen's checksum and even-second
// time, the hidden copy made only after the record was saved, the caller's secret,
// and the previous registration kept in force when anything fails.
#include "keyglyph/registration.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "keyglyph/digests.h"
#include "keyglyph/screen_file.h"
#include "keyglyph/screens.h"
#include "keyglyph/secret.h"
#include "keyglyph/tests/engine_test_support.h"
#include "keyglyph/text16.h"
#include "platform/sys/attributes.h"
#include "platform/tests/fat_volumes.h"

// Faults and observations at the system calls the engine's file work ends in:
// this program's own fchmodat and rename stand in front of the C library's.
namespace faults {
std::string failModeChangeOf;                          // fchmodat on this path fails
std::function<void(const std::string& to)> onRename;  // called before each rename
}  // namespace faults

extern "C" int fchmodat(int dirfd, const char* path, mode_t mode, int flags) noexcept {
  if (!faults::failModeChangeOf.empty() && faults::failModeChangeOf == path) {
    errno = EPERM;
    return -1;
  }
  using Real = int (*)(int, const char*, mode_t, int);
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "fchmodat"));
  return real(dirfd, path, mode, flags);
}

extern "C" int rename(const char* from, const char* to) noexcept {
  if (faults::onRename) faults::onRename(to);
  using Real = int (*)(const char*, const char*);
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "rename"));
  return real(from, to);
}

namespace {

namespace fs = std::filesystem;

class RegistrationTest : public kgtest::EngineTest {
 protected:
  void TearDown() override {
    faults::failModeChangeOf.clear();
    faults::onRename = nullptr;
    if (hadTz_) {
      setenv("TZ", savedTz_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
    EngineTest::TearDown();
  }
  void SetUp() override {
    // Local time fixed to UTC+9, so that stored times can be written down.
    const char* tz = std::getenv("TZ");
    hadTz_ = tz != nullptr;
    if (tz) savedTz_ = tz;
    setenv("TZ", "JST-9", 1);
    tzset();
    EngineTest::SetUp();
    std::string base = scratch_.path();
    AccessBaseFolder(KG_OP_SET, &base);
    for (int i = 0; i < 32; ++i) secret_[i] = static_cast<std::uint8_t>(0xC0 ^ i);
  }
  // A screen file with the given bytes and an odd-second last-write time.
  std::string MakeScreen(const std::string& title, std::uint8_t fill, const char* extension = ".bmp") {
    const std::string path = recordDir_ + "/" + title + extension;
    kgtest::WriteBytes(path, std::vector<std::uint8_t>(300, fill));
    platform::SetModificationTime(path, 1700000001, 500000000);
    return path;
  }
  // The dialog's part: settings, symbols entered twice, the caller's secret.
  void Prepare(const std::u16string& screen, std::u16string symbols) {
    KeyGlyphState& s = KgState();
    ClearKeyGlyphState(true);
    s.userName = u"selv";
    s.mode = KG_MODE_REGISTER;
    s.settings.screenName = screen;
    s.registeredSymbols = CanonicalSymbols(symbols);
    s.emergencySymbol = u"XXX";
    AccessCallerSecret(KG_OP_SET, secret_.data());
  }
  std::array<std::uint8_t, 32> Released(std::u16string_view entry) {
    std::array<std::uint8_t, 32> out{};
    EXPECT_EQ(ReleaseRecordSecret(entry, KgState().settings.maskedSecret.data(), out.data()), 0);
    return out;
  }

  std::array<std::uint8_t, 32> secret_;
  std::function<void()> after_;  // a change after Prepare, for one case
  std::string savedTz_;
  bool hadTz_ = false;
};

TEST_F(RegistrationTest, CompletesWithRecordCopyAndEvenSecondTime) {
  const std::string screen = MakeScreen("Animals", 0x12);
  Prepare(u"Animals", u"003001002");
  kgtest::MessageRecorder messages;
  kgtest::FakeHost host;
  ASSERT_EQ(FinishRegistration(host), KG_REGISTERED);
  EXPECT_TRUE(messages.texts.empty());
  EXPECT_EQ(KgState().mode, KG_MODE_VERIFY);

  std::int64_t seconds = 0;
  ASSERT_TRUE(platform::GetModificationTime(screen, &seconds));
  EXPECT_EQ(seconds, 1700000000);  // odd seconds made even
  const std::string copy = ScreenCopyPath("Animals");
  EXPECT_EQ(kgtest::ReadBytes(copy), kgtest::ReadBytes(screen));
  unsigned attributes = 0;
  ASSERT_TRUE(platform::GetFileAttributes(copy, &attributes));
  EXPECT_TRUE(attributes & platform::kAttrReadOnly);

  ASSERT_EQ(LoadUserRecord(u"selv"), KG_OK);
  const RecordSettings& saved = LoadedUserRecord()->settings;
  // 1700000000 is 2023-11-14 22:13:20 UTC, 07:13:20 the next day at UTC+9; the
  // checksum of 300 bytes 0x12 is ~(150 x 0x1212 folded) (both by Python).
  EXPECT_EQ(saved.screenTime, u"20231115071320");
  EXPECT_EQ(saved.screenChecksum, 26985);
  EXPECT_EQ(saved.hashed, 1);
  EXPECT_EQ(saved.digestCount, 7);
  EXPECT_EQ(saved.registrationTime.size(), 14u);
  EXPECT_TRUE(SymbolByteTableUsable(saved.symbolByteTable.data()));

  ApplyUserRecord(LoadedUserRecord());
  EXPECT_EQ(Released(u"001002003"), secret_);
}

// On a stick's FAT unit (mounted through FUSE here) the screen and its
// hidden copy are dated as on any disk, so the start after the registration
// finds the copy as it was registered.
TEST_F(RegistrationTest, OnAFatStickTheNextStartAcceptsTheRegisteredScreen) {
  selv_testing::FatVolumes fat;
  SELV_REQUIRE_FAT_VOLUMES(fat, 1);
  std::string base = fat.at(0);
  recordDir_ = base + "/selv";
  ASSERT_TRUE(fs::create_directory(recordDir_));
  RecordStore().SetFolder(recordDir_);
  AccessBaseFolder(KG_OP_SET, &base);
  const std::string screen = MakeScreen("Animals", 0x12);
  Prepare(u"Animals", u"003001002");
  kgtest::MessageRecorder messages;
  kgtest::FakeHost host;
  ASSERT_EQ(FinishRegistration(host), KG_REGISTERED) << ::testing::PrintToString(messages.texts);
  std::int64_t seconds = 0;
  ASSERT_TRUE(platform::GetModificationTime(ScreenCopyPath("Animals"), &seconds));
  EXPECT_EQ(seconds, 1700000000);

  // The next start: the record read anew, the copy checked against it.
  ReleaseLoadedUserRecord();
  ClearKeyGlyphState(false);
  ASSERT_EQ(LoadUserRecord(u"selv"), KG_OK);
  ApplyUserRecord(LoadedUserRecord());
  KgState().mode = KG_MODE_VERIFY;
  std::string listed;
  EXPECT_EQ(CheckRegisteredScreen(nullptr, &listed), KG_OK);
  EXPECT_EQ(listed, ScreenCopyPath("Animals"));
  EXPECT_TRUE(messages.texts.empty()) << messages.texts.front();
  // Released before the stick goes.
  ReleaseLoadedUserRecord();
}

TEST_F(RegistrationTest, ANewRegistrationReplacesTheOldCopyAndKeepsTheFirstTime) {
  MakeScreen("Animals", 0x11);
  MakeScreen("Birds", 0x22);
  Prepare(u"Animals", u"001002003");
  kgtest::FakeHost host;
  ASSERT_EQ(FinishRegistration(host), KG_REGISTERED);
  // Dialog 161 keeps the first registration's time.
  Prepare(u"Birds", u"004005");
  KgState().settings.registrationTime = u"20000101000000";
  ASSERT_EQ(FinishRegistration(host), KG_REGISTERED);
  EXPECT_FALSE(fs::exists(ScreenCopyPath("Animals")));
  EXPECT_TRUE(fs::exists(ScreenCopyPath("Birds")));
  ASSERT_EQ(LoadUserRecord(u"selv"), KG_OK);
  EXPECT_EQ(LoadedUserRecord()->settings.registrationTime, u"20000101000000");
  EXPECT_EQ(LoadedUserRecord()->settings.screenName, u"Birds");
}

TEST_F(RegistrationTest, FailuresKeepThePreviousRegistration) {
  MakeScreen("Animals", 0x11);
  Prepare(u"Animals", u"001002003");
  kgtest::FakeHost host;
  ASSERT_EQ(FinishRegistration(host), KG_REGISTERED);
  const std::vector<std::uint8_t> record = kgtest::ReadBytes(RecordPath());
  const std::vector<std::uint8_t> copy = kgtest::ReadBytes(ScreenCopyPath("Animals"));

  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::u16string screen;
    std::vector<int> messages;
  };
  const std::vector<Case> cases = {
      // The record refuses a setting, so the save fails; the old record loads again.
      {"save refused",
       [&] {
         MakeScreen("Birds", 0x33);
         after_ = [] { KgState().settings.toleranceIndex = 8; };
       },
       u"Birds", {5060}},
      // The same screen, edited since: its new copy must not outlive the failed save.
      {"same screen, save refused",
       [&] {
         MakeScreen("Animals", 0x55);
         after_ = [] { KgState().settings.toleranceIndex = 8; };
       },
       u"Animals", {5060}},
      // The screen changed after registration, but its copy cannot be written.
      {"copy cannot be written",
       [&] {
         MakeScreen("Animals", 0x44);
         fs::remove(ScreenCopyPath("Animals"));
         fs::create_directories(ScreenCopyPath("Animals") + "/blocked");
       },
       u"Animals", {5065}},
      {"screen missing", [&] { fs::remove(recordDir_ + "/Animals.bmp"); }, u"Animals", {5065}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    Prepare(c.screen, u"007008");
    if (after_) after_();
    after_ = nullptr;
    kgtest::MessageRecorder messages;
    EXPECT_EQ(FinishRegistration(host), KG_CLOSED);
    EXPECT_EQ(messages.Ids(), c.messages);
    EXPECT_EQ(kgtest::ReadBytes(RecordPath()), record);
    if (fs::is_regular_file(ScreenCopyPath("Animals"))) {
      EXPECT_EQ(kgtest::ReadBytes(ScreenCopyPath("Animals")), copy);
    }
  }
}

// Titles with dots inside them are titles like any other; only the whole names
// "." and ".." could leave the screens folder, and those are never listed.
TEST_F(RegistrationTest, ATitleWithTwoDotsIsRegistered) {
  MakeScreen("Birds..2024", 0x11);
  Prepare(u"Birds..2024", u"001002");
  kgtest::MessageRecorder messages;
  kgtest::FakeHost host;
  ASSERT_EQ(FinishRegistration(host), KG_REGISTERED);
  EXPECT_TRUE(messages.texts.empty());
  EXPECT_TRUE(fs::exists(ScreenCopyPath("Birds..2024")));
  ASSERT_EQ(LoadUserRecord(u"selv"), KG_OK);
  EXPECT_EQ(LoadedUserRecord()->settings.screenName, u"Birds..2024");
}

// The listing matches the ending without regard to case; the registration
// reads the file the listing found.
TEST_F(RegistrationTest, AScreenEndingInCapitalsIsRegistered) {
  const std::string screen = MakeScreen("Upper", 0x5A, ".BMP");
  Prepare(u"Upper", u"001002");
  kgtest::MessageRecorder messages;
  kgtest::FakeHost host;
  ASSERT_EQ(FinishRegistration(host), KG_REGISTERED);
  EXPECT_TRUE(messages.texts.empty());
  EXPECT_EQ(kgtest::ReadBytes(ScreenCopyPath("Upper")), kgtest::ReadBytes(screen));
  ASSERT_EQ(LoadUserRecord(u"selv"), KG_OK);
  EXPECT_EQ(LoadedUserRecord()->settings.screenName, u"Upper");
}

// A re-registration on another screen: when the record is renamed into place,
// the new screen's copy is already there and the old one still is, so a stop at
// any point leaves a record with its copy.
TEST_F(RegistrationTest, TheRecordIsReplacedOnlyWithItsCopyBesideIt) {
  MakeScreen("Animals", 0x11);
  MakeScreen("Birds", 0x22);
  Prepare(u"Animals", u"001002003");
  kgtest::FakeHost host;
  ASSERT_EQ(FinishRegistration(host), KG_REGISTERED);

  int recordRenames = 0;
  faults::onRename = [&](const std::string& to) {
    if (to != RecordPath()) return;
    ++recordRenames;
    EXPECT_TRUE(fs::is_regular_file(ScreenCopyPath("Birds")));
    EXPECT_TRUE(fs::is_regular_file(ScreenCopyPath("Animals")));
  };
  Prepare(u"Birds", u"004005");
  ASSERT_EQ(FinishRegistration(host), KG_REGISTERED);
  EXPECT_EQ(recordRenames, 1);
  EXPECT_FALSE(fs::exists(ScreenCopyPath("Animals")));
}

// Marks that cannot be set once the new record is in place are not a failed
// save: the new registration stands with its copy.
TEST_F(RegistrationTest, AnAttributeFailureAfterTheRecordIsInPlaceIsNotAFailedSave) {
  MakeScreen("Animals", 0x11);
  const std::string birds = MakeScreen("Birds", 0x22);
  Prepare(u"Animals", u"001002003");
  kgtest::FakeHost host;
  ASSERT_EQ(FinishRegistration(host), KG_REGISTERED);

  faults::failModeChangeOf = RecordPath();
  Prepare(u"Birds", u"004005");
  kgtest::MessageRecorder messages;
  EXPECT_EQ(FinishRegistration(host), KG_REGISTERED);
  EXPECT_TRUE(messages.texts.empty());
  faults::failModeChangeOf.clear();
  EXPECT_EQ(kgtest::ReadBytes(ScreenCopyPath("Birds")), kgtest::ReadBytes(birds));
  EXPECT_FALSE(fs::exists(ScreenCopyPath("Animals")));
  ASSERT_EQ(LoadUserRecord(u"selv"), KG_OK);
  EXPECT_EQ(LoadedUserRecord()->settings.screenName, u"Birds");
}

TEST_F(RegistrationTest, AFailedFirstSaveLeavesNoRecord) {
  MakeScreen("Animals", 0x11);
  RecordStore().SetFolder(scratch_.path() + "/gone");
  Prepare(u"Animals", u"001002003");
  kgtest::MessageRecorder messages;
  kgtest::FakeHost host;
  EXPECT_EQ(FinishRegistration(host), KG_CLOSED);
  EXPECT_EQ(messages.Ids(), std::vector<int>{5032});
  EXPECT_FALSE(fs::exists(ScreenCopyPath("Animals")));  // no copy before a saved record
}

}  // namespace
