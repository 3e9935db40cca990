// The editor's main dialog (template 102): the screen list and name, saving
// and deleting screens, the symbol grid with drag reordering, adding symbols
// (open-file dialog, symbol-add dialog, dropped files), the four adjustment
// sliders, the size choice and the recovery file. The logic lives in the
// window-free modules (symbol_screen, grid, recovery_file, adjust,
// screen_names); this class shows it. User-interface thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "editor/symbol_screen.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_box.h"

namespace editor {

// Whoever takes the symbols cut in the symbol-add dialog.
class SymbolSink {
 public:
  virtual ~SymbolSink() = default;
  // Appends a picture as a symbol; 0 when added, -1 when the screen is full.
  virtual int AddSymbol(const std::uint8_t* pixels, int width, int height, std::uint16_t channels) = 0;
};

class CEditorAboutDlg : public platform::ui::Dialog {
 public:
  explicit CEditorAboutDlg(wxWindow* parent);

 protected:
  bool OnInitDialog() override;
};

class CSymbolEditorDlg : public platform::ui::Dialog, public SymbolSink {
 public:
  // data_folder ends in "/"; the recovery file lies in it. An editor that
  // could not take the folder's lock (keeps_recovery false) neither offers,
  // writes nor removes the recovery file: another editor may own it.
  explicit CSymbolEditorDlg(std::string data_folder, bool keeps_recovery = true);
  ~CSymbolEditorDlg() override;

  int AddSymbol(const std::uint8_t* pixels, int width, int height, std::uint16_t channels) override;

  const std::string& data_folder() const { return data_folder_; }
  const std::string& recovery_path() const { return recovery_path_; }
  CSymbolScreen& store() { return store_; }
  int current_cell() const { return current_; }
  int count_copy() const { return count_copy_; }
  const std::uint8_t* working_copy() const { return working_.data(); }
  bool dragging() const { return dragging_; }
  int drop_target() const { return drop_target_; }

 protected:
  bool OnInitDialog() override;
  void OnCommand(int id, platform::ui::Notify code) override;
  void OnOK() override { SaveScreen(); }
  void OnCancel() override;
  bool OnPreTranslateKey(const platform::ui::KeyInfo& key) override;
  bool OnPaintItem(int id, platform::ui::Canvas& area) override;
  void OnMouse(const platform::ui::MouseEvent& event) override;
  void OnCaptureLost() override;
  void OnScroll(int id, platform::ui::ScrollCode code, int pos) override;
  void OnDropFiles(int id, const std::vector<std::string>& paths) override;
  void OnTimer(int timer_id) override;

 private:
  // Screens (editor_dialog.cpp).
  int FillScreenList();
  void SaveScreen();
  void DeleteScreen();
  void OnSelchangeScreenList();
  void OnNameTyped();
  void WarnForFileManager(int screens_in_folder);
  int Box(int text_id, platform::ui::MbButtons buttons = platform::ui::MbButtons::Ok,
          platform::ui::MbIcon icon = platform::ui::MbIcon::None);
  int BoxText(const std::string& text, platform::ui::MbButtons buttons, platform::ui::MbIcon icon);
  void ShowAbout();
  void ShowAboutMenu();
  // Writes the recovery file now (any pending timed write is then done); 0,
  // or -1 when it could not be written (an older file stays whole; the
  // first such failure of a run is told to the person).
  int SaveRecoveryFile();
  int LoadRecoveryFile();
  // After a change: the recovery file follows the screen at once (a drop, a
  // delete, a new order) or within kRecoveryDelayMs (slider moves and typing,
  // which come many times a second). While the screen holds unsaved changes
  // the file is rewritten; once nothing unsaved remains, the file this editor
  // wrote is removed (a file declined at start stays until the close).
  void UpdateRecoveryNow();
  void UpdateRecoverySoon();

  // Symbols (editor_symbols.cpp).
  void OnAddSymbol();
  void RunAddDialog(const std::string& path);
  void AddDroppedPictures(const std::vector<std::string>& paths);
  void OnDeleteSymbol();
  void OnDeleteAllSymbols();
  void OnSelchangeScreenSize();
  void OnAutoLevelAll();
  void OnSliderMoved();
  void TakeWorkingCopy();
  // The current symbol from its base picture with its four stored values.
  void RecomputeWorkingCopy();
  void WriteBackWorkingCopy();
  void ShowValues();
  void Redraw();
  int SizeIndex() const;

  // Grid (editor_grid.cpp).
  void DrawSymbolGrid(bool rebuild);
  void OnLButtonDown(int x, int y);
  void OnMouseMove(int x, int y);
  void OnLButtonUp(int x, int y);
  void EndDrag();

  std::string data_folder_;
  std::string recovery_path_;
  CSymbolScreen store_;
  int count_copy_ = 0;
  int current_ = 0;
  int list_index_ = -1;
  // The name the screen was loaded from or last saved under: a name typed
  // over it is a change not yet saved.
  std::string screen_name_;
  std::array<std::uint8_t, kSymbolBytes> working_{};
  std::vector<std::uint8_t> grid_picture_;
  int grid_size_index_ = 3;  // of the picture last built
  bool dragging_ = false;
  int drop_target_ = -1;
  bool add_dialog_open_ = false;
  bool recovery_pending_ = false;  // a timed write is due
  bool recovery_owned_ = false;    // the file holds this run's state
  bool recovery_failure_told_ = false;  // the person knows the file cannot be written
  std::string last_open_folder_;   // of the last file chosen with "Add symbol"
};

inline constexpr int kRecoveryTimer = 1;
inline constexpr int kRecoveryDelayMs = 300;

}  // namespace editor
