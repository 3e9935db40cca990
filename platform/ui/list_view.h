// A list view control (rows with an icon and text in columns) of a dialog,
// reached with Dialog::List(id). A light handle: it holds no state of its own
// and is valid while the dialog's window is open. User-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <wx/bitmap.h>
#include <wx/gdicmn.h>

class wxListCtrl;
class wxWindow;

namespace platform::ui {

enum class StockIcon { Folder, ParentFolder, File };

// Creates the list control of a dialog template: a wxListCtrl that can also
// hold its rows in the program (ListView::ShowRows).
wxListCtrl* CreateListControl(wxWindow* parent, int id, const wxPoint& pos, const wxSize& size, long style);

// The rows of a list held in the program: the text and the picture of the
// row with the given data, asked for only when the row is drawn or read.
struct RowSource {
  std::function<std::string(std::intptr_t data)> text;
  std::function<int(std::intptr_t data)> image;
};

// What a list control created by CreateListControl has done: rows added one
// by one, and row texts asked of a RowSource.
struct ListWork {
  long rowsAdded = 0;
  long textsAsked = 0;
};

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

  // Shows rows held in the program, one per entry of data, in that order:
  // the control draws only the rows in view, asking source for them, so
  // that a folder of hundreds of thousands of rows costs no more than its
  // screenful. The rows are shown one to a line, with the pictures of the
  // icon view. Needs a control made by CreateListControl; false otherwise.
  bool ShowRows(std::vector<std::intptr_t> data, RowSource source);
  // True while the rows are held in the program (ShowRows).
  bool HoldsRows() const;
  // Back to the icon view with no rows (after ShowRows).
  void UseIconView();
  // What the control has done so far (zero for other controls).
  ListWork Work() const;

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
