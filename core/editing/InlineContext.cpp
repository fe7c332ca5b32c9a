/*
 * Returns the whole text or its selected slice as a view, so the text passed in must outlive the
 * result.
 */
#include "core/editing/InlineContext.h"

namespace ombrel::editing {

InlineContext inlineContext(std::u16string_view text, TextRange selection, bool forceDocument) {
    if (forceDocument || selection.length < 1) return {InlineContext::Mode::document, text};
    return {InlineContext::Mode::selection, slice(text, clampedRange(selection, textLength(text)))};
}

}  // namespace ombrel::editing
