// The KeyGlyph engine's two optional plug-ins, shared libraries loaded only from
// absolute paths; when one or its function is missing the feature is simply off
// and nothing is reported.
//  - "libtavoRand.so" (the program's folder, then the system plug-in folder):
//    int TavoMakeRandTable(unsigned char table[64]) fills a symbol-byte table and
//    returns 1. Its table is taken only when it holds 64 distinct non-zero bytes.
//  - "tavoeALRT/libwarn.so" in the system plug-in folder: void WarningSound(void)
//    sounds the alarm of the emergency KeyGlyph and returns.
// Engine thread only.
#pragma once

#include <cstdint>
#include <string>

constexpr const char kRandTablePlugin[] = "libtavoRand.so";
constexpr const char kRandTableFunction[] = "TavoMakeRandTable";
constexpr const char kWarningPlugin[] = "tavoeALRT/libwarn.so";
constexpr const char kWarningFunction[] = "WarningSound";

// The folders searched: the program's own folder and the system plug-in folder
// (a build setting). Tests point them elsewhere; an empty string restores the default.
void SetPluginFolders(const std::string& programFolder, const std::string& systemFolder);

// 1 when the plug-in filled table with a usable table, else 0 (table untouched).
int LoadRandTable(std::uint8_t table[64]);

// 1 when the warning function is available (library kept loaded), else 0.
int LoadWarningSound();
// Releases the library: 1 when one was loaded, else 0.
int UnloadWarningSound();
// Sounds the alarm once when the plug-in is there; silent otherwise.
void SoundEmergencyAlarm();
