// Template and control ids of the file manager's dialogs (resources/dialogs.cpp).
#pragma once

namespace filemanager {

// Template and control ids of the question dialogs.
enum QuestionDialogId : int {
  IDD_LONG_NAME = 175,
  IDD_INACCESSIBLE = 133,
  IDD_CREATE_DIR = 134,
  IDD_OVERWRITE = 135,
  IDD_DELETE_FILE = 138,
  IDC_QUESTION_ICON = 140,   // the question icon at the top left
  IDC_CONTINUE = 1529,       // long name / inaccessible
  IDC_CONTINUE_ALL = 1530,
  IDC_CONTINUE_CANCEL = 1531,
  IDC_CONTINUE_TEXT = 1532,  // the fixed text below the message
  IDC_CONTINUE_MESSAGE = 1542,
  IDC_CREATE_YES = 1503,
  IDC_CREATE_ALL = 1504,
  IDC_CREATE_NO = 1505,
  IDC_CREATE_CANCEL = 1506,
  IDC_CREATE_MESSAGE = 1507,
  IDC_DELETE_YES = 1548,
  IDC_DELETE_ALL = 1549,
  IDC_DELETE_NO = 1550,
  IDC_DELETE_CANCEL = 1551,
  IDC_DELETE_MESSAGE = 1552,
  IDC_OVERWRITE_MESSAGE = 1506,
  IDC_OVERWRITE_YES = 1534,
  IDC_OVERWRITE_ALL = 1535,
  IDC_OVERWRITE_NO = 1536,
  IDC_OVERWRITE_CANCEL = 1537,
};

// The main dialog.
enum MainDialogId : int {
  IDD_SELVANE_DIALOG = 102,
  IDC_REGISTRATION = 1000,
  IDC_FOLDER_LIST = 1501,
  IDC_PATH_EDIT = 1502,
  IDC_EXIT = 1520,
  IDC_FOLDER_UP = 1521,
  IDC_PROGRESS = 1544,
  IDC_STOP = 1545,
  IDC_FILE_NAME_TEXT = 1546,
  IDC_STATE_TEXT = 1547,
  IDC_HELP = 57670,
};

}  // namespace filemanager
