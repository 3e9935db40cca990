/*
 * Looks up the engine's texts and shows them in message boxes. Both box functions end in one
 * request to the window layer, and every text passes through KgString unless the caller supplies
 * it ready-made.
 */
#include "keyglyph/messages.h"

#include "platform/ui/string_table.h"

std::string KgString(int id) {
  // Registering on each lookup lets texts be read before any other setup; repeated calls add
  // nothing.
  RegisterKeyGlyphStrings();
  return platform::ui::LoadString(id);
}

std::string KgStringWith(int id, const std::string& field) {
  std::string text = KgString(id);
  const auto at = text.find("%s");
  // Without a "%s" the text is returned unchanged.
  if (at != std::string::npos) text.replace(at, 2, field);
  return text;
}

int ShowKgMessageText(wxWindow* owner, const std::string& text, int captionId,
                      platform::ui::MbIcon icon, platform::ui::MbButtons buttons, bool topmost) {
  platform::ui::MessageBoxRequest request;
  request.owner = owner;
  request.text = text;
  if (captionId != 0) request.caption = KgString(captionId);
  request.icon = icon;
  request.buttons = buttons;
  request.topmost = topmost;
  return platform::ui::ShowMessageBox(request);
}

int ShowKgMessage(wxWindow* owner, int textId, int captionId, platform::ui::MbIcon icon,
                  platform::ui::MbButtons buttons, bool topmost) {
  return ShowKgMessageText(owner, KgString(textId), captionId, icon, buttons, topmost);
}
