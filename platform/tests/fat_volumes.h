// FAT file systems for tests, mounted through the FUSE FAT driver (fusefat):
// sticks made from one image, so that every one has the same volume id, each
// mounted in a scratch folder of its own. The kernel's vfat need not be
// there; fusefat, mkfs.vfat and a usable /dev/fuse must, else the test is
// skipped with the reason. Every mount is unmounted when the object goes,
// whether the test passed or not. Header-only, shared by the tests of every
// subsystem; user-interface thread of the test (it starts child processes).
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace selv_testing {

class FatVolumes {
 public:
  // The volume id that mkfs.vfat writes into the image every stick is made of.
  static constexpr const char* kVolumeId = "12345678";

  FatVolumes() = default;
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
    if (::access("/dev/fuse", F_OK) != 0) return "there is no /dev/fuse";
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/fat_volumes_XXXXXX";
    if (!::mkdtemp(pattern.data())) return "no scratch folder for the images";
    m_scratch = pattern;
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
      // The driver writes times in its own zone and reads them back as UTC:
      // run in UTC it keeps them as a kernel mount does.
      if (Run({fusefat, "-o", "rw+", image, point}, "TZ=UTC") != 0 || !IsMountPoint(point)) {
        UnmountAll();
        return "mounting a FAT image through fusefat failed";
      }
      m_mounted.push_back(point);
    }
    return {};
  }

  // The mount point of stick i (0-based), in the order they were mounted.
  const std::string& at(int i) const { return m_points.at(static_cast<std::size_t>(i)); }
  int count() const { return static_cast<int>(m_mounted.size()); }

  // Unmounts stick i alone, keeping its image and mount point; true when it
  // is gone.
  bool Unmount(int i) {
    const std::string& point = at(i);
    const auto mounted = std::find(m_mounted.begin(), m_mounted.end(), point);
    if (mounted == m_mounted.end()) return true;
    const std::string fusermount = FindProgram("fusermount");
    bool gone = false;
    for (int attempt = 0; attempt < 20 && !gone; ++attempt) {
      if (attempt > 0) ::usleep(50000);
      gone = Run({fusermount, "-u", point}) == 0 || !IsMountPoint(point);
    }
    if (gone) m_mounted.erase(mounted);
    return gone;
  }
  // Mounts stick i's image again at its mount point (after Unmount): a new
  // mount of the same stick, as when it is plugged in again.
  bool Remount(int i) {
    const std::string& point = at(i);
    if (std::find(m_mounted.begin(), m_mounted.end(), point) != m_mounted.end()) return false;
    const std::string image = m_scratch + "/stick-" + std::to_string(i) + ".img";
    if (Run({FindProgram("fusefat"), "-o", "rw+", image, point}, "TZ=UTC") != 0 || !IsMountPoint(point)) return false;
    m_mounted.push_back(point);
    return true;
  }

  // Unmounts every stick and removes the images and scratch folder.
  void UnmountAll() {
    const std::string fusermount = FindProgram("fusermount");
    for (const std::string& point : m_mounted) {
      bool gone = false;
      // A file the test still holds open keeps the mount busy for a moment.
      for (int attempt = 0; attempt < 20 && !gone; ++attempt) {
        if (attempt > 0) ::usleep(50000);
        gone = Run({fusermount, "-u", point}) == 0 || !IsMountPoint(point);
      }
      if (!gone) Run({fusermount, "-u", "-z", point});
    }
    m_mounted.clear();
    m_points.clear();
    if (!m_scratch.empty()) {
      std::error_code ec;
      // Nothing is removed through a mount that could not be taken away.
      for (const auto& e : std::filesystem::directory_iterator(m_scratch, ec)) {
        if (!IsMountPoint(e.path().string())) std::filesystem::remove_all(e.path(), ec);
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
  // Runs a program from an argument vector with its output discarded, in
  // this environment with one variable ("NAME=value") set; its exit status,
  // or -1.
  static int Run(const std::vector<std::string>& argv, const std::string& variable = {}) {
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
    if (pid < 0) return -1;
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
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
      if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  static bool IsMountPoint(const std::string& path) {
    struct stat here, above;
    return ::stat(path.c_str(), &here) == 0 && ::stat((path + "/..").c_str(), &above) == 0 &&
           here.st_dev != above.st_dev;
  }

  std::string m_scratch;
  std::vector<std::string> m_points;
  std::vector<std::string> m_mounted;
};

}  // namespace selv_testing

// Mounts count sticks of one volume id on volumes, or skips the test with the reason.
#define SELV_REQUIRE_FAT_VOLUMES(volumes, count)       \
  do {                                                 \
    const std::string selvWhyNot = (volumes).Mount(count); \
    if (!selvWhyNot.empty()) GTEST_SKIP() << selvWhyNot;   \
  } while (0)
