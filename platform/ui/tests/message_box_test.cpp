// The default message box: however short its text, the box is wide enough for
// its whole caption (a one-word text once cut "Warning!" to "W..."); however
// long, it is shown whole within a share of the screen; and it belongs to the
// window it blocks.
#include "platform/ui/message_box.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include <wx/arrstr.h>
#include <wx/control.h>
#include <wx/display.h>
#include <wx/font.h>
#include <wx/window.h>

#include "platform/sys/language.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/gtk_access.h"
#include "platform/ui/placement.h"
#include "platform/ui/test_driver.h"
#include "platform/ui/text_wrap.h"

namespace platform::ui {
namespace {

using testing::ModalScript;
using testing::Probe;

TEST(DefaultMessageBox, IsAtLeastAsWideAsItsCaption) {
  SELV_REQUIRE_UI();
  const struct {
    const char* caption;
    const char* text;
    MbIcon icon;
  } cases[] = {
      {"Warning! The screen could not be saved", "Ok?", MbIcon::None},
      {"This application for the same folder is already running", "!", MbIcon::Warning},
      {"シンボル画面を保存できませんでした（警告）", "はい", MbIcon::Error},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.caption);
    MessageBoxRequest r;
    r.text = c.text;
    r.caption = std::string(c.caption);
    r.icon = c.icon;
    ModalScript script;
    script.Then([&] {
      Probe box = Probe::Active();
      wxWindow* w = box.window();
      ASSERT_NE(w, nullptr);
      // The caption measured by the toolkit in the box's font, plain and bold.
      const wxFont bold = w->GetFont().Bold();
      int plain_w = 0, bold_w = 0, h = 0;
      w->GetTextExtent(wxString::FromUTF8(c.caption), &plain_w, &h);
      w->GetTextExtent(wxString::FromUTF8(c.caption), &bold_w, &h, nullptr, nullptr, &bold);
      EXPECT_GE(box.ClientSize().x, std::max(plain_w, bold_w));
      EXPECT_EQ(box.Title(), c.caption);
      box.End(kIdOk);
    });
    script.Run([&] { return ShowDefaultMessageBox(r); });
    EXPECT_TRUE(script.finished());
  }
}

// The main window of both programs stays above all others and has no owner.
// A box or dialog opened without an owner while it shows belongs to it (the
// desktop is told so) and is kept in its band, so that no window manager can
// put the box below the window it blocks; under an ordinary window the box
// belongs to it without being kept on top.
TEST(DefaultMessageBox, WithoutAnOwnerBelongsToTheActiveWindowAndStaysInItsBand) {
  SELV_REQUIRE_UI();
  static constexpr ControlTemplate kControls[] = {
      {kIdOk, ControlKind::PushButton, "OK", 7, 7, 50, 14, kCtlDefault},
  };
  static constexpr DialogTemplate kOnTop{200, 100, "Tahoma", 8, "Main", kControls, kDlgSysMenu | kDlgTopmost};
  static constexpr DialogTemplate kPlain{200, 100, "Tahoma", 8, "Main", kControls, kDlgSysMenu};
  static constexpr DialogTemplate kQuestion{120, 40, "Tahoma", 8, "Question", kControls, kDlgSysMenu};
  const struct {
    const DialogTemplate* main;
    bool box;  // a message box, else a dialog
  } cases[] = {{&kOnTop, true}, {&kOnTop, false}, {&kPlain, true}, {&kPlain, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.main == &kOnTop ? "always on top, " : "ordinary, ") + (c.box ? "box" : "dialog"));
    Dialog main(c.main);
    main.SetNoOwner(true);
    Dialog question(&kQuestion);
    wxWindow* owner = nullptr;
    wxWindow* transient = nullptr;
    bool on_top = false;
    ModalScript script;
    script
        .Then([&] {
          if (c.box) {
            MessageBoxRequest r;
            r.text = "Three files were kept.";
            ShowDefaultMessageBox(r);
          } else {
            question.DoModal();
          }
        })
        .Then([&] {
          wxWindow* w = Probe::Active().window();
          ASSERT_NE(w, main.Window());
          owner = w->GetParent();
          transient = gtk::TransientParent(w);
          on_top = IsTopmost(w);
          Probe::Active().End(kIdOk);
        })
        .Then([&] { Probe::Active().End(kIdOk); });
    script.Run([&] { return main.DoModal(); });
    EXPECT_TRUE(script.finished()) << ::testing::PrintToString(script.problems());
    EXPECT_NE(owner, nullptr);
    EXPECT_EQ(transient, owner);
    EXPECT_EQ(on_top, c.main == &kOnTop);
  }
}

// Japanese has no spaces between words: a long message is broken between
// characters (never before a closing mark), the box stays within its share of
// the screen, and every character is on a line that the text control shows
// whole. A path too long for a line is broken too.
TEST(DefaultMessageBox, LongJapaneseMessageWrapsAndShowsEveryCharacter) {
  SELV_REQUIRE_UI();
  platform::SetCurrentLanguage(Language::Japanese);
  const std::string path =
      "/media/stick/selv/temp/open-8f3k2q/"
      "kaigi-no-gijiroku-2025-nen-shigatsu-juuninichi-saishuuban-kakuteiban-tsuika-shiryou.txt";
  const std::string given =
      "別のプログラムがファイルを編集中のため、一時フォルダの平文ファイルを削除できません。終了しますか？"
      "平文ファイルは一時フォルダに残ります。次回このプログラムを起動したとき、どのプログラムもそのファイルを開いて"
      "いなければ、変更された平文ファイルは暗号化して戻すかどうかを確認し、変更されていないものは削除します。その横に"
      "保存されたファイルは残し、お知らせします。「" + path + "」";
  MessageBoxRequest r;
  r.text = given;
  r.caption = std::string("Selvane");
  r.icon = MbIcon::Warning;
  r.buttons = MbButtons::OkCancel;
  wxString shown;
  std::vector<int> line_widths;
  int text_width = 0;
  wxRect text_rect;
  wxSize client;
  std::string probed;
  ModalScript script;
  script.Then([&] {
    Probe box = Probe::Active();
    auto* text = dynamic_cast<wxControl*>(box.window()->FindWindow(kIdMessageBoxText));
    ASSERT_NE(text, nullptr);
    shown = text->GetLabelText();
    for (const wxString& line : wxSplit(shown, '\n', '\0')) {
      int w = 0, h = 0;
      text->GetTextExtent(line, &w, &h);
      line_widths.push_back(w);
    }
    text_width = text->GetClientSize().x;
    text_rect = text->GetRect();
    client = box.ClientSize();
    probed = box.Text(kIdMessageBoxText);
    EXPECT_TRUE(box.SaveScreenshot(testing::ScreenshotDir() + "/message_box_long_japanese.png"));
    box.End(kIdOk);
  });
  script.Run([&] { return ShowDefaultMessageBox(r); });
  platform::SetCurrentLanguage(Language::English);
  EXPECT_TRUE(script.finished());

  wxString joined = shown;
  joined.Replace("\n", "");
  EXPECT_EQ(joined.utf8_string(), given);
  EXPECT_EQ(probed, given);
  EXPECT_GE(line_widths.size(), 5u);
  for (const int w : line_widths) EXPECT_LE(w, text_width);
  for (const wxString& line : wxSplit(shown, '\n', '\0')) {
    ASSERT_FALSE(line.empty());
    EXPECT_FALSE(NeverStartsALine(static_cast<char32_t>(line[0].GetValue()))) << line.utf8_string();
  }
  EXPECT_TRUE(wxRect(wxPoint(0, 0), client).Contains(text_rect));
  const wxRect screen = wxDisplay(0u).GetClientArea();
  EXPECT_LE(client.x, screen.width * 3 / 5);
}

}  // namespace
}  // namespace platform::ui
