/*
 * Builds a throwaway directory tree that mimics the sysfs, /dev and mountinfo entries of a Linux
 * machine with a USB stick, and points the data-partition lookup at it in place of the real root.
 * Each table case starts from a fresh machine description, edits it, and only then has it written
 * to disk; edits made after that would not reach the tree. The output string starts as a marker,
 * so a failed lookup can be seen to leave it alone.
 */
#include "keyglyph/data_partition.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The serial occurs only in the by-id link names; the fake sysfs tree has no serial attribute.
constexpr char kSerial[] = "0123456789AB";
constexpr char kCdMount[] = "/media/user/KX-ROM";
constexpr char kDataMount[] = "/media/user/KX-RAM";

// One SCSI unit of a fake machine.
struct Unit {
  // Empty for a unit that is not on USB; AddUnit then places it below ata1/.
  std::string usbDevice;  // "usb2/2-1": its USB device below the host controller
  // The first number is the SCSI host and the last the logical unit; the stick's two units differ
  // only in the last.
  std::string address;    // "6:0:0:0"
  std::string vendor;
  std::string model;
  std::string disk;       // "sr0"
  std::string dev;        // "11:0"
  std::vector<std::pair<std::string, std::string>> partitions;  // name, dev
};

// The machine the cases start from: the stick with its CD-ROM unit (sr0) and its
// disk unit (sdb with partition sdb1), both mounted, and a system disk.
struct Machine {
  std::vector<Unit> units = {
      {"usb2/2-1", "6:0:0:0", "KORVELTA", "KX-ROM", "sr0", "11:0", {}},
      {"usb2/2-1", "6:0:0:1", "KORVELTA", "KX-RAM", "sdb", "8:16", {{"sdb1", "8:17"}}},
      {"", "0:0:0:0", "ATA", "SSD", "sda", "8:0", {{"sda1", "8:1"}}},
  };
  // The cases edit these by index: 0 is the CD-ROM link and 1 the whole-disk link, so keep those
  // two in place.
  std::vector<std::pair<std::string, std::string>> byId = {
      {std::string("usb-KORVELTA_KX-ROM_") + kSerial + "-0:0", "sr0"},
      {std::string("usb-KORVELTA_KX-RAM_") + kSerial + "-0:1", "sdb"},
      {std::string("usb-KORVELTA_KX-RAM_") + kSerial + "-0:1-part1", "sdb1"},
      {"ata-SSD_S1", "sda"},
  };
  // The third field (8:17) ties a line to the dev number of a unit or partition. The data mount
  // has to stay last, because cases replace it with back() or drop it with pop_back().
  std::vector<std::string> mounts = {
      "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw",
      std::string("40 22 11:0 / ") + kCdMount + " ro,nosuid shared:7 - iso9660 /dev/sr0 ro",
      std::string("41 22 8:17 / ") + kDataMount + " rw,nosuid shared:8 - vfat /dev/sdb1 rw",
  };

  // Returns a pointer into units, good until that vector changes size. The cases dereference it
  // unchecked, so they must name a disk that exists.
  Unit* Find(const std::string& disk) {
    for (auto& u : units) {
      if (u.disk == disk) return &u;
    }
    return nullptr;
  }
  // Matches the device a link points to, not the link's name, and matches it exactly: removing
  // "sdb" keeps the link to "sdb1".
  void RemoveById(const std::string& device) {
    std::erase_if(byId, [&](const auto& l) { return l.second == device; });
  }
};

class FakeRoot {
 public:
  explicit FakeRoot(const Machine& m) {
    // The process id keeps test processes running side by side apart. Within one process the path
    // is the same for every instance, so two must not be alive at once, and leftovers are cleared
    // before building.
    root_ = fs::temp_directory_path() / ("selv-partition-test-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    for (const auto& u : m.units) AddUnit(u);
    for (const auto& [name, device] : m.byId) {
      // An empty file stands for the device node, so that the by-id link has something to resolve
      // to.
      Write("dev/" + device, "");
      Link("dev/disk/by-id/" + name, "../../" + device);
    }
    std::string table;
    for (const auto& line : m.mounts) table += line + "\n";
    Write("proc/self/mountinfo", table);
  }
  ~FakeRoot() { fs::remove_all(root_); }
  std::string path() const { return root_.string(); }

 private:
  void Write(const std::string& rel, const std::string& text) {
    fs::create_directories((root_ / rel).parent_path());
    std::ofstream(root_ / rel, std::ios::binary) << text;
  }
  void Link(const std::string& rel, const std::string& target) {
    fs::create_directories((root_ / rel).parent_path());
    // Throws if the link exists already, so disk names, dev numbers and by-id names must be unique
    // within a Machine.
    fs::create_symlink(target, root_ / rel);
  }
  void AddUnit(const Unit& u) {
    // devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0
    const std::string host = u.address.substr(0, u.address.find(':'));
    const std::string target = u.address.substr(0, u.address.rfind(':'));
    std::string parent = "devices/pci0000:00/0000:00:14.0/";
    if (!u.usbDevice.empty()) {
      parent += u.usbDevice + "/" + fs::path(u.usbDevice).filename().string() + ":1.0/";
    } else {
      parent += "ata1/";
    }
    const std::string unit = parent + "host" + host + "/target" + target + "/" + u.address;
    // Pads the vendor to eight characters: "KORVELTA" gets no blank, "ATA" gets five. The min
    // keeps the unsigned subtraction from wrapping for a longer name.
    Write("sys/" + unit + "/vendor", u.vendor + std::string(8 - std::min<size_t>(8, u.vendor.size()), ' ') + "\n");
    // Ten blanks follow the model whatever its length, so the raw text never equals the bare model
    // name.
    Write("sys/" + unit + "/model", u.model + "          \n");
    const std::string block = unit + "/block/" + u.disk;
    Write("sys/" + block + "/dev", u.dev + "\n");
    // Seen from block/sr0, three steps up is the target directory, and the address leads back down
    // to the unit that holds vendor and model.
    Link("sys/" + block + "/device", "../../../" + u.address);
    Link("sys/class/block/" + u.disk, "../../" + block);
    Link("sys/dev/block/" + u.dev, "../../" + block);
    for (const auto& [name, dev] : u.partitions) {
      // A partition sits inside its disk's directory and gets no device link of its own; its unit
      // can be reached only through the parent disk.
      Write("sys/" + block + "/" + name + "/dev", dev + "\n");
      Write("sys/" + block + "/" + name + "/partition", "1\n");
      Link("sys/class/block/" + name, "../../" + block + "/" + name);
      Link("sys/dev/block/" + dev, "../../" + block + "/" + name);
    }
  }

  fs::path root_;
};

struct Case {
  const char* what;
  std::function<void(Machine&)> change;
  std::string drive;
  bool found;
  // Compared only when found is true.
  std::string answer;
};

TEST(DataPartitionTest, FindsTheWritableUnitOfTheStick) {
  const std::string serialRam = std::string("usb-KORVELTA_KX-RAM_") + kSerial;
  // Two cases lean on mountinfo's rules: a later line for the same mount point covers the earlier
  // one, and a blank in a path is written as \040, which the answer must hold decoded.
  const Case cases[] = {
      {"stick present", [](Machine&) {}, kCdMount, true, kDataMount},
      {"drive with a trailing slash", [](Machine&) {}, std::string(kCdMount) + "/", true, kDataMount},
      {"program not on the CD-ROM unit", [](Machine&) {}, "/", false, ""},
      {"program on the disk unit itself", [](Machine&) {}, kDataMount, false, ""},
      {"drive not mounted", [](Machine&) {}, "/media/user/other", false, ""},
      {"other vendor",
       [](Machine& m) {
         m.Find("sr0")->vendor = "OTHERCO";
         // The link name changes along with the reported vendor, so the two sources agree and the
         // vendor is all that is wrong.
         m.byId[0].first = std::string("usb-OTHERCO_KX-ROM_") + kSerial + "-0:0";
       },
       kCdMount, false, ""},
      {"stable name right, unit reports another model",
       [](Machine& m) { m.Find("sr0")->model = "KX-ROM2"; }, kCdMount, false, ""},
      {"CD-ROM unit without a serial",
       [](Machine& m) { m.byId[0].first = "usb-KORVELTA_KX-ROM-0:0"; }, kCdMount, false, ""},
      {"no disk unit",
       [](Machine& m) {
         // Unit, links and mount go together, leaving a consistent machine whose stick has just a
         // CD-ROM unit.
         std::erase_if(m.units, [](const Unit& u) { return u.disk == "sdb"; });
         m.RemoveById("sdb");
         m.RemoveById("sdb1");
         m.mounts.pop_back();
       },
       kCdMount, false, ""},
      {"disk unit not mounted", [](Machine& m) { m.mounts.pop_back(); }, kCdMount, false, ""},
      {"disk unit of another vendor", [](Machine& m) { m.Find("sdb")->vendor = "OTHERCO"; }, kCdMount,
       false, ""},
      {"disk unit on another USB device",
       [](Machine& m) {
         // The by-id link keeps the same serial, so a match on names alone would wrongly accept
         // this disk.
         m.Find("sdb")->usbDevice = "usb2/2-2";
         m.Find("sdb")->address = "7:0:0:1";
       },
       kCdMount, false, ""},
      {"disk unit is logical unit 2",
       [=](Machine& m) {
         m.Find("sdb")->address = "6:0:0:2";
         m.byId[1].first = serialRam + "-0:2";
       },
       kCdMount, false, ""},
      {"whole disk mounted without partitions",
       [](Machine& m) {
         m.Find("sdb")->partitions.clear();
         // The mount now names 8:16, the disk itself, since no partition is left to carry it.
         m.mounts.back() = std::string("41 22 8:16 / ") + kDataMount + " rw - vfat /dev/sdb rw";
       },
       kCdMount, true, kDataMount},
      {"first match wins",
       [](Machine& m) {
         m.Find("sdb")->partitions.push_back({"sdb2", "8:18"});
         // sdb2 comes after sdb1 in the unit's list but before it in the mount table, so the
         // expected answer shows that mount order decides.
         m.mounts.insert(m.mounts.begin() + 1, "39 22 8:18 / /media/user/SECOND rw - vfat /dev/sdb2 rw");
       },
       kCdMount, true, "/media/user/SECOND"},
      {"topmost mount of the drive decides",
       [](Machine& m) { m.mounts.push_back(std::string("50 40 8:1 / ") + kCdMount + " rw - ext4 /dev/sda1 rw"); },
       kCdMount, false, ""},
      {"mount point with a blank",
       [](Machine& m) { m.mounts.back() = "41 22 8:17 / /media/user/KX\\040RAM rw - vfat /dev/sdb1 rw"; },
       kCdMount, true, "/media/user/KX RAM"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Machine m;
    c.change(m);
    FakeRoot root(m);
    std::string out = "untouched";
    EXPECT_EQ(FindUsbDataPartition(c.drive, &out, root.path()), c.found);
    EXPECT_EQ(out, c.found ? c.answer : "untouched");
  }
}

TEST(DataPartitionTest, WideVariantAnswersTheSame) {
  Machine m;
  // The escaped bytes are three characters in UTF-8: E3 83 A6 must come back as the single unit
  // U+30E6, so widening byte by byte would fail the comparison.
  m.mounts.back() = "41 22 8:17 / /media/\xE3\x83\xA6\xE3\x83\xBC\xE3\x82\xB6/KX-RAM rw - vfat /dev/sdb1 rw";
  FakeRoot root(m);
  std::u16string out = u"untouched";
  EXPECT_TRUE(FindUsbDataPartitionW(u"/media/user/KX-ROM", &out, root.path()));
  EXPECT_EQ(out, u"/media/\u30E6\u30FC\u30B6/KX-RAM");
  out = u"untouched";
  EXPECT_FALSE(FindUsbDataPartitionW(u"/", &out, root.path()));
  EXPECT_EQ(out, u"untouched");
}

TEST(DataPartitionTest, MissingTablesGiveFalse) {
  // Has a name of its own, so it cannot collide with a FakeRoot tree of the same process.
  const fs::path empty = fs::temp_directory_path() / ("selv-partition-empty-" + std::to_string(::getpid()));
  fs::create_directories(empty);
  std::string out = "untouched";
  EXPECT_FALSE(FindUsbDataPartition(kCdMount, &out, empty.string()));
  EXPECT_FALSE(FindUsbDataPartition(kCdMount, &out, (empty / "absent").string()));
  EXPECT_FALSE(FindUsbDataPartition("", &out, empty.string()));
  // One check covers all three calls, as out is not reset between them.
  EXPECT_EQ(out, "untouched");
  fs::remove_all(empty);
}

}  // namespace
