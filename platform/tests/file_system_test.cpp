/*
 * Checks which file systems count as keeping Unix permission modes, first from a table of type
 * numbers, which needs no mount, then on a real scratch folder.
 */
#include "platform/sys/file_system.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <linux/magic.h>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The statfs types as the kernel's header names them; a stick's FAT or exFAT
// and anything mounted through FUSE report made-up modes.
TEST(FileSystemTest, KindsWithoutUnixModesAreKnownByTheirType) {
  const struct {
    const char* what;
    unsigned long type;
    bool keeps;
  } cases[] = {
      {"FAT", MSDOS_SUPER_MAGIC, false},
      {"exFAT", EXFAT_SUPER_MAGIC, false},
      {"FUSE", FUSE_SUPER_MAGIC, false},
      {"SMB", SMB_SUPER_MAGIC, false},
      {"CIFS", 0xFF534D42UL, false},
      {"NTFS (ntfs3)", 0x7366746EUL, false},
      {"ISO 9660", ISOFS_SUPER_MAGIC, false},
      {"ext4", EXT4_SUPER_MAGIC, true},
      {"tmpfs", TMPFS_MAGIC, true},
      {"btrfs", BTRFS_SUPER_MAGIC, true},
      {"XFS", XFS_SUPER_MAGIC, true},
      {"overlay", OVERLAYFS_SUPER_MAGIC, true},
  };
  // EXPECT lets the loop go on after a mismatch, so one run names each wrong row.
  for (const auto& c : cases) EXPECT_EQ(platform::FileSystemTypeKeepsModes(c.type), c.keeps) << c.what;
}

TEST(FileSystemTest, ModesHoldInAnOrdinaryFolderAndTheProbeGoes) {
  // The process id keeps test processes running at once out of each other's folder.
  const fs::path dir = fs::temp_directory_path() / ("selv-fs-test-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  // Holds only if the temporary directory's own file system keeps modes.
  EXPECT_TRUE(platform::FileSystemKeepsModes(dir.string()));
  EXPECT_TRUE(platform::ModesHoldIn(dir.string()));
  // Must follow the ModesHoldIn call, since it shows that nothing was left behind.
  EXPECT_TRUE(fs::is_empty(dir));
  EXPECT_FALSE(platform::ModesHoldIn((dir / "missing").string()));
  fs::remove_all(dir);
}

}  // namespace
