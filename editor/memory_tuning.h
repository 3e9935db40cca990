// Memory of large pictures. A drop of several photos reads one picture after
// another, each tens of megabytes; by default every such buffer is mapped
// fresh and handed back at once, so each read pays a page fault for every 4 KB
// it writes (on some machines that costs more than decoding the picture).
// Keeping such buffers in the heap lets the next picture reuse the pages.
// Call once at start-up, before pictures are read.
#pragma once

namespace editor {

void KeepLargeBuffersInHeap();

}  // namespace editor
