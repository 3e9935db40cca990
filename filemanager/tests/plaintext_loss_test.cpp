// Ways an earlier design lost a person's edits, each through its own path,
// run through the real start-up and the real main dialog: an emergency
// session's close, the settling of a start after a kill, a start while an
// editor of the earlier run still holds its plaintext open, an old copy sent
// back over a newer version, and the only readable copy offered for deletion
// after a lock-out.
#include <gtest/gtest.h>

#include <sys/prctl.h>

#include <chrono>
#include <functional>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "filemanager/app.h"
#include "filemanager/edit_watch.h"
#include "filemanager/main_dialog.h"
#include "filemanager/resources/dialog_ids.h"
#include "filemanager/tests/main_dialog_support.h"
#include "platform/ui/test_driver.h"

namespace filemanager {
namespace {

using namespace filemanager::testing;
using platform::ui::testing::ModalScript;
using platform::ui::testing::Probe;

// A child process that holds one file open until the end of the test (an
// editor of the earlier run that is still running).
class HoldingChild {
 public:
  explicit HoldingChild(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    m_pid = ::fork();
    if (m_pid == 0) {
      // The descriptor survives the fork (close-on-exec only acts at exec).
      for (;;) ::pause();
    }
    ::close(fd);
  }
  ~HoldingChild() {
    if (m_pid > 0) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, nullptr, 0);
    }
  }

 private:
  pid_t m_pid = -1;
};

// A program at <dir>/prog/Selvane with its data folder beside it, a shown
// folder with one encrypted file, and a private folder that an earlier run
// left in the temporary folder (with its record).
class PlaintextLossTest : public ::testing::Test {
 protected:
  PlaintextLossTest() {
    RegisterSelvaneResources();
    prog = dir.MakeDir("prog");
    dir.MakeDir("prog/selv");
    temp = dir.MakeDir("prog/selv/temp");
    ::chmod(temp.c_str(), 0700);
    shown = dir.MakeDir("docs");
    MakeEncryptedFile(shown + "/notes.txt.tvo", "notes.txt", "monday");
    SetUpMachineWithoutStick(dir, prog + "/Selvane", keyglyph, env);
    std::copy(TestKey(), TestKey() + 32, keyglyph.released);
    // The dialog runs for a moment (long enough to settle what the earlier
    // run left) and is closed with the close box.
    // (until: what the test waits for besides, such as a file sent back.)
    env.runDialog = [this](CSelvaneDlg& d) {
      const auto shownAt = std::chrono::steady_clock::now();
      ModalScript script;
      script
          .ThenWaitFor([&] {
            // A replace question, should one follow the start-up question,
            // is answered Yes as well.
            if (Probe::Active().window() != d.Window()) Probe::Active().Click(IDC_OVERWRITE_YES);
            return std::chrono::steady_clock::now() - shownAt > std::chrono::milliseconds(600) && (!until || until());
          })
          .Then([] { Probe::Active().End(platform::ui::kIdCancel); });
      return script.Run([&] { return d.DoModal(); });
    };
    folder = temp + "/open-earlier";
    ::mkdir(folder.c_str(), 0700);
    plaintext = folder + "/notes.txt";
  }

  // The plaintext as the earlier run wrote it, with its record (of an older
  // run: without digest and version), or as this run's records are.
  void LeavePlaintext(const std::string& written, bool olderRecord = true) {
    WriteBytes(plaintext, written);
    FileState state;
    ASSERT_TRUE(TakeFileState(plaintext, &state));
    EncryptedVersion origin;
    if (!olderRecord) {
      ASSERT_TRUE(TakeEncryptedVersion(shown + "/notes.txt.tvo", &origin));
    }
    ASSERT_TRUE(WritePlaintextRecord(folder, {shown + "/notes.txt.tvo", "notes.txt.tvo", "notes.txt", state.size,
                                              state.mtimeSeconds, state.mtimeNanoseconds,
                                              olderRecord ? "" : state.digest, origin}));
  }
  // The files of the shown folder besides notes.txt.tvo.
  std::vector<std::string> Beside() const {
    std::vector<std::string> names = Names(shown);
    std::erase(names, "notes.txt.tvo");
    return names;
  }
  // A program changes the plaintext after it was written.
  void EditPlaintext(const std::string& content) {
    WriteBytes(plaintext, content);
    const struct timespec later[2] = {{0, UTIME_OMIT}, {1800000000, 0}};
    ::utimensat(AT_FDCWD, plaintext.c_str(), later, 0);
  }

  StartupOutcome Start(KgResult result) {
    keyglyph.verifyResult = result;
    CSelvaneApp app;
    const StartupOutcome outcome = app.InitInstance(env);
    ::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);  // start-up made the test program not dumpable
    return outcome;
  }

  // True when one of the messages shown names text.
  bool Named(const std::string& text) const {
    for (const std::string& m : boxes.texts()) {
      if (m.find(text) != std::string::npos) return true;
    }
    return false;
  }

  TempDir dir;
  platform::ui::testing::MessageBoxRecorder boxes;  // answers Yes
  std::function<bool()> until;
  FakeKeyGlyph keyglyph;
  StartupEnvironment env;
  std::string prog, temp, shown, folder, plaintext;
};

// (a) The changes were not encrypted back (the person declined the replace
// question) and are kept for the next start. A session opened with the
// emergency KeyGlyph changes and deletes nothing in the temporary folder.
TEST_F(PlaintextLossTest, EmergencySessionLeavesKeptPlaintextsAlone) {
  SELV_REQUIRE_UI();
  LeavePlaintext("monday");
  EditPlaintext("monday, tuesday");
  WriteBytes(temp + "/loose.txt", "something of the person's");
  ASSERT_EQ(Start(KG_EMERGENCY), StartupOutcome::kDialogRan);
  EXPECT_EQ(ReadBytes(plaintext), "monday, tuesday");
  EXPECT_EQ(ReadBytes(temp + "/loose.txt"), "something of the person's");
  EXPECT_TRUE(Exists(folder + "/" + kPlaintextRecordName));
  // Nothing was asked or shown about them in the emergency session.
  EXPECT_FALSE(Named("notes.txt"));
}

// (b) After a kill the plaintext is unchanged, but its program saved a copy
// beside it ("Save As"): the copy is the person's and stays, named.
TEST_F(PlaintextLossTest, StartAfterAKillKeepsAFileSavedBesideAnUnchangedPlaintext) {
  SELV_REQUIRE_UI();
  LeavePlaintext("monday");
  WriteBytes(folder + "/notes (copy).txt", "monday, and a new page");
  ASSERT_EQ(Start(KG_OK), StartupOutcome::kDialogRan);
  EXPECT_EQ(ReadBytes(folder + "/notes (copy).txt"), "monday, and a new page");
  EXPECT_TRUE(Named("notes (copy).txt"));
}

// (c) An editor started by the earlier run still holds the plaintext open:
// start-up neither deletes it nor encrypts it back and deletes it, changed or
// not, so the editor's next save still lands.
TEST_F(PlaintextLossTest, StartKeepsAPlaintextAnEditorStillHoldsOpen) {
  SELV_REQUIRE_UI();
  for (const bool changed : {false, true}) {
    SCOPED_TRACE(changed ? "changed" : "unchanged");
    LeavePlaintext("monday");
    if (changed) EditPlaintext("monday, tuesday");
    {
      HoldingChild editor(plaintext);
      ASSERT_EQ(Start(KG_OK), StartupOutcome::kDialogRan);
      EXPECT_EQ(ReadBytes(plaintext), changed ? "monday, tuesday" : "monday");
    }
    ::unlink(plaintext.c_str());
    ::unlink((folder + "/" + kPlaintextRecordName).c_str());
    ::mkdir(folder.c_str(), 0700);
  }
}

// After a lock-out the next start registers anew, under a new key: a changed
// plaintext can no longer go back into its encrypted file, so it stays and is
// named; an unchanged one goes through the gate like any other.
TEST_F(PlaintextLossTest, NewRegistrationKeepsAndNamesChangedPlaintexts) {
  SELV_REQUIRE_UI();
  for (const bool changed : {true, false}) {
    SCOPED_TRACE(changed ? "changed" : "unchanged");
    LeavePlaintext("monday");
    if (changed) EditPlaintext("monday, tuesday");
    keyglyph.enrollResult = KG_REGISTERED;
    ASSERT_EQ(Start(KG_NO_RECORD), StartupOutcome::kDialogRan);
    EXPECT_EQ(Exists(plaintext), changed);
    if (changed) {
      EXPECT_EQ(ReadBytes(plaintext), "monday, tuesday");
      EXPECT_TRUE(Named("notes.txt.tvo"));
    }
    ::unlink(plaintext.c_str());
    ::unlink((folder + "/" + kPlaintextRecordName).c_str());
    ::mkdir(folder.c_str(), 0700);
  }
}

// An earlier run kept a changed plaintext (its editor still had it open when
// Selvane was killed); the person opened the file again in a later run and
// saved a newer version. The start after that offers the old copy: Yes puts
// it into a new file beside the encrypted file, which keeps the newer
// version, and the person is told both names.
TEST_F(PlaintextLossTest, OldCopyNeverReplacesANewerVersion) {
  SELV_REQUIRE_UI();
  LeavePlaintext("monday", false);
  EditPlaintext("monday, from the first editor");
  ::unlink((shown + "/notes.txt.tvo").c_str());
  MakeEncryptedFile(shown + "/notes.txt.tvo", "notes.txt", "monday, saved later by a second editor");
  until = [&] { return !Exists(folder); };
  ASSERT_EQ(Start(KG_OK), StartupOutcome::kDialogRan);
  EXPECT_EQ(DecryptedUnder(shown + "/notes.txt.tvo"), "monday, saved later by a second editor");
  const std::vector<std::string> beside = Beside();
  ASSERT_EQ(beside.size(), 1u);
  EXPECT_EQ(beside[0].rfind("notes (changes of ", 0), 0u) << beside[0];
  EXPECT_EQ(beside[0].substr(beside[0].size() - 9), ").txt.tvo");
  EXPECT_EQ(DecryptedUnder(shown + "/" + beside[0]), "monday, from the first editor");
  // The question said what Yes does; the notice names both files.
  ASSERT_EQ(boxes.texts().size(), 2u);
  EXPECT_NE(boxes.texts()[0].find("Yes: encrypt the changes now into a new file beside it."), std::string::npos);
  EXPECT_NE(boxes.texts()[1].find("'" + shown + "/notes.txt.tvo' has changed since"), std::string::npos);
  EXPECT_NE(boxes.texts()[1].find("'" + shown + "/" + beside[0] + "'"), std::string::npos);
  EXPECT_FALSE(Exists(folder));
}

// A lock-out deleted the registration while a changed plaintext was kept:
// the lock-out message says where it is; the new registration's starts
// never offer to delete it (No keeps it, and asks again), and Yes encrypts
// it under the new key into a file beside the one that no longer reads.
TEST_F(PlaintextLossTest, OnlyReadableCopyIsNeverOfferedForDeletion) {
  SELV_REQUIRE_UI();
  LeavePlaintext("monday", false);
  EditPlaintext("monday, tuesday");
  ASSERT_EQ(Start(KG_LOCKED_OUT), StartupOutcome::kLockedOut);
  ASSERT_EQ(boxes.texts().size(), 1u);
  EXPECT_NE(boxes.texts()[0].find("Changed copies of files that were not encrypted back are kept in\n" + temp),
            std::string::npos);
  // A new registration under a new key: kept and named; then its starts.
  keyglyph.enrollResult = KG_REGISTERED;
  ASSERT_EQ(Start(KG_NO_RECORD), StartupOutcome::kDialogRan);
  EXPECT_EQ(ReadBytes(plaintext), "monday, tuesday");
  std::copy(OtherKey(), OtherKey() + 32, keyglyph.released);
  for (const int answer : {platform::ui::kIdNo, platform::ui::kIdYes}) {
    SCOPED_TRACE(answer == platform::ui::kIdNo ? "No" : "Yes");
    boxes.Answer(answer);
    const std::size_t before = boxes.texts().size();
    until = [&] { return answer == platform::ui::kIdNo || !Exists(folder); };
    ASSERT_EQ(Start(KG_OK), StartupOutcome::kDialogRan);
    ASSERT_GT(boxes.texts().size(), before);
    const std::string asked = boxes.texts()[before];
    EXPECT_NE(asked.find("No: keep the changed copy as it is"), std::string::npos) << asked;
    EXPECT_EQ(asked.find("lost"), std::string::npos) << asked;
    if (answer == platform::ui::kIdNo) {
      EXPECT_EQ(ReadBytes(plaintext), "monday, tuesday");
      EXPECT_TRUE(Beside().empty());
    }
  }
  EXPECT_EQ(DecryptedUnder(shown + "/notes.txt.tvo"), "monday");  // the old registration's file, untouched
  const std::vector<std::string> beside = Beside();
  ASSERT_EQ(beside.size(), 1u);
  EXPECT_EQ(DecryptedUnder(shown + "/" + beside[0], OtherKey()), "monday, tuesday");
  EXPECT_TRUE(Named("cannot be read with your KeyGlyphs"));
  EXPECT_FALSE(Exists(folder));
}

// After an ordinary edit in an editor that leaves a backup ("notes.txt~"):
// a backup of a version already stored encrypted holds nothing new and goes
// with its folder at the next start, unnamed; a backup of anything else
// keeps the folder, which is named whole, the decrypted plaintext too, each
// file with why it stays.
TEST_F(PlaintextLossTest, BackupOfAStoredVersionGoesAndAKeptFolderIsNamedWhole) {
  SELV_REQUIRE_UI();
  const auto namedSince = [&](std::size_t first, const std::string& text) {
    const std::vector<std::string> texts = boxes.texts();
    for (std::size_t i = first; i < texts.size(); ++i) {
      if (texts[i].find(text) != std::string::npos) return true;
    }
    return false;
  };
  for (const bool backupStored : {true, false}) {
    SCOPED_TRACE(backupStored ? "backup of a stored version" : "backup of a draft");
    ::mkdir(folder.c_str(), 0700);
    LeavePlaintext("monday", false);
    {
      // The session that opened it (and has ended since) took it, and the
      // edit went back; the editor kept the version before.
      PlaintextLedger ledger(temp);
      ASSERT_TRUE(ledger.Claim(folder));
      WriteBytes(plaintext, "monday, tuesday");
      FileState saved;
      ASSERT_TRUE(TakeFileState(plaintext, &saved));
      ASSERT_TRUE(ledger.MarkSaved(folder, saved));
    }
    WriteBytes(plaintext + "~", backupStored ? "monday" : "monday, draft");
    const std::size_t first = boxes.boxes().size();
    ASSERT_EQ(Start(KG_OK), StartupOutcome::kDialogRan);
    EXPECT_EQ(Exists(folder), !backupStored);
    EXPECT_EQ(namedSince(first, "notes.txt~"), !backupStored);
    if (!backupStored) {
      EXPECT_EQ(ReadBytes(plaintext + "~"), "monday, draft");
      // The plaintext beside it is named as the encrypted file it belongs to, with why.
      EXPECT_TRUE(namedSince(first, "notes.txt.tvo"));
      EXPECT_TRUE(namedSince(first, "unchanged"));
      EXPECT_TRUE(namedSince(first, "Saved beside"));
    }
  }
}

// A drag-out killed half-way left a partial decrypted copy: it is named as
// what it is, not as a folder of the temporary folder.
TEST_F(PlaintextLossTest, DragOutKilledHalfWayIsNamedAsAnIncompleteCopy) {
  SELV_REQUIRE_UI();
  const std::string drag = temp + "/drag-earlier";
  ::mkdir(drag.c_str(), 0700);
  ::mkdir((drag + "/files").c_str(), 0700);
  ::mkdir((drag + "/work-1").c_str(), 0700);
  WriteBytes(drag + "/work-1/big.bin", "the first half");
  ASSERT_EQ(Start(KG_OK), StartupOutcome::kDialogRan);
  EXPECT_EQ(ReadBytes(drag + "/work-1/big.bin"), "the first half");
  EXPECT_TRUE(Named("big.bin"));
  EXPECT_TRUE(Named("drag-out that was cut off: it may be incomplete"));
  EXPECT_FALSE(Named("drag-earlier   ("));
  EXPECT_FALSE(Named("  files   ("));  // its empty folders hold nothing to name
}

}  // namespace
}  // namespace filemanager
