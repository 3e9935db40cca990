// The main dialog: start, the screen list and name, saving, deleting,
// switching screens, closing, and the recovery file.
#include "editor/editor_dialog.h"

#include <cerrno>
#include <cstdio>
#include <utility>

#include <wx/menu.h>
#include <wx/window.h>

#include "editor/grid.h"
#include "editor/icon.h"
#include "editor/recovery_file.h"
#include "editor/resources/ids.h"
#include "editor/screen_names.h"
#include "platform/ui/message_box.h"
#include "platform/ui/string_table.h"

namespace editor {

using platform::ui::KeyInfo;
using platform::ui::MbButtons;
using platform::ui::MbIcon;
using platform::ui::Notify;

CEditorAboutDlg::CEditorAboutDlg(wxWindow* parent) : Dialog(IDD_ABOUTBOX, parent) {}

bool CEditorAboutDlg::OnInitDialog() {
  SetItemBitmap(IDC_ABOUT_ICON, EditorIcon(32));
  return true;
}

CSymbolEditorDlg::CSymbolEditorDlg(std::string data_folder, bool keeps_recovery)
    : Dialog(IDD_SYMBOL_EDITOR), data_folder_(std::move(data_folder)) {
  // Without a recovery path no file is offered (none exists at ""), written
  // or removed.
  if (keeps_recovery) recovery_path_ = data_folder_ + kRecoveryFileName;
  SetNoOwner(true);
  SetIcon(EditorIcon(32));
}

CSymbolEditorDlg::~CSymbolEditorDlg() = default;

int CSymbolEditorDlg::BoxText(const std::string& text, MbButtons buttons, MbIcon icon) {
  platform::ui::MessageBoxRequest r;
  r.owner = Window();
  r.text = text;
  r.caption = platform::ui::LoadString(IDS_CAPTION);
  r.icon = icon;
  r.buttons = buttons;
  return platform::ui::ShowMessageBox(r);
}

int CSymbolEditorDlg::Box(int text_id, MbButtons buttons, MbIcon icon) {
  return BoxText(platform::ui::LoadString(text_id), buttons, icon);
}

bool CSymbolEditorDlg::OnInitDialog() {
  MoveItem(IDC_GRID, kGridControlX, kGridControlY, kGridControl, kGridControl);
  for (const ScreenSizeEntry& e : kScreenSizes) AddString(IDC_SCREEN_SIZE, e.label);
  SetCursor(platform::ui::CursorKind::Arrow);
  SetRange(IDC_BRIGHTNESS, -128, 127);
  for (int id : {IDC_GRAYSCALE, IDC_SEPIA, IDC_SOFTEN}) SetRange(id, 0, 255);

  FillScreenList();
  list_index_ = GetCount(IDC_SCREEN_LIST) > 0 ? 0 : -1;
  SetCurSel(IDC_SCREEN_LIST, list_index_);

  bool restored = false;
  if (RegularFileExists(recovery_path_)) {
    // The question carries the program's name as its caption, as at start-up.
    platform::ui::MessageBoxRequest r;
    r.owner = Window();
    r.text = platform::ui::LoadString(IDS_RECOVER);
    r.caption = "sigil_crafter3";
    r.buttons = MbButtons::YesNo;
    if (platform::ui::ShowMessageBox(r) == platform::ui::kIdYes) restored = LoadRecoveryFile() == 0;
    // What was restored is what the file holds: this editor owns it now.
    recovery_owned_ = restored;
  }
  if (!restored) {
    SetCurSel(IDC_SCREEN_SIZE, kDefaultScreenSize);
    current_ = 0;
    const std::string name = list_index_ >= 0 ? GetString(IDC_SCREEN_LIST, 0) : std::string();
    SetItemText(IDC_SCREEN_NAME, name);
    if (!name.empty()) store_.Load(ScreenFilePath(data_folder_, name));
  }
  screen_name_ = GetItemText(IDC_SCREEN_NAME);
  count_copy_ = store_.GetCount();
  TakeWorkingCopy();
  // The current symbol's slider values were written before its adjusted
  // picture went back into the store: it is shown as it was.
  if (restored) RecomputeWorkingCopy();
  ShowValues();
  DrawSymbolGrid(true);
  SetItemText(IDC_COUNT_TEXT, std::to_string(count_copy_));
  return true;
}

int CSymbolEditorDlg::FillScreenList() {
  ResetContent(IDC_SCREEN_LIST);
  const std::vector<std::string> names = ListScreens(data_folder_);
  for (const std::string& n : names) AddString(IDC_SCREEN_LIST, n);
  return static_cast<int>(names.size());
}

void CSymbolEditorDlg::OnCommand(int id, Notify code) {
  switch (id) {
    case IDC_SAVE_SCREEN: SaveScreen(); return;
    case IDC_DELETE_SCREEN: DeleteScreen(); return;
    case IDC_ADD_SYMBOL: OnAddSymbol(); return;
    case IDC_DELETE_SYMBOL: OnDeleteSymbol(); return;
    case IDC_DELETE_ALL: OnDeleteAllSymbols(); return;
    case IDC_AUTO_LEVEL: OnAutoLevelAll(); return;
    case IDC_SCREEN_LIST:
      if (code == Notify::SelChange) OnSelchangeScreenList();
      return;
    case IDC_SCREEN_SIZE:
      if (code == Notify::SelChange) OnSelchangeScreenSize();
      return;
    case IDC_SCREEN_NAME:
      if (code == Notify::Changed) OnNameTyped();
      return;
    default: break;
  }
  Dialog::OnCommand(id, code);
}

void CSymbolEditorDlg::SaveScreen() {
  const std::string name = GetItemText(IDC_SCREEN_NAME);
  // The name becomes a file name in the data folder: checked before any path is built.
  if (!IsValidScreenName(name)) {
    Box(IDS_TYPE_NAME);
    return;
  }
  if (IsProtectedScreenName(name)) {
    Box(IDS_CANT_EDIT);
    return;
  }
  const std::string path = ScreenFilePath(data_folder_, name);
  if (RegularFileExists(path) && Box(IDS_OVERWRITE, MbButtons::YesNo) != platform::ui::kIdYes) return;
  // What the grid shows is what is saved: the current symbol with its
  // adjustments goes back into the store; the sliders stay where they are.
  WriteBackWorkingCopy();
  const int count = store_.GetCount();
  const int r = store_.SaveBmp(path);
  if (r == 0) screen_name_ = name;
  if (r != 0) {
    // The modified flag stays set: closing still asks, the recovery file stays.
    Box(IDS_SAVE_ERROR, MbButtons::Ok, MbIcon::Error);
    BoxText(path, MbButtons::Ok, MbIcon::Error);
  }
  // Saved: nothing unsaved remains and the recovery file goes; a failed save
  // keeps the changes, and the file is rewritten with them.
  UpdateRecoveryNow();
  const int listed = FillScreenList();
  list_index_ = GetCount(IDC_SCREEN_LIST) > 0 ? FindStringPrefix(IDC_SCREEN_LIST, name) : -1;
  SetCurSel(IDC_SCREEN_LIST, list_index_);
  if (r == 0 && count > 0) WarnForFileManager(listed);
}

void CSymbolEditorDlg::WarnForFileManager(int screens_in_folder) {
  const ScreenWarnings w =
      CheckScreenForFileManager(GetItemText(IDC_SCREEN_NAME), store_.GetCount(), screens_in_folder);
  if (w.title_too_long) Box(IDS_WARN_TITLE);
  if (w.too_many_screens) Box(IDS_WARN_SCREENS);
  if (w.too_few_symbols) Box(IDS_WARN_SYMBOLS);
}

void CSymbolEditorDlg::DeleteScreen() {
  const std::string name = GetItemText(IDC_SCREEN_NAME);
  if (name.empty()) {
    Box(IDS_TYPE_NAME_TO_DELETE);
    return;
  }
  if (!IsValidScreenName(name)) {
    Box(IDS_TYPE_NAME);
    return;
  }
  if (IsProtectedScreenName(name)) {
    Box(IDS_NOT_PERMITTED);
    return;
  }
  std::string question = platform::ui::LoadString(IDS_DELETE_SCREEN);
  if (const std::size_t at = question.find("%s"); at != std::string::npos) question.replace(at, 2, name);
  if (BoxText(question, MbButtons::YesNo, MbIcon::None) != platform::ui::kIdYes) return;
  const std::string path = ScreenFilePath(data_folder_, name);
  // Only a regular file of the list's kind is removed, never a folder of that name.
  const bool removed = RegularFileExists(path) && std::remove(path.c_str()) == 0;
  FillScreenList();
  list_index_ = -1;
  SetCurSel(IDC_SCREEN_LIST, -1);
  if (!removed) Box(IDS_DELETE_FAILED);
}

void CSymbolEditorDlg::OnSelchangeScreenList() {
  if (store_.IsModified() && Box(IDS_CANCEL_EDIT, MbButtons::YesNo) != platform::ui::kIdYes) {
    SetCurSel(IDC_SCREEN_LIST, list_index_);
    return;
  }
  const int sel = GetCurSel(IDC_SCREEN_LIST);
  if (sel < 0) return;
  const std::string name = GetString(IDC_SCREEN_LIST, sel);
  // Listed names come from the folder itself, so the path stays inside it.
  if (store_.Load(ScreenFilePath(data_folder_, name)) != 0) {
    // The file went away since the list was filled: the screen, the name and
    // the list stay together as they were, and the list is read again.
    Box(IDS_LOAD_FAILED);
    const std::string kept = GetItemText(IDC_SCREEN_NAME);
    FillScreenList();
    list_index_ = kept.empty() || GetCount(IDC_SCREEN_LIST) == 0 ? -1 : FindStringPrefix(IDC_SCREEN_LIST, kept);
    SetCurSel(IDC_SCREEN_LIST, list_index_);
    return;
  }
  list_index_ = sel;
  SetItemText(IDC_SCREEN_NAME, name);
  screen_name_ = name;
  count_copy_ = store_.GetCount();
  TakeWorkingCopy();
  ShowValues();
  Redraw();
  // The changes were given up: no recovery file of this run is kept for them.
  UpdateRecoveryNow();
}

void CSymbolEditorDlg::OnNameTyped() {
  // A name typed over the screen's own is a change like any other: saving
  // would write a screen of that name, so closing asks first and the
  // recovery file keeps it. An empty screen writes no file: its name alone
  // leaves nothing unsaved.
  if (store_.GetCount() > 0 && GetItemText(IDC_SCREEN_NAME) != screen_name_) store_.SetModified(1);
  // Typing comes many times a second: the file follows within a moment.
  UpdateRecoverySoon();
}

void CSymbolEditorDlg::OnCancel() {
  if (store_.IsModified() && Box(IDS_CANCEL_EDIT, MbButtons::YesNo) != platform::ui::kIdYes) return;
  KillTimer(kRecoveryTimer);
  recovery_pending_ = false;
  if (!recovery_path_.empty()) std::remove(recovery_path_.c_str());
  recovery_owned_ = false;
  EndDialog(platform::ui::kIdCancel);
}

bool CSymbolEditorDlg::OnPreTranslateKey(const KeyInfo& key) {
  // Escape never closes the main dialog.
  if (key.vk == platform::ui::kVkEscape) return true;
  // Alt+A opens the about box, as the "(&A)" of its menu item promises.
  if (key.down && key.alt && key.vk == platform::ui::kVkA) {
    ShowAbout();
    return true;
  }
  return false;
}

void CSymbolEditorDlg::ShowAboutMenu() {
  // The about box's menu item, which the window menu held, on a right click.
  const std::string text = platform::ui::LoadString(IDS_ABOUTBOX);
  if (text.empty() || !Window()) return;
  wxMenu menu;
  constexpr int kAboutCommand = wxID_HIGHEST + 16;
  menu.Append(kAboutCommand, wxString::FromUTF8(text));
  if (Window()->GetPopupMenuSelectionFromUser(menu) == kAboutCommand) ShowAbout();
}

void CSymbolEditorDlg::ShowAbout() {
  CEditorAboutDlg about(Window());
  about.DoModal();
}

int CSymbolEditorDlg::SaveRecoveryFile() {
  if (recovery_pending_) {
    KillTimer(kRecoveryTimer);
    recovery_pending_ = false;
  }
  if (recovery_path_.empty()) return -1;
  RecoveryState s;
  s.count_copy = count_copy_;
  s.current_cell = current_;
  s.size_index = SizeIndex();
  s.name = GetItemText(IDC_SCREEN_NAME);
  if (s.name.size() > static_cast<std::size_t>(kMaxRecoveryNameBytes)) s.name.clear();
  const int r = editor::SaveRecoveryFile(recovery_path_, store_, s);
  if (r == 0) {
    recovery_owned_ = true;
  } else if (!recovery_failure_told_) {
    // Unsaved work is not safe from a crash (a read-only data folder, a full
    // disk): said once, so that every later change does not ask again.
    recovery_failure_told_ = true;
    Box(IDS_RECOVERY_NOT_WRITTEN, MbButtons::Ok, MbIcon::Warning);
  }
  return r;
}

void CSymbolEditorDlg::UpdateRecoveryNow() {
  if (store_.IsModified()) {
    SaveRecoveryFile();
    return;
  }
  if (recovery_pending_) {
    KillTimer(kRecoveryTimer);
    recovery_pending_ = false;
  }
  if (recovery_owned_) {
    std::remove(recovery_path_.c_str());
    recovery_owned_ = false;
  }
}

void CSymbolEditorDlg::UpdateRecoverySoon() {
  if (recovery_pending_) return;
  recovery_pending_ = true;
  SetTimer(kRecoveryTimer, kRecoveryDelayMs);
}

void CSymbolEditorDlg::OnTimer(int timer_id) {
  if (timer_id != kRecoveryTimer) return;
  KillTimer(kRecoveryTimer);
  recovery_pending_ = false;
  UpdateRecoveryNow();
}

int CSymbolEditorDlg::LoadRecoveryFile() {
  RecoveryState s;
  s.name = GetItemText(IDC_SCREEN_NAME);
  if (editor::LoadRecoveryFile(recovery_path_, store_, &s) != 0) return -1;
  count_copy_ = s.count_copy;
  current_ = s.current_cell;
  SetCurSel(IDC_SCREEN_SIZE, s.size_index);
  if (s.name_restored) {
    SetItemText(IDC_SCREEN_NAME, s.name);
    list_index_ = GetCount(IDC_SCREEN_LIST) > 0 ? FindStringPrefix(IDC_SCREEN_LIST, s.name) : -1;
    SetCurSel(IDC_SCREEN_LIST, list_index_);
  }
  return 0;
}

}  // namespace editor
