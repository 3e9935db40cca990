// The data-partition rule: when the file manager runs from the read-only CD-ROM
// unit of its USB stick, its data belongs on the stick's writable disk unit.
// The rule recognises the stick from the system's device tables (see
// platform/sys/usb_devices.h) and answers with the mount point of the writable
// unit, which stands where a drive letter stood:
//   1. The program's drive is a mount point; the mount table gives its device.
//   2. That device must be the stick's CD-ROM unit: a stable name
//      "usb-KORVELTA_KX-ROM_SERIAL-TARGET:LUN" in /dev/disk/by-id leads to it,
//      and its SCSI unit reports vendor "KORVELTA" and model "KX-ROM". SERIAL
//      (the stick's instance) must not be empty.
//   3. The writable unit is logical unit 1 of the same stick: the name
//      "usb-KORVELTA_KX-RAM_SERIAL-TARGET:1", whose SCSI unit reports "KORVELTA"
//      and "KX-RAM" and sits on the same USB device, host, channel and target.
//   4. The first line of the mount table whose device is that disk or one of its
//      partitions gives the answer.
// Every failure gives false silently; callers then keep their data beside the
// program. Nothing is cached: each call reads the tables afresh.
//
// Thread-safe (no state).
#pragma once

#include <string>

namespace data_partition {
constexpr const char kVendor[] = "KORVELTA";
constexpr const char kCdModel[] = "KX-ROM";
constexpr const char kDiskModel[] = "KX-RAM";
constexpr unsigned kDiskLun = 1;
constexpr const char kByIdBus[] = "usb-";
}  // namespace data_partition

// programDrive: the mount point the program runs from (for instance
// "/media/user/KX-ROM"; a trailing "/" is ignored). On success *out becomes the
// writable unit's mount point and the result is true; otherwise *out is left
// untouched and the result is false. root is the folder below which the device
// tables are read ("/" on a running system).
bool FindUsbDataPartition(const std::string& programDrive, std::string* out,
                          const std::string& root = "/");

// The same in UTF-16 (the file manager's start-up).
bool FindUsbDataPartitionW(const std::u16string& programDrive, std::u16string* out,
                           const std::string& root = "/");
