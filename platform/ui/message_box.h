// Message boxes: every message box of both programs goes through ShowMessageBox,
// so that tests can replace the function with a recorder that answers as scripted.
// Call from the user-interface thread.
#pragma once

#include <functional>
#include <optional>
#include <string>

class wxWindow;

namespace platform::ui {

enum class MbIcon { None, Warning, Error, Information };
enum class MbButtons { Ok, OkCancel, YesNo };

// Results as the programs compare them.
enum MbResult : int { kIdOk = 1, kIdCancel = 2, kIdYes = 6, kIdNo = 7 };

struct MessageBoxRequest {
  wxWindow* owner = nullptr;           // none: a box of its own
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

}  // namespace platform::ui
