// Common command and result ids of the window layer, with the values the
// programs compare against (the classic dialog-box numbering).
#pragma once

namespace platform::ui {

// Results of message boxes and the standard command ids of dialogs. A dialog's
// Escape key and close box send kIdCancel; Enter sends the default button's id,
// or kIdOk when the dialog has none.
enum MbResult : int {
  kIdOk = 1,
  kIdCancel = 2,
  kIdAbort = 3,
  kIdRetry = 4,
  kIdIgnore = 5,
  kIdYes = 6,
  kIdNo = 7,
  kIdClose = 8,
  kIdHelp = 9,
};

// A template control without an id of its own (labels, group boxes).
inline constexpr int kIdStatic = -1;

}  // namespace platform::ui
