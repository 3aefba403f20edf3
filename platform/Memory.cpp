#include "platform/Memory.h"

#include <malloc.h>

namespace estampor::platform {

void KeepLargeBuffersReturnable() {
    // A fixed threshold also switches off the allocator's dynamic one. 4 MB: the preview's
    // copies and the compressor's state stay in the heap and are reused from grab to grab
    // (every fresh page costs a fault); a screen's picture and the files made from it go above.
    mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 16 * 1024 * 1024);
}

void ReleaseFreeMemory() {
    malloc_trim(0);
}

} // namespace estampor::platform
