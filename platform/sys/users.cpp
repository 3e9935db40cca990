/*
 * Decides whether a group is a user's private group by looking up the user, then the group, then
 * the owner of the group's name, and stops with false at the first mismatch. Each lookup uses the
 * function set in g_database, or the system's reentrant calls when that one is empty. The system
 * lookups share a helper that supplies and grows their buffer.
 */
#include "platform/sys/users.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

namespace platform {
namespace {

std::mutex g_databaseMutex;
UserDatabase g_database;

// Returns a copy, so the lock is not held while lookups run and one check uses the same database
// throughout, even if another thread swaps it.
UserDatabase Current() {
  std::lock_guard<std::mutex> lock(g_databaseMutex);
  return g_database;
}

// A buffer of the size the system suggests, grown while a lookup says it is too small.
template <typename Lookup>
bool WithBuffer(long sizeName, Lookup lookup) {
  const long suggested = ::sysconf(sizeName);
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 1024);
  for (;;) {
    const int rc = lookup(buffer.data(), buffer.size());
    // Only ERANGE leads to another round. From 1024 bytes the size doubles up to 1 MiB; if that is
    // still too small, the lookup fails.
    if (rc != ERANGE) return rc == 0;
    if (buffer.size() >= (1u << 20)) return false;
    buffer.resize(buffer.size() * 2);
  }
}

// A missing entry arrives as rc 0 with a null result. The name is copied because it points into
// WithBuffer's buffer, which is gone once that returns.
std::optional<UserRecord> FromPasswd(const passwd* pw) {
  if (!pw || !pw->pw_name) return std::nullopt;
  return UserRecord{pw->pw_name, pw->pw_uid, pw->pw_gid};
}

std::optional<UserRecord> SystemUserById(uid_t uid) {
  std::optional<UserRecord> found;
  WithBuffer(_SC_GETPW_R_SIZE_MAX, [&](char* buffer, std::size_t size) {
    passwd entry{};
    passwd* result = nullptr;
    const int rc = ::getpwuid_r(uid, &entry, buffer, size, &result);
    if (rc == 0) found = FromPasswd(result);
    return rc;
  });
  return found;
}

std::optional<UserRecord> SystemUserByName(const std::string& name) {
  std::optional<UserRecord> found;
  WithBuffer(_SC_GETPW_R_SIZE_MAX, [&](char* buffer, std::size_t size) {
    passwd entry{};
    passwd* result = nullptr;
    const int rc = ::getpwnam_r(name.c_str(), &entry, buffer, size, &result);
    if (rc == 0) found = FromPasswd(result);
    return rc;
  });
  return found;
}

std::optional<GroupRecord> SystemGroupById(gid_t gid) {
  std::optional<GroupRecord> found;
  WithBuffer(_SC_GETGR_R_SIZE_MAX, [&](char* buffer, std::size_t size) {
    group entry{};
    group* result = nullptr;
    const int rc = ::getgrgid_r(gid, &entry, buffer, size, &result);
    if (rc == 0 && result && result->gr_name) {
      GroupRecord record{result->gr_name, {}};
      for (char** member = result->gr_mem; member && *member; ++member) record.members.emplace_back(*member);
      found = std::move(record);
    }
    return rc;
  });
  return found;
}

}  // namespace

bool IsPrivateGroupOf(gid_t group, uid_t user) {
  const UserDatabase db = Current();
  const std::optional<UserRecord> person = db.userById ? db.userById(user) : SystemUserById(user);
  if (!person || person->primaryGroup != group) return false;
  const std::optional<GroupRecord> found = db.groupById ? db.groupById(group) : SystemGroupById(group);
  if (!found || found->name != person->name) return false;
  // The name is the person's: no other user answers to it.
  const std::optional<UserRecord> named = db.userByName ? db.userByName(found->name) : SystemUserByName(found->name);
  // If two ids share one name, only the id that the name lookup returns passes.
  if (!named || named->uid != user) return false;
  // An empty member list passes.
  return std::all_of(found->members.begin(), found->members.end(),
                     [&](const std::string& member) { return member == person->name; });
}

UserDatabase UseUserDatabaseForTesting(UserDatabase database) {
  std::lock_guard<std::mutex> lock(g_databaseMutex);
  // After the swap the parameter holds the previous database, which is returned.
  std::swap(g_database, database);
  return database;
}

}  // namespace platform
