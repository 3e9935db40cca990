// What the main dialog shows of a folder, and the path rules of its
// navigation, without any window: which entries become rows of the folder
// list (its sub-folders and the encrypted files that read under the FileKey),
// how ".." and the folder-up button move, the deletion of selected encrypted
// files with its read-only question, and the name an encrypted file's icon
// is chosen for.
//
// Plain functions over the file system; no state. The main dialog calls them
// on the user-interface thread; tests and the listing benchmark call them
// directly.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "filemanager/folder_row.h"

namespace filemanager {

// The rows of a folder in display order: the ".." row (except at the top
// folder "/"), then the sub-folders, then the encrypted files readable under
// key (32 bytes), each group sorted by name (ASCII case aside). Hidden or
// system entries are left out, and so is everything that is not a real folder
// or a regular file (links, pipes, sockets, devices): such an entry is never
// opened, so a pipe cannot make the listing wait. Only the first bytes of
// each regular file are read. An unreadable folder gives no rows but "..".
// Row paths are folder + "/" + name ("/" + name at the top folder); the ".."
// row's path is folder + "/..". An entry on which another file system is
// mounted is a folder row by the mount table alone: that file system is never
// asked. progress, when given, is called while the folder's entries are read
// and examined, once they all are, and after every few dozen files' headers
// (a read that goes on answering), on the calling thread.
std::vector<FolderRow> ListFolderRows(const std::string& folder, const unsigned char* key,
                                      const std::function<void()>& progress = {});

// A row's label as the list shows it: a label of more than maxChars
// characters is cut in its middle with "…", so that its beginning and its
// ending (the file type) stay visible; shorter labels are returned whole.
std::string ShortLabel(const std::string& label, std::size_t maxChars = 28);

// folder + "/" + name, without doubling the "/" of the top folder.
std::string JoinPath(const std::string& folder, const std::string& name);

// The folder a ".." path stands for: the last two components removed
// ("/a/b/.." gives "/a", "/a/.." gives "/"). Any other path is returned as it is.
std::string ResolveParentRow(const std::string& path);

// One level up: the path cut at its last "/" ("/a/b" gives "/a", "/a" gives
// "/"). The top folder "/" and a path without "/" stay as they are.
std::string ParentFolder(const std::string& path);

// True for the top folder "/", where there is no ".." row and the folder-up
// button is disabled.
bool IsTopFolder(const std::string& path);

// The folder to show for a request: a ".." path is resolved; a folder that
// no longer exists is replaced by its parent (one level only) and *fellBack
// is set, so that the caller re-arms the folder watch.
std::string FolderToShow(const std::string& requested, bool* fellBack);

// The name the user sees for an encrypted file's label: the label without a
// real ".tvo" ending ("notes.txt.tvo" gives "notes.txt"; "a.tvox" and ".tvo"
// stay as they are).
std::string PlainNameOfLabel(const std::string& label);

// True for the name under which a replacing write keeps a new encrypted file
// until it is complete ("." + name + "." + 12 hexadecimal digits + ".tmp",
// see platform::ReplacingFile). What an interrupted replace left under such a
// name is never a whole file: it is neither listed nor dragged out.
bool IsReplaceTemporaryName(const std::string& name);

// Answers of the read-only question of a deletion (ConfirmResult values); any
// other value ends the whole deletion.
using DeleteQuestion = std::function<int(const std::string& label)>;

// Deletes the encrypted files among rows (folder rows are passed over),
// processing them from the last to the first. A file that is read-only, or
// whose attributes cannot be read, is first asked about (unless "Delete All"
// was answered earlier in this call): CONFIRM_YES and CONFIRM_ALL clear its
// attributes, CONFIRM_NO skips it, anything else skips it and ends the
// deletion. Returns the indices (into rows) of the files really deleted, in
// the order they were deleted; a row whose file could not be removed is not
// among them. Never removes a folder.
std::vector<int> DeleteEncryptedFiles(const std::vector<FolderRow>& rows, const DeleteQuestion& ask);

}  // namespace filemanager
