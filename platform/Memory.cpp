#include "platform/Memory.h"

#include <malloc.h>

namespace estampor::platform {

void KeepLargeBuffersReturnable() {
    // A fixed threshold also switches off the allocator's dynamic one. 256 kB: the preview's
    // canvas and the scaled picture stay below; picture rows batches, pictures and encoded
    // files go above.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    mallopt(M_TRIM_THRESHOLD, 1024 * 1024);
}

void ReleaseFreeMemory() {
    malloc_trim(0);
}

} // namespace estampor::platform
