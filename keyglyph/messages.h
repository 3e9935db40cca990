// Texts and message boxes of the KeyGlyph engine. Every text comes from the
// engine's string table by id (English and Japanese; see resources/strings.cpp),
// and every box goes through platform::ui::ShowMessageBox, so that tests can
// answer boxes with a recorder. Engine thread only.
#pragma once

#include <string>

#include "platform/ui/message_box.h"

class wxWindow;

// Ids of the engine's string table.
enum KgStringId : int {
  IDS_KG_DATA_FAILED_RETRY = 5032,   // "Failed to get the data.  Try it again."
  IDS_KG_ILLEGITIMATE = 5039,
  IDS_KG_CHOOSE_AT_LEAST_2 = 5040,
  IDS_KG_CHOOSE_UP_TO_8 = 5041,
  IDS_KG_CHOOSE_UP_TO_18 = 5042,
  IDS_KG_CHOOSE_UP_TO_32 = 5043,
  IDS_KG_NO_MATCH = 5045,
  IDS_KG_SECOND_ROUND_DIFFERS = 5046,
  IDS_KG_CHOOSE_ONE = 5047,
  IDS_KG_CHOOSE_OTHER_THAN_KEYGLYPHS = 5048,
  IDS_KG_EMERGENCY_ALREADY_CHOSEN = 5049,
  IDS_KG_AT_MOST_100 = 5050,
  IDS_KG_NO_SCREENS = 5051,
  IDS_KG_SCREEN_NOT_FOUND = 5052,
  IDS_KG_SCREEN_NAME_ALTERED = 5053,
  IDS_KG_SCREEN_ALTERED = 5054,
  IDS_KG_BITMAP_LOAD_FAILED = 5056,
  IDS_KG_SAVE_FAILED = 5060,
  IDS_KG_SYMBOL_FAILED = 5062,
  IDS_KG_UNKNOWN_ERROR = 5063,
  IDS_KG_DATA_FAILED_DISK = 5065,
  IDS_KG_ENVIRONMENT_BROKEN = 5066,
  IDS_KG_HOOK_FAILED = 5079,
  IDS_KG_INPUT = 5084,
  IDS_KG_REINPUT = 5085,
  IDS_KG_PRESS_KEYGLYPHS = 5086,
  IDS_KG_REGISTER_EMERGENCY = 5087,
  IDS_KG_TITLE_VERIFY = 5088,
  IDS_KG_TITLE_REGISTER = 5089,
  IDS_KG_TITLE_EMERGENCY = 5090,
  IDS_KG_GRID_4X4 = 5091,
  IDS_KG_GRID_6X6 = 5092,
  IDS_KG_GRID_8X8 = 5093,
  IDS_KG_FIXED = 5094,
  IDS_KG_RANDOM = 5095,
  IDS_KG_1_TIME = 5096,
  IDS_KG_2_TIMES = 5097,  // 5097 to 5104: "2 times" to "9 times"
  IDS_KG_9_TIMES = 5104,
  IDS_KG_5_TIMES = 5100,
  IDS_KG_10_TIMES = 5105,
  IDS_KG_20_TIMES = 5106,
  IDS_KG_YES = 5107,
  IDS_KG_NO = 5108,
  IDS_KG_TOO_FEW_SYMBOLS = 5109,  // contains %d: the screen's symbol count
  IDS_KG_HELP_FILE = 5110,
  IDS_KG_HELP_TOPIC = 5111,
  IDS_KG_SYMBOLS_NEEDED = 5125,  // follows 5109; three %d: cells per side twice, then the symbols needed
  IDS_KG_RECORD_NOT_WRITABLE = 5126,  // %s: the record folder
  IDS_KG_ATTEMPT_NOT_RECORDED = 5127,  // follows 5045; %s: the record folder
};

// Adds the engine's strings to the program's string table (idempotent).
void RegisterKeyGlyphStrings();

// The text of a string id in the current language ("" for an unknown id).
std::string KgString(int id);

// The text of a string id with "%s" (its first one) replaced by field.
std::string KgStringWith(int id, const std::string& field);

// Shows a message box with the text of textId and, when captionId is not 0, the
// caption of captionId (no caption otherwise). Returns the box's result.
int ShowKgMessage(wxWindow* owner, int textId, int captionId, platform::ui::MbIcon icon,
                  platform::ui::MbButtons buttons = platform::ui::MbButtons::Ok,
                  bool topmost = false);
// The same with a text already made (e.g. 5109 with its count filled in).
int ShowKgMessageText(wxWindow* owner, const std::string& text, int captionId,
                      platform::ui::MbIcon icon,
                      platform::ui::MbButtons buttons = platform::ui::MbButtons::Ok,
                      bool topmost = false);
