// One editor per data folder: the first start holds the folder's lock while
// its main dialog runs; a second start on the same folder is told, in the
// language of the locale, that the editor is already running there, and ends
// without touching the folder or its recovery file.
#include "editor/startup.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "editor/resources/ids.h"
#include "editor/resources/resources.h"
#include "editor/screen_names.h"
#include "editor/tests/editor_test_support.h"
#include "platform/sys/language.h"
#include "platform/sys/single_instance.h"
#include "platform/ui/string_table.h"
#include "platform/ui/test_driver.h"

namespace editor {
namespace {

namespace fs = std::filesystem;
using platform::SingleInstanceLock;
using platform::ui::kIdOk;
using platform::ui::testing::MessageBoxRecorder;
using platform::ui::testing::ModalScript;
using platform::ui::testing::Probe;
using test::ScratchFolder;

class EditorStartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SELV_REQUIRE_UI();
    RegisterEditorResources();
    fs::create_directories(scratch_.In("selv"));
  }
  void TearDown() override { platform::SetCurrentLanguage(platform::Language::English); }
  std::string Data() const { return scratch_.In("selv") + "/"; }

  // Runs the editor on the folder with the steps on its windows; empty when
  // it never ran.
  std::optional<EditorRun> RunEditorWith(ModalScript& script) {
    std::optional<EditorRun> run;
    script.Run([&] {
      run = RunEditor(Data());
      return 0;
    });
    return run;
  }

  // The one message shown holds words (hand-written, not from the table)
  // under the program's caption.
  static void ExpectOneMessageSaying(const MessageBoxRecorder& boxes, const char* words) {
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_NE(boxes.boxes()[0].text.find(words), std::string::npos) << boxes.boxes()[0].text;
    EXPECT_EQ(boxes.boxes()[0].caption.value_or(""), "sigil_crafter3");
  }

  ScratchFolder scratch_{"startup"};
};

TEST_F(EditorStartupTest, ASecondEditorOnTheFolderIsToldAndEnds) {
  // The first editor's recovery file, which the second must leave alone.
  std::ofstream(Data() + kRecoveryFileName) << "first editor's work";
  SingleInstanceLock first;
  ASSERT_TRUE(first.Acquire(Data(), SingleInstanceLock::kEditorKind));
  const struct {
    platform::Language lang;
    const char* words;  // hand-written, not from the table
  } cases[] = {{platform::Language::English, "already running on this data folder"},
               {platform::Language::Japanese, "このデータフォルダではすでにエディタが動作しています"}};
  for (const auto& c : cases) {
    platform::SetCurrentLanguage(c.lang);
    MessageBoxRecorder boxes;
    EXPECT_EQ(RunEditor(Data()), EditorRun::kAlreadyRunning);
    ExpectOneMessageSaying(boxes, c.words);
  }
  EXPECT_EQ(fs::file_size(Data() + kRecoveryFileName), 19u);
}

TEST_F(EditorStartupTest, TheFirstEditorHoldsTheFolderWhileItRuns) {
  MessageBoxRecorder boxes;
  ModalScript script;
  script.Then([&] {
    EXPECT_NE(Probe::Active().dialog(), nullptr);  // the main dialog is open
    SingleInstanceLock second;
    errno = 0;
    EXPECT_FALSE(second.Acquire(Data(), SingleInstanceLock::kEditorKind));
    EXPECT_EQ(errno, EWOULDBLOCK);
    // The file manager's own lock on the same folder is another lock.
    SingleInstanceLock file_manager;
    EXPECT_TRUE(file_manager.Acquire(Data()));
    Probe::Active().CloseBox();
  });
  const std::optional<EditorRun> run = RunEditorWith(script);
  EXPECT_TRUE(script.finished());
  EXPECT_EQ(run, EditorRun::kRan);
  EXPECT_TRUE(boxes.texts().empty());
  SingleInstanceLock after;
  EXPECT_TRUE(after.Acquire(Data(), SingleInstanceLock::kEditorKind));  // released at the end
}

TEST_F(EditorStartupTest, WithoutALockTheEditorSaysSoAndLeavesTheRecoveryFileAlone) {
  // A lock file that is a link cannot be opened as the lock: no editor can
  // tell whether another runs. The recovery file may be a live editor's.
  std::ofstream(Data() + kRecoveryFileName) << "first editor's work";
  const std::string lock_path = Data() + SingleInstanceLock::LockFileName(SingleInstanceLock::kEditorKind);
  fs::create_symlink(scratch_.In("elsewhere"), lock_path);
  const struct {
    platform::Language lang;
    const char* words;  // hand-written, not from the table
  } cases[] = {{platform::Language::English, "without a recovery file"},
               {platform::Language::Japanese, "回復ファイルを使わずに動作します"}};
  for (const auto& c : cases) {
    platform::SetCurrentLanguage(c.lang);
    MessageBoxRecorder boxes;
    ModalScript script;
    script.Then([&] {
      EXPECT_NE(Probe::Active().dialog(), nullptr);  // the main dialog, no recovery question
      Probe::Active().CloseBox();
    });
    const std::optional<EditorRun> run = RunEditorWith(script);
    EXPECT_TRUE(script.finished());
    EXPECT_EQ(run, EditorRun::kRan);
    ExpectOneMessageSaying(boxes, c.words);
  }
  EXPECT_EQ(fs::file_size(Data() + kRecoveryFileName), 19u);
  EXPECT_FALSE(fs::exists(scratch_.In("elsewhere")));
}

TEST_F(EditorStartupTest, SecondEditorMessageScreenshots) {
  SingleInstanceLock first;
  ASSERT_TRUE(first.Acquire(Data(), SingleInstanceLock::kEditorKind));
  for (platform::Language lang : {platform::Language::English, platform::Language::Japanese}) {
    platform::SetCurrentLanguage(lang);
    const std::string tag = lang == platform::Language::Japanese ? "ja" : "en";
    ModalScript script;
    script.Then([&] {
      Probe box = Probe::Active();
      EXPECT_EQ(box.Title(), "sigil_crafter3");
      EXPECT_EQ(box.Text(platform::ui::kIdMessageBoxText), platform::ui::LoadString(IDS_ALREADY_RUNNING, lang));
      EXPECT_TRUE(box.SaveScreenshot(platform::ui::testing::ScreenshotDir() + "/editor_second_editor_" + tag + ".png"));
      box.End(kIdOk);
    });
    const std::optional<EditorRun> run = RunEditorWith(script);
    EXPECT_TRUE(script.finished());
    EXPECT_EQ(run, EditorRun::kAlreadyRunning);
  }
}

}  // namespace
}  // namespace editor
