// Small helpers shared by the library-backed codecs (JPEG, TIFF, PNG) and the
// reading dispatcher: an owned stdio stream, and opening outside files for
// reading without ever blocking on a pipe or a device. Internal to the image
// library. Any thread.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>

#include "image/image_raii.h"

namespace codec {

using raii::UniqueFile;

// Opens a regular file for reading ("rb"); null for a missing or unreadable
// file and for anything that is not a regular file (a FIFO, a device, a
// folder), which is never opened in a way that could block.
UniqueFile OpenInputFile(const char* path);

// The same as a file descriptor (close-on-exec), or -1.
int OpenInputDescriptor(const char* path);

// malloc of size bytes (at least one) for a whole decoded picture, released
// with free. Buffers of several megabytes are advised to the kernel as
// huge-page memory: filling a 36 MB picture otherwise takes thousands of page
// faults, which on some virtual machines cost more than the decoding itself.
void* MallocPicture(size_t size);

}  // namespace codec
