// The renderer benches' floor: cmark-gfm's bare render of a note, with its extensions and none of the app's passes.
#pragma once

#include "app/preview/markdown/CMarkEntry.h"
#include "app/preview/markdown/MarkdownRenderer.h"
#include "bench/BenchSupport.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace ombrel::bench {

// Milliseconds of the bare render of `text` (no page), as render-bench takes it; the median of five runs.
inline double bareRenderMs(const std::string& text) {
    std::vector<double> runs;
    for (int i = 0; i < 5; ++i) {
        const auto start = Clock::now();
        char* html = markdownToHTMLWithExtensions(text.data(), text.size(), markdown::kCMarkOptions);
        runs.push_back(millisecondsSince(start));
        std::free(html);
    }
    return median(runs);
}

}  // namespace ombrel::bench
