// The main dialog's folder display and navigation: showing a folder, the
// list's icons, double-click, Enter, the folder-up button, Delete and Help.
#include <algorithm>
#include <chrono>
#include <cctype>
#include <unordered_map>

#include <unistd.h>

#include <wx/artprov.h>
#include <wx/listctrl.h>
#include <wx/mimetype.h>

#include "filemanager/folder_display.h"
#include "filemanager/main_dialog.h"
#include "filemanager/questions.h"
#include "filemanager/resources/dialog_ids.h"
#include "filemanager/resources/string_ids.h"
#include "platform/sys/desktop.h"
#include "platform/sys/file.h"
#include "platform/sys/paths.h"
#include "platform/ui/gtk_access.h"
#include "platform/ui/string_table.h"

namespace filemanager {
namespace {

// The extension the desktop would choose a program by, in lower case.
std::string LowerExtension(const std::string& name) {
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return {};
  std::string ext = name.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext;
}

// The desktop theme's picture for a file type: the icon named after the type
// ("application-pdf"), else the generic one of its kind ("text-x-generic").
wxBitmap TypeBitmap(const std::string& ext) {
  if (ext.empty() || !wxTheMimeTypesManager) return wxNullBitmap;
  std::unique_ptr<wxFileType> type(wxTheMimeTypesManager->GetFileTypeFromExtension(wxString::FromUTF8(ext)));
  wxString mime;
  if (!type || !type->GetMimeType(&mime) || mime.empty()) return wxNullBitmap;
  wxString specific = mime;
  specific.Replace("/", "-");
  const wxString generic = mime.BeforeFirst('/') + "-x-generic";
  for (const wxString& name : {specific, generic}) {
    wxBitmap bitmap = wxArtProvider::GetBitmap(name, wxART_LIST, wxSize(32, 32));
    if (bitmap.IsOk()) return bitmap;
  }
  return wxNullBitmap;
}

}  // namespace

void CSelvaneDlg::InitFolderList() {
  m_list.SetTempFolder(m_tempFolder);
  m_list.SetKey(m_fileKey.data());
  m_list.SetOwner(&m_status);
  List(IDC_FOLDER_LIST).Clear();
  m_rows.clear();
  m_folderIcon = m_parentIcon = m_fileIcon = -1;
  m_typeIcons.clear();
  ShowItem(IDC_PROGRESS, false);
  ShowItem(IDC_FILE_NAME_TEXT, false);
  m_status.Worker().Set(WORKER_IDLE);
  {
    std::lock_guard<std::mutex> hold(m_watchMutex);
    m_watchFolder = m_currentFolder;
  }
  StartFolderWatch();
}

void CSelvaneDlg::ChangeFolder(const std::string& folder) { ShowFolder(folder, false); }

bool CSelvaneDlg::ShowFolder(const std::string& folder, bool mustList) {
  // Changes seen from here on may be missing from what is read.
  const unsigned listingFrom = m_changeGeneration.load();
  // While a folder takes long to read, the window stays live as during a
  // drop: the list is busy (a drop, an open, a deletion or another folder is
  // refused meanwhile) and Exit or a close stops the wait. Not before the
  // window shows, and not inside a drop's own reload.
  // A read that lasts longer than a moment says so in the state text, until
  // it ends, is stopped or gives up (the status then shows as before).
  FolderReading reading;
  bool markShown = false;
  {
    CFolderListCtrl::BusyScope busy(m_list);
    const bool live = busy.held() && Window() && Window()->IsShown();
    const auto markFrom = std::chrono::steady_clock::now() + kReadingMarkAfter;
    const auto whileWaiting = [this, live, markFrom, &markShown](unsigned) {
      if (!live) return true;
      if (!markShown && std::chrono::steady_clock::now() >= markFrom) {
        SetItemText(IDC_STATE_TEXT, platform::ui::LoadString(IDS_READING_FOLDER));
        markShown = true;
      }
      m_status.PumpOneEvent();
      return !m_status.Worker().StopRequested();
    };
    reading = m_reader.Read(folder, m_fileKey.data(), mustList, m_temporariesChecked, whileWaiting);
  }
  if (markShown) m_status.UpdateStatus();
  if (reading.outcome == FolderReading::Outcome::kStopped) return false;
  if (reading.outcome == FolderReading::Outcome::kNotListable) {
    ShowErrorMessage(IDS_FOLDER_NOT_ACCESSIBLE);
    return false;
  }
  if (reading.outcome == FolderReading::Outcome::kNotAnswering) {
    const bool first = m_listedFolder.empty();
    if (first) {
      // The start folder: its path and the way back, so that the person can
      // go on elsewhere.
      SetItemText(IDC_PATH_EDIT, folder);
      m_list.SetShownFolder(folder);
      std::vector<FolderRow> rows;
      if (!IsTopFolder(folder)) rows.push_back(FolderRow{ROW_FOLDER, JoinPath(folder, ".."), ".."});
      FillFolderList(std::move(rows), listingFrom);
      m_status.UpdateStatus();
    }
    // A reload of the folder shown keeps the list as it is, without a word
    // each time the watch asks.
    if (first || folder != m_currentFolder) {
      ShowFormattedErrorMessage(IDS_FOLDER_NOT_ANSWERING, {ResolveParentRow(folder)});
    }
    return false;
  }
  SetItemText(IDC_PATH_EDIT, reading.shown);
  m_currentFolder = reading.shown;
  // The first time a folder is shown, what an interrupted replace of an
  // encrypted file left in it went (only temporaries whose writer is gone).
  m_temporariesChecked = reading.shown;
  m_list.SetShownFolder(reading.shown);
  FillFolderList(std::move(reading.rows), listingFrom);
  m_status.UpdateStatus();
  if (reading.fellBack) RearmWatch();
  return true;
}

// Where the person is in the list, by name, so that a reload of the same
// folder puts them back there.
struct CSelvaneDlg::ListPlace {
  std::vector<std::string> selected;  // row names
  std::string current;                // the keyboard's row
  std::string anchor;                 // the first row in view
  wxPoint anchorAt;                   // where it was drawn
  bool kept = false;
};

CSelvaneDlg::ListPlace CSelvaneDlg::RememberListPlace() const {
  ListPlace place;
  auto* list = dynamic_cast<wxListCtrl*>(Item(IDC_FOLDER_LIST));
  if (!list) return place;
  place.kept = true;
  const auto nameOf = [this](long row) {
    const FolderRow* found = RowAt(static_cast<int>(row));
    return found ? found->text : std::string();
  };
  for (long row = -1; (row = list->GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) >= 0;) {
    place.selected.push_back(nameOf(row));
  }
  place.current = nameOf(list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED));
  const wxSize view = list->GetClientSize();
  const long first = list->InReportView() ? std::max(0L, list->GetTopItem()) : 0;
  for (long row = first; row < list->GetItemCount(); ++row) {
    wxRect rect;
    if (!list->GetItemRect(row, rect)) continue;
    if (rect.GetRight() >= 0 && rect.GetBottom() >= 0 && rect.x < view.x && rect.y < view.y) {
      place.anchor = nameOf(row);
      place.anchorAt = rect.GetPosition();
      break;
    }
  }
  return place;
}

void CSelvaneDlg::GiveListACurrentRow() {
  auto* list = dynamic_cast<wxListCtrl*>(Item(IDC_FOLDER_LIST));
  if (!list || list->GetItemCount() == 0 || list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED) >= 0) return;
  // The focus rests on the list's inner window.
  const wxWindow* focus = platform::ui::gtk::FocusedChild(Window());
  if (!focus || (focus != list && focus->GetParent() != list)) return;
  const long selected = list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
  list->SetItemState(selected < 0 ? 0 : selected, wxLIST_STATE_FOCUSED, wxLIST_STATE_FOCUSED);
}

void CSelvaneDlg::RestoreListPlace(const ListPlace& place) {
  auto* list = dynamic_cast<wxListCtrl*>(Item(IDC_FOLDER_LIST));
  if (!list || list->GetItemCount() == 0) return;
  // Each row's name once: a folder of thousands of files with all of them
  // selected is put back in one pass, not one search of the list per name.
  std::unordered_map<std::string, long> rows;
  const long count = list->GetItemCount();
  rows.reserve(static_cast<std::size_t>(count));
  for (long row = 0; row < count; ++row) {
    if (const FolderRow* found = RowAt(static_cast<int>(row))) rows.emplace(found->text, row);
  }
  const auto rowOf = [&rows](const std::string& name) -> long {
    const auto found = name.empty() ? rows.end() : rows.find(name);
    return found == rows.end() ? -1 : found->second;
  };
  for (const std::string& name : place.selected) {
    const long row = rowOf(name);
    if (row >= 0) list->SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  }
  // The keyboard's row: the old one, else the first selected. With neither
  // the list has none until a key is pressed in it (GiveListACurrentRow), so
  // that no focus box is drawn on a row that is not selected.
  long current = rowOf(place.current);
  if (current < 0) current = list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
  if (current >= 0) list->SetItemState(current, wxLIST_STATE_FOCUSED, wxLIST_STATE_FOCUSED);
  // The row that was first in view goes back to where it was drawn.
  const long anchor = rowOf(place.anchor);
  wxRect rect;
  if (anchor >= 0 && list->GetItemRect(anchor, rect)) {
    int unitX = 0, unitY = 0, x = 0, y = 0;
    list->GetScrollPixelsPerUnit(&unitX, &unitY);
    list->GetViewStart(&x, &y);
    const int dx = unitX > 0 ? (rect.x - place.anchorAt.x) / unitX : 0;
    const int dy = unitY > 0 ? (rect.y - place.anchorAt.y) / unitY : 0;
    if (dx != 0 || dy != 0) list->Scroll(std::max(0, x + dx), std::max(0, y + dy));
  }
}

void CSelvaneDlg::FillFolderList(std::vector<FolderRow> rows, unsigned listingFrom) {
  platform::ui::ListView list = List(IDC_FOLDER_LIST);
  // The same folder again keeps the person's place in it; another starts at its top.
  ListPlace place;
  if (list.ok() && m_listedFolder == m_currentFolder) place = RememberListPlace();
  list.Clear();
  m_rows.clear();
  if (!list.ok()) return;
  m_rows = std::move(rows);
  if (m_listingHook) m_listingHook();
  if (m_rows.size() > kIconViewRows) {
    // Rows are labelled and given their pictures only when they are drawn.
    std::vector<std::intptr_t> order(m_rows.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::intptr_t>(i);
    list.ShowRows(std::move(order), platform::ui::RowSource{
                                        [this](std::intptr_t i) {
                                          const auto at = static_cast<std::size_t>(i);
                                          return at < m_rows.size() ? ShortLabel(m_rows[at].text) : std::string();
                                        },
                                        [this](std::intptr_t i) {
                                          const auto at = static_cast<std::size_t>(i);
                                          return at < m_rows.size() ? IconFor(m_rows[at]) : -1;
                                        }});
  } else {
    list.UseIconView();
    list.control()->Freeze();
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
      list.AddRow(ShortLabel(m_rows[i].text), IconFor(m_rows[i]), static_cast<std::intptr_t>(i));
    }
    list.control()->Thaw();
  }
  m_listedFolder = m_currentFolder;
  RestoreListPlace(place);
  // What the folder watch saw before the listing began is on the screen now;
  // a change that came during it still asks for a reload.
  m_shownGeneration = listingFrom;
}

int CSelvaneDlg::IconFor(const FolderRow& row) {
  platform::ui::ListView list = List(IDC_FOLDER_LIST);
  if (row.IsParentRow()) {
    if (m_parentIcon < 0) m_parentIcon = list.AddStockIcon(platform::ui::StockIcon::ParentFolder);
    return m_parentIcon;
  }
  if (row.IsFolder()) {
    if (m_folderIcon < 0) m_folderIcon = list.AddStockIcon(platform::ui::StockIcon::Folder);
    return m_folderIcon;
  }
  const std::string ext = LowerExtension(PlainNameOfLabel(row.text));
  for (const auto& [known, icon] : m_typeIcons) {
    if (known == ext) return icon;
  }
  int icon = list.AddIcon(TypeBitmap(ext));
  if (icon < 0) {
    if (m_fileIcon < 0) m_fileIcon = list.AddStockIcon(platform::ui::StockIcon::File);
    icon = m_fileIcon;
  }
  m_typeIcons.emplace_back(ext, icon);
  return icon;
}

void CSelvaneDlg::OpenFolderRow(const FolderRow& row) {
  // A running drop encrypts into the folder shown when it started; the user
  // moves on once it has ended.
  if (m_list.IsBusy()) return;
  if (ShowFolder(row.path, true)) RearmWatch();
}

void CSelvaneDlg::OnListDblClk() {
  const int index = m_activatedRow;
  m_activatedRow = -1;
  const FolderRow* found = RowAt(index);
  if (!found) return;
  const FolderRow row = *found;  // the rows are rebuilt by what follows
  if (row.IsFile()) {
    m_editWatch.OpenEncryptedFile(row);
    ReloadIfMissed();
  } else {
    OpenFolderRow(row);
  }
}

void CSelvaneDlg::OnFolderUp() {
  if (m_list.IsBusy()) return;
  const std::string shown = GetItemText(IDC_PATH_EDIT);
  if (shown.empty() || shown.find('/') == std::string::npos || IsTopFolder(shown)) return;
  ChangeFolder(ParentFolder(shown));
  RearmWatch();
}

void CSelvaneDlg::OnEnter(const std::vector<int>& selected) {
  // Copies first: entering a folder rebuilds the rows.
  std::vector<FolderRow> rows;
  for (int index : selected) {
    if (const FolderRow* row = RowAt(index)) rows.push_back(*row);
  }
  for (const FolderRow& row : rows) {
    if (row.IsFile()) {
      m_editWatch.OpenEncryptedFile(row);
    } else {
      // The first folder is entered; the rest of the selection belonged to
      // the folder left behind.
      OpenFolderRow(row);
      return;
    }
  }
  ReloadIfMissed();
}

void CSelvaneDlg::DeleteSelectedFiles(const std::vector<int>& selected) {
  // Nothing is deleted while a drop or drag-out works on this list.
  CFolderListCtrl::BusyScope busy(m_list);
  if (!busy.held()) return;
  std::vector<FolderRow> rows;
  std::vector<int> listIndex;
  for (int index : selected) {
    if (const FolderRow* row = RowAt(index)) {
      rows.push_back(*row);
      listIndex.push_back(index);
    }
  }
  const std::vector<int> deleted = DeleteEncryptedFiles(rows, [this](const std::string& label) {
    m_deleteQuestion.SetParent(Window());
    m_deleteQuestion.SetName(label);
    return m_deleteQuestion.DoModal();
  });
  // Deleted from the last to the first, so the list positions stay valid.
  platform::ui::ListView list = List(IDC_FOLDER_LIST);
  for (int i : deleted) list.DeleteRow(listIndex[static_cast<std::size_t>(i)]);
}

void CSelvaneDlg::DeleteAndReload(const std::vector<int>& selected) {
  DeleteSelectedFiles(selected);
  ReloadIfMissed();
}

void CSelvaneDlg::OnHelp() {
  const std::string folder = platform::ProgramFolder();
  const std::string name = platform::ui::LoadString(IDS_HELP_FILE);
  if (folder.empty() || name.empty()) return;
  // The help pages lie beside the program, or in its "help" folder.
  for (const std::string& path : {folder + "/" + name, folder + "/help/" + name}) {
    if (::access(path.c_str(), R_OK) == 0) {
      if (platform::CurrentDesktopLauncher()->OpenInBrowser(path).status != platform::LaunchStatus::kStarted) {
        ShowFormattedErrorMessage(IDS_HELP_NOT_SHOWN, {path});
      }
      return;
    }
  }
  ShowFormattedErrorMessage(IDS_HELP_MISSING, {name});
}

}  // namespace filemanager
