// Libraries loaded when first needed instead of linked: a program that never uses one does not pay for
// loading it (and whatever it loads or starts in turn) at start-up.
#pragma once

#include <initializer_list>
#include <stdexcept>
#include <string>

namespace ombrel::sys {

// The first of `names` that loads, kept open for the life of the process. Throws std::runtime_error naming
// `what` when none does.
void* openSharedLibrary(std::initializer_list<const char*> names, const std::string& what);

// The address of `name` in `library`; throws std::runtime_error naming `what` when it has no such symbol.
void* sharedLibrarySymbol(void* library, const char* name, const std::string& what);

// The same, as the function pointer type of `function`, which it sets.
template <typename Function>
void resolveSymbol(void* library, const char* name, const std::string& what, Function& function) {
    function = reinterpret_cast<Function>(sharedLibrarySymbol(library, name, what));
}

}  // namespace ombrel::sys
