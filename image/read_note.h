// The note a picture reader leaves on the calling thread when it runs out of
// memory, so that the explanation of a failed read (image/read_failure.h) can
// tell a lack of memory from a damaged file. It sits below the readers and
// depends on nothing else of the library: the readers write the note, the
// explaining above them reads it. Any thread; each thread has its own note.
#pragma once

// Forget the note: a read is about to start.
void ClearImageReadNote();
// A reader could not get the memory for a picture it was decoding.
void NoteImageReadOutOfMemory();
// Whether a reader noted a lack of memory since the last ClearImageReadNote.
bool ImageReadRanOutOfMemory();
