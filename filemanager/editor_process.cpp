#include "filemanager/editor_process.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "platform/sys/process.h"

namespace filemanager {
namespace {

// The first bytes of a small procfs file; false when it cannot be read.
bool ReadSmall(const std::string& path, std::string* text) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  char buffer[1024];
  ssize_t n;
  do {
    n = ::read(fd, buffer, sizeof buffer);
  } while (n < 0 && errno == EINTR);
  ::close(fd);
  if (n <= 0) return false;
  text->assign(buffer, static_cast<std::size_t>(n));
  return true;
}

// The fields of /proc/PID/stat that name a process.
struct StatFields {
  char state = 0;
  long session = 0;
  unsigned long long startTicks = 0;
};

// "pid (comm) state ppid pgrp session tty tpgid flags minflt cminflt majflt
// cmajflt utime stime cutime cstime priority nice threads itreal starttime
// ...": comm may hold anything, so the fields are counted from its last ')'.
bool ReadStat(const std::string& processFolder, StatFields* fields) {
  std::string text;
  if (!ReadSmall(processFolder + "/stat", &text)) return false;
  const auto close = text.rfind(')');
  if (close == std::string::npos) return false;
  StatFields f;
  long ppid = 0, pgrp = 0;
  if (std::sscanf(text.c_str() + close + 1,
                  " %c %ld %ld %ld %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %llu", &f.state, &ppid,
                  &pgrp, &f.session, &f.startTicks) != 5) {
    return false;
  }
  *fields = f;
  return true;
}

bool Ended(char state) { return state == 'Z' || state == 'X' || state == 'x'; }

// True when the process whose /proc folder this is has ended: its first
// thread has, and so has every other. A process whose first thread ended
// (pthread_exit) while others go on shows that thread's state, a zombie's,
// and still runs.
bool ProcessEnded(const std::string& processFolder, char state) {
  if (!Ended(state)) return false;
  DIR* tasks = ::opendir((processFolder + "/task").c_str());
  if (!tasks) return true;
  bool ended = true;
  while (struct dirent* t = ::readdir(tasks)) {
    if (t->d_name[0] == '.') continue;
    StatFields thread;
    if (ReadStat(processFolder + "/task/" + t->d_name, &thread) && !Ended(thread.state)) {
      ended = false;
      break;
    }
  }
  ::closedir(tasks);
  return ended;
}

}  // namespace

std::string CurrentBootId(const std::string& procRoot) {
  std::string text;
  if (!ReadSmall(procRoot + "/sys/kernel/random/boot_id", &text)) return {};
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

bool IdentifyProcess(pid_t pid, EditorProcess* editor, const std::string& procRoot) {
  StatFields f;
  const std::string boot = CurrentBootId(procRoot);
  const std::string folder = procRoot + "/" + std::to_string(pid);
  if (pid <= 0 || boot.empty() || !ReadStat(folder, &f) || ProcessEnded(folder, f.state)) return false;
  *editor = {pid, f.startTicks, boot};
  return true;
}

bool EditorRuns(const EditorProcess& editor, const std::string& procRoot) {
  EditorProcess now;
  return IdentifyProcess(editor.pid, &now, procRoot) && now == editor;
}

bool AnyEditorRuns(const std::vector<EditorProcess>& editors, const std::string& procRoot) {
  for (const EditorProcess& e : editors) {
    if (EditorRuns(e, procRoot)) return true;
  }
  return false;
}

bool ProcessStartTicks(pid_t pid, std::uint64_t* ticks, const std::string& procRoot) {
  StatFields f;
  if (pid <= 0 || !ReadStat(procRoot + "/" + std::to_string(pid), &f)) return false;
  *ticks = f.startTicks;
  return true;
}

std::vector<EditorProcess> SessionProcesses(pid_t session, std::uint64_t launchTicks, const std::string& procRoot) {
  std::vector<EditorProcess> found;
  if (session <= 0) return found;
  const std::string boot = CurrentBootId(procRoot);
  if (boot.empty()) return found;
  // The kernel gives no process the id of a session that still has
  // members: a process of that id other than the launched one means the
  // program's session is over and the id now names another.
  bool idTaken = false;
  platform::ForEachProcessId(
      [&](pid_t pid, const std::string& folder) {
        StatFields f;
        if (!ReadStat(folder, &f)) return true;
        if (pid == session && launchTicks != 0 && f.startTicks != launchTicks) {
          idTaken = true;
          return false;
        }
        if (f.session == session && f.startTicks >= launchTicks && !ProcessEnded(folder, f.state)) {
          found.push_back({pid, f.startTicks, boot});
        }
        return true;
      },
      procRoot);
  if (idTaken) found.clear();
  return found;
}

}  // namespace filemanager
