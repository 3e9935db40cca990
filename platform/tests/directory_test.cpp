/*
 * Checks folder listing, reading of the mount table, the recursive walk, and the making and
 * opening of private folders against real trees in the temporary folder. The fixture gives each
 * test a root to work in and an outside folder that links can lead to, and the walk tests add a
 * fixed tree on top. Tests of guarded folders change owners, modes, links and access lists, then
 * compare the folder opened, or the entry refused, with what a row expects. Cases that need root
 * or a FAT volume are left out where those are not available.
 */
#include "platform/sys/directory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <filesystem>
#include <future>
#include <thread>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "platform/sys/attributes.h"
#include "platform/sys/users.h"
#include "platform/tests/as_person.h"
#include "platform/tests/fat_volumes.h"

namespace fs = std::filesystem;
using namespace platform;

namespace {

// root is the folder worked on, and outside lies next to it, so a link followed by mistake leads
// to a place whose contents are known.
class DirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = fs::temp_directory_path() / ("selv-dir-test-" + std::to_string(::getpid()));
    // The tree of an earlier run may hold folders without write permission, so it is cleared with
    // RemoveAll rather than plain remove_all.
    RemoveAll(base_);
    fs::create_directories(base_ / "root");
    fs::create_directories(base_ / "outside");
    Write(base_ / "outside" / "keep", "must survive");
  }
  void TearDown() override { RemoveAll(base_); }
  // Gives back write rights a test took away, then removes the tree.
  static void RemoveAll(const fs::path& p) {
    std::error_code ec;
    // The iterator enters a folder only on the increment after the loop body, so the rights are
    // back before its contents are read. Any error ends this pass, also when p does not exist, and
    // the removal below is tried regardless.
    for (auto it = fs::recursive_directory_iterator(p, ec); !ec && it != fs::end(it); it.increment(ec)) {
      // is_directory looks through links, so without the second test the permissions of a link's
      // target, perhaps outside the tree, would be changed.
      if (it->is_directory(ec) && !it->is_symlink(ec)) {
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
      }
    }
    fs::remove_all(p, ec);
  }
  static void Write(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }
  fs::path Root() const { return base_ / "root"; }
  fs::path base_;
};

TEST_F(DirectoryTest, ListsEntriesAsThemselves) {
  Write(Root() / "a", "12345");
  ASSERT_TRUE(SetModificationTime((Root() / "a").string(), 981173106, 250));
  Write(Root() / "ro", "x");
  ASSERT_EQ(::chmod((Root() / "ro").c_str(), 0444), 0);
  Write(Root() / ".dot", "");
  fs::create_directory(Root() / "d");
  fs::create_symlink("a", Root() / "l");
  fs::create_directory_symlink(base_ / "outside", Root() / "ld");
  ASSERT_EQ(::mkfifo((Root() / "p").c_str(), 0600), 0);

  std::vector<DirEntry> list;
  ASSERT_TRUE(ListFolder(Root().string(), &list));
  std::map<std::string, DirEntry> by_name;
  // The map would hide a name listed twice, which is why the length of the list is compared with 7
  // as well as that of the map.
  for (const DirEntry& e : list) by_name[e.name] = e;
  ASSERT_EQ(by_name.size(), 7u);
  ASSERT_EQ(list.size(), 7u);  // no "." or ".."

  // name, folder, regular, link, attributes
  const struct {
    const char* name;
    bool folder, regular, link;
    unsigned attributes;
  } expect[] = {
      {"a", false, true, false, kAttrNormal},   {"ro", false, true, false, kAttrReadOnly},
      {".dot", false, true, false, kAttrNormal}, {"d", true, false, false, kAttrDirectory},
      {"l", false, false, true, kAttrNormal},   {"ld", false, false, true, kAttrNormal},
      {"p", false, false, false, kAttrNormal},
  };
  for (const auto& x : expect) {
    SCOPED_TRACE(x.name);
    ASSERT_EQ(by_name.count(x.name), 1u);
    const DirEntry& e = by_name[x.name];
    EXPECT_EQ(e.is_folder, x.folder);
    EXPECT_EQ(e.is_regular, x.regular);
    EXPECT_EQ(e.is_symlink, x.link);
    EXPECT_EQ(e.attributes, x.attributes);
  }
  EXPECT_EQ(by_name["a"].size, 5u);
  EXPECT_EQ(by_name["a"].mtime_seconds, 981173106);
  EXPECT_EQ(by_name["a"].mtime_nanoseconds, 250);
  EXPECT_EQ(by_name["l"].size, 1u);  // the link's own text "a"
}

TEST_F(DirectoryTest, ListingAMissingFolderFails) {
  // The list starts with one element so that a failed call can be seen to leave the caller's list
  // alone.
  std::vector<DirEntry> list(1);
  errno = 0;
  EXPECT_FALSE(ListFolder((base_ / "absent").string(), &list));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(list.size(), 1u);
  Write(base_ / "file", "x");
  EXPECT_FALSE(ListFolder((base_ / "file").string(), &list));
  EXPECT_EQ(errno, ENOTDIR);
}

// Which entries of a folder are mount points, by the mount table alone. The
// table: the root (1), /a (30) on it, and mounts around /a's entries.
TEST(MountedEntryNamesTest, EntriesOfTheFoldersOwnMountOnly) {
  const fs::path file = fs::temp_directory_path() / ("selv-mountinfo-" + std::to_string(::getpid()));
  // The first two numbers of a row are the mount's id and the id of the mount it lies on, and the
  // fifth field is the mount point. The backslashes are doubled for C++, so the file holds \040
  // and the parser has to turn it into a space.
  std::ofstream(file) << "1 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                         "30 1 8:2 / /a rw - ext4 /dev/sda2 rw\n"
                         "31 30 0:50 / /a/m rw - fuse /dev/fuse rw\n"
                         "32 31 0:51 / /a/m rw - tmpfs tmpfs rw\n"        // stacked on m: m once
                         "33 30 0:52 / /a/b\\040c rw - fuse x rw\n"     // a space, escaped
                         "34 30 0:53 / /a/n\\012l\\134 rw - fuse x rw\n"  // a newline and a backslash
                         "35 33 0:54 / /a/b\\040c/deep rw - tmpfs t rw\n"
                         "36 1 0:55 / /ab rw - tmpfs t rw\n"
                         "37 1 0:56 / /a/hidden rw - tmpfs t rw\n"      // on the root, under /a: hidden by 30
                         "38 1 0:57 / /top rw - tmpfs t rw\n";
  const std::vector<MountEntry> table = ReadMountTable(file.string());
  fs::remove(file);
  ASSERT_EQ(table.size(), 10u);
  // For /a on mount 30, rows 31, 33 and 34 count because their parent is 30 and they lie directly
  // in /a. Row 35 lies one level deeper, and row 36 merely begins with the same letters. For the
  // root on mount 1, row 37 is left out because /a/hidden is not a direct entry of it.
  const struct {
    std::string folder;
    unsigned long mountId;
    std::vector<std::string> names;
  } cases[] = {
      {"/a", 30, {"m", "b c", "n\nl\\"}},
      {"/a/b c", 33, {"deep"}},
      {"/", 1, {"a", "ab", "top"}},
      {"/a/m", 32, {}},
      {"/a", kAnyMount, {"m", "b c", "n\nl\\", "hidden"}},  // the folder's mount unknown: every listed one
      {"/a", 1, {"hidden"}},                                 // /a as it was before 30 was mounted over it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder + " on mount " + std::to_string(c.mountId));
    EXPECT_EQ(MountedEntryNames(c.folder, c.mountId, table), c.names);
  }
}

// A folder holding the mount point of a file system that no longer answers
// (its FUSE driver stopped), and a link into it: the listing ends, the mount
// point is a folder by the mount table, the link is a link.
TEST_F(DirectoryTest, AMountThatNoLongerAnswersIsListedFromTheTable) {
  selv_testing::FatVolumes fat;
  SELV_REQUIRE_FAT_VOLUMES(fat, 1);
  const std::string point = fat.at(0);
  const std::string holder = fs::path(point).parent_path().string();
  // Everything that touches the volume has to happen before Stop, because afterwards a call into
  // it could block this thread.
  ASSERT_TRUE(fs::create_directory(point + "/sub"));
  fs::create_directory_symlink(point + "/sub", Root() / "into-the-mount");
  fs::create_symlink(point + "/sub", holder + "/link-into-the-mount");
  fat.Stop(0);
  // Past the time for which the kernel answers from what it last heard.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));

  // The listing runs on a thread of its own, so that a call stuck on the stopped volume can be
  // noticed here instead of hanging the test.
  auto listed = std::async(std::launch::async, [&] {
    std::map<std::string, std::map<std::string, DirEntry>> seen;
    for (const std::string& folder : {holder, Root().string()}) {
      std::vector<DirEntry> list;
      // A folder that cannot be listed stays out of the result, and the counts checked further
      // down then fail.
      if (!ListFolder(folder, &list)) continue;
      for (const DirEntry& e : list) seen[folder][e.name] = e;
    }
    return seen;
  });
  // Nothing may leave the test between here and Continue: the destructor of a future from
  // std::async waits for its task, which might be stuck on the stopped volume. For that reason the
  // outcome is kept and checked only after the volume runs again.
  const bool ended = listed.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  fat.Continue(0);  // the listing, when it waits, ends now
  EXPECT_TRUE(ended) << "the listing waits for the stopped mount";
  auto seen = listed.get();
  const std::string name = fs::path(point).filename().string();
  ASSERT_EQ(seen[holder].count(name), 1u);
  const DirEntry& mounted = seen[holder][name];
  EXPECT_TRUE(mounted.is_mount_point);
  EXPECT_TRUE(mounted.is_folder);
  EXPECT_FALSE(mounted.is_regular || mounted.is_symlink);
  EXPECT_EQ(mounted.attributes, static_cast<unsigned>(kAttrDirectory));
  for (const auto& [folder, link] : {std::pair(holder, std::string("link-into-the-mount")),
                                     std::pair(Root().string(), std::string("into-the-mount"))}) {
    ASSERT_EQ(seen[folder].count(link), 1u) << folder;
    EXPECT_TRUE(seen[folder][link].is_symlink);
    EXPECT_FALSE(seen[folder][link].is_folder || seen[folder][link].is_mount_point);
  }
  // The image file beside the mount point is an ordinary neighbour, which shows that the mount
  // table affects only the entry it names.
  EXPECT_TRUE(seen[holder]["stick-0.img"].is_regular);
  EXPECT_FALSE(seen[holder]["stick-0.img"].is_mount_point);
}

class WalkTest : public DirectoryTest {
 protected:
  void SetUp() override {
    // The base fixture has to run first, since it creates the root and outside folders used below.
    DirectoryTest::SetUp();
    Write(Root() / "f1", "1");
    fs::create_directories(Root() / "sub" / "deeper");
    Write(Root() / "sub" / "f2", "2");
    Write(Root() / "sub" / "deeper" / "f3", "3");
    fs::create_directory_symlink(base_ / "outside", Root() / "linkdir");
    fs::create_symlink(Root() / "f1", Root() / "sub" / "linkfile");
    ASSERT_EQ(::mkfifo((Root() / "fifo").c_str(), 0600), 0);
  }
  using Seen = std::vector<std::pair<WalkEvent, std::string>>;
  // SIZE_MAX means the event was not seen. It is greater than any real index, so a missing event
  // counts as coming last in the order checks.
  static std::size_t IndexOf(const Seen& seen, WalkEvent ev, const std::string& rel) {
    auto it = std::find(seen.begin(), seen.end(), std::make_pair(ev, rel));
    return it == seen.end() ? SIZE_MAX : static_cast<std::size_t>(it - seen.begin());
  }
};

TEST_F(WalkTest, VisitsEverythingOnceAndNeverFollowsLinks) {
  Seen seen;
  std::map<std::string, int> depth;
  // The root is given with a trailing slash, and the check on it.path shows that the slash is not
  // doubled in the paths handed out.
  ASSERT_TRUE(WalkFolder(Root().string() + "/", [&](const WalkItem& it) {
    seen.emplace_back(it.event, it.relative);
    depth[it.relative] = it.depth;
    EXPECT_EQ(it.path, Root().string() + "/" + it.relative);
    return WalkAction::kContinue;
  }));
  // The order of entries within a folder is up to the file system, so the sorted events are
  // compared. What order the walk does promise is checked separately below on the unsorted list.
  Seen sorted = seen;
  std::sort(sorted.begin(), sorted.end());
  Seen expected = {
      {WalkEvent::kFile, "f1"},
      {WalkEvent::kFile, "sub/f2"},
      {WalkEvent::kFile, "sub/deeper/f3"},
      {WalkEvent::kEnterFolder, "sub"},
      {WalkEvent::kEnterFolder, "sub/deeper"},
      {WalkEvent::kLeaveFolder, "sub"},
      {WalkEvent::kLeaveFolder, "sub/deeper"},
      {WalkEvent::kOther, "linkdir"},
      {WalkEvent::kOther, "sub/linkfile"},
      {WalkEvent::kOther, "fifo"},
  };
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(sorted, expected);
  // A folder's contents come between its enter and its leave.
  for (const char* inside : {"sub/f2", "sub/linkfile"}) {
    // IndexOf looks for the pair of event and name, so the link has to be looked up as kOther and
    // the regular file as kFile.
    const WalkEvent ev = std::string(inside) == "sub/f2" ? WalkEvent::kFile : WalkEvent::kOther;
    EXPECT_LT(IndexOf(seen, WalkEvent::kEnterFolder, "sub"), IndexOf(seen, ev, inside));
    EXPECT_GT(IndexOf(seen, WalkEvent::kLeaveFolder, "sub"), IndexOf(seen, ev, inside));
  }
  EXPECT_LT(IndexOf(seen, WalkEvent::kLeaveFolder, "sub/deeper"), IndexOf(seen, WalkEvent::kLeaveFolder, "sub"));
  // Depth counts from the entries of the root: f1 is at 0, sub/deeper at 1 and sub/deeper/f3 at 2.
  EXPECT_EQ(depth["f1"], 0);
  EXPECT_EQ(depth["sub/deeper"], 1);
  EXPECT_EQ(depth["sub/deeper/f3"], 2);
}

TEST_F(WalkTest, SkipLeavesAFolderOutAndStopEndsTheWalk) {
  Seen seen;
  ASSERT_TRUE(WalkFolder(Root().string(), [&](const WalkItem& it) {
    seen.emplace_back(it.event, it.relative);
    // The answer to the enter event decides. After kSkip neither the contents nor a leave event
    // follow, so a callback that pairs enter with leave must not count on a leave for a folder it
    // skipped.
    return it.relative == "sub" ? WalkAction::kSkip : WalkAction::kContinue;
  }));
  EXPECT_NE(IndexOf(seen, WalkEvent::kEnterFolder, "sub"), SIZE_MAX);
  // rfind with position 0 can match only at the start, so this tests for the prefix sub/.
  for (const auto& s : seen) EXPECT_NE(s.second.rfind("sub/", 0), 0u) << s.second;
  EXPECT_EQ(IndexOf(seen, WalkEvent::kLeaveFolder, "sub"), SIZE_MAX);

  int calls = 0;
  errno = 0;
  EXPECT_FALSE(WalkFolder(Root().string(), [&](const WalkItem&) {
    ++calls;
    return WalkAction::kStop;
  }));
  EXPECT_EQ(errno, ECANCELED);
  EXPECT_EQ(calls, 1);
}

TEST_F(WalkTest, TooDeepFolderIsReportedNotEntered) {
  fs::path p = Root();
  // The chain has folders at depths 0 to kMaxWalkDepth + 1, so it goes past the limit wherever
  // that lies.
  for (int i = 0; i < kMaxWalkDepth + 2; ++i) p /= "d";
  fs::create_directories(p);
  int deepest_entered = -1;
  int unreadable_depth = -1;
  int error = 0;
  ASSERT_TRUE(WalkFolder(Root().string(), [&](const WalkItem& it) {
    // The prefix test keeps to the chain of d folders and leaves out sub and sub/deeper from the
    // fixture.
    if (it.event == WalkEvent::kEnterFolder && it.relative.rfind("d", 0) == 0) {
      deepest_entered = std::max(deepest_entered, it.depth);
    }
    if (it.event == WalkEvent::kUnreadable) {
      unreadable_depth = it.depth;
      error = it.error;
    }
    return WalkAction::kContinue;
  }));
  // If the limit were 5, the folders at depths 0 to 3 would be entered, which makes five levels
  // with the root. The one at depth 4 would be reported with ELOOP, and those below it would not
  // be seen. The walk itself still succeeds.
  EXPECT_EQ(deepest_entered, kMaxWalkDepth - 2);
  EXPECT_EQ(unreadable_depth, kMaxWalkDepth - 1);
  EXPECT_EQ(error, ELOOP);
}

TEST_F(WalkTest, MissingRootFails) {
  int calls = 0;
  // A root that cannot be opened is reported by the return value alone, without a call to the
  // callback.
  EXPECT_FALSE(WalkFolder((base_ / "absent").string(), [&](const WalkItem&) {
    ++calls;
    return WalkAction::kContinue;
  }));
  EXPECT_EQ(calls, 0);
}

TEST_F(DirectoryTest, PrivateFolderIsARealFolderOfOursWithMode0700) {
  // With an empty umask nothing but the function itself can be the cause of the 0700 seen below.
  const mode_t old_umask = ::umask(0);
  const fs::path fresh = base_ / "fresh";
  EXPECT_TRUE(MakePrivateFolder(fresh.string()));
  struct stat st;
  ASSERT_EQ(::lstat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);

  fs::create_directory(base_ / "wide");
  ASSERT_EQ(::chmod((base_ / "wide").c_str(), 0755), 0);
  // An existing folder of our own is accepted, but its mode is tightened from 0755 to 0700.
  EXPECT_TRUE(MakePrivateFolder((base_ / "wide").string()));
  ASSERT_EQ(::lstat((base_ / "wide").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  ::umask(old_umask);

  Write(base_ / "afile", "x");
  errno = 0;
  EXPECT_FALSE(MakePrivateFolder((base_ / "afile").string()));
  EXPECT_EQ(errno, ENOTDIR);

  // The target gets a mode other than 0700, so a change made through the link would show.
  ASSERT_EQ(::chmod((base_ / "outside").c_str(), 0755), 0);
  fs::create_directory_symlink(base_ / "outside", base_ / "alink");
  errno = 0;
  EXPECT_FALSE(MakePrivateFolder((base_ / "alink").string()));
  EXPECT_EQ(errno, ENOTDIR);
  ASSERT_EQ(::lstat((base_ / "outside").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);  // the link's target is left alone

  errno = 0;
  // Only the last folder of a path is made; a missing parent is an error.
  EXPECT_FALSE(MakePrivateFolder((base_ / "no" / "parent").string()));
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(DirectoryTest, PrivateFolderOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder away";
  fs::create_directory(base_ / "theirs");
  ASSERT_EQ(::chown((base_ / "theirs").c_str(), 65534, 65534), 0);
  errno = 0;
  // Root could use this folder all the same, so the refusal comes from comparing the owner and not
  // from lacking access.
  EXPECT_FALSE(MakePrivateFolder((base_ / "theirs").string()));
  EXPECT_EQ(errno, EPERM);
}

// The way from a base to a place must be one no other user can change:
// every folder owned by the person or root and written in by no one else
// (a group that is the person's private group is theirs; a sticky folder
// holds each entry in it to the same owners), and every link on it the
// person's or root's, where it leads checked the same way. The place is
// home/a/b, opened by an ordinary user (not root, which owns everything
// root owns); each row changes what lies on the way or what the user
// database says.
TEST_F(DirectoryTest, AGuardedFolderIsReachedOnlyThroughFoldersNoOtherUserCanChange) {
  constexpr uid_t kOtherUser = selv_testing::FakeUsers::kThem;
  const selv_testing::Person person = selv_testing::TestPerson();
  const fs::path home = base_ / "home";
  // A row sets either opens or unsafe, or leaves both null and gives the errno. arrange changes
  // the files, and users, where present, changes the user database that the check will consult.
  struct Row {
    const char* what;
    std::function<void()> arrange;
    const char* opens;   // relative to base_: the folder opened, or null
    const char* unsafe;  // relative to base_: the entry refused, or null
    UnsafeBecause because;
    int error;  // when neither: the errno of the failure
    bool needsRoot;
    std::function<void(selv_testing::FakeUsers&)> users = nullptr;
  };
  // chmod follows links, whereas the two lchown helpers act on the link itself, which the rows
  // about a link's owner need. An id of -1 leaves that half of the ownership as it is.
  const auto mode = [&](const char* rel, mode_t m) { ASSERT_EQ(::chmod((base_ / rel).c_str(), m), 0); };
  const auto owner = [&](const char* rel, uid_t uid) { ASSERT_EQ(::lchown((base_ / rel).c_str(), uid, -1), 0); };
  const auto group = [&](const char* rel, gid_t gid) { ASSERT_EQ(::lchown((base_ / rel).c_str(), -1, gid), 0); };
  // Whatever stands at rel is removed first, so a folder that is still needed has to be renamed
  // away before this is called.
  const auto link = [&](const char* rel, const std::string& to) {
    fs::remove_all(base_ / rel);
    fs::create_directory_symlink(to, base_ / rel);
    owner(rel, person.uid);
  };
  // The folder b moves along with a, so the path home/a/b still resolves, now by way of the link
  // to outside/a/b.
  const auto moveOut = [&] {
    fs::rename(home / "a", base_ / "outside" / "a");
    link("home/a", (base_ / "outside" / "a").string());
  };
  // An access list on a folder (as setfacl writes it): the owner, one
  // named user with the rights given, the owning group and the mask rwx,
  // others r-x.
  const auto accessList = [&](const char* rel, uid_t named, std::uint16_t rights) {
    std::vector<unsigned char> bytes = {2, 0, 0, 0};
    // An entry takes eight bytes, low byte first: two for the tag, two for the rights and four for
    // the id. An id of 1000, for instance, is written as e8 03 00 00. With the four bytes in
    // front, the five entries make 44 bytes.
    const auto entry = [&](std::uint16_t tag, std::uint16_t perm, std::uint32_t id) {
      for (int i = 0; i < 2; ++i) bytes.push_back(static_cast<unsigned char>(tag >> (8 * i)));
      for (int i = 0; i < 2; ++i) bytes.push_back(static_cast<unsigned char>(perm >> (8 * i)));
      for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<unsigned char>(id >> (8 * i)));
    };
    // The kernel accepts the entries only in this order. The id is filled with ones where an entry
    // names nobody in particular.
    entry(0x01, 7, 0xffffffffu);
    entry(0x02, rights, named);
    entry(0x04, 7, 0xffffffffu);
    // With an access list, the group bits of the mode show this mask. Both access list rows
    // therefore look like 0775, and only the named user's own entry tells them apart.
    entry(0x10, 7, 0xffffffffu);
    entry(0x20, 5, 0xffffffffu);
    ASSERT_EQ(::setxattr((base_ / rel).c_str(), "system.posix_acl_access", bytes.data(), bytes.size(), 0), 0)
        << std::strerror(errno);
  };
  using U = UnsafeBecause;
  // Rows describe only how they differ from a fresh tree in which the person owns the folders with
  // mode 0755. A refusal names the real place of the entry at fault, so a bad folder behind the
  // link home/a appears as outside/a.
  const Row rows[] = {
      {"everything fine", [] {}, "home/a/b", nullptr, U::kNothing, 0, false},
      {"group-writable by the person's private group", [&] { mode("home/a", 0775); }, "home/a/b", nullptr,
       U::kNothing, 0, false},
      {"a home writable by the person's private group", [&] { mode("home", 0770); }, "home/a/b", nullptr,
       U::kNothing, 0, false},
      {"group-writable by a group with other members",
       [&] {
         // The same mode passes in the row for the private group; here only the owning group
         // differs, so the refusal rests on who is in it.
         mode("home/a", 0775);
         group("home/a", selv_testing::FakeUsers::kStaff);
       },
       nullptr, "home/a", U::kWritable, 0, true},
      {"group-writable by another user's private group",
       [&] {
         mode("home/a", 0775);
         group("home/a", kOtherUser);
       },
       nullptr, "home/a", U::kWritable, 0, true},
      {"the person's group lists another member", [&] { mode("home/a", 0775); }, nullptr, "home/a", U::kWritable, 0,
       false, [](selv_testing::FakeUsers& u) { u.groups[u.mine].members = {"them"}; }},
      {"the person's group lists only the person", [&] { mode("home/a", 0775); }, "home/a/b", nullptr, U::kNothing,
       0, false, [](selv_testing::FakeUsers& u) { u.groups[u.mine].members = {"me"}; }},
      {"the person's primary group bears another name (a group of many)", [&] { mode("home/a", 0775); }, nullptr,
       "home/a", U::kWritable, 0, false, [](selv_testing::FakeUsers& u) { u.groups[u.mine].name = "users"; }},
      {"a group named as the person that is not their primary group", [&] { mode("home/a", 0775); }, nullptr,
       "home/a", U::kWritable, 0, false, [](selv_testing::FakeUsers& u) { u.users[u.me].primaryGroup = 100; }},
      {"the group's name is another user's", [&] { mode("home/a", 0775); }, nullptr, "home/a", U::kWritable, 0,
       false,
       [](selv_testing::FakeUsers& u) {
         // The names are swapped around: the group keeps the name me, but the user of that name is
         // now someone else, so it no longer counts as the person's private group.
         u.users[u.me].name = "me2";
         u.users[selv_testing::FakeUsers::kThem].name = "me";
       }},
      {"the person unknown to the user database", [&] { mode("home/a", 0775); }, nullptr, "home/a", U::kWritable, 0,
       false, [](selv_testing::FakeUsers& u) { u.users.erase(u.me); }},
      {"group-writable by the private group, another user let write by an access list",
       [&] { accessList("home/a", kOtherUser, 7); }, nullptr, "home/a", U::kWritable, 0, false},
      {"group-writable by the private group, another user let only read by an access list",
       [&] { accessList("home/a", kOtherUser, 5); }, "home/a/b", nullptr, U::kNothing, 0, false},
      {"writable by the private group and by others", [&] { mode("home/a", 0777); }, nullptr, "home/a",
       U::kWritable, 0, false},
      {"other-writable", [&] { mode("home/a/b", 0757); }, nullptr, "home/a/b", U::kWritable, 0, false},
      {"the base writable by others", [&] { mode("home", 0777); }, nullptr, "home", U::kWritable, 0, false},
      {"sticky and other-writable, with our own folder in it", [&] { mode("home/a", 01777); }, "home/a/b", nullptr,
       U::kNothing, 0, false},
      {"sticky, with another user's folder in it",
       [&] {
         // The sticky bit stops others from replacing entries that are not theirs. It does not
         // help here, because b belongs to the other user, so b is the entry refused and not a.
         mode("home/a", 01777);
         owner("home/a/b", kOtherUser);
       },
       nullptr, "home/a/b", U::kOwner, 0, true},
      {"owned by another user", [&] { owner("home/a", kOtherUser); }, nullptr, "home/a", U::kOwner, 0, true},
      {"another user's base", [&] { owner("home", kOtherUser); }, nullptr, "home", U::kOwner, 0, true},
      {"a link of the person's to a folder of theirs elsewhere", moveOut, "outside/a/b", nullptr, U::kNothing, 0,
       false},
      {"a link of the person's within the base, written relative",
       [&] {
         fs::rename(home / "a", home / "real");
         link("home/a", "real");
       },
       "home/real/b", nullptr, U::kNothing, 0, false},
      {"a link written with the base's own path",
       [&] {
         // The link's text is an absolute path that begins with the base's own path. It is
         // followed from the base onwards, so the folders above the base are not checked.
         fs::rename(home / "a", home / "real");
         link("home/a", (home / "real").string());
         mode("outside", 0777);  // not on the way: walked from the base
       },
       "home/real/b", nullptr, U::kNothing, 0, false},
      {"a link that climbs above the base",
       [&] {
         // The link lies in home, so ../outside/a resolves to the outside folder next to it.
         // Leaving the base this way is allowed as long as what is passed through holds up.
         fs::rename(home / "a", base_ / "outside" / "a");
         link("home/a", "../outside/a");
       },
       "outside/a/b", nullptr, U::kNothing, 0, false},
      {"a link of root's",
       [&] {
         moveOut();
         owner("home/a", 0);
       },
       "outside/a/b", nullptr, U::kNothing, 0, true},
      {"a link of another user's",
       [&] {
         moveOut();
         owner("home/a", kOtherUser);
       },
       nullptr, "home/a", U::kLink, 0, true},
      {"a link of the person's to a folder others may write in",
       [&] {
         // moveOut has to come first, because outside/a does not exist before it.
         moveOut();
         mode("outside/a", 0777);
       },
       nullptr, "outside/a", U::kWritable, 0, false},
      {"a link of the person's to another user's folder",
       [&] {
         moveOut();
         owner("outside/a", kOtherUser);
       },
       nullptr, "outside/a", U::kOwner, 0, true},
      {"a link of the person's through a folder others may write in",
       [&] {
         // The moved folder itself is in order. What fails is outside, which the link's path
         // passes through, and in which others could replace a.
         moveOut();
         mode("outside", 0777);
       },
       nullptr, "outside", U::kWritable, 0, false},
      {"a link that leads to itself", [&] { link("home/a", "a"); }, nullptr, nullptr, U::kNothing, ELOOP, false},
      {"a link to a file",
       [&] {
         fs::remove_all(home / "a");
         Write(base_ / "outside" / "a", "not a folder");
         link("home/a", (base_ / "outside" / "a").string());
       },
       nullptr, nullptr, U::kNothing, ENOTDIR, false},
  };
  // Folders of the person's along the way to the base, so that the
  // person may pass through them.
  ASSERT_EQ(::chmod(base_.c_str(), 0755), 0);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Rows that give entries to owners other than the person are left out when person.child is not
    // set.
    if (row.needsRoot && !person.child) continue;
    RemoveAll(home);
    RemoveAll(base_ / "outside");
    fs::create_directories(home / "a" / "b");
    fs::create_directories(base_ / "outside");
    for (const char* rel : {"home", "home/a", "home/a/b", "outside"}) {
      // The modes are set explicitly, since those from create_directories depend on the umask, and
      // a group-writable start would change the meaning of the rows.
      mode(rel, 0755);
      ASSERT_EQ(::lchown((base_ / rel).c_str(), person.uid, person.gid), 0);
    }
    row.arrange();
    // The fake users are built anew for each row, so an edit made by one row does not carry over
    // into the next.
    selv_testing::FakeUsers users(person.uid, person.gid);
    if (row.users) row.users(users);
    const selv_testing::UserDatabaseScope scope(users.Database());
    // The outcome comes back from RunAsPerson as a single string, so success, errno, identity,
    // reason and name are packed into one line and compared at once.
    const std::optional<std::string> said = selv_testing::RunAsPerson(person, [&] {
      std::string unsafe = "untouched";
      errno = 0;
      const int fd = OpenGuardedFolder((home / "a" / "b").string(), home.string(), false, &unsafe);
      // errno is saved at once, because fstat and close may overwrite it.
      const int error = errno;
      // The zeroed structure makes a failed open print 0:0, which the expected strings for
      // failures count on.
      struct stat opened {};
      if (fd >= 0) {
        ::fstat(fd, &opened);
        ::close(fd);
      }
      // The reason is asked for only if an entry was named; an unchanged marker means that none
      // was.
      const UnsafeBecause because = unsafe == "untouched" ? UnsafeBecause::kNothing : WhyOthersCanChange(unsafe);
      return std::to_string(fd >= 0) + " " + std::to_string(fd >= 0 ? 0 : error) + " " +
             std::to_string(opened.st_dev) + ":" + std::to_string(opened.st_ino) + " " +
             std::to_string(static_cast<int>(because)) + " " + unsafe;
    });
    ASSERT_TRUE(said.has_value());
    std::string expected;
    if (row.opens) {
      struct stat named {};
      // Device and inode identify the folder itself, so the test shows which folder was opened
      // whatever path led there.
      ASSERT_EQ(::stat((base_ / row.opens).c_str(), &named), 0);
      // The 0 before the marker relies on kNothing having the value 0.
      expected = "1 0 " + std::to_string(named.st_dev) + ":" + std::to_string(named.st_ino) + " 0 untouched";
    } else if (row.unsafe) {
      expected = "0 " + std::to_string(EPERM) + " 0:0 " + std::to_string(static_cast<int>(row.because)) + " " +
                 (base_ / row.unsafe).string();
    } else {
      expected = "0 " + std::to_string(row.error) + " 0:0 0 untouched";
    }
    EXPECT_EQ(*said, expected) << "(opened, errno, the folder opened, why refused, the entry refused)";
  }
}

// Missing folders are made private only when asked; a file in the way, a
// missing one or a place outside the base is an error that names no folder.
TEST_F(DirectoryTest, AGuardedFolderMakesWhatIsMissingAndNothingElse) {
  const fs::path home = base_ / "home";
  fs::create_directories(home);
  ASSERT_EQ(::chmod(home.c_str(), 0755), 0);
  const mode_t old_umask = ::umask(0);
  std::string unsafe;
  errno = 0;
  // With the third argument false, a missing folder is only reported; x must not be left behind by
  // the attempt.
  EXPECT_EQ(OpenGuardedFolder((home / "x" / "y").string(), home.string(), false, &unsafe), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(fs::exists(home / "x"));
  // The path ends in a slash, which has to be accepted. The umask is restored before the
  // assertion, so a failure here does not leave the whole process with an empty one.
  const int made = OpenGuardedFolder((home / "x" / "y").string() + "/", home.string(), true, &unsafe);
  ::umask(old_umask);
  ASSERT_GE(made, 0);
  ::close(made);
  // Both missing levels have to come out private, not just the last.
  for (const fs::path& p : {home / "x", home / "x" / "y"}) {
    struct stat st;
    ASSERT_EQ(::lstat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u) << p;
  }
  Write(home / "file", "x");
  errno = 0;
  // Permission to make folders does not extend to replacing a file that stands in the way.
  EXPECT_EQ(OpenGuardedFolder((home / "file" / "y").string(), home.string(), true, &unsafe), -1);
  EXPECT_EQ(errno, ENOTDIR);
  errno = 0;
  // outside exists and could be opened, but it lies beside the base rather than under it, so the
  // request itself is invalid.
  EXPECT_EQ(OpenGuardedFolder((base_ / "outside").string(), home.string(), true, &unsafe), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_TRUE(unsafe.empty());
}

// What is made through the descriptor goes into the folder that was
// checked, even when the way to it has been renamed and replaced since.
TEST_F(DirectoryTest, AGuardedFolderStaysTheOneCheckedAfterARename) {
  const fs::path home = base_ / "home";
  fs::create_directories(home / "a" / "b");
  // Explicit modes keep the umask from deciding whether the check passes.
  for (const fs::path& p : {home, home / "a", home / "a" / "b"}) ASSERT_EQ(::chmod(p.c_str(), 0755), 0);
  const int fd = OpenGuardedFolder((home / "a" / "b").string(), home.string(), false);
  ASSERT_GE(fd, 0);
  // The descriptor refers to the folder and not to its path, so from here on it stands for
  // moved/b. The new a/b is a different folder at the old path, and making something there would
  // mean that the path had been looked up again.
  fs::rename(home / "a", home / "moved");
  fs::create_directories(home / "a" / "b");
  const int made = MakePrivateFolderAt(fd, "private");
  ::close(fd);
  ASSERT_GE(made, 0);
  ::close(made);
  // Both places are checked: the new folder has to be in the one that was opened and absent from
  // its replacement.
  EXPECT_TRUE(fs::is_directory(home / "moved" / "b" / "private"));
  EXPECT_FALSE(fs::exists(home / "a" / "b" / "private"));
}

}  // namespace
