// Keys as the programs see them: virtual-key codes in the classic numbering
// (letters and digits are their upper-case ASCII codes), with the state of the
// modifier keys. Pure data and a mapping from the toolkit's key codes; usable on
// any thread.
#pragma once

namespace platform::ui {

enum VirtualKey : int {
  kVkNone = 0,
  kVkBack = 0x08,
  kVkTab = 0x09,
  kVkReturn = 0x0D,
  kVkShift = 0x10,
  kVkControl = 0x11,
  kVkMenu = 0x12,  // Alt
  kVkPause = 0x13,
  kVkCapital = 0x14,
  kVkEscape = 0x1B,
  kVkSpace = 0x20,
  kVkPrior = 0x21,  // Page Up
  kVkNext = 0x22,   // Page Down
  kVkEnd = 0x23,
  kVkHome = 0x24,
  kVkLeft = 0x25,
  kVkUp = 0x26,
  kVkRight = 0x27,
  kVkDown = 0x28,
  kVkInsert = 0x2D,
  kVkDelete = 0x2E,
  kVk0 = 0x30,  // to kVk0 + 9
  kVkA = 0x41,  // to kVkA + 25
  kVkNumpad0 = 0x60,  // to kVkNumpad0 + 9
  kVkF1 = 0x70,       // to kVkF1 + 11
  kVkOther = 0xFF,    // a key without a classic code
};

// One key event: pressed (down) or released.
struct KeyInfo {
  int vk = kVkNone;
  bool down = true;
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
};

// The virtual key of a toolkit key code (wxKeyCode or a character code as key
// events report it); kVkOther when there is no classic equivalent.
int VirtualKeyFromToolkit(int toolkit_code);
// The toolkit key code for a virtual key (for simulated keys); 0 when unknown.
int ToolkitKeyFromVirtual(int vk);

}  // namespace platform::ui
