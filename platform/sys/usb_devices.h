// The USB device table: what Linux records about block devices, the USB storage
// units they belong to, their stable names and where they are mounted. It reads
// three trees, each below one root folder ("/" on a running system; tests pass a
// folder holding a fake tree):
//   ROOT/proc/self/mountinfo   the mount table (device numbers and mount points)
//   ROOT/dev/disk/by-id/       links named after bus, vendor, model, serial and
//                              unit ("usb-VENDOR_MODEL_SERIAL-TARGET:LUN"), to
//                              the device node ("../../sr0")
//   ROOT/sys/                  sysfs: sys/dev/block/MAJ:MIN and sys/class/block/NAME
//                              lead to the block device's folder under
//                              sys/devices, whose "device" link is the SCSI unit
//                              (folder named HOST:CHANNEL:TARGET:LUN, files
//                              "vendor" and "model") below its USB interface.
// Links are followed only while they stay inside the root.
//
// Only reads; thread-safe (no state). Every failure is an empty or false result.
#pragma once

#include <string>
#include <vector>

namespace platform {

// One line of a mountinfo file, with the kernel's octal escapes (\040 space,
// \011 tab, \012 newline, \134 backslash) decoded.
struct MountInfoLine {
  unsigned major = 0;
  unsigned minor = 0;
  std::string mount_point;
  std::string source;
};

// The lines of ROOT/proc/self/mountinfo in their order; malformed lines are
// skipped. Empty when the file cannot be read.
std::vector<MountInfoLine> ReadMountInfo(const std::string& root);

// A link of ROOT/dev/disk/by-id: its name and the name of the device node it
// leads to ("sr0", "sdb1").
struct DiskIdLink {
  std::string name;
  std::string device;
};

// The links of ROOT/dev/disk/by-id, sorted by name. Entries that are not links,
// or lead out of ROOT/dev, are skipped.
std::vector<DiskIdLink> ReadDiskIdLinks(const std::string& root);

// What sysfs says about one block device.
struct BlockDeviceInfo {
  std::string name;      // "sr0", "sdb1"
  unsigned major = 0;
  unsigned minor = 0;
  bool partition = false;
  std::string disk;      // the whole disk: the name itself, or the disk of a partition
  // The SCSI unit of the disk; valid when scsi is true.
  bool scsi = false;
  unsigned host = 0, channel = 0, target = 0, lun = 0;
  std::string vendor;    // trailing blanks removed
  std::string model;     // trailing blanks removed
  // The USB device the unit sits on, as a sysfs folder relative to ROOT/sys
  // ("devices/pci0000:00/0000:00:14.0/usb2/2-1"); empty when it is not on USB.
  std::string usb_device;
};

// Reads the block device NAME through ROOT/sys/class/block/NAME. False when it
// does not exist or its "dev" file is unreadable; the SCSI and USB parts are
// filled only when present.
bool ReadBlockDevice(const std::string& root, const std::string& name, BlockDeviceInfo* out);

// The name of the block device with the given numbers, through
// ROOT/sys/dev/block/MAJ:MIN; empty when there is none.
std::string BlockDeviceByNumber(const std::string& root, unsigned major, unsigned minor);

// The partitions of a whole disk (names of the sub-folders of its sysfs folder
// that hold a "partition" file), sorted by name.
std::vector<std::string> DiskPartitions(const std::string& root, const std::string& disk);

}  // namespace platform
