// Window tests (under Xvfb): the question dialogs with their templates, and
// the folder list taking drops in a dialog built from the main template, with
// its questions, the status display, the stop button and busy refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <wx/arrstr.h>
#include <wx/control.h>

#include "filemanager/folder_list_ctrl.h"
#include "filemanager/operation_status.h"
#include "filemanager/question_dialogs.h"
#include "filemanager/resources/dialog_ids.h"
#include "filemanager/tests/main_dialog_support.h"
#include "filemanager/tests/test_support.h"
#include "platform/ui/app.h"
#include "platform/ui/keys.h"
#include "platform/ui/test_driver.h"

namespace filemanager {
namespace {

using namespace filemanager::testing;
using platform::Language;
using platform::ui::Notify;
using platform::ui::testing::ModalScript;
using platform::ui::testing::Probe;

// The status and list pieces of the main dialog, wired as the main dialog wires them.
class MainDialogForTest : public platform::ui::Dialog {
 public:
  // The body runs after both members are built, so list can be given the address of status. The
  // reload handler only counts its calls and lists nothing, which lets a test check how often a
  // drop asks for a reload.
  MainDialogForTest() : Dialog(IDD_SELVANE_DIALOG), status(this) {
    list.SetOwner(&status);
    list.SetKey(TestKey());
    status.SetRefreshListHandler([this] { ++reloads; });
  }
  // Declared before list, so it is constructed first and destroyed last; list is given its address
  // and must not outlive it.
  COperationStatus status;
  CFolderListCtrl list;
  int reloads = 0;

 protected:
  // The worker is set idle before UpdateStatus, so that the controls start from the idle state
  // rather than from how the template draws them.
  bool OnInitDialog() override {
    status.Worker().Set(WORKER_IDLE);
    status.UpdateStatus();
    return true;
  }
  // The status display is asked first, and only a command it does not take reaches the base class.
  // The tests' click on the stop button comes through here.
  void OnCommand(int id, Notify code) override {
    if (status.HandleCommand(id, code)) return;
    Dialog::OnCommand(id, code);
  }
  // Drops on another control are ignored. The result of the list's OnDropFiles is discarded, so a
  // refused drop shows only in what did not happen.
  void OnDropFiles(int id, const std::vector<std::string>& paths) override {
    if (id == IDC_FOLDER_LIST) list.OnDropFiles(paths);
  }
};

// One row is one run of a dialog. Its make is called inside the loop, after the row's language is
// set, so text built by make is in that language too.
struct QuestionCase {
  const char* what;
  Language lang;
  std::function<CQuestionDialog*()> make;  // a dialog with its name set
  std::string title;
  // Control ids are unique only within one dialog: 1506 is the cancel button of the create
  // question and the message of the replace question.
  int messageId;
  std::string message;
  int button;  // 0: Escape
  int expected;
};

TEST(QuestionDialogsTest, ShowTheirMessageAndReturnTheAnswerOfEachButton) {
  SELV_REQUIRE_UI();
  RegisterFileManagerResources();
  // The dialogs live outside the loop and are shown again by several rows, so the rows also check
  // that an earlier name or answer does not carry over into the next run.
  CChkLongFileName longName;
  CDirAttributeChkDlg inaccessible;
  CCreateDirDlg create;
  CDeleteFileChkDlg del;
  OverwriteDlg overwrite;
  // The name is cut to 24 characters, here a to x, and then gets "...". The dots come even after a
  // name that fits, as 'Reports...' below shows. The second argument selects the wording: 1 gives
  // "file" and 3 gives "folder".
  auto longFile = [&] { longName.SetName("abcdefghijklmnopqrstuvwxyz.txt", 1); return &longName; };
  auto longFolder = [&] { longName.SetName("Reports", 3); return &longName; };
  auto unreadable = [&] { inaccessible.SetName("Private"); return &inaccessible; };
  auto reports = [&] { create.SetName("Reports"); return &create; };
  // This question cuts the name to 20 characters and adds no dots, giving 'budget-2024-final-ve'.
  auto readOnly = [&] { del.SetName("budget-2024-final-version.xls.tvo"); return &del; };
  auto replace = [&] { overwrite.BuildReplaceQuestion("budget.xls.tvo", 0); return &overwrite; };
  const std::string createMsg = "'Reports' folder doesn't exist. Would you like to create the folder?";
  const std::string replaceMsg =
      "The folder already contains a file 'budget.xls.tvo'\n\nWould you like to replace the existing file?";
  const Language en = Language::English;
  // Ids are written as numbers, so renumbering a control in a template fails here. Titles are
  // compared exactly, including the blank at the end of "Confirm File Delete ". Escape has its own
  // result, kDialogClosed, distinct from the CONFIRM_CANCEL of the cancel button.
  const QuestionCase cases[] = {
      {"long file", en, longFile, "Confirm Continue Process", 1542, "'abcdefghijklmnopqrstuvwx...' file cannot be created.",
       1529, CONFIRM_YES},
      {"long folder", en, longFolder, "Confirm Continue Process", 1542, "'Reports...' folder cannot be created.", 1530,
       CONFIRM_ALL},
      {"long cancel", en, longFolder, "Confirm Continue Process", 1542, "'Reports...' folder cannot be created.", 1531,
       CONFIRM_CANCEL},
      {"unreadable", en, unreadable, "Confirm Continue Process", 1542, "'Private' is not accessible.", 1530, CONFIRM_ALL},
      {"create yes", en, reports, "Confirm Folder Create", 1507, createMsg, 1503, CONFIRM_YES},
      {"create all", en, reports, "Confirm Folder Create", 1507, createMsg, 1504, CONFIRM_ALL},
      {"create no", en, reports, "Confirm Folder Create", 1507, createMsg, 1505, CONFIRM_NO},
      {"create cancel", en, reports, "Confirm Folder Create", 1507, createMsg, 1506, CONFIRM_CANCEL},
      {"create escape", en, reports, "Confirm Folder Create", 1507, createMsg, 0, kDialogClosed},
      {"delete", en, readOnly, "Confirm File Delete ", 1552,
       "'budget-2024-final-ve' is read-only file. Would you like to remove it?", 1550, CONFIRM_NO},
      {"delete all", en, readOnly, "Confirm File Delete ", 1552,
       "'budget-2024-final-ve' is read-only file. Would you like to remove it?", 1549, CONFIRM_ALL},
      {"replace yes", en, replace, "Confirm File Replace", 1506, replaceMsg, 1534, CONFIRM_YES},
      {"replace all", en, replace, "Confirm File Replace", 1506, replaceMsg, 1535, CONFIRM_ALL},
      {"replace no", en, replace, "Confirm File Replace", 1506, replaceMsg, 1536, CONFIRM_NO},
      {"replace cancel", en, replace, "Confirm File Replace", 1506, replaceMsg, 1537, CONFIRM_CANCEL},
      {"replace escape", en, replace, "Confirm File Replace", 1506, replaceMsg, 0, kDialogClosed},
      {"japanese long folder", Language::Japanese, longFolder, "処理続行の確認", 1542,
       "フォルダ 'Reports...' を作成できません。", 1529, CONFIRM_YES},
      {"japanese delete", Language::Japanese, readOnly, "ファイル削除の確認", 1552,
       "ファイル 'budget-2024-final-ve' は読み取り専用ファイルです。削除しますか？", 1548, CONFIRM_YES},
  };
  for (const QuestionCase& c : cases) {
    // Must come before make and DoModal, and lasts to the end of the row.
    LanguageScope scope(c.lang);
    CQuestionDialog* dialog = c.make();
    // Filled while the dialog is open and compared after it has closed. If the step never runs
    // they stay empty, and the comparisons fail along with finished().
    std::string title, message;
    ModalScript script;
    script.Then([&] {
      Probe p = Probe::Active();
      title = p.Title();
      message = p.Text(c.messageId);
      if (c.button == 0) {
        p.Key(platform::ui::kVkEscape);
      } else {
        EXPECT_TRUE(p.Click(c.button)) << c.what;
      }
    });
    const int result = script.Run([&] { return dialog->DoModal(); });
    EXPECT_TRUE(script.finished()) << c.what;
    EXPECT_EQ(result, c.expected) << c.what;
    EXPECT_EQ(title, c.title) << c.what;
    EXPECT_EQ(message, c.message) << c.what;
  }
}

// The height of text wrapped at its spaces to width in control's font, as
// the toolkit wraps a label (a word wider than a line takes as many lines as
// it needs).
int WrappedHeight(const wxControl& control, const wxString& text, int width) {
  int lines = 0, lineHeight = 0;
  // The '\0' turns off wxSplit's escape character, so a backslash in the text stays an ordinary
  // character. An empty paragraph has no words but still counts as one line.
  for (const wxString& paragraph : wxSplit(text, '\n', '\0')) {
    int used = 0;
    ++lines;
    for (const wxString& word : wxSplit(paragraph, ' ', '\0')) {
      int w = 0, h = 0;
      // A word that follows another on its line is measured with the blank before it. When it
      // moves to a new line it is measured again without the blank.
      control.GetTextExtent(used == 0 ? word : " " + word, &w, &h);
      lineHeight = std::max(lineHeight, h);
      if (used > 0 && used + w > width) {
        ++lines;
        control.GetTextExtent(word, &w, &h);
        used = 0;
      }
      // A word wider than the line is broken inside: with w 250 and width 100 it adds two lines
      // and leaves 50 used on the last. The max keeps a width of zero from dividing by zero.
      lines += w / std::max(width, 1);
      used += w % std::max(width, 1);
    }
  }
  // No word gave a height, as with text made only of line breaks, so the font's height is taken
  // from a letter.
  if (lineHeight == 0) {
    int w = 0;
    control.GetTextExtent("X", &w, &lineHeight);
  }
  return lines * lineHeight;
}

// The replace question of a change going back names its file's folder: the
// box grows so that the message, with a folder as long as a person's real
// ones, is shown whole above the buttons, in both languages.
TEST(QuestionDialogsTest, AReplaceQuestionThatNamesAFolderShowsItWhole) {
  SELV_REQUIRE_UI();
  RegisterFileManagerResources();
  // The path has a single blank, so most of it can be wrapped only by breaking inside a word.
  const std::string folder = "/run/media/someone/STICK-BACKUP-2026/Documents/Projects/Budget planning/2026";
  // With the line that says the folder's stick was attached again, too.
  for (const auto& [language, attachedAgain] : {std::pair{Language::English, false}, std::pair{Language::Japanese, false},
                                                std::pair{Language::English, true}, std::pair{Language::Japanese, true}}) {
    SCOPED_TRACE(attachedAgain ? "attached again" : "plain");
    LanguageScope scope(language);
    OverwriteDlg overwrite;
    overwrite.BuildReplaceQuestion("budget-2026-final.xls.tvo", 1, folder, attachedAgain);
    // Geometry is copied out while the dialog is open, because its controls can be measured only
    // then.
    wxRect message;
    int textHeight = 0, clientHeight = 0;
    std::vector<wxRect> buttons;
    std::string shown;
    ModalScript script;
    script.Then([&] {
      Probe p = Probe::Active();
      auto* text = dynamic_cast<wxControl*>(p.window()->FindWindow(IDC_OVERWRITE_MESSAGE));
      ASSERT_NE(text, nullptr);
      shown = p.Text(IDC_OVERWRITE_MESSAGE);
      message = text->GetRect();
      // GetLabelText leaves out mnemonic marks, so the measured text is the text that is drawn.
      textHeight = WrappedHeight(*text, text->GetLabelText(), message.width);
      for (const int id : {IDC_OVERWRITE_YES, IDC_OVERWRITE_ALL, IDC_OVERWRITE_NO, IDC_OVERWRITE_CANCEL}) {
        buttons.push_back(p.window()->FindWindow(id)->GetRect());
      }
      clientHeight = p.ClientSize().y;
      // Comes last in the step, since the answer closes the dialog that was just measured.
      p.Click(IDC_OVERWRITE_NO);
    });
    EXPECT_EQ(script.Run([&] { return overwrite.DoModal(); }), CONFIRM_NO);
    EXPECT_TRUE(script.finished());
    EXPECT_NE(shown.find(folder), std::string::npos) << shown;
    EXPECT_LE(textHeight, message.height) << shown;
    for (const wxRect& button : buttons) {
      // GetBottom is the last row inside a rectangle: y 10 and height 50 give 59, and a button
      // right below starts at 60. Message and buttons share one parent, so their coordinates
      // compare directly.
      EXPECT_GE(button.y, message.GetBottom());
      EXPECT_LE(button.GetBottom(), clientHeight);
    }
  }
}

TEST(QuestionDialogsTest, EnterAnswersWithTheFirstButton) {
  SELV_REQUIRE_UI();
  RegisterFileManagerResources();
  CCreateDirDlg create;
  create.SetName("Data");
  ModalScript script;
  // No control is given the focus first, so Return goes to whatever the dialog itself starts with.
  // The answer is the one that button 1503 gives in the table above.
  script.Then([] { Probe::Active().Key(platform::ui::kVkReturn); });
  EXPECT_EQ(script.Run([&] { return create.DoModal(); }), CONFIRM_YES);
  EXPECT_TRUE(script.finished());
}

class FolderListTest : public ::testing::Test {
 protected:
  // The fixture's members, dialog included, are constructed before this runs. The resources are
  // therefore ready for DoModal but not yet for the dialog's constructor.
  void SetUp() override {
    SELV_REQUIRE_UI();
    RegisterFileManagerResources();
    shown = dir.MakeDir("shown");
    src = dir.MakeDir("src");
    temp = dir.MakeDir("temp");
    dialog.list.SetShownFolder(shown);
    dialog.list.SetTempFolder(temp);
  }
  // The worker goes back to idle whether or not the decryption worked, so later checks and drops
  // find it idle. An empty path means failure, and "<failed>" keeps that apart from a file whose
  // content is empty.
  std::string DecryptedContent(const std::string& path) {
    dialog.status.Worker().Set(WORKER_DECRYPTING);
    const std::string plain = dialog.list.DecryptFileTo(path);
    dialog.status.Worker().Set(WORKER_IDLE);
    return plain.empty() ? std::string("<failed>") : ReadBytes(plain);
  }

  // Declared first and so destroyed last: the dialog is gone before the folder that it works in.
  TempDir dir;
  MainDialogForTest dialog;
  std::string shown, src, temp;
};

TEST_F(FolderListTest, DropAsksBeforeReplacingShowsTheBusyLookAndRefusesASecondDrop) {
  WriteBytes(src + "/x.txt", Pattern(300000));
  WriteBytes(src + "/y.txt", "y");
  MakeEncryptedFile(shown + "/x.txt.tvo", "x.txt", "old");
  // The flags here and in After start at the opposite of what is expected, so a step that never
  // ran cannot pass for a correct look.
  struct Seen {
    std::string title, message, state;
    bool stopVisible = false, registrationEnabled = true, progressVisible = false;
  } seen;
  struct After {
    std::string state;
    bool stopVisible = true, registrationEnabled = false, progressVisible = true;
  } after;

  ModalScript script;
  script.Then([&] { EXPECT_TRUE(Probe::Active().DropFiles(IDC_FOLDER_LIST, {src + "/x.txt"})); })
      .Then([&] {
        // The replace question is open over the main dialog, which shows the busy look.
        Probe question = Probe::Active();
        seen.title = question.Title();
        seen.message = question.Text(IDC_OVERWRITE_MESSAGE);
        // The active window is the question, so the main dialog has to be probed through its own
        // window.
        Probe main(dialog.Window());
        seen.state = main.Text(IDC_STATE_TEXT);
        seen.stopVisible = main.Visible(IDC_STOP);
        seen.progressVisible = main.Visible(IDC_PROGRESS);
        seen.registrationEnabled = main.Enabled(IDC_REGISTRATION);
        // A second drop while this one runs is refused.
        main.DropFiles(IDC_FOLDER_LIST, {src + "/y.txt"});
        // Answered only after the second drop was tried, because the first drop waits in this
        // question and goes on once it is answered.
        question.Click(IDC_OVERWRITE_YES);
      })
      .Then([&] {
        Probe main = Probe::Active();
        after.state = main.Text(IDC_STATE_TEXT);
        after.stopVisible = main.Visible(IDC_STOP);
        after.progressVisible = main.Visible(IDC_PROGRESS);
        after.registrationEnabled = main.Enabled(IDC_REGISTRATION);
        main.End(platform::ui::kIdOk);
      });
  script.Run([&] { return dialog.DoModal(); });
  EXPECT_TRUE(script.finished());

  EXPECT_EQ(seen.title, "Confirm File Replace");
  EXPECT_EQ(seen.message,
            "The folder already contains a file 'x.txt.tvo'\n\nWould you like to replace the existing file?");
  EXPECT_EQ(seen.state, "Encrypting");
  EXPECT_TRUE(seen.stopVisible);
  EXPECT_TRUE(seen.progressVisible);
  EXPECT_FALSE(seen.registrationEnabled);
  EXPECT_EQ(after.state, "");
  EXPECT_FALSE(after.stopVisible);
  EXPECT_FALSE(after.progressVisible);
  EXPECT_TRUE(after.registrationEnabled);

  EXPECT_EQ(Names(shown), std::vector<std::string>{"x.txt.tvo"});  // y was refused
  // Reading back the new pattern shows that Yes replaced the content "old", not merely that a file
  // of that name exists.
  EXPECT_EQ(DecryptedContent(shown + "/x.txt.tvo"), Pattern(300000));
  // One reload for the drop that ran and none for the refused one.
  EXPECT_EQ(dialog.reloads, 1);
  EXPECT_FALSE(dialog.list.IsBusy());
}

TEST_F(FolderListTest, StopButtonEndsTheDropAndKeepsTheOldTarget) {
  // Large enough that the encryption is still running when the stop click arrives.
  WriteBytes(src + "/big", Pattern(3000000));
  MakeEncryptedFile(shown + "/big.tvo", "big", "old");
  const std::string old = ReadBytes(shown + "/big.tvo");
  std::string stateWhenStopped;
  int tries = 0;
  // Clicks the stop button from inside the chunk loop (posted closures run
  // in the one-event pass), once the drop shows its busy look.
  std::function<void()> clickStop = [&] {
    Probe main(dialog.Window());
    // The closure posts itself again while the state text is empty. The limit of 1000 tries ends
    // this if the busy look never comes; the click then happens anyway, and the check for
    // "Encrypting" fails on the empty text.
    if (main.Text(IDC_STATE_TEXT).empty() && ++tries < 1000) {
      platform::ui::PostToUi(clickStop);
      return;
    }
    stateWhenStopped = main.Text(IDC_STATE_TEXT);
    main.Click(IDC_STOP);
  };
  ModalScript script;
  script.Then([&] { Probe::Active().DropFiles(IDC_FOLDER_LIST, {src + "/big"}); })
      .Then([&] {
        // Posted rather than called, so that it runs after this step has answered the question. A
        // direct call would click stop while the question is still open.
        platform::ui::PostToUi(clickStop);
        Probe::Active().Click(IDC_OVERWRITE_YES);
      })
      .Then([&] { Probe::Active().End(platform::ui::kIdOk); });
  script.Run([&] { return dialog.DoModal(); });
  EXPECT_TRUE(script.finished());
  EXPECT_EQ(stateWhenStopped, "Encrypting");
  // The old file is alone in the folder, so the stopped drop left no partial file beside it. The
  // next check compares its encrypted bytes, which shows that it was not written again.
  EXPECT_EQ(Names(shown), std::vector<std::string>{"big.tvo"});
  EXPECT_EQ(ReadBytes(shown + "/big.tvo"), old);
  EXPECT_EQ(dialog.status.Worker().Get(), WORKER_IDLE);
  // A stopped drop also ends with one reload.
  EXPECT_EQ(dialog.reloads, 1);
}

TEST_F(FolderListTest, SetProgressTextShowsNineteenCharactersAndBusyScopeRefusesWork) {
  ModalScript script;
  std::string name;
  // No valid position, so the last check fails if the step never ran.
  int pos = -1;
  script.Then([&] {
    // 30 characters go in and the first 19, a to s, are shown.
    dialog.status.SetProgressText("abcdefghijklmnopqrstuvwxyz0123");
    // The total comes first: 1 of 3 is 33 percent, rounded down.
    dialog.status.SetProgress(3, 1);
    Probe main = Probe::Active();
    name = main.Text(IDC_FILE_NAME_TEXT);
    pos = main.Pos(IDC_PROGRESS);
    {
      CFolderListCtrl::BusyScope busy(dialog.list);
      EXPECT_TRUE(busy.held());
      // A second scope does not get hold of a busy list, and its held() is what tells the caller.
      // The drop below is refused for the same reason, although the worker itself is idle.
      CFolderListCtrl::BusyScope second(dialog.list);
      EXPECT_FALSE(second.held());
      EXPECT_FALSE(dialog.list.OnDropFiles({src}));
    }
    // The end of the block released the list, so busy lasts only as long as the scope that holds
    // it.
    EXPECT_FALSE(dialog.list.IsBusy());
    main.End(platform::ui::kIdOk);
  });
  script.Run([&] { return dialog.DoModal(); });
  EXPECT_EQ(name, "abcdefghijklmnopqrs");
  EXPECT_EQ(pos, 33);
}

}  // namespace
}  // namespace filemanager
