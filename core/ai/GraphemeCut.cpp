#include "core/ai/GraphemeCut.h"

#include "core/sys/Unicode.h"

namespace ombrel::ai {

std::string_view firstGraphemes(std::string_view utf8, std::size_t limit) {
    const std::vector<std::size_t> boundaries = sys::graphemeBoundaries(utf8);
    // boundaries holds each cluster's start and then the end: limit clusters end at boundaries[limit].
    if (boundaries.size() <= limit + 1) return utf8;
    return utf8.substr(0, boundaries[limit]);
}

}  // namespace ombrel::ai
