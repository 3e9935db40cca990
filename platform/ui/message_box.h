// Message boxes: every message box of both programs goes through ShowMessageBox,
// so that tests can replace the function with a recorder that answers as scripted.
// Call from the user-interface thread.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/sys/file.h"
#include "platform/ui/ids.h"

class wxWindow;

namespace platform::ui {

enum class MbIcon { None, Warning, Error, Information };
enum class MbButtons { Ok, OkCancel, YesNo };

// Results are the ids of ids.h: kIdOk, kIdCancel, kIdYes, kIdNo.

struct MessageBoxRequest {
  wxWindow* owner = nullptr;           // none: the program's active window (ProgramActiveWindow)
  std::string text;
  std::optional<std::string> caption;  // none: the window system's default
  MbIcon icon = MbIcon::None;
  MbButtons buttons = MbButtons::Ok;
  bool topmost = false;
};

using MessageBoxFunction = std::function<int(const MessageBoxRequest&)>;

// Shows the box through the current function and returns its result.
int ShowMessageBox(const MessageBoxRequest& request);

// Installs a function and returns the previous one; an empty function restores
// the default (a real modal box on the desktop).
MessageBoxFunction SetMessageBoxFunction(MessageBoxFunction fn);

// The default box: a modal dialog of the window layer, centred on its owner,
// whose keys pass through the keyboard filters
// (key_filter.h) like those of every other dialog. The button texts follow the
// current language. A box whose buttons are OK or OK/Cancel closes with Escape
// or its close box as kIdOk or kIdCancel; a Yes/No box has no close box and
// ignores Escape. Enter presses the focused button (the first one at opening).
// The box belongs to its owner, or without one to the program's active
// window (on the screen alone only while the program shows no window), and
// is kept above all others when that window is. Its text is broken into lines
// that fit (at spaces, between Japanese characters, and inside a run too wide
// for a line), so that the box stays within three fifths of the screen's
// width and shows every character. The box is at least as wide as its caption
// needs, within that share.
int ShowDefaultMessageBox(const MessageBoxRequest& request);

// The id of the text control of the default box (tests read it by this id;
// the test driver reads the text as given, without the wrap's line breaks).
inline constexpr int kIdMessageBoxText = 32000;

// Shorthand: the texts come from the string table by id (caption id 0: none).
int ShowMessageBoxById(wxWindow* owner, int text_id, int caption_id, MbIcon icon,
                       MbButtons buttons, bool topmost = false);

// The window layer's report of a file error (platform::ReportFileError): a
// box with the error icon and the caption of string caption_id (0: none),
// owned by the innermost modal window, through ShowMessageBox. A report made
// off the user-interface thread goes to standard error: a worker never
// touches a window.
FileErrorReporter MessageBoxFileErrorReporter(int caption_id);

// Installs MessageBoxFileErrorReporter for its lifetime and restores the
// reporter that was there before.
class FileErrorBoxes {
 public:
  explicit FileErrorBoxes(int caption_id);
  ~FileErrorBoxes();
  FileErrorBoxes(const FileErrorBoxes&) = delete;
  FileErrorBoxes& operator=(const FileErrorBoxes&) = delete;

 private:
  FileErrorReporter previous_;
};

}  // namespace platform::ui
