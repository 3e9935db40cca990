#include "platform/ui/key_filter.h"

#include <memory>
#include <utility>
#include <vector>

#include <wx/event.h>
#include <wx/eventfilter.h>

namespace platform::ui {
namespace {

struct Entry {
  int handle;
  std::shared_ptr<KeyFilter> filter;
};

std::vector<Entry>& Filters() {
  static std::vector<Entry> filters;
  return filters;
}
int g_next_handle = 1;

KeyInfo KeyInfoOf(const wxKeyEvent& e, bool down) {
  KeyInfo k;
  k.vk = VirtualKeyFromToolkit(e.GetKeyCode());
  k.down = down;
  k.shift = e.ShiftDown();
  k.ctrl = e.RawControlDown();
  k.alt = e.AltDown();
  return k;
}

// Sees every event the toolkit processes. A key press arrives first as
// wxEVT_CHAR_HOOK (before the focused control's own key events); a release as
// wxEVT_KEY_UP. Some composite controls forward a copy of a key event to their
// parent; the copy carries the same time stamp and is not shown to the
// filters a second time.
class ToolkitKeyFilter : public wxEventFilter {
 public:
  int FilterEvent(wxEvent& event) override {
    const wxEventType type = event.GetEventType();
    if (type != wxEVT_CHAR_HOOK && type != wxEVT_KEY_UP) return Event_Skip;
    auto& key = static_cast<wxKeyEvent&>(event);
    const long stamp = key.GetTimestamp();
    if (stamp != 0 && stamp == last_stamp_ && type == last_type_ && key.GetKeyCode() == last_code_) {
      return Event_Skip;
    }
    last_stamp_ = stamp;
    last_type_ = type;
    last_code_ = key.GetKeyCode();
    return RunKeyFilters(KeyInfoOf(key, type == wxEVT_CHAR_HOOK)) ? Event_Processed : Event_Skip;
  }

 private:
  long last_stamp_ = 0;
  wxEventType last_type_ = wxEVT_NULL;
  int last_code_ = 0;
};

ToolkitKeyFilter g_toolkit_filter;
bool g_registered = false;

void UpdateRegistration() {
  const bool want = !Filters().empty();
  if (want && !g_registered) {
    wxEvtHandler::AddFilter(&g_toolkit_filter);
    g_registered = true;
  } else if (!want && g_registered) {
    wxEvtHandler::RemoveFilter(&g_toolkit_filter);
    g_registered = false;
  }
}

}  // namespace

int InstallKeyFilter(KeyFilter filter) {
  const int handle = g_next_handle++;
  Filters().push_back(Entry{handle, std::make_shared<KeyFilter>(std::move(filter))});
  UpdateRegistration();
  return handle;
}

void RemoveKeyFilter(int handle) {
  auto& filters = Filters();
  for (auto it = filters.begin(); it != filters.end(); ++it) {
    if (it->handle == handle) {
      filters.erase(it);
      break;
    }
  }
  UpdateRegistration();
}

int KeyFilterCount() { return static_cast<int>(Filters().size()); }

bool RunKeyFilters(const KeyInfo& key) {
  // A filter may install or remove filters while it runs: walk a snapshot and
  // skip the entries removed meanwhile.
  const std::vector<Entry> snapshot = Filters();
  for (auto it = snapshot.rbegin(); it != snapshot.rend(); ++it) {
    bool still_installed = false;
    for (const auto& e : Filters()) still_installed |= e.handle == it->handle;
    if (!still_installed || !*it->filter) continue;
    if ((*it->filter)(key)) return true;
  }
  return false;
}

}  // namespace platform::ui
