// One row of the folder list in the main dialog: what a row stands for (a
// folder, the parent-folder row "..", or an encrypted file readable under the
// FileKey), its full path and its label. The main dialog creates the rows when
// it shows a folder, owns them until the next folder is shown, and hands them
// to opening and dragging out. Plain data; used on the user-interface thread.
#pragma once

#include <string>

namespace filemanager {

// kind of a FolderRow.
enum FolderRowKind : int {
  ROW_FOLDER = 0,          // a sub-folder, or the ".." row
  ROW_ENCRYPTED_FILE = 1,  // an encrypted file of this FileKey
};

struct FolderRow {
  int kind = ROW_FOLDER;
  // Full path as the folder listing gives it, joined with "/". The ".." row
  // holds the shown folder + "/..".
  std::string path;
  // The label: the name as listed (an encrypted file keeps its ".tvo").
  std::string text;

  bool IsFolder() const { return kind == ROW_FOLDER; }
  bool IsFile() const { return kind == ROW_ENCRYPTED_FILE; }
  // The parent-folder row, which stands for no folder of its own.
  bool IsParentRow() const {
    return kind == ROW_FOLDER && path.size() >= 3 && path.compare(path.size() - 3, 3, "/..") == 0;
  }
};

}  // namespace filemanager
