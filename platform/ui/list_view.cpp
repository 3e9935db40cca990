/*
 * Gives a wxListCtrl two ways of holding rows: as items of the control itself, or as data of the
 * program while the control is virtual. The RowListCtrl made by CreateListControl keeps the row
 * data, the RowSource callbacks and the work counts, so a ListView needs nothing but the pointer.
 * ShowRows makes the control virtual, after which the toolkit pulls texts and pictures through
 * OnGetItemText and OnGetItemImage; UseIconView turns it back. Data, Image, DeleteRow and Clear
 * check IsVirtual to choose between the two stores.
 */
#include "platform/ui/list_view.h"

#include <algorithm>

#include <wx/artprov.h>
#include <wx/imaglist.h>
#include <wx/listctrl.h>

namespace platform::ui {
namespace {

// A list control that answers for rows held in the program while it is
// virtual.
class RowListCtrl : public wxListCtrl {
 public:
  RowListCtrl(wxWindow* parent, int id, const wxPoint& pos, const wxSize& size, long style)
      : wxListCtrl(parent, id, pos, size, style) {}

  std::vector<std::intptr_t> data;
  RowSource source;
  // Mutable because OnGetItemText is const and still counts the texts it asks for.
  mutable ListWork work;

  wxString OnGetItemText(long item, long) const override {
    // ShowRows replaces data before it sets the new item count, so an index past the end must be
    // harmless: with 3 entries, item 3 gives an empty text and is not counted.
    if (item < 0 || static_cast<std::size_t>(item) >= data.size() || !source.text) return wxString();
    ++work.textsAsked;
    return wxString::FromUTF8(source.text(data[static_cast<std::size_t>(item)]));
  }
  int OnGetItemImage(long item) const override {
    if (item < 0 || static_cast<std::size_t>(item) >= data.size() || !source.image) return -1;
    return source.image(data[static_cast<std::size_t>(item)]);
  }
};

// Null for a null pointer as well as for a control of another class, so callers need only one
// test.
RowListCtrl* Rows(wxListCtrl* c) { return dynamic_cast<RowListCtrl*>(c); }

// Small pictures in the report view; rows held in the program keep the
// pictures of the icon view.
bool IsReport(wxListCtrl* c) { return c->InReportView() && !c->IsVirtual(); }

int IconSize(wxListCtrl* c) { return IsReport(c) ? 16 : 32; }

// The list is created on first use. AssignImageList gives it to the control, which deletes it;
// callers must not.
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

wxListCtrl* CreateListControl(wxWindow* parent, int id, const wxPoint& pos, const wxSize& size, long style) {
  return new RowListCtrl(parent, id, pos, size, style);
}

bool ListView::ShowRows(std::vector<std::intptr_t> data, RowSource source) {
  RowListCtrl* c = Rows(control_);
  if (!c) return false;
  if (!c->IsVirtual()) {
    c->DeleteAllItems();
    // Fetched before the style changes, because IsReport decides which list is meant. For a
    // control in icon view this is the list of 32-pixel pictures.
    wxImageList* icons = ImageListOf(c);
    // The view types exclude each other, so the old type bits must go before the report bit is
    // added.
    const long kept = c->GetWindowStyleFlag() & ~(wxLC_MASK_TYPE | wxLC_AUTOARRANGE | wxLC_ALIGN_LEFT | wxLC_ALIGN_TOP);
    c->SetWindowStyleFlag(kept | wxLC_REPORT | wxLC_VIRTUAL | wxLC_NO_HEADER);
    // A report view draws from the small slot. SetImageList leaves the ownership as it was, so one
    // list can stand in both slots without being deleted twice.
    c->SetImageList(icons, wxIMAGE_LIST_SMALL);
    // A report view needs a column to show its rows in; a later call finds this one and adds none.
    if (c->GetColumnCount() == 0) c->InsertColumn(0, wxString());
  }
  c->data = std::move(data);
  c->source = std::move(source);
  // The only column fills the line. The client width can be 0 before the window is laid out, hence
  // the minimum of 1.
  c->SetColumnWidth(0, std::max(c->GetClientSize().GetWidth(), 1));
  c->SetItemCount(static_cast<long>(c->data.size()));
  c->Refresh();
  return true;
}

bool ListView::HoldsRows() const { return control_ && control_->IsVirtual(); }

void ListView::UseIconView() {
  RowListCtrl* c = Rows(control_);
  if (!c || !c->IsVirtual()) return;
  // The count drops to 0 first, so that the control does not ask for rows whose data is gone.
  c->SetItemCount(0);
  c->data.clear();
  c->source = RowSource{};
  // Empties only the small slot; a list owned by the normal slot stays there with its pictures.
  c->SetImageList(nullptr, wxIMAGE_LIST_SMALL);
  c->DeleteAllColumns();
  const long kept = c->GetWindowStyleFlag() & ~(wxLC_MASK_TYPE | wxLC_VIRTUAL | wxLC_NO_HEADER);
  c->SetWindowStyleFlag(kept | wxLC_ICON | wxLC_AUTOARRANGE);
  c->Refresh();
}

ListWork ListView::Work() const {
  const RowListCtrl* c = Rows(control_);
  return c ? c->work : ListWork{};
}

int ListView::AddIcon(const wxBitmap& bitmap) {
  if (!control_ || !bitmap.IsOk()) return -1;
  const int size = IconSize(control_);
  wxBitmap b = bitmap;
  // The pictures of an image list share one size: in icon view a 48 by 48 bitmap is scaled to 32
  // by 32 before it is added.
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
  // IsReport is false for a virtual control, so the single column made by ShowRows is left alone.
  if (control_ && IsReport(control_)) control_->InsertColumn(column, wxString::FromUTF8(title), wxLIST_FORMAT_LEFT, width_px);
}

void ListView::SetCellText(int row, int column, const std::string& text) {
  if (control_ && row >= 0 && row < Count()) control_->SetItem(row, column, wxString::FromUTF8(text));
}

int ListView::AddRow(const std::string& text, int image, std::intptr_t data) {
  if (!control_) return -1;
  if (IsReport(control_) && control_->GetColumnCount() == 0) control_->InsertColumn(0, wxString());
  // Rows held in the program come from ShowRows alone; one added here would have no entry in data.
  if (control_->IsVirtual()) return -1;
  const long row = control_->InsertItem(control_->GetItemCount(), wxString::FromUTF8(text), image);
  if (row < 0) return -1;
  if (RowListCtrl* c = Rows(control_)) ++c->work.rowsAdded;
  control_->SetItemPtrData(row, static_cast<wxUIntPtr>(data));
  return static_cast<int>(row);
}

std::string ListView::Text(int row, int column) const {
  if (!control_ || row < 0 || row >= Count()) return {};
  return control_->GetItemText(row, column).utf8_string();
}

std::intptr_t ListView::Data(int row) const {
  // 0 is also what a row added without data returns, so it does not prove that the row is missing.
  if (!control_ || row < 0 || row >= Count()) return 0;
  if (control_->IsVirtual()) {
    const RowListCtrl* c = Rows(control_);
    return c && static_cast<std::size_t>(row) < c->data.size() ? c->data[static_cast<std::size_t>(row)] : 0;
  }
  return static_cast<std::intptr_t>(control_->GetItemData(row));
}

int ListView::Image(int row) const {
  if (!control_ || row < 0 || row >= Count()) return -1;
  if (RowListCtrl* c = Rows(control_); c && c->IsVirtual()) return c->OnGetItemImage(row);
  wxListItem item;
  item.SetId(row);
  item.SetMask(wxLIST_MASK_IMAGE);
  return control_->GetItem(item) ? item.GetImage() : -1;
}

int ListView::Count() const { return control_ ? control_->GetItemCount() : 0; }

void ListView::DeleteRow(int row) {
  if (!control_ || row < 0 || row >= Count()) return;
  if (RowListCtrl* c = Rows(control_); c && c->IsVirtual()) {
    // Data and item count must shrink together: deleting row 1 of 10, 20, 30 leaves 10, 30 and a
    // count of 2.
    c->data.erase(c->data.begin() + row);
    c->DeleteItem(row);
    c->Refresh();
    return;
  }
  control_->DeleteItem(row);
}

void ListView::Clear() {
  if (!control_) return;
  if (RowListCtrl* c = Rows(control_); c && c->IsVirtual()) {
    c->SetItemCount(0);
    c->data.clear();
    c->Refresh();
    return;
  }
  control_->DeleteAllItems();
}

std::vector<int> ListView::SelectedRows() const {
  std::vector<int> rows;
  if (!control_) return rows;
  long row = -1;
  // Each search starts after the row it is given, so -1 begins at row 0 and the result is
  // ascending.
  while ((row = control_->GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) != -1) {
    rows.push_back(static_cast<int>(row));
  }
  return rows;
}

void ListView::Select(int row, bool selected) {
  if (control_ && row >= 0 && row < Count()) {
    // The last argument limits the change to the selection bit; the focus stays where it is.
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
