// The open-file dialog: one file chosen by the user, with a filter list in the
// classic form "Name|*.a;*.b|Other|*.c||". Patterns match without regard to
// letter case ("*.jpg" also shows "PHOTO.JPG"), as the classic dialog did on
// its file system. Like message boxes, the dialog goes through one replaceable
// function, so tests answer it without a window. User-interface thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

class wxWindow;

namespace platform::ui {

struct FileFilter {
  std::string name;                   // shown in the filter choice
  std::vector<std::string> patterns;  // "*.jpg", "*.*", ...
};

// Splits a classic filter string into its entries; empty pieces end it.
std::vector<FileFilter> ParseFileFilter(const std::string& filter);

// The same filter in the toolkit's form, each pattern also in upper case
// ("*.jpg;*.JPG"), so that file names in either case are shown.
std::string ToolkitFilter(const std::vector<FileFilter>& filters);

struct OpenFileRequest {
  wxWindow* owner = nullptr;  // none: a window of its own
  std::string filter;         // the classic form
  std::string title;          // empty: the toolkit's own
  std::string folder;         // where it opens; empty: the toolkit's choice
};

// The chosen file's full path, or none when the user cancelled.
using OpenFileFunction = std::function<std::optional<std::string>(const OpenFileRequest&)>;
std::optional<std::string> ShowOpenFileDialog(const OpenFileRequest& request);
// Installs a function and returns the previous one; an empty function restores the real dialog.
OpenFileFunction SetOpenFileFunction(OpenFileFunction fn);

}  // namespace platform::ui
