// Ids of the editor's dialogs, controls and strings.
#pragma once

namespace editor {

// Dialog templates.
inline constexpr int IDD_ABOUTBOX = 100;
inline constexpr int IDD_SYMBOL_EDITOR = 102;
inline constexpr int IDD_SYMBOL_ADD = 131;

// Main dialog controls.
inline constexpr int IDC_DELETE_SCREEN = 1000;
// Control ids need to be unique within one dialog only. 1001, 1006, 1007 and 1008 occur again
// among the symbol-add dialog's ids, so a handler must know which dialog a number came from.
inline constexpr int IDC_GRID = 1001;
inline constexpr int IDC_ADD_SYMBOL = 1002;
inline constexpr int IDC_SCREEN_LIST = 1003;
inline constexpr int IDC_SCREEN_SIZE = 1006;
inline constexpr int IDC_SCREEN_NAME = 1007;
inline constexpr int IDC_DELETE_SYMBOL = 1008;
inline constexpr int IDC_AUTO_LEVEL = 1013;
inline constexpr int IDC_SAVE_SCREEN = 1014;
inline constexpr int IDC_DELETE_ALL = 1015;
// A slider's number display has the slider's id plus 1, here 1016 and 1017.
inline constexpr int IDC_BRIGHTNESS = 1016;
inline constexpr int IDC_BRIGHTNESS_TEXT = 1017;
inline constexpr int IDC_GRAYSCALE = 1018;
inline constexpr int IDC_GRAYSCALE_TEXT = 1019;
inline constexpr int IDC_SEPIA = 1020;
inline constexpr int IDC_SEPIA_TEXT = 1021;
// Sits between the sepia and soften pairs, so the slider ids do not run on in steps of 2: after
// 1020 comes 1023, and a loop over them needs a list.
inline constexpr int IDC_COUNT_TEXT = 1022;
inline constexpr int IDC_SOFTEN = 1023;
inline constexpr int IDC_SOFTEN_TEXT = 1024;

// Symbol-add dialog controls.
inline constexpr int IDC_PICTURE = 1001;
// The same number as IDC_SCREEN_SIZE of the main dialog; mixing up the two compiles, as all ids
// are plain int.
inline constexpr int IDC_VSCROLL = 1006;
inline constexpr int IDC_HSCROLL = 1007;
inline constexpr int IDC_ZOOM_IN = 1008;
inline constexpr int IDC_ZOOM_OUT = 1009;
inline constexpr int IDC_TO_GRAY = 1010;
inline constexpr int IDC_TO_SEPIA = 1011;
inline constexpr int IDC_PREVIEW = 1012;

// About box.
inline constexpr int IDC_ABOUT_ICON = 1100;

// Strings.
inline constexpr int IDS_ABOUTBOX = 101;
// The patterns in this text cover fewer kinds than NameSaysPicture knows: a WebP or HEIC file
// shows up in the open dialog through the "All Files" entry alone.
inline constexpr int IDS_OPEN_FILTER = 201;
inline constexpr int IDS_OPEN_TITLE = 202;
inline constexpr int IDS_CAPTION = 501;
inline constexpr int IDS_LACK_OF_MEMORY = 511;
inline constexpr int IDS_MEMORY_ERROR = 512;
inline constexpr int IDS_RECOVER = 513;
inline constexpr int IDS_CANCEL_EDIT = 514;
inline constexpr int IDS_SYMBOL_UPDATE_ERROR = 516;
inline constexpr int IDS_TYPE_NAME = 517;
inline constexpr int IDS_CANT_EDIT = 518;
inline constexpr int IDS_OVERWRITE = 519;
inline constexpr int IDS_SAVE_ERROR = 520;
// The question asked before deleting, not the button: that is IDC_DELETE_SYMBOL, one letter away.
// IDS_DELETE_ALL and IDS_DELETE_SCREEN have such a twin too.
inline constexpr int IDS_DELETE_SYMBOL = 522;
inline constexpr int IDS_TOO_MANY_SYMBOLS = 523;
inline constexpr int IDS_NO_FILE_NAME = 524;
inline constexpr int IDS_UNACCEPTABLE_FILE = 525;
inline constexpr int IDS_DELETE_ALL = 527;
inline constexpr int IDS_TYPE_NAME_TO_DELETE = 528;
inline constexpr int IDS_MEMORY_SUSPENDED = 529;
inline constexpr int IDS_NOT_PERMITTED = 530;
inline constexpr int IDS_DELETE_SCREEN = 531;
inline constexpr int IDS_DELETE_FAILED = 532;
// Despite its name this is a whole message and no window title. 533 to 535 match the three fields
// of ScreenWarnings, in the same order.
inline constexpr int IDS_WARN_TITLE = 533;
// The texts of 533 to 535 have their limits written out (25, 100 and 16), so a change of the rules
// in screen_rules must be carried over to both languages.
inline constexpr int IDS_WARN_SCREENS = 534;
inline constexpr int IDS_WARN_SYMBOLS = 535;
inline constexpr int IDS_LOAD_FAILED = 536;
// Pictures that could not be added, and why.
inline constexpr int IDS_PICTURE_NOT_ADDED = 551;
// Takes one value, the finished list; IDS_SKIPPED_LINE takes two, and IDS_SKIPPED_MORE takes the
// count already turned into text.
inline constexpr int IDS_PICTURES_SKIPPED = 552;
inline constexpr int IDS_SKIPPED_LINE = 553;
inline constexpr int IDS_SKIPPED_MORE = 554;
inline constexpr int IDS_REASON_UNREADABLE = 555;
inline constexpr int IDS_REASON_UNSUPPORTED = 556;
inline constexpr int IDS_REASON_NO_MEMORY = 557;
// The numbers do not follow the order of the lines here: 537 stands after 557. Check a new number
// against the whole block of strings.
inline constexpr int IDS_ALREADY_RUNNING = 537;
inline constexpr int IDS_NO_INSTANCE_LOCK = 558;
inline constexpr int IDS_RECOVERY_NOT_WRITTEN = 559;
// Belongs to kReadNotAPicture, the editor's own code, whereas 555 to 557 put the image library's
// codes into words.
inline constexpr int IDS_REASON_NOT_A_PICTURE = 560;

}  // namespace editor
