// The C entry to cmark-gfm: CommonMark with the GitHub extensions autolink, strikethrough, table, tagfilter
// and tasklist, rendered to HTML in one call.
#pragma once

#include <cstddef>

extern "C" {

// `length` UTF-8 bytes of Markdown in; a NUL-terminated UTF-8 HTML buffer out, which the caller releases with
// free(), or null when the extensions or the parser are unavailable. Any thread; calls take turns, as the
// parser's memory comes from the library's one arena, which is reset after each render.
char* markdownToHTMLWithExtensions(const char* text, std::size_t length, int options);

}
