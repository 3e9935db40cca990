// Which disk attachment a mount is on, read from a fake mount table and a
// fake sysfs laid out as the kernel's: what can be told again (a disk
// sequence number, a fixed disk) and what never (FUSE, network and memory
// file systems, removable disks without a sequence number).
#include "platform/sys/disk_attachment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/tests/fake_block_devices.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using testing::FakeBlockDevices;

class DiskAttachmentTest : public ::testing::Test {
 protected:
  DiskAttachmentTest() : root_(MakeScratch()), devices_(root_) {
    // A SATA disk with a sequence number, one without, an NVMe disk, and
    // LVM over a partition of the latter SATA disk.
    devices_.Disk(testing::kSataBus, "sda", "8:0", 5);
    devices_.Partition("sda", "sda2", "8:2");
    devices_.Disk("pci0000:00/0000:00:17.0/ata2/host1/target1:0:0/1:0:0:0/block", "sdc", "8:32", 0);
    devices_.Partition("sdc", "sdc1", "8:33");
    devices_.Partition("sdc", "sdc3", "8:35");
    devices_.Disk(testing::kNvmeBus, "nvme0n1", "259:0", 0);
    devices_.Partition("nvme0n1", "nvme0n1p1", "259:1");
    devices_.Stacked("dm-0", "253:0", {"sdc3"});
    // A USB stick without a sequence number, one with, a card, a loop device.
    devices_.Disk(testing::kUsbBus, "sdb", "8:16", 0, true);
    devices_.Partition("sdb", "sdb1", "8:17");
    devices_.Disk("pci0000:00/0000:00:14.0/usb2/2-2/2-2:1.0/host7/target7:0:0/7:0:0:0/block", "sdd", "8:48", 12,
                  true);
    devices_.Partition("sdd", "sdd1", "8:49");
    devices_.Disk(testing::kMmcBus, "mmcblk0", "179:0", 0);
    devices_.Partition("mmcblk0", "mmcblk0p1", "179:1");
    devices_.Disk(testing::kVirtualBus, "loop0", "7:0", 0);
    // LVM over the stick; md over a fixed disk and the stick, and over two fixed ones.
    devices_.Stacked("dm-1", "253:1", {"sdb1"});
    devices_.Stacked("md0", "9:0", {"sdc1", "sdb1"});
    devices_.Stacked("md1", "9:1", {"sdc1", "nvme0n1p1"});
    // A SATA disk that says it is removable (a card reader, an eSATA bay),
    // and an NVMe disk behind an external (Thunderbolt) port.
    devices_.Disk("pci0000:00/0000:00:17.0/ata3/host2/target2:0:0/2:0:0:0/block", "sde", "8:64", 0, true);
    devices_.Disk("pci0000:00/0000:00:1c.4/0000:05:00.0/0000:06:01.0/0000:07:00.0/nvme/nvme1", "nvme1n1", "259:8", 0);
    devices_.MarkRemovable("pci0000:00/0000:00:1c.4/0000:05:00.0");
  }
  ~DiskAttachmentTest() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  static std::string MakeScratch() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/disk_attachment_XXXXXX";
    if (!::mkdtemp(pattern.data())) return {};
    return pattern;
  }
  // A table of the root file system and these lines, written as name.
  std::string Table(const std::string& lines, const std::string& name = "mountinfo") const {
    const std::string path = root_ + "/" + name;
    std::ofstream(path) << "22 1 8:2 / / rw - ext4 /dev/sda2 rw\n" << lines << "\n";
    return path;
  }

  std::string root_;
  FakeBlockDevices devices_;
};

TEST_F(DiskAttachmentTest, OnlyAnAttachmentThatCanBeToldAgainIsNamed) {
  const struct {
    const char* what;
    std::string line;
    std::optional<DiskAttachment> attachment;
  } cases[] = {
      {"a partition of a disk with a sequence number", "40 22 8:2 / /m rw - ext4 /dev/sda2 rw", DiskAttachment{8, 2, 5}},
      {"a fixed SATA disk without one", "40 22 8:33 / /m rw - ext4 /dev/sdc1 rw", DiskAttachment{8, 33, 0}},
      {"a fixed NVMe disk", "40 22 259:1 / /m rw - xfs /dev/nvme0n1p1 rw", DiskAttachment{259, 1, 0}},
      {"LVM over a fixed disk", "40 22 253:0 / /m rw - ext4 /dev/mapper/vg-home rw", DiskAttachment{253, 0, 0}},
      {"btrfs: an anonymous device, its source a fixed disk", "40 22 0:41 /@home /m rw - btrfs /dev/sdc1 rw",
       DiskAttachment{8, 33, 0}},
      {"md over two fixed disks", "40 22 9:1 / /m rw - ext4 /dev/md1 rw", DiskAttachment{9, 1, 0}},
      {"a USB stick with a sequence number", "40 22 8:49 / /m rw - vfat /dev/sdd1 rw", DiskAttachment{8, 49, 12}},
      {"a USB stick without one", "40 22 8:17 / /m rw - vfat /dev/sdb1 rw", std::nullopt},
      {"btrfs on that stick", "40 22 0:42 / /m rw - btrfs /dev/sdb1 rw", std::nullopt},
      {"an SD card", "40 22 179:1 / /m rw - vfat /dev/mmcblk0p1 rw", std::nullopt},
      {"a disk that says it is removable", "40 22 8:64 / /m rw - ext4 /dev/sde rw", std::nullopt},
      {"a disk behind an external port", "40 22 259:8 / /m rw - ext4 /dev/nvme1n1 rw", std::nullopt},
      {"a loop device", "40 22 7:0 / /m rw - ext4 /dev/loop0 rw", std::nullopt},
      {"LVM over the stick", "40 22 253:1 / /m rw - ext4 /dev/mapper/vg-stick rw", std::nullopt},
      {"md over a fixed disk and the stick", "40 22 9:0 / /m rw - ext4 /dev/md0 rw", std::nullopt},
      {"FUSE", "40 22 0:50 / /m rw - fuse.fusefat fusefat rw", std::nullopt},
      {"FUSE naming a fixed disk as its source", "40 22 0:51 / /m rw - fuseblk /dev/sdc1 rw", std::nullopt},
      {"NFS", "40 22 0:60 / /m rw - nfs4 server:/export rw", std::nullopt},
      {"tmpfs", "40 22 0:61 / /m rw - tmpfs tmpfs rw", std::nullopt},
      {"overlay", "40 22 0:62 / /m rw - overlay overlay rw", std::nullopt},
      {"a device number sysfs does not know", "40 22 8:99 / /m rw - ext4 /dev/sdz9 rw", std::nullopt},
      {"the fixed disk hidden by the stick mounted over it",
       "40 22 8:33 / /m rw - ext4 /dev/sdc1 rw\n41 22 8:17 / /m rw - vfat /dev/sdb1 rw", std::nullopt},
      {"the stick hidden by the fixed disk mounted over it",
       "40 22 8:17 / /m rw - vfat /dev/sdb1 rw\n41 22 8:33 / /m rw - ext4 /dev/sdc1 rw", DiskAttachment{8, 33, 0}},
      {"nothing mounted there", "40 22 8:33 / /other rw - ext4 /dev/sdc1 rw", std::nullopt},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.what);
    const std::optional<DiskAttachment> found = AttachmentAt("/m", Table(row.line), root_);
    EXPECT_EQ(found, row.attachment);
  }
}

// The same attachment, and nothing else: a replugged stick keeps its device
// number but gets a new sequence number; a clone has another device.
TEST_F(DiskAttachmentTest, TheSameAttachmentIsTheSameDeviceWithTheSameSequenceNumber) {
  const std::string stick = Table("40 22 8:49 / /m rw - vfat /dev/sdd1 rw", "stick");
  const std::string fixed = Table("40 22 8:33 / /m rw - ext4 /dev/sdc1 rw", "fixed");
  EXPECT_TRUE(IsSameAttachmentAt("/m", {8, 49, 12}, stick, root_));
  EXPECT_TRUE(IsSameAttachmentAt("/m", {8, 33, 0}, fixed, root_));
  EXPECT_FALSE(IsSameAttachmentAt("/m", {8, 49, 0}, stick, root_));  // a record without a number: not this one
  EXPECT_FALSE(IsSameAttachmentAt("/m", {8, 33, 0}, stick, root_));  // another device at the point
  EXPECT_FALSE(IsSameAttachmentAt("/n", {8, 49, 12}, stick, root_));  // at another point
  // Unplugged and plugged in again: the same name and number, a new sequence.
  devices_.Disk("pci0000:00/0000:00:14.0/usb2/2-2/2-2:1.0/host7/target7:0:0/7:0:0:0/block", "sdd", "8:48", 13, true);
  devices_.Partition("sdd", "sdd1", "8:49");
  EXPECT_FALSE(IsSameAttachmentAt("/m", {8, 49, 12}, Table("40 22 8:49 / /m rw - vfat /dev/sdd1 rw"), root_));
}

TEST_F(DiskAttachmentTest, HostileTreesGiveNothing) {
  // A slave link that leads out of the tree, and a stack that leads back
  // into itself, never count as fixed.
  devices_.Disk(testing::kVirtualBus, "dm-5", "253:5", 0);
  fs::create_directories(root_ + "/sys/devices/virtual/block/dm-5/slaves");
  fs::create_symlink("/sys/devices", root_ + "/sys/devices/virtual/block/dm-5/slaves/out");
  EXPECT_FALSE(IsFixedDisk(253, 5, root_));
  devices_.Disk(testing::kVirtualBus, "dm-6", "253:6", 0);
  fs::create_directories(root_ + "/sys/devices/virtual/block/dm-6/slaves");
  fs::create_symlink("..", root_ + "/sys/devices/virtual/block/dm-6/slaves/dm-6");
  EXPECT_FALSE(IsFixedDisk(253, 6, root_));
  // A sequence number that is not one.
  std::ofstream(root_ + "/sys/devices/" + testing::kSataBus + "/sda/diskseq") << "5x\n";
  const std::optional<DiskAttachment> a = AttachmentAt("/", Table(""), root_);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->diskSequence, 0u);  // and then the disk counts only as fixed
}

}  // namespace
}  // namespace platform
