// What a file system can hold: whether the Unix modes it reports are its own
// (ext4, tmpfs, btrfs, ...) or made up by the mount (FAT and exFAT report the
// mount's umask for every file, FUSE and network file systems whatever their
// server says). Plaintexts may only be kept where private modes really hold,
// and execute bits only mean something where modes are kept.
//
// Plain functions, any thread.
#pragma once

#include <string>

namespace platform {

// True when a file system of this statfs type keeps the modes set on its
// files. False for FAT (msdos, vfat), exFAT, NTFS, FUSE (which exFAT and NTFS
// sticks are mostly mounted through), SMB/CIFS, ISO 9660, UDF, HFS, HPFS and
// the virtual machines' shared folders; true for every other type.
bool FileSystemTypeKeepsModes(unsigned long type);

// FileSystemTypeKeepsModes for the file system that holds path (links
// followed). True when the type cannot be learned: the modes are then judged
// by what they say.
bool FileSystemKeepsModes(const std::string& path);

// True when folder is on a file system of a kind that keeps modes and a file
// made in it takes two different modes set on it exactly (0600, then 0640):
// a mount that reports one made-up mode for everything fails. The probe file
// is created exclusively under a random name, never through a link, and
// removed. False when no probe file can be made.
bool ModesHoldIn(const std::string& folder);

}  // namespace platform
