// Dragging files out of a window of ours onto another program that takes
// files (a file manager, the desktop, a mail composer). The drag offers the
// file list format (text/uri-list); the files themselves are produced only
// when a drop target asks for that list, through FileDragProvider, so that
// nothing is made for a drag that is dropped nowhere.
//
// RunFileDrag is modal: it returns when the drag has ended. The toolkit's drag
// loop dispatches window events meanwhile, and the provider is called from
// inside it. Drops that our own windows received during the drag are
// delivered before RunFileDrag returns, so that a caller which marks itself
// busy for the drag still refuses them. Tests replace the drag loop with a
// function that plays the drop target (SetDragLoopForTesting); real drags
// between X clients cannot be played under a virtual display.
// User-interface thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

class wxWindow;
class wxDataObject;

namespace platform::ui {

class FileDragProvider {
 public:
  virtual ~FileDragProvider() = default;
  // A drop target asks for the files: returns the absolute paths of the files
  // and folders to hand over (empty when there is nothing). Called at most
  // once per drag; later requests get the same list.
  virtual std::vector<std::string> ProvideFiles() = 0;
};

enum class DragOutcome {
  kNone,    // dropped nowhere, or refused
  kCopied,  // the target took copies
  kMoved,   // the target reports a move (the sources are still ours to keep)
};

// Drags files from source (a shown window, normally the control the user
// started dragging on). allowMove offers a move besides the copy.
DragOutcome RunFileDrag(wxWindow* source, FileDragProvider& provider, bool allowMove);

// The data object a drag offers: the file list of provider, rendered when a
// target first asks for it. Owned by the caller.
wxDataObject* NewLazyFileData(FileDragProvider& provider);

// What a drop target receives from a data object in the file list format:
// the list as sent ("file://" URIs, percent-encoded, each ended by CR LF),
// and the local paths it names. Empty when the object offers no files.
std::string RequestUriList(wxDataObject& data);
std::vector<std::string> RequestDroppedFiles(wxDataObject& data);

// Plays the drop target instead of the toolkit's drag loop (tests); an empty
// function restores the real loop. Returns the previous one.
using DragLoop = std::function<DragOutcome(wxWindow* source, wxDataObject& data, bool allowMove)>;
DragLoop SetDragLoopForTesting(DragLoop loop);

// Keeps a top-level window above others, or lets it go back among them (a
// topmost dialog steps back while the user drags to another program).
void SetKeepAbove(wxWindow* window, bool above);

}  // namespace platform::ui
