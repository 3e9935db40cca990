// Which attachment of which disk a mount is on, for kernels that give mounts
// no unique id (before Linux 6.8). A change written back to a file must reach
// the very device it was read from, never its look-alike: a byte copy of a
// stick, a stick plugged in again in its place, a FUSE mount that names any
// source it likes. Where the kernel has no unique mount id, this tells the
// same attachment of a disk from another one by what sysfs says about the
// block device behind the mount:
//   - its disk's sequence number ("diskseq", Linux 5.15 and later), which the
//     kernel never gives another attachment of a disk while the system runs:
//     an unplugged and replugged stick, or its clone put in its place, gets
//     a new one, even with the same device number;
//   - where there is none, only a fixed disk counts: not removable, not
//     reached through USB, MMC, FireWire or Thunderbolt (nor below a device
//     the kernel marks removable), not a loop, nbd, RAM or zram device; a
//     device-mapper or md device only when every device it is built on is
//     fixed. A fixed disk is not swapped while the system runs (a hot-swap
//     bay is the rare exception that nothing here can see).
// Mounts without a block device (FUSE, NFS and other network file systems,
// tmpfs, overlay) give nothing: nothing tells their attachment.
//
// Every tree is read below root ("/" on a running system; tests pass a
// folder holding a fake ROOT/sys and ROOT/dev); links are followed only while
// they stay inside it. Only reads: plain functions, any thread; every
// failure is an empty result.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/sys/paths.h"

namespace platform {

// The block device behind a mount and its disk's sequence number.
struct DiskAttachment {
  unsigned major = 0, minor = 0;  // the block device (a partition, or the whole disk)
  std::uint64_t diskSequence = 0;  // 0: the kernel numbers no disk attachments (before 5.15)
  bool operator==(const DiskAttachment&) const = default;
};

// The block device behind a mount: the table's device number when it is a
// block device's, else (btrfs lists an anonymous 0:N device) the block
// device its source names ("/dev/sda2"). Nothing for a FUSE mount, or one
// without a block device.
std::optional<DiskAttachment> BlockDeviceOfMount(const MountEntry& mount, const std::string& root = "/");

// True when the block device's disk is fixed to this machine while it runs
// (the rule above); false where that cannot be told.
bool IsFixedDisk(unsigned major, unsigned minor, const std::string& root = "/");

// The attachment of the mount on top at point in the mount table, only when
// it can be told again: its disk has a sequence number, or it is a fixed
// disk. Nothing otherwise, or when nothing is mounted at point. Only the
// table and sysfs are read, never the mount itself.
std::optional<DiskAttachment> AttachmentAt(const std::string& point, const std::string& mountinfo = kMountInfoPath,
                                           const std::string& root = "/");

// True when the mount on top at point is on the attachment was names: the
// same block device, and the same disk sequence number, or (was has none)
// still a fixed disk without one. The caller checks that it is the same run
// of the system.
bool IsSameAttachmentAt(const std::string& point, const DiskAttachment& was,
                        const std::string& mountinfo = kMountInfoPath, const std::string& root = "/");

}  // namespace platform
