// Child processes: starting a program from an argument vector (never a shell
// string), watching whether a process is still running, and finding running
// processes by their executable (to follow a file handed to an editor that was
// already running).
//
// Thread-safe (no state of our own). A child started here is reaped by
// PollProcess once it has ended; until then it stays a zombie, so the caller
// keeps polling each child it starts until it reports kEnded.
#pragma once

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace platform {

// Starts argv[0] with the arguments argv[1..] in a session of its own (it
// outlives this program and gets no signals from its terminal), with default
// signal handling and the environment of this program. An argv[0] without "/"
// is looked up in PATH. Returns false (errno set: ENOENT, EACCES, EINVAL for an
// empty vector, ...) when the program cannot be started; otherwise *pid is the
// child's process id.
bool SpawnProcess(const std::vector<std::string>& argv, pid_t* pid);

enum class ProcessState {
  kRunning,
  kEnded,    // ended (a child of ours is reaped by this call)
  kUnknown,  // the state cannot be learned (errno set)
};

// Looks at a process without waiting. For our own children the exit status
// (as from waitpid) goes to *status when it has ended. For other processes
// the answer is whether the id still exists (it may have been reused; such a
// process is not ours to wait for).
ProcessState PollProcess(pid_t pid, int* status = nullptr);

// Calls visit for every process folder of proc_root ("/proc" for tests to
// replace), with the process id and the folder's path ("/proc/<pid>"), in the
// order the kernel lists them; stops when visit returns false. A proc_root
// that cannot be read visits nothing.
void ForEachProcessId(const std::function<bool(pid_t pid, const std::string& folder)>& visit,
                      const std::string& proc_root = "/proc");

// The processes, in ascending id order, whose executable is exactly this path
// (as the kernel shows it in /proc/<pid>/exe, links resolved). Processes whose
// executable cannot be read (other users') are left out. proc_root replaces
// "/proc" for tests.
std::vector<pid_t> FindProcessesByExecutable(const std::string& executable,
                                             const std::string& proc_root = "/proc");

}  // namespace platform
