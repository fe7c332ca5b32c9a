// Inline markup removed from heading text, in six passes, each over the result of the one before. Each pass
// gives exactly what replacing every match of its expression with the template would give:
//   images         "!\[([^\]]*)\]\([^)]+\)"                   -> "$1" (the alt text)
//   links          "\[([^\]]+)\]\([^)]+\)"                    -> "$1" (the link text)
//   bold           "(\*\*|__)(.+?)\1"                         -> "$2"
//   italic         "(?<![\w*])[*_](.+?)[*_](?![\w*])"        -> "$1"
//   strikethrough  "~~(.+?)~~"                                -> "$1"
//   inline code    "`([^`]+)`"                                -> "$1"
// An expression engine retries a match from every opening mark to the far end of the text when it never
// closes, which costs quadratic time on a heading of many such marks; each pass here costs linear time.
// UTF-16 text; pure functions, safe on any thread.
#pragma once

#include <string>
#include <string_view>

namespace ombrel::InlineMarkup {

std::u16string withoutImages(std::u16string_view s);
std::u16string withoutLinks(std::u16string_view s);
std::u16string withoutBold(std::u16string_view s);
std::u16string withoutItalic(std::u16string_view s);
std::u16string withoutStrikethrough(std::u16string_view s);
std::u16string withoutCode(std::u16string_view s);

// The six passes in the order above.
std::u16string stripped(std::u16string_view s);

}  // namespace ombrel::InlineMarkup
