#include "keyglyph/data_partition.h"

#include <vector>

#include "keyglyph/text16.h"
#include "platform/sys/usb_devices.h"

namespace {

using namespace data_partition;

struct DeviceNumber {
  unsigned major;
  unsigned minor;
};

bool StartsWith(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

bool IsDigits(const std::string& s) {
  if (s.empty()) return false;
  for (char ch : s) {
    if (ch < '0' || ch > '9') return false;
  }
  return true;
}

// The stable name of one of the stick's units without its serial and unit.
std::string NamePrefix(const char* model) {
  return std::string(kByIdBus) + kVendor + "_" + model + "_";
}

// The serial of a CD-ROM unit name "usb-KORVELTA_KX-ROM_SERIAL-TARGET:LUN";
// empty when the name has another form or no serial.
std::string SerialOfCdName(const std::string& name) {
  const std::string prefix = NamePrefix(kCdModel);
  if (!StartsWith(name, prefix)) return {};
  const std::string rest = name.substr(prefix.size());
  const auto dash = rest.rfind('-');
  if (dash == std::string::npos) return {};
  const std::string unit = rest.substr(dash + 1);
  const auto colon = unit.find(':');
  if (colon == std::string::npos || !IsDigits(unit.substr(0, colon)) ||
      !IsDigits(unit.substr(colon + 1))) {
    return {};
  }
  return rest.substr(0, dash);
}

bool IsUnit(const platform::BlockDeviceInfo& d, const char* model) {
  return d.scsi && !d.partition && d.vendor == kVendor && d.model == model && !d.usb_device.empty();
}

std::string TrimDrive(std::string drive) {
  while (drive.size() > 1 && drive.back() == '/') drive.pop_back();
  return drive;
}

}  // namespace

bool FindUsbDataPartition(const std::string& programDrive, std::string* out, const std::string& root) {
  if (out == nullptr) return false;
  const std::string drive = TrimDrive(programDrive);
  if (drive.empty()) return false;

  // The device the program runs from: the topmost mount at the drive.
  const std::vector<platform::MountInfoLine> mounts = platform::ReadMountInfo(root);
  const platform::MountInfoLine* program = nullptr;
  for (const auto& m : mounts) {
    if (m.mount_point == drive) program = &m;
  }
  if (program == nullptr) return false;
  const std::string programDevice = platform::BlockDeviceByNumber(root, program->major, program->minor);
  if (programDevice.empty()) return false;

  // It must be the stick's CD-ROM unit, known by a stable name with a serial.
  const std::vector<platform::DiskIdLink> links = platform::ReadDiskIdLinks(root);
  std::string serial;
  for (const auto& link : links) {
    if (link.device != programDevice) continue;
    serial = SerialOfCdName(link.name);
    if (!serial.empty()) break;
  }
  if (serial.empty()) return false;
  platform::BlockDeviceInfo cd;
  if (!platform::ReadBlockDevice(root, programDevice, &cd) || !IsUnit(cd, kCdModel)) return false;

  // The writable unit: logical unit 1 of the same stick.
  const std::string diskName = NamePrefix(kDiskModel) + serial + "-" + std::to_string(cd.target) + ":" +
                               std::to_string(kDiskLun);
  std::string diskDevice;
  for (const auto& link : links) {
    if (link.name == diskName) diskDevice = link.device;
  }
  if (diskDevice.empty()) return false;
  platform::BlockDeviceInfo disk;
  if (!platform::ReadBlockDevice(root, diskDevice, &disk) || !IsUnit(disk, kDiskModel) ||
      disk.lun != kDiskLun || disk.usb_device != cd.usb_device || disk.host != cd.host ||
      disk.channel != cd.channel || disk.target != cd.target) {
    return false;
  }

  // The disk and its partitions; the first mount of any of them answers.
  std::vector<DeviceNumber> devices{{disk.major, disk.minor}};
  for (const std::string& name : platform::DiskPartitions(root, disk.disk)) {
    platform::BlockDeviceInfo part;
    if (platform::ReadBlockDevice(root, name, &part)) devices.push_back({part.major, part.minor});
  }
  for (const auto& m : mounts) {
    for (const auto& d : devices) {
      if (m.major == d.major && m.minor == d.minor) {
        *out = m.mount_point;
        return true;
      }
    }
  }
  return false;
}

bool FindUsbDataPartitionW(const std::u16string& programDrive, std::u16string* out,
                           const std::string& root) {
  if (out == nullptr) return false;
  std::string found;
  if (!FindUsbDataPartition(Utf16ToUtf8(programDrive), &found, root)) return false;
  *out = Utf8ToUtf16(found);
  return true;
}
