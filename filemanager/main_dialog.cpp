#include "filemanager/main_dialog.h"

#include <algorithm>

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/listctrl.h>
#include <wx/menu.h>

#include "filemanager/folder_display.h"
#include "filemanager/list_background.h"
#include "keyglyph/icon.h"
#include "filemanager/text_util.h"
#include "platform/ui/message_box.h"
#include "filemanager/resources/dialog_ids.h"
#include "filemanager/resources/main_dialog_resources.h"
#include "filemanager/resources/string_ids.h"
#include "platform/sys/random.h"
#include "platform/ui/gtk_access.h"
#include "platform/ui/string_table.h"

namespace filemanager {

using platform::ui::KeyInfo;
using platform::ui::Notify;

CSelvaneAboutDlg::CSelvaneAboutDlg(wxWindow* parent) : Dialog(IDD_ABOUTBOX, parent) {}

bool CSelvaneAboutDlg::OnInitDialog() {
  const wxBitmap icon = wxArtProvider::GetBitmap(wxART_INFORMATION, wxART_MESSAGE_BOX);
  if (icon.IsOk()) SetItemBitmap(IDC_ABOUT_ICON, icon);
  return true;
}

CSelvaneDlg::CSelvaneDlg(KeyGlyphCalls* keyglyph)
    : Dialog(IDD_SELVANE_DIALOG), m_keyglyph(keyglyph), m_status(this), m_editWatch(this) {
  // The main dialog has no owner, even when some other window is open.
  SetNoOwner(true);
  m_status.SetRefreshListHandler([this] { ChangeFolder(m_currentFolder); });
  m_status.SetCanGoUp([this] { return !IsTopFolder(m_currentFolder); });
}

CSelvaneDlg::~CSelvaneDlg() {
  // Both threads end before anything they use goes away.
  m_editWatch.Stop();
  StopFolderWatch();
  platform::WipeSecret(m_fileKey.data(), m_fileKey.size());
}

void CSelvaneDlg::SetEmergencySession(bool emergency) {
  m_emergencySession = emergency;
  m_status.SetRegistrationAllowed(!emergency);
  // The session opens, drags out and settles what it encrypted itself, in
  // folders of its own; what earlier sessions left in the temporary folder
  // waits, untouched and unnamed, for a session of the real key.
  m_ledger.SetEmergencySession(emergency);
  // Nothing it does or says shows that files of the real key exist.
  m_list.encryptor().SetEmergencySession(emergency);
}

void CSelvaneDlg::SetFileKey(const unsigned char* key) {
  for (std::size_t i = 0; i < kFileKeySize; ++i) m_fileKey[i] = key[i];
}

wxWindow* CSelvaneDlg::DragSourceWindow() { return Item(IDC_FOLDER_LIST); }

const FolderRow* CSelvaneDlg::RowAt(int listIndex) const {
  const platform::ui::ListView list = List(IDC_FOLDER_LIST);
  if (!list.ok() || listIndex < 0 || listIndex >= list.Count()) return nullptr;
  const std::intptr_t data = list.Data(listIndex);
  if (data < 0 || static_cast<std::size_t>(data) >= m_rows.size()) return nullptr;
  return &m_rows[static_cast<std::size_t>(data)];
}

std::vector<FolderRow> CSelvaneDlg::SelectedRows() const {
  std::vector<FolderRow> rows;
  for (int index : List(IDC_FOLDER_LIST).SelectedRows()) {
    if (const FolderRow* row = RowAt(index)) rows.push_back(*row);
  }
  return rows;
}

bool CSelvaneDlg::OnInitDialog() {
  SetTitle(platform::ui::LoadString(IDS_CAPTION));
  SetIcon(keyglyph_ui::WindowIcon(32));
  // Pictures on the two small buttons, from the desktop's icon theme.
  if (auto* up = dynamic_cast<wxButton*>(Item(IDC_FOLDER_UP))) {
    const wxBitmap bitmap = wxArtProvider::GetBitmap(wxART_GO_DIR_UP, wxART_BUTTON);
    if (bitmap.IsOk()) {
      up->SetBitmap(bitmap);
      up->SetLabel("");
    }
  }
  if (auto* stop = dynamic_cast<wxButton*>(Item(IDC_STOP))) {
    const wxBitmap bitmap = wxArtProvider::GetBitmap(wxART_MAKE_ART_ID_FROM_STR("process-stop"), wxART_BUTTON);
    if (bitmap.IsOk()) stop->SetBitmap(bitmap);
  }
  if (auto* list = dynamic_cast<wxListCtrl*>(Item(IDC_FOLDER_LIST))) {
    // The dialog hears of an activation without its row; keep the row.
    // Icons wrapped into columns that fill the list (an explicit alignment
    // would put them all into one row or one column).
    list->SetWindowStyleFlag(list->GetWindowStyleFlag() & ~(wxLC_ALIGN_LEFT | wxLC_ALIGN_TOP));
    list->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent& e) {
      m_activatedRow = static_cast<int>(e.GetIndex());
      e.Skip();
    });
    // The icons fill columns and scroll sideways: the scroll bar shows when
    // there is more than fits, and the mouse wheel scrolls the columns.
    platform::ui::gtk::ShowScrollBarsAlways(list);
    const auto wheel = [list](wxMouseEvent& e) {
      // One row to a line (a big folder), the list scrolls down as usual.
      if (list->InReportView() || e.GetWheelAxis() != wxMOUSE_WHEEL_VERTICAL || e.GetWheelDelta() == 0) {
        e.Skip();
        return;
      }
      const int steps = -e.GetWheelRotation() / e.GetWheelDelta();
      int x = 0, y = 0, unitX = 0, unitY = 0;
      list->GetViewStart(&x, &y);
      list->GetScrollPixelsPerUnit(&unitX, &unitY);
      // About one column of icons per notch.
      constexpr int kColumnPixels = 96;
      const int units = unitX > 0 ? std::max(1, kColumnPixels / unitX) : 1;
      list->Scroll(std::max(0, x + steps * units), y);
    };
    list->Bind(wxEVT_MOUSEWHEEL, wheel);
    for (wxWindow* child : list->GetChildren()) child->Bind(wxEVT_MOUSEWHEEL, wheel);
    // Taking the focus, the list makes its first row current when it has
    // none. With nothing selected that row is undone again: a current row
    // that is not selected is drawn with a focus box around its label alone,
    // on the ".." row a small box beside its icon. The first key pressed in
    // the list gives it a current row (GiveListACurrentRow).
    const auto focused = [list](wxFocusEvent& e) {
      e.Skip();
      if (list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED) >= 0) return;
      list->CallAfter([list] {
        const long current = list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED);
        if (current >= 0 && list->GetSelectedItemCount() == 0) list->SetItemState(current, 0, wxLIST_STATE_FOCUSED);
      });
    };
    list->Bind(wxEVT_SET_FOCUS, focused);
    for (wxWindow* child : list->GetChildren()) child->Bind(wxEVT_SET_FOCUS, focused);
    TileListBackground(list, FolderListBackgroundTile());
  }
  InitFolderList();
  ChangeFolder(m_currentFolder);
  // Said once the window shows, over the folder shown instead.
  if (!m_startNotAnswering.empty()) SetTimer(kStartNoticeTimer, 1);
  // Asked once the window shows.
  if (m_startSettle != StartSettle::kNone && !m_emergencySession) SetTimer(kRecoveryTimer, 1);
  return true;
}

void CSelvaneDlg::SettleAtStart() {
  const StartSettle mode = m_startSettle;
  m_startSettle = StartSettle::kNone;
  // One question, whose answers say what they do: Yes sends the changes
  // back (replacing the encrypted file only while it is the version they came
  // from, otherwise into a new file beside it), No keeps the changed copy.
  const auto ask = [&](const LedgerEntry& entry) {
    const std::string& encrypted = entry.record.encryptedPath;
    FileState now;
    const bool taken = TakeFileState(entry.path + "/" + entry.record.plaintextName, &now);
    const OriginCheck origin = CheckOrigin(encrypted, m_fileKey.data(), &entry.record, taken ? &now : nullptr);
    const bool replaces = origin == OriginCheck::kSameVersion || origin == OriginCheck::kGone;
    const std::size_t slash = encrypted.rfind('/');
    const std::string folder = slash == 0 ? std::string("/") : encrypted.substr(0, slash);
    const std::string text =
        FormatText(platform::ui::LoadString(replaces ? IDS_CHANGES_QUESTION : IDS_CHANGES_QUESTION_BESIDE),
                   {DisplayText(entry.record.displayName), DisplayText(folder)});
    platform::ui::MessageBoxRequest box;
    box.owner = Window();
    box.text = text;
    box.caption = platform::ui::LoadString(IDS_CAPTION);
    box.icon = platform::ui::MbIcon::Warning;
    box.buttons = platform::ui::MbButtons::YesNo;
    return platform::ui::ShowMessageBox(box) == platform::ui::kIdYes;
  };
  const StartSettled settled = SettleStartedSession(m_ledger, mode, ask);
  for (const LedgerEntry& e : settled.toEncryptBack) {
    // The answer was the replace question's answer too.
    m_editWatch.QueueRecovered(e.path + "/" + e.record.plaintextName, e.record.encryptedPath, e.record.displayName,
                               true);
  }
  for (const LedgerEntry& e : settled.stillEdited) {
    // Its editor, started by an earlier session, still runs: watched here.
    m_editWatch.WatchEarlierEditors(e.path + "/" + e.record.plaintextName, e.record.encryptedPath,
                                    e.record.displayName, e.record.editors, e.changed);
  }
  if (!settled.named.empty()) TellKept(IDS_KEPT_AT_START_HEAD, IDS_KEPT_AT_START_TAIL, settled.named);
  // What this session leaves alone is named with its place, once.
  const auto notice = [&](int textId, const std::vector<std::string>& folders) {
    platform::ui::MessageBoxRequest box;
    box.owner = Window();
    std::vector<std::string> shown;
    for (const std::string& folder : folders) shown.push_back(DisplayText(folder));
    box.text = FormatText(platform::ui::LoadString(textId), shown);
    box.caption = platform::ui::LoadString(IDS_CAPTION);
    box.icon = platform::ui::MbIcon::Warning;
    platform::ui::ShowMessageBox(box);
  };
  if (settled.leftInLegacyFolder > 0) notice(IDS_LEGACY_PLAINTEXT_FOLDER, {m_ledger.legacyFolder(), m_tempFolder});
  if (settled.otherDataFolder > 0) notice(IDS_KEPT_FOR_OTHER_DATA_FOLDER, {m_tempFolder});
}

void CSelvaneDlg::OnCommand(int id, Notify code) {
  if (m_status.HandleCommand(id, code)) return;
  switch (id) {
    case IDC_FOLDER_LIST:
      if (code == Notify::DblClk) {
        OnListDblClk();
      } else if (code == Notify::BeginDrag) {
        StartDragOut(m_list, SelectedRows(), *this);
      } else {
        m_status.UpdateStatus();
      }
      return;
    case IDC_REGISTRATION:
      if (code == Notify::Clicked) OnRegistration();
      return;
    case IDC_HELP:
      if (code == Notify::Clicked) OnHelp();
      return;
    case IDC_EXIT:
      if (code == Notify::Clicked) OnExit();
      return;
    case IDC_FOLDER_UP:
      if (code == Notify::Clicked) OnFolderUp();
      return;
    case platform::ui::kIdCancel:
      // Escape never closes the main dialog; the close box comes through OnClose.
      return;
    default:
      return;
  }
}

bool CSelvaneDlg::OnPreTranslateKey(const KeyInfo& key) {
  if (!key.down) return false;
  switch (key.vk) {
    case platform::ui::kVkEscape:
      return true;
    case platform::ui::kVkReturn: {
      const wxWindow* focus = platform::ui::gtk::FocusedChild(Window());
      const std::vector<int> selected = List(IDC_FOLDER_LIST).SelectedRows();
      if (focus && focus == Item(IDC_PATH_EDIT)) return true;
      if (selected.empty()) return focus && focus == Item(IDC_FOLDER_LIST);
      OnEnter(selected);
      return true;
    }
    case platform::ui::kVkDelete: {
      const std::vector<int> selected = List(IDC_FOLDER_LIST).SelectedRows();
      if (!selected.empty()) DeleteAndReload(selected);
      return false;
    }
    default:
      GiveListACurrentRow();
      break;
  }
  // Alt+A opens the about box, as the "(&A)" of its menu item promises.
  if (key.alt && key.vk == platform::ui::kVkA) {
    ShowAbout();
    return true;
  }
  return false;
}

void CSelvaneDlg::OnDropFiles(int id, const std::vector<std::string>& paths) {
  if (id != IDC_FOLDER_LIST && id != 0) return;
  m_list.OnDropFiles(paths);
  // The drop reloaded the list before it ended; a change seen while that
  // reload was listing is shown by a refresh of its own.
  if (!m_list.IsBusy() && RefreshMissed()) ScheduleRefresh();
}

void CSelvaneDlg::OnMouse(const platform::ui::MouseEvent& event) {
  // A right click on the dialog offers the about box, as the window menu did.
  if (event.action == platform::ui::MouseAction::RightUp) ShowAboutMenu();
}

void CSelvaneDlg::ShowAboutMenu() {
  const std::string text = platform::ui::LoadString(IDS_ABOUTBOX);
  if (text.empty() || !Window()) return;
  wxMenu menu;
  constexpr int kAboutCommand = wxID_HIGHEST + 16;
  menu.Append(kAboutCommand, wxString::FromUTF8(text));
  if (Window()->GetPopupMenuSelectionFromUser(menu) == kAboutCommand) ShowAbout();
}

void CSelvaneDlg::ShowAbout() {
  CSelvaneAboutDlg about(Window());
  about.DoModal();
}

}  // namespace filemanager
