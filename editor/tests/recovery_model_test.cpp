// A model test of the recovery file against random editing: random sequences
// of the person's changes (drag, click, slider, name typed, also on a screen
// with no other change, delete, delete all, size choice, save, drops that
// add, skip and stop at the limit), each sequence ended by a kill at a random
// moment and followed by a new start on the same data folder. The rule
// checked after every change and at every restart: what a crash would offer
// is the screen the person last saw (once the moment a slider or typing may
// wait has passed), or, when no recovery file is there, the screen shown is
// the one saved under the name shown. Seeded: the seed and the steps of a
// failing sequence are printed; SELV_RECOVERY_MODEL_SEED runs one sequence of
// that seed. Every kind of change must have been reached.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "editor/editor_dialog.h"
#include "editor/recovery_file.h"
#include "editor/resources/ids.h"
#include "editor/resources/resources.h"
#include "editor/screen_names.h"
#include "editor/tests/editor_test_support.h"
#include "platform/sys/language.h"
#include "platform/ui/test_driver.h"

#include <wx/textctrl.h>

namespace editor {
namespace {

namespace fs = std::filesystem;
using platform::ui::MouseAction;
using platform::ui::ScrollCode;
using platform::ui::testing::MessageBoxRecorder;
using platform::ui::testing::ModalScript;
using platform::ui::testing::Probe;
using test::AddRedSteps;
using test::CellX;
using test::CellY;
using test::Colour;
using test::ScratchFolder;
using test::WriteBmp;


class BytesSink : public ByteSink {
 public:
  bool Write(const void* data, std::size_t n) override {
    const auto* p = static_cast<const std::uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + n);
    return true;
  }
  std::vector<std::uint8_t> bytes;
};

std::vector<std::uint8_t> StoreBytes(const CSymbolScreen& s) {
  BytesSink sink;
  s.Serialize(sink);
  return sink.bytes;
}

// What the person sees: the store (pictures, order, slider values, flag), the
// name typed and the grid size.
struct Seen {
  std::vector<std::uint8_t> store;
  bool modified = false;
  std::string name;
  int size_index = -1;
  int count = 0;
};

// True when the screen seen is what a save left under the name seen: the file
// of that name holds the same symbols. A screen with no symbols has nothing
// to save (no file is ever written for it).
bool SavedUnderItsName(const std::string& folder, const Seen& seen) {
  if (seen.count == 0) return true;
  if (!IsValidScreenName(seen.name)) return false;
  CSymbolScreen saved;
  if (saved.Load(ScreenFilePath(folder, seen.name)) != 0 || saved.GetCount() != seen.count) return false;
  const std::vector<std::uint8_t> bytes = StoreBytes(saved);
  const std::size_t n = static_cast<std::size_t>(seen.count) * kSlotBytes;  // the working strip's symbols
  return std::equal(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n), seen.store.begin());
}

// The dialog, with the coalescing timer's moment passed on demand.
class ModelDialog : public CSymbolEditorDlg {
 public:
  using CSymbolEditorDlg::CSymbolEditorDlg;
  void PassTheMoment() { OnTimer(kRecoveryTimer); }
  Seen Now() {
    return Seen{StoreBytes(store()), store().IsModified() != 0, GetItemText(IDC_SCREEN_NAME),
                GetCurSel(IDC_SCREEN_SIZE), store().GetCount()};
  }
};

// "" when what a crash would offer now is what was seen, else the difference.
std::string CheckOffered(const std::string& folder, const std::string& recovery_path, const Seen& seen) {
  if (!fs::exists(recovery_path)) {
    if (seen.modified) return "unsaved changes but no recovery file";
    if (!SavedUnderItsName(folder, seen)) return "the screen shown is neither saved under its name nor in a recovery file";
    return "";
  }
  CSymbolScreen s;
  RecoveryState st;
  if (LoadRecoveryFile(recovery_path, s, &st) != 0) return "the recovery file does not read back";
  if (StoreBytes(s) != seen.store) return "the recovery file's screen differs from the one shown";
  if (st.size_index != seen.size_index) return "the recovery file's size differs";
  // A name left out is restored as the empty field of a new start.
  if ((st.name_restored ? st.name : std::string()) != seen.name) return "the recovery file's name differs";
  return "";
}

class RecoveryModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SELV_REQUIRE_UI();
    RegisterEditorResources();
    platform::SetCurrentLanguage(platform::Language::English);
    CSymbolScreen s;
    AddRedSteps(s, 6);
    ASSERT_EQ(s.SaveBmp(data_.In("Garden.bmp")), 0);
    // Pictures for drops, in another folder: two good ones, one damaged,
    // one no picture at all.
    for (int k = 0; k < 2; ++k) {
      const std::string path = pictures_.In("p" + std::to_string(k) + ".bmp");
      WriteBmp(path, 60, 50, [k](int x, int y) {
        return Colour{static_cast<std::uint8_t>(x * 4), static_cast<std::uint8_t>(y * 5 + 40 * k), 90};
      });
      good_.push_back(path);
    }
    {
      std::ofstream bad(pictures_.In("bad.bmp"), std::ios::binary);
      bad << "BM" << std::string(40, '\x7f');
    }
    std::ofstream(pictures_.In("note.txt")) << "not a picture";
  }

  // One sequence: a start (answering Yes when a recovery file is offered),
  // random changes, each checked, then a kill after or inside the moment.
  // Returns the state seen at the kill.
  // restored: what the start must show (the last sequence's kill), or null.
  void RunSequence(std::uint32_t seed, const Seen* restored, Seen* at_kill, bool* within_moment) {
    std::mt19937 rng(seed);
    auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<std::uint32_t>(n)); };
    MessageBoxRecorder boxes;  // every question answered Yes, every note OK
    ModelDialog dialog(data_.folder());
    std::vector<std::string> trace;  // the steps so far, printed with a failure
    auto steps_so_far = [&trace] {
      std::string t;
      for (const std::string& step : trace) t += "\n  " + step;
      return t;
    };
    ModalScript script;
    script.Then([&] {
      trace.push_back(restored != nullptr ? "start, the recovery file restored" : "start");
      if (restored != nullptr) {
        const Seen now = dialog.Now();
        EXPECT_TRUE(now.store == restored->store && now.name == restored->name &&
                    now.size_index == restored->size_index)
            << "the restart does not show the screen of the kill (name \"" << now.name << "\", size "
            << now.size_index << ", count " << now.count << "; at the kill \"" << restored->name << "\", "
            << restored->size_index << ", " << restored->count << ")\nthe sequence before:" << last_trace_;
      }
    });
    // Each change is a step of its own: a drop is handled from the event
    // queue, after the step that made it.
    const int steps = 4 + pick(10);
    for (int i = 0; i < steps; ++i) {
      auto what = std::make_shared<int>(0);
      script.Then([&, what] {
        Probe p = Probe::Active();
        const int count = dialog.store().GetCount();
        *what = pick(kDropKind + 2);
        // A screen with no change yet is often given a new name first.
        if (!dialog.store().IsModified() && count > 0 && pick(3) == 0) *what = 3;
        std::string step;
        switch (*what) {
          case 0: {  // drag
            const int from = pick(count + 1), to = pick(count + 1);
            step = "drag " + std::to_string(from) + " onto " + std::to_string(to);
            p.Mouse(MouseAction::LeftDown, CellX(from), CellY(from));
            p.Mouse(MouseAction::Move, CellX(to), CellY(to));
            p.Mouse(MouseAction::LeftUp, CellX(to), CellY(to));
            break;
          }
          case 1: {  // a click on a cell
            const int cell = pick(count + 1);
            step = "click cell " + std::to_string(cell);
            p.Press(CellX(cell), CellY(cell));
            break;
          }
          case 2: {  // a slider
            const int ids[] = {IDC_BRIGHTNESS, IDC_GRAYSCALE, IDC_SEPIA, IDC_SOFTEN};
            const int id = ids[pick(4)];
            const int pos = id == IDC_BRIGHTNESS ? pick(256) - 128 : pick(256);
            step = "slider " + std::to_string(id) + " to " + std::to_string(pos);
            p.Scroll(id, ScrollCode::ThumbTrack, pos);
            break;
          }
          case 3: {  // typing
            const char* names[] = {"Garden", "Copy", "Pond", ""};
            const std::string name = names[pick(4)];
            // A name typed over the one of a screen with no other change.
            if (!dialog.store().IsModified() && count > 0 && name != p.Text(IDC_SCREEN_NAME)) {
              *what = kTypedOnUnchangedKind;
            }
            step = "type \"" + name + "\"" + (*what == kTypedOnUnchangedKind ? " on an unchanged screen" : "");
            static_cast<wxTextCtrl*>(dialog.Item(IDC_SCREEN_NAME))->SetValue(wxString::FromUTF8(name));
            break;
          }
          case 4:
            step = "delete the selected symbol";
            p.Click(IDC_DELETE_SYMBOL);
            break;
          case 5:
            step = "delete all (answered only one time in three)";
            if (pick(3) == 0) {
              step = "delete all";
              p.Click(IDC_DELETE_ALL);
            }
            break;
          case 6: {
            const int size = pick(4);
            step = "size " + std::to_string(size);
            p.SelectIndex(IDC_SCREEN_SIZE, size);
            break;
          }
          case 7:
            step = "save as \"" + p.Text(IDC_SCREEN_NAME) + "\"";
            p.Click(IDC_SAVE_SCREEN);
            break;
          default: {  // a drop of several files, up to past the limit
            *what = kDropKind;
            std::vector<std::string> drop;
            const int n = 2 + pick(pick(10) == 0 ? 70 : 5);
            step = "drop";
            for (int k = 0; k < n; ++k) {
              const int f = pick(8);
              drop.push_back(f < 6 ? good_[static_cast<std::size_t>(f % 2)]
                                   : pictures_.In(f == 6 ? "bad.bmp" : "note.txt"));
              step += " " + fs::path(drop.back()).filename().string();
            }
            p.DropFiles(0, drop);
            break;
          }
        }
        ++reached_[static_cast<std::size_t>(*what)];
        trace.push_back(step);
      });
      script.Then([&, what, i, steps] {
        // Changes that cannot come many times a second are in the file
        // before their handler returns.
        if (*what >= 4 && *what != kTypedOnUnchangedKind) {
          const std::string at_once = CheckOffered(data_.folder(), RecoveryPath(), dialog.Now());
          EXPECT_EQ(at_once, "") << "step " << i << ", before the moment" << steps_so_far();
        }
        // The last change may be killed inside its moment.
        const bool passed = i + 1 < steps || pick(4) != 0;
        if (passed) dialog.PassTheMoment();
        const std::string after = CheckOffered(data_.folder(), RecoveryPath(), dialog.Now());
        if (passed) {
          EXPECT_EQ(after, "") << "step " << i << steps_so_far();
        }
        *within_moment = !after.empty();
      });
    }
    script.Then([&] {
      *at_kill = dialog.Now();
      // A kill: the dialog goes without its close handler; nothing more is
      // written.
      Probe::Active().End(platform::ui::kIdCancel);
    });
    script.Run([&] { return dialog.DoModal(); });
    EXPECT_TRUE(script.finished()) << (script.problems().empty() ? "" : script.problems()[0]);
    last_trace_ = steps_so_far();
  }

  // Kinds of step: 0 to 7 as in RunSequence's switch, then these.
  static constexpr int kDropKind = 8;
  static constexpr int kTypedOnUnchangedKind = 9;
  static constexpr const char* kKindNames[] = {"drag", "click", "slider", "typing", "delete", "delete all",
                                               "size", "save", "drop", "typing on an unchanged screen"};
  std::array<int, 10> reached_{};
  std::string last_trace_;

  std::string RecoveryPath() const { return data_.In(kRecoveryFileName); }

  ScratchFolder data_{"recovery_model"};
  ScratchFolder pictures_{"recovery_model_pictures"};
  std::vector<std::string> good_;
};

TEST_F(RecoveryModelTest, ACrashAnywhereOffersTheScreenLastSeen) {
  std::uint32_t first = 20261217;
  int runs = 100;
  if (const char* s = std::getenv("SELV_RECOVERY_MODEL_SEED")) {
    first = static_cast<std::uint32_t>(std::strtoul(s, nullptr, 10));
    runs = 1;
  }
  // Sequences follow each other on one folder: each starts where the last
  // one's crash left the folder, and restores what it offers.
  Seen killed;
  bool within_moment = false;
  for (int r = 0; r < runs; ++r) {
    const std::uint32_t seed = first + static_cast<std::uint32_t>(r);
    SCOPED_TRACE("SELV_RECOVERY_MODEL_SEED=" + std::to_string(seed));
    const bool offered = fs::exists(RecoveryPath()) && !within_moment;
    Seen seen_before = killed;
    RunSequence(seed, offered ? &seen_before : nullptr, &killed, &within_moment);
    if (HasFailure()) return;
    // What the next start will offer: the screen at the kill, unless the kill
    // fell inside the moment a slider or typing may wait.
    if (!within_moment) {
      EXPECT_EQ(CheckOffered(data_.folder(), RecoveryPath(), killed), "") << "at the restart" << last_trace_;
    }
    if (HasFailure()) return;
  }
  // A run that never reached a kind of change proves nothing about it.
  if (runs > 1) {
    for (std::size_t k = 0; k < reached_.size(); ++k) {
      EXPECT_GT(reached_[k], 0) << kKindNames[k] << " was never reached";
    }
  }
  std::string counts;
  for (std::size_t k = 0; k < reached_.size(); ++k) counts += std::string(" ") + kKindNames[k] + ": " + std::to_string(reached_[k]) + ";";
  std::printf("reached:%s\n", counts.c_str());
}

}  // namespace
}  // namespace editor
