// Dialog templates as data. Each program's resources/ folder declares its
// dialogs as C++ tables, one template per language, and registers them once at
// start-up (tests register their own). Positions and sizes are in dialog units,
// turned into pixels from the template's font (font.h): x * base.x / 4 and
// y * base.y / 8. Register before any dialog opens; user-interface thread.
//
//   constexpr ControlTemplate kAskEn[] = {
//       {1030, ControlKind::Static, "Choose one.", 7, 7, 120, 10},
//       {kIdOk, ControlKind::PushButton, "OK", 20, 30, 50, 14, kCtlDefault},
//   };
//   constexpr DialogTemplate kAskDlgEn{140, 52, "Tahoma", 8, "Question", kAskEn};
//   constexpr DialogResource kDialogs[] = {{130, &kAskDlgEn, &kAskDlgJa}};
//   RegisterDialogs(kDialogs);
#pragma once

#include <cstdint>
#include <span>

#include "platform/sys/language.h"
#include "platform/ui/ids.h"

namespace platform::ui {

enum class ControlKind : std::uint8_t {
  PushButton,  // kCtlDefault: the default button (Enter)
  CheckBox,
  RadioButton,  // kCtlGroup starts a new group
  Static,       // label; kCtlCenter / kCtlRight align it; long text wraps
  GroupBox,
  Edit,         // kCtlReadOnly, kCtlNoBorder, kCtlPassword
  ListBox,      // kCtlSorted
  ComboList,    // drop-down list; its height is the toolkit's, not cy
  Progress,     // range 0..100 at creation
  PaintArea,    // painted by the dialog (Dialog::OnPaintControl); mouse goes to the dialog
  ListView,     // kCtlReport (rows and columns) or icon view (default)
  Slider,       // horizontal
  ScrollBarH,
  ScrollBarV,
  Icon,         // a picture set at run time (Dialog::SetItemBitmap)
};

// Control style bits.
inline constexpr std::uint32_t kCtlDefault = 1u << 0;
inline constexpr std::uint32_t kCtlReadOnly = 1u << 1;
inline constexpr std::uint32_t kCtlHidden = 1u << 2;
inline constexpr std::uint32_t kCtlDisabled = 1u << 3;
inline constexpr std::uint32_t kCtlNoBorder = 1u << 4;
inline constexpr std::uint32_t kCtlCenter = 1u << 5;
inline constexpr std::uint32_t kCtlRight = 1u << 6;
inline constexpr std::uint32_t kCtlSorted = 1u << 7;
inline constexpr std::uint32_t kCtlReport = 1u << 8;
inline constexpr std::uint32_t kCtlPassword = 1u << 9;
inline constexpr std::uint32_t kCtlGroup = 1u << 10;
inline constexpr std::uint32_t kCtlAcceptFiles = 1u << 11;  // file drops (Dialog::OnDropFiles)
inline constexpr std::uint32_t kCtlMultiSelect = 1u << 12;  // list view: several rows

struct ControlTemplate {
  int id = kIdStatic;  // kIdStatic: a control without id
  ControlKind kind = ControlKind::Static;
  const char* text = "";  // UTF-8; "&" marks a mnemonic
  int x = 0, y = 0, cx = 0, cy = 0;  // dialog units, relative to the client area
  std::uint32_t style = 0;
};

// Dialog style bits.
inline constexpr std::uint32_t kDlgSysMenu = 1u << 0;      // close box
inline constexpr std::uint32_t kDlgMinimizeBox = 1u << 1;
inline constexpr std::uint32_t kDlgTopmost = 1u << 2;
inline constexpr std::uint32_t kDlgAcceptFiles = 1u << 3;  // file drops on the dialog itself

struct DialogTemplate {
  int cx = 0, cy = 0;  // client area, dialog units
  const char* font_face = "";
  int font_points = 9;
  const char* title = "";
  std::span<const ControlTemplate> controls;
  std::uint32_t style = kDlgSysMenu;
};

// A dialog id with its English and Japanese templates (Japanese may be null:
// the English one is used).
struct DialogResource {
  int id = 0;
  const DialogTemplate* english = nullptr;
  const DialogTemplate* japanese = nullptr;
};

// Adds templates to the process-wide table; a later entry with the same id wins.
// The templates must outlive their use (static tables).
void RegisterDialogs(std::span<const DialogResource> dialogs);

// The template of id for a language (the current one by default); null when
// the id is unknown.
const DialogTemplate* FindDialogTemplate(int id);
const DialogTemplate* FindDialogTemplate(int id, platform::Language lang);

}  // namespace platform::ui
