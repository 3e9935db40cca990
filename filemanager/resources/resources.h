// The file manager's resources: its string table and dialog templates, as data
// registered with the window layer once at start-up (and by tests) before any
// text is loaded or dialog shown.
#pragma once

namespace filemanager {

void RegisterFileManagerStrings();
// The dialog templates (question dialogs), English and Japanese.
void RegisterFileManagerDialogs();
// Both of the above.
void RegisterFileManagerResources();

}  // namespace filemanager
