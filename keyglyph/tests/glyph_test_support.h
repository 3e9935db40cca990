// Helpers of the KeyGlyph dialog tests: generated symbol screens (simple
// shapes on soft gradients, written with the screen file writer), a fixture
// with the engine ready and a scratch base folder, clicks on grid cells, and a
// registration made directly through the engine for verification tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "keyglyph/digests.h"
#include "keyglyph/glyph_dialogs.h"
#include "keyglyph/grid.h"
#include "keyglyph/keyglyph.h"
#include "keyglyph/registration.h"
#include "keyglyph/screen_file.h"
#include "keyglyph/screens.h"
#include "keyglyph/tests/engine_test_support.h"
#include "keyglyph/text16.h"
#include "platform/sys/desktop.h"
#include "platform/ui/test_driver.h"

namespace kgtest {

namespace ui = platform::ui;
namespace uit = platform::ui::testing;

// ---- Generated symbols ----------------------------------------------------

struct Colour {
  double r, g, b;
};

// A fully saturated colour of a hue (degrees), scaled to a brightness.
inline Colour HueColour(double hue, double value) {
  const double h = std::fmod(hue, 360.0) / 60.0;
  const double x = 1.0 - std::fabs(std::fmod(h, 2.0) - 1.0);
  Colour c{0, 0, 0};
  switch (static_cast<int>(h)) {
    case 0: c = {1, x, 0}; break;
    case 1: c = {x, 1, 0}; break;
    case 2: c = {0, 1, x}; break;
    case 3: c = {0, x, 1}; break;
    case 4: c = {x, 0, 1}; break;
    default: c = {1, 0, x}; break;
  }
  return {c.r * value, c.g * value, c.b * value};
}

inline Colour Mix(Colour a, Colour b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// How much of the pixel (x, y) of a 48 x 48 symbol lies inside shape kind
// (0 disc, 1 ring, 2 square, 3 diamond, 4 triangle, 5 star), 0 to 1.
inline double ShapeCover(int kind, double x, double y) {
  const double cx = x - 23.5, cy = y - 23.5;
  const double r = std::sqrt(cx * cx + cy * cy);
  auto edge = [](double d) { return d <= -0.5 ? 1.0 : d >= 0.5 ? 0.0 : 0.5 - d; };  // soft edge
  switch (kind) {
    case 0: return edge(r - 16);
    case 1: return std::min(edge(r - 17), 1.0 - edge(r - 10));
    case 2: return edge(std::max(std::fabs(cx), std::fabs(cy)) - 14);
    case 3: return edge(std::fabs(cx) + std::fabs(cy) - 18);
    case 4: return edge(std::max(cy - 13, std::fabs(cx) * 1.7 - (cy + 17) * 0.85));
    default: {
      const double a = std::atan2(cy, cx);
      const double star = 11 + 7 * std::cos(5 * a);
      return edge(r - star);
    }
  }
}

// Symbol k (48 x 48 RGB, top row first): a shape in its own colour on a soft
// gradient, so that neighbouring symbols differ in shape and colour.
inline std::vector<std::uint8_t> MakeSymbol(int k) {
  std::vector<std::uint8_t> rgb;
  rgb.reserve(screen_format::kSymbolBytes);
  const double hue = std::fmod(k * 47.0, 360.0);
  const Colour top = Mix(HueColour(hue + 180, 1.0), Colour{1, 1, 1}, 0.82);
  const Colour bottom = Mix(HueColour(hue + 200, 0.9), Colour{1, 1, 1}, 0.55);
  const Colour shape = HueColour(hue, 0.85);
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 48; ++x) {
      const Colour background = Mix(top, bottom, y / 47.0);
      const double cover = ShapeCover(k % 6, x, y);
      const Colour lit = Mix(shape, Colour{1, 1, 1}, 0.25 * (1.0 - (x + y) / 94.0));
      const Colour c = Mix(background, lit, cover);
      rgb.push_back(static_cast<std::uint8_t>(std::lround(c.r * 255)));
      rgb.push_back(static_cast<std::uint8_t>(std::lround(c.g * 255)));
      rgb.push_back(static_cast<std::uint8_t>(std::lround(c.b * 255)));
    }
  }
  return rgb;
}

// Writes a screen of count generated symbols as folder/title.bmp through the
// screen file writer (48 x 80 rows per symbol, white filler above each).
inline std::string WriteTestScreen(const std::string& folder, const std::string& title, int count) {
  const std::size_t rowBytes = screen_format::kRowBytes;
  std::vector<std::uint8_t> strip(rowBytes * screen_format::kBandRows * static_cast<std::size_t>(count), 255);
  for (int k = 0; k < count; ++k) {
    const std::vector<std::uint8_t> symbol = MakeSymbol(k);
    const std::size_t top = (static_cast<std::size_t>(k) * screen_format::kBandRows + screen_format::kFillerRows) * rowBytes;
    std::copy(symbol.begin(), symbol.end(), strip.begin() + static_cast<std::ptrdiff_t>(top));
  }
  const std::string path = folder + "/" + title + ".bmp";
  EXPECT_TRUE(WriteScreenFile(path, strip.data(), count)) << path;
  return path;
}

// ---- Fakes ------------------------------------------------------------------

// Records what the help button asks the desktop for.
class FakeLauncher : public platform::DesktopLauncher {
 public:
  platform::LaunchResult OpenFile(const std::string&) override { return {}; }
  platform::LaunchResult OpenFolder(const std::string&) override { return {}; }
  platform::LaunchResult OpenInBrowser(const std::string& target) override {
    browsed.push_back(target);
    platform::LaunchResult r;
    r.status = platform::LaunchStatus::kStarted;
    r.pid = 1;
    return r;
  }
  std::string DefaultApplicationPath(const std::string&) override { return {}; }
  std::vector<std::string> browsed;
};

// ---- Fixture ----------------------------------------------------------------

// The engine initialised, the base folder in scratch space with its "selv"
// folder (screens and record), message boxes recorded, the browser faked.
class GlyphDialogTest : public EngineTest {
 protected:
  void SetUp() override {
    if (!uit::UiAvailable()) GTEST_SKIP() << "no display";
    EngineTest::SetUp();
    KeyGlyphInit();
    base_ = scratch_.path();
    KeyGlyphSetBaseFolder(base_.c_str());
    launcher_ = std::make_shared<FakeLauncher>();
    previousLauncher_ = platform::SetDesktopLauncher(launcher_);
    boxes_ = std::make_unique<uit::MessageBoxRecorder>();
  }
  void TearDown() override {
    boxes_.reset();
    if (launcher_) platform::SetDesktopLauncher(previousLauncher_);
    EngineTest::TearDown();
  }

  std::string ScreensFolderPath() const { return recordDir_; }

  // The state of a registration about to open dialog 105 on a screen.
  void PrepareRegistration(const std::string& title, int gridSize, int count) {
    const std::string path = WriteTestScreen(ScreensFolderPath(), title, count);
    KeyGlyphState& s = KgState();
    s.mode = KG_MODE_REGISTER;
    s.settings.screenName = Utf8ToUtf16(title);
    s.settings.gridSize = gridSize;
    ASSERT_EQ(FileTimeStamp(path, &s.settings.screenTime), 1);
  }

  // A registration made directly through the engine (as dialog 105 finishes
  // one), saved as the user record and read back into the state; settings may
  // be changed by adjust first.
  void RegisterDirectly(const std::string& title, const std::u16string& symbols,
                        const std::u16string& emergency, const std::vector<std::uint8_t>& secret,
                        const std::function<void(RecordSettings&)>& adjust = {}) {
    PrepareRegistration(title, 0, 16);
    KeyGlyphState& s = KgState();
    if (adjust) adjust(s.settings);
    s.registeredSymbols = CanonicalSymbols(symbols);
    s.emergencySymbol = emergency;
    std::vector<std::uint8_t> copy = secret;
    if (!copy.empty()) AccessCallerSecret(KG_OP_SET, copy.data());
    FakeHost host;
    ASSERT_EQ(FinishRegistration(host), KG_REGISTERED);
    // The state as verification holds it: the record read back.
    ASSERT_EQ(LoadUserRecord(u"selv"), KG_OK);
    ApplyUserRecord(LoadedUserRecord());
    s.mode = KG_MODE_VERIFY;
  }

  // The settings as the record on disk holds them.
  RecordSettings SavedSettings() {
    EXPECT_EQ(LoadUserRecord(u"selv"), KG_OK);
    const UserRecord* record = LoadedUserRecord();
    return record ? record->settings : RecordSettings{};
  }

  // The string ids of the boxes shown so far.
  std::vector<int> BoxIds() const {
    std::vector<int> ids;
    for (const auto& box : boxes_->boxes()) {
      int id = 0;
      for (int candidate = 5000; candidate < 5200 && id == 0; ++candidate)
        if (!box.text.empty() && KgString(candidate) == box.text) id = candidate;
      ids.push_back(id);
    }
    return ids;
  }

  std::string base_;
  std::shared_ptr<FakeLauncher> launcher_;
  std::shared_ptr<platform::DesktopLauncher> previousLauncher_;
  std::unique_ptr<uit::MessageBoxRecorder> boxes_;
};

// A point inside the symbol shown in a cell of the open dialog's grid.
inline void ClickCell(uit::Probe& probe, int cell, bool shift = false) {
  GridMetrics m;
  ComputeGridMetrics(&m);
  const int x = m.originX + (cell % m.cells) * m.pitchX + m.symbolSize / 2;
  const int y = m.originY + (cell / m.cells) * m.pitchY + m.symbolSize / 2;
  probe.Press(x, y, shift);
}

// Clicks the cells showing the given symbols.
inline void ClickSymbols(uit::Probe& probe, const std::vector<int>& symbols) {
  for (int symbol : symbols) ClickCell(probe, KgState().positions[static_cast<std::size_t>(symbol)]);
}

}  // namespace kgtest
