// Text rules the parser, the index and the fetcher share: the platform's white-space sets and Unicode lower-casing.
// All functions take and give UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace ombrel::text {

// Tab or a space separator (Unicode category Zs): what "white space" means for front matter, tags and links.
bool isWhitespace(char32_t c);
// White space, any separator (Z*), U+000A to U+000D, or U+0085.
bool isWhitespaceOrNewline(char32_t c);

// `s` without leading and trailing white space.
std::string_view trimWhitespace(std::string_view s);
// `s` without leading and trailing white space and line breaks.
std::string_view trimWhitespaceAndNewlines(std::string_view s);
// True when the first character of `s` is white space.
bool startsWithWhitespace(std::string_view s);

// The title of a scratchpad: its first line that holds more than tab and space separators, as written (untrimmed),
// cut to its first 30 user-perceived characters; "Empty Scratchpad" when there is none. Lines end at U+000A to
// U+000D, U+0085, U+2028 and U+2029.
std::string scratchpadTitle(std::string_view text);

// `s` in double quotes with each double quote inside doubled: an SQL identifier, or an FTS5 string in which
// every operator is plain text.
std::string doubleQuoted(std::string_view s);

// Unicode default lower-casing, independent of the user's locale ("Ärger" -> "ärger").
std::string lowercased(std::string_view s);
// The key under which names compare without regard to case or to how their accents are composed: NFD, then full
// Unicode case folding, as UTF-8 ("Straße" and "STRASSE" share a key; so do precomposed and decomposed "é").
// Locale-independent. Link targets and the editor's completion compare note names and paths this way.
std::string caseFoldedKey(std::string_view s);
// What SQLite's built-in LOWER gives: only the ASCII letters A to Z change ("ÄrGER" -> "Ärger").
std::string asciiLowercased(std::string_view s);

}  // namespace ombrel::text
