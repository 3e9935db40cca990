// The keyboard filter of the user-interface thread: every key pressed or
// released in any window of the program reaches the installed filters before
// any control or dialog sees it, also while a message box is open. A filter
// that returns true consumes the key; otherwise the next (older) filter is
// asked, and then the window handles the key as usual. The newest filter is
// asked first. User-interface thread only.
#pragma once

#include <functional>

#include "platform/ui/keys.h"

namespace platform::ui {

using KeyFilter = std::function<bool(const KeyInfo&)>;

// Installs a filter and returns its handle (never 0).
int InstallKeyFilter(KeyFilter filter);
// Removes the filter of a handle; unknown handles (and 0) are ignored.
void RemoveKeyFilter(int handle);
int KeyFilterCount();

// Passes a key through the installed filters, newest first; true when one
// consumed it. The toolkit calls this for real keys; tests reach it through
// the same toolkit path (test_driver.h).
bool RunKeyFilters(const KeyInfo& key);

// Installs a filter for the lifetime of the object.
class ScopedKeyFilter {
 public:
  explicit ScopedKeyFilter(KeyFilter filter) : handle_(InstallKeyFilter(std::move(filter))) {}
  ~ScopedKeyFilter() { RemoveKeyFilter(handle_); }
  ScopedKeyFilter(const ScopedKeyFilter&) = delete;
  ScopedKeyFilter& operator=(const ScopedKeyFilter&) = delete;
  int handle() const { return handle_; }

 private:
  int handle_;
};

}  // namespace platform::ui
