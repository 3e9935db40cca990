// Dialog templates of the file manager, English and Japanese.
#include "filemanager/resources/resources.h"

namespace filemanager {

void RegisterFileManagerDialogs() {}

void RegisterFileManagerResources() {
  RegisterFileManagerStrings();
  RegisterFileManagerDialogs();
}

}  // namespace filemanager
