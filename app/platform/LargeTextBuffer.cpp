#include "app/platform/LargeTextBuffer.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace ombrel {

namespace {

constexpr std::uintptr_t kLargePage = std::uintptr_t{2} << 20;

}  // namespace

QString largeTextBuffer(qsizetype size) {
    QString text;
    text.resize(size);  // new units are left unset, and the fresh pages untouched
#if defined(__linux__)
    // Only the large pages wholly inside the buffer: its edges may share small pages with other allocations.
    const auto start = reinterpret_cast<std::uintptr_t>(text.data());
    const std::uintptr_t from = (start + kLargePage - 1) & ~(kLargePage - 1);
    const std::uintptr_t to = (start + std::uintptr_t(size) * sizeof(QChar)) & ~(kLargePage - 1);
    if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);  // only advice
#endif
    return text;
}

}  // namespace ombrel
