// Runs part of a test as an ordinary user, with a user database of the
// test's where it matters, since root passes checks of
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
#include <map>
#include <optional>
#include <string>

#include "platform/sys/users.h"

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

// A user database of the test's: the person ("me") with a private group
// of their own, another user ("them") with theirs, and a group with both as
// members. A row may change it.
struct FakeUsers {
  FakeUsers(uid_t me, gid_t mine) : me(me), mine(mine) {
    users[me] = {"me", me, mine};
    users[kThem] = {"them", kThem, kThem};
    groups[mine] = {"me", {}};
    groups[kThem] = {"them", {}};
    groups[kStaff] = {"staff", {"me", "them"}};
  }
  platform::UserDatabase Database() const {
    platform::UserDatabase db;
    db.userById = [users = users](uid_t uid) -> std::optional<platform::UserRecord> {
      const auto it = users.find(uid);
      if (it == users.end()) return std::nullopt;
      return it->second;
    };
    db.userByName = [users = users](const std::string& name) -> std::optional<platform::UserRecord> {
      for (const auto& [uid, user] : users) {
        if (user.name == name) return user;
      }
      return std::nullopt;
    };
    db.groupById = [groups = groups](gid_t gid) -> std::optional<platform::GroupRecord> {
      const auto it = groups.find(gid);
      if (it == groups.end()) return std::nullopt;
      return it->second;
    };
    return db;
  }
  static constexpr uid_t kThem = 12345;
  static constexpr gid_t kStaff = 54400;
  uid_t me;
  gid_t mine;
  std::map<uid_t, platform::UserRecord> users;
  std::map<gid_t, platform::GroupRecord> groups;
};

// Puts a user database in place for the life of a scope.
class UserDatabaseScope {
 public:
  explicit UserDatabaseScope(const platform::UserDatabase& db) : m_previous(platform::UseUserDatabaseForTesting(db)) {}
  ~UserDatabaseScope() { platform::UseUserDatabaseForTesting(m_previous); }
  UserDatabaseScope(const UserDatabaseScope&) = delete;
  UserDatabaseScope& operator=(const UserDatabaseScope&) = delete;

 private:
  platform::UserDatabase m_previous;
};

}  // namespace selv_testing
