#include "platform/ui/list_view.h"

#include <wx/artprov.h>
#include <wx/imaglist.h>
#include <wx/listctrl.h>

namespace platform::ui {
namespace {

bool IsReport(wxListCtrl* c) { return c->InReportView(); }

int IconSize(wxListCtrl* c) { return IsReport(c) ? 16 : 32; }

wxImageList* ImageListOf(wxListCtrl* c) {
  const int which = IsReport(c) ? wxIMAGE_LIST_SMALL : wxIMAGE_LIST_NORMAL;
  wxImageList* list = c->GetImageList(which);
  if (!list) {
    const int size = IconSize(c);
    list = new wxImageList(size, size, true);
    c->AssignImageList(list, which);
  }
  return list;
}

}  // namespace

int ListView::AddIcon(const wxBitmap& bitmap) {
  if (!control_ || !bitmap.IsOk()) return -1;
  const int size = IconSize(control_);
  wxBitmap b = bitmap;
  if (b.GetWidth() != size || b.GetHeight() != size) {
    b = wxBitmap(b.ConvertToImage().Rescale(size, size, wxIMAGE_QUALITY_HIGH));
  }
  return ImageListOf(control_)->Add(b);
}

int ListView::AddStockIcon(StockIcon icon) {
  if (!control_) return -1;
  wxArtID art = wxART_NORMAL_FILE;
  switch (icon) {
    case StockIcon::Folder: art = wxART_FOLDER; break;
    case StockIcon::ParentFolder: art = wxART_GO_DIR_UP; break;
    case StockIcon::File: art = wxART_NORMAL_FILE; break;
  }
  const int size = IconSize(control_);
  return AddIcon(wxArtProvider::GetBitmap(art, wxART_LIST, wxSize(size, size)));
}

void ListView::InsertColumn(int column, const std::string& title, int width_px) {
  if (control_ && IsReport(control_)) control_->InsertColumn(column, wxString::FromUTF8(title), wxLIST_FORMAT_LEFT, width_px);
}

void ListView::SetCellText(int row, int column, const std::string& text) {
  if (control_ && row >= 0 && row < Count()) control_->SetItem(row, column, wxString::FromUTF8(text));
}

int ListView::AddRow(const std::string& text, int image, std::intptr_t data) {
  if (!control_) return -1;
  if (IsReport(control_) && control_->GetColumnCount() == 0) control_->InsertColumn(0, wxString());
  const long row = control_->InsertItem(control_->GetItemCount(), wxString::FromUTF8(text), image);
  if (row < 0) return -1;
  control_->SetItemPtrData(row, static_cast<wxUIntPtr>(data));
  return static_cast<int>(row);
}

std::string ListView::Text(int row, int column) const {
  if (!control_ || row < 0 || row >= Count()) return {};
  return control_->GetItemText(row, column).utf8_string();
}

std::intptr_t ListView::Data(int row) const {
  if (!control_ || row < 0 || row >= Count()) return 0;
  return static_cast<std::intptr_t>(control_->GetItemData(row));
}

int ListView::Image(int row) const {
  if (!control_ || row < 0 || row >= Count()) return -1;
  wxListItem item;
  item.SetId(row);
  item.SetMask(wxLIST_MASK_IMAGE);
  return control_->GetItem(item) ? item.GetImage() : -1;
}

int ListView::Count() const { return control_ ? control_->GetItemCount() : 0; }

void ListView::DeleteRow(int row) {
  if (control_ && row >= 0 && row < Count()) control_->DeleteItem(row);
}

void ListView::Clear() {
  if (control_) control_->DeleteAllItems();
}

std::vector<int> ListView::SelectedRows() const {
  std::vector<int> rows;
  if (!control_) return rows;
  long row = -1;
  while ((row = control_->GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) != -1) {
    rows.push_back(static_cast<int>(row));
  }
  return rows;
}

void ListView::Select(int row, bool selected) {
  if (control_ && row >= 0 && row < Count()) {
    control_->SetItemState(row, selected ? wxLIST_STATE_SELECTED : 0, wxLIST_STATE_SELECTED);
  }
}

int ListView::HitTest(int x, int y) const {
  if (!control_) return -1;
  int flags = 0;
  const long row = control_->HitTest(wxPoint(x, y), flags);
  return (row >= 0 && (flags & wxLIST_HITTEST_ONITEM)) ? static_cast<int>(row) : -1;
}

}  // namespace platform::ui
