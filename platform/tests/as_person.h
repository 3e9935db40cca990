// Runs part of a test as an ordinary user, since root passes checks of
// ownership that a person does not: when the test runs as root, in a child
// process that gives root up for an unprivileged user and group of the
// test's (no supplementary groups, umask 002 as with user-private groups);
// otherwise in the test's own process, as the user it runs as. Header-only,
// shared by the tests of every subsystem.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <string>

namespace selv_testing {

// Whom a part runs as.
struct Person {
  uid_t uid;
  gid_t gid;
  bool child;  // true: a child process gives root up for uid and gid
};

// The ids a test running as root gives its person; a test that runs as
// someone else keeps its own.
constexpr uid_t kPersonId = 54321;

inline Person TestPerson() {
  if (::geteuid() == 0) return {kPersonId, kPersonId, true};
  return {::geteuid(), ::getegid(), false};
}

// Runs part as person with umask 002 and gives back what it returned;
// nothing when the child could not become the person or did not end
// normally. part must not use the test's assertions (a child's failures
// would be lost): it says what it saw, and the test judges that.
inline std::optional<std::string> RunAsPerson(const Person& person, const std::function<std::string()>& part) {
  if (!person.child) {
    const mode_t old = ::umask(002);
    std::string said = part();
    ::umask(old);
    return said;
  }
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return std::nullopt;
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(ends[0]);
    ::close(ends[1]);
    return std::nullopt;
  }
  if (pid == 0) {
    ::close(ends[0]);
    if (::setgroups(0, nullptr) != 0 || ::setgid(person.gid) != 0 || ::setuid(person.uid) != 0 ||
        ::geteuid() != person.uid) {
      ::_exit(3);
    }
    ::umask(002);
    const std::string said = part();
    for (std::size_t at = 0; at < said.size();) {
      const ssize_t put = ::write(ends[1], said.data() + at, said.size() - at);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) ::_exit(4);
      at += static_cast<std::size_t>(put);
    }
    ::_exit(0);
  }
  ::close(ends[1]);
  std::string said;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(ends[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    said.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(ends[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return said;
}

}  // namespace selv_testing
