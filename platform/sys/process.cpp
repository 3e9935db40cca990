/*
 * Starts programs through posix_spawn, polls them with waitpid, and walks the numeric entries of a
 * /proc-like folder. Functions that report failure leave the reason in errno; the spawn calls
 * return their error code instead, so it is copied there. FindProcessesByExecutable is a visitor
 * run by ForEachProcessId.
 */
#include "platform/sys/process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {
namespace {

// Frees the spawn attribute object on every way out.
class SpawnAttr {
 public:
  SpawnAttr() { ok_ = ::posix_spawnattr_init(&attr_) == 0; }
  ~SpawnAttr() {
    if (ok_) ::posix_spawnattr_destroy(&attr_);
  }
  // A copy would destroy the same attribute object a second time.
  SpawnAttr(const SpawnAttr&) = delete;
  SpawnAttr& operator=(const SpawnAttr&) = delete;
  bool ok() const { return ok_; }
  posix_spawnattr_t* get() { return &attr_; }

 private:
  posix_spawnattr_t attr_;
  bool ok_ = false;
};

// A /proc entry name as a process id; false for anything else.
bool ParsePid(const char* s, pid_t* pid) {
  if (!*s) return false;
  long long v = 0;
  for (; *s; ++s) {
    if (*s < '0' || *s > '9') return false;
    v = v * 10 + (*s - '0');
    // Checked after every digit, so a long run of digits is refused before v can overflow.
    if (v > 0x7fffffffLL) return false;
  }
  *pid = static_cast<pid_t>(v);
  return v > 0;
}

}  // namespace

bool SpawnProcess(const std::vector<std::string>& argv, pid_t* pid) {
  if (argv.empty() || argv[0].empty()) {
    errno = EINVAL;
    return false;
  }
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  // The pointers borrow the strings of argv, which outlive the spawn call; the cast only suits the
  // parameter type.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  SpawnAttr attr;
  if (!attr.ok()) {
    errno = ENOMEM;
    return false;
  }
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // A blocked signal mask and ignored signals both survive exec, so without these two settings the
  // child would start with whatever this program blocks or ignores.
  int rc = ::posix_spawnattr_setsigmask(attr.get(), &none);
  if (rc == 0) rc = ::posix_spawnattr_setsigdefault(attr.get(), &all);
  if (rc == 0) {
    // The mask and the default set take effect only when their flags are given here.
    rc = ::posix_spawnattr_setflags(attr.get(),
                                    POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  if (rc != 0) {
    errno = rc;
    return false;
  }
  pid_t child = -1;
  const bool search = argv[0].find('/') == std::string::npos;
  rc = search ? ::posix_spawnp(&child, args[0], nullptr, attr.get(), args.data(), environ)
              : ::posix_spawn(&child, args[0], nullptr, attr.get(), args.data(), environ);
  if (rc != 0) {
    errno = rc;
    return false;
  }
  *pid = child;
  return true;
}

ProcessState PollProcess(pid_t pid, int* status) {
  if (pid <= 0) {
    errno = EINVAL;
    return ProcessState::kUnknown;
  }
  int st = 0;
  pid_t r;
  do {
    r = ::waitpid(pid, &st, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == pid) {
    if (status) *status = st;
    return ProcessState::kEnded;
  }
  if (r == 0) return ProcessState::kRunning;
  // ECHILD also comes back for a child that an earlier call has reaped. Such a poll goes on to the
  // id check below and leaves *status untouched.
  if (errno != ECHILD) return ProcessState::kUnknown;
  // Not a child of ours: all we can learn is whether the id still exists.
  if (::kill(pid, 0) == 0 || errno == EPERM) return ProcessState::kRunning;
  if (errno == ESRCH) return ProcessState::kEnded;
  return ProcessState::kUnknown;
}

void ForEachProcessId(const std::function<bool(pid_t pid, const std::string& folder)>& visit,
                      const std::string& proc_root) {
  DIR* dir = ::opendir(proc_root.c_str());
  if (!dir) return;
  for (;;) {
    // readdir returns null both at the end and on an error, and visit may have changed errno, so
    // it is cleared before each read.
    errno = 0;
    struct dirent* d = ::readdir(dir);
    if (!d) {
      if (errno == EINTR) continue;
      break;
    }
    pid_t pid = 0;
    if (!ParsePid(d->d_name, &pid)) continue;
    if (!visit(pid, proc_root + "/" + d->d_name)) break;
  }
  ::closedir(dir);
}

std::vector<pid_t> FindProcessesByExecutable(const std::string& executable, const std::string& proc_root) {
  std::vector<pid_t> found;
  std::string target(4096, '\0');
  ForEachProcessId(
      [&](pid_t pid, const std::string& folder) {
        const ssize_t n = ::readlink((folder + "/exe").c_str(), target.data(), target.size());
        // readlink writes no terminating null, so the comparison uses n. A result that fills all
        // 4096 bytes may have been cut short and is not compared.
        if (n > 0 && static_cast<std::size_t>(n) < target.size() &&
            executable.compare(0, std::string::npos, target.data(), static_cast<std::size_t>(n)) == 0) {
          found.push_back(pid);
        }
        return true;
      },
      proc_root);
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace platform
