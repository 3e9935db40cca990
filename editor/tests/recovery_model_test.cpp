// A model test of the recovery file against random editing: random sequences
// of the person's changes (drag, click, slider, name typed, delete, delete
// all, size choice, save, drops that add, skip and stop at the limit), each
// sequence ended by a kill at a random moment and followed by a new start on
// the same data folder. The rule checked after every change and at every
// restart: what a crash would offer is the screen the person last saw (once
// the moment a slider or typing may wait has passed), or, when no recovery
// file is there, nothing is unsaved. Seeded: the seed of a failing sequence
// is printed; SELV_RECOVERY_MODEL_SEED runs one sequence of that seed.
#include <gtest/gtest.h>

#include <cstdint>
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
};

// The dialog, with the coalescing timer's moment passed on demand.
class ModelDialog : public CSymbolEditorDlg {
 public:
  using CSymbolEditorDlg::CSymbolEditorDlg;
  void PassTheMoment() { OnTimer(kRecoveryTimer); }
  Seen Now() {
    return Seen{StoreBytes(store()), store().IsModified() != 0, GetItemText(IDC_SCREEN_NAME),
                GetCurSel(IDC_SCREEN_SIZE)};
  }
};

// "" when what a crash would offer now is what was seen, else the difference.
std::string CheckOffered(const std::string& recovery_path, const Seen& seen) {
  if (!fs::exists(recovery_path)) return seen.modified ? "unsaved changes but no recovery file" : "";
  CSymbolScreen s;
  RecoveryState st;
  if (LoadRecoveryFile(recovery_path, s, &st) != 0) return "the recovery file does not read back";
  if (StoreBytes(s) != seen.store) return "the recovery file's screen differs from the one shown";
  if (st.size_index != seen.size_index) return "the recovery file's size differs";
  if (st.name_restored && st.name != seen.name) return "the recovery file's name differs";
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
    ModalScript script;
    script.Then([&] {
      if (restored != nullptr) {
        const Seen now = dialog.Now();
        EXPECT_TRUE(now.store == restored->store && now.name == restored->name &&
                    now.size_index == restored->size_index)
            << "the restart does not show the screen of the kill";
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
        *what = pick(10);
        switch (*what) {
          case 0: {  // drag
            const int from = pick(count + 1), to = pick(count + 1);
            p.Mouse(MouseAction::LeftDown, CellX(from), CellY(from));
            p.Mouse(MouseAction::Move, CellX(to), CellY(to));
            p.Mouse(MouseAction::LeftUp, CellX(to), CellY(to));
            break;
          }
          case 1: {  // a click on a cell
            const int cell = pick(count + 1);
            p.Press(CellX(cell), CellY(cell));
            break;
          }
          case 2: {  // a slider
            const int ids[] = {IDC_BRIGHTNESS, IDC_GRAYSCALE, IDC_SEPIA, IDC_SOFTEN};
            const int id = ids[pick(4)];
            p.Scroll(id, ScrollCode::ThumbTrack, id == IDC_BRIGHTNESS ? pick(256) - 128 : pick(256));
            break;
          }
          case 3: {  // typing
            const char* names[] = {"Garden", "Copy", "Pond", ""};
            static_cast<wxTextCtrl*>(dialog.Item(IDC_SCREEN_NAME))->SetValue(wxString::FromUTF8(names[pick(4)]));
            break;
          }
          case 4:
            p.Click(IDC_DELETE_SYMBOL);
            break;
          case 5:
            if (pick(3) == 0) p.Click(IDC_DELETE_ALL);
            break;
          case 6:
            p.SelectIndex(IDC_SCREEN_SIZE, pick(4));
            break;
          case 7:
            p.Click(IDC_SAVE_SCREEN);
            break;
          default: {  // a drop of several files, up to past the limit
            std::vector<std::string> drop;
            const int n = 2 + pick(pick(10) == 0 ? 70 : 5);
            for (int k = 0; k < n; ++k) {
              const int f = pick(8);
              drop.push_back(f < 6 ? good_[static_cast<std::size_t>(f % 2)]
                                   : pictures_.In(f == 6 ? "bad.bmp" : "note.txt"));
            }
            p.DropFiles(0, drop);
            break;
          }
        }
      });
      script.Then([&, what, i, steps] {
        // Changes that cannot come many times a second are in the file
        // before their handler returns.
        if (*what >= 4) {
          const std::string at_once = CheckOffered(RecoveryPath(), dialog.Now());
          EXPECT_EQ(at_once, "") << "step " << i << " (kind " << *what << "), before the moment";
        }
        // The last change may be killed inside its moment.
        const bool passed = i + 1 < steps || pick(4) != 0;
        if (passed) dialog.PassTheMoment();
        const std::string after = CheckOffered(RecoveryPath(), dialog.Now());
        if (passed) {
          EXPECT_EQ(after, "") << "step " << i << " (kind " << *what << ")";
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
  }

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
      EXPECT_EQ(CheckOffered(RecoveryPath(), killed), "") << "at the restart";
    }
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace editor
