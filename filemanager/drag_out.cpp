#include "filemanager/drag_out.h"

namespace filemanager {

std::vector<DragItem> CollectDragItems(const std::vector<FolderRow>&, const std::string&, const unsigned char*) {
  return {};
}
std::vector<std::string> DecryptDragItems(const std::vector<DragItem>&, const std::string&, const DecryptInto&,
                                          const std::function<bool()>&) {
  return {};
}
void RemoveOldDragFolders(const std::string&) {}
void StartDragOut(CFolderListCtrl&, const std::vector<FolderRow>&, DragOutHost& host) { host.PostRefreshList(); }

}  // namespace filemanager
