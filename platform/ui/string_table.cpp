/*
 * Maps text ids to English and Japanese strings in one process-wide table under one mutex.
 * RegisterStrings stores only the pointers, so the registered texts must outlive the table;
 * LoadString returns a copy.
 */
#include "platform/ui/string_table.h"

#include <mutex>
#include <unordered_map>

namespace platform::ui {
namespace {
struct Texts {
  const char* english;
  const char* japanese;
};
std::mutex g_mutex;
std::unordered_map<int, Texts>& Table() {
  static std::unordered_map<int, Texts> table;
  return table;
}
}  // namespace

void RegisterStrings(std::span<const StringEntry> entries) {
  std::lock_guard<std::mutex> lock(g_mutex);
  for (const auto& e : entries) Table()[e.id] = Texts{e.english, e.japanese};
}

std::string LoadString(int id, platform::Language lang) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = Table().find(id);
  if (it == Table().end()) return {};
  const char* text = lang == platform::Language::Japanese ? it->second.japanese : it->second.english;
  // A null Japanese text falls back to English; an empty one is returned as it is.
  return text ? text : it->second.english;
}

std::string LoadString(int id) { return LoadString(id, platform::CurrentLanguage()); }

bool HasString(int id) {
  std::lock_guard<std::mutex> lock(g_mutex);
  return Table().count(id) != 0;
}

}  // namespace platform::ui
