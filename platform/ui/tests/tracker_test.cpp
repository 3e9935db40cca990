// What the editor's windows need of the layer: the rectangle tracker, the
// open-file dialog's filters, slider and scroll-bar notifications, a lost
// capture and the dialog icon.
#include "platform/ui/tracker.h"

#include <gtest/gtest.h>

#include <wx/bitmap.h>

#include "platform/sys/language.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/test_driver.h"
#include "platform/ui/tests/ui_test_support.h"

namespace platform::ui {
namespace {

using test::RecordingDialog;
using testing::ModalScript;
using testing::Probe;

TEST(Tracker, HitTestTable) {
  // The fields are left, top, right, bottom, and the right and bottom edges lie outside: x = 109
  // still hits a handle, while x = 110 hits nothing.
  RectTracker t;
  t.rect = {10, 20, 110, 120};
  struct Case {
    int x, y, hit;
  } cases[] = {
      {10, 20, kHitTopLeft},     {109, 20, kHitTopRight},   {109, 119, kHitBottomRight},
      {10, 119, kHitBottomLeft}, {57, 20, kHitTop},         {109, 67, kHitRight},
      {57, 119, kHitBottom},     {10, 67, kHitLeft},        {40, 40, kHitMiddle},
      {9, 20, kHitNothing},      {110, 50, kHitNothing},    {50, 120, kHitNothing},
  };
  for (const Case& c : cases) EXPECT_EQ(t.HitTest(c.x, c.y), c.hit) << c.x << "," << c.y;
  // CursorFor is static: the hit code alone decides the cursor, without a rectangle.
  EXPECT_EQ(RectTracker::CursorFor(kHitTopLeft), CursorKind::SizeNWSE);
  EXPECT_EQ(RectTracker::CursorFor(kHitBottomLeft), CursorKind::SizeNESW);
  EXPECT_EQ(RectTracker::CursorFor(kHitTop), CursorKind::SizeNS);
  EXPECT_EQ(RectTracker::CursorFor(kHitLeft), CursorKind::SizeWE);
  EXPECT_EQ(RectTracker::CursorFor(kHitMiddle), CursorKind::SizeAll);
  EXPECT_EQ(RectTracker::CursorFor(kHitNothing), CursorKind::Arrow);
}

// Records what reaches the hook.
class HookTracker : public RectTracker {
 public:
  // The rectangles as the tracker proposed them, before the hook changed them.
  std::vector<TrackerRect> seen;

 protected:
  // Records first and changes afterwards, so a test can compare the proposal in seen with the
  // outcome in rect.
  void AdjustRect(int, TrackerRect& r) override {
    seen.push_back(r);
    r.bottom = r.top + r.Width();  // a rule of its own: square by the width
  }
};

// With kHitNothing the drag opens a new rectangle from the point pressed. Dragged up and left from
// (100, 100) to (60, 70), it must reach the hook with left < right and top < bottom. The hook then
// makes it square: width 40, so bottom is 70 + 40 = 110.
TEST(Tracker, RubberBandDraggedUpAndLeftReachesTheHookPositive) {
  HookTracker t;
  t.BeginTrack(kHitNothing, 100, 100);
  t.TrackTo(60, 70);
  ASSERT_EQ(t.seen.size(), 1u);
  EXPECT_EQ(t.seen[0], (TrackerRect{60, 70, 100, 100}));
  EXPECT_EQ(t.rect, (TrackerRect{60, 70, 100, 110}));
  t.EndTrack();
  EXPECT_FALSE(t.tracking());
}

TEST(Tracker, HandlesMoveTheirEdgesAndCancelRestores) {
  HookTracker t;
  t.rect = {10, 10, 60, 60};
  t.BeginTrack(kHitRight, 59, 35);
  // The pointer moves by +20 from where it was pressed, so the right edge goes from 60 to 80. The
  // vertical move is ignored, as this handle only moves its own edge.
  t.TrackTo(79, 0);
  EXPECT_EQ(t.seen.back(), (TrackerRect{10, 10, 80, 60}));
  // Undoes the hook's change as well as the drag.
  t.CancelTrack();
  EXPECT_EQ(t.rect, (TrackerRect{10, 10, 60, 60}));
  t.BeginTrack(kHitMiddle, 30, 30);
  // Moves the whole rectangle by (+5, -10). It is already square, so the hook leaves it as it is.
  // TrueRect is one pixel larger on each side.
  t.TrackTo(35, 20);
  EXPECT_EQ(t.rect, (TrackerRect{15, 0, 65, 50}));
  EXPECT_EQ(t.TrueRect(), (TrackerRect{14, -1, 66, 51}));
}

TEST(Tracker, DrawsADottedFrameWithHandlesInside) {
  RectTracker t;
  t.rect = {10, 10, 50, 50};
  // Grey, so that untouched pixels differ from the black of the handles.
  Canvas c(60, 60, Rgb{128, 128, 128});
  t.Draw(c);
  EXPECT_EQ(c.Pixel(10, 10), kBlack);  // a handle
  EXPECT_EQ(c.Pixel(25, 25), (Rgb{128, 128, 128}));
  EXPECT_EQ(c.Pixel(9, 9), (Rgb{128, 128, 128}));
  int black = 0, white = 0;
  // A stretch of the top edge beside the corner handle: a solid line would give only one of the
  // two counts.
  for (int x = 17; x < 26; ++x) (c.Pixel(x, 10) == kBlack ? black : white) += 1;
  EXPECT_GT(black, 0);
  EXPECT_GT(white, 0);
}

TEST(FileDialog, FilterTakesUpperCaseNamesToo) {
  const auto filters = ParseFileFilter("Pictures|*.jpg;*.png|All Files(*.*)|*.*||");
  ASSERT_EQ(filters.size(), 2u);
  EXPECT_EQ(filters[0].patterns, (std::vector<std::string>{"*.jpg", "*.png"}));
  // Each pattern gains a capital twin, so that A.JPG is listed too. "*.*" has no letters and stays
  // single, and the closing bars are dropped.
  EXPECT_EQ(ToolkitFilter(filters), "Pictures|*.jpg;*.JPG;*.png;*.PNG|All Files(*.*)|*.*");
}

TEST(FileDialog, ReplaceableFunctionAnswers) {
  OpenFileRequest seen;
  // The replacement refers to the local variable seen, so it must not outlive this test. The
  // previous function is put back at the end.
  auto previous = SetOpenFileFunction([&](const OpenFileRequest& r) -> std::optional<std::string> {
    seen = r;
    return "/tmp/a.jpg";
  });
  EXPECT_EQ(ShowOpenFileDialog(OpenFileRequest{nullptr, "A|*.a||", "", ""}), "/tmp/a.jpg");
  EXPECT_EQ(seen.filter, "A|*.a||");
  SetOpenFileFunction(previous);
}

class EditorSupportTest : public ::testing::Test {
 protected:
  // Runs before each test of the fixture. The language is set explicitly because it is shared
  // state that other tests switch to Japanese.
  void SetUp() override {
    SELV_REQUIRE_UI();
    test::RegisterTestDialogs();
    SetCurrentLanguage(Language::English);
  }
};

TEST_F(EditorSupportTest, SettersAreSilentAndUserMovesNotify) {
  RecordingDialog dialog;
  ModalScript script;
  script.Then([&] {
    dialog.SetRange(test::kSliderCtl, -128, 127);
    dialog.SetPos(test::kSliderCtl, 40);
    dialog.SetScrollInfo(test::kScrollCtl, 0, 100, 10, 5);
    // Must come before the Probe calls: up to here only the program has moved the controls, and
    // that must not notify. Scroll then plays the user, which both notifies and moves the control.
    EXPECT_TRUE(dialog.scrolls.empty());
    Probe p = Probe::Active();
    EXPECT_TRUE(p.Scroll(test::kSliderCtl, ScrollCode::ThumbTrack, -20));
    EXPECT_TRUE(p.Scroll(test::kScrollCtl, ScrollCode::LineDown, 6));
    ASSERT_EQ(dialog.scrolls.size(), 2u);
    EXPECT_EQ(dialog.scrolls[0].id, test::kSliderCtl);
    EXPECT_EQ(dialog.scrolls[0].code, ScrollCode::ThumbTrack);
    EXPECT_EQ(dialog.scrolls[0].pos, -20);
    EXPECT_EQ(dialog.GetPos(test::kSliderCtl), -20);
    EXPECT_EQ(dialog.scrolls[1].code, ScrollCode::LineDown);
    EXPECT_EQ(dialog.scrolls[1].pos, 6);
    EXPECT_EQ(dialog.GetScrollPos(test::kScrollCtl), 6);
    p.End(kIdOk);
  });
  EXPECT_EQ(script.Run([&] { return dialog.DoModal(); }), kIdOk);
  EXPECT_TRUE(script.finished());
}

TEST_F(EditorSupportTest, LostCaptureReachesTheDialogAndIconIsShown) {
  RecordingDialog dialog;
  wxBitmap icon(16, 16, 24);
  dialog.SetIcon(icon);
  ModalScript script;
  script.Then([&] {
    Probe p = Probe::Active();
    EXPECT_TRUE(p.HasIcon());
    // The dialog has to hold the capture first, or there would be none to lose. Afterwards it must
    // have been told exactly once and no longer count itself as the holder.
    dialog.CaptureMouse();
    p.LoseCapture();
    EXPECT_EQ(dialog.capture_lost, 1);
    EXPECT_FALSE(dialog.HasMouseCapture());
    p.End(kIdOk);
  });
  EXPECT_EQ(script.Run([&] { return dialog.DoModal(); }), kIdOk);
  EXPECT_TRUE(script.finished());
}

}  // namespace
}  // namespace platform::ui
