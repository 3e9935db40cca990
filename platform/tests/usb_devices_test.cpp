/*
 * Runs the readers of the kernel's mount and block device tables against a fake root folder, so
 * the results do not depend on the machine. The fixture lays out device folders and the relative
 * links that lead to them, and each test passes that root to the functions it checks. Tests for
 * mounts and disk names add their own tables, since the fixture makes only the sys part. Bad or
 * missing entries are expected to be left out while the rest is still reported.
 */
#include "platform/sys/usb_devices.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A fake root with the device tables of one machine: a USB stick with a CD-ROM
// unit (sr0) and a disk unit with two partitions (sdb, sdb1, sdb2), and a SATA
// disk (sda) that is not on USB.
class UsbDevicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("selv-usb-test-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    // The unit sits several folders below its USB device: 2-1.4 is the device, 2-1.4:1.0 its
    // interface, then come host and target. A reader has to climb from the unit to find the
    // device.
    const std::string usb = "sys/devices/pci0000:00/0000:00:14.0/usb2/2-1.4/2-1.4:1.0/host6/target6:0:0/";
    // The model is padded with blanks as SCSI names are; the tests expect it without them.
    Unit(usb + "6:0:0:0", "KORVELTA", "KX-ROM          ", "sr0", "11:0");
    Unit(usb + "6:0:0:1", "KORVELTA", "KX-RAM          ", "sdb", "8:16");
    // sdb2 is made before sdb1, while the tests expect the names in sorted order.
    Partition(usb + "6:0:0:1", "sdb", "sdb2", "8:18");
    Partition(usb + "6:0:0:1", "sdb", "sdb1", "8:17");
    Unit("sys/devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0", "ATA     ", "SSD 1TB", "sda",
         "8:0");
  }
  void TearDown() override { fs::remove_all(root_); }

  void Write(const std::string& rel, const std::string& text) {
    fs::create_directories((root_ / rel).parent_path());
    std::ofstream(root_ / rel, std::ios::binary) << text;
  }
  // The target is stored as given and need not exist, which the dangling link test relies on.
  void Link(const std::string& rel, const std::string& target) {
    fs::create_directories((root_ / rel).parent_path());
    fs::create_symlink(target, root_ / rel);
  }
  // A SCSI unit folder with its disk; links as sysfs has them.
  void Unit(const std::string& unit, const std::string& vendor, const std::string& model,
            const std::string& disk, const std::string& dev) {
    Write(unit + "/vendor", vendor + "\n");
    Write(unit + "/model", model + "\n");
    const std::string block = unit + "/block/" + disk;
    Write(block + "/dev", dev + "\n");
    // Seen from block/sr0, three steps up lead to the target folder, and adding 6:0:0:0 comes back
    // down to the unit.
    Link(block + "/device", "../../../" + fs::path(unit).filename().string());
    // substr(4) drops the leading "sys/", because two steps up from sys/class/block is already the
    // sys folder. The link by device number below works the same way.
    Link("sys/class/block/" + disk, "../../" + block.substr(4));
    Link("sys/dev/block/" + dev, "../../" + block.substr(4));
  }
  // A partition's folder lies inside its disk's folder and gets no device link of its own, so the
  // unit's details have to be found through the disk.
  void Partition(const std::string& unit, const std::string& disk, const std::string& name,
                 const std::string& dev) {
    const std::string folder = unit + "/block/" + disk + "/" + name;
    Write(folder + "/dev", dev + "\n");
    // The file's presence marks a partition; both partitions get the same number here.
    Write(folder + "/partition", "1\n");
    Link("sys/class/block/" + name, "../../" + folder.substr(4));
    Link("sys/dev/block/" + dev, "../../" + folder.substr(4));
  }

  fs::path root_;
};

TEST_F(UsbDevicesTest, MountInfoKeepsOrderDecodesEscapesAndSkipsBadLines) {
  // Three of the six lines are good. The others have no fields, a minor number that is not a
  // number, or no "-" separator. The good ones carry one, two or no optional fields before the
  // separator, so the source cannot be read from a fixed column.
  Write("proc/self/mountinfo",
        "22 1 259:2 / / rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw\n"
        "garbage line\n"
        "40 22 11:0 / /media/u/KX\\040ROM ro,nosuid shared:7 master:2 - iso9660 /dev/sr0 ro\n"
        "41 22 8:x / /bad rw - ext4 /dev/x rw\n"
        "42 22 8:17 /sub /media/u/a\\134b\\011c rw - vfat /dev/sdb1 rw\n"
        "43 22 8:18 / /no/separator rw shared:3 ext4 /dev/sdb2 rw\n");
  auto lines = platform::ReadMountInfo(root_.string());
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].mount_point, "/");
  EXPECT_EQ(lines[0].major, 259u);
  EXPECT_EQ(lines[0].minor, 2u);
  EXPECT_EQ(lines[1].mount_point, "/media/u/KX ROM");
  EXPECT_EQ(lines[1].source, "/dev/sr0");
  EXPECT_EQ(lines[1].major, 11u);
  // The octal escapes \134 and \011 are a backslash and a tab, so "a\134b\011c" becomes a,
  // backslash, b, tab, c.
  EXPECT_EQ(lines[2].mount_point, "/media/u/a\\b\tc");
  EXPECT_EQ(lines[2].minor, 17u);
}

TEST_F(UsbDevicesTest, MissingTablesGiveNothing) {
  EXPECT_TRUE(platform::ReadMountInfo(root_.string()).empty());
  EXPECT_TRUE(platform::ReadDiskIdLinks(root_.string()).empty());
  EXPECT_TRUE(platform::ReadMountInfo((root_ / "absent").string()).empty());
  platform::BlockDeviceInfo info;
  EXPECT_FALSE(platform::ReadBlockDevice(root_.string(), "sdz", &info));
  EXPECT_FALSE(platform::ReadBlockDevice(root_.string(), "../class", &info));
  // A number that no device has gives an empty name.
  EXPECT_EQ(platform::BlockDeviceByNumber(root_.string(), 8, 99), "");
}

TEST_F(UsbDevicesTest, DiskIdLinksAreSortedAndStayInsideTheRoot) {
  // Plain files are enough as link targets, and unlike device nodes they can be made without
  // special rights.
  Write("dev/sr0", "");
  Write("dev/sdb1", "");
  Link("dev/disk/by-id/usb-KORVELTA_KX-ROM_0123-0:0", "../../sr0");
  Link("dev/disk/by-id/usb-KORVELTA_KX-RAM_0123-0:1-part1", "../../sdb1");
  Link("dev/disk/by-id/ata-escape", "/etc/hostname");  // out of the fake root
  Link("dev/disk/by-id/dangling", "../../nothing");
  Write("dev/disk/by-id/plain-file", "");
  auto links = platform::ReadDiskIdLinks(root_.string());
  // Two of five entries remain: one link leads out of the root, one leads nowhere, and one entry
  // is no link. The RAM name comes first although it was made second.
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links[0].name, "usb-KORVELTA_KX-RAM_0123-0:1-part1");
  EXPECT_EQ(links[0].device, "sdb1");
  EXPECT_EQ(links[1].name, "usb-KORVELTA_KX-ROM_0123-0:0");
  EXPECT_EQ(links[1].device, "sr0");
}

TEST_F(UsbDevicesTest, BlockDevicesReportUnitAndUsbDevice) {
  // One row for each device and what must be reported for it. The usb path is relative to the sys
  // folder and empty for a disk that is not on USB. The lun is the last number of the unit's
  // folder, so 6:0:0:1 gives 1, and sdb1 reports the same unit as its disk sdb.
  struct Case {
    const char* name;
    unsigned major, minor;
    bool partition;
    const char* disk;
    unsigned lun;
    const char* vendor;
    const char* model;
    const char* usb;
  } cases[] = {
      {"sr0", 11, 0, false, "sr0", 0, "KORVELTA", "KX-ROM", "devices/pci0000:00/0000:00:14.0/usb2/2-1.4"},
      {"sdb", 8, 16, false, "sdb", 1, "KORVELTA", "KX-RAM", "devices/pci0000:00/0000:00:14.0/usb2/2-1.4"},
      {"sdb1", 8, 17, true, "sdb", 1, "KORVELTA", "KX-RAM", "devices/pci0000:00/0000:00:14.0/usb2/2-1.4"},
      {"sda", 8, 0, false, "sda", 0, "ATA", "SSD 1TB", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::BlockDeviceInfo info;
    ASSERT_TRUE(platform::ReadBlockDevice(root_.string(), c.name, &info));
    EXPECT_EQ(info.major, c.major);
    EXPECT_EQ(info.minor, c.minor);
    EXPECT_EQ(info.partition, c.partition);
    EXPECT_EQ(info.disk, c.disk);
    EXPECT_TRUE(info.scsi);
    EXPECT_EQ(info.lun, c.lun);
    EXPECT_EQ(info.vendor, c.vendor);
    EXPECT_EQ(info.model, c.model);
    EXPECT_EQ(info.usb_device, c.usb);
    // The way back: the number pair has to lead to the name it was read from.
    EXPECT_EQ(platform::BlockDeviceByNumber(root_.string(), c.major, c.minor), c.name);
  }
  platform::BlockDeviceInfo sr0;
  ASSERT_TRUE(platform::ReadBlockDevice(root_.string(), "sr0", &sr0));
  // Both come from the folder name 6:0:0:0, whose parts are host, channel, target and lun.
  EXPECT_EQ(sr0.host, 6u);
  EXPECT_EQ(sr0.target, 0u);
}

TEST_F(UsbDevicesTest, PartitionsOfADisk) {
  EXPECT_EQ(platform::DiskPartitions(root_.string(), "sdb"), (std::vector<std::string>{"sdb1", "sdb2"}));
  // A disk without partitions and an unknown disk both give an empty list.
  EXPECT_TRUE(platform::DiskPartitions(root_.string(), "sr0").empty());
  EXPECT_TRUE(platform::DiskPartitions(root_.string(), "nothing").empty());
}

// Only the vendor file goes; the device can still be read, but its unit no longer counts as SCSI.
TEST_F(UsbDevicesTest, UnitWithoutVendorFileIsNotScsi) {
  fs::remove(root_ / "sys/devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/vendor");
  platform::BlockDeviceInfo info;
  ASSERT_TRUE(platform::ReadBlockDevice(root_.string(), "sda", &info));
  EXPECT_FALSE(info.scsi);
  EXPECT_EQ(info.vendor, "");
}

}  // namespace
