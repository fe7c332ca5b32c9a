// ICU strings over the editor's UTF-16 views without a copy. Only for use inside core/editing.
#pragma once

#include <unicode/unistr.h>

#include <string_view>

#include "core/editing/TextRange.h"

namespace ombrel::editing {

// A read-only ICU string that aliases `text`; `text` must outlive it.
inline icu::UnicodeString icuAlias(std::u16string_view text) {
    return icu::UnicodeString(false, reinterpret_cast<const UChar*>(text.data()), textLength(text));
}

inline std::u16string_view viewOf(const icu::UnicodeString& s) {
    return {reinterpret_cast<const char16_t*>(s.getBuffer()), static_cast<std::size_t>(s.length())};
}

}  // namespace ombrel::editing
