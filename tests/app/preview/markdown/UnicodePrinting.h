// Test failures show ICU strings as their text.
#pragma once

#include <unicode/unistr.h>

#include <ostream>
#include <string>

U_NAMESPACE_BEGIN
inline void PrintTo(const UnicodeString& text, std::ostream* out) {
    std::string utf8;
    text.toUTF8String(utf8);
    *out << '"' << utf8 << '"';
}
U_NAMESPACE_END
