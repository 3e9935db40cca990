// Screenshots of the file manager's windows, English and Japanese, written to
// <build>/screenshots for a person to look at: the main dialog showing a
// folder with encrypted files, the main dialog during an encryption (progress
// and stop), and the replace and delete questions. The checks are only that
// each picture was taken and shows what it is meant to show.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "filemanager/app.h"
#include "filemanager/main_dialog.h"
#include "filemanager/questions.h"
#include "filemanager/resources/dialog_ids.h"
#include "filemanager/resources/string_ids.h"
#include "filemanager/tests/main_dialog_support.h"
#include "filemanager/text_util.h"
#include "keyglyph/icon.h"
#include "keyglyph/messages.h"
#include "platform/sys/directory.h"
#include "platform/ui/app.h"
#include "platform/ui/gtk_access.h"
#include "platform/ui/message_box.h"
#include "platform/ui/placement.h"
#include "platform/ui/string_table.h"
#include "platform/ui/test_driver.h"

#include <wx/arrstr.h>
#include <wx/control.h>
#include <wx/display.h>

namespace filemanager {
namespace {

using namespace filemanager::testing;
using platform::ui::testing::ModalScript;
using platform::ui::testing::Probe;

struct LanguageCase {
  platform::Language language;
  const char* suffix;
};

class ScreenshotsTest : public ::testing::TestWithParam<LanguageCase> {
 protected:
  ScreenshotsTest() : language(GetParam().language), dialog(&keyglyph) {
    RegisterSelvaneResources();
    data = dir.MakeDir("data");
    temp = data + "/temp";
    platform::MakePrivateFolder(temp);
    shown = dir.MakeDir("Documents");
    for (const char* folder : {"Contracts", "Photos 2025", "Taxes"}) dir.MakeDir(std::string("Documents/") + folder);
    const char* files[] = {"minutes-0412.txt", "budget.xlsx", "floor plan.pdf", "passport.png",
                           "letter.docx",      "notes.md",    "archive.zip",    "song.ogg"};
    for (const char* f : files) MakeEncryptedFile(shown + "/" + f + ".tvo", f, std::string("content of ") + f);
    dialog.SetBaseFolder(dir.path());
    dialog.SetDataFolder(data);
    dialog.SetTempFolder(temp);
    dialog.SetCurrentFolder(shown);
    dialog.SetSettingsDrive("/");
    dialog.SetFileKey(TestKey());
  }

  std::string Shot(const std::string& name) const {
    return platform::ui::testing::ScreenshotDir() + "/selvane_" + name + "_" + GetParam().suffix + ".png";
  }

  LanguageScope language;
  TempDir dir;
  MessageRecorder messages;
  FakeKeyGlyph keyglyph;
  CSelvaneDlg dialog;
  std::string data, temp, shown;
};

TEST_P(ScreenshotsTest, MainDialogWithEncryptedFiles) {
  SELV_REQUIRE_UI();
  ModalScript script;
  // First as the window opens, the list holding the focus with nothing
  // selected (no row marked, the ".." row as plain as the others).
  script.Then([&] { Probe::Active().window()->FindWindow(IDC_FOLDER_LIST)->SetFocus(); })
      .Then([&] {
        EXPECT_EQ(Probe::Active().Selection(IDC_FOLDER_LIST), -1);
        EXPECT_TRUE(Probe::Active().SaveScreenshot(Shot("main_nothing_selected")));
      });
  script.Then([&] {
    Probe::Active().SelectRow(IDC_FOLDER_LIST, 5);
    EXPECT_EQ(Probe::Active().Items(IDC_FOLDER_LIST).size(), 12u);
    EXPECT_TRUE(Probe::Active().SaveScreenshot(Shot("main")));
    // The window icon, which the test display draws no title bar for: saved
    // on its own, as large as the desktop shows it in a task list.
    EXPECT_TRUE(Probe::Active().HasIcon());
    EXPECT_TRUE(keyglyph_ui::WindowIcon(64).ConvertToImage().SaveFile(Shot("icon"), wxBITMAP_TYPE_PNG));
    Probe::Active().End(platform::ui::kIdCancel);
  });
  script.Run([&] { return dialog.DoModal(); });
  EXPECT_TRUE(script.finished()) << ::testing::PrintToString(script.problems());
}

// A folder with more files than fit, some with long names: the rows come
// sorted by name (folders first), the list scrolls, and a long name is cut
// with "…" keeping its ending visible.
TEST_P(ScreenshotsTest, CrowdedFolderWithLongNames) {
  SELV_REQUIRE_UI();
  const std::string crowded = dir.MakeDir("Crowded");
  dir.MakeDir("Crowded/zeta");
  dir.MakeDir("Crowded/Alpha");
  for (int i = 40; i > 0; --i) {
    char name[64];
    std::snprintf(name, sizeof name, "scan %02d.pdf", i);
    MakeEncryptedFile(crowded + "/" + name + ".tvo", name, "scan");
  }
  MakeEncryptedFile(crowded + "/annual-report-of-the-housing-association-2025-final-v3.pdf.tvo",
                    "annual-report-of-the-housing-association-2025-final-v3.pdf", "report");
  dialog.SetCurrentFolder(crowded);
  ModalScript script;
  script.Then([&] {
    const std::vector<std::string> items = Probe::Active().Items(IDC_FOLDER_LIST);
    ASSERT_EQ(items.size(), 44u);
    EXPECT_EQ(items[0], "..");
    EXPECT_EQ(items[1], "Alpha");
    EXPECT_EQ(items[2], "zeta");
    EXPECT_EQ(items[3], "annual-repo\u2026final-v3.pdf.tvo");
    EXPECT_EQ(items[4], "scan 01.pdf.tvo");
    EXPECT_EQ(items[43], "scan 40.pdf.tvo");
    EXPECT_TRUE(Probe::Active().SaveScreenshot(Shot("crowded")));
    Probe::Active().End(platform::ui::kIdCancel);
  });
  script.Run([&] { return dialog.DoModal(); });
  EXPECT_TRUE(script.finished()) << ::testing::PrintToString(script.problems());
}

TEST_P(ScreenshotsTest, DuringAnEncryptionWithProgressAndStop) {
  SELV_REQUIRE_UI();
  // Large enough to be caught half-way through.
  const std::string big = dir.Sub("holiday-video.mp4");
  WriteBytes(big, Pattern(24 * 1024 * 1024));
  bool taken = false;
  bool stopVisible = false;
  int progress = -1;
  std::string state;
  // Between the chunks of the drop (where each lets one event through):
  // waits for the bar to be well on its way, takes the picture, then
  // presses Stop.
  bool acted = false;
  dialog.status().SetPassHookForTesting([&] {
    Probe main(dialog.Window());
    if (acted || main.Pos(IDC_PROGRESS) < 40) return;
    acted = true;
    taken = main.SaveScreenshot(Shot("encrypting"));
    progress = main.Pos(IDC_PROGRESS);
    stopVisible = main.Visible(IDC_STOP) && main.Enabled(IDC_STOP);
    state = main.Text(IDC_STATE_TEXT);
    main.Click(IDC_STOP);
  });
  ModalScript script;
  script.Then([&] { Probe::Active().DropFiles(IDC_FOLDER_LIST, {big}); })
      .ThenWaitFor([&] { return acted && !dialog.list().IsBusy(); })
      .Then([&] {
        // Stopped: no partial file is left, the idle look is back.
        EXPECT_FALSE(Probe::Active().Visible(IDC_PROGRESS));
        Probe::Active().End(platform::ui::kIdCancel);
      });
  script.Run([&] { return dialog.DoModal(); }, std::chrono::milliseconds(60000));
  EXPECT_TRUE(script.finished()) << ::testing::PrintToString(script.problems());
  EXPECT_TRUE(taken);
  EXPECT_GE(progress, 40);
  EXPECT_TRUE(stopVisible);
  EXPECT_FALSE(state.empty());
  EXPECT_FALSE(Exists(shown + "/holiday-video.mp4.tvo"));
}

TEST_P(ScreenshotsTest, ReplaceAndDeleteQuestions) {
  SELV_REQUIRE_UI();
  const std::string again = dir.Sub("budget.xlsx");
  WriteBytes(again, "new budget");
  ASSERT_EQ(::chmod((shown + "/letter.docx.tvo").c_str(), 0444), 0);
  bool replaceShot = false, deleteShot = false;
  ModalScript script;
  script.Then([&] { Probe::Active().DropFiles(IDC_FOLDER_LIST, {again}); })
      .Then([&] {
        replaceShot = Probe::Active().SaveScreenshot(Shot("question_replace"));
        Probe::Active().Click(IDC_OVERWRITE_NO);
      })
      .Then([&] {
        const auto items = Probe::Active().Items(IDC_FOLDER_LIST);
        for (size_t i = 0; i < items.size(); ++i) {
          if (items[i] == "letter.docx.tvo") Probe::Active().SelectRow(IDC_FOLDER_LIST, static_cast<int>(i));
        }
        Probe::Active().Key(platform::ui::kVkDelete);
      })
      .Then([&] {
        deleteShot = Probe::Active().SaveScreenshot(Shot("question_delete"));
        Probe::Active().Click(IDC_DELETE_NO);
      })
      .Then([&] { Probe::Active().End(platform::ui::kIdCancel); });
  script.Run([&] { return dialog.DoModal(); });
  EXPECT_TRUE(script.finished()) << ::testing::PrintToString(script.problems());
  EXPECT_TRUE(replaceShot);
  EXPECT_TRUE(deleteShot);
  EXPECT_TRUE(Exists(shown + "/letter.docx.tvo"));
}

// The characters of a text without its white space: what a wrap keeps (it
// only breaks lines, dropping the spaces it breaks at).
std::string Ink(const wxString& text) {
  wxString ink;
  for (const wxUniChar c : text) {
    if (c != ' ' && c != '\n' && c != '\t') ink += c;
  }
  return ink.utf8_string();
}

// What a box shows of its text: the characters without white space, and the
// width of each wrapped line beside the width the text has.
struct ShownText {
  std::string ink;
  std::vector<int> lineWidths;
  int width = 0;
};

ShownText ReadShownText(wxWindow* box) {
  ShownText shown;
  auto* text = dynamic_cast<wxControl*>(box->FindWindow(platform::ui::kIdMessageBoxText));
  if (text == nullptr) return shown;
  const wxString label = text->GetLabelText();
  shown.ink = Ink(label);
  for (const wxString& line : wxSplit(label, '\n', '\0')) {
    int w = 0, h = 0;
    text->GetTextExtent(line, &w, &h);
    shown.lineWidths.push_back(w);
  }
  shown.width = text->GetClientSize().x;
  return shown;
}

// The main window and the boxes above it together, as the screen shows them.
bool SaveScreenOf(const std::vector<wxWindow*>& windows, const std::string& path) {
  wxRect area;
  for (wxWindow* w : windows) area = area.IsEmpty() ? Probe(w).ScreenRect() : area.Union(Probe(w).ScreenRect());
  area.Intersect(wxDisplay(0u).GetGeometry());
  wxImage image;
  return platform::ui::gtk::ReadScreen(area.x, area.y, area.width, area.height, &image) &&
         image.SaveFile(wxString::FromUTF8(path), wxBITMAP_TYPE_PNG);
}

// Real boxes over the main window: the notice of what an earlier run left,
// above the window it blocks, and message 2015 (Exit while a program holds a
// plaintext), wrapped within its box and shown whole in both languages.
TEST_P(ScreenshotsTest, StartUpNoticeAboveTheMainWindowAndMessage2015Wrapped) {
  SELV_REQUIRE_UI();
  WriteBytes(temp + "/minutes-0411.txt", "left by an earlier run");
  dialog.SetStartSettle(CSelvaneDlg::StartSettle::kAsk);
  const platform::ui::MessageBoxFunction recorder = platform::ui::SetMessageBoxFunction({});
  bool noticeShot = false, messageShot = false, noticeAbove = false;
  ShownText shown;
  std::chrono::steady_clock::time_point since;
  const auto painted = [&] { return std::chrono::steady_clock::now() - since > std::chrono::milliseconds(300); };
  ModalScript script;
  script.ThenWaitFor([&] { return Probe::Active().window() != dialog.Window(); })
      .Then([&] { since = std::chrono::steady_clock::now(); })
      .ThenWaitFor(painted)
      .Then([&] {
        wxWindow* notice = Probe::Active().window();
        noticeAbove = notice->GetParent() == dialog.Window() && platform::ui::IsTopmost(notice);
        noticeShot = SaveScreenOf({dialog.Window(), notice}, Shot("startup_notice"));
        Probe::Active().End(platform::ui::kIdOk);
      })
      .Then([&] {
        since = std::chrono::steady_clock::now();
        // As Exit asks it: naming the folder the plaintext stays in.
        platform::ui::MessageBoxRequest box;
        box.text = FormatText(platform::ui::LoadString(IDS_PLAINTEXT_IN_USE), {temp});
        box.caption = platform::ui::LoadString(IDS_CAPTION);
        box.icon = platform::ui::MbIcon::Warning;
        box.buttons = platform::ui::MbButtons::OkCancel;
        platform::ui::ShowMessageBox(box);
      })
      .ThenWaitFor(painted)
      .Then([&] {
        wxWindow* box = Probe::Active().window();
        shown = ReadShownText(box);
        messageShot = SaveScreenOf({dialog.Window(), box}, Shot("message_2015"));
        Probe::Active().End(platform::ui::kIdCancel);
      })
      .Then([&] {
        platform::ui::SetMessageBoxFunction(recorder);
        Probe::Active().End(platform::ui::kIdCancel);
      });
  script.Run([&] { return dialog.DoModal(); });
  platform::ui::SetMessageBoxFunction(recorder);
  EXPECT_TRUE(script.finished()) << ::testing::PrintToString(script.problems());
  EXPECT_TRUE(noticeAbove);
  EXPECT_TRUE(noticeShot);
  EXPECT_TRUE(messageShot);
  EXPECT_EQ(shown.ink, Ink(wxString::FromUTF8(FormatText(platform::ui::LoadString(IDS_PLAINTEXT_IN_USE), {temp}))));
  EXPECT_GE(shown.lineWidths.size(), 4u);
  for (const int w : shown.lineWidths) EXPECT_LE(w, shown.width);
}

// The notices that name where decrypted copies are kept, with paths as long
// as a person's real ones: each wrapped within its box with every character
// of its text and paths shown, the ones of the main window above it. The
// unreadable identity file ends the start before any window is open, so its
// box has no owner; so have the KeyGlyph window's two about a record folder
// that takes no writes (the window is the engine's, not the main one).
TEST_P(ScreenshotsTest, NoticesNamingThePlacesOfDecryptedCopies) {
  SELV_REQUIRE_UI();
  const std::string state = "/home/someone/.local/state/selvane";
  const std::string own = state + "/id-3f9c0a7e5b214d88a6c1e02b7d94f351";
  const std::string session = state + "/session-k3Vb9a";
  struct Row {
    const char* shot;
    int textId;
    std::vector<std::string> paths;
    bool overMainWindow;
    platform::ui::MbIcon icon = platform::ui::MbIcon::Warning;
  };
  const Row rows[] = {
      {"message_2092", IDS_DATA_FOLDER_ID_UNREADABLE, {"/media/someone/STICK/selv/.selvane-id", state}, false,
       platform::ui::MbIcon::Error},
      {"message_2093", IDS_LEGACY_PLAINTEXT_FOLDER, {state + "/uuid-4E1A-9C07-6b2f0d93a1c85e47", own}, true},
      {"message_2094", IDS_KEPT_FOR_OTHER_DATA_FOLDER, {own}, true},
      {"message_2095", IDS_SESSION_OWN_PLACE, {"/media/someone/STICK/selv/.selvane-id", session}, false},
      {"message_2096", IDS_PLAINTEXT_IN_USE_SESSION, {session}, true},
      {"message_2098", IDS_SESSION_FOLDERS_LEFT, {session + "\n" + state + "/session-Q7cX2b"}, false},
      {"message_2099", IDS_OPEN_FOLDER_FAILED,
       {"Quarterly report (final, reviewed).xlsx", own, platform::ui::LoadString(IDS_REASON_NO_MEMORY)}, true,
       platform::ui::MbIcon::Error},
      {"message_2099_unsafe", IDS_OPEN_FOLDER_FAILED,
       {"Quarterly report (final, reviewed).xlsx", own,
        FormatText(platform::ui::LoadString(IDS_REASON_UNSAFE_PLACE),
                   {"/home/someone/.local/state", platform::ui::LoadString(IDS_UNSAFE_WRITABLE)})},
       true, platform::ui::MbIcon::Error},
      {"message_2111", IDS_STATE_PLACE_UNSAFE,
       {state, "/srv/shared/someone/.local/state", platform::ui::LoadString(IDS_UNSAFE_OWNER)}, false,
       platform::ui::MbIcon::Error},
      // The KeyGlyph window's, on a stick that takes no writes.
      {"message_5126", IDS_KG_RECORD_NOT_WRITABLE, {"/media/someone/STICK/selv"}, false, platform::ui::MbIcon::Error},
      {"message_5127", IDS_KG_ATTEMPT_NOT_RECORDED, {"/media/someone/STICK/selv"}, false},
  };
  RegisterKeyGlyphStrings();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.shot);
    const std::string text = FormatText(platform::ui::LoadString(row.textId), row.paths);
    bool shot = false, above = false;
    ShownText shown;
    std::chrono::steady_clock::time_point since;
    const auto show = [&](wxWindow* owner) {
      platform::ui::MessageBoxRequest box;
      box.owner = owner;
      box.text = text;
      box.caption = platform::ui::LoadString(IDS_CAPTION);
      box.icon = row.icon;
      since = std::chrono::steady_clock::now();
      return platform::ui::ShowMessageBox(box);
    };
    const platform::ui::MessageBoxFunction recorder = platform::ui::SetMessageBoxFunction({});
    ModalScript script;
    if (row.overMainWindow) script.Then([&] { show(dialog.Window()); });
    script.ThenWaitFor([&] { return std::chrono::steady_clock::now() - since > std::chrono::milliseconds(300); })
        .Then([&] {
          wxWindow* box = Probe::Active().window();
          shown = ReadShownText(box);
          if (row.overMainWindow) {
            above = box->GetParent() == dialog.Window() && platform::ui::IsTopmost(box);
            shot = SaveScreenOf({dialog.Window(), box}, Shot(row.shot));
          } else {
            above = true;
            shot = SaveScreenOf({box}, Shot(row.shot));
          }
          Probe::Active().End(platform::ui::kIdOk);
        });
    if (row.overMainWindow) script.Then([&] { Probe::Active().End(platform::ui::kIdCancel); });
    if (row.overMainWindow) {
      script.Run([&] { return dialog.DoModal(); });
    } else {
      script.Run([&] { return show(nullptr); });
    }
    platform::ui::SetMessageBoxFunction(recorder);
    EXPECT_TRUE(script.finished()) << ::testing::PrintToString(script.problems());
    EXPECT_TRUE(shot);
    EXPECT_TRUE(above);
    EXPECT_EQ(shown.ink, Ink(wxString::FromUTF8(text)));
    for (const std::string& path : row.paths) {
      for (std::size_t from = 0, to; from <= path.size(); from = to + 1) {
        // A field of several lines is shown a line at a time.
        to = std::min(path.find('\n', from), path.size());
        const std::string line = path.substr(from, to - from);
        EXPECT_NE(shown.ink.find(Ink(wxString::FromUTF8(line))), std::string::npos) << line;
      }
    }
    for (const int w : shown.lineWidths) EXPECT_LE(w, shown.width);
  }
}

INSTANTIATE_TEST_SUITE_P(Languages, ScreenshotsTest,
                         ::testing::Values(LanguageCase{platform::Language::English, "en"},
                                           LanguageCase{platform::Language::Japanese, "ja"}),
                         [](const auto& info) { return std::string(info.param.suffix); });

}  // namespace
}  // namespace filemanager
