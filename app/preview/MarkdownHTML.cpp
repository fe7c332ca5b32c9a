#include "app/preview/MarkdownHTML.h"

#include "app/platform/CoreConversions.h"
#include "app/preview/markdown/MarkdownRenderer.h"

namespace ombrel {

QString renderMarkdownToHTML(const QString& markdown, bool interactiveLinks) {
    return toQString(markdown::renderMarkdownToHTML(toStdString(markdown), interactiveLinks));
}

}  // namespace ombrel
