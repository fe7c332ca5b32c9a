#include "app/preview/markdown/CMarkEntry.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include <array>
#include <mutex>
#include <optional>

namespace {

// The extensions are looked up once and stay registered for the life of the process: creating extension
// objects per render uses up the library's node types, and releasing the plug-ins leaves later renders
// without tables or strikethrough.
const std::array<cmark_syntax_extension*, 5>* syntaxExtensions() {
    static const auto extensions = []() -> std::optional<std::array<cmark_syntax_extension*, 5>> {
        cmark_gfm_core_extensions_ensure_registered();
        std::array<cmark_syntax_extension*, 5> found{};
        const char* names[] = {"autolink", "strikethrough", "table", "tagfilter", "tasklist"};
        for (std::size_t i = 0; i < found.size(); ++i) {
            found[i] = cmark_find_syntax_extension(names[i]);
            if (!found[i]) return std::nullopt;
        }
        return found;
    }();
    return extensions ? &*extensions : nullptr;
}

}  // namespace

extern "C" char* markdownToHTMLWithExtensions(const char* text, std::size_t length, int options) {
    const auto* extensions = syntaxExtensions();
    if (!extensions) return nullptr;
    // The arena is one region for the whole process, without a lock of its own: the preview renders on a thread
    // of its own while the copy and export commands render on the GUI thread.
    static std::mutex arena;
    const std::lock_guard<std::mutex> lock(arena);
    cmark_parser* parser = cmark_parser_new_with_mem(options, cmark_get_arena_mem_allocator());
    if (!parser) return nullptr;
    for (cmark_syntax_extension* extension : *extensions) cmark_parser_attach_syntax_extension(parser, extension);
    cmark_parser_feed(parser, text, length);
    cmark_node* document = cmark_parser_finish(parser);
    char* html = nullptr;
    if (document) {
        html = cmark_render_html_with_mem(document, options, cmark_parser_get_syntax_extensions(parser),
                                          cmark_get_default_mem_allocator());
        cmark_node_free(document);
    }
    cmark_parser_free(parser);
    cmark_arena_reset();
    return html;
}
