/*
 * Shows message boxes and item questions with words from the string table. The box functions each
 * fill a request and hand it to the window layer. The question dialogs share one base that works
 * from a list of button ids and results: it fetches the message when the window opens and ends the
 * dialog with the result paired with the clicked button. The item therefore has to be set before
 * the dialog opens.
 */
#include "filemanager/question_dialogs.h"

#include <wx/app.h>
#include <wx/artprov.h>
#include <wx/window.h>

#include "filemanager/resources/string_ids.h"
#include "filemanager/text_util.h"
#include "platform/ui/app.h"
#include "platform/ui/message_box.h"
#include "platform/ui/string_table.h"

namespace filemanager {

int ShowMessageBox(unsigned textId, unsigned captionId, unsigned type) {
  platform::ui::MessageBoxRequest request;
  // Owned by the innermost open window (the main dialog once it runs); none
  // during start-up.
  request.owner = platform::ui::TopModalWindow();
  request.text = platform::ui::LoadString(static_cast<int>(textId));
  if (captionId != 0) request.caption = platform::ui::LoadString(static_cast<int>(captionId));
  // The low four bits choose the buttons and the next four the icon: MB_YESNO | MB_ICONWARNING is
  // 0x34, which splits into 0x04 and 0x30. A button value without a case gets a lone OK.
  switch (type & 0x0F) {
    case MB_OKCANCEL: request.buttons = platform::ui::MbButtons::OkCancel; break;
    case MB_YESNO: request.buttons = platform::ui::MbButtons::YesNo; break;
    default: request.buttons = platform::ui::MbButtons::Ok; break;
  }
  switch (type & 0xF0) {
    case MB_ICONERROR: request.icon = platform::ui::MbIcon::Error; break;
    case MB_ICONWARNING: request.icon = platform::ui::MbIcon::Warning; break;
    case MB_ICONINFORMATION: request.icon = platform::ui::MbIcon::Information; break;
    default: request.icon = platform::ui::MbIcon::None; break;
  }
  return platform::ui::ShowMessageBox(request);
}

void ShowNamedErrorMessage(unsigned textId, const std::string& name) {
  platform::ui::MessageBoxRequest request;
  request.owner = platform::ui::TopModalWindow();
  // Only the opening quote is added here, so the text of textId has to bring the closing one.
  request.text = "'" + DisplayText(name) + platform::ui::LoadString(static_cast<int>(textId));
  request.caption = platform::ui::LoadString(IDS_CAPTION);
  request.buttons = platform::ui::MbButtons::Ok;
  request.icon = platform::ui::MbIcon::Error;
  platform::ui::ShowMessageBox(request);
}

void ShowFormattedErrorMessage(unsigned textId, const std::vector<std::string>& args) {
  std::vector<std::string> shown;
  // Only the arguments go through DisplayText; the text with the placeholders reaches FormatText
  // as loaded.
  for (const std::string& arg : args) shown.push_back(DisplayText(arg));
  const std::string text = FormatText(platform::ui::LoadString(static_cast<int>(textId)), shown);
  platform::ui::MessageBoxRequest request;
  request.owner = platform::ui::TopModalWindow();
  request.text = text;
  request.caption = platform::ui::LoadString(IDS_CAPTION);
  request.buttons = platform::ui::MbButtons::Ok;
  request.icon = platform::ui::MbIcon::Error;
  platform::ui::ShowMessageBox(request);
}

// messageId is the id of the template's control that takes the text, not of a string. The order of
// buttons matters, since OnInitDialog gives the first one Enter and the focus.
CQuestionDialog::CQuestionDialog(int templateId, int messageId, std::vector<Button> buttons, wxWindow* parent)
    : Dialog(templateId, parent), m_messageId(messageId), m_buttons(std::move(buttons)) {}

bool CQuestionDialog::OnInitDialog() {
  SetItemBitmap(IDC_QUESTION_ICON, wxArtProvider::GetBitmap(wxART_QUESTION, wxART_MESSAGE_BOX));
  // Message() is asked at each opening, so a reused dialog shows the item set last.
  SetItemText(m_messageId, Message());
  // The first button answers Enter.
  if (!m_buttons.empty()) {
    SetDefaultButton(m_buttons.front().id);
    SetFocusItem(m_buttons.front().id);
  }
  return true;
}

void CQuestionDialog::OnCommand(int id, platform::ui::Notify code) {
  if (code == platform::ui::Notify::Clicked) {
    for (const Button& b : m_buttons) {
      if (b.id == id) {
        // The return below keeps an answered click from the base class, which gets every other
        // command.
        EndDialog(b.result);
        return;
      }
    }
  }
  Dialog::OnCommand(id, code);
}

CChkLongFileName::CChkLongFileName(wxWindow* parent)
    : CQuestionDialog(IDD_LONG_NAME, IDC_CONTINUE_MESSAGE,
                      {{IDC_CONTINUE, CONFIRM_YES}, {IDC_CONTINUE_ALL, CONFIRM_ALL}, {IDC_CONTINUE_CANCEL, CONFIRM_CANCEL}},
                      parent) {}

// Uses the control ids of the long-name dialog with another template. Neither dialog has a button
// for CONFIRM_NO.
CDirAttributeChkDlg::CDirAttributeChkDlg(wxWindow* parent)
    : CQuestionDialog(IDD_INACCESSIBLE, IDC_CONTINUE_MESSAGE,
                      {{IDC_CONTINUE, CONFIRM_YES}, {IDC_CONTINUE_ALL, CONFIRM_ALL}, {IDC_CONTINUE_CANCEL, CONFIRM_CANCEL}},
                      parent) {}

CCreateDirDlg::CCreateDirDlg(wxWindow* parent)
    : CQuestionDialog(IDD_CREATE_DIR, IDC_CREATE_MESSAGE,
                      {{IDC_CREATE_YES, CONFIRM_YES},
                       {IDC_CREATE_ALL, CONFIRM_ALL},
                       {IDC_CREATE_NO, CONFIRM_NO},
                       {IDC_CREATE_CANCEL, CONFIRM_CANCEL}},
                      parent) {}

// Yes is first in the list, so Enter confirms the deletion.
CDeleteFileChkDlg::CDeleteFileChkDlg(wxWindow* parent)
    : CQuestionDialog(IDD_DELETE_FILE, IDC_DELETE_MESSAGE,
                      {{IDC_DELETE_YES, CONFIRM_YES},
                       {IDC_DELETE_ALL, CONFIRM_ALL},
                       {IDC_DELETE_NO, CONFIRM_NO},
                       {IDC_DELETE_CANCEL, CONFIRM_CANCEL}},
                      parent) {}

bool OverwriteDlg::OnInitDialog() {
  const bool done = CQuestionDialog::OnInitDialog();
  if (!m_question.NamesFolder()) return done;
  // Four lines more: the folder's, which a long path wraps over two or
  // three, and the longer name line a wrap may leave; two more for the
  // line that says the folder's stick or share was attached again.
  const int more = DialogUnitsToPixelsY(m_question.SaysAttachedAgain() ? 48 : 32);
  // A line counts as 8 dialog units, so the growth is four lines (32) or six (48), already
  // converted to pixels for the moves below.
  const platform::ui::Rect message = ItemRect(IDC_OVERWRITE_MESSAGE);
  MoveItem(IDC_OVERWRITE_MESSAGE, message.x, message.y, message.w, message.h + more);
  // Buttons and client area take the same growth as the message, which keeps the gaps of the
  // template. A button left out of this list would stay at its old height.
  for (const int id : {IDC_OVERWRITE_YES, IDC_OVERWRITE_ALL, IDC_OVERWRITE_NO, IDC_OVERWRITE_CANCEL}) {
    const platform::ui::Rect button = ItemRect(id);
    MoveItem(id, button.x, button.y + more);
  }
  const wxSize client = ClientSize();
  Window()->SetClientSize(client.GetWidth(), client.GetHeight() + more);
  return done;
}

OverwriteDlg::OverwriteDlg(wxWindow* parent)
    : CQuestionDialog(IDD_OVERWRITE, IDC_OVERWRITE_MESSAGE,
                      {{IDC_OVERWRITE_YES, CONFIRM_YES},
                       {IDC_OVERWRITE_ALL, CONFIRM_ALL},
                       {IDC_OVERWRITE_NO, CONFIRM_NO},
                       {IDC_OVERWRITE_CANCEL, CONFIRM_CANCEL}},
                      parent) {}

}  // namespace filemanager
