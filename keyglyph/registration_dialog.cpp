// Dialog 161 "Initial Registration": the screen to register on and the
// settings of the registration. It always opens with the default settings (an
// earlier registration keeps only its registration time), and it ends once
// dialog 105 has completed the registration.
#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>

#include "keyglyph/glyph_dialogs.h"
#include "keyglyph/icon.h"
#include "keyglyph/messages.h"
#include "keyglyph/screens.h"
#include "keyglyph/state.h"
#include "keyglyph/text16.h"
#include "keyglyph/user_record.h"

using platform::ui::MbButtons;
using platform::ui::MbIcon;
using platform::ui::Notify;

namespace {

// One drop-down list of the dialog: its entries (string ids) and the setting
// that stores the selected index.
struct SettingCombo {
  // An initializer_list does not own its integers. They live as long as the table in SettingCombos
  // because that table is initialised in place; a SettingCombo assigned from a temporary list
  // would be left pointing at dead storage.
  int controlId;
  std::initializer_list<int> entries;
  std::int32_t RecordSettings::*setting;
};

// The position of an entry is the value stored in the setting, so reordering entries changes the
// meaning of saved records. Grid index 1, for example, is 6x6 and makes MinimumSymbols ask for 36
// symbols. The array size must match the number of rows: a missing row would be zero-filled and
// its null member pointer used by FillSettings and TakeSettings.
const std::array<SettingCombo, 8>& SettingCombos() {
  static const std::array<SettingCombo, 8> combos = {{
      {IDC_KG_GRID_SIZE, {IDS_KG_GRID_4X4, IDS_KG_GRID_6X6, IDS_KG_GRID_8X8}, &RecordSettings::gridSize},
      {IDC_KG_POSITION, {IDS_KG_FIXED, IDS_KG_RANDOM}, &RecordSettings::randomPositions},
      {IDC_KG_ENTRY_TIMES, {IDS_KG_1_TIME, IDS_KG_2_TIMES}, &RecordSettings::doubleEntry},
      // "2 times" to "9 times".
      {IDC_KG_TOLERANCE,
       {IDS_KG_2_TIMES, IDS_KG_2_TIMES + 1, IDS_KG_2_TIMES + 2, IDS_KG_2_TIMES + 3, IDS_KG_2_TIMES + 4,
        IDS_KG_2_TIMES + 5, IDS_KG_2_TIMES + 6, IDS_KG_9_TIMES},
       &RecordSettings::toleranceIndex},
      {IDC_KG_EMERGENCY, {IDS_KG_NO, IDS_KG_YES}, &RecordSettings::emergencyEnabled},
      {IDC_KG_IN_ORDER, {IDS_KG_NO, IDS_KG_YES}, &RecordSettings::inOrder},
      // The child lock is on (0) when "Yes" is chosen.
      {IDC_KG_CHILD_LOCK, {IDS_KG_YES, IDS_KG_NO}, &RecordSettings::childLock},
      {IDC_KG_OVERALL_TOLERANCE, {IDS_KG_5_TIMES, IDS_KG_10_TIMES, IDS_KG_20_TIMES},
       &RecordSettings::overallToleranceIndex},
  }};
  return combos;
}

// Dialog 105's results after which this dialog stays open for another try.
bool StaysOpenAfter(int result) {
  // After these results another screen or another attempt may succeed. KG_CLOSED, which
  // FinishRegistration returns on failure, is not among them and so ends the dialog.
  return result == KG_RETURN || result == KG_BAD_DATA || result == KG_SCREEN_ALTERED ||
         result == KG_NO_SCREEN;
}

}  // namespace

RegistrationDlgProc::RegistrationDlgProc() : Dialog(IDD_KG_REGISTRATION) {}

bool RegistrationDlgProc::OnInitDialog() {
  SetIcon(keyglyph_ui::WindowIcon(32));
  CenterDialog(Window());
  KeyGlyphState& s = KgState();
  // Copied by value, because the name is written back after ApplyUserRecord has filled the state.
  const std::u16string userName = s.userName;
  if (LoadUserRecord(userName) == KG_OK) {
    ApplyUserRecord(LoadedUserRecord());
    s.userName = userName;
    // The lock must be tested before the state is cleared, since it is read from the record just
    // applied.
    if (s.settings.locked != 0) {
      EndDialog(KG_LOCKED_OUT);
      // EndDialog does not leave this function, so the return is needed to skip the rest of the
      // setup.
      return true;
    }
    ClearKeyGlyphState(true);
  } else {
    ClearKeyGlyphState(false);
  }

  ListSymbolScreens(ScreenFilePattern(), true);
  if (s.screenCount == 0) {
    ShowKgMessage(Window(), IDS_KG_NO_SCREENS, 0, MbIcon::Warning, MbButtons::Ok, true);
    EndDialog(KG_NO_SCREEN);
    return true;
  }
  ResetContent(IDC_KG_SCREEN_LIST);
  for (int i = 0; i < s.screenCount; ++i) AddString(IDC_KG_SCREEN_LIST, s.screenTitles[static_cast<std::size_t>(i)]);
  // When no listed screen has the stored name, the first entry is selected; the check above
  // guarantees that there is one.
  SetCurSel(IDC_KG_SCREEN_LIST, std::max(FindScreenByName(s.settings.screenName), 0));
  FillSettings();
  return true;
}

void RegistrationDlgProc::FillSettings() {
  const RecordSettings& settings = KgState().settings;
  for (const SettingCombo& combo : SettingCombos()) {
    ResetContent(combo.controlId);
    for (int stringId : combo.entries)
      SendDlgItemStringFromId(*this, combo.controlId, KgItemMessage::AddString, stringId);
    // The stored value is the list index, so it selects its entry directly.
    SetCurSel(combo.controlId, settings.*combo.setting);
  }
}

// Counterpart of FillSettings. A list without a selection gives a negative index, which is stored
// as 0, the first entry.
void RegistrationDlgProc::TakeSettings() {
  RecordSettings& settings = KgState().settings;
  for (const SettingCombo& combo : SettingCombos())
    settings.*combo.setting = std::max(GetCurSel(combo.controlId), 0);
}

void RegistrationDlgProc::OnCommand(int id, Notify code) {
  // Selection changes in the lists are ignored here; the lists are read when Register is pressed.
  if (code != Notify::Clicked) return;
  switch (id) {
    case IDC_KG_REGISTER:
      OnRegister();
      break;
    case IDC_KG_RETURN:
      EndDialog(KG_RETURN);
      break;
    case IDC_KG_HELP:
      OpenRegistrationHelp();
      break;
    default:
      // Enter and Escape do nothing here: Return and the close box end the dialog.
      break;
  }
}

void RegistrationDlgProc::OnRegister() {
  KeyGlyphState& s = KgState();
  const int chosen = std::max(GetCurSel(IDC_KG_SCREEN_LIST), 0);
  s.settings.screenName = Utf8ToUtf16(GetString(IDC_KG_SCREEN_LIST, chosen)).substr(0, screens::kMaxTitleUnits);
  AccessChosenScreenIndex(KG_OP_SET, chosen);
  // The grid size is taken ahead of the other settings because the symbol count check below needs
  // it. The rest follow in TakeSettings once the screen has passed.
  s.settings.gridSize = std::max(GetCurSel(IDC_KG_GRID_SIZE), 0);

  // The folder is listed again because files may have come or gone since the dialog opened. An
  // index from the old list may then be off, so the screen is looked up by name.
  ListSymbolScreens(ScreenFilePattern(), true);
  const int listed = std::max(FindScreenByName(s.settings.screenName), 0);
  const std::string path =
      s.screenCount > 0 ? ScreensFolder() + s.screenFileNames[static_cast<std::size_t>(listed)] : std::string();
  if (path.empty() || !LoadSymbolScreen(path)) {
    ShowKgMessage(Window(), IDS_KG_SYMBOL_FAILED, 0, MbIcon::Warning);
    return;
  }
  FileTimeStamp(path, &s.settings.screenTime);
  if (!CheckScreenSymbolCount(Window(), s.settings.gridSize)) return;

  TakeSettings();
  // The mode and all settings must be in the shared state before dialog 105 starts.
  s.mode = KG_MODE_REGISTER;
  const int result = RunKeyGlyphDialog(Window(), IDD_KG_SYMBOL_INPUT);
  if (result == KG_REGISTERED || result == KG_OK) {
    // Both success codes are reported to the caller as KG_REGISTERED.
    EndDialog(KG_REGISTERED);
  } else if (!StaysOpenAfter(result)) {
    EndDialog(KG_CLOSED);
  }
}
