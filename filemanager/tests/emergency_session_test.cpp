// A session opened with the emergency KeyGlyph, as the person under duress
// uses it, through the real start-up and the real main dialog with a fake
// engine that answers KG_EMERGENCY: it opens and saves back what it encrypted
// itself, a drop whose name a file of the real key takes goes beside it
// without a word, nothing it shows mentions another registration, and what
// an earlier session of the real key left stays as it was. A start of the
// real key after it keeps a changed decoy plaintext and names it, never
// offering to send it back under the real key.
#include <gtest/gtest.h>

#include <sys/prctl.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "filemanager/app.h"
#include "filemanager/decrypt_file.h"
#include "filemanager/main_dialog.h"
#include "filemanager/resources/dialog_ids.h"
#include "filemanager/resources/main_dialog_resources.h"
#include "filemanager/tests/main_dialog_support.h"
#include "platform/sys/desktop.h"
#include "platform/sys/process.h"
#include "platform/ui/test_driver.h"

namespace filemanager {
namespace {

using namespace filemanager::testing;
using platform::ui::testing::ModalScript;
using platform::ui::testing::Probe;

// The desktop: every file opens in a stand-in program that ends at once.
class EndingLauncher : public platform::DesktopLauncher {
 public:
  platform::LaunchResult OpenFile(const std::string& path) override {
    opened.push_back(path);
    platform::LaunchResult r;
    pid_t pid = -1;
    if (platform::SpawnProcess({"/bin/true"}, &pid)) {
      r.status = platform::LaunchStatus::kStarted;
      r.pid = pid;
    }
    return r;
  }
  platform::LaunchResult OpenFolder(const std::string&) override { return {}; }
  platform::LaunchResult OpenInBrowser(const std::string&) override { return {}; }
  std::string DefaultApplicationPath(const std::string&) override { return {}; }
  std::vector<std::string> opened;
};

int RowOf(const std::string& label) {
  const auto items = Probe::Active().Items(IDC_FOLDER_LIST);
  const auto it = std::find(items.begin(), items.end(), label);
  return it == items.end() ? -1 : static_cast<int>(it - items.begin());
}

// The program at <dir>/prog/Selvane, its data folder beside it, a shown
// folder holding two files of the real key (TestKey), and a changed
// plaintext that an earlier session of the real key left behind. The engine
// answers KG_EMERGENCY and releases the decoy bytes (OtherKey).
class EmergencySessionTest : public ::testing::Test {
 protected:
  EmergencySessionTest() {
    RegisterSelvaneResources();
    prog = dir.MakeDir("prog");
    dir.MakeDir("prog/selv");
    temp = dir.MakeDir("prog/selv/temp");
    ::chmod(temp.c_str(), 0700);
    shown = dir.MakeDir("docs");
    source = dir.MakeDir("desktop") + "/c.txt";
    WriteBytes(source, "shopping list");
    MakeEncryptedFile(shown + "/c.txt.tvo", "c.txt", "the real thing");
    MakeEncryptedFile(shown + "/notes.txt.tvo", "notes.txt", "monday");
    realBytes = ReadBytes(shown + "/c.txt.tvo");
    WriteBytes(prog + "/selv/selv.ini", "[FOLDER]\nDEFAULT=" + shown + "\n");
    SetUpMachineWithoutStick(dir, prog + "/Selvane", keyglyph, env);

    earlier = temp + "/open-earlier";
    ::mkdir(earlier.c_str(), 0700);
    WriteBytes(earlier + "/notes.txt", "monday");
    struct stat st;
    ::stat((earlier + "/notes.txt").c_str(), &st);
    EncryptedVersion origin;
    EXPECT_TRUE(TakeEncryptedVersion(shown + "/notes.txt.tvo", &origin));
    EXPECT_TRUE(WritePlaintextRecord(earlier, {shown + "/notes.txt.tvo", "notes.txt.tvo", "notes.txt",
                                               static_cast<std::uint64_t>(st.st_size), st.st_mtim.tv_sec,
                                               st.st_mtim.tv_nsec, "", origin}));
    WriteBytes(earlier + "/notes.txt", "monday, tuesday");
    earlierRecord = ReadBytes(earlier + "/" + kPlaintextRecordName);
    previousLauncher = platform::SetDesktopLauncher(launcher);
  }
  ~EmergencySessionTest() override { platform::SetDesktopLauncher(previousLauncher); }

  StartupOutcome Start(KgResult result, const unsigned char* released,
                       std::function<void(ModalScript&, CSelvaneDlg&)> script) {
    keyglyph.verifyResult = result;
    std::copy(released, released + 32, keyglyph.released);
    env.runDialog = [&](CSelvaneDlg& d) {
      ModalScript s;
      script(s, d);
      const int ended = s.Run([&] { return d.DoModal(); });
      EXPECT_TRUE(s.finished()) << ::testing::PrintToString(s.problems());
      return ended;
    };
    CSelvaneApp app;
    const StartupOutcome outcome = app.InitInstance(env);
    ::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);  // start-up made the test program not dumpable
    return outcome;
  }

  // Drops c.txt, opens what the drop made and has its program change it.
  void DropOpenAndEdit(ModalScript& script, std::vector<std::string>* items) {
    script.Then([&] { Probe::Active().DropFiles(IDC_FOLDER_LIST, {source}); })
        .Then([=] {
          *items = Probe::Active().Items(IDC_FOLDER_LIST);
          Probe::Active().ActivateRow(IDC_FOLDER_LIST, RowOf("c (2).txt.tvo"));
        })
        .Then([&] {
          ASSERT_EQ(launcher->opened.size(), 1u);
          EXPECT_EQ(ReadBytes(launcher->opened[0]), "shopping list");
          WriteBytes(launcher->opened[0], "shopping list, eggs");
          edited = std::chrono::steady_clock::now();
        })
        // The stand-in program has ended before the watch's first look.
        .ThenWaitFor([&] { return std::chrono::steady_clock::now() - edited > std::chrono::milliseconds(300); });
  }

  // What the earlier session of the real key left is as it was.
  void ExpectEarlierUntouched() {
    EXPECT_EQ(ReadBytes(earlier + "/notes.txt"), "monday, tuesday");
    EXPECT_EQ(ReadBytes(earlier + "/" + kPlaintextRecordName), earlierRecord);
    EXPECT_EQ(ReadBytes(shown + "/c.txt.tvo"), realBytes);
  }

  TempDir dir;
  platform::ui::testing::MessageBoxRecorder boxes;  // answers Yes
  FakeKeyGlyph keyglyph;
  StartupEnvironment env;
  std::shared_ptr<EndingLauncher> launcher = std::make_shared<EndingLauncher>();
  std::shared_ptr<platform::DesktopLauncher> previousLauncher;
  std::string prog, temp, shown, source, earlier, earlierRecord, realBytes;
  std::chrono::steady_clock::time_point edited;
};

// The whole round under duress: the drop goes beside the hidden file, the
// file it made opens, and the change goes back into it at Exit, with the
// usual replace question and no message at all.
TEST_F(EmergencySessionTest, OpensAndSavesBackWhatItEncryptedWithoutATraceOfTheRealFiles) {
  SELV_REQUIRE_UI();
  std::vector<std::string> items;
  std::string question;
  ASSERT_EQ(Start(KG_EMERGENCY, OtherKey(),
                  [&](ModalScript& script, CSelvaneDlg&) {
                    DropOpenAndEdit(script, &items);
                    script.Then([] { Probe::Active().Click(IDC_EXIT); }).Then([&] {
                      question = Probe::Active().Text(IDC_OVERWRITE_MESSAGE);
                      Probe::Active().Click(IDC_OVERWRITE_YES);
                    });
                  }),
            StartupOutcome::kDialogRan);
  EXPECT_TRUE(boxes.texts().empty()) << ::testing::PrintToString(boxes.texts());
  EXPECT_NE(std::find(items.begin(), items.end(), "c (2).txt.tvo"), items.end());
  EXPECT_EQ(std::find(items.begin(), items.end(), "c.txt.tvo"), items.end());
  // A change going back names the folder of its file.
  EXPECT_EQ(question, "Folder: " + shown +
                          "\nThe folder already contains a file 'c (2).txt.tvo'\n\nWould you like to replace the "
                          "existing file?");
  EXPECT_EQ(DecryptedUnder(shown + "/c (2).txt.tvo", OtherKey()), "shopping list, eggs");
  ExpectEarlierUntouched();
  // Its own folder went through the gate; the earlier one stays.
  EXPECT_EQ(Names(temp), std::vector<std::string>{"open-earlier"});
}

// Closed before the change went back (as a crash would leave it): the
// emergency session names only its own plaintext, and the next start with
// the real key keeps that one and names it, asking only about its own.
TEST_F(EmergencySessionTest, AChangedDecoyPlaintextIsKeptByTheNextRealStartNotSentBack) {
  SELV_REQUIRE_UI();
  std::vector<std::string> items;
  ASSERT_EQ(Start(KG_EMERGENCY, OtherKey(),
                  [&](ModalScript& script, CSelvaneDlg&) {
                    DropOpenAndEdit(script, &items);
                    script.Then([] { Probe::Active().End(platform::ui::kIdCancel); });
                  }),
            StartupOutcome::kDialogRan);
  ASSERT_EQ(boxes.texts().size(), 1u);
  EXPECT_NE(boxes.texts()[0].find("c (2).txt.tvo"), std::string::npos) << boxes.texts()[0];
  EXPECT_EQ(boxes.texts()[0].find("notes.txt"), std::string::npos) << boxes.texts()[0];
  ExpectEarlierUntouched();
  ASSERT_EQ(Names(temp).size(), 2u);
  const std::string decoyPlaintext = launcher->opened.at(0);

  ASSERT_EQ(Start(KG_OK, TestKey(),
                  [&](ModalScript& script, CSelvaneDlg& d) {
                    // Yes to the start's question (the recorder answers),
                    // which sends the change back with no other question.
                    script.ThenWaitFor([&] { return !d.editWatch().IsRunning(); })
                        .Then([] { Probe::Active().End(platform::ui::kIdCancel); });
                  }),
            StartupOutcome::kDialogRan);
  // One question, about the real plaintext (answered Yes: it went back).
  std::vector<std::string> asked;
  for (const std::string& text : boxes.texts()) {
    if (text.rfind("The changes to", 0) == 0) asked.push_back(text);
  }
  ASSERT_EQ(asked.size(), 1u) << ::testing::PrintToString(boxes.texts());
  EXPECT_NE(asked[0].find("'notes.txt.tvo'"), std::string::npos);
  EXPECT_EQ(DecryptedUnder(shown + "/notes.txt.tvo", TestKey()), "monday, tuesday");
  // The decoy change stays where it was, named, and its file is as it was.
  EXPECT_EQ(ReadBytes(decoyPlaintext), "shopping list, eggs");
  EXPECT_EQ(DecryptedUnder(shown + "/c (2).txt.tvo", OtherKey()), "shopping list");
  EXPECT_EQ(ReadBytes(shown + "/c.txt.tvo"), realBytes);
  bool named = false;
  for (const std::string& text : boxes.texts()) {
    if (text.find("c (2).txt.tvo") != std::string::npos && text.find("earlier run") != std::string::npos) {
      named = true;
    }
  }
  EXPECT_TRUE(named) << ::testing::PrintToString(boxes.texts());
}

}  // namespace
}  // namespace filemanager
