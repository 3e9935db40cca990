// Encrypting a plaintext back: which version of the encrypted file it may
// replace (records of this run and of older runs), the name of a new file
// beside one it may not, and the plaintext following its changes into that
// file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "filemanager/decrypt_file.h"
#include "filemanager/edit_watch.h"
#include "filemanager/plaintext_ledger.h"
#include "filemanager/questions.h"
#include "filemanager/reencrypt.h"
#include "filemanager/text_util.h"
#include "filemanager/tests/main_dialog_support.h"
#include "platform/tests/fat_volumes.h"

namespace filemanager {
namespace {

using namespace filemanager::testing;

// Answers every question Yes and counts the replace questions.
class YesQuestions : public DropQuestions {
 public:
  int AskReplace(const std::string&, const std::string&, unsigned char, bool) override {
    ++replaceAsked;
    return CONFIRM_YES;
  }
  int AskCreateFolder(const std::string&) override { return CONFIRM_CANCEL; }
  int AskInaccessible(const std::string&) override { return CONFIRM_CANCEL; }
  int AskLongName(const std::string&, int) override { return CONFIRM_CANCEL; }
  int replaceAsked = 0;
};

// The local time zone pinned to UTC while it lives.
class UtcZone {
 public:
  UtcZone() {
    const char* old = std::getenv("TZ");
    if (old) m_old = old;
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }
  ~UtcZone() {
    if (m_old) {
      ::setenv("TZ", m_old->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  std::optional<std::string> m_old;
};

class ReencryptTest : public ::testing::Test {
 public:
  ReencryptTest() : ledger(dir.MakeDir("temp"), std::make_shared<FakeProbe>()) {
    RegisterSelvaneResources();
    ::chmod(ledger.tempFolder().c_str(), 0700);
    docs = dir.MakeDir("docs");
    encrypted = docs + "/plan.txt.tvo";
    MakeEncryptedFile(encrypted, "plan.txt", "monday");
  }
  // The encrypted file opened as Selvane opens it: decrypted and recorded.
  std::string Open() {
    FakeHost host;
    CDecryptReader reader;
    DecryptContext context{&reader, TestKey(), {}, &host};
    return DecryptForOpening(ledger, context, encrypted, "plan.txt.tvo");
  }
  // A new version of the encrypted file, as another copy saved back writes it.
  void SaveNewVersion(const std::string& content, const unsigned char* key = TestKey()) {
    ::unlink(encrypted.c_str());
    MakeEncryptedFile(encrypted, "plan.txt", content, key);
  }

  TempDir dir;
  PlaintextLedger ledger;
  std::string docs, encrypted;
};

// One row per state the encrypted file can be in when a plaintext goes back,
// for a record of this run (with the version) and records of older runs
// (with only the plaintext's digest, or with only its size and time).
TEST_F(ReencryptTest, OnlyTheVersionThePlaintextCameFromIsReplaced) {
  enum RecordKind { kThisRun, kDigestOnly, kSizeAndTimeOnly };
  const struct {
    const char* what;
    std::function<void(ReencryptTest&)> change;
    OriginCheck thisRun, digestOnly, sizeAndTimeOnly;
  } cases[] = {
      {"untouched", [](ReencryptTest&) {}, OriginCheck::kSameVersion, OriginCheck::kSameVersion,
       OriginCheck::kSameVersion},
      // Another copy saved back without a change: nothing in it would be lost.
      {"the same content saved again", [](ReencryptTest& t) { t.SaveNewVersion("monday"); },
       OriginCheck::kSameVersion, OriginCheck::kSameVersion, OriginCheck::kSameVersion},
      {"a newer version", [](ReencryptTest& t) { t.SaveNewVersion("monday, tuesday"); }, OriginCheck::kNewer,
       OriginCheck::kNewer, OriginCheck::kNewer},
      {"under another registration", [](ReencryptTest& t) { t.SaveNewVersion("monday", OtherKey()); },
       OriginCheck::kOtherKey, OriginCheck::kOtherKey, OriginCheck::kOtherKey},
      {"not an encrypted file", [](ReencryptTest& t) { WriteBytes(t.encrypted, "plain words"); },
       OriginCheck::kOtherKey, OriginCheck::kOtherKey, OriginCheck::kOtherKey},
      {"gone", [](ReencryptTest& t) { ::unlink(t.encrypted.c_str()); }, OriginCheck::kGone, OriginCheck::kGone,
       OriginCheck::kGone},
  };
  for (const auto& c : cases) {
    for (const RecordKind kind : {kThisRun, kDigestOnly, kSizeAndTimeOnly}) {
      SCOPED_TRACE(std::string(c.what) + ", record kind " + std::to_string(kind));
      SaveNewVersion("monday");
      const std::string plaintext = Open();
      ASSERT_FALSE(plaintext.empty());
      const std::string folder = ledger.FolderOf(plaintext);
      PlaintextRecord record;
      ASSERT_TRUE(ReadPlaintextRecord(folder, &record));
      ASSERT_TRUE(record.origin.known);
      if (kind != kThisRun) record.origin = {};
      if (kind == kSizeAndTimeOnly) record.digest.clear();
      c.change(*this);
      const OriginCheck expected = kind == kThisRun ? c.thisRun : kind == kDigestOnly ? c.digestOnly : c.sizeAndTimeOnly;
      EXPECT_EQ(CheckOrigin(encrypted, TestKey(), &record), expected);
      ledger.ReleaseDeclined(folder);
    }
  }
  // Without a record nothing tells which version it came from.
  SaveNewVersion("monday");
  EXPECT_EQ(CheckOrigin(encrypted, TestKey(), nullptr), OriginCheck::kNewer);
}

TEST_F(ReencryptTest, BesideNameSaysWhatTheFileIs) {
  UtcZone utc;
  const std::time_t when = 1797503000;  // 2026-12-17 10:23:20 UTC
  const struct {
    const char* name;
    const char* beside;
  } cases[] = {
      {"plan.txt.tvo", "plan (changes of 2026-12-17 10.23).txt.tvo"},
      {"archive.tar.gz.tvo", "archive.tar (changes of 2026-12-17 10.23).gz.tvo"},
      {"README.tvo", "README (changes of 2026-12-17 10.23).tvo"},
      {".profile.TVO", ".profile (changes of 2026-12-17 10.23).TVO"},
      {"notes", "notes (changes of 2026-12-17 10.23)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(BesideName(docs + "/" + c.name, when), docs + "/" + c.beside);
    EXPECT_TRUE(IsPlainStoredName(c.beside));
  }
  // A name in use is never taken.
  WriteBytes(docs + "/plan (changes of 2026-12-17 10.23).txt.tvo", "earlier");
  WriteBytes(docs + "/plan (changes of 2026-12-17 10.23, 2).txt.tvo", "earlier");
  EXPECT_EQ(BesideName(encrypted, when), docs + "/plan (changes of 2026-12-17 10.23, 3).txt.tvo");
}

// The file beside a long name still fits in a name the folder can hold: the
// name is shortened by whole characters, never past what says what it is,
// and the changes go into it. On FAT, whose driver reports 1530 bytes, that
// is 255 UTF-16 units.
TEST_F(ReencryptTest, BesideALongNameIsANameThatFits) {
  UtcZone utc;
  const std::time_t when = 1797503000;  // 2026-12-17 10:23:20 UTC
  const auto repeat = [](const char* text, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += text;
    return out;
  };
  const std::string japanese = repeat("\xe8\xa8\x88", 80);  // 計
  const platform::NameLimit bytes = platform::NameLimitFor(255), fat = platform::NameLimitFor(1530);
  const struct {
    std::string name;
    std::string ending;
    std::optional<platform::NameLimit> limit;  // unset: the folder's own
  } cases[] = {
      {std::string(247, 'a') + ".tvo", ".tvo", std::nullopt},
      {std::string(240, 'b') + ".txt.tvo", ".txt.tvo", std::nullopt},
      {japanese + ".txt.tvo", ".txt.tvo", std::nullopt},
      // An inner ending too long to keep beside the words.
      {"c." + std::string(240, 'd') + ".tvo", ".tvo", std::nullopt},
      {std::string(247, 'f') + ".tvo", ".tvo", fat},
      {repeat("\xe8\xa8\x88", 247) + ".txt.tvo", ".txt.tvo", fat},
      {repeat("\xf0\x9f\x98\x80", 123) + ".txt.tvo", ".txt.tvo", fat},  // two units each
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.size());
    const platform::NameLimit limit = c.limit.value_or(bytes);
    ASSERT_TRUE(platform::FitsNameLimit(c.name, limit));
    const std::string beside = BesideName(docs + "/" + c.name, when, c.limit);
    ASSERT_EQ(beside.rfind(docs + "/", 0), 0u);
    const std::string name = beside.substr(docs.size() + 1);
    EXPECT_LE(static_cast<long>(name.size()), limit.bytes);
    std::u16string utf16;
    EXPECT_TRUE(Utf8ToUtf16(name, &utf16)) << name;
    EXPECT_LE(utf16.size(), 255u);
    const std::string words = " (changes of 2026-12-17 10.23)" + c.ending;
    ASSERT_GT(name.size(), words.size());
    EXPECT_EQ(name.substr(name.size() - words.size()), words);
    EXPECT_EQ(c.name.rfind(name.substr(0, name.size() - words.size()), 0), 0u) << name;
  }

  // And the changes of a plaintext of such a file go there.
  ::unlink(encrypted.c_str());
  encrypted = docs + "/" + std::string(240, 'e') + ".txt.tvo";
  MakeEncryptedFile(encrypted, "plan.txt", "monday");
  const std::string plaintext = Open();
  ASSERT_FALSE(plaintext.empty());
  SaveNewVersion("monday, from another copy");
  WriteBytes(plaintext, "monday, a change");
  FakeHost host;
  YesQuestions questions;
  const EncryptBackResult r = EncryptBack(plaintext, encrypted, &host, &questions, TestKey(), docs);
  ASSERT_EQ(r.outcome, ReencryptOutcome::kSaved);
  EXPECT_EQ(r.notReplaced, encrypted);
  EXPECT_EQ(DecryptedUnder(r.savedInto), "monday, a change");
  EXPECT_EQ(DecryptedUnder(encrypted), "monday, from another copy");
}

// A file beside that cannot be written after all (the FUSE FAT driver takes
// no name beyond ASCII, and the words of a Japanese session are not): nothing
// is left on the stick, the plaintext stays as it is, and the ledger keeps it
// and names it as changes not encrypted back.
TEST_F(ReencryptTest, AFileBesideThatCannotBeWrittenKeepsAndNamesThePlaintext) {
  selv_testing::FatVolumes fat;
  SELV_REQUIRE_FAT_VOLUMES(fat, 1);
  docs = fat.at(0) + "/docs";
  ASSERT_TRUE(std::filesystem::create_directory(docs));
  encrypted = docs + "/plan.txt.tvo";
  MakeEncryptedFile(encrypted, "plan.txt", "monday");
  const std::string plaintext = Open();
  ASSERT_FALSE(plaintext.empty());
  SaveNewVersion("monday, from another copy");
  WriteBytes(plaintext, "monday, a change");
  LanguageScope japanese(platform::Language::Japanese);
  FakeHost host;
  YesQuestions questions;
  const EncryptBackResult r = EncryptBack(plaintext, encrypted, &host, &questions, TestKey(), docs);
  EXPECT_EQ(r.outcome, ReencryptOutcome::kFailed);
  EXPECT_EQ(r.notReplaced, encrypted);
  EXPECT_NE(r.failure.error, 0);
  EXPECT_NE(r.failure.path.find(docs + "/plan ("), std::string::npos) << r.failure.path;
  EXPECT_EQ(Names(docs), std::vector<std::string>{"plan.txt.tvo"});
  EXPECT_EQ(DecryptedUnder(encrypted), "monday, from another copy");
  SettleEncryptBack(ledger, plaintext, r, /*keepPlaintext=*/false);
  EXPECT_EQ(ReadBytes(plaintext), "monday, a change");
  std::vector<UnsavedFile> named;
  for (const LedgerEntry& e : ledger.Survey()) {
    for (const UnsavedFile& f : FilesToName(e)) named.push_back(f);
  }
  ASSERT_EQ(named.size(), 1u);
  EXPECT_EQ(named[0].plaintextPath, plaintext);
  EXPECT_EQ(named[0].encryptedPath, encrypted);
  EXPECT_EQ(named[0].reason, KeptReason::kChanged);
}

// A run killed after its changes went back but before the record said so:
// the encrypted file already holds the plaintext as it is, so the next way
// back replaces it (nothing in it is lost) instead of calling it a newer
// version and making a copy beside it.
TEST_F(ReencryptTest, ChangesThatAlreadyWentBackAreNotCopiedBeside) {
  const std::string plaintext = Open();
  ASSERT_FALSE(plaintext.empty());
  WriteBytes(plaintext, "monday, a change");
  FakeHost host;
  YesQuestions questions;
  EncryptBackResult r = EncryptBack(plaintext, encrypted, &host, &questions, TestKey(), docs);
  ASSERT_EQ(r.outcome, ReencryptOutcome::kSaved);
  ASSERT_EQ(r.savedInto, encrypted);
  // Killed here: the record still names the version decrypted.
  PlaintextRecord record;
  ASSERT_TRUE(ReadPlaintextRecord(ledger.FolderOf(plaintext), &record));
  FileState now;
  ASSERT_TRUE(TakeFileState(plaintext, &now));
  EXPECT_EQ(CheckOrigin(encrypted, TestKey(), &record, &now), OriginCheck::kSameVersion);

  r = EncryptBack(plaintext, encrypted, &host, &questions, TestKey(), docs, /*replaceConfirmed=*/true);
  ASSERT_EQ(r.outcome, ReencryptOutcome::kSaved);
  EXPECT_EQ(r.origin, OriginCheck::kSameVersion);
  EXPECT_EQ(r.savedInto, encrypted);
  EXPECT_TRUE(r.notReplaced.empty());
  EXPECT_EQ(Names(docs), std::vector<std::string>{"plan.txt.tvo"});
  EXPECT_EQ(DecryptedUnder(encrypted), "monday, a change");

  // A change made after it went back is still a change of that content.
  WriteBytes(plaintext, "monday, a second change");
  ASSERT_TRUE(TakeFileState(plaintext, &now));
  SaveNewVersion("monday, from another copy");
  EXPECT_EQ(CheckOrigin(encrypted, TestKey(), &record, &now), OriginCheck::kNewer);
}

// A newer version is never replaced: the changes go beside it without a
// replace question, the record follows them there, and the next change of
// the same plaintext replaces that file (its own version), after the
// question as usual.
TEST_F(ReencryptTest, ChangesFollowTheirPlaintextIntoTheFileBeside) {
  const std::string plaintext = Open();
  ASSERT_FALSE(plaintext.empty());
  SaveNewVersion("monday, from another copy");
  WriteBytes(plaintext, "monday, first change");
  FakeHost host;
  YesQuestions questions;
  EncryptBackResult r = EncryptBack(plaintext, encrypted, &host, &questions, TestKey(), docs);
  ASSERT_EQ(r.outcome, ReencryptOutcome::kSaved);
  EXPECT_EQ(r.origin, OriginCheck::kNewer);
  EXPECT_EQ(r.notReplaced, encrypted);
  EXPECT_EQ(questions.replaceAsked, 0);
  EXPECT_EQ(DecryptedUnder(encrypted), "monday, from another copy");
  EXPECT_EQ(DecryptedUnder(r.savedInto), "monday, first change");
  SettleEncryptBack(ledger, plaintext, r, /*keepPlaintext=*/true);
  PlaintextRecord record;
  ASSERT_TRUE(ReadPlaintextRecord(ledger.FolderOf(plaintext), &record));
  EXPECT_EQ(record.encryptedPath, r.savedInto);
  EXPECT_TRUE(IsSameVersion(r.savedInto, record.origin));

  const std::string beside = r.savedInto;
  WriteBytes(plaintext, "monday, second change");
  r = EncryptBack(plaintext, encrypted, &host, &questions, TestKey(), docs);
  ASSERT_EQ(r.outcome, ReencryptOutcome::kSaved);
  EXPECT_EQ(r.savedInto, beside);
  EXPECT_TRUE(r.notReplaced.empty());
  EXPECT_EQ(questions.replaceAsked, 1);
  EXPECT_EQ(DecryptedUnder(beside), "monday, second change");
  EXPECT_EQ(DecryptedUnder(encrypted), "monday, from another copy");
  EXPECT_EQ(Names(docs).size(), 2u);
}

// A stick's plaintext, changed, and the stick mounted again at another
// place before it goes back (a run killed, the stick moved): the changes go
// into the file where the stick is now, whatever is at the old place; with
// the stick nowhere, nothing is written anywhere and the plaintext stays.
TEST_F(ReencryptTest, ChangesGoWhereTheStickIsMountedNow) {
  const struct {
    const char* what;
    bool otherStickAtOldPlace;
    bool mountedAgain;
  } cases[] = {
      {"the old place left empty", false, true},
      {"another stick at the old place", true, true},
      {"the stick not mounted", false, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir machine;
    FakeMounts mounts(machine.path());
    const std::string a = machine.Sub("media/a"), b = machine.Sub("media/b");
    ledger.SetMountTable(mounts.Table("at-a", {mounts.Stick("1234-ABCD", "sdb1", "8:17", a)}), machine.path());
    encrypted = a + "/docs/plan.txt.tvo";
    std::filesystem::create_directories(a + "/docs");
    MakeEncryptedFile(encrypted, "plan.txt", "monday");
    const std::string plaintext = Open();
    ASSERT_FALSE(plaintext.empty());
    WriteBytes(plaintext, "monday, changed " + std::to_string(++n));

    // Remounted: the stick's files are under b now.
    std::filesystem::rename(a, b);
    std::filesystem::create_directories(a);
    std::string table = mounts.Table("none", {});
    if (c.otherStickAtOldPlace) {
      std::filesystem::create_directories(a + "/docs");
      MakeEncryptedFile(a + "/docs/plan.txt.tvo", "plan.txt", "another stick's plan");
      table = mounts.Table("other", {mounts.Stick("9999-0000", "sdd1", "8:49", a)});
    }
    if (c.mountedAgain) {
      std::vector<std::string> lines{mounts.Stick("1234-ABCD", "sdc1", "8:33", b)};
      if (c.otherStickAtOldPlace) lines.push_back(mounts.Stick("9999-0000", "sdd1", "8:49", a));
      table = mounts.Table("again", lines);
    } else {
      std::filesystem::remove(machine.Sub("dev/disk/by-uuid/1234-ABCD"));
    }
    const std::vector<std::string> oldPlaceBefore = Names(a);
    FakeHost host;
    YesQuestions questions;
    const EncryptBackResult r = EncryptBack(plaintext, encrypted, &host, &questions, TestKey(), a + "/docs",
                                            /*replaceConfirmed=*/true, table, machine.path());
    EXPECT_EQ(Names(a), oldPlaceBefore);
    if (c.otherStickAtOldPlace) {
      EXPECT_EQ(Names(a + "/docs"), std::vector<std::string>{"plan.txt.tvo"});
      EXPECT_EQ(DecryptedUnder(a + "/docs/plan.txt.tvo"), "another stick's plan");
    }
    if (!c.mountedAgain) {
      EXPECT_EQ(r.outcome, ReencryptOutcome::kFailed);
      EXPECT_EQ(r.failure.path, encrypted);
      EXPECT_EQ(DecryptedUnder(b + "/docs/plan.txt.tvo"), "monday");
      SettleEncryptBack(ledger, plaintext, r, false);
      EXPECT_EQ(ReadBytes(plaintext), "monday, changed " + std::to_string(n));
      ledger.ReleaseDeclined(ledger.FolderOf(plaintext));
      continue;
    }
    ASSERT_EQ(r.outcome, ReencryptOutcome::kSaved);
    EXPECT_EQ(r.origin, OriginCheck::kSameVersion);
    EXPECT_EQ(r.savedInto, b + "/docs/plan.txt.tvo");
    EXPECT_EQ(Names(b + "/docs"), std::vector<std::string>{"plan.txt.tvo"});
    EXPECT_EQ(DecryptedUnder(b + "/docs/plan.txt.tvo"), "monday, changed " + std::to_string(n));
    // The record follows: its next way back starts from where the file is.
    ledger.SetMountTable(table, machine.path());
    SettleEncryptBack(ledger, plaintext, r, /*keepPlaintext=*/true);
    PlaintextRecord record;
    ASSERT_TRUE(ReadPlaintextRecord(ledger.FolderOf(plaintext), &record));
    EXPECT_EQ(record.encryptedPath, b + "/docs/plan.txt.tvo");
    ASSERT_TRUE(record.location);
    EXPECT_EQ(record.location->fileSystem, "1234-ABCD");
    EXPECT_EQ(record.location->pathWithin, "/docs/plan.txt.tvo");
    ledger.ReleaseDeclined(ledger.FolderOf(plaintext));
  }
}

}  // namespace
}  // namespace filemanager
