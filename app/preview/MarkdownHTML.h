// The renderer for the app's callers: the note's Markdown as a QString in, its HTML fragment out. The copy
// commands, the preview and the exporter all come through here, on any thread.
#pragma once

#include <QString>

namespace ombrel {

// With interactive links (the preview), wiki-links and tags are anchors with the app's link schemes;
// without (export, print, copy), inert spans.
QString renderMarkdownToHTML(const QString& markdown, bool interactiveLinks);

// A fresh nonce for a page's security policy: 128 random bits in base64.
QString pageNonce();

}  // namespace ombrel
