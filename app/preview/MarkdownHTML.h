// The renderer for the app's callers: the note's Markdown as a QString in, its HTML fragment out. The copy
// commands, the preview and the exporter all come through here; it runs on the main thread, one render at a
// time.
#pragma once

#include <QString>

namespace ombrel {

// With interactive links (the preview), wiki-links and tags are anchors with the app's link schemes;
// without (export, print, copy), inert spans.
QString renderMarkdownToHTML(const QString& markdown, bool interactiveLinks);

}  // namespace ombrel
