// Opening files with the desktop's default applications: the program the
// desktop associates with a file's content type (GIO), the folder window for a
// folder, and the default web browser for help pages. Every launch builds an
// argument vector from the application's command line, with its field codes
// (%f %F %u %U %c %k %i %%) expanded as whole arguments by us, and starts it
// through SpawnProcess (process.h), never through a shell, so that the process
// id of the application is known and can be watched.
//
// A file that is itself a program, a script marked executable or a desktop
// launcher is never launched.
//
// The launcher in use can be replaced (SetDesktopLauncher) so that tests run
// without a desktop. Thread-safe: the launcher in use is swapped under a lock,
// and the GIO launcher keeps no state of its own.
#pragma once

#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace platform {

enum class LaunchStatus {
  kStarted,         // pid holds the started application's process id
  kRefusedProgram,  // the file is a program or launcher: nothing was started
  kNoApplication,   // the desktop names no usable application for it
  kFailed,          // the application could not be started (error holds errno)
};

struct LaunchResult {
  LaunchStatus status = LaunchStatus::kFailed;
  pid_t pid = -1;
  int error = 0;
  std::string application;  // the application's desktop id, when one was chosen
};

class DesktopLauncher {
 public:
  virtual ~DesktopLauncher() = default;
  // Opens an existing file with the default application for its content type.
  virtual LaunchResult OpenFile(const std::string& path) = 0;
  // Shows a folder in the desktop's folder window.
  virtual LaunchResult OpenFolder(const std::string& path) = 0;
  // Opens an absolute file path (such as an HTML help page) or an http, https
  // or file URL in the default web browser.
  virtual LaunchResult OpenInBrowser(const std::string& target) = 0;
  // The absolute path of the default application's executable for a file, as
  // the kernel would name it for a running process (links resolved); "" when
  // there is none.
  virtual std::string DefaultApplicationPath(const std::string& path) = 0;
};

// The launcher in use (the GIO one unless replaced).
std::shared_ptr<DesktopLauncher> CurrentDesktopLauncher();
// Installs a launcher and returns the previous one; nullptr restores the GIO one.
std::shared_ptr<DesktopLauncher> SetDesktopLauncher(std::shared_ptr<DesktopLauncher> launcher);
// The launcher that uses GIO and the desktop's application database.
std::shared_ptr<DesktopLauncher> MakeGioLauncher();

// --- Pieces of the GIO launcher, for its callers' and its own tests ---------

// Splits a desktop file's Exec value into arguments: blanks separate them,
// double quotes group (with \" \` \$ \\ as escapes inside), single quotes
// group literally, a backslash outside quotes escapes the next character.
// Returns false for an unbalanced quote, or for a field code other than "%%"
// inside quotes (it would hand a file name to whatever reads that text).
bool SplitExecLine(const std::string& exec, std::vector<std::string>* args);

// What the field codes stand for in one launch.
struct ExecTarget {
  std::string file;          // for %f and %F (a URL when no local file is meant)
  std::string uri;           // for %u and %U
  std::string name;          // the application's name, for %c
  std::string desktop_file;  // the desktop file's path, for %k
  std::string icon;          // the Icon value, for %i ("--icon" and it)
};

// Expands field codes in split Exec arguments. %f %F %u %U standing alone
// become one argument; inside a longer argument they are replaced in place.
// The deprecated %d %D %n %N %v %m are dropped. When no file code appears,
// the file is appended as the last argument. Returns false for an unknown
// field code or an empty result.
bool ExpandExecArgs(const std::vector<std::string>& args, const ExecTarget& target,
                    std::vector<std::string>* argv);

// The file:// URI of an absolute path ("" for a relative one).
std::string FileUri(const std::string& path);

// The content type the desktop gives a file, from its name and first bytes
// (never following a final link); "" when it cannot be read.
std::string ContentTypeOf(const std::string& path);

// True when the file must never be launched: it is not a regular file (or
// cannot be examined), or it is a program (a native, Windows or Java
// executable, or a shared library), a script or other runnable content with an
// execute bit set (on a file system that keeps modes: on FAT, exFAT or FUSE
// every file shows them and they are not looked at), or a desktop launcher (by its content type, its ".desktop"
// name or a first line "[Desktop Entry]").
bool IsProgramOrLauncher(const std::string& path);

}  // namespace platform
