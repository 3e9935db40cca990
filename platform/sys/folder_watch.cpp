/*
 * Keeps one non-blocking inotify descriptor whose value is also the state: negative means not
 * watching. Wait polls it until a change or a deadline, then empties it through ReadAll, which
 * Drain shares, so a burst of events gives one result. Until Start succeeds, both fail with EBADF.
 */
#include "platform/sys/folder_watch.h"

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace platform {
namespace {

// IN_ONLYDIR is no event: it makes adding the watch fail with ENOTDIR when the path is not a
// folder.
constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY |
                                IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF |
                                IN_ONLYDIR;

}  // namespace

FolderWatch::~FolderWatch() { Stop(); }

void FolderWatch::Stop() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

bool FolderWatch::Start(const std::string& folder) {
  Stop();
  int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return false;
  if (::inotify_add_watch(fd, folder.c_str(), kWatchMask) < 0) {
    // close may overwrite errno, and the caller needs the reason the watch was refused.
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return false;
  }
  fd_ = fd;
  return true;
}

bool FolderWatch::ReadAll(bool* any) {
  // Large enough for many events at once; events are never split across reads.
  alignas(struct inotify_event) char buf[16 * 1024];
  for (;;) {
    ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n > 0) {
      *any = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // An empty queue shows up as EAGAIN on this non-blocking descriptor, so this is the normal end
    // of the loop.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (n == 0) return true;
    return false;
  }
}

bool FolderWatch::Drain() {
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  bool any = false;
  return ReadAll(&any);
}

FolderWatch::WaitResult FolderWatch::Wait(int timeout_ms) {
  if (fd_ < 0) {
    errno = EBADF;
    return WaitResult::kError;
  }
  if (timeout_ms < 0) timeout_ms = 0;
  using Clock = std::chrono::steady_clock;
  // Fixed once, so that retries do not lengthen the wait: with 1000 ms, a signal after 400 ms
  // leaves about 600 ms for the next poll.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    struct pollfd p = {fd_, POLLIN, 0};
    int rc = ::poll(&p, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
    if (rc < 0) {
      if (errno == EINTR) continue;
      return WaitResult::kError;
    }
    if (rc == 0) return WaitResult::kTimeout;
    if (p.revents & (POLLERR | POLLNVAL)) {
      errno = EIO;
      return WaitResult::kError;
    }
    bool any = false;
    if (!ReadAll(&any)) return WaitResult::kError;
    // The removal of the watch itself (IN_IGNORED) also counts: it follows a
    // removal of the folder, which is a change.
    if (any) return WaitResult::kChanged;
    if (Clock::now() >= deadline) return WaitResult::kTimeout;
  }
}

}  // namespace platform
