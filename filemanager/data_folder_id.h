// A data folder's own identity, for where its plaintexts are kept when its
// file system cannot keep them private (FAT): a file in the data folder
// beside the lock files, ".selvane-id", that holds a random 128-bit id and
// the ids of the sessions ("runs") started on this data folder, oldest first:
//
//   id=<32 lower-case hex digits>
//   run=<32 lower-case hex digits>      (one line per run)
//
// The id names the lasting folder of plaintexts ($XDG_STATE_HOME/selvane/
// id-<id>), so two sticks made from one image, whose file systems share
// their UUID and paths, never share it; only a data folder copied from
// another after the id existed does. The runs tell those two apart: every
// record the plaintext ledger writes carries its session's run, and a record
// whose run this data folder never listed belongs to another data folder.
//
// The file is written only by a start that holds the data folder's
// single-instance lock, through a temporary name that is flushed and renamed
// (never over anything when it is made); it is read only as a regular file of
// this exact format: a link, a folder, a pipe or a damaged file is refused
// and left as it is. Plain functions, any thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace filemanager {

inline constexpr char kDataFolderIdName[] = ".selvane-id";
// The runs a data folder keeps, the latest ones: a record of a run older
// than these is kept and named as another data folder's, never lost.
inline constexpr std::size_t kMaxDataFolderRuns = 4096;

struct DataFolderId {
  std::string id;                 // 32 lower-case hexadecimal digits
  std::vector<std::string> runs;  // the runs started on the data folder, oldest first
};

// 128 random bits as 32 lower-case hexadecimal digits; "" when the system's
// random source fails.
std::string RandomHexId();

// True when text is 32 lower-case hexadecimal digits.
bool IsHexId(const std::string& text);

enum class IdFile {
  kRead,        // *id holds it
  kMissing,     // there is none
  kUnreadable,  // a link, not a regular file, too large, not of the format, or a read error
};
IdFile ReadDataFolderId(const std::string& dataFolder, DataFolderId* id);

enum class RunStart {
  kStarted,     // *id holds the identity with run as its last run, written
  kUnreadable,  // the id file is there but cannot be read (ReadDataFolderId): nothing written
  kReused,      // the file could not be written (a read-only stick, a full one): *id holds it as
                // it is and run is its last listed run, taken again
  kNotWritten,  // no identity: there is none and none could be written, or no random bytes
};
// Starts a session's run on dataFolder: reads its identity (a new one with a
// random id when there is none), draws a random run id and writes the file
// anew with that run added (the oldest dropped beyond kMaxDataFolderRuns).
// Where the file cannot be written but lists a run, that run is this
// session's too: its records stay this data folder's (whether a session
// runs is told by its folder locks, not by its run). The caller holds the
// data folder's single-instance lock.
RunStart StartDataFolderRun(const std::string& dataFolder, DataFolderId* id, std::string* run);

}  // namespace filemanager
