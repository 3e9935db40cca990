#include "editor/memory_tuning.h"

#include <malloc.h>

namespace editor {

void KeepLargeBuffersInHeap() {
  // Buffers up to 256 MB come from the heap, and up to 256 MB of free heap
  // stays with the process: enough for a 64-megapixel RGB picture and its cut.
  constexpr int kLimit = 256 << 20;
  mallopt(M_MMAP_THRESHOLD, kLimit);
  mallopt(M_TRIM_THRESHOLD, kLimit);
}

}  // namespace editor
