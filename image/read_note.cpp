#include "image/read_note.h"

namespace {

thread_local bool t_outOfMemory = false;

}  // namespace

void ClearImageReadNote() { t_outOfMemory = false; }

void NoteImageReadOutOfMemory() { t_outOfMemory = true; }

bool ImageReadRanOutOfMemory() { return t_outOfMemory; }
