// The symbol-add dialog (template 131): one picture file shown reduced by a
// whole divisor in a scrollable view, a square crop frame the user moves and
// resizes, a 48 x 48 preview of the cut, Grayscale and Sepia for the whole
// picture, and Add, which hands the cut to the owner as often as it is
// pressed. User-interface thread only.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "editor/crop_logic.h"
#include "editor/symbol_screen.h"
#include "image/read_failure.h"
#include "platform/ui/canvas.h"
#include "platform/ui/dialog.h"
#include "platform/ui/tracker.h"

namespace editor {

class SymbolSink;

// The crop frame: stays square and inside the picture.
class CSquareTracker : public platform::ui::RectTracker {
 public:
  // bounds: the zoomed picture (0, 0, zw, zh); (sx, sy): the zoomed scroll position.
  void SetBounds(const Ltrb& bounds, int sx, int sy);

 protected:
  void AdjustRect(int hit, platform::ui::TrackerRect& r) override;

 private:
  Ltrb bounds_;
  int sx_ = 0;
  int sy_ = 0;
};

class CSymbolAddDlg : public platform::ui::Dialog {
 public:
  explicit CSymbolAddDlg(wxWindow* parent = nullptr);
  ~CSymbolAddDlg() override;

  // 0 (the path is kept), -1 when it cannot be kept.
  int SetFileName(const std::string& path);
  void SetOwner(SymbolSink* owner) { owner_ = owner; }

  const std::uint8_t* GetThumbnail() const { return cut_.data(); }
  int GetThumbnailWidth() const { return SYMBOL_SIZE; }
  int GetThumbnailHeight() const { return SYMBOL_SIZE; }
  std::uint16_t GetChannels() const { return channels_; }

  // For tests: the divisor, the crop square, the frame and the picture origin.
  int divisor() const { return d_; }
  const Square& crop() const { return crop_; }
  const platform::ui::TrackerRect& frame() const { return tracker_.rect; }
  int origin_x() const { return origin_x_; }
  int origin_y() const { return origin_y_; }
  int picture_width() const { return w_; }
  int picture_height() const { return h_; }

 protected:
  bool OnInitDialog() override;
  void OnCommand(int id, platform::ui::Notify code) override;
  void OnOK() override;
  bool OnPaintItem(int id, platform::ui::Canvas& area) override;
  void OnMouse(const platform::ui::MouseEvent& event) override;
  void OnCaptureLost() override;
  void OnScroll(int id, platform::ui::ScrollCode code, int pos) override;

 private:
  struct FreeDeleter {
    void operator()(std::uint8_t* p) const { std::free(p); }
  };
  int Box(int text_id);
  void Fail();  // message 511, then the dialog closes
  void FailToRead(ImageReadFailure why);  // the picture named with the reason, then the dialog closes
  bool Recut();
  bool RebuildView();
  void UpdateView();
  void Zoom(int d);
  void Convert(bool sepia);
  bool InsideView(int x, int y) const;

  std::string file_name_;
  SymbolSink* owner_ = nullptr;
  std::unique_ptr<std::uint8_t, FreeDeleter> picture_;
  int w_ = 0;
  int h_ = 0;
  std::uint16_t channels_ = 3;
  std::array<std::uint8_t, kSymbolBytes> cut_{};
  int d_ = 1;
  int initial_d_ = 1;
  Square crop_;
  int scroll_x_ = 0;  // picture pixels, always the zoomed position times d
  int scroll_y_ = 0;
  View view_;
  int control_w_ = 0;
  int control_h_ = 0;
  int origin_x_ = 0;
  int origin_y_ = 0;
  platform::ui::Canvas zoomed_;
  CSquareTracker tracker_;
  int last_hit_ = -1;
  bool failed_ = false;
};

}  // namespace editor
