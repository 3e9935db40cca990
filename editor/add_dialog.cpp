/*
 * Shows a picture scaled down by a divisor, lets the user drag a square frame over it, and hands
 * the framed part, resized to SYMBOL_SIZE, to the owner dialog. The full-size pixels stay in
 * picture_, and both the shown copy zoomed_ and the symbol cut_ are derived from them. crop_ and
 * the scroll offsets count picture pixels, while view_ and the tracker's frame count zoomed ones,
 * d_ picture pixels to each. A new d_ or picture calls for RebuildView and then UpdateView, which
 * takes its sizes from zoomed_. A new crop or picture calls for Recut.
 */
#include "editor/add_dialog.h"

#include <cstring>

#include "editor/editor_dialog.h"
#include "editor/read_failure_text.h"
#include "editor/resources/ids.h"
#include "image/compose.h"
#include "image/image_file.h"
#include "image/raw_image.h"
#include "image/read_failure.h"
#include "image/resize.h"
#include "platform/ui/message_box.h"
#include "platform/ui/string_table.h"

namespace editor {

using platform::ui::Canvas;
using platform::ui::MouseAction;
using platform::ui::TrackerRect;

void CSquareTracker::SetBounds(const Ltrb& bounds, int sx, int sy) {
  bounds_ = bounds;
  sx_ = sx;
  sy_ = sy;
}

// The frame is held in view coordinates, so the limits are shifted by the scroll offset first.
// With bounds 0, 0, 800, 600 and a scroll of 100, 50 the frame may range over -100, -50, 700, 550,
// which includes the parts scrolled out of sight.
void CSquareTracker::AdjustRect(int hit, TrackerRect& r) {
  Ltrb l{r.left, r.top, r.right, r.bottom};
  const Ltrb area{bounds_.left - sx_, bounds_.top - sy_, bounds_.right - sx_, bounds_.bottom - sy_};
  AdjustSquareRect(hit, l, area);
  r = TrackerRect{l.left, l.top, l.right, l.bottom};
}

CSymbolAddDlg::CSymbolAddDlg(wxWindow* parent) : Dialog(IDD_SYMBOL_ADD, parent) {}

CSymbolAddDlg::~CSymbolAddDlg() = default;

// Only stores the path. OnInitDialog reads the file, so the name must be set before the dialog is
// shown.
int CSymbolAddDlg::SetFileName(const std::string& path) {
  file_name_ = path;
  return 0;
}

int CSymbolAddDlg::Box(int text_id) {
  platform::ui::MessageBoxRequest r;
  r.owner = Window();
  r.text = platform::ui::LoadString(text_id);
  r.caption = platform::ui::LoadString(IDS_CAPTION);
  return platform::ui::ShowMessageBox(r);
}

// Shares failed_ with FailToRead, so the user sees one message at most, whichever fails first.
// Callers must return without further work, as the dialog is ending.
void CSymbolAddDlg::Fail() {
  if (failed_) return;
  failed_ = true;
  Box(IDS_LACK_OF_MEMORY);
  EndDialog(platform::ui::kIdCancel);
}

void CSymbolAddDlg::FailToRead(ImageReadFailure why) {
  if (failed_) return;
  failed_ = true;
  platform::ui::MessageBoxRequest r;
  r.owner = Window();
  r.text = PictureNotReadText(file_name_, why);
  r.caption = platform::ui::LoadString(IDS_CAPTION);
  platform::ui::ShowMessageBox(r);
  EndDialog(platform::ui::kIdCancel);
}

bool CSymbolAddDlg::OnInitDialog() {
  const platform::ui::Rect pic = ItemRect(IDC_PICTURE);
  control_w_ = pic.w;
  control_h_ = pic.h;
  // The picture control's own top-left in the client area converts mouse points.
  origin_x_ = pic.x;
  origin_y_ = pic.y;
  ImageReadFailure why = IMAGE_READ_OK;
  {
    platform::ui::WaitCursor wait;
    std::uint16_t channels = 0;
    picture_.reset(ReadImageFileEx(file_name_.c_str(), &w_, &h_, &channels, &why));
    channels_ = channels;
  }
  // The cut and the grayed and toned forms take gray or red-green-blue only.
  if (picture_ && (channels_ != 1 && channels_ != 3)) why = IMAGE_READ_UNSUPPORTED;
  // A reader that reports success but gives no picture or an empty one is shown as unreadable, so
  // later code can count on at least one pixel each way.
  if (why != IMAGE_READ_OK || !picture_ || w_ < 1 || h_ < 1) {
    FailToRead(why == IMAGE_READ_OK ? IMAGE_READ_UNREADABLE : why);
    return false;
  }
  // The starting divisor is also the limit for zooming out, hence the disabled button below.
  d_ = initial_d_ = InitialDivisor(w_, h_, control_w_, control_h_);
  scroll_x_ = scroll_y_ = 0;
  EnableItem(IDC_ZOOM_OUT, false);
  EnableItem(IDC_ZOOM_IN, d_ != 1);
  crop_ = CentredSquare(w_, h_);
  if (!Recut() || !RebuildView()) return false;
  UpdateView();
  return true;
}

// Cuts from the full-size picture, not from zoomed_, so the symbol does not depend on the zoom.
// cut_ is packed with channels_ bytes a pixel, so whoever reads it needs channels_ as well.
bool CSymbolAddDlg::Recut() {
  std::unique_ptr<std::uint8_t, FreeDeleter> cut(
      CropImage(picture_.get(), w_, h_, channels_, crop_.x, crop_.y, crop_.side, crop_.side, 255, 255, 255));
  if (!cut) {
    Fail();
    return false;
  }
  ResizeImage(cut.get(), crop_.side, crop_.side, cut_.data(), SYMBOL_SIZE, SYMBOL_SIZE, 0, 0, channels_);
  InvalidateItem(IDC_PREVIEW);
  return true;
}

bool CSymbolAddDlg::RebuildView() {
  platform::ui::WaitCursor wait;
  const int zw = ZoomedSide(w_, d_);
  const int zh = ZoomedSide(h_, d_);
  // Widened before multiplying, so that a large picture does not overflow int.
  const std::size_t n = static_cast<std::size_t>(zw) * static_cast<std::size_t>(zh);
  std::unique_ptr<std::uint8_t, FreeDeleter> buffer(static_cast<std::uint8_t*>(std::malloc(n * channels_)));
  if (!buffer) {
    Fail();
    return false;
  }
  ResizeImage(picture_.get(), w_, h_, buffer.get(), zw, zh, 0, 0, channels_);
  std::vector<std::uint8_t> rgb(n * 3);
  for (std::size_t i = 0; i < n; ++i) {
    // Gray is spread over three bytes: pixel 5 fills rgb 15 to 17 from buffer byte 5, while in
    // colour those bytes are copied one to one.
    for (int c = 0; c < 3; ++c) rgb[3 * i + c] = buffer.get()[channels_ == 3 ? 3 * i + c : i];
  }
  zoomed_ = Canvas(zw, zh);
  zoomed_.DrawRgb(rgb, zw, zh, platform::ui::Rect{0, 0, zw, zh});
  return true;
}

void CSymbolAddDlg::UpdateView() {
  const int zw = zoomed_.width();
  const int zh = zoomed_.height();
  view_ = ClampView(zw, zh, control_w_, control_h_, scroll_x_, scroll_y_, d_);
  // The clamped position is stored back in picture pixels, so it keeps its meaning when the zoom
  // changes: view_.sx 30 at d_ 4 gives 120.
  scroll_x_ = view_.sx * d_;
  scroll_y_ = view_.sy * d_;
  const bool hbar = view_.width >= control_w_;
  EnableItem(IDC_HSCROLL, hbar);
  if (hbar) SetScrollInfo(IDC_HSCROLL, 0, zw, view_.width, view_.sx);
  const bool vbar = view_.height >= control_h_;
  EnableItem(IDC_VSCROLL, vbar);
  if (vbar) SetScrollInfo(IDC_VSCROLL, 0, zh, view_.height, view_.sy);
  tracker_.SetBounds(Ltrb{0, 0, zw, zh}, view_.sx, view_.sy);
  // During a drag the frame belongs to the mouse; recomputing it from crop_ would undo the
  // movement so far.
  if (!tracker_.tracking()) {
    const Ltrb f = FrameOfCrop(crop_, d_, view_.sx, view_.sy);
    tracker_.rect = TrackerRect{f.left, f.top, f.right, f.bottom};
  }
  InvalidateItem(IDC_PICTURE);
}

bool CSymbolAddDlg::OnPaintItem(int id, Canvas& area) {
  if (id == IDC_PREVIEW) {
    std::array<std::uint8_t, kSymbolBytes> rgb{};
    for (std::size_t i = 0; i < kSymbolBytes / 3; ++i) {
      for (int c = 0; c < 3; ++c) rgb[3 * i + c] = cut_[channels_ == 3 ? 3 * i + c : i];
    }
    area.DrawRgb(rgb, SYMBOL_SIZE, SYMBOL_SIZE, platform::ui::Rect{0, 0, SYMBOL_SIZE, SYMBOL_SIZE});
    return true;
  }
  if (id != IDC_PICTURE || zoomed_.empty()) return false;
  area.DrawCanvas(zoomed_, -view_.sx, -view_.sy);
  // Nothing of the zoomed picture lies beyond the view.
  tracker_.Draw(area);
  return true;
}

void CSymbolAddDlg::OnCommand(int id, platform::ui::Notify code) {
  switch (id) {
    case IDC_ZOOM_IN: Zoom(ZoomIn(d_)); return;
    case IDC_ZOOM_OUT: Zoom(ZoomOut(d_, initial_d_)); return;
    case IDC_TO_GRAY: Convert(false); return;
    case IDC_TO_SEPIA: Convert(true); return;
    default: break;
  }
  Dialog::OnCommand(id, code);
}

// No Recut is needed, because crop_ is in picture pixels and does not change with the divisor.
void CSymbolAddDlg::Zoom(int d) {
  d_ = d;
  if (!RebuildView()) return;
  EnableItem(IDC_ZOOM_OUT, d_ != initial_d_);
  EnableItem(IDC_ZOOM_IN, d_ != 1);
  UpdateView();
}

void CSymbolAddDlg::Convert(bool sepia) {
  int channels = 0;
  std::uint8_t* converted = sepia ? ConvertToSepia(picture_.get(), w_, h_, channels_, &channels)
                                  : ConvertToGray(picture_.get(), w_, h_, channels_, &channels);
  if (converted == nullptr) {
    Fail();
    return;
  }
  // The converted picture replaces the one read, so a second conversion starts from the first
  // one's result. channels_ must change along with it, before either derived image is rebuilt.
  picture_.reset(converted);
  channels_ = static_cast<std::uint16_t>(channels);
  if (!RebuildView() || !Recut()) return;
  UpdateView();
}

bool CSymbolAddDlg::InsideView(int x, int y) const {
  return x >= origin_x_ && x <= origin_x_ + view_.width && y >= origin_y_ && y <= origin_y_ + view_.height;
}

void CSymbolAddDlg::OnMouse(const platform::ui::MouseEvent& e) {
  const int px = e.x - origin_x_;
  const int py = e.y - origin_y_;
  switch (e.action) {
    case MouseAction::LeftDown: {
      if (!InsideView(e.x, e.y) || tracker_.tracking()) return;
      const int hit = tracker_.HitTest(px, py);
      last_hit_ = hit;
      SetCursor(platform::ui::RectTracker::CursorFor(hit));
      tracker_.BeginTrack(hit, px, py);
      CaptureMouse();
      InvalidateItem(IDC_PICTURE);
      return;
    }
    case MouseAction::Move:
      if (tracker_.tracking()) {
        // Only the frame moves here. crop_ waits for the button's release, which lets
        // OnCaptureLost restore the old frame.
        tracker_.TrackTo(px, py);
        InvalidateItem(IDC_PICTURE);
        return;
      }
      {
        const int hit = InsideView(e.x, e.y) ? tracker_.HitTest(px, py) : -1;
        // The cursor is set only when the hit changes; -1 stands for a point outside the view.
        if (hit != last_hit_) {
          last_hit_ = hit;
          SetCursor(platform::ui::RectTracker::CursorFor(hit));
        }
      }
      return;
    case MouseAction::LeftUp: {
      if (!tracker_.tracking()) return;
      tracker_.TrackTo(px, py);
      // The drag must end before UpdateView, which would otherwise leave the frame as dropped
      // instead of redrawing it from the new crop. Ending it before the mouse is released also
      // leaves OnCaptureLost nothing to cancel.
      tracker_.EndTrack();
      ReleaseMouse();
      // A frame pulled past its opposite edge can have left greater than right, so its sides are
      // put in order first.
      const TrackerRect r = tracker_.rect.Normalized();
      crop_ = CropOfFrame(Ltrb{r.left, r.top, r.right, r.bottom}, d_, scroll_x_, scroll_y_);
      if (Recut()) UpdateView();
      return;
    }
    default:
      return;
  }
}

void CSymbolAddDlg::OnCaptureLost() {
  // The release will not come: the frame goes back to the crop it shows.
  if (!tracker_.tracking()) return;
  // Has to precede UpdateView, which recomputes the frame from crop_ only when no drag is running.
  tracker_.CancelTrack();
  UpdateView();
}

void CSymbolAddDlg::OnScroll(int id, platform::ui::ScrollCode code, int pos) {
  if (id != IDC_HSCROLL && id != IDC_VSCROLL) return;
  ScrollStep step = ScrollStep::Other;
  switch (code) {
    case platform::ui::ScrollCode::LineUp: step = ScrollStep::LineUp; break;
    case platform::ui::ScrollCode::LineDown: step = ScrollStep::LineDown; break;
    case platform::ui::ScrollCode::PageUp: step = ScrollStep::PageUp; break;
    case platform::ui::ScrollCode::PageDown: step = ScrollStep::PageDown; break;
    case platform::ui::ScrollCode::ThumbPosition: step = ScrollStep::ThumbPosition; break;
    case platform::ui::ScrollCode::ThumbTrack: step = ScrollStep::ThumbTrack; break;
    default: break;
  }
  const bool horizontal = id == IDC_HSCROLL;
  const int max = horizontal ? zoomed_.width() : zoomed_.height();
  const int page = horizontal ? view_.width : view_.height;
  // The toolkit has already moved the bar for a line or page step; start from
  // where the view was.
  const int current = horizontal ? view_.sx : view_.sy;
  // Works in zoomed pixels, and an empty result leaves the view alone. The new position is
  // multiplied by d_ for storage, and UpdateView then clamps it.
  const std::optional<int> p = ScrollTo(step, current, 0, max, page, pos);
  if (!p) return;
  (horizontal ? scroll_x_ : scroll_y_) = *p * d_;
  UpdateView();
}

void CSymbolAddDlg::OnOK() {
  // A missing owner is reported like a refused symbol. Neither outcome calls EndDialog here.
  if (owner_ == nullptr || owner_->AddSymbol(cut_.data(), SYMBOL_SIZE, SYMBOL_SIZE, channels_) != 0) {
    Box(IDS_SYMBOL_UPDATE_ERROR);
  }
}

}  // namespace editor
