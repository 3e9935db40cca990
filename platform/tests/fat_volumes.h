// FAT file systems for tests, mounted through the FUSE FAT driver (fusefat):
// sticks made from one image, so that every one has the same volume id, each
// mounted in a scratch folder of its own. The kernel's vfat need not be
// there; fusefat, mkfs.vfat and a usable /dev/fuse must, else the test is
// skipped with the reason. Every mount is unmounted when the object goes,
// whether the test passed or not; a watchdog process takes the sticks away
// when a test keeps them past a time limit (the driver loops for ever on
// some writes) or when the test's process dies without unmounting them. Header-only, shared by the tests of every
// subsystem; user-interface thread of the test (it starts child processes).
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace selv_testing {

class FatVolumes {
 public:
  // The volume id that mkfs.vfat writes into the image every stick is made of.
  static constexpr const char* kVolumeId = "12345678";
  // How long a test may keep its sticks mounted before the watchdog takes
  // them away (a driver that loops for ever must fail the test, not hang it).
  static constexpr int kDefaultLimitSeconds = 420;

  explicit FatVolumes(int limitSeconds = kDefaultLimitSeconds) : m_limitSeconds(limitSeconds) {}
  FatVolumes(const FatVolumes&) = delete;
  FatVolumes& operator=(const FatVolumes&) = delete;
  ~FatVolumes() { UnmountAll(); }

  // Makes one FAT image, copies it count - 1 times and mounts each copy
  // read-write. "" when all are mounted, else why not (what was mounted is
  // unmounted again).
  std::string Mount(int count, long long bytes = 8ll << 20) {
    const std::string fusefat = FindProgram("fusefat");
    const std::string mkfs = FindProgram("mkfs.vfat");
    if (fusefat.empty()) return "fusefat (the FUSE FAT driver) is not installed";
    if (mkfs.empty()) return "mkfs.vfat (dosfstools) is not installed";
    if (FindProgram("fusermount").empty()) return "fusermount is not installed";
    if (::access("/dev/fuse", F_OK) != 0) return "there is no /dev/fuse";
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/fat_volumes_XXXXXX";
    if (!::mkdtemp(pattern.data())) return "no scratch folder for the images";
    m_scratch = pattern;
    if (!m_options.empty()) ::chmod(m_scratch.c_str(), 0711);
    const std::string first = m_scratch + "/stick-0.img";
    {
      const int fd = ::open(first.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      const bool sized = fd >= 0 && ::ftruncate(fd, bytes) == 0;
      if (fd >= 0) ::close(fd);
      if (!sized || Run({mkfs, "-i", kVolumeId, first}) != 0) {
        UnmountAll();
        return "mkfs.vfat could not make the image";
      }
    }
    for (int i = 0; i < count; ++i) {
      const std::string image = m_scratch + "/stick-" + std::to_string(i) + ".img";
      std::error_code ec;
      if (i > 0) std::filesystem::copy_file(first, image, ec);
      const std::string point = m_scratch + "/mnt-" + std::to_string(i);
      if (ec || ::mkdir(point.c_str(), 0700) != 0) {
        UnmountAll();
        return "the images cannot be copied";
      }
      m_points.push_back(point);
      // The driver runs in the foreground as a child of ours, so that its
      // process is known (to stop it, and to kill it when it hangs). It
      // writes times in its own zone and reads them back as UTC: run in UTC
      // it keeps them as a kernel mount does.
      Stick stick;
      stick.point = point;
      stick.daemon = Spawn({fusefat, "-f", "-o", "rw+" + m_options, image, point}, "TZ=UTC");
      const bool started = stick.daemon > 0 && StartWatchdog(stick.daemon, point, &stick.toWatchdog);
      m_mounted.push_back(stick);
      if (!started || !WaitUntilMounted(m_mounted.back())) {
        UnmountAll();
        return "mounting a FAT image through fusefat failed";
      }
    }
    return {};
  }

  // Every stick mounted from now on (by Mount, Remount, RemountCopy) is
  // open to every user and shows its files as owned by uid and gid, as a
  // desktop mounts a stick for the person who plugs it in.
  void MountFor(uid_t uid, gid_t gid) {
    m_options = ",allow_other,uid=" + std::to_string(uid) + ",gid=" + std::to_string(gid);
    // Their mount points lie in the scratch folder: every user may pass it.
    if (!m_scratch.empty()) ::chmod(m_scratch.c_str(), 0711);
  }

  // The mount point of stick i (0-based), in the order they were mounted.
  const std::string& at(int i) const { return m_points.at(static_cast<std::size_t>(i)); }
  int count() const { return static_cast<int>(m_mounted.size()); }

  // Stops the driver of stick i (SIGSTOP), as a FUSE daemon or network
  // server that no longer answers: every request to that mount waits. The
  // sticks are taken away as usual at the end (the driver is continued first).
  // A process of several threads does not stop at once: the signal wakes one
  // thread, which then stops the others, and on a loaded machine the others
  // can go on answering requests for milliseconds. So this returns only when
  // every thread of the driver is stopped; the test fails when that takes
  // longer than half a minute.
  void Stop(int i) {
    const pid_t daemon = m_mounted.at(static_cast<std::size_t>(i)).daemon;
    if (daemon <= 0) return;
    ::kill(daemon, SIGSTOP);
    for (int attempt = 0; attempt < 3000; ++attempt) {
      if (EveryThreadStopped(daemon)) return;
      ::usleep(10000);
    }
    ADD_FAILURE() << "the FUSE FAT driver of " << at(i) << " did not stop";
  }
  // Lets the driver of stick i go on.
  void Continue(int i) { Signal(i, SIGCONT); }

  // Unmounts stick i alone, keeping its image and mount point; true when it
  // is gone.
  bool Unmount(int i) {
    Stick& stick = m_mounted.at(static_cast<std::size_t>(i));
    const std::string fusermount = FindProgram("fusermount");
    bool gone = !IsMounted(stick.point);
    for (int attempt = 0; attempt < 20 && !gone; ++attempt) {
      if (attempt > 0) ::usleep(50000);
      gone = Run({fusermount, "-u", stick.point}) == 0 || !IsMounted(stick.point);
    }
    if (!gone) return false;
    if (ReleaseWatchdog(&stick)) {
      ADD_FAILURE() << "the FUSE FAT driver of " << stick.point << " was still busy after " << m_limitSeconds
                    << " s: the watchdog killed it and unmounted the stick";
    }
    Reap(stick.daemon);
    stick.daemon = -1;
    return true;
  }
  // Mounts stick i's image again at its mount point (after Unmount): a new
  // mount of the same stick, as when it is plugged in again; with readOnly,
  // as a write-protected stick (every write fails with EROFS).
  bool Remount(int i, bool readOnly = false) {
    return MountImageAt(i, m_scratch + "/stick-" + std::to_string(i) + ".img", readOnly);
  }
  // Mounts a byte copy of stick i's image, made now, at its mount point
  // (after Unmount): a backup of the stick plugged in where the stick was
  // (one volume id, one label, one path). Remount mounts the stick itself
  // again once the copy is unmounted.
  bool RemountCopy(int i) {
    const std::string image = m_scratch + "/stick-" + std::to_string(i) + ".img";
    const std::string copy = m_scratch + "/stick-" + std::to_string(i) + "-copy.img";
    std::error_code ec;
    std::filesystem::copy_file(image, copy, std::filesystem::copy_options::overwrite_existing, ec);
    return !ec && MountImageAt(i, copy);
  }

  // Fills stick i until no cluster is free, with one file of that name in
  // its root (written in cluster-sized pieces, so that the last one ends
  // exactly at the end of the space); the driver then refuses every write
  // that needs a cluster (it answers EPERM, not ENOSPC). True when the stick
  // is full.
  bool Fill(int i, const std::string& name = "filler.bin") {
    const std::string path = at(i) + "/" + name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const std::string big(64 * 1024, 'f'), piece(512, 'f');
    for (const std::string* chunk : {&big, &piece}) {
      for (;;) {
        const ssize_t put = ::write(fd, chunk->data(), chunk->size());
        if (put < static_cast<ssize_t>(chunk->size())) break;
      }
    }
    ::close(fd);
    struct statvfs vfs {};
    return ::statvfs(at(i).c_str(), &vfs) == 0 && vfs.f_bavail == 0;
  }

  // Unmounts every stick and removes the images and scratch folder. A stick
  // whose driver does not end its mount is unmounted lazily and its driver
  // killed; when the watchdog had to do that first, the test fails.
  void UnmountAll() {
    const std::string fusermount = FindProgram("fusermount");
    for (const Stick& stick : m_mounted) {
      if (stick.daemon > 0) ::kill(stick.daemon, SIGCONT);
    }
    for (Stick& stick : m_mounted) {
      bool gone = !IsMounted(stick.point);
      // A file the test still holds open keeps the mount busy for a moment.
      for (int attempt = 0; attempt < 20 && !gone; ++attempt) {
        if (attempt > 0) ::usleep(50000);
        gone = Run({fusermount, "-u", stick.point}) == 0 || !IsMounted(stick.point);
      }
      if (!gone) {
        if (stick.daemon > 0) ::kill(stick.daemon, SIGKILL);
        Run({fusermount, "-u", "-z", stick.point});
      }
      if (ReleaseWatchdog(&stick)) {
        ADD_FAILURE() << "the FUSE FAT driver of " << stick.point << " was still busy after " << m_limitSeconds
                      << " s: the watchdog killed it and unmounted the stick";
      }
      Reap(stick.daemon);
    }
    m_mounted.clear();
    m_points.clear();
    if (!m_scratch.empty()) {
      std::error_code ec;
      // Nothing is removed through a mount that could not be taken away.
      for (const auto& e : std::filesystem::directory_iterator(m_scratch, ec)) {
        if (!IsMounted(e.path().string())) std::filesystem::remove_all(e.path(), ec);
      }
      ::rmdir(m_scratch.c_str());
      m_scratch.clear();
    }
  }

  // The path of a program in PATH or in the system's program folders; "" when none.
  static std::string FindProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string folders = std::string(path ? path : "") + ":/usr/sbin:/sbin:/usr/bin:/bin";
    std::size_t from = 0;
    while (from <= folders.size()) {
      const std::size_t to = std::min(folders.find(':', from), folders.size());
      const std::string folder = folders.substr(from, to - from);
      from = to + 1;
      if (folder.empty() || folder[0] != '/') continue;
      const std::string candidate = folder + "/" + name;
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
  }

 private:
  struct Stick {
    std::string point;
    pid_t daemon = -1;    // -1 while the stick is unmounted (Unmount)
    int toWatchdog = -1;  // the socket to the stick's watchdog
  };

  // Sends a signal to the driver of stick i, when it has one.
  void Signal(int i, int signal) {
    const pid_t daemon = m_mounted.at(static_cast<std::size_t>(i)).daemon;
    if (daemon > 0) ::kill(daemon, signal);
  }

  // Starts a program from an argument vector with its output discarded, in
  // this environment with one variable ("NAME=value") set; its process id,
  // or -1.
  // Mounts image at stick i's mount point, where nothing is mounted now.
  bool MountImageAt(int i, const std::string& image, bool readOnly = false) {
    Stick& stick = m_mounted.at(static_cast<std::size_t>(i));
    if (stick.daemon > 0 || IsMounted(stick.point)) return false;
    stick.daemon = Spawn({FindProgram("fusefat"), "-f", "-o", (readOnly ? "ro" : "rw+") + m_options, image, stick.point},
                         "TZ=UTC");
    return stick.daemon > 0 && StartWatchdog(stick.daemon, stick.point, &stick.toWatchdog) &&
           WaitUntilMounted(stick);
  }

  static pid_t Spawn(const std::vector<std::string>& argv, const std::string& variable = {}) {
    if (argv.empty() || argv[0].empty()) return -1;
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> env;
    const std::string name = variable.substr(0, variable.find('=') + 1);
    for (char** e = environ; *e; ++e) {
      if (name.empty() || std::string(*e).rfind(name, 0) != 0) env.push_back(*e);
    }
    if (!variable.empty()) env.push_back(const_cast<char*>(variable.c_str()));
    env.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int null = ::open("/dev/null", O_RDWR);
      if (null >= 0) {
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
      }
      ::execve(args[0], args.data(), env.data());
      ::_exit(127);
    }
    return pid;
  }

  // Runs a program as Spawn does and waits for it; its exit status, or -1.
  static int Run(const std::vector<std::string>& argv, const std::string& variable = {}) {
    const pid_t pid = Spawn(argv, variable);
    if (pid < 0) return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
      if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // A process of its own that takes the stick away (kills its driver and
  // unmounts it lazily) when the test keeps it longer than the limit, or
  // when the test's process ends without releasing it (killed by a signal,
  // by CTest's time limit): a looping driver fails the test instead of
  // hanging it, and no mount outlives the test. It runs in a session of its
  // own and is no child of the test's process (a double fork), so that
  // neither a signal to the terminal's process group nor CTest's kill of the
  // test's process tree ends it first. True when it runs; *link is the
  // test's end of the socket to it.
  bool StartWatchdog(pid_t daemon, const std::string& point, int* link) const {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return false;
    // Everything the watchdog uses is made before the fork: after it, a
    // copy of a process with threads may only make system calls.
    const std::string fusermount = FindProgram("fusermount");
    const char* argv[] = {fusermount.c_str(), "-u", "-z", point.c_str(), nullptr};
    char* envp[] = {nullptr};
    const long limitMs = static_cast<long>(m_limitSeconds) * 1000;
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::setsid();
      if (::fork() != 0) ::_exit(0);
      const int fd = ends[0];
      ::syscall(SYS_close_range, 3u, static_cast<unsigned>(fd) - 1u, 0u);
      ::syscall(SYS_close_range, static_cast<unsigned>(fd) + 1u, ~0u, 0u);
      struct timespec start, now;
      ::clock_gettime(CLOCK_MONOTONIC, &start);
      int ready = 0;
      for (;;) {
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        const long spent = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
        struct pollfd wait = {fd, POLLIN, 0};
        ready = spent >= limitMs ? 0 : ::poll(&wait, 1, static_cast<int>(limitMs - spent));
        if (ready >= 0 || errno != EINTR) break;
      }
      char said = 0;
      if (ready > 0 && ::read(fd, &said, 1) == 1) {
        (void)::send(fd, "0", 1, MSG_NOSIGNAL);  // released in time
        ::_exit(0);
      }
      ::kill(daemon, SIGKILL);
      const pid_t unmount = ::fork();
      if (unmount == 0) {
        ::execve(argv[0], const_cast<char**>(argv), envp);
        ::_exit(127);
      }
      if (unmount > 0) ::waitpid(unmount, nullptr, 0);
      // The test learns it when it releases the stick.
      if (ready == 0) (void)::send(fd, "2", 1, MSG_NOSIGNAL);
      ::_exit(0);
    }
    ::close(ends[0]);
    int status = 0;
    const bool started = pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!started) {
      ::close(ends[1]);
      return false;
    }
    *link = ends[1];
    return true;
  }

  // Tells the watchdog the stick went in time; true when it had already
  // taken the stick away because the limit had passed.
  static bool ReleaseWatchdog(Stick* stick) {
    if (stick->toWatchdog < 0) return false;
    // No SIGPIPE when it has ended already; what it said before stays readable.
    (void)::send(stick->toWatchdog, "1", 1, MSG_NOSIGNAL);
    char said = 0;
    ssize_t n;
    do {
      n = ::recv(stick->toWatchdog, &said, 1, 0);
    } while (n < 0 && errno == EINTR);
    ::close(stick->toWatchdog);
    stick->toWatchdog = -1;
    return n == 1 && said == '2';
  }

  // True when every thread of a process is stopped by a signal (state T in
  // /proc/PID/task/TID/stat), or the process has ended.
  static bool EveryThreadStopped(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
      std::ifstream stat(task.path() / "stat");
      std::string line;
      if (!std::getline(stat, line)) continue;  // a thread that just ended
      const std::size_t name = line.rfind(')');
      if (name == std::string::npos || name + 2 >= line.size()) return false;
      const char state = line[name + 2];
      if (state == 'Z' || state == 'X') continue;
      if (state != 'T') return false;
    }
    return true;
  }

  // Waits for a driver's mount to appear; false when the driver ends first
  // or it does not appear within half a minute.
  static bool WaitUntilMounted(const Stick& stick) {
    for (int i = 0; i < 600; ++i) {
      if (IsMounted(stick.point)) return true;
      if (::waitpid(stick.daemon, nullptr, WNOHANG) == stick.daemon) return false;
      ::usleep(50000);
    }
    return false;
  }

  // Waits a little for a driver to end after its unmount; kills it when it does not.
  static void Reap(pid_t daemon) {
    if (daemon <= 0) return;
    for (int i = 0; i < 100; ++i) {
      const pid_t r = ::waitpid(daemon, nullptr, WNOHANG);
      if (r == daemon || (r < 0 && errno != EINTR)) return;
      ::usleep(50000);
    }
    ::kill(daemon, SIGKILL);
    ::waitpid(daemon, nullptr, 0);
  }

  // True when the mount table lists path as a mount point. Read from the
  // table, never by a stat: a driver that hangs would hang the stat too.
  static bool IsMounted(const std::string& path) {
    std::ifstream table("/proc/self/mountinfo");
    std::string line;
    while (std::getline(table, line)) {
      std::istringstream fields(line);
      std::string id, parent, device, root, point;
      if (!(fields >> id >> parent >> device >> root >> point)) continue;
      std::string decoded;
      for (std::size_t i = 0; i < point.size(); ++i) {
        if (point[i] == '\\' && i + 3 < point.size()) {
          decoded.push_back(static_cast<char>((point[i + 1] - '0') * 64 + (point[i + 2] - '0') * 8 + (point[i + 3] - '0')));
          i += 3;
        } else {
          decoded.push_back(point[i]);
        }
      }
      if (decoded == path) return true;
    }
    return false;
  }

  int m_limitSeconds;
  std::string m_options;  // added to every mount's options
  std::string m_scratch;
  std::vector<std::string> m_points;
  std::vector<Stick> m_mounted;
};

}  // namespace selv_testing

// Mounts count sticks of one volume id on volumes, or skips the test with the reason.
#define SELV_REQUIRE_FAT_VOLUMES(volumes, count)       \
  do {                                                 \
    const std::string selvWhyNot = (volumes).Mount(count); \
    if (!selvWhyNot.empty()) GTEST_SKIP() << selvWhyNot;   \
  } while (0)
