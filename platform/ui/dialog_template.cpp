/*
 * Maps dialog ids to per-language templates in one table that registration fills and lookups read.
 */
#include "platform/ui/dialog_template.h"

#include <unordered_map>

namespace platform::ui {
namespace {
// Built on first call, so registering from another file's static initializer also works.
std::unordered_map<int, DialogResource>& Table() {
  static std::unordered_map<int, DialogResource> table;
  return table;
}
}  // namespace

// Copies the entries but not the templates they point to.
void RegisterDialogs(std::span<const DialogResource> dialogs) {
  for (const auto& d : dialogs) Table()[d.id] = d;
}

const DialogTemplate* FindDialogTemplate(int id, platform::Language lang) {
  auto it = Table().find(id);
  if (it == Table().end()) return nullptr;
  // Any other language, or a null Japanese template, falls through to English, which may itself be
  // null.
  if (lang == platform::Language::Japanese && it->second.japanese) return it->second.japanese;
  return it->second.english;
}

const DialogTemplate* FindDialogTemplate(int id) {
  return FindDialogTemplate(id, platform::CurrentLanguage());
}

}  // namespace platform::ui
