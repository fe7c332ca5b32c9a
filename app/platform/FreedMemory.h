// Memory the process has freed, handed back to the system. The C library keeps freed memory for later
// allocations (a closed note of ten megabytes leaves a few hundred megabytes of it, spread among what is still in
// use), so the resident size would stay at its peak; the system's own allocator on the desktop the design comes
// from gives such memory back by itself.
#pragma once

namespace ombrel {

// Soon, on a worker: the C library's free memory given back (glibc's malloc_trim), once the work queued on the
// main thread by now has run and freed what it frees.
void giveBackFreedMemorySoon();

}  // namespace ombrel
