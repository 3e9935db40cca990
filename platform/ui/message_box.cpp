#include "platform/ui/message_box.h"

#include <mutex>

#include <wx/msgdlg.h>

namespace platform::ui {
namespace {
std::mutex g_mutex;
MessageBoxFunction g_function;

int DefaultMessageBox(const MessageBoxRequest& r) {
  long style = 0;
  switch (r.buttons) {
    case MbButtons::Ok: style |= wxOK; break;
    case MbButtons::OkCancel: style |= wxOK | wxCANCEL; break;
    case MbButtons::YesNo: style |= wxYES_NO; break;
  }
  switch (r.icon) {
    case MbIcon::None: style |= wxICON_NONE; break;
    case MbIcon::Warning: style |= wxICON_WARNING; break;
    case MbIcon::Error: style |= wxICON_ERROR; break;
    case MbIcon::Information: style |= wxICON_INFORMATION; break;
  }
  if (r.topmost) style |= wxSTAY_ON_TOP;
  wxMessageDialog dlg(r.owner, wxString::FromUTF8(r.text),
                      r.caption ? wxString::FromUTF8(*r.caption) : wxString(wxMessageBoxCaptionStr), style);
  switch (dlg.ShowModal()) {
    case wxID_OK: return kIdOk;
    case wxID_YES: return kIdYes;
    case wxID_NO: return kIdNo;
    default: return kIdCancel;
  }
}
}  // namespace

int ShowMessageBox(const MessageBoxRequest& request) {
  MessageBoxFunction fn;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    fn = g_function;
  }
  return fn ? fn(request) : DefaultMessageBox(request);
}

MessageBoxFunction SetMessageBoxFunction(MessageBoxFunction fn) {
  std::lock_guard<std::mutex> lock(g_mutex);
  std::swap(g_function, fn);
  return fn;
}

}  // namespace platform::ui
