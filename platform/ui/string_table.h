// String tables: every visible text of a program comes from its table by id,
// English and Japanese side by side. A program's resources/ folder holds its
// table as a C++ array of StringEntry, registered once at start-up (and by tests).
// Register before any thread reads; reading is thread-safe afterwards.
#pragma once

#include <span>
#include <string>

#include "platform/sys/language.h"

namespace platform::ui {

struct StringEntry {
  int id;
  const char* english;   // UTF-8
  const char* japanese;  // UTF-8
};

// Adds entries to the process-wide table; a later entry with the same id wins.
void RegisterStrings(std::span<const StringEntry> entries);

// The text of id in the given language (the current language by default);
// an empty string for an unknown id.
std::string LoadString(int id);
std::string LoadString(int id, platform::Language lang);
bool HasString(int id);

}  // namespace platform::ui
