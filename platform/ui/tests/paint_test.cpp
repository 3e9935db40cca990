// Painting: the off-screen canvas, a dialog's own painting read back from the
// canvas and from the toolkit's drawing of the window, screenshots, the mouse.
#include "platform/ui/canvas.h"

#include <gtest/gtest.h>

#include <wx/image.h>

#include "platform/sys/language.h"
#include "platform/ui/dialog.h"
#include "platform/ui/test_driver.h"
#include "platform/ui/tests/ui_test_support.h"

namespace platform::ui {
namespace {

using testing::ModalScript;
using testing::Probe;

// Pixel (x, y) of test::GradientSymbol, by its definition.
Rgb SymbolAt(int x, int y) {
  return Rgb{static_cast<std::uint8_t>(4 * x + 1), static_cast<std::uint8_t>(4 * y + 2),
             static_cast<std::uint8_t>(x + y)};
}

TEST(CanvasTest, SymbolIsStretchedByNearestPixels) {
  const std::vector<std::uint8_t> symbol = test::GradientSymbol();
  // dst pixel (dx, dy) takes source (dx * 48 / w, dy * 48 / h); worked by hand.
  struct Case {
    Rect dst;
    int dx, dy;  // inside dst
    int sx, sy;  // the source pixel expected there
  } cases[] = {
      {{5, 7, 24, 24}, 3, 5, 6, 10},     // halved
      {{5, 7, 24, 24}, 23, 23, 46, 46},
      {{0, 0, 96, 96}, 9, 13, 4, 6},     // doubled
      {{0, 0, 96, 96}, 95, 0, 47, 0},
      {{10, 2, 12, 12}, 11, 7, 44, 28},  // a quarter
      {{1, 1, 48, 48}, 17, 31, 17, 31},  // one to one
      {{0, 0, 30, 40}, 29, 39, 46, 46},  // 29*48/30 = 46.4, 39*48/40 = 46.8
  };
  for (const auto& c : cases) {
    Canvas canvas(100, 100);
    ASSERT_TRUE(canvas.DrawRgb(symbol, 48, 48, c.dst));
    EXPECT_EQ(canvas.Pixel(c.dst.x + c.dx, c.dst.y + c.dy), SymbolAt(c.sx, c.sy))
        << c.dst.w << "x" << c.dst.h << " at " << c.dx << "," << c.dy;
    // Nothing outside the destination.
    EXPECT_EQ(canvas.Pixel(c.dst.x + c.dst.w, c.dst.y), kWhite);
    EXPECT_EQ(canvas.Pixel(c.dst.x, c.dst.y + c.dst.h), kWhite);
  }
}

TEST(CanvasTest, RefusesShortSymbolsAndClipsAtTheEdges) {
  const std::vector<std::uint8_t> symbol = test::GradientSymbol();
  Canvas canvas(20, 20);
  EXPECT_FALSE(canvas.DrawRgb(std::span(symbol).first(symbol.size() - 1), 48, 48, Rect{0, 0, 10, 10}));
  EXPECT_FALSE(canvas.DrawRgb(symbol, 48, 48, Rect{0, 0, 0, 10}));
  EXPECT_EQ(canvas.Pixel(0, 0), kWhite);
  // Partly outside: the visible part is drawn, the rest dropped.
  EXPECT_TRUE(canvas.DrawRgb(symbol, 48, 48, Rect{-24, 10, 48, 48}));
  EXPECT_EQ(canvas.Pixel(0, 10), SymbolAt(24, 0));
  EXPECT_EQ(canvas.Pixel(19, 19), SymbolAt(43, 9));
  EXPECT_EQ(canvas.Pixel(-1, 0), kBlack);  // outside reads black
}

TEST(CanvasTest, FramesLinesAndFills) {
  const Rgb pink{255, 180, 255};
  Canvas c(10, 10);
  c.FrameRect(Rect{2, 3, 5, 4}, pink);  // pixels x 2..6, y 3..6
  for (auto [x, y] : {std::pair{2, 3}, {6, 3}, {2, 6}, {6, 6}, {4, 3}, {2, 5}}) EXPECT_EQ(c.Pixel(x, y), pink) << x << "," << y;
  for (auto [x, y] : {std::pair{3, 4}, {5, 5}, {7, 3}, {2, 7}, {1, 3}}) EXPECT_EQ(c.Pixel(x, y), kWhite) << x << "," << y;
  Canvas l(10, 10);
  l.DrawLine(1, 1, 5, 1, kBlack);  // the end point is not drawn
  EXPECT_EQ(l.Pixel(1, 1), kBlack);
  EXPECT_EQ(l.Pixel(4, 1), kBlack);
  EXPECT_EQ(l.Pixel(5, 1), kWhite);
  l.DrawLine(0, 9, 3, 6, kBlack);  // a diagonal
  EXPECT_EQ(l.Pixel(1, 8), kBlack);
  EXPECT_EQ(l.Pixel(3, 6), kWhite);
  l.Fill(Rect{8, 8, 5, 5}, Rgb{1, 2, 3});
  EXPECT_EQ(l.Pixel(9, 9), (Rgb{1, 2, 3}));
  EXPECT_EQ(l.Pixel(7, 9), kWhite);
}

// Counts the pixels of a region that differ from a colour.
int Inked(const Canvas& c, Rect r, Rgb background) {
  int n = 0;
  for (int y = r.y; y < r.y + r.h; ++y) {
    for (int x = r.x; x < r.x + r.w; ++x) n += c.Pixel(x, y) == background ? 0 : 1;
  }
  return n;
}

class PaintTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SELV_REQUIRE_UI();
    test::RegisterTestDialogs();
    SetCurrentLanguage(Language::English);
  }
};

TEST_F(PaintTest, TextIsDrawnInLatinAndJapaneseGlyphs) {
  const wxFont latin = ResolveFont("Tahoma", 9);
  const wxFont japanese = ResolveFont("ＭＳ Ｐゴシック", 12);
  EXPECT_EQ(MapFaceName("ＭＳ Ｐゴシック"), "Noto Sans CJK JP");
  // Distinct characters give distinct inked pictures (a missing glyph would
  // draw the same box for both).
  auto draw = [](const std::string& text, const wxFont& font) {
    Canvas c(40, 30);
    c.DrawText(2, 2, text, font, kBlack);
    return c;
  };
  for (auto [a, b, font] : {std::tuple{"qt", "ag", &latin}, {"あ", "い", &japanese}, {"登", "録", &japanese}}) {
    const Canvas ca = draw(a, *font), cb = draw(b, *font);
    EXPECT_GT(Inked(ca, Rect{0, 0, 40, 30}, kWhite), 10) << a;
    EXPECT_NE(ca.pixels(), cb.pixels()) << a << " / " << b;
  }
  // Opaque text fills its box with the background colour.
  Canvas o(60, 30);
  const TextSize size = MeasureText("qt", latin);
  o.DrawText(5, 5, "qt", latin, kBlack, Rgb{0, 0, 255});
  EXPECT_EQ(o.Pixel(5, 5), (Rgb{0, 0, 255}));
  EXPECT_EQ(o.Pixel(5 + size.w - 1, 5 + size.h - 1), (Rgb{0, 0, 255}));
  EXPECT_EQ(o.Pixel(5 + size.w, 5), kWhite);
}

// Paints the symbol stretched to 96 x 96 at (10, 12) with a pink frame around
// it, on the face colour.
class PaintingDialog : public Dialog {
 public:
  PaintingDialog() : Dialog(&kTemplate) { EnableClientPaint(); }
  static constexpr DialogTemplate kTemplate{100, 80, "Tahoma", 8, "Painting", {}};

 protected:
  bool OnPaint(Canvas& client) override {
    const std::vector<std::uint8_t> symbol = test::GradientSymbol();
    client.DrawRgb(symbol, 48, 48, Rect{10, 12, 96, 96});
    client.FrameRect(Rect{9, 11, 98, 98}, Rgb{255, 180, 255});
    return true;
  }
  void OnMouse(const MouseEvent& e) override { mouse.push_back(e); }

 public:
  std::vector<MouseEvent> mouse;
};

TEST_F(PaintTest, DialogPaintingReadsBackFromCanvasAndScreen) {
  PaintingDialog dialog;
  ModalScript script;
  const std::string path = testing::ScreenshotDir() + "/painting.png";
  script.Then([&] {
    Probe p = Probe::Active();
    const Canvas painted = p.Painted();
    ASSERT_EQ(wxSize(painted.width(), painted.height()), p.ClientSize());
    EXPECT_EQ(painted.Pixel(10, 12), SymbolAt(0, 0));
    EXPECT_EQ(painted.Pixel(10 + 41, 12 + 77), SymbolAt(20, 38));
    EXPECT_EQ(painted.Pixel(9, 50), (Rgb{255, 180, 255}));
    EXPECT_EQ(painted.Pixel(5, 5), ButtonFaceColour());

    // The toolkit's drawing of the window shows the same pixels.
    const wxImage shot = p.Screenshot();
    ASSERT_TRUE(shot.IsOk());
    ASSERT_EQ(shot.GetSize(), p.ClientSize());
    const Canvas screen = Canvas::FromImage(shot);
    for (auto [x, y] : {std::pair{10, 12}, {51, 89}, {105, 107}, {9, 50}, {5, 5}}) {
      EXPECT_EQ(screen.Pixel(x, y), painted.Pixel(x, y)) << x << "," << y;
    }
    ASSERT_TRUE(p.SaveScreenshot(path));

    // Mouse with modifiers, in client coordinates.
    p.Mouse(MouseAction::RightDown, 30, 40, /*shift=*/true);
    p.Press(61, 7);
    p.End(kIdOk);
  });
  EXPECT_EQ(script.Run([&] { return dialog.DoModal(); }), kIdOk);
  EXPECT_TRUE(script.finished());
  wxImage saved;
  ASSERT_TRUE(saved.LoadFile(path, wxBITMAP_TYPE_PNG));
  EXPECT_EQ(saved.GetWidth(), dialog.DialogUnitsToPixelsX(100));
  EXPECT_EQ(saved.GetHeight(), dialog.DialogUnitsToPixelsY(80));
  ASSERT_EQ(dialog.mouse.size(), 3u);
  EXPECT_EQ(dialog.mouse[0].action, MouseAction::RightDown);
  EXPECT_EQ(dialog.mouse[0].x, 30);
  EXPECT_EQ(dialog.mouse[0].y, 40);
  EXPECT_TRUE(dialog.mouse[0].shift);
  EXPECT_EQ(dialog.mouse[1].action, MouseAction::LeftDown);
  EXPECT_FALSE(dialog.mouse[1].shift);
  EXPECT_TRUE(dialog.mouse[1].left);
  EXPECT_EQ(dialog.mouse[2].action, MouseAction::LeftUp);
  EXPECT_EQ(dialog.mouse[2].x, 61);
}

TEST_F(PaintTest, OwnerPaintedAreaIsDrawnAndPassesTheMouseToTheDialog) {
  test::RecordingDialog dialog;
  ModalScript script;
  Rect area;
  script.Then([&] {
    Probe p = Probe::Active();
    area = dialog.ItemRect(test::kPaint);
    const Canvas painted = p.PaintedItem(test::kPaint);
    ASSERT_EQ(painted.width(), area.w);
    const Canvas screen = Canvas::FromImage(p.Screenshot());
    // Every tenth pixel of the area, on the screen, is the stretched symbol.
    for (int y = 0; y < area.h; y += 10) {
      for (int x = 0; x < area.w; x += 10) {
        const Rgb expected = SymbolAt(x * 48 / area.w, y * 48 / area.h);
        EXPECT_EQ(painted.Pixel(x, y), expected);
        EXPECT_EQ(screen.Pixel(area.x + x, area.y + y), expected) << x << "," << y;
      }
    }
    p.Mouse(MouseAction::LeftDown, area.x + 5, area.y + 6, /*shift=*/true);
    p.Mouse(MouseAction::Move, area.x + 7, area.y + 9);
    p.End(kIdOk);
  });
  EXPECT_EQ(script.Run([&] { return dialog.DoModal(); }), kIdOk);
  ASSERT_EQ(dialog.mouse.size(), 2u);
  EXPECT_EQ(dialog.mouse[0].x, area.x + 5);  // the dialog's client coordinates
  EXPECT_EQ(dialog.mouse[0].y, area.y + 6);
  EXPECT_TRUE(dialog.mouse[0].shift);
  EXPECT_EQ(dialog.mouse[1].action, MouseAction::Move);
  EXPECT_EQ(dialog.mouse[1].y, area.y + 9);
}

TEST_F(PaintTest, PressedLookShowsOnScreenAndGoesAgain) {
  test::RecordingDialog dialog;
  ModalScript script;
  wxImage pressed, released;
  Rect button;
  script.Then([&] { dialog.SetButtonPressed(test::kEndButton, true); })
      .Then([&] {
        pressed = Probe::Active().Screenshot();
        dialog.SetButtonPressed(test::kEndButton, false);
      })
      .Then([&] {
        released = Probe::Active().Screenshot();
        button = dialog.ItemRect(test::kEndButton);
        Probe::Active().End(kIdOk);
      });
  EXPECT_EQ(script.Run([&] { return dialog.DoModal(); }), kIdOk);
  ASSERT_TRUE(pressed.IsOk() && released.IsOk());
  const Canvas a = Canvas::FromImage(pressed), b = Canvas::FromImage(released);
  // Within the row of buttons only the pressed one changes (elsewhere a caret
  // may blink or a focus ring follow the desktop's active window).
  int inside = 0, outside = 0;
  for (int y = button.y; y < button.y + button.h; ++y) {
    for (int x = 0; x < a.width(); ++x) {
      const bool differs = !(a.Pixel(x, y) == b.Pixel(x, y));
      (button.Contains(x, y) ? inside : outside) += differs;
    }
  }
  EXPECT_GT(inside, button.w * button.h / 4);  // the face of the button changes
  EXPECT_EQ(outside, 0);
}

}  // namespace
}  // namespace platform::ui
