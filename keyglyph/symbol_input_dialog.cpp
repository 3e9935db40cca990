// Dialog 105 "Input Authentication KeyGlyph": the grid of symbols. In the
// registration mode the KeyGlyphs are entered twice; in the emergency mode one
// emergency symbol, twice; in the verification mode the entry is compared with
// the registration and failures are counted (lockout.h). Symbols are chosen
// by clicking them or, in keyboard mode, by typing the two-letter label of
// their cell, which the dialog's keyboard hook catches before any control.
#include <algorithm>
#include <vector>

#include <wx/window.h>

#include "keyglyph/digests.h"
#include "keyglyph/glyph_dialogs.h"
#include "keyglyph/icon.h"
#include "keyglyph/grid.h"
#include "keyglyph/messages.h"
#include "keyglyph/registration.h"
#include "keyglyph/screens.h"
#include "keyglyph/state.h"
#include "platform/ui/app.h"
#include "platform/ui/canvas.h"
#include "platform/ui/font.h"
#include "platform/ui/key_filter.h"

using platform::ui::Canvas;
using platform::ui::KeyInfo;
using platform::ui::MbIcon;
using platform::ui::MouseAction;
using platform::ui::MouseEvent;
using platform::ui::Notify;
using platform::ui::Rect;
using platform::ui::Rgb;

namespace {

// The window sizes of the grid table include a classic frame (3-pixel borders
// and a 20-pixel caption); the client area is what is left, so that the grid,
// the buttons and the check box keep their places whatever frame the desktop
// draws.
constexpr int kFrameWidth = 6;
constexpr int kFrameHeight = 26;
// The button row: fixed sizes, so that the row fits between the places the
// grid sizes give it.
constexpr int kButtonWidth = 62;
constexpr int kScaleListWidth = 66;
constexpr Rgb kLastClickedFrame{255, 180, 255};
constexpr const char* kScaleNames[] = {"1/1", "1/2", "1/4"};
// The instruction takes a smaller font, down to this size, when its text
// would not fit above the grid.
constexpr int kSmallestInstructionPoints = 6;
// Room for the longest entry, reserved once so that entry texts are never
// moved (and left behind) as they grow.
constexpr std::size_t kEntryUnits = 768;

bool IsArrow(int vk) {
  return vk == platform::ui::kVkLeft || vk == platform::ui::kVkRight || vk == platform::ui::kVkUp ||
         vk == platform::ui::kVkDown;
}

// True when the registered symbol string holds the single group of entry.
bool AmongRegistered(std::u16string_view registered, std::u16string_view entry) {
  for (std::size_t i = 0; i + 3 <= registered.size(); i += 3) {
    if (registered.substr(i, 3) == entry) return true;
  }
  return false;
}

}  // namespace

SymbolInputDlgProc::SymbolInputDlgProc() : Dialog(IDD_KG_SYMBOL_INPUT) { EnableClientPaint(); }

SymbolInputDlgProc::~SymbolInputDlgProc() { RemoveKeyboardHook(); }

void SymbolInputDlgProc::InstallKeyboardHook() {
  if (hook_ != 0) return;
  hook_ = platform::ui::InstallKeyFilter([this](const KeyInfo& key) { return KeyboardHookProc(key); });
  if (hook_ == 0) ShowKgMessage(Window(), IDS_KG_HOOK_FAILED, 0, MbIcon::None);
}

void SymbolInputDlgProc::RemoveKeyboardHook() {
  if (hook_ == 0) return;
  platform::ui::RemoveKeyFilter(hook_);
  hook_ = 0;
}

bool SymbolInputDlgProc::OnInitDialog() {
  SetIcon(keyglyph_ui::WindowIcon(32));
  KeyGlyphState& s = KgState();
  InstallKeyboardHook();
  SetChecked(IDC_KG_KEYBOARD, false);
  keyboardMode_ = false;
  offset_ = DialogOffset{};
  pendingLetters_.clear();
  lastClicked_ = 0;

  std::string listed;
  const KgResult checked = CheckRegisteredScreen(Window(), &listed);
  if (checked != KG_OK) {
    EndDialog(checked);
    return true;
  }

  SizeSymbolDialog();
  CenterDialog(Window());
  s.displayScale = 0;
  ResetContent(IDC_KG_SCALE);
  for (const char* name : kScaleNames) AddString(IDC_KG_SCALE, name);
  SetCurSel(IDC_KG_SCALE, 0);
  SetDlgItemTextFromId(*this, IDC_KG_INSTRUCTION,
                       s.mode == KG_MODE_EMERGENCY ? IDS_KG_REGISTER_EMERGENCY : IDS_KG_PRESS_KEYGLYPHS);
  FitInstruction();
  ShuffleSymbolPositions();

  if (!LoadSymbolScreen(listed)) {
    Warn(IDS_KG_SYMBOL_FAILED);
    EndDialog(KG_BAD_DATA);
    return true;
  }
  SetStarsText("");
  if (s.mode == KG_MODE_VERIFY) {
    SetWindowTextFromId(*this, IDS_KG_TITLE_VERIFY);
  } else if (s.mode == KG_MODE_REGISTER) {
    SetWindowTextFromId(*this, IDS_KG_TITLE_REGISTER);
    WipeEntryText(&s.registeredSymbols);
    s.emergencySymbol.clear();
  } else {
    SetWindowTextFromId(*this, IDS_KG_TITLE_EMERGENCY);
    s.emergencySymbol.clear();
  }
  WipeEntryText(&s.firstEntry);
  WipeEntryText(&s.entry);
  s.firstEntry.reserve(kEntryUnits);
  s.entry.reserve(kEntryUnits);
  s.entryStage = 0;
  SetDlgItemTextFromId(*this, IDC_KG_INPUT, IDS_KG_INPUT);
  RedrawSymbolGrid();
  return true;
}

void SymbolInputDlgProc::OnDestroy() { RemoveKeyboardHook(); }

void SymbolInputDlgProc::SizeSymbolDialog() {
  const int gridSize = KgState().settings.gridSize;
  const PixelSize window = SymbolDialogSize(gridSize);
  const int clientWidth = window.width - kFrameWidth;
  Dialog::Window()->SetClientSize(clientWidth, window.height - kFrameHeight);

  const int y = window.height - 80;
  const int a = ButtonRowLeft(gridSize);
  MoveItem(IDC_KG_INPUT, a, y, kButtonWidth, -1);
  MoveItem(IDC_KG_RESET, a + 70, y, kButtonWidth, -1);
  MoveItem(IDC_KG_SCALE, a + 144, y, kScaleListWidth, -1);
  MoveItem(IDC_KG_RETURN, ReturnButtonLeft(gridSize), y, kButtonWidth, -1);
  MoveItem(IDC_KG_KEYBOARD, a + 4, window.height - 50, clientWidth - (a + 4) - 4, -1);
  // The instruction and the entry span the dialog's width above the grid:
  // the entry just above the grid's place at 1/1, the instruction in the room
  // left above it.
  const int gridTop = GridMetricsFor(gridSize, 0).originY - 4;
  const Rect entry = ItemRect(IDC_KG_ENTRY);
  const int entryTop = gridTop - 2 - entry.h;
  MoveItem(IDC_KG_ENTRY, entry.x, entryTop, clientWidth - 2 * entry.x, entry.h);
  const Rect instruction = ItemRect(IDC_KG_INSTRUCTION);
  MoveItem(IDC_KG_INSTRUCTION, instruction.x, 1, clientWidth - 2 * instruction.x, entryTop - 2);
}

void SymbolInputDlgProc::FitInstruction() {
  wxWindow* label = Item(IDC_KG_INSTRUCTION);
  const Rect room = ItemRect(IDC_KG_INSTRUCTION);
  if (label == nullptr || room.w <= 0) return;
  const std::string text = GetItemText(IDC_KG_INSTRUCTION);
  wxFont font = Dialog::font();
  for (int points = font.GetPointSize(); points >= kSmallestInstructionPoints; --points) {
    font.SetPointSize(points);
    const int width = platform::ui::MeasureText(text, font).w;
    const int lineHeight = platform::ui::MeasureText("Ag", font).h;
    // A tenth more than the text's width for the ends of lines broken between words.
    const int lines = std::max(1, (width + width / 10 + room.w - 1) / room.w);
    if (lines * lineHeight <= room.h) break;
  }
  label->SetFont(font);
}

bool SymbolInputDlgProc::OnPaint(Canvas& client) {
  PaintSymbolGrid(client);
  return true;
}

void SymbolInputDlgProc::PaintSymbolGrid(Canvas& client) {
  const KeyGlyphState& s = KgState();
  GridMetrics m;
  ComputeGridMetrics(&m);
  const int k = m.cells;
  Canvas grid(m.symbolSize + (k - 1) * m.pitchX + 8, m.symbolSize + (k - 1) * m.pitchY + 8, platform::ui::kWhite);
  std::vector<std::uint8_t> rgb(screen_format::kSymbolBytes);
  for (int i = 0; i < k * k; ++i) {
    const int cell = s.positions[static_cast<std::size_t>(i)];
    if (!GetLoadedScreenSymbol(i, rgb.data())) continue;
    grid.DrawRgb(rgb, screen_format::kSymbolSide, screen_format::kSymbolSide,
                 Rect{(cell % k) * m.pitchX + 4, (cell / k) * m.pitchY + 4, m.symbolSize, m.symbolSize});
  }
  if (keyboardMode_) {
    const wxFont font = platform::ui::DefaultFont();
    for (int cell = 0; cell < k * k; ++cell) {
      grid.DrawText((cell % k) * m.fullPitchX + 4 + 30, (cell / k) * m.fullPitchY + 4 + 30,
                    KeyLabels[static_cast<std::size_t>(cell)], font, platform::ui::kBlack, platform::ui::kWhite);
    }
  }
  const int last = lastClicked_ - 1;
  if (last >= 0 && last < k * k) {
    const int cell = s.positions[static_cast<std::size_t>(last)];
    grid.FrameRect(Rect{(cell % k) * m.pitchX + 4, (cell / k) * m.pitchY + 4, m.symbolSize, m.symbolSize},
                   kLastClickedFrame);
  }
  client.DrawCanvas(grid, m.originX - 4, m.originY - 4);
}

void SymbolInputDlgProc::RedrawSymbolGrid() { Invalidate(); }

void SymbolInputDlgProc::SetStarsText(const std::string& text) { SetItemText(IDC_KG_ENTRY, text); }

void SymbolInputDlgProc::ShowEntryStars() {
  SetStarsText(EntryStars(EntrySymbolCount(KgState().entry), pendingLetters_.size() == 1));
  SetButtonPressed(IDC_KG_INPUT, true);
}

void SymbolInputDlgProc::Warn(int stringId) { ShowKgMessage(Window(), stringId, 0, MbIcon::Warning); }

bool SymbolInputDlgProc::InputLocked() const {
  return KgState().settings.locked != 0 && AccessUnlockRequested(KG_OP_GET) == 0;
}

void SymbolInputDlgProc::ChooseSymbol(int symbol) {
  KeyGlyphState& s = KgState();
  const int message = AddSymbolToEntry(&s.entry, s.mode, symbol);
  if (message != 0) {
    Warn(message);
    return;
  }
  lastClicked_ = symbol + 1;
  ShowEntryStars();
  RedrawSymbolGrid();
}

void SymbolInputDlgProc::OnMouse(const MouseEvent& event) {
  switch (event.action) {
    case MouseAction::LeftDown: {
      if (InputLocked()) return;
      const KeyGlyphState& s = KgState();
      GridMetrics m;
      ComputeGridMetrics(&m);
      const int symbol = SymbolAtCell(s.positions, m.cells, CellAt(m, event.x, event.y));
      if (symbol < 0) return;
      pendingLetters_.clear();
      ChooseSymbol(symbol);
      break;
    }
    case MouseAction::LeftUp:
      SetButtonPressed(IDC_KG_INPUT, false);
      break;
    case MouseAction::RightDown:
      if (event.shift) AccessUnlockRequested(KG_OP_SET, 1);
      break;
    default:
      break;
  }
}

bool SymbolInputDlgProc::KeyboardHookProc(const KeyInfo& key) {
  using namespace platform::ui;
  if (key.vk == kVkTab || key.vk == kVkReturn || key.vk == kVkSpace) return false;
  if (!key.down) {
    SetButtonPressed(IDC_KG_INPUT, false);
    return true;
  }
  // While one of the dialog's messages is open, keys choose nothing behind it.
  if (platform::ui::TopModalWindow() != Dialog::Window()) return true;
  if (IsArrow(key.vk)) {
    MoveDialogByArrow(Window(), key.vk, &offset_);
    return true;
  }
  if (InputLocked() || !keyboardMode_) return true;
  const bool letter = key.vk >= kVkA && key.vk < kVkA + 26;
  if (key.vk != kVkBack && !letter) return true;

  KeyGlyphState& s = KgState();
  if (pendingLetters_.size() == 2) pendingLetters_.clear();
  if (key.vk == kVkBack) {
    if (!pendingLetters_.empty()) {
      pendingLetters_.pop_back();
    } else {
      RemoveLastSymbol(&s.entry);
    }
  } else {
    pendingLetters_ += static_cast<char>('a' + (key.vk - kVkA));
    if (pendingLetters_.size() == 2) {
      GridMetrics m;
      ComputeGridMetrics(&m);
      const int symbol = SymbolAtCell(s.positions, m.cells, CellOfLabel(pendingLetters_, m.cells));
      if (symbol >= 0) ChooseSymbol(symbol);
    }
  }
  ShowEntryStars();
  return true;
}

void SymbolInputDlgProc::OnCommand(int id, Notify code) {
  KeyGlyphState& s = KgState();
  switch (id) {
    case IDC_KG_INPUT:
      if (code == Notify::Clicked) OnInput();
      break;
    case IDC_KG_RESET:
      if (code != Notify::Clicked) break;
      WipeEntryText(&s.entry);
      SetStarsText("");
      pendingLetters_.clear();
      RedrawSymbolGrid();
      break;
    case IDC_KG_RETURN:
      if (code != Notify::Clicked) break;
      lastClicked_ = 0;
      EndDialog(KG_RETURN);
      break;
    case IDC_KG_SCALE:
      s.displayScale = std::max(GetCurSel(IDC_KG_SCALE), 0);
      EnableItem(IDC_KG_KEYBOARD, s.displayScale == 0);
      RedrawSymbolGrid();
      break;
    case IDC_KG_KEYBOARD:
      if (code != Notify::Clicked) break;
      keyboardMode_ = IsChecked(IDC_KG_KEYBOARD);
      EnableItem(IDC_KG_SCALE, !keyboardMode_);
      RedrawSymbolGrid();
      break;
    default:
      // Enter without a focused button, and Escape, do nothing here.
      break;
  }
}

void SymbolInputDlgProc::ClearEntry(bool alsoFirstEntry) {
  KeyGlyphState& s = KgState();
  WipeEntryText(&s.entry);
  if (alsoFirstEntry) {
    WipeEntryText(&s.firstEntry);
    s.entryStage = 0;
  }
  SetStarsText("");
  pendingLetters_.clear();
  SetDlgItemTextFromId(*this, IDC_KG_INPUT, IDS_KG_INPUT);
}

void SymbolInputDlgProc::AcceptFirstEntry() {
  KeyGlyphState& s = KgState();
  s.firstEntry = s.entry;
  WipeEntryText(&s.entry);
  SetStarsText("");
  pendingLetters_.clear();
  SetDlgItemTextFromId(*this, IDC_KG_INPUT, IDS_KG_REINPUT);
  s.entryStage = 1;
}

void SymbolInputDlgProc::OnInput() {
  switch (KgState().mode) {
    case KG_MODE_REGISTER: OnInputRegistration(); break;
    case KG_MODE_EMERGENCY: OnInputEmergency(); break;
    default: OnInputVerification(); break;
  }
}

// Registration: every entry is given twice, whatever the double-entry setting.
void SymbolInputDlgProc::OnInputRegistration() {
  KeyGlyphState& s = KgState();
  const int n = EntrySymbolCount(s.entry);
  if (s.entryStage == 0) {
    if (n > MaxEntrySymbols(s.settings.gridSize)) {
      Warn(TooManySymbolsMessage(s.settings.gridSize));
      ClearEntry(true);
    } else if (n < 2) {
      Warn(IDS_KG_CHOOSE_AT_LEAST_2);
      ClearEntry(true);
    } else {
      AcceptFirstEntry();
    }
    return;
  }
  if (CompareSymbols(s.entry, s.firstEntry, u"XXX") != SM_MATCH) {
    Warn(IDS_KG_SECOND_ROUND_DIFFERS);
    ClearEntry(true);
    return;
  }
  s.registeredSymbols = CanonicalSymbols(s.entry);
  s.emergencySymbol = u"XXX";
  ClearEntry(true);
  RemoveKeyboardHook();
  if (s.settings.emergencyEnabled != 0) {
    s.mode = KG_MODE_EMERGENCY;
    const int result = RunKeyGlyphDialog(Window(), IDD_KG_SYMBOL_INPUT);
    s.mode = KG_MODE_REGISTER;
    if (result == KG_RETURN) {
      // Back to the KeyGlyphs: the grid as this dialog shows it.
      InstallKeyboardHook();
      s.displayScale = std::max(GetCurSel(IDC_KG_SCALE), 0);
      RedrawSymbolGrid();
      return;
    }
    EndDialog(result == KG_REGISTERED ? KG_REGISTERED : KG_CLOSED);
    return;
  }
  EndDialog(FinishRegistration(*this) == KG_REGISTERED ? KG_REGISTERED : KG_CLOSED);
}

// The emergency symbol: one symbol that is not among the KeyGlyphs, twice.
void SymbolInputDlgProc::OnInputEmergency() {
  KeyGlyphState& s = KgState();
  if (s.entryStage == 0) {
    if (EntrySymbolCount(s.entry) != 1) {
      Warn(IDS_KG_CHOOSE_ONE);
      ClearEntry(true);
    } else if (AmongRegistered(s.registeredSymbols, s.entry)) {
      Warn(IDS_KG_CHOOSE_OTHER_THAN_KEYGLYPHS);
      ClearEntry(true);
    } else {
      AcceptFirstEntry();
    }
    return;
  }
  if (CompareSymbols(s.entry, s.firstEntry, u"XXX") != SM_MATCH) {
    Warn(IDS_KG_SECOND_ROUND_DIFFERS);
    ClearEntry(true);
    return;
  }
  s.emergencySymbol = s.entry.substr(0, 3);
  ClearEntry(true);
  RemoveKeyboardHook();
  EndDialog(FinishRegistration(*this) == KG_REGISTERED ? KG_REGISTERED : KG_CLOSED);
}

// Verification: one entry, or two equal ones with the double-entry setting.
void SymbolInputDlgProc::OnInputVerification() {
  if (InputLocked()) return;
  KeyGlyphState& s = KgState();
  const int n = EntrySymbolCount(s.entry);
  const int refusal = n < 2 ? IDS_KG_CHOOSE_AT_LEAST_2
                      : n > MaxVerificationSymbols(s.settings.gridSize, s.emergencySymbol)
                          ? TooManySymbolsMessage(s.settings.gridSize)
                          : 0;
  if (refusal != 0) {
    Warn(refusal);
    ClearEntry(true);
    return;
  }
  if (s.settings.doubleEntry != 0) {
    if (s.entryStage == 0) {
      AcceptFirstEntry();
      return;
    }
    if (CompareSymbols(s.entry, s.firstEntry, s.emergencySymbol) != SM_MATCH) {
      Warn(IDS_KG_SECOND_ROUND_DIFFERS);
      ClearEntry(true);
      return;
    }
  }
  CompareAndCount();
}

void SymbolInputDlgProc::CompareAndCount() {
  KeyGlyphState& s = KgState();
  const SymbolMatch match =
      s.settings.hashed == 1
          ? CompareSymbolsHashed(s.entry, s.emergencySymbol, GetOmissionAllowance(EntrySymbolCount(s.entry)))
          : CompareSymbols(s.entry, s.registeredSymbols, s.emergencySymbol);
  // A dialog that ended keeps the entry: the caller releases the record
  // secret with it.
  if (CountEntryResult(*this, match)) return;
  // Accepting the user removes the keyboard hook first; when the dialog stays
  // open after all (the record could not be saved), keys work again.
  InstallKeyboardHook();
  ClearEntry(true);
}
