// The editor's resources: its string table and dialog templates, registered
// with the window layer once at start-up (and by tests).
#pragma once

namespace editor {

void RegisterEditorStrings();
void RegisterEditorDialogs();
// Both of the above.
void RegisterEditorResources();

}  // namespace editor
