// Resources of the main dialog and the about box that are registered with
// the shared tables (resources/main_dialog_template.cpp): the main dialog's
// template 102, the about box's template 100 and the texts they add.
#pragma once

namespace filemanager {

enum MainDialogResourceId : int {
  IDD_ABOUTBOX = 100,
  IDC_ABOUT_ICON = 1601,
  IDC_ABOUT_VERSION = 1602,
  IDC_ABOUT_LINE = 1603,
  // String ids (the shared table ends below 2060).
  IDS_UNSAVED_HEAD = 2060,  // first line of the shut-down message about what is kept
  IDS_UNSAVED_TAIL = 2061,  // last part: where the plaintexts are kept
  IDS_ABOUT_CAPTION = 2062,
  IDS_KEPT_AT_START_HEAD = 2063,  // first line of the start-up message about what earlier runs left
  IDS_KEPT_AT_START_TAIL = 2064,  // its last part: where they are
};

// Registers template 102, template 100 and the strings above (part of
// RegisterFileManagerResources).
void RegisterMainDialogResources();

}  // namespace filemanager
