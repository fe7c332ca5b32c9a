// Unicode services over UTF-8 strings, backed by ICU.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel::sys {

// Strict UTF-8 check: no overlong forms, surrogates or code points above U+10FFFF.
bool isValidUtf8(std::string_view bytes);

// The bytes with every invalid sequence replaced by U+FFFD.
std::string toValidUtf8(std::string_view bytes);

// Unicode normalisation form C.
std::string nfc(std::string_view utf8);

// Equality under canonical equivalence: "é" precomposed equals "e" + combining acute.
bool canonicallyEqual(std::string_view a, std::string_view b);

// Byte offsets where the extended grapheme clusters of `utf8` begin, followed by utf8.size().
std::vector<std::size_t> graphemeBoundaries(std::string_view utf8);

// Number of extended grapheme clusters (user-perceived characters).
std::size_t graphemeCount(std::string_view utf8);

std::u16string utf8ToUtf16(std::string_view utf8);

// Room for decoding many long texts in turn, each into the same memory: it only grows, and is never cleared
// (a string would write zeros over all of it each time it grew).
class Utf16Buffer {
public:
    char16_t* atLeast(std::size_t units);

private:
    std::unique_ptr<char16_t[]> units_;
    std::size_t capacity_ = 0;
};
// `utf8` decoded into `buffer`, as a view of it that the next decoding into it ends.
std::u16string_view utf8ToUtf16(std::string_view utf8, Utf16Buffer& buffer);
std::string utf16ToUtf8(std::u16string_view utf16);

}  // namespace ombrel::sys
