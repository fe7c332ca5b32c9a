#include "app/platform/FreedMemory.h"

#include "app/platform/BackgroundWork.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace ombrel {

void giveBackFreedMemorySoon(BackgroundWork& background) {
    background.runSoon([] {
#if defined(__GLIBC__)
        malloc_trim(0);
#endif
    });
}

void mapLargeBlocksApart() {
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 1024 * 1024);  // a fixed threshold also stops the library from raising it
#endif
}

}  // namespace ombrel
