// The KeyGlyph engine's two dialogs and their launcher:
//  - dialog 161 "Initial Registration" (RegistrationDlgProc): the user picks a
//    screen and the settings of a registration, then enters the KeyGlyphs in
//    dialog 105;
//  - dialog 105 "Input Authentication KeyGlyph" (SymbolInputDlgProc): the grid
//    of symbols on which KeyGlyphs are registered (twice), the emergency
//    symbol is registered, and KeyGlyphs are verified; symbols are chosen with
//    the mouse, or with the keyboard by typing a cell's two-letter label.
// Both are dialogs of the window layer built from the engine's templates
// (RegisterKeyGlyphDialogs) and run modally by RunKeyGlyphDialog. All texts
// come from the engine's string table; message boxes go through ShowKgMessage.
// The grid arithmetic is in grid.h. User-interface thread only (the engine's
// thread): the dialogs work on the engine's global state.
#pragma once

#include <string>

#include "keyglyph/lockout.h"
#include "keyglyph/result.h"
#include "platform/ui/dialog.h"
#include "platform/ui/keys.h"

class wxWindow;

// Dialog ids.
enum KgDialogId : int {
  IDD_KG_SYMBOL_INPUT = 105,
  IDD_KG_REGISTRATION = 161,
};

// Control ids of dialog 161.
enum KgRegistrationControl : int {
  IDC_KG_REGISTER = 1000,
  IDC_KG_RETURN = 1005,  // also in dialog 105
  IDC_KG_GRID_SIZE = 1006,
  IDC_KG_POSITION = 1008,
  IDC_KG_ENTRY_TIMES = 1010,
  IDC_KG_TOLERANCE = 1012,
  IDC_KG_EMERGENCY = 1014,
  IDC_KG_IN_ORDER = 1016,
  IDC_KG_CHILD_LOCK = 1017,
  IDC_KG_OVERALL_TOLERANCE = 1018,
  IDC_KG_SCREEN_LIST = 1028,
  IDC_KG_HELP = 1034,
};

// Control ids of dialog 105.
enum KgSymbolInputControl : int {
  IDC_KG_SCALE = 1001,
  IDC_KG_RESET = 1003,
  IDC_KG_ENTRY = 1007,
  IDC_KG_INPUT = 1020,
  IDC_KG_INSTRUCTION = 1030,
  IDC_KG_KEYBOARD = 1037,
};

// The fragment of the help page that holds the registration procedure.
constexpr const char kRegistrationHelpTopic[] = "registration";

// Adds the templates of dialogs 105 and 161 (English and Japanese) to the
// window layer's table (idempotent).
void RegisterKeyGlyphDialogs();

// Runs dialog 105 or 161 modally, without an owner window, and returns its
// KgResult; KG_CLOSED for any other id. For 105 the unlock request is cleared
// first. The owner, when given, is hidden while the dialog runs (a modal owner
// stays in place, disabled by the dialog's modal loop).
int RunKeyGlyphDialog(wxWindow* owner, int dialogId);

// Centred horizontally and one third down on the screen, topmost, in front.
void CenterDialog(wxWindow* window);

// The dialog's move away from its centred place, in pixels; starts at 0.
struct DialogOffset {
  int x = 0;
  int y = 0;
};
// Moves the dialog 5 pixels in an arrow key's direction from its centred
// place plus the offset so far (topmost, in front). Other keys do nothing.
void MoveDialogByArrow(wxWindow* window, int arrowKey, DialogOffset* offset);

// Control texts from the engine's string table.
void SetDlgItemTextFromId(platform::ui::Dialog& dialog, int controlId, int stringId);
void SetWindowTextFromId(platform::ui::Dialog& dialog, int stringId);
// What SendDlgItemStringFromId does with the string: add it to a list box or
// a drop-down list. Returns the new item's index, or -1.
enum class KgItemMessage { AddString };
int SendDlgItemStringFromId(platform::ui::Dialog& dialog, int controlId, KgItemMessage message,
                            int stringId);

// Opens the help page (the program's folder + string 5110) at the
// registration topic in the desktop's browser. False when nothing was started.
bool OpenRegistrationHelp();

// Dialog 161: screen and settings of a new registration.
class RegistrationDlgProc : public platform::ui::Dialog {
 public:
  RegistrationDlgProc();

 protected:
  bool OnInitDialog() override;
  void OnCommand(int id, platform::ui::Notify code) override;
  void OnClose() override { EndDialog(KG_CLOSED); }

 private:
  void FillSettings();
  void TakeSettings();
  void OnRegister();
};

// Dialog 105: the symbol grid. It is the engine's dialog host, through which
// the lock-out and registration steps end it and remove its keyboard hook.
class SymbolInputDlgProc : public platform::ui::Dialog, public KgDialogHost {
 public:
  SymbolInputDlgProc();
  ~SymbolInputDlgProc() override;

  // KgDialogHost.
  wxWindow* Window() override { return platform::ui::Dialog::Window(); }
  void EndDialog(int code) override { platform::ui::Dialog::EndDialog(code); }
  void RemoveKeyboardHook() override;

  // The keyboard hook: sees every key of the thread while the dialog is open.
  // Returns true when it consumed the key.
  bool KeyboardHookProc(const platform::ui::KeyInfo& key);

 protected:
  bool OnInitDialog() override;
  void OnCommand(int id, platform::ui::Notify code) override;
  void OnClose() override { EndDialog(KG_CLOSED); }
  void OnDestroy() override;
  bool OnPaint(platform::ui::Canvas& client) override;
  void OnMouse(const platform::ui::MouseEvent& event) override;

 private:
  void InstallKeyboardHook();
  void SizeSymbolDialog();
  void FitInstruction();
  void PaintSymbolGrid(platform::ui::Canvas& client);
  void RedrawSymbolGrid();
  void ChooseSymbol(int symbol);
  void ShowEntryStars();
  void SetStarsText(const std::string& text);
  void ClearEntry(bool alsoFirstEntry);
  void AcceptFirstEntry();
  bool InputLocked() const;
  void OnInput();
  void OnInputRegistration();
  void OnInputEmergency();
  void OnInputVerification();
  void CompareAndCount();
  void Warn(int stringId);

  int hook_ = 0;
  bool keyboardMode_ = false;
  std::string pendingLetters_;
  DialogOffset offset_;
  int lastClicked_ = 0;  // symbol + 1, 0 none
};
