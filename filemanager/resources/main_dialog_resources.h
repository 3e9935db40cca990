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
  // Why a file named in those lists is kept (one per KeptReason).
  IDS_KEPT_CHANGED = 2080,
  IDS_KEPT_PLAINTEXT_UNCHANGED = 2081,
  IDS_KEPT_HELD_OPEN = 2082,
  IDS_KEPT_SAVED_BESIDE = 2083,
  IDS_KEPT_STORED_COPY = 2084,
  IDS_KEPT_DRAG_CHANGED = 2085,
  IDS_KEPT_DRAG_COPY = 2086,
  IDS_KEPT_DRAG_CUT_OFF = 2087,
  IDS_KEPT_NO_RECORD = 2088,
  IDS_KEPT_MADE_BY_PROGRAM = 2089,
  IDS_KEPT_WATCHED_EDITOR = 2108,
};

// Registers template 102, template 100 and the strings above (part of
// RegisterFileManagerResources).
void RegisterMainDialogResources();

}  // namespace filemanager
