#pragma once
// How the process's memory goes back to the system. A resident program that holds a 25 MB
// picture now and then must not keep that much once the picture is gone.

namespace estampor::platform {

// Called once at start, before any picture: every buffer of a picture's size is then mapped on
// its own and unmapped when freed, instead of staying in the heap after the first one (the
// allocator otherwise raises its threshold after such a buffer is freed).
void KeepLargeBuffersReturnable();

// Hands the heap's free memory back to the system (after a picture is discarded).
void ReleaseFreeMemory();

} // namespace estampor::platform
