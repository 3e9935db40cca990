// The processes that edit a plaintext, as /proc shows them: which of them
// run, named so that a process id used again by another program is never
// taken for the editor (EditorProcess, plaintext_record.h). Kept copies are
// kept while their editor runs, also across sessions of this program.
//
// It reads only the procfs files /proc/PID/stat and the boot id; it never
// follows a process's descriptors or executable into a file system. Any
// thread; procRoot replaces "/proc" for tests.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

#include "filemanager/plaintext_record.h"

namespace filemanager {

// The id of the running boot; "" when it cannot be read.
std::string CurrentBootId(const std::string& procRoot = "/proc");

// The running process pid, named for a record; false when it has ended
// (a zombie has ended; a process whose first thread ended while others run
// has not) or cannot be looked at.
bool IdentifyProcess(pid_t pid, EditorProcess* editor, const std::string& procRoot = "/proc");

// True when the process the record names still runs: its id shows a
// process of the same start time in this boot that has not ended. Any user's
// process is looked at (the start time is readable for all): a process of
// another user cannot have that id and start time unless it is the one.
bool EditorRuns(const EditorProcess& editor, const std::string& procRoot = "/proc");
bool AnyEditorRuns(const std::vector<EditorProcess>& editors, const std::string& procRoot = "/proc");

// The start time of process pid (clock ticks after boot), also of one that
// has ended but is not yet reaped; false when it cannot be read.
bool ProcessStartTicks(pid_t pid, std::uint64_t* ticks, const std::string& procRoot = "/proc");

// The running processes of a session (programs are started in a session of
// their own, and what they start stays in it) that started at or after
// launchTicks, the start time of the process the session was made for (0:
// every process of the session), in the order of /proc. Whatever a session
// starts starts after its first process; a process of the session id that
// started before it belongs to another session, and so does every process
// of it once a process other than the launched one has the session's id.
std::vector<EditorProcess> SessionProcesses(pid_t session, std::uint64_t launchTicks,
                                            const std::string& procRoot = "/proc");

}  // namespace filemanager
