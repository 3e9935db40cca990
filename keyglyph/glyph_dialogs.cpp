// The launcher of the KeyGlyph dialogs and the helpers both dialogs share.
#include "keyglyph/glyph_dialogs.h"

#include <memory>

#include <wx/window.h>

#include "keyglyph/messages.h"
#include "keyglyph/state.h"
#include "platform/sys/desktop.h"
#include "platform/sys/paths.h"
#include "platform/ui/placement.h"

namespace {

// Hides the owner while a KeyGlyph dialog runs and shows it again afterwards.
// An owner in a modal loop of its own (the registration dialog under its
// grid) stays in that loop while hidden.
class HiddenOwner {
 public:
  // A null or already hidden owner leaves owner_ null, so the destructor does not show a window
  // that was hidden before the dialog ran.
  explicit HiddenOwner(wxWindow* owner) {
    if (owner == nullptr || !owner->IsShown()) return;
    owner_ = owner;
    platform::ui::SetWindowShown(owner_, false);
  }
  ~HiddenOwner() {
    if (owner_ != nullptr) platform::ui::SetWindowShown(owner_, true);
  }
  // A copy would show the owner again when the first of the two objects goes, possibly while the
  // dialog is still running.
  HiddenOwner(const HiddenOwner&) = delete;
  HiddenOwner& operator=(const HiddenOwner&) = delete;

 private:
  wxWindow* owner_ = nullptr;
};

}  // namespace

int RunKeyGlyphDialog(wxWindow* owner, int dialogId) {
  RegisterKeyGlyphStrings();
  RegisterKeyGlyphDialogs();
  std::unique_ptr<platform::ui::Dialog> dialog;
  if (dialogId == IDD_KG_SYMBOL_INPUT) {
    // Clears the unlock request so that a value left from an earlier dialog does not carry over
    // into this one.
    AccessUnlockRequested(KG_OP_SET, 0);
    dialog = std::make_unique<SymbolInputDlgProc>();
  } else if (dialogId == IDD_KG_REGISTRATION) {
    dialog = std::make_unique<RegistrationDlgProc>();
  } else {
    // Leaves before the owner is hidden, so an unknown id causes no flicker.
    return KG_CLOSED;
  }
  dialog->SetNoOwner(true);
  // Declared after dialog and so destroyed first: the owner is visible again before the dialog
  // object goes.
  HiddenOwner hidden(owner);
  const int code = dialog->DoModal();
  return code == -1 ? KG_CLOSED : code;
}

void CenterDialog(wxWindow* window) {
  if (window == nullptr) return;
  platform::ui::CenterOneThird(window);
  platform::ui::SetTopmost(window, true);
  platform::ui::BringToFront(window);
}

// The offset adds up over key presses and is applied to the centred position, not the current one:
// Right twice, then Up, gives x + 10 and y - 5. Other keys return before the window is moved or
// raised.
void MoveDialogByArrow(wxWindow* window, int arrowKey, DialogOffset* offset) {
  if (window == nullptr || offset == nullptr) return;
  switch (arrowKey) {
    case platform::ui::kVkRight: offset->x += 5; break;
    case platform::ui::kVkLeft: offset->x -= 5; break;
    case platform::ui::kVkDown: offset->y += 5; break;
    case platform::ui::kVkUp: offset->y -= 5; break;
    default: return;
  }
  const platform::ui::ScreenPoint centred = platform::ui::CentredOneThird(window);
  platform::ui::MoveWindowTo(window, centred.x + offset->x, centred.y + offset->y);
  platform::ui::SetTopmost(window, true);
  platform::ui::BringToFront(window);
}

void SetDlgItemTextFromId(platform::ui::Dialog& dialog, int controlId, int stringId) {
  dialog.SetItemText(controlId, KgString(stringId));
}

void SetWindowTextFromId(platform::ui::Dialog& dialog, int stringId) {
  dialog.SetTitle(KgString(stringId));
}

int SendDlgItemStringFromId(platform::ui::Dialog& dialog, int controlId, KgItemMessage message,
                            int stringId) {
  switch (message) {
    case KgItemMessage::AddString:
      return dialog.AddString(controlId, KgString(stringId));
  }
  // Reached only by a value outside the enumerators handled above.
  return -1;
}

bool OpenRegistrationHelp() {
  const std::string folder = platform::ProgramFolder();
  // An empty folder would otherwise turn the page into a path at the file system root.
  if (folder.empty()) return false;
  const std::string page = folder + "/" + KgString(IDS_KG_HELP_FILE);
  const std::string uri = platform::FileUri(page);
  if (uri.empty()) return false;
  // The topic is appended after the URI is built, so that "#" starts a fragment instead of being
  // taken as part of the file name.
  const platform::LaunchResult result =
      platform::CurrentDesktopLauncher()->OpenInBrowser(uri + "#" + kRegistrationHelpTopic);
  return result.status == platform::LaunchStatus::kStarted;
}
