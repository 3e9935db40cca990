#include "platform/ui/message_box.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <vector>

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/clntdata.h>
#include <wx/dialog.h>
#include <wx/display.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "platform/sys/language.h"
#include "platform/ui/app.h"
#include "platform/ui/font.h"
#include "platform/ui/gtk_access.h"
#include "platform/ui/keys.h"
#include "platform/ui/placement.h"
#include "platform/ui/string_table.h"
#include "platform/ui/text_wrap.h"

namespace platform::ui {
namespace {
std::mutex g_mutex;
MessageBoxFunction g_function;


struct ButtonSpec {
  int id;
  const char* english;
  const char* japanese;
};

std::u32string ToUtf32(const wxString& s) {
  std::u32string out;
  out.reserve(s.length());
  for (const wxUniChar c : s) out.push_back(static_cast<char32_t>(c.GetValue()));
  return out;
}

wxString FromUtf32(const std::u32string& s) {
  wxString out;
  for (const char32_t c : s) out += wxUniChar(static_cast<wxUint32>(c));
  return out;
}

// The work area of the screen that shows the owner (the first screen
// without one).
wxRect WorkAreaFor(wxWindow* owner) {
  int index = owner ? wxDisplay::GetFromWindow(owner) : wxNOT_FOUND;
  if (index == wxNOT_FOUND) index = 0;
  return wxDisplay(static_cast<unsigned>(index)).GetClientArea();
}

std::vector<ButtonSpec> ButtonsOf(MbButtons buttons) {
  const ButtonSpec ok{kIdOk, "OK", "OK"};
  const ButtonSpec cancel{kIdCancel, "Cancel", "キャンセル"};
  const ButtonSpec yes{kIdYes, "&Yes", "はい(&Y)"};
  const ButtonSpec no{kIdNo, "&No", "いいえ(&N)"};
  switch (buttons) {
    case MbButtons::Ok: return {ok};
    case MbButtons::OkCancel: return {ok, cancel};
    case MbButtons::YesNo: return {yes, no};
  }
  return {ok};
}

// The default box: a dialog of our own rather than the toolkit's native
// message dialog, so that its keys pass through the keyboard filters and its
// Enter and Escape keys behave like those of the other dialogs.
class MessageBoxWindow : public wxDialog {
 public:
  MessageBoxWindow(const MessageBoxRequest& r, bool japanese)
      : wxDialog(r.owner, wxID_ANY, Caption(r, japanese), wxDefaultPosition, wxDefaultSize, StyleOf(r)),
        buttons_(r.buttons) {
    const wxFont font = ResolveFont(japanese ? "MS UI Gothic" : "Tahoma", 9);
    SetFont(font);
    auto* top = new wxBoxSizer(wxHORIZONTAL);
    wxArtID art;
    switch (r.icon) {
      case MbIcon::Warning: art = wxART_WARNING; break;
      case MbIcon::Error: art = wxART_ERROR; break;
      case MbIcon::Information: art = wxART_INFORMATION; break;
      case MbIcon::None: break;
    }
    if (!art.empty()) {
      top->Add(new wxStaticBitmap(this, wxID_ANY, wxArtProvider::GetBitmap(art, wxART_MESSAGE_BOX)), 0,
               wxALL | wxALIGN_TOP, 12);
    }
    // No wider than a share of the screen, whatever the text: the text is
    // broken into lines that fit (also where it has no spaces), so that it
    // is shown whole.
    const int widest = WorkAreaFor(r.owner).width * 3 / 5;
    const int icon_room = art.empty() ? 0 : wxArtProvider::GetSizeHint(wxART_MESSAGE_BOX).x + 24;
    const int text_width = std::max(FromDIP(120), std::min(FromDIP(480), widest - icon_room - 24));
    const wxString given = wxString::FromUTF8(r.text);
    const std::u32string wrapped = WrapText(ToUtf32(given), text_width, [this](const std::u32string& line) {
      int w = 0, h = 0;
      GetTextExtent(FromUtf32(line), &w, &h);
      return w;
    });
    auto* text = new wxStaticText(this, kIdMessageBoxText, wxString());
    // Shown as it is: an "&" is a character here, never a mnemonic.
    text->SetLabelText(FromUtf32(wrapped));
    // The text as given, without the line breaks of the wrap (the test
    // driver reads it).
    text->SetClientObject(new wxStringClientData(given));
    top->Add(text, 1, wxALL | wxALIGN_CENTER_VERTICAL, 12);

    auto* row = new wxBoxSizer(wxHORIZONTAL);
    for (const ButtonSpec& b : ButtonsOf(r.buttons)) {
      auto* button = new wxButton(this, b.id, wxString::FromUTF8(japanese ? b.japanese : b.english));
      button->SetMinSize(wxSize(FromDIP(80), -1));
      row->Add(button, 0, wxLEFT | wxRIGHT, 4);
      if (!first_) first_ = button;
    }
    auto* all = new wxBoxSizer(wxVERTICAL);
    all->Add(top, 1, wxEXPAND);
    all->Add(row, 0, wxALIGN_CENTER | wxBOTTOM | wxLEFT | wxRIGHT, 10);
    // A box is at least as wide as its title needs, so that a short text
    // never cuts the caption down to its first letter.
    all->SetMinSize(wxSize(std::min(TitleWidth(GetTitle()), widest), -1));
    SetSizerAndFit(all);
    if (first_) {
      first_->SetDefault();
      first_->SetFocus();
    }

    Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) { EndModal(e.GetId()); });
    Bind(wxEVT_CHAR_HOOK, &MessageBoxWindow::OnCharHook, this);
    Bind(wxEVT_CLOSE_WINDOW, &MessageBoxWindow::OnCloseEvent, this);
    // The toolkit settles the box's size only when it shows it; the box
    // cannot be resized by the user, so every size it takes is centred again.
    Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
      e.Skip();
      CentreOnOwner();
    });
    CentreOnOwner();
  }

  // The caption in the title bar's (bold) face of the box's font, with room
  // for the window menu and the close box beside it.
  int TitleWidth(const wxString& title) const {
    const wxFont bold = GetFont().Bold();
    int w = 0, h = 0;
    GetTextExtent(title, &w, &h, nullptr, nullptr, &bold);
    return w + FromDIP(96);
  }

  void CentreOnOwner() {
    if (GetParent()) {
      CentreOnParent();
    } else {
      Centre();
    }
  }

 private:
  static wxString Caption(const MessageBoxRequest& r, bool japanese) {
    if (r.caption) return wxString::FromUTF8(*r.caption);
    return wxString::FromUTF8(japanese ? "エラー" : "Error");
  }

  static long StyleOf(const MessageBoxRequest& r) {
    long style = wxCAPTION;
    if (r.buttons != MbButtons::YesNo) style |= wxSYSTEM_MENU | wxCLOSE_BOX;
    if (r.topmost) style |= wxSTAY_ON_TOP;
    if (!r.owner) style |= wxDIALOG_NO_PARENT;
    return style;
  }

  // Escape and the close box: OK for a box with OK alone, Cancel for a box
  // with Cancel; nothing for Yes/No.
  int EscapeResult() const {
    switch (buttons_) {
      case MbButtons::Ok: return kIdOk;
      case MbButtons::OkCancel: return kIdCancel;
      case MbButtons::YesNo: return 0;
    }
    return 0;
  }

  void OnCharHook(wxKeyEvent& e) {
    const int vk = VirtualKeyFromToolkit(e.GetKeyCode());
    if (vk == kVkReturn) {
      auto* b = dynamic_cast<wxButton*>(gtk::FocusedChild(this));
      if (b && b->GetParent() == this) {
        EndModal(b->GetId());
      } else if (first_) {
        EndModal(first_->GetId());
      }
      return;
    }
    if (vk == kVkEscape) {
      if (const int r = EscapeResult()) EndModal(r);
      return;
    }
    e.Skip();
  }

  void OnCloseEvent(wxCloseEvent& e) {
    const int r = EscapeResult();
    if (r != 0) {
      EndModal(r);
    } else if (e.CanVeto()) {
      e.Veto();
    } else {
      EndModal(kIdNo);
    }
  }

  MbButtons buttons_;
  wxButton* first_ = nullptr;
};

}  // namespace

int ShowDefaultMessageBox(const MessageBoxRequest& given) {
  // A box belongs to a window of the program even when its caller named
  // none, and stays in that window's band: a box below an always-on-top
  // window that it blocks could not be reached.
  MessageBoxRequest request = given;
  if (!request.owner) request.owner = ProgramActiveWindow();
  if (InTopmostBand(request.owner)) request.topmost = true;
  MessageBoxWindow box(request, platform::IsJapanese());
  ModalScope scope(&box);
  const int result = box.ShowModal();
  switch (result) {
    case kIdOk:
    case kIdCancel:
    case kIdYes:
    case kIdNo:
      return result;
    default:
      return request.buttons == MbButtons::YesNo ? kIdNo : kIdCancel;
  }
}

int ShowMessageBox(const MessageBoxRequest& request) {
  MessageBoxFunction fn;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    fn = g_function;
  }
  return fn ? fn(request) : ShowDefaultMessageBox(request);
}

MessageBoxFunction SetMessageBoxFunction(MessageBoxFunction fn) {
  std::lock_guard<std::mutex> lock(g_mutex);
  std::swap(g_function, fn);
  return fn;
}

int ShowMessageBoxById(wxWindow* owner, int text_id, int caption_id, MbIcon icon, MbButtons buttons,
                       bool topmost) {
  MessageBoxRequest r;
  r.owner = owner;
  r.text = LoadString(text_id);
  if (caption_id != 0) r.caption = LoadString(caption_id);
  r.icon = icon;
  r.buttons = buttons;
  r.topmost = topmost;
  return ShowMessageBox(r);
}

FileErrorReporter MessageBoxFileErrorReporter(int caption_id) {
  return [caption_id](const FileError&, const std::string& text) {
    if (!IsUiThread()) {
      std::fprintf(stderr, "%s\n", text.c_str());
      return;
    }
    MessageBoxRequest r;
    r.owner = TopModalWindow();
    r.text = text;
    if (caption_id != 0) r.caption = LoadString(caption_id);
    r.icon = MbIcon::Error;
    r.buttons = MbButtons::Ok;
    ShowMessageBox(r);
  };
}

FileErrorBoxes::FileErrorBoxes(int caption_id)
    : previous_(SetFileErrorReporter(MessageBoxFileErrorReporter(caption_id))) {}

FileErrorBoxes::~FileErrorBoxes() { SetFileErrorReporter(previous_); }

}  // namespace platform::ui
