// A list view control (rows with an icon and text in columns) of a dialog,
// reached with Dialog::List(id). A light handle: it holds no state of its own
// and is valid while the dialog's window is open. User-interface thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <wx/bitmap.h>

class wxListCtrl;

namespace platform::ui {

enum class StockIcon { Folder, ParentFolder, File };

class ListView {
 public:
  explicit ListView(wxListCtrl* control = nullptr) : control_(control) {}
  bool ok() const { return control_ != nullptr; }
  wxListCtrl* control() const { return control_; }

  // Adds a picture to the control's image list (icon size of the view: 32
  // pixels in icon view, 16 in report view); returns its image index, -1 on failure.
  int AddIcon(const wxBitmap& bitmap);
  int AddStockIcon(StockIcon icon);

  // Report view only.
  void InsertColumn(int column, const std::string& title, int width_px);
  void SetCellText(int row, int column, const std::string& text);

  // Appends a row; returns its index, -1 on failure.
  int AddRow(const std::string& text, int image = -1, std::intptr_t data = 0);
  std::string Text(int row, int column = 0) const;
  std::intptr_t Data(int row) const;
  int Image(int row) const;
  int Count() const;
  void DeleteRow(int row);
  void Clear();

  std::vector<int> SelectedRows() const;  // ascending
  void Select(int row, bool selected = true);
  // The row under a point of the control's client area, -1 when none.
  int HitTest(int x, int y) const;

 private:
  wxListCtrl* control_;
};

}  // namespace platform::ui
