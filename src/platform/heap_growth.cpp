#include "platform/heap_growth.h"

#include <malloc.h>

namespace brisklane::platform {

namespace {

// Measured on a duplicates scan of many small files: 16 MiB took a sixth less wall time than
// the default; 4 MiB half of that, 64 MiB no more.
constexpr int kHeapPadBytes = 16 * 1024 * 1024;

}  // namespace

void grow_heaps_in_large_steps() noexcept
{
    (void)::mallopt(M_TOP_PAD, kHeapPadBytes);
}

}  // namespace brisklane::platform
