/*
 * Chooses Japanese or English from the locale variables until a language is stored, which then
 * takes precedence.
 */
#include "platform/sys/language.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {
std::atomic<int> g_language{0};  // 0: not set yet, take the system's

const char* FirstSet(std::initializer_list<const char*> names) {
  for (const char* name : names) {
    const char* v = std::getenv(name);
    // An empty variable counts as unset, so the next name is tried.
    if (v && *v) return v;
  }
  return "";
}
}  // namespace

Language SystemLanguage() {
  const char* v = FirstSet({"LC_ALL", "LC_MESSAGES", "LANG"});
  return std::strncmp(v, "ja", 2) == 0 ? Language::Japanese : Language::English;
}

Language CurrentLanguage() {
  int v = g_language.load();
  // Both enumerators are nonzero, so 0 can stand for unset.
  return v ? static_cast<Language>(v) : SystemLanguage();
}

void SetCurrentLanguage(Language lang) { g_language.store(static_cast<int>(lang)); }

}  // namespace platform
