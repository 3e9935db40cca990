// The user database, as far as the guards of private places ask it: whether
// a group is a person's own private group. Lookups go by id and by name
// only, never by listing every user, which a user database on the network
// need not allow.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct UserRecord {
  std::string name;
  uid_t uid = 0;
  gid_t primaryGroup = 0;
};

struct GroupRecord {
  std::string name;
  std::vector<std::string> members;  // the members it lists (not those whose primary group it is)
};

// Where the lookups go: the system's database (getpwuid_r, getpwnam_r,
// getgrgid_r) unless a test put another one in place. An empty function
// answers as the system's database would.
struct UserDatabase {
  std::function<std::optional<UserRecord>(uid_t)> userById;
  std::function<std::optional<UserRecord>(const std::string&)> userByName;
  std::function<std::optional<GroupRecord>(gid_t)> groupById;
};

// True when group is the private group of user, the convention that login
// tools follow for a umask of 002: it bears the user's name (and that name
// is the user's), it is the user's primary group, and it lists no member
// but the user. Another user whose primary group it is without being listed
// cannot be seen without listing every user, and is not looked for. False
// when any lookup fails.
bool IsPrivateGroupOf(gid_t group, uid_t user);

// For tests: the lookups go to database from now on (a default-made one:
// the system's again). Returns the one in place before. Any thread.
UserDatabase UseUserDatabaseForTesting(UserDatabase database);

}  // namespace platform
