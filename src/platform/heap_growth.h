#pragma once  // src/platform/heap_growth.h: how far the allocator grows a heap at a time
//
// Each pool thread allocates from a heap of its own (a glibc arena), which grows by the request
// plus a pad of 128 KiB, with one mprotect each time. Every change to the memory map stalls all
// threads of the process, for milliseconds on a busy virtual machine, and a crawl of many small
// files grew its heaps hundreds of times per scan. A larger pad makes that a few dozen changes;
// the pages of a step that are never touched cost no memory.

namespace brisklane::platform {

// Sets the pad for the whole process: call first in main, before any thread starts. Memory
// freed at a heap's top is kept up to the pad too (a heap gives back to the system only what
// lies beyond it), so it suits a process that ends after its task, `jvq`, and not the desktop
// application, which stays resident between scans. No effect under an allocator other than
// glibc's (the sanitizers' own).
void grow_heaps_in_large_steps() noexcept;

}  // namespace brisklane::platform
