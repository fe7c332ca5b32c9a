#include "core/embedding/LargePages.h"

#include <sys/mman.h>

#include <cstdlib>

namespace ombrel::embedding {

namespace {

constexpr std::size_t kLargePage = std::size_t{2} << 20;

// Smaller arrays come from the ordinary heap: a large page would be mostly empty.
bool wantsLargePages(std::size_t bytes) { return bytes >= 2 * kLargePage; }

}  // namespace

void* allocateLargePages(std::size_t bytes) {
    if (!wantsLargePages(bytes)) return ::operator new(bytes);
    const std::size_t rounded = (bytes + kLargePage - 1) / kLargePage * kLargePage;
    void* p = std::aligned_alloc(kLargePage, rounded);
    if (!p) throw std::bad_alloc();
    ::madvise(p, rounded, MADV_HUGEPAGE);  // only advice: small pages when refused
    return p;
}

void releaseLargePages(void* p, std::size_t bytes) noexcept {
    if (wantsLargePages(bytes)) std::free(p);
    else ::operator delete(p);
}

}  // namespace ombrel::embedding
