#include "filemanager/question_dialogs.h"

#include <wx/app.h>
#include <wx/window.h>

#include "platform/ui/message_box.h"
#include "platform/ui/string_table.h"

namespace filemanager {

int ShowMessageBox(unsigned textId, unsigned captionId, unsigned type) {
  platform::ui::MessageBoxRequest request;
  request.owner = wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
  request.text = platform::ui::LoadString(static_cast<int>(textId));
  if (captionId != 0) request.caption = platform::ui::LoadString(static_cast<int>(captionId));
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

}  // namespace filemanager
