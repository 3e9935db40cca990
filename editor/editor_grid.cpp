// The main dialog's grid: the retained grid picture, its painting with the
// frames, and the mouse (selecting a cell, dragging a symbol to another).
#include "editor/editor_dialog.h"
#include "editor/grid.h"
#include "editor/resources/ids.h"

namespace editor {

using platform::ui::Canvas;
using platform::ui::MouseAction;
using platform::ui::Rect;
using platform::ui::Rgb;

namespace {

constexpr Rgb kCurrentFrame{0, 0, 255};
constexpr Rgb kTargetFrame{0, 255, 0};

void DrawFrame(Canvas& c, const GridGeometry& g, int cell, Rgb colour) {
  for (const GridLine& l : CellFrame(g, cell)) c.DrawLine(l.x0, l.y0, l.x1, l.y1, colour);
}

}  // namespace

void CSymbolEditorDlg::DrawSymbolGrid(bool rebuild) {
  if (rebuild) {
    platform::ui::WaitCursor wait;
    grid_size_index_ = SizeIndex();
    grid_picture_ = BuildGridPicture(GeometryOf(grid_size_index_), store_, count_copy_, current_, working_.data());
  }
  // Painting happens in OnPaintItem, from the kept picture.
  InvalidateItem(IDC_GRID);
}

bool CSymbolEditorDlg::OnPaintItem(int id, Canvas& area) {
  if (id != IDC_GRID) return false;
  const GridGeometry g = GeometryOf(grid_size_index_);
  if (!grid_picture_.empty()) area.DrawRgb(grid_picture_, g.Width(), g.Height(), Rect{g.OffsetX(), g.OffsetY(), g.Width(), g.Height()});
  if (current_ >= 0 && current_ < g.Cells()) DrawFrame(area, g, current_, kCurrentFrame);
  if (dragging_ && drop_target_ >= 0 && drop_target_ != current_) DrawFrame(area, g, drop_target_, kTargetFrame);
  return true;
}

void CSymbolEditorDlg::OnMouse(const platform::ui::MouseEvent& e) {
  switch (e.action) {
    case MouseAction::LeftDown: OnLButtonDown(e.x, e.y); break;
    case MouseAction::Move: OnMouseMove(e.x, e.y); break;
    case MouseAction::LeftUp: OnLButtonUp(e.x, e.y); break;
    case MouseAction::RightUp:
      if (!dragging_) ShowAboutMenu();
      break;
    default: break;
  }
}

void CSymbolEditorDlg::OnLButtonDown(int x, int y) {
  const int cell = GeometryOf(SizeIndex()).HitTest(x, y);
  if (cell < 0) return;
  CaptureMouse();
  drop_target_ = cell;
  if (cell != current_) {
    WriteBackWorkingCopy();
    current_ = cell;
    TakeWorkingCopy();
    ShowValues();
  }
  DrawSymbolGrid(true);
  dragging_ = true;
  SetCursor(platform::ui::CursorKind::SizeAll);
}

void CSymbolEditorDlg::OnMouseMove(int x, int y) {
  if (!dragging_) return;
  const int cell = GeometryOf(SizeIndex()).HitTest(x, y);
  if (cell >= 0 && cell != drop_target_) {
    drop_target_ = cell;
    DrawSymbolGrid(false);
  } else if (cell < 0 && drop_target_ != -1) {
    drop_target_ = -1;
    DrawSymbolGrid(false);
  }
}

void CSymbolEditorDlg::OnLButtonUp(int x, int y) {
  if (!dragging_) return;
  ReleaseMouse();
  SetCursor(platform::ui::CursorKind::Arrow);
  dragging_ = false;
  const int cell = GeometryOf(SizeIndex()).HitTest(x, y);
  bool moved = false;
  if (cell >= 0) {
    const DropOutcome o = ResolveDrop(current_, cell, count_copy_);
    if (o.move_to >= 0) {
      store_.MoveSymbol(current_, o.move_to);
      moved = true;
      // A new order is an edit: closing without saving asks first.
      store_.SetModified(1);
    }
    current_ = o.new_current;
    if (o.take_target) {
      TakeWorkingCopy();
      ShowValues();
    }
  }
  drop_target_ = -1;
  DrawSymbolGrid(true);
  // A new order is written at once; a click only moves the current cell (and
  // may have written the adjusted symbol back), which can wait a moment.
  if (moved) {
    UpdateRecoveryNow();
  } else {
    UpdateRecoverySoon();
  }
}

void CSymbolEditorDlg::OnCaptureLost() {
  // The release will not come: the drag ends where it is, nothing moves.
  if (!dragging_) return;
  dragging_ = false;
  drop_target_ = -1;
  SetCursor(platform::ui::CursorKind::Arrow);
  DrawSymbolGrid(false);
}

}  // namespace editor
