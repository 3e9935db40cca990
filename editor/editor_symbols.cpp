// The main dialog's symbol editing: adding (open-file dialog, symbol-add
// dialog, dropped files), deleting, the sliders, the size choice and the
// current symbol's working copy.
#include <cstdlib>
#include <cstring>

#include "editor/add_dialog.h"
#include "editor/adjust.h"
#include "editor/crop_logic.h"
#include "editor/editor_dialog.h"
#include "editor/grid.h"
#include "editor/picture_symbol.h"
#include "editor/read_failure_text.h"
#include "editor/resources/ids.h"
#include "image/image_file.h"
#include "image/raw_image.h"
#include "image/read_failure.h"
#include "platform/sys/paths.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/string_table.h"

namespace editor {

using platform::ui::MbButtons;

namespace {

// Why a file of no type the library reads is not added: a TIFF of a kind it
// does not read (big-endian, BigTIFF) is a picture it cannot use, whatever
// its name; anything else is no picture.
ImageReadFailure NoTypeReason(const std::string& path) {
  return TiffKindNotRead(path.c_str()) != nullptr ? IMAGE_READ_UNSUPPORTED : kReadNotAPicture;
}

}  // namespace

int CSymbolEditorDlg::SizeIndex() const {
  const int i = GetCurSel(IDC_SCREEN_SIZE);
  return i >= 0 && i < kScreenSizeCount ? i : kDefaultScreenSize;
}

void CSymbolEditorDlg::TakeWorkingCopy() {
  const std::uint8_t* s = store_.GetSymbol(current_, nullptr, nullptr, kWorkingStrip);
  if (s != nullptr && current_ >= 0 && current_ < MAX_SYMBOLS) std::memcpy(working_.data(), s, kSymbolBytes);
}

void CSymbolEditorDlg::WriteBackWorkingCopy() {
  if (current_ < 0 || current_ >= store_.GetCount()) return;
  const std::uint8_t* s = store_.GetSymbol(current_, nullptr, nullptr, kWorkingStrip);
  // Only a copy that differs changes the screen (and marks it modified).
  if (s != nullptr && std::memcmp(s, working_.data(), kSymbolBytes) != 0) {
    store_.ReplaceSymbol(working_.data(), SYMBOL_SIZE, SYMBOL_SIZE, 3, current_);
  }
}

void CSymbolEditorDlg::ShowValues() {
  const int values[] = {store_.Brightness(current_), store_.Grayscale(current_), store_.Sepia(current_),
                        store_.Soften(current_)};
  const int sliders[] = {IDC_BRIGHTNESS, IDC_GRAYSCALE, IDC_SEPIA, IDC_SOFTEN};
  const int texts[] = {IDC_BRIGHTNESS_TEXT, IDC_GRAYSCALE_TEXT, IDC_SEPIA_TEXT, IDC_SOFTEN_TEXT};
  for (int i = 0; i < 4; ++i) {
    SetPos(sliders[i], values[i]);
    SetItemText(texts[i], std::to_string(values[i]));
  }
}

void CSymbolEditorDlg::Redraw() {
  DrawSymbolGrid(true);
  SetItemText(IDC_COUNT_TEXT, std::to_string(count_copy_));
}

void CSymbolEditorDlg::OnAddSymbol() {
  count_copy_ = store_.GetCount();
  if (count_copy_ >= MAX_SYMBOLS) {
    Box(IDS_TOO_MANY_SYMBOLS);
    return;
  }
  platform::ui::OpenFileRequest request;
  request.owner = Window();
  request.title = platform::ui::LoadString(IDS_OPEN_TITLE);
  request.filter = platform::ui::LoadString(IDS_OPEN_FILTER);
  // The person's home at first, then the folder of the last file chosen.
  request.folder = last_open_folder_.empty() ? platform::HomeFolder() : last_open_folder_;
  const std::optional<std::string> path = platform::ui::ShowOpenFileDialog(request);
  if (!path) return;
  if (const std::size_t slash = path->rfind('/'); slash != std::string::npos && slash > 0) {
    last_open_folder_ = path->substr(0, slash);
  }
  if (path->empty()) {
    Box(IDS_NO_FILE_NAME);
    return;
  }
  if (ImageFileType(path->c_str()) < 0) {
    Box(IDS_UNACCEPTABLE_FILE);
    return;
  }
  RunAddDialog(*path);
}

void CSymbolEditorDlg::RunAddDialog(const std::string& path) {
  CSymbolAddDlg dialog(Window());
  if (dialog.SetFileName(path) != 0) {
    Box(IDS_MEMORY_ERROR);
    return;
  }
  dialog.SetOwner(this);
  add_dialog_open_ = true;
  dialog.DoModal();
  add_dialog_open_ = false;
}

int CSymbolEditorDlg::AddSymbol(const std::uint8_t* pixels, int width, int height, std::uint16_t channels) {
  count_copy_ = store_.GetCount();
  if (count_copy_ >= MAX_SYMBOLS) {
    Box(IDS_TOO_MANY_SYMBOLS);
    return -1;
  }
  if (store_.InsertSymbol(pixels, width, height, channels, 99) != 0) return -1;
  count_copy_ = store_.GetCount();
  if (current_ == count_copy_ - 1) {
    TakeWorkingCopy();
    ShowValues();
  }
  Redraw();
  SaveRecoveryFile();
  return 0;
}

void CSymbolEditorDlg::OnDropFiles(int /*id*/, const std::vector<std::string>& paths) {
  // A drop while the symbol-add dialog is open would add behind its back.
  if (add_dialog_open_ || paths.empty()) return;
  if (paths.size() == 1) {
    count_copy_ = store_.GetCount();
    if (count_copy_ >= MAX_SYMBOLS) {
      Box(IDS_TOO_MANY_SYMBOLS);
      return;
    }
    // A file that is no picture is passed over, unless its name says it is
    // one; a picture whose header cannot be read is named with the reason.
    if (ImageFileType(paths[0].c_str()) == IMG_NONE) {
      const ImageReadFailure why = NoTypeReason(paths[0]);
      if (why != kReadNotAPicture || NameSaysPicture(paths[0])) {
        BoxText(PictureNotReadText(paths[0], why), MbButtons::Ok, platform::ui::MbIcon::None);
      }
      return;
    }
    ClearImageReadNote();
    int w = 0, h = 0, xr = 0, yr = 0;
    std::uint16_t l1 = 0, l2 = 0, l3 = 0;
    if (GetImageFileInfo(paths[0].c_str(), &w, &h, &xr, &yr, &l1, &l2, &l3) != 0) {
      BoxText(PictureNotReadText(paths[0], ExplainImageReadFailure(paths[0].c_str())), MbButtons::Ok,
              platform::ui::MbIcon::None);
      return;
    }
    RunAddDialog(paths[0]);
    return;
  }
  AddDroppedPictures(paths);
}

void CSymbolEditorDlg::AddDroppedPictures(const std::vector<std::string>& paths) {
  std::vector<SkippedPicture> skipped;
  bool added = false;      // the previous file was added
  bool added_any = false;  // this drop changed the screen
  for (const std::string& path : paths) {
    count_copy_ = store_.GetCount();
    if (added) Redraw();
    added = false;
    if (count_copy_ >= MAX_SYMBOLS) {
      Box(IDS_TOO_MANY_SYMBOLS);
      break;
    }
    // A file that is no picture is passed over without a word, unless its
    // name says it is one; a picture that cannot be made a symbol is named at
    // the end, and the drop goes on.
    if (ImageFileType(path.c_str()) == IMG_NONE) {
      const ImageReadFailure why = NoTypeReason(path);
      if (why != kReadNotAPicture || NameSaysPicture(path)) skipped.push_back(SkippedPicture{path, why});
      continue;
    }
    PictureSymbol symbol;
    ImageReadFailure why = MakePictureSymbol(path, &symbol);
    if (why == IMAGE_READ_OK &&
        store_.InsertSymbol(symbol.pixels, SYMBOL_SIZE, SYMBOL_SIZE, symbol.channels, 99) != 0) {
      why = IMAGE_READ_NO_MEMORY;
    }
    if (why != IMAGE_READ_OK) {
      skipped.push_back(SkippedPicture{path, why});
      continue;
    }
    count_copy_ = store_.GetCount();
    if (current_ == count_copy_ - 1) {
      TakeWorkingCopy();
      ShowValues();
    }
    added = added_any = true;
    // Each picture added is safe at once: a crash later in a long drop loses
    // nothing already added.
    SaveRecoveryFile();
  }
  if (added) {
    count_copy_ = store_.GetCount();
    Redraw();
  }
  // Whichever way the drop ended (all done, the symbol limit, pictures passed
  // over), the recovery file holds what it added.
  if (added_any) SaveRecoveryFile();
  if (!skipped.empty()) BoxText(SkippedPicturesText(skipped), MbButtons::Ok, platform::ui::MbIcon::None);
}

void CSymbolEditorDlg::OnScroll(int id, platform::ui::ScrollCode /*code*/, int /*pos*/) {
  if (id == IDC_BRIGHTNESS || id == IDC_GRAYSCALE || id == IDC_SEPIA || id == IDC_SOFTEN) OnSliderMoved();
}

void CSymbolEditorDlg::OnSliderMoved() {
  if (current_ >= count_copy_) return;
  Adjustments a;
  a.brightness = GetPos(IDC_BRIGHTNESS);
  a.grayscale = GetPos(IDC_GRAYSCALE);
  a.sepia = GetPos(IDC_SEPIA);
  a.soften = GetPos(IDC_SOFTEN);
  const bool changed = a.brightness != store_.Brightness(current_) || a.grayscale != store_.Grayscale(current_) ||
                       a.sepia != store_.Sepia(current_) || a.soften != store_.Soften(current_);
  store_.SetValues(current_, a.brightness, a.grayscale, a.sepia, a.soften);
  RecomputeWorkingCopy();
  // A slider edit is an edit: closing without saving asks first.
  if (changed) {
    store_.SetModified(1);
    UpdateRecoverySoon();
  }
  ShowValues();
  DrawSymbolGrid(true);
}

void CSymbolEditorDlg::RecomputeWorkingCopy() {
  if (current_ < 0 || current_ >= count_copy_) return;
  const Adjustments a{store_.Brightness(current_), store_.Grayscale(current_), store_.Sepia(current_),
                      store_.Soften(current_)};
  const std::uint8_t* base = store_.GetSymbol(current_, nullptr, nullptr, kBaseStrip);
  if (base != nullptr) ApplyAdjustments(base, a, working_.data());
}

void CSymbolEditorDlg::OnDeleteSymbol() {
  if (current_ >= count_copy_) return;
  if (Box(IDS_DELETE_SYMBOL, MbButtons::YesNo) != platform::ui::kIdYes) return;
  const int before = count_copy_;
  store_.RemoveSymbol(current_);
  count_copy_ = store_.GetCount();
  if (count_copy_ != before) {
    if (current_ < count_copy_) TakeWorkingCopy();
    ShowValues();
    Redraw();
    UpdateRecoveryNow();
  }
}

void CSymbolEditorDlg::OnDeleteAllSymbols() {
  if (count_copy_ < 1) return;
  if (Box(IDS_DELETE_ALL, MbButtons::YesNo) != platform::ui::kIdYes) return;
  store_.Reset();
  count_copy_ = 0;
  Redraw();
  UpdateRecoveryNow();
}

void CSymbolEditorDlg::OnSelchangeScreenSize() {
  const int last = GeometryOf(SizeIndex()).Cells() - 1;
  if (current_ > last) {
    WriteBackWorkingCopy();
    current_ = last;
    if (last < count_copy_) {
      TakeWorkingCopy();
      ShowValues();
    }
  }
  Invalidate();
  DrawSymbolGrid(true);
  // The size is part of the recovery file; a smaller grid may also have
  // written the current symbol back.
  UpdateRecoveryNow();
}

void CSymbolEditorDlg::OnAutoLevelAll() {
  const int n = count_copy_;
  for (int i = 0; i < n; ++i) {
    const std::uint8_t* s = store_.GetSymbol(i, nullptr, nullptr, kWorkingStrip);
    std::uint8_t* levelled = AutoLevelImage(s, SYMBOL_SIZE, SYMBOL_SIZE, 3);
    if (levelled == nullptr) continue;
    store_.RemoveSymbol(i);
    store_.InsertSymbol(levelled, SYMBOL_SIZE, SYMBOL_SIZE, 3, i);
    std::free(levelled);
  }
  DrawSymbolGrid(true);
  UpdateRecoveryNow();
}

}  // namespace editor
