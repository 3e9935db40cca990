// The plaintext ledger: its record (written and read back, records of older
// runs), the gate's verdict for each state a private folder can be in, what
// each release deletes (only the files the record names), the ledger of an
// emergency session and its marked records, the settling at start-up, and the real
// check of who holds files open.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <map>
#include <pthread.h>
#include <memory>
#include <set>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "filemanager/decrypt_file.h"
#include "filemanager/edit_watch.h"
#include "filemanager/editor_process.h"
#include "filemanager/open_files.h"
#include "filemanager/plaintext_settlement.h"
#include "filemanager/plaintext_ledger.h"
#include "filemanager/questions.h"
#include "filemanager/reencrypt.h"
#include "filemanager/tests/main_dialog_support.h"
#include "filemanager/tests/test_support.h"
#include "platform/sys/disk_attachment.h"
#include "platform/sys/folder_identity.h"
#include "platform/sys/process.h"
#include "platform/tests/fake_block_devices.h"

namespace filemanager {
namespace {

using namespace filemanager::testing;

// Sets a file's last-write time (keeping the access time).
void SetTime(const std::string& path, std::int64_t seconds, long nanoseconds) {
  const struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), nanoseconds}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Makes every flock of this process fail with error, as the kernel's does
// when it has no memory for a lock (a seccomp filter; false where the system
// takes none).
bool FailFlockWith(int error) {
  struct sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_flock, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<unsigned>(error) & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  struct sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// A start kept one folder, whose changed plaintext it names with the
// encrypted file it belongs to.
void ExpectKeptAndNamedAsChanged(const StartSettlement& settled, const std::string& plaintext,
                                 const std::string& encrypted) {
  ASSERT_EQ(settled.kept.size(), 1u);
  const std::vector<UnsavedFile> named = FilesToName(settled.kept[0]);
  ASSERT_EQ(named.size(), 1u);
  EXPECT_EQ(named[0].plaintextPath, plaintext);
  EXPECT_EQ(named[0].encryptedPath, encrypted);
  EXPECT_EQ(named[0].reason, KeptReason::kChanged);
}

class PlaintextLedgerTest : public ::testing::Test {
 protected:
  PlaintextLedgerTest()
      : probe(std::make_shared<FakeProbe>()), ledger(dir.MakeDir("temp"), probe), mounts(dir.MakeDir("machine")) {
    ::chmod(ledger.tempFolder().c_str(), 0700);
    // A machine with one file system, named by its device number.
    ledger.SetMountTable(mounts.Table("mountinfo", {}), mounts.deviceRoot());
  }
  // An opened plaintext "a.txt" holding content, recorded as written.
  std::string Opened(const std::string& content = "written") {
    const std::string folder = ledger.CreateFolder(FolderKind::kOpened);
    WriteBytes(folder + "/a.txt", content);
    SetTime(folder + "/a.txt", 1700000000, 250);
    EXPECT_TRUE(ledger.RecordOpened(folder, folder + "/a.txt", "/docs/a.txt.tvo", "a.txt.tvo"));
    return folder;
  }

  TempDir dir;
  std::shared_ptr<FakeProbe> probe;
  PlaintextLedger ledger;
  FakeMounts mounts;
};

// The record as the ledger writes it, byte for byte (SHA-1 of "abc" is the
// standard's own test vector), and a record of an older run without digest.
TEST_F(PlaintextLedgerTest, RecordHoldsWhereThePlaintextCameFromAndWhatItWas) {
  const std::string folder = Opened("abc");
  EXPECT_EQ(ReadBytes(folder + "/.selvane-origin"),
            "encrypted=/docs/a.txt.tvo\nlabel=a.txt.tvo\nplaintext=a.txt\nsize=3\nmtime=1700000000.250\n"
            "digest=a9993e364706816aba3e25717850c26c9cd0d89d\n"
            "stored=3 a9993e364706816aba3e25717850c26c9cd0d89d\n"
            "filesystem=device 3 8:1 /docs/a.txt.tvo\n");
  struct stat st;
  ASSERT_EQ(::lstat((folder + "/.selvane-origin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  PlaintextRecord record;
  ASSERT_TRUE(ReadPlaintextRecord(folder, &record));
  EXPECT_EQ(record.digest, "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_FALSE(PlaintextChanged(folder, record));

  WriteBytes(folder + "/.selvane-origin",
             "encrypted=/docs/a.txt.tvo\nlabel=a.txt.tvo\nplaintext=a.txt\nsize=3\nmtime=1700000000.250\n");
  ASSERT_TRUE(ReadPlaintextRecord(folder, &record));
  EXPECT_EQ(record.digest, "");
  EXPECT_EQ(ledger.Judge(folder).verdict, Verdict::kMayGo);
  // Damaged records are no records.
  for (const char* damaged : {"encrypted=/docs/a.txt.tvo\nplaintext=a.txt\nsize=3\nmtime=17.250",
                              "encrypted=/docs/a.txt.tvo\nplaintext=a.txt\nsize=3\nmtime=17.250\ndigest=xyz\n",
                              "encrypted=docs/a.txt.tvo\nplaintext=a.txt\nsize=3\nmtime=17.250\n",
                              "encrypted=/docs/a.txt.tvo\nplaintext=../a.txt\nsize=3\nmtime=17.250\n",
                              "kind=drag\n"}) {
    SCOPED_TRACE(damaged);
    WriteBytes(folder + "/.selvane-origin", damaged);
    EXPECT_FALSE(ReadPlaintextRecord(folder, &record));
    EXPECT_EQ(ledger.Judge(folder).verdict, Verdict::kNoRecord);
  }
}

// A key that belongs once in a record, read twice, leaves open which line is
// meant ("size=abc" then "size=5" must not pass as a size of 5): such a
// record is damaged, and its folder kept and named. The lines that list
// things (stored versions, editors, a drag-out's files) repeat, and so may
// keys this program does not know.
TEST_F(PlaintextLedgerTest, ARecordThatRepeatsAKeyOfOneValueIsDamaged) {
  const std::string folder = Opened("abc");
  const std::string base = "encrypted=/docs/a.txt.tvo\nplaintext=a.txt\nsize=3\nmtime=17.250\n";
  const std::string digest = "a9993e364706816aba3e25717850c26c9cd0d89d";
  const std::string where = "filesystem=device 3 8:1 /docs/a.txt.tvo\n";
  const std::string editor = "editor=42 7 0123abcd-0000-0000-0000-00000000ffff\n";
  const struct {
    std::string text;
    bool readable;
  } cases[] = {
      {"encrypted=/docs/a.txt.tvo\nplaintext=a.txt\nsize=abc\nsize=3\nmtime=17.250\n", false},
      {base + "size=5\n", false},
      {base + "mtime=18.0\n", false},
      {base + "encrypted=/docs/b.txt.tvo\n", false},
      {base + "plaintext=b.txt\n", false},
      {"label=a\n" + base + "label=b\n", false},
      {base + "digest=" + digest + "\ndigest=" + digest + "\n", false},
      {base + "session=emergency\nsession=emergency\n", false},
      {base + where + where, false},
      {base + where + "mount=data\nmount=12 - 0:51 /b\n", false},
      {base + where + "mount=0 - 8:2 /b\nattachment=8:2 5\nattachment=8:2 6\n", false},
      {base + where + "mount=0 - 8:2 /b\nattachment=8:2\n", false},
      {base + where + "mount=12 - 8:2 /b\nattachment=8:2 5\n", true},  // a later version's: passed over
      {base + where + "mount=0 - 0:51 /b\nwatched=" + std::string(32, 'a') + " 41 7\nwatched=" + std::string(32, 'a') +
           " 41 8\n",
       false},
      {base + where + "mount=0 - 0:51 /b\nwatched=" + std::string(31, 'a') + " 41 7\n", false},
      {base + where + "mount=0 - 0:51 /b\nwatched=" + std::string(32, 'a') + " 41\n", false},
      {base + "run=" + std::string(32, 'a') + "\nrun=" + std::string(32, 'b') + "\n", false},
      {"names=escaped\nnames=escaped\n" + base, false},
      {"kind=drag\nrun=" + std::string(32, 'a') + "\nrun=" + std::string(32, 'a') + "\n", false},
      {base + "stored=3 " + digest + "\nstored=4 " + digest + "\n", true},
      {base + editor + editor, true},
      {base + "later=1\nlater=2\n", true},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.text);
    WriteBytes(folder + "/.selvane-origin", row.text);
    PlaintextRecord record;
    std::vector<DragRecordFile> files;
    EXPECT_EQ(ReadPlaintextRecord(folder, &record) || ReadDragRecord(folder, &files), row.readable);
    if (!row.readable) {
      const std::vector<UnsavedFile> named = FilesToName(ledger.Judge(folder));
      ASSERT_EQ(named.size(), 1u);
      EXPECT_EQ(named[0].reason, KeptReason::kNoRecord);
    }
  }
  std::vector<DragRecordFile> files;
  const std::string file = "file=3 17.250 " + digest + " a.txt\n";
  WriteBytes(folder + "/.selvane-origin", "kind=drag\n" + file + file);
  EXPECT_TRUE(ReadDragRecord(folder, &files));
}

// The version of the encrypted file a plaintext came from travels in the
// record ("origin=size time device inode digest"), is read back whole, and a
// damaged one makes the record unreadable; any other version of the file (a
// new inode, other bytes, another time) is not the same version.
TEST_F(PlaintextLedgerTest, RecordHoldsTheVersionOfTheEncryptedFile) {
  const std::string encrypted = dir.Sub("a.txt.tvo");
  WriteBytes(encrypted, "abc");
  SetTime(encrypted, 1700000100, 7);
  EncryptedVersion origin;
  ASSERT_TRUE(TakeEncryptedVersion(encrypted, &origin));
  struct stat st;
  ASSERT_EQ(::stat(encrypted.c_str(), &st), 0);
  const std::string folder = ledger.CreateFolder(FolderKind::kOpened);
  WriteBytes(folder + "/a.txt", "abc");
  SetTime(folder + "/a.txt", 1700000000, 250);
  ASSERT_TRUE(ledger.RecordOpened(folder, folder + "/a.txt", encrypted, "a.txt.tvo", origin));
  EXPECT_EQ(ReadBytes(folder + "/.selvane-origin"),
            "encrypted=" + encrypted + "\nlabel=a.txt.tvo\nplaintext=a.txt\nsize=3\nmtime=1700000000.250\n"
            "digest=a9993e364706816aba3e25717850c26c9cd0d89d\norigin=3 1700000100.7 " + std::to_string(st.st_dev) +
            " " + std::to_string(st.st_ino) + " a9993e364706816aba3e25717850c26c9cd0d89d\n"
            "stored=3 a9993e364706816aba3e25717850c26c9cd0d89d\n"
            "filesystem=device 3 8:1 " + encrypted + "\n");
  PlaintextRecord record;
  ASSERT_TRUE(ReadPlaintextRecord(folder, &record));
  EXPECT_TRUE(record.origin.known);
  EXPECT_EQ(record.origin.inode, static_cast<std::uint64_t>(st.st_ino));
  EXPECT_TRUE(IsSameVersion(encrypted, record.origin));

  const std::pair<const char*, std::function<void()>> others[] = {
      {"other bytes, same size and time", [&] { WriteBytes(encrypted, "abd"); SetTime(encrypted, 1700000100, 7); }},
      {"written anew under a new inode", [&] {
         WriteBytes(encrypted + ".new", "abc");
         SetTime(encrypted + ".new", 1700000100, 7);
         ::rename((encrypted + ".new").c_str(), encrypted.c_str());
       }},
      {"another time", [&] { SetTime(encrypted, 1700000100, 8); }},
      {"gone", [&] { ::unlink(encrypted.c_str()); }},
  };
  for (const auto& [what, change] : others) {
    SCOPED_TRACE(what);
    WriteBytes(encrypted, "abc");
    SetTime(encrypted, 1700000100, 7);
    ASSERT_TRUE(TakeEncryptedVersion(encrypted, &origin));
    EXPECT_TRUE(IsSameVersion(encrypted, origin));
    change();
    EXPECT_FALSE(IsSameVersion(encrypted, origin));
  }
  EXPECT_FALSE(IsSameVersion(encrypted, EncryptedVersion{}));  // a record of an older run knows none

  const std::string head = "encrypted=/docs/a.txt.tvo\nplaintext=a.txt\nsize=3\nmtime=17.250\n";
  for (const char* damaged : {"origin=3 17.250 1 2\n", "origin=3 17.250 1 2 xyz\n",
                              "origin=3 17 1 2 a9993e364706816aba3e25717850c26c9cd0d89d\n",
                              "origin=-3 17.250 1 2 a9993e364706816aba3e25717850c26c9cd0d89d\n"}) {
    SCOPED_TRACE(damaged);
    WriteBytes(folder + "/.selvane-origin", head + damaged);
    EXPECT_FALSE(ReadPlaintextRecord(folder, &record));
  }
}

// Where the encrypted file lies on its file system travels in the record
// ("filesystem=kind length identity path-within"), read back whole; a record
// of an older run without it still reads; a damaged one is no record.
TEST_F(PlaintextLedgerTest, RecordHoldsWhereTheEncryptedFileIsOnItsFileSystem) {
  const std::string folder = Opened("abc");
  PlaintextRecord record;
  ASSERT_TRUE(ReadPlaintextRecord(folder, &record));
  ASSERT_TRUE(record.location);
  EXPECT_EQ(record.location->by, platform::FolderIdentity::By::kDeviceNumber);
  EXPECT_EQ(record.location->fileSystem, "8:1");
  EXPECT_EQ(record.location->pathWithin, "/docs/a.txt.tvo");

  // A source may hold spaces: its length says where it ends.
  record.location = platform::FolderIdentity{platform::FolderIdentity::By::kSource, "cifs //server/my share",
                                             "/docs/my plan.txt.tvo"};
  ASSERT_TRUE(WritePlaintextRecord(folder, record));
  EXPECT_NE(ReadBytes(folder + "/.selvane-origin").find("filesystem=source 22 cifs //server/my share "
                                                        "/docs/my plan.txt.tvo\n"),
            std::string::npos);
  PlaintextRecord back;
  ASSERT_TRUE(ReadPlaintextRecord(folder, &back));
  ASSERT_TRUE(back.location);
  EXPECT_EQ(back.location->by, platform::FolderIdentity::By::kSource);
  EXPECT_EQ(back.location->fileSystem, "cifs //server/my share");
  EXPECT_EQ(back.location->pathWithin, "/docs/my plan.txt.tvo");

  const std::string head = "encrypted=/docs/a.txt.tvo\nplaintext=a.txt\nsize=3\nmtime=17.250\n";
  WriteBytes(folder + "/.selvane-origin", head);
  ASSERT_TRUE(ReadPlaintextRecord(folder, &back));
  EXPECT_FALSE(back.location);
  for (const char* damaged : {"filesystem=uuid 9 1234-ABCD\n", "filesystem=uuid 9 1234-ABCD docs/a.txt.tvo\n",
                              "filesystem=uuid 10 1234-ABCD /docs/a.txt.tvo\n", "filesystem=uuid 0  /a\n",
                              "filesystem=uuid 99 1234-ABCD /a\n", "filesystem=disk 9 1234-ABCD /a\n",
                              "filesystem=uuid -9 1234-ABCD /a\n", "filesystem=uuid\n"}) {
    SCOPED_TRACE(damaged);
    WriteBytes(folder + "/.selvane-origin", head + damaged);
    EXPECT_FALSE(ReadPlaintextRecord(folder, &back));
  }
}

// A name or path with a line break or a carriage return is kept in the
// record escaped ("\n", "\r", and "\\" for a backslash), after a line that
// says so, and read back whole: the plaintext has a record like any other,
// and where its file lies on a stick is followed too. Records without that
// line read as they were written (a backslash in them is a character), and
// an escape that is not one of these makes the record unreadable.
TEST_F(PlaintextLedgerTest, NamesWithLineBreaksAreKeptEscapedInTheRecord) {
  const std::string root = mounts.deviceRoot();
  const std::string a = root + "/media/a", b = root + "/media/b";
  PlaintextLedger opener(ledger.tempFolder(), probe);
  opener.SetMountTable(mounts.Table("at-a", {mounts.Stick("1234-ABCD", "sdb1", "8:17", a)}), root);
  const std::string folder = opener.CreateFolder(FolderKind::kOpened);
  const std::string name = "two\nlines\r.txt";
  const std::string encrypted = a + "/x\\y/" + name + ".tvo";
  WriteBytes(folder + "/" + name, "abc");
  SetTime(folder + "/" + name, 1700000000, 250);
  ASSERT_TRUE(opener.RecordOpened(folder, folder + "/" + name, encrypted, name + ".tvo"));
  const std::string escapedPath = "/x\\\\y/two\\nlines\\r.txt.tvo";
  EXPECT_EQ(ReadBytes(folder + "/.selvane-origin"),
            "names=escaped\nencrypted=" + a + escapedPath + "\nlabel=two\\nlines\\r.txt.tvo\n"
            "plaintext=two\\nlines\\r.txt\nsize=3\nmtime=1700000000.250\n"
            "digest=a9993e364706816aba3e25717850c26c9cd0d89d\n"
            "stored=3 a9993e364706816aba3e25717850c26c9cd0d89d\n"
            "filesystem=uuid 9 1234-ABCD " + escapedPath + "\n");
  PlaintextRecord record;
  ASSERT_TRUE(ReadPlaintextRecord(folder, &record));
  EXPECT_EQ(record.encryptedPath, encrypted);
  EXPECT_EQ(record.displayName, name + ".tvo");
  EXPECT_EQ(record.plaintextName, name);
  ASSERT_TRUE(record.location);
  EXPECT_EQ(record.location->pathWithin, "/x\\y/" + name + ".tvo");
  EXPECT_EQ(opener.Judge(folder).verdict, Verdict::kMayGo);
  const EncryptedLocation moved =
      LocateEncrypted(record, mounts.Table("t", {mounts.Stick("1234-ABCD", "sdc1", "8:33", b)}), root);
  EXPECT_EQ(moved.where, EncryptedWhere::kMoved);
  EXPECT_EQ(moved.path, b + "/x\\y/" + name + ".tvo");

  // Saved into a new file beside, whose name holds the line break too.
  FileState saved;
  ASSERT_TRUE(TakeFileState(folder + "/" + name, &saved));
  const std::string beside = a + "/x\\y/two\nlines\r (changes).txt.tvo";
  ASSERT_TRUE(opener.MarkSaved(folder, saved, beside));
  ASSERT_TRUE(ReadPlaintextRecord(folder, &record));
  EXPECT_EQ(record.encryptedPath, beside);
  EXPECT_EQ(record.displayName, "two\nlines\r (changes).txt.tvo");

  const std::string tail = "size=3\nmtime=17.250\n";
  WriteBytes(folder + "/.selvane-origin",
             "encrypted=/docs/x\\n/a.txt.tvo\nlabel=a\\r.tvo\nplaintext=a.txt\n" + tail);
  ASSERT_TRUE(ReadPlaintextRecord(folder, &record));
  EXPECT_EQ(record.encryptedPath, "/docs/x\\n/a.txt.tvo");
  EXPECT_EQ(record.displayName, "a\\r.tvo");
  for (const std::string& damaged : {"names=escaped\nencrypted=/docs/a\\t.tvo\nplaintext=a\n" + tail,
                                    "names=escaped\nencrypted=/docs/a.tvo\\\nplaintext=a\n" + tail,
                                    "names=escaped\nencrypted=/docs/a.tvo\nplaintext=a\nfilesystem=uuid 1 A /\\a\n" +
                                        tail,
                                    "names=other\nencrypted=/docs/a.tvo\nplaintext=a\n" + tail}) {
    SCOPED_TRACE(damaged);
    WriteBytes(folder + "/.selvane-origin", damaged);
    EXPECT_FALSE(ReadPlaintextRecord(folder, &record));
  }
}

// The one place a record's encrypted path is resolved: one row per state of
// the machine since the file was opened from a stick at <root>/media/a.
TEST_F(PlaintextLedgerTest, EncryptedPathFollowsItsStickWhereverItIsMounted) {
  const std::string root = mounts.deviceRoot();
  const std::string a = root + "/media/a", b = root + "/media/b";
  const std::string atA = mounts.Table("at-a", {mounts.Stick("1234-ABCD", "sdb1", "8:17", a)});
  PlaintextLedger opener(ledger.tempFolder(), probe);
  opener.SetMountTable(atA, root);
  const std::string folder = opener.CreateFolder(FolderKind::kOpened);
  WriteBytes(folder + "/a.txt", "abc");
  ASSERT_TRUE(opener.RecordOpened(folder, folder + "/a.txt", a + "/docs/a.txt.tvo", "a.txt.tvo"));
  PlaintextRecord record;
  ASSERT_TRUE(ReadPlaintextRecord(folder, &record));
  ASSERT_TRUE(record.location);
  EXPECT_EQ(record.location->by, platform::FolderIdentity::By::kUuid);
  EXPECT_EQ(record.location->fileSystem, "1234-ABCD");
  EXPECT_EQ(record.location->pathWithin, "/docs/a.txt.tvo");
  const std::string lastStick = root + "/dev/disk/by-uuid/1234-ABCD";

  const struct {
    const char* what;
    std::function<std::string()> table;
    EncryptedWhere where;
    std::string path;
  } cases[] = {
      {"still where it was", [&] { return mounts.Table("t", {mounts.Stick("1234-ABCD", "sdb1", "8:17", a)}); },
       EncryptedWhere::kAsRecorded, a + "/docs/a.txt.tvo"},
      {"mounted elsewhere, as another device",
       [&] { return mounts.Table("t", {mounts.Stick("1234-ABCD", "sdc1", "8:33", b)}); }, EncryptedWhere::kMoved,
       b + "/docs/a.txt.tvo"},
      {"another stick where it was, and it elsewhere",
       [&] {
         return mounts.Table("t", {mounts.Stick("9999-0000", "sdb1", "8:17", a),
                                   mounts.Stick("1234-ABCD", "sdc1", "8:33", b)});
       },
       EncryptedWhere::kMoved, b + "/docs/a.txt.tvo"},
      {"only its folder mounted, at another place",
       [&] {
         mounts.Stick("1234-ABCD", "sdc1", "8:33", b);
         return mounts.Table("t", {"41 22 8:33 /docs " + b + " rw - vfat /dev/sdc1 rw"});
       },
       EncryptedWhere::kMoved, b + "/a.txt.tvo"},
      {"not mounted, its mount point left as an empty folder", [&] { return mounts.Table("t", {}); },
       EncryptedWhere::kNotMounted, a + "/docs/a.txt.tvo"},
      {"not mounted, another stick where it was",
       [&] {
         std::filesystem::remove(lastStick);
         return mounts.Table("t", {mounts.Stick("9999-0000", "sdb1", "8:17", a)});
       },
       EncryptedWhere::kNotMounted, a + "/docs/a.txt.tvo"},
      {"mounted, but another part of it only",
       [&] {
         mounts.Stick("1234-ABCD", "sdc1", "8:33", b);
         return mounts.Table("t", {"41 22 8:33 /photos " + b + " rw - vfat /dev/sdc1 rw"});
       },
       EncryptedWhere::kNotMounted, a + "/docs/a.txt.tvo"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string table = c.table();
    const EncryptedLocation located = LocateEncrypted(record, table, root);
    EXPECT_EQ(located.where, c.where);
    EXPECT_EQ(located.path, c.path);
  }

  // A record of an older run knows only its path: it stays as it is.
  PlaintextRecord older = record;
  older.location.reset();
  const EncryptedLocation kept = LocateEncrypted(older, mounts.Table("t", {}), root);
  EXPECT_EQ(kept.where, EncryptedWhere::kAsRecorded);
  EXPECT_EQ(kept.path, a + "/docs/a.txt.tvo");

  // A file system named only by its device number: renumbered at the same
  // place (after a reboot) it is taken as the same; gone, it is not mounted.
  PlaintextRecord numbered = record;
  numbered.location = platform::FolderIdentity{platform::FolderIdentity::By::kDeviceNumber, "0:40", "/docs/a.txt.tvo"};
  const std::string renumbered = mounts.Table("t", {"60 22 0:41 / " + a + " rw - tmpfs tmpfs rw"});
  EXPECT_EQ(LocateEncrypted(numbered, renumbered, root).where, EncryptedWhere::kAsRecorded);
  EXPECT_EQ(LocateEncrypted(numbered, mounts.Table("t", {}), root).where, EncryptedWhere::kNotMounted);
}

// The gate, one row per state of a private folder: its verdict, and whether
// Release deleted it (and with it only what the record names).
TEST_F(PlaintextLedgerTest, GateKeepsEveryFolderThatHoldsSomethingOfThePerson) {
  struct Case {
    const char* what;
    std::function<void(const std::string& folder)> change;
    Verdict verdict;
  };
  const Case cases[] = {
      {"unchanged", [](const std::string&) {}, Verdict::kMayGo},
      {"a longer content", [](const std::string& f) { WriteBytes(f + "/a.txt", "written, and more"); },
       Verdict::kChanged},
      {"a new time", [](const std::string& f) { SetTime(f + "/a.txt", 1700000001, 250); }, Verdict::kChanged},
      {"same size and time, other bytes",
       [](const std::string& f) {
         WriteBytes(f + "/a.txt", "WRITTEN");
         SetTime(f + "/a.txt", 1700000000, 250);
       },
       Verdict::kChanged},
      {"a copy saved beside", [](const std::string& f) { WriteBytes(f + "/a (copy).txt", "copy"); },
       Verdict::kOtherFiles},
      {"an editor's backup in a folder", [](const std::string& f) {
         ::mkdir((f + "/.backup").c_str(), 0700);
         WriteBytes(f + "/.backup/a.txt~", "backup");
       },
       Verdict::kOtherFiles},
      {"an empty folder a program made", [](const std::string& f) { ::mkdir((f + "/x").c_str(), 0700); },
       Verdict::kOtherFiles},
      {"held open, unchanged", [this](const std::string& f) { probe->held.insert(f); }, Verdict::kHeldOpen},
      {"held open and beside a copy",
       [this](const std::string& f) {
         probe->held.insert(f);
         WriteBytes(f + "/b.txt", "copy");
       },
       Verdict::kHeldOpen},
      {"record gone", [](const std::string& f) { ::unlink((f + "/.selvane-origin").c_str()); }, Verdict::kNoRecord},
      {"plaintext removed by its program", [](const std::string& f) { ::unlink((f + "/a.txt").c_str()); },
       Verdict::kMayGo},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = Opened();
    c.change(folder);
    const std::vector<std::string> before = Names(folder);
    EXPECT_EQ(ledger.Judge(folder).verdict, c.verdict);
    const LedgerEntry released = ledger.Release(folder);
    EXPECT_EQ(released.verdict, c.verdict);
    EXPECT_EQ(released.removed, c.verdict == Verdict::kMayGo);
    if (c.verdict != Verdict::kMayGo) {
      EXPECT_EQ(Names(folder), before);
    }
    EXPECT_EQ(Exists(folder), c.verdict != Verdict::kMayGo);
    probe->held.clear();
  }
}

// A file beside the plaintext whose bytes (size and digest) equal a version
// already stored encrypted, as decrypted or as encrypted back, holds nothing
// new: it goes with its folder. Anything else beside keeps the folder, and
// the kept folder is named whole, the plaintext with it, each with why.
TEST_F(PlaintextLedgerTest, FileBesideEqualToAStoredVersionGoesWithItsFolder) {
  struct Case {
    const char* what;
    std::function<void(const std::string& folder)> make;
    Verdict verdict;
    std::vector<std::pair<std::string, KeptReason>> named;  // file name -> why
  };
  const auto saveBack = [this](const std::string& f, const std::string& content) {
    WriteBytes(f + "/a.txt", content);
    FileState saved;
    ASSERT_TRUE(TakeFileState(f + "/a.txt", &saved));
    ASSERT_TRUE(ledger.MarkSaved(f, saved));
  };
  const Case cases[] = {
      {"a backup of the plaintext as decrypted",
       [](const std::string& f) { WriteBytes(f + "/a.txt~", "written"); }, Verdict::kMayGo, {}},
      {"a backup in a folder the editor made",
       [](const std::string& f) {
         ::mkdir((f + "/.backup").c_str(), 0700);
         WriteBytes(f + "/.backup/a.txt~", "written");
       },
       Verdict::kMayGo, {}},
      {"edited, encrypted back, and a backup of the version before",
       [&](const std::string& f) {
         saveBack(f, "second");
         WriteBytes(f + "/a.txt~", "written");
       },
       Verdict::kMayGo, {}},
      {"encrypted back twice, a backup of the middle version",
       [&](const std::string& f) {
         saveBack(f, "second");
         saveBack(f, "third, longer");
         WriteBytes(f + "/a.txt~", "second");
       },
       Verdict::kMayGo, {}},
      {"a backup different from every version",
       [](const std::string& f) { WriteBytes(f + "/a.txt~", "draft"); }, Verdict::kOtherFiles,
       {{"a.txt", KeptReason::kPlaintextUnchanged}, {"a.txt~", KeptReason::kSavedBeside}}},
      {"same size as the plaintext, other bytes",
       [](const std::string& f) { WriteBytes(f + "/a.txt~", "WRITTEN"); }, Verdict::kOtherFiles,
       {{"a.txt", KeptReason::kPlaintextUnchanged}, {"a.txt~", KeptReason::kSavedBeside}}},
      {"a backup of a stored version beside a changed plaintext",
       [](const std::string& f) {
         WriteBytes(f + "/a.txt~", "written");
         WriteBytes(f + "/a.txt", "written, then edited");
       },
       Verdict::kChanged, {{"a.txt", KeptReason::kChanged}, {"a.txt~", KeptReason::kStoredCopy}}},
      {"a backup of a stored version beside a file saved as",
       [](const std::string& f) {
         WriteBytes(f + "/a.txt~", "written");
         WriteBytes(f + "/b.txt", "saved as");
       },
       Verdict::kOtherFiles,
       {{"a.txt", KeptReason::kPlaintextUnchanged},
        {"a.txt~", KeptReason::kStoredCopy},
        {"b.txt", KeptReason::kSavedBeside}}},
      {"a link to the plaintext", [](const std::string& f) { ::symlink("a.txt", (f + "/a.txt~").c_str()); },
       Verdict::kOtherFiles,
       {{"a.txt", KeptReason::kPlaintextUnchanged}, {"a.txt~", KeptReason::kMadeByProgram}}},
      {"a backup of a stored version, held open",
       [this](const std::string& f) {
         WriteBytes(f + "/a.txt~", "written");
         probe->held.insert(f);
       },
       Verdict::kHeldOpen, {}},
      {"a record of an older run (no digest): nothing is known to be stored",
       [](const std::string& f) {
         WriteBytes(f + "/.selvane-origin",
                    "encrypted=/docs/a.txt.tvo\nlabel=a.txt.tvo\nplaintext=a.txt\nsize=7\nmtime=1700000000.250\n");
         WriteBytes(f + "/a.txt~", "written");
       },
       Verdict::kOtherFiles,
       {{"a.txt", KeptReason::kPlaintextUnchanged}, {"a.txt~", KeptReason::kSavedBeside}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = Opened();
    c.make(folder);
    const std::vector<std::string> before = Names(folder);
    const LedgerEntry released = ledger.Release(folder);
    EXPECT_EQ(released.verdict, c.verdict);
    EXPECT_EQ(released.removed, c.verdict == Verdict::kMayGo);
    EXPECT_EQ(Exists(folder), c.verdict != Verdict::kMayGo);
    if (c.verdict != Verdict::kMayGo) {
      EXPECT_EQ(Names(folder), before);
    }
    std::vector<std::pair<std::string, KeptReason>> named;
    for (const UnsavedFile& f : FilesToName(released)) {
      named.push_back({f.plaintextPath.substr(folder.size() + 1), f.reason});
      // The plaintext is named as the encrypted file it belongs to.
      if (f.plaintextPath == folder + "/a.txt") {
        EXPECT_EQ(f.displayName, "a.txt.tvo");
        EXPECT_EQ(f.encryptedPath, "/docs/a.txt.tvo");
      }
    }
    std::sort(named.begin(), named.end());
    EXPECT_EQ(named, c.named);
    probe->held.clear();
  }
}

// Between judging a folder and deleting it, a program may still write: the
// delete checks the digest again, and works from the folder's descriptor, so
// a sub-folder swapped for a link leads nowhere.
TEST_F(PlaintextLedgerTest, DeleteChecksAgainWhatTheGateSawAndNeverGoesThroughALink) {
  // The seam between the verdict and the delete: the probe is asked last
  // (once: the folder judged again afterwards is left alone).
  class RacingProbe : public OpenFileProbe {
   public:
    bool AnyHeldOpen(const std::string& folder) override {
      if (race) std::exchange(race, nullptr)(folder);
      return false;
    }
    std::function<void(const std::string&)> race;
  };
  const auto racing = std::make_shared<RacingProbe>();
  PlaintextLedger racy(ledger.tempFolder(), racing);

  // The same size and time, other bytes (a program writing within one tick).
  const std::string opened = racy.CreateFolder(FolderKind::kOpened);
  WriteBytes(opened + "/a.txt", "written");
  SetTime(opened + "/a.txt", 1700000000, 250);
  ASSERT_TRUE(racy.RecordOpened(opened, opened + "/a.txt", "/docs/a.txt.tvo", "a.txt.tvo"));
  racing->race = [](const std::string& f) {
    WriteBytes(f + "/a.txt", "WRITTEN");
    SetTime(f + "/a.txt", 1700000000, 250);
  };
  LedgerEntry kept = racy.Release(opened);
  EXPECT_FALSE(kept.removed);
  EXPECT_EQ(ReadBytes(opened + "/a.txt"), "WRITTEN");
  // Judged again, it says why it stays, and is named.
  EXPECT_EQ(kept.verdict, Verdict::kChanged);
  EXPECT_EQ(FilesToName(kept).size(), 1u);

  // A drag copy's sub-folder moved out whole and replaced by a link to it.
  const std::string outside = dir.MakeDir("outside");
  const std::string drag = racy.CreateFolder(FolderKind::kDrag);
  ::mkdir((drag + "/sub").c_str(), 0700);
  WriteBytes(drag + "/sub/a.txt", "copy");
  ASSERT_TRUE(racy.RecordDrag(drag, {"sub/a.txt"}));
  racing->race = [&](const std::string& f) {
    ASSERT_EQ(::rename((f + "/sub").c_str(), (outside + "/sub").c_str()), 0);
    ASSERT_EQ(::symlink((outside + "/sub").c_str(), (f + "/sub").c_str()), 0);
  };
  kept = racy.Release(drag);
  EXPECT_FALSE(kept.removed);
  EXPECT_EQ(kept.verdict, Verdict::kOtherFiles);
  EXPECT_EQ(ReadBytes(outside + "/sub/a.txt"), "copy");
}

// A drag-out cut off before its copies were recorded (killed half-way) is
// named file by file as what it is, not as a folder of the temporary folder.
TEST_F(PlaintextLedgerTest, DragOutCutOffIsNamedAsItsCopies) {
  const std::string drag = ledger.CreateFolder(FolderKind::kDrag);
  ::mkdir((drag + "/files").c_str(), 0700);
  ::mkdir((drag + "/work-x").c_str(), 0700);
  ::mkdir((drag + "/files/Reports").c_str(), 0700);  // empty: holds nothing to name
  WriteBytes(drag + "/files/a.txt", "a whole copy");
  WriteBytes(drag + "/work-x/big.bin", "the first half of");
  const LedgerEntry kept = ledger.Release(drag);
  EXPECT_EQ(kept.verdict, Verdict::kNoRecord);
  EXPECT_TRUE(Exists(drag + "/work-x/big.bin"));
  std::vector<std::pair<std::string, KeptReason>> named;
  for (const UnsavedFile& f : FilesToName(kept)) {
    EXPECT_EQ(f.displayName, f.plaintextPath.substr(f.plaintextPath.rfind('/') + 1));
    const bool inside = f.plaintextPath.rfind(drag + "/", 0) == 0;
    named.push_back({inside ? f.plaintextPath.substr(drag.size() + 1) : f.plaintextPath, f.reason});
  }
  std::sort(named.begin(), named.end());
  EXPECT_EQ(named, (std::vector<std::pair<std::string, KeptReason>>{{"files/a.txt", KeptReason::kDragCutOff},
                                                                     {"work-x/big.bin", KeptReason::kDragCutOff}}));
}

// A question that said in words that the changes are lost lets a changed
// plaintext go; nothing else that keeps a folder gives way to it.
TEST_F(PlaintextLedgerTest, ChangesDeclinedInWordsMayGoNothingElse) {
  const std::string changed = Opened();
  WriteBytes(changed + "/a.txt", "edited");
  EXPECT_TRUE(ledger.ReleaseDeclined(changed).removed);
  EXPECT_FALSE(Exists(changed));

  const std::string beside = Opened();
  WriteBytes(beside + "/a.txt", "edited");
  WriteBytes(beside + "/b.txt", "saved as");
  EXPECT_EQ(ledger.ReleaseDeclined(beside).verdict, Verdict::kOtherFiles);
  const std::string held = Opened();
  WriteBytes(held + "/a.txt", "edited");
  probe->held.insert(held);
  EXPECT_EQ(ledger.ReleaseDeclined(held).verdict, Verdict::kHeldOpen);
  EXPECT_EQ(ReadBytes(beside + "/b.txt"), "saved as");
  EXPECT_EQ(ReadBytes(held + "/a.txt"), "edited");
}

// After the plaintext went back, what went back is what it is compared with;
// a plaintext written again meanwhile stays changed.
TEST_F(PlaintextLedgerTest, SavedStateBecomesTheBaselineOnlyWhileThePlaintextIsIt) {
  const std::string folder = Opened();
  WriteBytes(folder + "/a.txt", "edited");
  FileState saved;
  ASSERT_TRUE(TakeFileState(folder + "/a.txt", &saved));
  EXPECT_EQ(saved.size, 6u);
  WriteBytes(folder + "/a.txt", "edited again");
  EXPECT_FALSE(ledger.MarkSaved(folder, saved));
  EXPECT_EQ(ledger.Release(folder).verdict, Verdict::kChanged);
  ASSERT_TRUE(TakeFileState(folder + "/a.txt", &saved));
  EXPECT_TRUE(ledger.MarkSaved(folder, saved));
  EXPECT_TRUE(ledger.Release(folder).removed);
}

// What is not a private folder of ours is never removed: a loose file, a
// folder of another name, a link to a folder elsewhere (nothing behind it
// is touched).
TEST_F(PlaintextLedgerTest, WhatIsNotOursIsKeptAndNamed) {
  const std::string temp = ledger.tempFolder();
  WriteBytes(temp + "/loose.txt", "loose");
  dir.MakeDir("temp/.cache/deeper");
  const std::string elsewhere = dir.MakeDir("elsewhere");
  WriteBytes(elsewhere + "/precious", "keep");
  ASSERT_EQ(::symlink(elsewhere.c_str(), (temp + "/open-link").c_str()), 0);
  const std::string mine = Opened();
  const std::string empty = ledger.CreateFolder(FolderKind::kOpened);
  const std::vector<LedgerEntry> kept = ledger.ReleaseAll();
  std::vector<std::string> keptNames;
  for (const LedgerEntry& e : kept) {
    keptNames.push_back(e.path.substr(temp.size() + 1));
    EXPECT_EQ(e.verdict, Verdict::kNoRecord);
  }
  EXPECT_EQ(keptNames, (std::vector<std::string>{".cache", "loose.txt", "open-link"}));
  EXPECT_EQ(Names(temp), keptNames);
  EXPECT_EQ(ReadBytes(elsewhere + "/precious"), "keep");
}

// A drag-out's folder goes only with exactly the copies it recorded.
TEST_F(PlaintextLedgerTest, DragFolderGoesOnlyWithTheCopiesItRecorded) {
  const auto drag = [&] {
    const std::string folder = ledger.CreateFolder(FolderKind::kDrag);
    ::mkdir((folder + "/files").c_str(), 0700);
    ::mkdir((folder + "/files/Reports").c_str(), 0700);
    WriteBytes(folder + "/files/a.txt", "a");
    WriteBytes(folder + "/files/Reports/b.txt", "b");
    EXPECT_TRUE(ledger.RecordDrag(folder, {"files/a.txt", "files/Reports/b.txt"}));
    return folder;
  };
  std::vector<DragRecordFile> files;
  const std::string plain = drag();
  ASSERT_TRUE(ReadDragRecord(plain, &files));
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[1].relativePath, "files/Reports/b.txt");
  PlaintextRecord notAPlaintext;
  EXPECT_FALSE(ReadPlaintextRecord(plain, &notAPlaintext));
  EXPECT_TRUE(ledger.Release(plain).removed);

  const std::string edited = drag();
  WriteBytes(edited + "/files/Reports/b.txt", "b, edited by the target");
  EXPECT_EQ(ledger.Release(edited).verdict, Verdict::kChanged);
  // Declining in words does not apply to a copy: there is no file it could go back to.
  EXPECT_EQ(ledger.ReleaseDeclined(edited).verdict, Verdict::kChanged);
  // The folder is named whole: the changed copy, and the copy kept with it.
  std::vector<UnsavedFile> named = FilesToName(ledger.Judge(edited));
  std::sort(named.begin(), named.end(),
            [](const UnsavedFile& a, const UnsavedFile& b) { return a.plaintextPath < b.plaintextPath; });
  ASSERT_EQ(named.size(), 2u);
  EXPECT_EQ(named[0].displayName, "b.txt");
  EXPECT_EQ(named[0].plaintextPath, edited + "/files/Reports/b.txt");
  EXPECT_EQ(named[0].reason, KeptReason::kDragChanged);
  EXPECT_EQ(named[1].plaintextPath, edited + "/files/a.txt");
  EXPECT_EQ(named[1].reason, KeptReason::kDragCopy);
  // A copy the target moved away leaves nothing to keep.
  const std::string moved = drag();
  ASSERT_EQ(::rename((moved + "/files/Reports/b.txt").c_str(), dir.Sub("b.txt").c_str()), 0);
  EXPECT_TRUE(ledger.Release(moved).removed);
  EXPECT_FALSE(Exists(moved));
  EXPECT_EQ(ReadBytes(dir.Sub("b.txt")), "b");
  const std::string added = drag();
  WriteBytes(added + "/files/Reports/c.txt", "c");
  const LedgerEntry judged = ledger.Release(added);
  EXPECT_EQ(judged.verdict, Verdict::kOtherFiles);
  EXPECT_EQ(judged.otherFiles, std::vector<std::string>{added + "/files/Reports/c.txt"});
}

// An emergency session's ledger works in the folders it made itself and in
// no other: what an earlier session left (an opened plaintext, a drag-out,
// a folder without record) is neither recorded over, marked, released nor
// listed, however the gate would judge it.
TEST_F(PlaintextLedgerTest, EmergencyLedgerTouchesOnlyTheFoldersItMade) {
  const std::string earlier = Opened();
  const std::string record = ReadBytes(earlier + "/.selvane-origin");
  const std::string drag = ledger.CreateFolder(FolderKind::kDrag);
  WriteBytes(drag + "/b.txt", "b");
  ASSERT_TRUE(ledger.RecordDrag(drag, {"b.txt"}));
  const std::string unrecorded = dir.MakeDir("temp/open-unrecorded");

  PlaintextLedger emergency(ledger.tempFolder(), probe);
  emergency.SetEmergencySession(true);
  const std::string own = emergency.CreateFolder(FolderKind::kOpened);
  ASSERT_FALSE(own.empty());
  WriteBytes(own + "/c.txt", "decoy");
  ASSERT_TRUE(emergency.RecordOpened(own, own + "/c.txt", "/docs/c (2).txt.tvo", "c (2).txt.tvo"));

  for (const std::string& other : {earlier, drag, unrecorded}) {
    SCOPED_TRACE(other);
    EXPECT_FALSE(emergency.MayTouch(other));
    EXPECT_FALSE(emergency.Release(other).removed);
    EXPECT_FALSE(emergency.ReleaseDeclined(other).removed);
  }
  FileState state;
  ASSERT_TRUE(TakeFileState(earlier + "/a.txt", &state));
  EXPECT_FALSE(emergency.MarkSaved(earlier, state));
  EXPECT_FALSE(emergency.RecordOpened(earlier, earlier + "/a.txt", "/docs/b.tvo", "b.tvo"));
  EXPECT_FALSE(emergency.RecordDrag(drag, {"b.txt"}));
  // Only its own folder is surveyed, so only its own is settled or named.
  const std::vector<LedgerEntry> seen = emergency.Survey();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].path, own);
  EXPECT_TRUE(emergency.ReleaseAll().empty());
  EXPECT_FALSE(Exists(own));
  EXPECT_EQ(ReadBytes(earlier + "/.selvane-origin"), record);
  EXPECT_EQ(ReadBytes(earlier + "/a.txt"), "written");
  EXPECT_EQ(ReadBytes(drag + "/b.txt"), "b");
  EXPECT_TRUE(Exists(unrecorded));
}

// A plaintext of an emergency session carries the mark in its record; a
// start with the real key never offers to send it back (it came from a file
// of the decoy key) nor lets its changes go: it stays and is named. An
// unchanged one goes like any other.
TEST_F(PlaintextLedgerTest, ChangedDecoyPlaintextIsKeptAtARealStartNotOffered) {
  auto emergency = std::make_unique<PlaintextLedger>(ledger.tempFolder(), probe);
  emergency->SetEmergencySession(true);
  const auto decoy = [&](const std::string& content) {
    const std::string folder = emergency->CreateFolder(FolderKind::kOpened);
    WriteBytes(folder + "/c.txt", "decoy");
    EXPECT_TRUE(emergency->RecordOpened(folder, folder + "/c.txt", "/docs/c (2).txt.tvo", "c (2).txt.tvo"));
    if (content != "decoy") WriteBytes(folder + "/c.txt", content);
    return folder;
  };
  const std::string changed = decoy("decoy, edited"), unchanged = decoy("decoy");
  emergency.reset();  // that session ended
  EXPECT_NE(ReadBytes(changed + "/.selvane-origin").find("\nsession=emergency\n"), std::string::npos);
  PlaintextRecord record;
  ASSERT_TRUE(ReadPlaintextRecord(changed, &record));
  EXPECT_TRUE(record.emergency);

  // The session of the real key (the fixture's ledger) settles at its start.
  const std::string real = Opened();
  WriteBytes(real + "/a.txt", "real, edited");
  std::vector<std::string> asked;
  const StartSettlement settled = SettleAtStart(ledger, [&](const LedgerEntry& e) {
    asked.push_back(e.path);
    return ChangedAnswer::kLoseChanges;
  });
  EXPECT_EQ(asked, std::vector<std::string>{real});
  ASSERT_EQ(settled.kept.size(), 1u);
  EXPECT_EQ(settled.kept[0].path, changed);
  const std::vector<UnsavedFile> named = FilesToName(settled.kept[0]);
  ASSERT_EQ(named.size(), 1u);
  EXPECT_EQ(named[0].plaintextPath, changed + "/c.txt");
  EXPECT_EQ(ReadBytes(changed + "/c.txt"), "decoy, edited");
  EXPECT_FALSE(Exists(unchanged));
  // A mark this program does not know makes the record untrustworthy.
  WriteBytes(changed + "/.selvane-origin",
             "encrypted=/docs/c.txt.tvo\nplaintext=c.txt\nsize=5\nmtime=17.250\nsession=other\n");
  EXPECT_FALSE(ReadPlaintextRecord(changed, &record));
}

// Start-up asks only about changed plaintexts that nothing else keeps, and
// returns everything that stays for the person to be told.
TEST_F(PlaintextLedgerTest, StartAsksAboutChangedPlaintextsAndKeepsTheRest) {
  const std::string unchanged = Opened();
  const std::string back = Opened(), lose = Opened(), keep = Opened(), beside = Opened();
  for (const std::string& f : {back, lose, keep, beside}) WriteBytes(f + "/a.txt", "edited " + f);
  WriteBytes(beside + "/b.txt", "saved as");
  std::vector<std::string> asked;
  const StartSettlement settled = SettleAtStart(ledger, [&](const LedgerEntry& e) {
    asked.push_back(e.path);
    if (e.path == back) return ChangedAnswer::kEncryptBack;
    return e.path == lose ? ChangedAnswer::kLoseChanges : ChangedAnswer::kKeep;
  });
  std::sort(asked.begin(), asked.end());
  std::vector<std::string> expectAsked{back, lose, keep};
  std::sort(expectAsked.begin(), expectAsked.end());
  EXPECT_EQ(asked, expectAsked);
  ASSERT_EQ(settled.toEncryptBack.size(), 1u);
  EXPECT_EQ(settled.toEncryptBack[0].path, back);
  std::vector<std::string> kept;
  for (const LedgerEntry& e : settled.kept) kept.push_back(e.path);
  std::sort(kept.begin(), kept.end());
  std::vector<std::string> expectKept{keep, beside};
  std::sort(expectKept.begin(), expectKept.end());
  EXPECT_EQ(kept, expectKept);
  EXPECT_FALSE(Exists(unchanged));
  EXPECT_FALSE(Exists(lose));
  EXPECT_EQ(ReadBytes(back + "/a.txt"), "edited " + back);
}

// A changed plaintext whose stick was mounted elsewhere since is put to the
// person with the encrypted file where it is now; one whose stick is not
// mounted is not put at all: it stays, named, for a later start.
TEST_F(PlaintextLedgerTest, StartNamesChangesWhereTheirStickIsNow) {
  const std::string root = mounts.deviceRoot();
  const std::string a = root + "/media/a", b = root + "/media/b";
  std::string folder;
  {
    // A session that has ended.
    PlaintextLedger opener(ledger.tempFolder(), probe);
    opener.SetMountTable(mounts.Table("at-a", {mounts.Stick("1234-ABCD", "sdb1", "8:17", a)}), root);
    folder = opener.CreateFolder(FolderKind::kOpened);
    WriteBytes(folder + "/a.txt", "abc");
    ASSERT_TRUE(opener.RecordOpened(folder, folder + "/a.txt", a + "/docs/a.txt.tvo", "a.txt.tvo"));
    WriteBytes(folder + "/a.txt", "abc, edited");
  }

  // Not mounted: nothing is asked, the change stays.
  PlaintextLedger next(ledger.tempFolder(), probe);
  next.SetMountTable(mounts.Table("none", {}), root);
  int asked = 0;
  StartSettlement settled = SettleAtStart(next, [&](const LedgerEntry&) {
    ++asked;
    return ChangedAnswer::kEncryptBack;
  });
  EXPECT_EQ(asked, 0);
  EXPECT_TRUE(settled.toEncryptBack.empty());
  ASSERT_EQ(settled.kept.size(), 1u);
  EXPECT_EQ(settled.kept[0].record.encryptedPath, a + "/docs/a.txt.tvo");
  EXPECT_EQ(ReadBytes(folder + "/a.txt"), "abc, edited");

  // Mounted at another place: asked, and sent there.
  next.SetMountTable(mounts.Table("at-b", {mounts.Stick("1234-ABCD", "sdc1", "8:33", b)}), root);
  std::string askedAbout;
  settled = SettleAtStart(next, [&](const LedgerEntry& e) {
    askedAbout = e.record.encryptedPath;
    return ChangedAnswer::kEncryptBack;
  });
  EXPECT_EQ(askedAbout, b + "/docs/a.txt.tvo");
  ASSERT_EQ(settled.toEncryptBack.size(), 1u);
  EXPECT_EQ(settled.toEncryptBack[0].record.encryptedPath, b + "/docs/a.txt.tvo");
}

// Hostile or odd states on disk, settled by the most destructive road there
// is (every changed plaintext declined in words at a start, then every
// entry released as at an Exit): nothing is deleted through a link or
// outside the temporary folder, and a folder whose record cannot be trusted
// keeps what it holds.
TEST_F(PlaintextLedgerTest, HostileStatesNeverLeadTheGateOutside) {
  const std::string temp = ledger.tempFolder();
  struct Case {
    const char* what;
    // Changes the disk; returns the files that must stay as they are.
    std::function<std::vector<std::string>(const std::string& outside)> make;
  };
  const auto record = [](const std::string& folder) { return folder + "/.selvane-origin"; };
  const Case cases[] = {
      {"the record names a plaintext above its folder",
       [&](const std::string& outside) {
         const std::string f = Opened();
         WriteBytes(record(f), "encrypted=/docs/a.txt.tvo\nlabel=a\nplaintext=../../outside/keep\nsize=4\n"
                               "mtime=1.0\n");
         return std::vector<std::string>{f + "/a.txt", outside + "/keep"};
       }},
      {"the record cut short",
       [&](const std::string&) {
         const std::string f = Opened();
         const std::string text = ReadBytes(record(f));
         WriteBytes(record(f), text.substr(0, text.size() - 5));
         return std::vector<std::string>{f + "/a.txt"};
       }},
      {"the record a link to a good record elsewhere",
       [&](const std::string& outside) {
         const std::string f = Opened();
         WriteBytes(f + "/a.txt", "changed");
         ::rename(record(f).c_str(), (outside + "/record").c_str());
         EXPECT_EQ(::symlink((outside + "/record").c_str(), record(f).c_str()), 0);
         return std::vector<std::string>{f + "/a.txt", outside + "/record"};
       }},
      {"the plaintext made a link to a file outside",
       [&](const std::string& outside) {
         const std::string f = Opened();
         ::unlink((f + "/a.txt").c_str());
         EXPECT_EQ(::symlink((outside + "/keep").c_str(), (f + "/a.txt").c_str()), 0);
         return std::vector<std::string>{outside + "/keep"};
       }},
      {"a link to a folder outside planted beside the plaintext",
       [&](const std::string& outside) {
         const std::string f = Opened();
         EXPECT_EQ(::symlink(outside.c_str(), (f + "/a.txt.d").c_str()), 0);
         return std::vector<std::string>{f + "/a.txt", outside + "/keep"};
       }},
      {"a private folder replaced by a link to a folder outside",
       [&](const std::string& outside) {
         const std::string f = Opened();
         ::unlink((f + "/a.txt").c_str());
         ::unlink(record(f).c_str());
         ::rmdir(f.c_str());
         WriteBytes(outside + "/a.txt", "written");
         EXPECT_EQ(::symlink(outside.c_str(), f.c_str()), 0);
         return std::vector<std::string>{outside + "/a.txt", outside + "/keep"};
       }},
      {"a drag copy's subfolder swapped for a link to where the copy now is",
       [&](const std::string& outside) {
         const std::string f = ledger.CreateFolder(FolderKind::kDrag);
         ::mkdir((f + "/sub").c_str(), 0700);
         WriteBytes(f + "/sub/a.txt", "copy");
         EXPECT_TRUE(ledger.RecordDrag(f, {"sub/a.txt"}));
         // Moved out whole, so the copy's size and time are still as recorded.
         EXPECT_EQ(::rename((f + "/sub").c_str(), (outside + "/sub").c_str()), 0);
         EXPECT_EQ(::symlink((outside + "/sub").c_str(), (f + "/sub").c_str()), 0);
         return std::vector<std::string>{outside + "/sub/a.txt", outside + "/keep"};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string outside = dir.MakeDir(std::string("outside-") + std::to_string(&c - cases));
    WriteBytes(outside + "/keep", "keep");
    const std::vector<std::string> stay = c.make(outside);
    std::vector<std::string> before;
    for (const std::string& path : stay) before.push_back(ReadBytes(path));
    SettleAtStart(ledger, [](const LedgerEntry&) { return ChangedAnswer::kLoseChanges; });
    ledger.ReleaseAll();
    for (std::size_t i = 0; i < stay.size(); ++i) {
      EXPECT_TRUE(Exists(stay[i])) << stay[i];
      EXPECT_EQ(ReadBytes(stay[i]), before[i]) << stay[i];
    }
    // Clear the temporary folder by hand for the next case.
    std::filesystem::remove_all(temp);
    ::mkdir(temp.c_str(), 0700);
  }
}

// Two data folders share one place when one was copied from the other after
// it was used: both list the runs from before the copy, and each its own
// runs since. One row per kind of folder in the place, judged by the copy's
// session while the original's last session runs and after it ended: a
// running session's folder is not looked at; one the original's sessions
// made since the copy is the original's for good; one from before the copy
// is either's, and the first session that judges it holds it.
TEST_F(PlaintextLedgerTest, EachDataFolderJudgesOnlyItsOwnFoldersOfEndedSessions) {
  const std::string before(32, '0'), original(32, 'a'), copy(32, 'b');
  const std::string place = ledger.tempFolder();
  const auto session = [&](const std::string& run, const std::vector<std::string>& runs) {
    auto l = std::make_unique<PlaintextLedger>(place, probe);
    l->SetMountTable(ledger.mountinfo(), ledger.deviceRoot());
    l->SetRuns(run, runs);
    return l;
  };
  const auto open = [&](PlaintextLedger& l, const std::string& content) {
    const std::string folder = l.CreateFolder(FolderKind::kOpened);
    WriteBytes(folder + "/a.txt", "written");
    EXPECT_TRUE(l.RecordOpened(folder, folder + "/a.txt", "/docs/a.txt.tvo", "a.txt.tvo"));
    if (content != "written") WriteBytes(folder + "/a.txt", content);
    return folder;
  };
  // Before the copy: one session of the original, ended.
  std::string older, olderChanged;
  {
    auto first = session(before, {before});
    older = open(*first, "written");
    olderChanged = open(*first, "edited before the copy");
  }
  EXPECT_NE(ReadBytes(older + "/.selvane-origin").find("\nrun=" + before + "\n"), std::string::npos);
  // Since: the original runs, with an unchanged and a changed plaintext and
  // a drag-out; the copy starts.
  auto running = session(original, {before, original});
  const std::string live = open(*running, "written"), liveChanged = open(*running, "edited while it runs");
  const std::string liveDrag = running->CreateFolder(FolderKind::kDrag);
  WriteBytes(liveDrag + "/b.txt", "b");
  ASSERT_TRUE(running->RecordDrag(liveDrag, {"b.txt"}));
  std::map<std::string, std::string> records;
  for (const std::string& f : {live, liveChanged, liveDrag}) records[f] = ReadBytes(f + "/.selvane-origin");

  const auto settleCopy = [&](std::vector<std::string>* asked) -> StartSettlement {
    auto copySession = session(copy, {before, copy});
    const StartSettlement settled = SettleAtStart(*copySession, [&](const LedgerEntry& e) {
      asked->push_back(e.path);
      return ChangedAnswer::kKeep;
    });
    std::vector<UnsavedFile> named;
    for (const LedgerEntry& e : settled.kept) {
      for (UnsavedFile& f : FilesToName(e)) named.push_back(f);
    }
    for (const std::string& f : {live, liveChanged, liveDrag}) {
      EXPECT_FALSE(copySession->Claim(f)) << f;
      FileState state;
      EXPECT_TRUE(TakeFileState(liveChanged + "/a.txt", &state));
      EXPECT_FALSE(copySession->MarkSaved(f, state)) << f;
      EXPECT_FALSE(copySession->Release(f).removed) << f;
      EXPECT_FALSE(copySession->ReleaseDeclined(f).removed) << f;
    }
    EXPECT_TRUE(copySession->ReleaseAll().size() >= 3u);
    for (const UnsavedFile& f : named) {
      for (const std::string& theirs : {live, liveChanged, liveDrag}) {
        EXPECT_NE(f.plaintextPath.rfind(theirs + "/", 0), 0u) << f.plaintextPath << " was named";
      }
    }
    return settled;
  };

  // While the original runs: its folders are not looked at.
  std::vector<std::string> asked;
  StartSettlement settled = settleCopy(&asked);
  EXPECT_EQ(asked, std::vector<std::string>{olderChanged});
  EXPECT_TRUE(settled.otherDataFolder.empty());
  // The folder from before the copy that went unchanged went; the changed one stays.
  EXPECT_FALSE(Exists(older));
  EXPECT_TRUE(Exists(olderChanged));

  // The original's session ends (killed, or Exit with its programs running):
  // what it made since the copy is the original's, never the copy's.
  running.reset();
  asked.clear();
  settled = settleCopy(&asked);
  EXPECT_EQ(asked, std::vector<std::string>{olderChanged});
  EXPECT_EQ(settled.otherDataFolder.size(), 3u);
  for (const std::string& f : {live, liveChanged, liveDrag}) {
    EXPECT_TRUE(Exists(f)) << f;
    EXPECT_EQ(ReadBytes(f + "/.selvane-origin"), records[f]) << f;
  }
  EXPECT_EQ(ReadBytes(liveChanged + "/a.txt"), "edited while it runs");

  // A session of the copy that holds the folder from before the copy keeps
  // the original's next session off it until it ends.
  auto copySession = session(copy, {before, copy});
  EXPECT_TRUE(copySession->Claim(olderChanged));
  auto next = session(std::string(32, 'c'), {before, original, std::string(32, 'c')});
  EXPECT_EQ(next->Judge(olderChanged).verdict, Verdict::kOtherSession);
  EXPECT_EQ(next->Judge(liveChanged).verdict, Verdict::kChanged);
  copySession.reset();
  EXPECT_EQ(next->Judge(olderChanged).verdict, Verdict::kChanged);
  // Without runs (the data folder's own temporary folder) a record of any
  // run is its own, and one of an older run without any too.
  PlaintextLedger own(place, probe);
  own.SetMountTable(ledger.mountinfo(), ledger.deviceRoot());
  next.reset();
  EXPECT_EQ(own.Judge(liveChanged).verdict, Verdict::kChanged);
}

// The lock of a running session is held by another process: the gate of
// this one leaves the folder alone until that process ends, however it
// ends. A folder the other session has just made and not yet recorded is
// kept by the no-record rule once it holds anything; an empty one goes.
TEST_F(PlaintextLedgerTest, AFolderOfASessionInAnotherProcessIsLeftAloneWhileItRuns) {
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipeFds[0]);
    PlaintextLedger other(ledger.tempFolder(), std::make_shared<FakeProbe>());
    const std::string folder = other.CreateFolder(FolderKind::kOpened);
    WriteBytes(folder + "/a.txt", "written");
    const bool recorded = other.RecordOpened(folder, folder + "/a.txt", "/docs/a.txt.tvo", "a.txt.tvo");
    const std::string said = (recorded ? folder : std::string()) + "\n";
    if (::write(pipeFds[1], said.data(), said.size()) != static_cast<ssize_t>(said.size())) ::_exit(1);
    for (;;) ::pause();
  }
  ::close(pipeFds[1]);
  std::string folder;
  char c;
  while (::read(pipeFds[0], &c, 1) == 1 && c != '\n') folder.push_back(c);
  ::close(pipeFds[0]);
  ASSERT_FALSE(folder.empty());
  const LedgerEntry seen = ledger.Release(folder);
  EXPECT_EQ(seen.verdict, Verdict::kOtherSession);
  EXPECT_TRUE(FilesToName(seen).empty());
  for (const LedgerEntry& e : ledger.ReleaseAll()) EXPECT_TRUE(FilesToName(e).empty());  // kept, named to no one
  EXPECT_TRUE(Exists(folder + "/a.txt"));
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_TRUE(ledger.Release(folder).removed);

  // Made, not yet locked or recorded (the moment between): empty, it may
  // go; with a file in it, it is kept and named.
  const std::string empty = dir.MakeDir("temp/open-justmade");
  const std::string filled = dir.MakeDir("temp/open-filled");
  WriteBytes(filled + "/a.txt", "written");
  const std::vector<LedgerEntry> kept = ledger.ReleaseAll();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].verdict, Verdict::kNoRecord);
  EXPECT_EQ(kept[0].path, filled);
  EXPECT_FALSE(Exists(empty));
}

// Field 22 of /proc/PID/stat (the start time in clock ticks), read here
// on its own: the fields after the last ')' of the name, split at blanks.
std::uint64_t StartTicksOf(pid_t pid) {
  const std::string stat = ReadBytes("/proc/" + std::to_string(pid) + "/stat");
  std::vector<std::string> fields;
  std::string field;
  for (char c : stat.substr(stat.rfind(')') + 2)) {
    if (c == ' ' || c == '\n') {
      fields.push_back(field);
      field.clear();
    } else {
      field += c;
    }
  }
  return fields.size() > 19 ? std::stoull(fields[19]) : 0;  // fields[0] is field 3 (the state)
}

// An editor that holds nothing open between saves (as most do) and runs on
// after the session that opened the file ended (Exit while it runs, or a
// kill): the record names it, and the next sessions' gate keeps its copy,
// changed or not, as a held-open one (not asked about, named at a start,
// handed to the start's watch) until it has ended; then the changed copy is
// put to the person as usual and the unchanged one goes. A process that
// merely has its id now (another start time, or another boot) is not it.
TEST_F(PlaintextLedgerTest, ACopyIsKeptWhileTheProgramThatEditsItRuns) {
  pid_t editor = 0;
  ASSERT_TRUE(platform::SpawnProcess({"sleep", "60"}, &editor));
  EditorProcess running;
  ASSERT_TRUE(IdentifyProcess(editor, &running));
  EXPECT_EQ(running.pid, editor);
  EXPECT_EQ(running.startTicks, StartTicksOf(editor));
  EXPECT_EQ(running.bootId + "\n", ReadBytes("/proc/sys/kernel/random/boot_id"));
  EditorProcess laterStart = running, otherBoot = running;
  ++laterStart.startTicks;
  otherBoot.bootId = "00000000-0000-0000-0000-000000000000";
  std::string unchanged, changed, reusedPid, earlierBoot;
  {
    PlaintextLedger ended(ledger.tempFolder(), probe);
    ended.SetMountTable(ledger.mountinfo(), ledger.deviceRoot());
    const auto open = [&](const std::vector<EditorProcess>& editors) {
      const std::string folder = ended.CreateFolder(FolderKind::kOpened);
      WriteBytes(folder + "/a.txt", "written");
      EXPECT_TRUE(ended.RecordOpened(folder, folder + "/a.txt", "/docs/a.txt.tvo", "a.txt.tvo"));
      EXPECT_TRUE(ended.RecordEditors(folder, editors));
      return folder;
    };
    unchanged = open({running});
    changed = open({laterStart, running});
    reusedPid = open({laterStart});
    earlierBoot = open({otherBoot});
    EXPECT_NE(ReadBytes(changed + "/.selvane-origin")
                  .find("editor=" + std::to_string(editor) + " " + std::to_string(running.startTicks) + " " +
                        running.bootId + "\n"),
              std::string::npos);
    WriteBytes(changed + "/a.txt", "saved by the editor");
  }  // that session ended (Exit, or a kill)
  std::vector<std::string> asked;
  const auto ask = [&](const LedgerEntry& e) {
    asked.push_back(e.path);
    return false;
  };
  {
    PlaintextLedger next(ledger.tempFolder(), probe);
    next.SetMountTable(ledger.mountinfo(), ledger.deviceRoot());
    const StartSettled settled = SettleStartedSession(next, StartSettle::kAsk, ask);
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(Exists(unchanged + "/a.txt"));
    EXPECT_EQ(ReadBytes(changed + "/a.txt"), "saved by the editor");
    EXPECT_FALSE(Exists(reusedPid));
    EXPECT_FALSE(Exists(earlierBoot));
    std::vector<std::pair<std::string, KeptReason>> named;
    for (const UnsavedFile& f : settled.named) named.push_back({f.plaintextPath, f.reason});
    std::sort(named.begin(), named.end());
    std::vector<std::pair<std::string, KeptReason>> expectNamed{{unchanged + "/a.txt", KeptReason::kWatchedEditor},
                                                                {changed + "/a.txt", KeptReason::kWatchedEditor}};
    std::sort(expectNamed.begin(), expectNamed.end());
    EXPECT_EQ(named, expectNamed);
    std::vector<std::string> watched;
    for (const LedgerEntry& e : settled.stillEdited) watched.push_back(e.path);
    std::sort(watched.begin(), watched.end());
    EXPECT_EQ(watched, (std::vector<std::string>{std::min(changed, unchanged), std::max(changed, unchanged)}));
    // Within the session too, and at its end.
    EXPECT_EQ(next.Release(unchanged).verdict, Verdict::kHeldOpen);
    EXPECT_TRUE(Exists(unchanged));
    EXPECT_TRUE(next.ReleaseAll().size() == 2u);
  }
  ::kill(editor, SIGKILL);
  ::waitpid(editor, nullptr, 0);
  PlaintextLedger after(ledger.tempFolder(), probe);
  after.SetMountTable(ledger.mountinfo(), ledger.deviceRoot());
  const StartSettled settled = SettleStartedSession(after, StartSettle::kAsk, ask);
  EXPECT_EQ(asked, std::vector<std::string>{changed});
  EXPECT_FALSE(Exists(unchanged));
  EXPECT_EQ(ReadBytes(changed + "/a.txt"), "saved by the editor");
  EXPECT_TRUE(settled.stillEdited.empty());
}

// An editor runs while any of its threads does: one whose first thread has
// ended (pthread_exit) while another goes on shows that thread's state, a
// zombie's, and is still the editor (of its session too); a real zombie, not
// yet reaped, has ended.
TEST(EditorProcessTest, AProcessRunsWhileAnyOfItsThreadsDoes) {
  const auto stateOf = [](pid_t pid) {
    const std::string text = ReadBytes("/proc/" + std::to_string(pid) + "/stat");
    const auto close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
  };
  const auto waitForZombieState = [&](pid_t pid) {
    for (int i = 0; i < 500 && stateOf(pid) != 'Z'; ++i) ::usleep(10000);
    return stateOf(pid) == 'Z';
  };
  const pid_t threaded = ::fork();
  if (threaded == 0) {
    ::setsid();
    pthread_t thread;
    if (::pthread_create(&thread, nullptr, [](void*) -> void* {
          for (;;) ::pause();
        }, nullptr) != 0) {
      ::_exit(1);
    }
    // The first thread alone ends (as pthread_exit ends it, without
    // unwinding through the test's frames).
    ::syscall(SYS_exit, 0);
  }
  ASSERT_GT(threaded, 0);
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ASSERT_GT(ended, 0);
  EXPECT_TRUE(waitForZombieState(threaded));
  EXPECT_TRUE(waitForZombieState(ended));
  EditorProcess editor;
  EXPECT_TRUE(IdentifyProcess(threaded, &editor));
  EXPECT_TRUE(EditorRuns(editor));
  EXPECT_EQ(SessionProcesses(threaded, editor.startTicks), std::vector<EditorProcess>{editor});
  EditorProcess zombie;
  EXPECT_FALSE(IdentifyProcess(ended, &zombie));
  ::kill(threaded, SIGKILL);
  ::waitpid(threaded, nullptr, 0);
  ::waitpid(ended, nullptr, 0);
  EXPECT_FALSE(EditorRuns(editor));
}

// The processes of a session are those of its id that started at or after
// the process it was made for; one of that id that started before belongs to
// an earlier session whose id came round again, and one that has ended, or
// of another session, is none of them. (A /proc of its own: stat lines as
// the kernel writes them, with a ')' in a name.)
TEST(EditorProcessTest, ASessionIsWhatStartedInItSinceItsLaunch) {
  TempDir proc;
  proc.MakeDir("sys");
  proc.MakeDir("sys/kernel");
  proc.MakeDir("sys/kernel/random");
  WriteBytes(proc.Sub("sys/kernel/random/boot_id"), "5e1f0c7a-0000-4000-8000-000000000001\n");
  struct Process {
    pid_t pid;
    char state;
    long session;
    unsigned long long startTicks;
  };
  const Process processes[] = {
      {300, 'S', 300, 5000},  // the launched program
      {301, 'R', 300, 5000},  // started in the same tick
      {302, 'S', 300, 7000},  // started later
      {303, 'S', 300, 4999},  // of the earlier session of that id
      {304, 'S', 400, 6000},  // of another session
      {305, 'Z', 300, 6000},  // ended, not yet reaped
  };
  const auto put = [&](const Process& p) {
    const std::string folder = proc.Sub(std::to_string(p.pid));
    ::mkdir(folder.c_str(), 0700);
    WriteBytes(folder + "/stat", std::to_string(p.pid) + " (ed) it) " + p.state + " 1 " + std::to_string(p.session) +
                                     " " + std::to_string(p.session) + " 0 -1 4194304 0 0 0 0 0 0 0 0 20 0 1 0 " +
                                     std::to_string(p.startTicks) + " 1000 100\n");
  };
  for (const Process& p : processes) put(p);
  const std::string boot = "5e1f0c7a-0000-4000-8000-000000000001";
  std::vector<EditorProcess> found = SessionProcesses(300, 5000, proc.path());
  std::sort(found.begin(), found.end(), [](const EditorProcess& a, const EditorProcess& b) { return a.pid < b.pid; });
  EXPECT_EQ(found, (std::vector<EditorProcess>{{300, 5000, boot}, {301, 5000, boot}, {302, 7000, boot}}));
  // A later process has the session's id (the kernel gave it out once the
  // session had no member left) and leads a session of that number: none of
  // its processes is the program's, though all started after the launch.
  put({300, 'S', 300, 8000});
  EXPECT_EQ(SessionProcesses(300, 5000, proc.path()), std::vector<EditorProcess>{});
  std::uint64_t ticks = 0;
  EXPECT_TRUE(ProcessStartTicks(305, &ticks, proc.path()));
  EXPECT_EQ(ticks, 6000u);
  EXPECT_FALSE(ProcessStartTicks(306, &ticks, proc.path()));
}

// A lock the kernel could not try (it had no memory for it) says nothing of
// who holds the folder: the gate leaves a running session's changed
// plaintext alone rather than take, offer or send it back, and no folder is
// made that this session could not lock. A file system without locks
// answers otherwise, and there each folder is judged by what it holds. (The
// other session runs in a child process, whose flock fails with the row's
// error.)
TEST_F(PlaintextLedgerTest, ALockThatCannotBeTriedIsNeverTakenForNobodys) {
  const std::string changed = Opened("written");  // the running session's
  WriteBytes(changed + "/a.txt", "edited while it runs");
  struct Row {
    int error;
    Verdict verdict;  // of the running session's folder, seen by the other
    bool madeFolder;  // the other could make a folder of its own
  };
  const Row rows[] = {
      {ENOMEM, Verdict::kOtherSession, false},
      {EOPNOTSUPP, Verdict::kChanged, true},
      {ENOLCK, Verdict::kChanged, true},
  };
  for (const Row& row : rows) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (!FailFlockWith(row.error)) ::_exit(99);
      PlaintextLedger other(ledger.tempFolder(), std::make_shared<FakeProbe>());
      const Verdict verdict = other.Judge(changed).verdict;
      const bool made = !other.CreateFolder(FolderKind::kOpened).empty();
      ::_exit(static_cast<int>(verdict) * 2 + (made ? 1 : 0));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 99) GTEST_SKIP() << "this system takes no seccomp filters";
    EXPECT_EQ(WEXITSTATUS(status) / 2, static_cast<int>(row.verdict)) << "errno " << row.error;
    EXPECT_EQ(WEXITSTATUS(status) % 2 == 1, row.madeFolder) << "errno " << row.error;
  }
  EXPECT_EQ(ReadBytes(changed + "/a.txt"), "edited while it runs");
}

// An open whose folder lock cannot be tried fails for that reason, and
// says so: the opening learns the lock's error (not a decryption failure),
// and the person reads it in words.
TEST_F(PlaintextLedgerTest, AnOpenWhoseFolderLockCannotBeTriedTellsWhy) {
  RegisterSelvaneResources();
  const std::string encrypted = dir.MakeDir("docs") + "/plan.txt.tvo";
  MakeEncryptedFile(encrypted, "plan.txt", "monday");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (!FailFlockWith(ENOMEM)) ::_exit(99);
    FakeHost host;
    CDecryptReader reader;
    DecryptContext context{&reader, TestKey(), {}, &host};
    FolderFailure why;
    const std::string plaintext = DecryptForOpening(ledger, context, encrypted, "plan.txt.tvo", &why);
    if (!plaintext.empty()) ::_exit(1);
    if (why.error != ENOMEM || !why.unsafe.empty()) ::_exit(2);
    if (ReasonText(why.error) != "The system is out of memory for it.") ::_exit(3);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 99) GTEST_SKIP() << "this system takes no seccomp filters";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Nothing is left of the try.
  EXPECT_TRUE(Names(ledger.tempFolder()).empty());
  // An error the person can act on has its sentence; any other its number
  // and the system's text.
  EXPECT_EQ(ReasonText(ENOSPC), "The disk is full.");
  EXPECT_EQ(ReasonText(EROFS), "The file system is read-only.");
  EXPECT_EQ(ReasonText(EIO), "System error " + std::to_string(EIO) + " (" + std::strerror(EIO) + ").");
}

// Why an open made no folder comes from the call that failed: an errno
// left by something before it is never shown as the reason.
TEST_F(PlaintextLedgerTest, AnOpenThatMakesNoFolderTellsItsOwnReason) {
  RegisterSelvaneResources();
  const std::string encrypted = dir.MakeDir("docs") + "/plan.txt.tvo";
  MakeEncryptedFile(encrypted, "plan.txt", "monday");
  struct Row {
    const char* what;
    std::string temp;
    int error;
  };
  const Row rows[] = {
      {"no temporary folder at all", "", ENOENT},
      {"a temporary folder that is gone", dir.Sub("gone"), ENOENT},
      {"a file in its place", dir.Sub("docs/plan.txt.tvo"), ENOTDIR},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    PlaintextLedger nowhere(row.temp, std::make_shared<FakeProbe>());
    FakeHost host;
    CDecryptReader reader;
    DecryptContext context{&reader, TestKey(), {}, &host};
    FolderFailure why;
    errno = ENOSPC;  // unrelated: left by an earlier call
    EXPECT_TRUE(DecryptForOpening(nowhere, context, encrypted, "plan.txt.tvo", &why).empty());
    EXPECT_EQ(why.error, row.error);
    EXPECT_TRUE(why.unsafe.empty());
  }
}

// In the state folder, each new private folder is made through the way to
// the temporary folder checked again: once another user can change a folder
// or link on it, no folder is made and the open names it.
TEST_F(PlaintextLedgerTest, ANewFolderIsMadeOnlyWhereNoOtherUserCanChangeTheWay) {
  const std::string state = dir.MakeDir("state");
  const std::string temp = dir.MakeDir("state/selvane/id-0");
  PlaintextLedger guarded(temp, probe);
  guarded.SetGuardedFrom(dir.path());
  struct Row {
    const char* what;
    std::function<void()> arrange;
    std::string unsafe;  // "": a folder is made
    bool needsRoot;
  };
  const Row rows[] = {
      {"a way of ours", [] {}, "", false},
      {"writable by others", [&] { ASSERT_EQ(::chmod(state.c_str(), 0777), 0); }, state, false},
      {"another user's", [&] { ASSERT_EQ(::chown(state.c_str(), 12345, -1), 0); }, state, true},
      {"replaced by a link of ours",
       [&] {
         fs::rename(state, dir.Sub("elsewhere"));
         fs::create_directory_symlink(dir.Sub("elsewhere"), state);
       },
       "", false},
      {"replaced by another user's link",
       [&] {
         fs::rename(state, dir.Sub("elsewhere"));
         fs::create_directory_symlink(dir.Sub("elsewhere"), state);
         ASSERT_EQ(::lchown(state.c_str(), 12345, -1), 0);
       },
       state, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    if (row.needsRoot && ::geteuid() != 0) continue;
    if (fs::is_symlink(state)) {  // what the row before left
      fs::remove(state);
      fs::rename(dir.Sub("elsewhere"), state);
    }
    ASSERT_EQ(::chown(state.c_str(), ::geteuid(), -1), 0);
    ASSERT_EQ(::chmod(state.c_str(), 0755), 0);
    row.arrange();
    FolderFailure why;
    const std::string made = guarded.CreateFolder(FolderKind::kOpened, &why);
    EXPECT_EQ(why.unsafe, row.unsafe);
    EXPECT_EQ(made.empty(), !row.unsafe.empty());
    if (!row.unsafe.empty()) {
      EXPECT_EQ(why.error, EPERM);
      EXPECT_TRUE(Names(temp).empty());  // through the link too: nothing made where it leads
    } else {
      EXPECT_EQ(made.rfind(temp + "/", 0), 0u);
      guarded.Release(made);
    }
  }
}

// A folder a session took from an ended one is locked while the session
// runs, and no longer: a program it started meanwhile (as it starts
// editors) does not inherit the lock, so the next session, once this one is
// killed or has ended, judges the folder and names or offers it.
TEST_F(PlaintextLedgerTest, AProgramStartedByASessionDoesNotKeepItsLocks) {
  std::string changed;
  {
    PlaintextLedger ended(ledger.tempFolder(), probe);
    changed = ended.CreateFolder(FolderKind::kOpened);
    WriteBytes(changed + "/a.txt", "written");
    ASSERT_TRUE(ended.RecordOpened(changed, changed + "/a.txt", "/docs/a.txt.tvo", "a.txt.tvo"));
    WriteBytes(changed + "/a.txt", "edited");
  }
  auto session = std::make_unique<PlaintextLedger>(ledger.tempFolder(), probe);
  ASSERT_EQ(session->Judge(changed).verdict, Verdict::kChanged);
  ASSERT_TRUE(session->MayTouch(changed));
  pid_t program = 0;
  ASSERT_TRUE(platform::SpawnProcess({"sleep", "60"}, &program));
  ASSERT_TRUE(WaitUntilItRuns(program, "sleep"));
  EXPECT_EQ(ledger.Judge(changed).verdict, Verdict::kOtherSession);
  session.reset();
  EXPECT_EQ(ledger.Judge(changed).verdict, Verdict::kChanged);
  ::kill(program, SIGKILL);
  ::waitpid(program, nullptr, 0);
}

// Sticks made from one image, mounted through FUSE (whose source names them
// all alike) or sharing their UUID: a record's file on the data folder's
// file system is reached through the data folder's own mount, never through
// the other stick's; a file of another file system in a record of an
// earlier version, which names no mount, is not written anywhere (which
// mount it came through cannot be told from a look-alike).
TEST_F(PlaintextLedgerTest, TheDataFolderOwnStickIsTheOneWrittenToWhereSticksShareTheirIdentity) {
  const std::string root = mounts.deviceRoot();
  const std::string a = root + "/media/a", b = root + "/media/b", c = root + "/media/c";
  for (const std::string& m : {a, b, c}) std::filesystem::create_directories(m + "/selv");
  const std::string fuse = mounts.Table("fuse", {"40 22 0:50 / " + a + " rw - fuse.fusefat fusefat rw",
                                                 "41 22 0:51 / " + b + " rw - fuse.fusefat fusefat rw"});
  mounts.Stick("1234-ABCD", "sdb1", "8:17", c);
  const std::string clones =
      mounts.Table("clones", {"40 22 0:50 / " + a + " rw - fuse.fusefat fusefat rw",
                              "41 22 0:51 / " + b + " rw - fuse.fusefat fusefat rw",
                              "42 22 8:17 / " + c + " rw - vfat /dev/sdb1 rw"});
  PlaintextRecord record;
  record.encryptedPath = a + "/docs/x.txt.tvo";
  record.location = LocationOf(record.encryptedPath, fuse, root);
  ASSERT_TRUE(record.location);
  EXPECT_EQ(record.location->fileSystem, "fuse.fusefat fusefat");
  PlaintextRecord onC;
  onC.encryptedPath = c + "/docs/y.txt.tvo";
  onC.location = LocationOf(onC.encryptedPath, clones, root);
  ASSERT_TRUE(onC.location);

  const struct {
    const char* what;
    const PlaintextRecord& record;
    std::string table, dataFolder;
    EncryptedWhere where;
    std::string path;
  } cases[] = {
      {"the session of stick a", record, clones, a + "/selv", EncryptedWhere::kAsRecorded, a + "/docs/x.txt.tvo"},
      {"the session of stick b", record, clones, b + "/selv", EncryptedWhere::kMoved, b + "/docs/x.txt.tvo"},
      {"stick b's session, its stick mounted only in part",
       record, mounts.Table("part", {"40 22 0:50 / " + a + " rw - fuse.fusefat fusefat rw",
                                     "41 22 0:51 /selv " + b + "/selv rw - fuse.fusefat fusefat rw"}),
       b + "/selv", EncryptedWhere::kNotMounted, a + "/docs/x.txt.tvo"},
      {"a file of another file system, no mount recorded", onC, clones, b + "/selv", EncryptedWhere::kNotMounted,
       c + "/docs/y.txt.tvo"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.what);
    const EncryptedLocation located = LocateEncrypted(row.record, row.table, root, row.dataFolder);
    EXPECT_EQ(located.where, row.where);
    EXPECT_EQ(located.path, row.path);
  }
}

// Sticks of one identity (FUSE FAT sticks share their source): a file opened
// from stick b while the data folder is on stick a is recorded with the
// mount it was reached through (that very mount: its unique id, the run of
// the system, its device and point), and goes back only through it, in any
// later session of either stick, also after a kill; while that mount is
// gone (unmounted, plugged in again, another stick at its place, a reboot)
// it is not mounted: kept, named, never written anywhere. A file of the data
// folder's own mount follows the data folder's stick, as before.
TEST_F(PlaintextLedgerTest, AChangeGoesBackOnlyThroughTheMountItsFileWasReachedThrough) {
  const std::string root = mounts.deviceRoot();
  const std::string a = root + "/media/a", b = root + "/media/b", c = root + "/media/c";
  for (const std::string& m : {a + "/selv", a + "/docs", b + "/selv", b + "/docs", c}) {
    std::filesystem::create_directories(m);
  }
  const std::optional<std::uint64_t> idOfB = platform::UniqueMountIdAt(b);
  if (!idOfB) GTEST_SKIP() << "this kernel gives mounts no unique ids";
  const std::string lineA = "40 22 0:50 / " + a + " rw - fuse.fusefat fusefat rw";
  const std::string lineB = "41 22 0:51 / " + b + " rw - fuse.fusefat fusefat rw";
  const std::string both = mounts.Table("both", {lineA, lineB});
  std::string fromB, fromA;
  {
    // The session of stick a opens a file of each stick, and is killed.
    PlaintextLedger opener(ledger.tempFolder(), probe);
    opener.SetMountTable(both, root);
    opener.SetDataFolder(a + "/selv");
    for (std::string* folder : {&fromB, &fromA}) {
      *folder = opener.CreateFolder(FolderKind::kOpened);
      WriteBytes(*folder + "/x.txt", "abc");
      SetTime(*folder + "/x.txt", 1700000000, 250);
      const std::string stick = folder == &fromB ? b : a;
      ASSERT_TRUE(opener.RecordOpened(*folder, *folder + "/x.txt", stick + "/docs/x.txt.tvo", "x.txt.tvo"));
      WriteBytes(*folder + "/x.txt", "abc, edited");
    }
  }
  const std::string head = "digest=a9993e364706816aba3e25717850c26c9cd0d89d\n"
                           "stored=3 a9993e364706816aba3e25717850c26c9cd0d89d\n"
                           "filesystem=source 20 fuse.fusefat fusefat /docs/x.txt.tvo\n";
  EXPECT_NE(ReadBytes(fromB + "/.selvane-origin")
                .find(head + "mount=" + std::to_string(*idOfB) + " " + platform::BootId() + " 0:51 " + b + "\n"),
            std::string::npos)
      << ReadBytes(fromB + "/.selvane-origin");
  EXPECT_NE(ReadBytes(fromA + "/.selvane-origin").find(head + "mount=data\n"), std::string::npos)
      << ReadBytes(fromA + "/.selvane-origin");
  PlaintextRecord recordB, recordA;
  ASSERT_TRUE(ReadPlaintextRecord(fromB, &recordB));
  ASSERT_TRUE(ReadPlaintextRecord(fromA, &recordA));
  ASSERT_TRUE(recordB.reachedThrough);
  EXPECT_FALSE(recordB.reachedThrough->dataFolderMount);
  EXPECT_EQ(recordB.reachedThrough->mountPoint, b);
  ASSERT_TRUE(recordA.reachedThrough);
  EXPECT_TRUE(recordA.reachedThrough->dataFolderMount);

  PlaintextRecord otherMount = recordB, afterReboot = recordB;
  otherMount.reachedThrough->mountId += 1;  // a new mount at b, of the same device number
  afterReboot.reachedThrough->bootId = "00000000-0000-0000-0000-000000000000";
  const std::string xOnB = b + "/docs/x.txt.tvo", xOnA = a + "/docs/x.txt.tvo", xOnC = c + "/docs/x.txt.tvo";
  const struct {
    const char* what;
    const PlaintextRecord& record;
    std::string table, dataFolder;
    EncryptedWhere where;
    std::string path;
  } cases[] = {
      {"b's file, b still mounted", recordB, both, a + "/selv", EncryptedWhere::kAsRecorded, xOnB},
      {"b's file, in a session of stick b", recordB, both, b + "/selv", EncryptedWhere::kAsRecorded, xOnB},
      {"b's file, b unmounted", recordB, mounts.Table("a", {lineA}), a + "/selv", EncryptedWhere::kNotMounted, xOnB},
      {"b's file, b plugged in again (another device)", recordB,
       mounts.Table("again", {lineA, "41 22 0:52 / " + b + " rw - fuse.fusefat fusefat rw"}), a + "/selv",
       EncryptedWhere::kNotMounted, xOnB},
      {"b's file, b plugged in again at another place", recordB,
       mounts.Table("elsewhere", {lineA, "41 22 0:51 / " + c + " rw - fuse.fusefat fusefat rw"}), a + "/selv",
       EncryptedWhere::kNotMounted, xOnB},
      {"b's file, another mount at b's place with b's device", otherMount, both, a + "/selv",
       EncryptedWhere::kNotMounted, xOnB},
      {"b's file, after a reboot", afterReboot, both, a + "/selv", EncryptedWhere::kNotMounted, xOnB},
      {"b's file, b hidden by a mount over it", recordB,
       mounts.Table("hidden", {lineA, lineB, "42 41 0:60 / " + b + " rw - tmpfs tmpfs rw"}), a + "/selv",
       EncryptedWhere::kNotMounted, xOnB},
      {"a's file, in a session of stick a", recordA, both, a + "/selv", EncryptedWhere::kAsRecorded, xOnA},
      {"a's file, in a session of a copy of stick a on b", recordA, both, b + "/selv", EncryptedWhere::kMoved, xOnB},
      {"a's file, stick a mounted elsewhere", recordA,
       mounts.Table("a-at-c", {"40 22 0:53 / " + c + " rw - fuse.fusefat fusefat rw", lineB}), c + "/selv",
       EncryptedWhere::kMoved, xOnC},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.what);
    const EncryptedLocation located = LocateEncrypted(row.record, row.table, root, row.dataFolder);
    EXPECT_EQ(located.where, row.where);
    EXPECT_EQ(located.path, row.path);
  }

  // A start after the kill while b is unmounted: b's change is neither
  // asked about nor sent anywhere; it stays, named. Once that mount is
  // listed again, it is asked about, for b.
  for (const bool mounted : {false, true}) {
    SCOPED_TRACE(mounted ? "b mounted" : "b unmounted");
    PlaintextLedger next(ledger.tempFolder(), probe);
    next.SetMountTable(mounted ? both : mounts.Table("a", {lineA}), root);
    next.SetDataFolder(a + "/selv");
    std::vector<std::string> asked;
    const StartSettlement settled = SettleAtStart(next, [&](const LedgerEntry& e) {
      asked.push_back(e.record.encryptedPath);
      return ChangedAnswer::kEncryptBack;
    });
    std::vector<std::string> sent;
    for (const LedgerEntry& e : settled.toEncryptBack) sent.push_back(e.record.encryptedPath);
    std::sort(sent.begin(), sent.end());
    const std::vector<std::string> expected = mounted ? std::vector<std::string>{xOnA, xOnB} : std::vector<std::string>{xOnA};
    EXPECT_EQ(sent, expected);
    EXPECT_EQ(asked.size(), sent.size());
    if (!mounted) ExpectKeptAndNamedAsChanged(settled, fromB + "/x.txt", xOnB);
    EXPECT_EQ(ReadBytes(fromB + "/x.txt"), "abc, edited");
  }

  // Written back (into a new file beside, too): the record keeps its mount.
  PlaintextLedger saver(ledger.tempFolder(), probe);
  saver.SetMountTable(both, root);
  saver.SetDataFolder(a + "/selv");
  ASSERT_TRUE(saver.Claim(fromB));
  FileState saved;
  ASSERT_TRUE(TakeFileState(fromB + "/x.txt", &saved));
  ASSERT_TRUE(saver.MarkSaved(fromB, saved, b + "/docs/x (changes).txt.tvo"));
  PlaintextRecord afterSave;
  ASSERT_TRUE(ReadPlaintextRecord(fromB, &afterSave));
  ASSERT_TRUE(afterSave.reachedThrough);
  EXPECT_EQ(afterSave.reachedThrough->mountId, *idOfB);
  EXPECT_EQ(LocateEncrypted(afterSave, mounts.Table("a", {lineA}), root, a + "/selv").where,
            EncryptedWhere::kNotMounted);

  // The mount travels whole (a point with spaces or a line break), and a
  // damaged one makes the record unreadable.
  PlaintextRecord odd = recordB;
  odd.reachedThrough->mountPoint = "/media/my stick\nB";
  ASSERT_TRUE(WritePlaintextRecord(fromB, odd));
  PlaintextRecord back;
  ASSERT_TRUE(ReadPlaintextRecord(fromB, &back));
  ASSERT_TRUE(back.reachedThrough);
  EXPECT_EQ(back.reachedThrough->mountPoint, "/media/my stick\nB");
  EXPECT_EQ(back.reachedThrough->mountId, *idOfB);
  EXPECT_EQ(back.reachedThrough->major, 0u);
  EXPECT_EQ(back.reachedThrough->minor, 51u);
  const std::string plain = "encrypted=/docs/a.txt.tvo\nplaintext=a.txt\nsize=3\nmtime=17.250\n";
  const std::string where = "filesystem=source 20 fuse.fusefat fusefat /docs/a.txt.tvo\n";
  for (const std::string& damaged :
       {plain + where + "mount=other\n", plain + where + "mount=12 boot 0:51\n", plain + where + "mount=12 boot 051 /b\n",
        plain + where + "mount=x boot 0:51 /b\n", plain + where + "mount=12  0:51 /b\n",
        plain + where + "mount=12 boot 0:51 b\n", plain + "mount=data\n"}) {
    SCOPED_TRACE(damaged);
    WriteBytes(fromB + "/.selvane-origin", damaged);
    EXPECT_FALSE(ReadPlaintextRecord(fromB, &back));
  }
  WriteBytes(fromB + "/.selvane-origin", plain + where + "mount=12 - 0:51 /b\n");
  ASSERT_TRUE(ReadPlaintextRecord(fromB, &back));
  EXPECT_EQ(back.reachedThrough->bootId, "");
  EXPECT_EQ(LocateEncrypted(back, both, root, a + "/selv").where, EncryptedWhere::kNotMounted);

  // One file system, two parts of it mounted (subvolumes): a file of the
  // part the data folder's mount does not hold goes back through its own.
  const std::string system = root + "/sys", home = root + "/home";
  for (const std::string& m : {system + "/selv", home + "/docs"}) std::filesystem::create_directories(m);
  mounts.Stick("5555-0000", "sdd1", "8:49", system);
  const std::string parts = mounts.Table("parts", {"50 22 8:49 /@ " + system + " rw - btrfs /dev/sdd1 rw",
                                                   "51 22 8:49 /@home " + home + " rw - btrfs /dev/sdd1 rw"});
  PlaintextLedger onParts(ledger.tempFolder(), probe);
  onParts.SetMountTable(parts, root);
  onParts.SetDataFolder(system + "/selv");
  const std::string inHome = onParts.CreateFolder(FolderKind::kOpened);
  WriteBytes(inHome + "/x.txt", "abc");
  ASSERT_TRUE(onParts.RecordOpened(inHome, inHome + "/x.txt", home + "/docs/x.txt.tvo", "x.txt.tvo"));
  ASSERT_TRUE(ReadPlaintextRecord(inHome, &back));
  const EncryptedLocation located = onParts.Locate(back);
  EXPECT_EQ(located.where, EncryptedWhere::kAsRecorded);
  EXPECT_EQ(located.path, home + "/docs/x.txt.tvo");
}

// The data folder on the local disk, a file opened from a FAT stick b (a
// file system unrelated to the data folder's): its record names the very
// mount of b, and the change goes back only while that mount is there. A
// byte copy of b (one UUID, one label) plugged in in b's place, at its path
// or at another, with b's device number or another, is never written to;
// neither is b mounted anew, nor anything after a reboot. A start (after
// Exit, or a kill) keeps such a change and names it, unasked. A record of
// an earlier version that names no mount for it is kept the same way.
TEST_F(PlaintextLedgerTest, AChangeOfAnUnrelatedFileSystemGoesBackOnlyThroughItsOwnMount) {
  const std::string root = mounts.deviceRoot();
  const std::string home = root + "/home/me", b = root + "/media/b", other = root + "/media/b1";
  for (const std::string& m : {home + "/selv", home + "/docs", b + "/docs", other}) {
    std::filesystem::create_directories(m);
  }
  const std::optional<std::uint64_t> idOfB = platform::UniqueMountIdAt(b);
  if (!idOfB) GTEST_SKIP() << "this kernel gives mounts no unique ids";
  const std::string lineB = mounts.Stick("1234-ABCD", "sdb1", "8:17", b);
  const std::string withB = mounts.Table("with-b", {lineB});
  const std::string dataFolder = home + "/selv";
  std::string fromB, fromHome;
  {
    PlaintextLedger opener(ledger.tempFolder(), probe);
    opener.SetMountTable(withB, root);
    opener.SetDataFolder(dataFolder);
    for (std::string* folder : {&fromB, &fromHome}) {
      *folder = opener.CreateFolder(FolderKind::kOpened);
      WriteBytes(*folder + "/x.txt", "abc");
      const std::string encrypted = (folder == &fromB ? b : home) + "/docs/x.txt.tvo";
      ASSERT_TRUE(opener.RecordOpened(*folder, *folder + "/x.txt", encrypted, "x.txt.tvo"));
      WriteBytes(*folder + "/x.txt", "abc, edited");
    }
  }
  EXPECT_NE(ReadBytes(fromB + "/.selvane-origin")
                .find("filesystem=uuid 9 1234-ABCD /docs/x.txt.tvo\nmount=" + std::to_string(*idOfB) + " " +
                      platform::BootId() + " 8:17 " + b + "\n"),
            std::string::npos)
      << ReadBytes(fromB + "/.selvane-origin");
  EXPECT_NE(ReadBytes(fromHome + "/.selvane-origin").find("\nmount=data\n"), std::string::npos)
      << ReadBytes(fromHome + "/.selvane-origin");
  PlaintextRecord recordB, recordHome;
  ASSERT_TRUE(ReadPlaintextRecord(fromB, &recordB));
  ASSERT_TRUE(ReadPlaintextRecord(fromHome, &recordHome));
  // The test's mount points all lie on one real mount, whose id they share:
  // a new mount in b's place is a record of another id.
  PlaintextRecord newMount = recordB, afterReboot = recordB, olderVersion = recordB;
  newMount.reachedThrough->mountId += 1;
  afterReboot.reachedThrough->bootId = "00000000-0000-0000-0000-000000000000";
  olderVersion.reachedThrough.reset();
  const std::string copyAtB = mounts.Table("copy-at-b", {lineB});
  const std::string copyAtBOtherDevice = mounts.Table("copy-at-b-sdc1", {mounts.Stick("1234-ABCD", "sdc1", "8:33", b)});
  const std::string copyElsewhere = mounts.Table("copy-elsewhere", {mounts.Stick("1234-ABCD", "sdb1", "8:17", other)});
  const std::string bGone = mounts.Table("b-gone", {});
  const std::string xOnB = b + "/docs/x.txt.tvo";
  const struct {
    const char* what;
    const PlaintextRecord& record;
    std::string table;
    EncryptedWhere where;
    std::string path;
  } cases[] = {
      {"b still mounted", recordB, withB, EncryptedWhere::kAsRecorded, xOnB},
      {"b unmounted", recordB, bGone, EncryptedWhere::kNotMounted, xOnB},
      {"b's copy at b's path, b's device number", newMount, copyAtB, EncryptedWhere::kNotMounted, xOnB},
      {"b's copy at b's path, another device", recordB, copyAtBOtherDevice, EncryptedWhere::kNotMounted, xOnB},
      {"b's copy at another path", recordB, copyElsewhere, EncryptedWhere::kNotMounted, xOnB},
      {"b's copy at another path, b's mount id taken for it", newMount, copyElsewhere, EncryptedWhere::kNotMounted,
       xOnB},
      {"after a reboot", afterReboot, withB, EncryptedWhere::kNotMounted, xOnB},
      {"a record of an earlier version, b mounted", olderVersion, withB, EncryptedWhere::kNotMounted, xOnB},
      {"a record of an earlier version, the copy elsewhere", olderVersion, copyElsewhere,
       EncryptedWhere::kNotMounted, xOnB},
      {"the data folder's own disk", recordHome, copyElsewhere, EncryptedWhere::kAsRecorded, home + "/docs/x.txt.tvo"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.what);
    const EncryptedLocation located = LocateEncrypted(row.record, row.table, root, dataFolder);
    EXPECT_EQ(located.where, row.where);
    EXPECT_EQ(located.path, row.path);
  }

  // A start after Exit (or a kill) with the copy in b's place: b's change is
  // neither asked about nor sent; it stays, named, with the file it belongs to.
  ASSERT_TRUE(WritePlaintextRecord(fromB, newMount));
  for (const std::string& table : {copyAtB, copyElsewhere}) {
    SCOPED_TRACE(table);
    PlaintextLedger next(ledger.tempFolder(), probe);
    next.SetMountTable(table, root);
    next.SetDataFolder(dataFolder);
    std::vector<std::string> asked;
    const StartSettlement settled = SettleAtStart(next, [&](const LedgerEntry& e) {
      asked.push_back(e.record.encryptedPath);
      return ChangedAnswer::kEncryptBack;
    });
    EXPECT_EQ(asked, std::vector<std::string>{home + "/docs/x.txt.tvo"});
    ExpectKeptAndNamedAsChanged(settled, fromB + "/x.txt", xOnB);
    EXPECT_EQ(ReadBytes(fromB + "/x.txt"), "abc, edited");
  }
}

// On a kernel that gives mounts no unique ids (before 6.8), a file of the
// computer's own disk still goes back while the data folder is on a stick:
// its mount is named by the attachment of the disk behind it (the disk's
// sequence number, or a fixed disk). Nothing else is taken for it: a stick
// plugged in again (a new sequence number), a stick or card without one, a
// clone at the same path, FUSE, network and memory file systems, and
// anything after a reboot are kept, as the mount that is gone.
TEST_F(PlaintextLedgerTest, OnAKernelWithoutMountIdsAChangeGoesBackToTheSameDiskAttachmentOnly) {
  KernelWithoutUniqueMountIds oldKernel;
  const std::string root = mounts.deviceRoot();
  const std::string stick = root + "/media/stick", home = root + "/home";
  std::filesystem::create_directories(stick + "/selv");
  std::filesystem::create_directories(home + "/docs");
  const std::string dataFolder = stick + "/selv";
  const std::string stickLine = "41 22 0:50 / " + stick + " rw - fuse.fusefat fusefat rw";
  platform::testing::FakeBlockDevices devices(root);
  devices.Disk(platform::testing::kSataBus, "sda", "8:0", 5);
  devices.Partition("sda", "sda2", "8:2");
  devices.Disk("pci0000:00/0000:00:17.0/ata2/host1/target1:0:0/1:0:0:0/block", "sdc", "8:32", 0);
  devices.Partition("sdc", "sdc1", "8:33");
  devices.Partition("sdc", "sdc3", "8:35");
  devices.Disk(platform::testing::kNvmeBus, "nvme0n1", "259:0", 0);
  devices.Partition("nvme0n1", "nvme0n1p1", "259:1");
  devices.Stacked("dm-0", "253:0", {"sdc3"});
  devices.Disk("pci0000:00/0000:00:17.0/ata3/host2/target2:0:0/2:0:0:0/block", "sdf", "8:80", 0);
  devices.Partition("sdf", "sdf1", "8:81");
  const std::string usbWithSequence = "pci0000:00/0000:00:14.0/usb2/2-2/2-2:1.0/host7/target7:0:0/7:0:0:0/block";
  const auto plugUsbStick = [&](std::uint64_t sequence) {
    devices.Disk(usbWithSequence, "sdd", "8:48", sequence, true);
    devices.Partition("sdd", "sdd1", "8:49");
  };
  plugUsbStick(12);
  devices.Disk(usbWithSequence, "sde", "8:64", 14, true);
  devices.Partition("sde", "sde1", "8:65");
  devices.Disk(platform::testing::kUsbBus, "sdb", "8:16", 0, true);
  devices.Partition("sdb", "sdb1", "8:17");
  const auto homeOn = [&](const std::string& device, const std::string& type, const std::string& source) {
    return "40 22 " + device + " / " + home + " rw - " + type + " " + source + " rw";
  };
  const std::string onSda2 = homeOn("8:2", "ext4", "/dev/sda2"), onSdc1 = homeOn("8:33", "ext4", "/dev/sdc1");
  const std::string onStick = homeOn("8:49", "vfat", "/dev/sdd1");
  const std::string xAtHome = home + "/docs/x.txt.tvo";
  const struct {
    const char* what;
    std::string then, now;
    std::function<void()> meanwhile;
    bool otherBoot;
    EncryptedWhere where;
  } cases[] = {
      {"a disk with a sequence number", onSda2, onSda2, {}, false, EncryptedWhere::kAsRecorded},
      {"a fixed SATA disk without one", onSdc1, onSdc1, {}, false, EncryptedWhere::kAsRecorded},
      {"a fixed NVMe disk", homeOn("259:1", "xfs", "/dev/nvme0n1p1"), homeOn("259:1", "xfs", "/dev/nvme0n1p1"), {},
       false, EncryptedWhere::kAsRecorded},
      {"LVM over a fixed disk", homeOn("253:0", "ext4", "/dev/mapper/vg-home"),
       homeOn("253:0", "ext4", "/dev/mapper/vg-home"), {}, false, EncryptedWhere::kAsRecorded},
      {"btrfs on a fixed disk", homeOn("0:41", "btrfs", "/dev/sdc1"), homeOn("0:41", "btrfs", "/dev/sdc1"), {}, false,
       EncryptedWhere::kAsRecorded},
      {"a stick with a sequence number, still in", onStick, onStick, {}, false, EncryptedWhere::kAsRecorded},
      {"that stick plugged in again", onStick, onStick, [&] { plugUsbStick(13); }, false,
       EncryptedWhere::kNotMounted},
      {"its clone in its place", onStick, homeOn("8:65", "vfat", "/dev/sde1"), {}, false,
       EncryptedWhere::kNotMounted},
      {"a stick without a sequence number", homeOn("8:17", "vfat", "/dev/sdb1"), homeOn("8:17", "vfat", "/dev/sdb1"),
       {}, false, EncryptedWhere::kNotMounted},
      {"a fixed disk's clone at its path", onSdc1, homeOn("8:81", "ext4", "/dev/sdf1"), {}, false,
       EncryptedWhere::kNotMounted},
      {"FUSE", homeOn("0:60", "fuse.sshfs", "me@host:"), homeOn("0:60", "fuse.sshfs", "me@host:"), {}, false,
       EncryptedWhere::kNotMounted},
      {"NFS", homeOn("0:61", "nfs4", "server:/home"), homeOn("0:61", "nfs4", "server:/home"), {}, false,
       EncryptedWhere::kNotMounted},
      {"tmpfs", homeOn("0:62", "tmpfs", "tmpfs"), homeOn("0:62", "tmpfs", "tmpfs"), {}, false,
       EncryptedWhere::kNotMounted},
      {"a disk with a sequence number after a reboot", onSda2, onSda2, {}, true, EncryptedWhere::kNotMounted},
      {"a fixed disk after a reboot", onSdc1, onSdc1, {}, true, EncryptedWhere::kNotMounted},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.what);
    plugUsbStick(12);
    PlaintextLedger opener(ledger.tempFolder(), probe);
    opener.SetMountTable(mounts.Table("then", {stickLine, row.then}), root);
    opener.SetDataFolder(dataFolder);
    const std::string folder = opener.CreateFolder(FolderKind::kOpened);
    WriteBytes(folder + "/x.txt", "abc");
    ASSERT_TRUE(opener.RecordOpened(folder, folder + "/x.txt", xAtHome, "x.txt.tvo"));
    PlaintextRecord record;
    ASSERT_TRUE(ReadPlaintextRecord(folder, &record));
    ASSERT_TRUE(record.reachedThrough);
    EXPECT_EQ(record.reachedThrough->mountId, 0u);
    if (row.meanwhile) row.meanwhile();
    if (row.otherBoot) record.reachedThrough->bootId = "00000000-0000-0000-0000-000000000000";
    const EncryptedLocation located = LocateEncrypted(record, mounts.Table("now", {stickLine, row.now}), root, dataFolder);
    EXPECT_EQ(located.where, row.where);
    EXPECT_EQ(located.path, xAtHome);
    std::filesystem::remove_all(folder);
  }

  // What the record holds: the disk beside the mount, read past by an
  // earlier version (which keeps the change).
  const std::string folder = ledger.CreateFolder(FolderKind::kOpened);
  WriteBytes(folder + "/x.txt", "abc");
  ledger.SetMountTable(mounts.Table("then", {stickLine, onSda2}), root);
  ledger.SetDataFolder(dataFolder);
  ASSERT_TRUE(ledger.RecordOpened(folder, folder + "/x.txt", xAtHome, "x.txt.tvo"));
  const std::string text = ReadBytes(folder + "/.selvane-origin");
  EXPECT_NE(text.find("\nmount=0 " + platform::BootId() + " 8:2 " + home + "\nattachment=8:2 5\n"), std::string::npos)
      << text;
}

// This machine's own disk, on a kernel taken for one that gives mounts no
// unique ids, with the data folder on another mount: a change of a file
// opened from the disk goes back into it (the real mount table and sysfs).
TEST_F(PlaintextLedgerTest, OnAKernelWithoutMountIdsAChangeOnThisMachinesDiskGoesBack) {
  KernelWithoutUniqueMountIds oldKernel;
  const std::string docs = dir.MakeDir("docs");
  const std::optional<platform::ListedMount> disk = platform::MountHolding(docs);
  if (!disk || !platform::AttachmentAt(disk->point)) {
    GTEST_SKIP() << "the scratch folder " << docs << " is on no disk whose attachment can be told";
  }
  // The data folder on a mount of its own (memory stands in for the stick).
  std::string stick = "/dev/shm/selv_ledger_XXXXXX";
  const std::optional<platform::ListedMount> shm = platform::MountHolding("/dev/shm");
  if (!shm || shm->point == disk->point || !::mkdtemp(stick.data())) GTEST_SKIP() << "no other mount to write in";
  struct RemovedAtTheEnd {
    std::string path;
    ~RemovedAtTheEnd() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  } removed{stick};
  const std::string dataFolder = stick + "/selv";
  std::filesystem::create_directory(dataFolder);
  PlaintextLedger session(ledger.tempFolder(), probe);
  session.SetMountTable(platform::kMountInfoPath, "/");
  session.SetDataFolder(dataFolder);
  const std::string encrypted = docs + "/x.txt.tvo";
  MakeEncryptedFile(encrypted, "x.txt", "as it was");
  FakeHost host;
  CDecryptReader reader;
  const DecryptContext context{&reader, TestKey(), {}, &host};
  const std::string plaintext = DecryptForOpening(session, context, encrypted, "x.txt.tvo");
  ASSERT_FALSE(plaintext.empty());
  PlaintextRecord record;
  ASSERT_TRUE(ReadPlaintextRecord(session.FolderOf(plaintext), &record));
  ASSERT_TRUE(record.reachedThrough && !record.reachedThrough->dataFolderMount);
  EXPECT_TRUE(record.reachedThrough->attachment);
  WriteBytes(plaintext, "as it was, edited");
  ScriptedQuestions questions;
  const EncryptBackResult r = EncryptBack(plaintext, encrypted, &host, &questions, TestKey(), docs, true,
                                          session.mountinfo(), session.deviceRoot(), session.dataFolder());
  EXPECT_EQ(r.outcome, ReencryptOutcome::kSaved);
  EXPECT_EQ(DecryptedUnder(encrypted), "as it was, edited");
}

// What the previous version kept in the place it shared between every stick
// of one file system identity and path: the start takes only what is this
// data folder's for certain (its file, through its own mount, is still
// exactly the version the copy came from) and leaves the rest, counted: a
// clone's file of the same bytes is the clone's, and a file of equal size,
// time and digest read through an earlier mount whose device is mounted no
// more may be a byte copy's as well as this stick's, so it stays too.
TEST_F(PlaintextLedgerTest, OnlyCopiesOfThisStickAreTakenFromTheSharedPlaceOfTheEarlierVersion) {
  const std::string root = mounts.deviceRoot();
  const std::string a = root + "/media/a";
  std::filesystem::create_directories(a + "/selv");
  std::filesystem::create_directories(a + "/docs");
  const std::string encrypted = a + "/docs/x.txt.tvo";
  WriteBytes(encrypted, "encrypted bytes");
  EncryptedVersion version;
  ASSERT_TRUE(TakeEncryptedVersion(encrypted, &version));
  const std::string legacy = dir.MakeDir("state/selvane/src-0123456789abcdef");
  ::chmod(legacy.c_str(), 0700);
  const auto leave = [&](const std::string& name, const EncryptedVersion& origin, const std::string& run = {}) {
    const std::string folder = dir.MakeDir("state/selvane/src-0123456789abcdef/" + name);
    WriteBytes(folder + "/x.txt", "edited");
    PlaintextRecord r{encrypted, "x.txt.tvo", "x.txt", 6, 1700000000, 0, "", origin};
    r.location = LocationOf(encrypted, mounts.Table("at-a", {"40 22 0:50 / " + a + " rw - fuse.fusefat fusefat rw"}), root);
    r.run = run;
    EXPECT_TRUE(WritePlaintextRecord(folder, r));
  };
  EncryptedVersion otherStick = version;
  otherStick.device += 1;  // the clone's file, still mounted: the same bytes, another device
  // This stick's file, or its byte copy's, read through an earlier mount:
  // another device number, no longer mounted, and another inode number.
  EncryptedVersion remounted = version;
  remounted.device += 2;
  remounted.inode += 1;
  const std::string table = mounts.Table(
      "fuse", {"40 22 0:50 / " + a + " rw - fuse.fusefat fusefat rw",
               "41 22 " + std::to_string(major(otherStick.device)) + ":" + std::to_string(minor(otherStick.device)) +
                   " / " + root + "/media/b rw - fuse.fusefat fusefat rw"});
  EncryptedVersion older = version;
  older.digest = std::string(40, 'e');
  leave("open-mine", version);
  leave("open-clone", otherStick);
  leave("open-remounted", remounted);
  leave("open-older", older);
  leave("open-unknown", {});
  leave("open-marked", version, std::string(32, 'f'));  // another data folder's start took it
  dir.MakeDir("state/selvane/src-0123456789abcdef/open-norecord");
  WriteBytes(legacy + "/open-norecord/x.txt", "edited");
  dir.MakeDir("state/selvane/src-0123456789abcdef/drag-copies");

  PlaintextLedger start(ledger.tempFolder(), probe);
  start.SetMountTable(table, root);
  start.SetDataFolder(a + "/selv");
  start.SetRuns(std::string(32, '1'), {std::string(32, '1')});
  start.SetLegacyFolder(legacy);
  EXPECT_EQ(start.AdoptLegacy(), 7u);
  EXPECT_EQ(Names(ledger.tempFolder()), (std::vector<std::string>{"open-mine"}));
  PlaintextRecord taken;
  ASSERT_TRUE(ReadPlaintextRecord(ledger.tempFolder() + "/open-mine", &taken));
  EXPECT_EQ(taken.run, std::string(32, '1'));
  EXPECT_EQ(ReadBytes(ledger.tempFolder() + "/open-mine/x.txt"), "edited");
  EXPECT_EQ(Names(legacy), (std::vector<std::string>{"drag-copies", "open-clone", "open-marked", "open-norecord",
                                                     "open-older", "open-remounted", "open-unknown"}));
  // Held by the session that took it; then its own, as any other.
  PlaintextLedger other(ledger.tempFolder(), probe);
  EXPECT_EQ(other.Judge(ledger.tempFolder() + "/open-mine").verdict, Verdict::kOtherSession);
  EXPECT_EQ(start.Judge(ledger.tempFolder() + "/open-mine").verdict, Verdict::kChanged);
  // An emergency session takes nothing.
  PlaintextLedger emergency(ledger.tempFolder(), probe);
  emergency.SetEmergencySession(true);
  emergency.SetLegacyFolder(legacy);
  EXPECT_EQ(emergency.AdoptLegacy(), 0u);
  EXPECT_EQ(Names(legacy).size(), 7u);
}

// The real check: a child process holding a file of the folder, a file held
// outside it, and a link in the folder to that outside file (never followed).
TEST(OpenFilesTest, HeldFilesAreSeenInTheProcessesDescriptors) {
  TempDir dir;
  const std::string folder = dir.MakeDir("open-x");
  dir.MakeDir("open-x/sub");
  WriteBytes(folder + "/sub/a.txt", "a");
  WriteBytes(dir.Sub("outside.txt"), "b");
  ASSERT_EQ(::symlink(dir.Sub("outside.txt").c_str(), (folder + "/link").c_str()), 0);
  ProcOpenFiles probe;
  EXPECT_FALSE(probe.AnyHeldOpen(folder));
  const auto holding = [](const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
      for (;;) ::pause();
    }
    ::close(fd);
    return pid;
  };
  const auto end = [](pid_t pid) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  };
  pid_t child = holding(dir.Sub("outside.txt"));
  EXPECT_FALSE(probe.AnyHeldOpen(folder));
  EXPECT_TRUE(FileHeldOpen(dir.Sub("outside.txt")));
  end(child);
  child = holding(folder + "/sub/a.txt");
  EXPECT_TRUE(probe.AnyHeldOpen(folder));
  EXPECT_TRUE(FileHeldOpen(folder + "/sub/a.txt"));
  end(child);
  EXPECT_FALSE(probe.AnyHeldOpen(folder));
  EXPECT_FALSE(FileHeldOpen(folder + "/sub/a.txt"));
  // A process whose first thread has ended while another runs: its
  // descriptors are listed only under the thread that runs.
  {
    const int fd = ::open((folder + "/sub/a.txt").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    child = ::fork();
    if (child == 0) {
      pthread_t thread;
      if (::pthread_create(&thread, nullptr, [](void*) -> void* {
            for (;;) ::pause();
          }, nullptr) != 0) {
        ::_exit(1);
      }
      ::syscall(SYS_exit, 0);  // the first thread alone, without unwinding the test's frames
    }
    ::close(fd);
    const std::string stat = "/proc/" + std::to_string(child) + "/stat";
    for (int i = 0; i < 500 && ReadBytes(stat).find(") Z ") == std::string::npos; ++i) ::usleep(10000);
    EXPECT_NE(ReadBytes(stat).find(") Z "), std::string::npos);
    EXPECT_TRUE(probe.AnyHeldOpen(folder));
    EXPECT_TRUE(FileHeldOpen(folder + "/sub/a.txt"));
    end(child);
  }
  // The lock a ledger holds on a folder it made is not a program holding a file.
  PlaintextLedger ledger(dir.path(), std::make_shared<ProcOpenFiles>());
  const std::string made = ledger.CreateFolder(FolderKind::kOpened);
  WriteBytes(made + "/a.txt", "a");
  EXPECT_FALSE(probe.AnyHeldOpen(made));
}

}  // namespace
}  // namespace filemanager
