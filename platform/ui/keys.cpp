/*
 * Translates key codes between wxWidgets and the virtual-key numbering in both directions.
 * Letters, digits, numpad digits and F1 to F12 are handled as runs of consecutive codes, and the
 * remaining keys through one table that both directions share.
 */
#include "platform/ui/keys.h"

#include <wx/defs.h>

namespace platform::ui {
namespace {

// One vk may appear in several pairs, so table order matters for the reverse search: kVkReturn
// finds WXK_RETURN because WXK_NUMPAD_ENTER comes later.
struct KeyPair {
  int toolkit;
  int vk;
};

// Keys whose codes differ between the toolkit and the classic numbering.
constexpr KeyPair kNamedKeys[] = {
    {WXK_BACK, kVkBack},         {WXK_TAB, kVkTab},           {WXK_RETURN, kVkReturn},
    {WXK_ESCAPE, kVkEscape},     {WXK_SPACE, kVkSpace},       {WXK_DELETE, kVkDelete},
    {WXK_SHIFT, kVkShift},       {WXK_CONTROL, kVkControl},   {WXK_ALT, kVkMenu},
    {WXK_PAUSE, kVkPause},       {WXK_CAPITAL, kVkCapital},   {WXK_PAGEUP, kVkPrior},
    {WXK_PAGEDOWN, kVkNext},     {WXK_END, kVkEnd},           {WXK_HOME, kVkHome},
    {WXK_LEFT, kVkLeft},         {WXK_UP, kVkUp},             {WXK_RIGHT, kVkRight},
    {WXK_DOWN, kVkDown},         {WXK_INSERT, kVkInsert},     {WXK_NUMPAD_ENTER, kVkReturn},
    {WXK_NUMPAD_LEFT, kVkLeft},  {WXK_NUMPAD_UP, kVkUp},      {WXK_NUMPAD_RIGHT, kVkRight},
    {WXK_NUMPAD_DOWN, kVkDown},  {WXK_NUMPAD_DELETE, kVkDelete},
};

}  // namespace

int VirtualKeyFromToolkit(int code) {
  // Folds lower case to the upper-case code: 'c' gives 2 + 0x41 = 0x43, which maps back to 'C'.
  if (code >= 'a' && code <= 'z') return code - 'a' + kVkA;
  if ((code >= 'A' && code <= 'Z') || (code >= '0' && code <= '9')) return code;
  if (code >= WXK_NUMPAD0 && code <= WXK_NUMPAD9) return code - WXK_NUMPAD0 + kVkNumpad0;
  if (code >= WXK_F1 && code <= WXK_F12) return code - WXK_F1 + kVkF1;
  for (const auto& k : kNamedKeys) {
    if (k.toolkit == code) return k.vk;
  }
  return kVkOther;
}

int ToolkitKeyFromVirtual(int vk) {
  if ((vk >= kVkA && vk < kVkA + 26) || (vk >= kVk0 && vk < kVk0 + 10)) return vk;
  if (vk >= kVkNumpad0 && vk < kVkNumpad0 + 10) return vk - kVkNumpad0 + WXK_NUMPAD0;
  if (vk >= kVkF1 && vk < kVkF1 + 12) return vk - kVkF1 + WXK_F1;
  for (const auto& k : kNamedKeys) {
    if (k.vk == vk) return k.toolkit;  // the first pair of a key is its main key
  }
  // kVkOther ends here too, since the table has no pair for it.
  return 0;
}

}  // namespace platform::ui
