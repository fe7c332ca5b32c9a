// Memory the process has freed, handed back to the system. The C library keeps freed memory for later
// allocations (a closed note of ten megabytes leaves a few hundred megabytes of it, spread among what is still in
// use), so the resident size would stay at its peak; the system's own allocator on the desktop the design comes
// from gives such memory back by itself.
#pragma once

namespace ombrel {

class BackgroundWork;

// Soon, on a worker of `background`: the C library's free memory given back (glibc's malloc_trim), once the work
// queued on the main thread by now has run and freed what it frees.
void giveBackFreedMemorySoon(BackgroundWork& background);

// From now on, every block of a megabyte or more in a mapping of its own, whatever was freed before: a block that
// grows then has its pages moved instead of copied into fresh memory, and a freed one goes back to the system at
// once. The C library otherwise raises that size to the largest block freed so far; the text buffer of a long
// note coming into the editor then doubled by copying, a 100 ms stall at 8 MB. Call once, first thing in main().
void mapLargeBlocksApart();

}  // namespace ombrel
