// A fake sysfs and /dev for block devices, inside a scratch folder ROOT, laid
// out as the kernel lays out its own: each device's folder below
// ROOT/sys/devices (a partition inside its disk's folder, device-mapper and
// md devices below devices/virtual/block with links to what they are built
// on in "slaves"), reached through ROOT/sys/dev/block/MAJ:MIN and
// ROOT/sys/class/block/NAME, and a plain file ROOT/dev/NAME standing in for
// its device node. Every link is relative, so that it stays inside ROOT.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <system_error>
#include <vector>

namespace platform::testing {

// Where the kernel puts disks of a few kinds (below sys/devices).
inline constexpr const char kSataBus[] = "pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block";
inline constexpr const char kNvmeBus[] = "pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0";
inline constexpr const char kUsbBus[] =
    "pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0/block";
inline constexpr const char kMmcBus[] = "pci0000:00/0000:00:1e.6/mmc_host/mmc0/mmc0:0001/block";
inline constexpr const char kVirtualBus[] = "virtual/block";

class FakeBlockDevices {
 public:
  explicit FakeBlockDevices(std::string root) : m_root(std::move(root)) {
    for (const char* folder : {"/sys/dev/block", "/sys/class/block", "/sys/devices", "/dev"}) {
      std::filesystem::create_directories(m_root + folder);
    }
  }
  const std::string& root() const { return m_root; }

  // A whole disk NAME below bus, numbered "MAJ:MIN"; its sequence number
  // (0: the kernel gives none) and removable flag. Adding a disk of a name
  // again replaces it (a disk plugged in anew).
  void Disk(const std::string& bus, const std::string& name, const std::string& numbers, std::uint64_t sequence,
            bool removable = false) {
    const std::string folder = std::string("sys/devices/") + bus + "/" + name;
    std::error_code ec;
    std::filesystem::remove_all(m_root + "/" + folder, ec);
    Device(name, folder, numbers);
    Write(folder + "/removable", removable ? "1" : "0");
    if (sequence != 0) Write(folder + "/diskseq", std::to_string(sequence));
  }
  // A partition NAME of a disk added before.
  void Partition(const std::string& disk, const std::string& name, const std::string& numbers) {
    const std::string folder = m_folders.at(disk) + "/" + name;
    Device(name, folder, numbers);
    Write(folder + "/partition", "1");
  }
  // A device-mapper or md device built on the devices named (added before).
  void Stacked(const std::string& name, const std::string& numbers, const std::vector<std::string>& on,
               std::uint64_t sequence = 0) {
    Disk(kVirtualBus, name, numbers, sequence);
    const std::string slaves = m_root + "/" + m_folders.at(name) + "/slaves";
    std::filesystem::create_directories(slaves);
    for (const std::string& device : on) Link(slaves + "/" + device, m_root + "/" + m_folders.at(device));
  }
  // Marks a device folder on a disk's way (relative to sys/devices) as the
  // kernel marks a USB device or a PCI device behind an external port.
  void MarkRemovable(const std::string& busFolder) { Write("sys/devices/" + busFolder + "/removable", "removable"); }

 private:
  void Device(const std::string& name, const std::string& folder, const std::string& numbers) {
    std::filesystem::create_directories(m_root + "/" + folder);
    Write(folder + "/dev", numbers);
    m_folders[name] = folder;
    Link(m_root + "/sys/dev/block/" + numbers, m_root + "/" + folder);
    Link(m_root + "/sys/class/block/" + name, m_root + "/" + folder);
    Write("dev/" + name, "");
  }
  void Write(const std::string& relative, const std::string& text) const {
    std::filesystem::create_directories(std::filesystem::path(m_root + "/" + relative).parent_path());
    std::ofstream(m_root + "/" + relative) << text << "\n";
  }
  static void Link(const std::string& link, const std::string& target) {
    std::error_code ec;
    std::filesystem::remove(link, ec);
    const std::filesystem::path from = std::filesystem::path(link).parent_path();
    std::filesystem::create_symlink(std::filesystem::path(target).lexically_relative(from), link);
  }

  std::string m_root;
  std::map<std::string, std::string> m_folders;  // device name -> its folder, relative to root
};

}  // namespace platform::testing
