// Memory for large arrays the search fills at once: left uninitialised, and asked of the system in large pages
// where it lends them on request. The first write to every small page of fresh memory is a page fault, and zeroing
// memory about to be overwritten costs as much again; both were much of the time the first search of a fresh
// process waited for (a vault's vector codes).
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <utility>

namespace ombrel::embedding {

void* allocateLargePages(std::size_t bytes);
void releaseLargePages(void* p, std::size_t bytes) noexcept;

// A standard allocator over those: containers using it leave new elements uninitialised (every element must be
// written before it is read).
template <class T>
struct LargePageAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = LargePageAllocator<U>;
    };
    LargePageAllocator() = default;
    template <class U>
    LargePageAllocator(const LargePageAllocator<U>&) {}
    T* allocate(std::size_t n) { return static_cast<T*>(allocateLargePages(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) noexcept { releaseLargePages(p, n * sizeof(T)); }
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

}  // namespace ombrel::embedding
