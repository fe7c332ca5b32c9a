// What an inline AI command works on: the selection, or the whole note. Pure function, safe on any thread.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/editing/TextRange.h"

namespace ombrel::editing {

struct InlineContext {
    enum class Mode : uint8_t { selection, document };
    Mode mode = Mode::document;
    std::u16string_view context;  // a view into the text passed in
};

// Document mode when `forceDocument` is set or nothing is selected, with the whole text as context; otherwise the
// selected text, the selection clamped to the text (never negative).
InlineContext inlineContext(std::u16string_view text, TextRange selection, bool forceDocument);

}  // namespace ombrel::editing
