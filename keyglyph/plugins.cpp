/*
 * Finds two shared libraries at run time and calls one function in each. A single state object,
 * made on first use, holds the folder overrides, the warning library and its function pointer. The
 * table loader keeps its library in a local object and copies the bytes out before returning,
 * while the warning library stays loaded between calls. The alarm loads that library on demand,
 * calls it and releases it again.
 */
#include "keyglyph/plugins.h"

#include <cstring>

#include "keyglyph/digests.h"
#include "platform/sys/paths.h"
#include "platform/sys/plugin.h"

#ifndef SELV_PLUGIN_DIR
#define SELV_PLUGIN_DIR "/usr/lib/selv"
#endif

namespace {

struct PluginState {
  std::string programFolder;  // empty: the program's folder
  std::string systemFolder;   // empty: SELV_PLUGIN_DIR
  platform::Plugin warning;
  void (*warningSound)() = nullptr;
};

PluginState& Plugins() {
  static PluginState state;
  return state;
}

std::string ProgramFolder() {
  const std::string& f = Plugins().programFolder;
  return f.empty() ? platform::ProgramFolder() : f;
}

std::string SystemFolder() {
  const std::string& f = Plugins().systemFolder;
  return f.empty() ? std::string(SELV_PLUGIN_DIR) : f;
}

}  // namespace

void SetPluginFolders(const std::string& programFolder, const std::string& systemFolder) {
  Plugins().programFolder = programFolder;
  Plugins().systemFolder = systemFolder;
}

int LoadRandTable(std::uint8_t table[64]) {
  // The first folder whose library loads is the one used, as a library search would.
  for (const std::string& folder : {ProgramFolder(), SystemFolder()}) {
    // A relative folder such as "plugins" is skipped, so the lookup does not depend on the working
    // directory.
    if (folder.empty() || folder[0] != '/') continue;
    platform::Plugin plugin;
    if (!plugin.Load(folder + "/" + kRandTablePlugin)) continue;
    auto make = plugin.Function<int (*)(unsigned char*)>(kRandTableFunction);
    if (make == nullptr) return 0;
    unsigned char made[64] = {0};
    // The call fills a local buffer, so a refused result leaves the caller's table untouched. It
    // also ends the search: the second folder is not tried.
    if (make(made) != 1 || !SymbolByteTableUsable(made)) return 0;
    std::memcpy(table, made, sizeof made);
    return 1;
  }
  return 0;
}

int LoadWarningSound() {
  PluginState& p = Plugins();
  const std::string folder = SystemFolder();
  if (folder.empty() || folder[0] != '/') return 0;
  if (!p.warning.Load(folder + "/" + kWarningPlugin)) return 0;
  p.warningSound = p.warning.Function<void (*)()>(kWarningFunction);
  // A library without the function is of no use, so it is not kept loaded.
  if (p.warningSound == nullptr) p.warning.Unload();
  return p.warningSound != nullptr ? 1 : 0;
}

int UnloadWarningSound() {
  PluginState& p = Plugins();
  if (!p.warning.loaded()) return 0;
  p.warning.Unload();
  p.warningSound = nullptr;
  return 1;
}

void SoundEmergencyAlarm() {
  PluginState& p = Plugins();
  if (p.warningSound == nullptr) LoadWarningSound();
  if (p.warningSound != nullptr) {
    p.warningSound();
    UnloadWarningSound();
  }
}
