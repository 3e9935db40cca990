#include "platform/sys/folder_identity.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;
using platform::FolderIdentity;
using platform::IdentifyFolder;
using platform::IdentityFileName;
using platform::MountedPathOf;

namespace {

// A fake machine in a scratch folder: mount tables and a /dev tree of its own.
class FolderIdentityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = (fs::temp_directory_path() / ("selv-identity-test-" + std::to_string(::getpid()))).string();
    fs::remove_all(dir_);
    fs::create_directories(dir_ + "/dev/disk/by-uuid");
    fs::create_directories(dir_ + "/dev/mapper");
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Table(const std::string& name, const std::string& lines) const {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path) << "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n" << lines;
    return path;
  }
  void UuidLink(const std::string& uuid, const std::string& target) const {
    fs::remove(dir_ + "/dev/disk/by-uuid/" + uuid);
    fs::create_symlink(target, dir_ + "/dev/disk/by-uuid/" + uuid);
  }
  std::string Folder(const std::string& rel) const {
    fs::create_directories(dir_ + "/" + rel);
    return dir_ + "/" + rel;
  }
  std::optional<FolderIdentity> Identify(const std::string& folder, const std::string& table) const {
    return IdentifyFolder(folder, table, dir_);
  }

  std::string dir_;
};

// One stick's "selv" folder, mounted at one place and then at another under
// another device name and number, has one identity and one name.
TEST_F(FolderIdentityTest, OneStickMountedElsewhereKeepsItsIdentity) {
  UuidLink("1234-ABCD", "../../sdb1");
  const std::string first = Table("mountinfo-a", "40 22 8:17 / " + dir_ + "/media/a rw - vfat /dev/sdb1 rw\n");
  const std::optional<FolderIdentity> a = Identify(Folder("media/a/selv"), first);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->by, FolderIdentity::By::kUuid);
  EXPECT_EQ(a->fileSystem, "1234-ABCD");
  EXPECT_EQ(a->pathWithin, "/selv");

  UuidLink("1234-ABCD", "../../sdc1");
  const std::string second =
      Table("mountinfo-b", "41 22 8:33 / " + dir_ + "/run/media/me/STICK rw - vfat /dev/sdc1 rw\n");
  const std::optional<FolderIdentity> b = Identify(Folder("run/media/me/STICK/selv/"), second);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->fileSystem, "1234-ABCD");
  EXPECT_EQ(b->pathWithin, "/selv");
  EXPECT_EQ(IdentityFileName(*a), IdentityFileName(*b));
  // FNV-1a 64 of "/selv", worked out with Python.
  EXPECT_EQ(IdentityFileName(*a), "uuid-1234-ABCD-055d25b19ef25b48");

  // Another folder on the stick, or the same path on another stick, is another.
  const std::optional<FolderIdentity> deeper = Identify(Folder("run/media/me/STICK/Tools/selv"), second);
  ASSERT_TRUE(deeper);
  EXPECT_EQ(deeper->pathWithin, "/Tools/selv");
  EXPECT_NE(IdentityFileName(*deeper), IdentityFileName(*b));
  UuidLink("9999-0000", "../../sdc1");
  fs::remove(dir_ + "/dev/disk/by-uuid/1234-ABCD");
  const std::optional<FolderIdentity> other = Identify(dir_ + "/run/media/me/STICK/selv", second);
  ASSERT_TRUE(other);
  EXPECT_NE(IdentityFileName(*other), IdentityFileName(*b));
}

TEST_F(FolderIdentityTest, HowEachKindOfMountIsNamed) {
  UuidLink("5555-6666", "../../dm-0");
  std::ofstream(dir_ + "/dev/dm-0") << "";  // the device a mapper name leads to
  fs::create_symlink("../dm-0", dir_ + "/dev/mapper/stick");
  const struct {
    const char* what;
    std::string line;     // the mount of <dir>/m
    std::string folder;   // under <dir>/m
    FolderIdentity::By by;
    std::string fileSystem;
    std::string pathWithin;
    std::string namePrefix;
  } cases[] = {
      {"a device reached through a link", "50 22 253:0 / " + dir_ + "/m rw - vfat /dev/mapper/stick rw", "selv",
       FolderIdentity::By::kUuid, "5555-6666", "/selv", "uuid-5555-6666-"},
      {"a bind mount of a folder inside the file system",
       "51 22 253:0 /Tools/Box " + dir_ + "/m rw - vfat /dev/dm-0 rw", "selv", FolderIdentity::By::kUuid,
       "5555-6666", "/Tools/Box/selv", "uuid-5555-6666-"},
      {"a device without a UUID", "52 22 8:49 / " + dir_ + "/m rw - vfat /dev/sdd1 rw", "selv",
       FolderIdentity::By::kDeviceNumber, "8:49", "/selv", "dev-8_49-"},
      {"a network share", "53 22 0:61 /docs " + dir_ + "/m rw - cifs //server/share rw", "a/selv",
       FolderIdentity::By::kSource, "cifs //server/share", "/docs/a/selv", "src-"},
      {"a memory file system", "54 22 0:62 / " + dir_ + "/m rw - tmpfs tmpfs rw", "selv",
       FolderIdentity::By::kDeviceNumber, "0:62", "/selv", "dev-0_62-"},
      {"the mount point itself", "55 22 8:49 / " + dir_ + "/m rw - vfat /dev/sdd1 rw", "",
       FolderIdentity::By::kDeviceNumber, "8:49", "/", "dev-8_49-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string table = Table("mountinfo", c.line + "\n");
    const std::optional<FolderIdentity> id = Identify(Folder("m/" + c.folder), table);
    ASSERT_TRUE(id);
    EXPECT_EQ(id->by, c.by);
    EXPECT_EQ(id->fileSystem, c.fileSystem);
    EXPECT_EQ(id->pathWithin, c.pathWithin);
    const std::string name = IdentityFileName(*id);
    EXPECT_EQ(name.rfind(c.namePrefix, 0), 0u) << name;
    EXPECT_EQ(name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_"),
              std::string::npos)
        << name;
  }
  // A mount over another at the same place: the later one holds the folder.
  const std::string table = Table("mountinfo", "56 22 8:49 / " + dir_ + "/m rw - vfat /dev/sdd1 rw\n" +
                                                   "57 56 253:0 / " + dir_ + "/m rw - vfat /dev/dm-0 rw\n");
  const std::optional<FolderIdentity> over = Identify(dir_ + "/m/selv", table);
  ASSERT_TRUE(over);
  EXPECT_EQ(over->fileSystem, "5555-6666");
  EXPECT_FALSE(Identify("relative/selv", table));
}

// A path on a file system is found where that file system is mounted now:
// through the part of it a mount shows, never through a mount that another
// hides, and nowhere when no mount of it shows the path.
TEST_F(FolderIdentityTest, PathOnAFileSystemIsFoundWhereItIsMountedNow) {
  UuidLink("1234-ABCD", "../../sdc1");
  UuidLink("9999-0000", "../../sdd1");
  const FolderIdentity stick{FolderIdentity::By::kUuid, "1234-ABCD", "/Docs/plan.txt.tvo"};
  const struct {
    const char* what;
    std::string lines;
    std::optional<std::string> found;
  } cases[] = {
      {"mounted whole", "41 22 8:33 / " + dir_ + "/b rw - vfat /dev/sdc1 rw\n", dir_ + "/b/Docs/plan.txt.tvo"},
      {"only its folder mounted", "41 22 8:33 /Docs " + dir_ + "/d rw - vfat /dev/sdc1 rw\n",
       dir_ + "/d/plan.txt.tvo"},
      {"another part of it mounted", "41 22 8:33 /Photos " + dir_ + "/p rw - vfat /dev/sdc1 rw\n", std::nullopt},
      {"hidden by another stick mounted over it",
       "41 22 8:33 / " + dir_ + "/b rw - vfat /dev/sdc1 rw\n42 41 8:49 / " + dir_ + "/b rw - vfat /dev/sdd1 rw\n",
       std::nullopt},
      {"another stick only", "42 22 8:49 / " + dir_ + "/b rw - vfat /dev/sdd1 rw\n", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(MountedPathOf(stick, Table("mountinfo", c.lines), dir_), c.found);
  }
}

}  // namespace
