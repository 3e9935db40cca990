// The editor's run on one data folder: one editor per data folder. The first
// editor takes the editor's lock file inside the data folder (so that any two
// editors on one folder meet there, whatever their environment) and owns its
// recovery file for as long as it runs; a second start on the same folder says that the editor is
// already running there and ends without touching the folder. The lock dies
// with the process, so a crash never blocks the next start.
// User-interface thread.
#pragma once

#include <string>

namespace editor {

enum class EditorRun {
  kRan,             // the main dialog ran and was closed
  kAlreadyRunning,  // another editor holds the folder; the person was told
};

// When no lock can be taken for another reason (a lock file that is a link,
// a file system that refuses locks, a data folder that is not there), the
// editor says so and runs without the recovery file: it neither offers,
// writes nor removes it.
EditorRun RunEditor(const std::string& data_folder);

}  // namespace editor
