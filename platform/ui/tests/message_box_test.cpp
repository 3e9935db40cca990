// The default message box: however short its text, the box is wide enough for
// its whole caption (a one-word text once cut "Warning!" to "W...").
#include "platform/ui/message_box.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include <wx/font.h>
#include <wx/window.h>

#include "platform/sys/language.h"
#include "platform/ui/test_driver.h"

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

}  // namespace
}  // namespace platform::ui
