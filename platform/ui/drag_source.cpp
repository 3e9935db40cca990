#include "platform/ui/drag_source.h"

namespace platform::ui {

DragOutcome RunFileDrag(wxWindow*, FileDragProvider&, bool) { return DragOutcome::kNone; }
wxDataObject* NewLazyFileData(FileDragProvider&) { return nullptr; }
std::vector<std::string> RequestDroppedFiles(wxDataObject&) { return {}; }
DragLoop SetDragLoopForTesting(DragLoop loop) { return loop; }
void SetKeepAbove(wxWindow*, bool) {}

}  // namespace platform::ui
