// String ids of the file manager's string table (resources/strings.cpp).
#pragma once

namespace filemanager {

enum StringId : int {
  IDS_ABOUTBOX = 101,                // system menu item of the about box
  IDS_ENV_BROKEN = 2002,
  IDS_ALREADY_RUNNING = 2003,
  IDS_FILE_QUOTE = 2005,             // "file '" (question pieces 2005 to 2012)
  IDS_FOLDER_QUOTE = 2006,
  IDS_READONLY_REMOVE = 2007,
  IDS_NOT_ACCESSIBLE = 2008,
  IDS_FOLDER_NOT_EXIST = 2009,
  IDS_READONLY_FILE = 2010,
  IDS_REPLACE_READONLY = 2011,
  IDS_REPLACE_FILE = 2012,
  IDS_SAME_FOLDER = 2013,
  IDS_LINK_NOT_FOUND = 2014,
  IDS_PLAINTEXT_IN_USE = 2015,       // %s: the folder the plaintexts stay in
  IDS_CAPTION = 2016,                // caption of every message box: the product name
  IDS_FOLDER_NOT_ACCESSIBLE = 2017,
  IDS_CANNOT_CREATE = 2018,
  IDS_STATE_ENCRYPTING = 2023,
  IDS_STATE_DECRYPTING = 2024,
  IDS_DECRYPT_FAILED = 2025,
  IDS_BEING_EDITED = 2026,
  IDS_WRITE_FAILED = 2028,
  IDS_READ_FAILED = 2029,
  IDS_HELP_FILE = 2030,
  IDS_SAVE_FOLDER_FAILED = 2033,
  IDS_TEMP_FOLDER_FAILED = 2034,
  IDS_REPLACE_QUESTION = 2035,
  IDS_FILE_CANNOT_CREATE = 2037,
  IDS_FOLDER_CANNOT_CREATE = 2038,
  IDS_NOT_REPLACED_OTHER_KEY = 2039,  // "'" + name + text: an existing file not of this key
  IDS_PLAINTEXT_IS_PROGRAM = 2040,    // "'" + name + text: a plaintext that is a program
  IDS_LOCKED_OUT = 2041,              // the registration was deleted after a lock-out
  IDS_HELP_NOT_SHOWN = 2042,          // %s: the help page no browser could show
  IDS_HELP_MISSING = 2043,            // %s: the help page's name
  IDS_NO_PROGRAM_FOR_FILE = 2044,     // %s: the file's name, then %s: the folder of its plaintext
  IDS_RECOVER_QUESTION = 2045,        // %s: the file's name, then %s: its folder
  IDS_DATA_FOLDER_IN_USE = 2047,      // start-up: the record's lock is held by another program
  IDS_DECRYPT_DAMAGED = 2046,         // "'" + name + text: a file that cannot decrypt at all
  IDS_DEST_IS_LINK = 2048,            // "'" + name + text: a destination sub-folder that is a link
  IDS_ENCRYPT_BACK_FAILED = 2100,     // %s: file's name, its folder, the reason, the kept plaintext
  IDS_NO_INSTANCE_LOCK = 2090,        // start-up: the data folder's lock cannot be taken at all
  IDS_EARLIER_PLAINTEXT_FOLDER = 2091,  // %s: the runtime folder an earlier version used, then %s: the new one
  IDS_DATA_FOLDER_ID_UNREADABLE = 2092,   // start-up; %s: the data folder's identity file, %s: the folder of places
  IDS_LEGACY_PLAINTEXT_FOLDER = 2093,     // %s: the folder shared by an earlier version, then %s: the new one
  IDS_KEPT_FOR_OTHER_DATA_FOLDER = 2094,  // %s: the folder of plaintexts another data folder shares
  IDS_SESSION_OWN_PLACE = 2095,           // start-up; %s: the identity file that cannot be written, %s: the folder
  IDS_PLAINTEXT_IN_USE_SESSION = 2096,    // 2015 in a session's own folder; %s: that folder
  IDS_UNSAVED_TAIL_SESSION = 2097,        // 2061 in a session's own folder; %s: that folder
  IDS_SESSION_FOLDERS_LEFT = 2098,        // start-up; %s: session folders left, one a line
  IDS_OPEN_FOLDER_FAILED = 2099,          // opening; %s: the file's name, %s: the folder, %s: the reason
  // Reasons of a failed file operation, named in messages (ReasonText).
  IDS_REASON_DISK_FULL = 2101,
  IDS_REASON_READ_ONLY = 2102,
  IDS_REASON_NO_PERMISSION = 2103,
  IDS_REASON_NO_MEMORY = 2104,
  IDS_REASON_NO_FOLDER = 2105,
  IDS_REASON_TOO_MANY_FILES = 2106,
  IDS_REASON_OTHER = 2107,                // %s: the error's number, %s: the system's text for it
  IDS_REASON_UNSAFE_PLACE = 2110,         // %s: the folder another user can change, %s: why (2113 to 2116)
  IDS_STATE_PLACE_UNSAFE = 2111,          // start-up; %s: where plaintexts go, %s: the folder another user can
                                          // change, %s: why (2113 to 2116)
  // Why another user can change a folder on the way (UnsafeReasonText).
  IDS_UNSAFE_OWNER = 2113,
  IDS_UNSAFE_WRITABLE = 2114,
  IDS_UNSAFE_LINK = 2115,
  IDS_UNSAFE_ANY = 2116,                  // when it has changed since it was refused
  IDS_FOLDER_NOT_ANSWERING = 2120,        // %s: a folder whose file system does not answer
  IDS_READING_FOLDER = 2121,              // state text while a folder takes longer than a moment to read
  IDS_REASON_NOT_ITS_DISK = 2112,         // reason in 2100's text; %s: the encrypted file's path
  // Versions: what goes back never replaces a version it did not come from.
  IDS_SAVED_BESIDE_NEWER = 2070,      // %s: the encrypted file, then %s: the new file beside it
  IDS_SAVED_BESIDE_OTHER_KEY = 2071,  // %s: the encrypted file, then %s: the new file beside it
  IDS_CHANGES_OF = 2072,              // the part of a beside file's name; %s: date and time
  IDS_CHANGES_QUESTION = 2073,        // start-up; %s: the encrypted file's name, then %s: its folder
  IDS_CHANGES_QUESTION_BESIDE = 2074, // the same when the encrypted file is not the version opened
  IDS_LOCKED_OUT_KEPT = 2075,         // added to 2041; %s: the temporary folder
  IDS_KEPT_COPY_QUESTION = 2076,      // opening; %s: the file's name, %s: where the copy is, %s: 2077 or ""
  IDS_KEPT_COPY_CHANGED = 2077,       // the copy holds changes not encrypted back
  IDS_REPLACE_IN_FOLDER = 2078,       // the replace question's first line; %s: the folder of the file
  IDS_REPLACE_ATTACHED_AGAIN = 2079,  // the replace question's line after 2078: the folder's disk came back
};

}  // namespace filemanager
