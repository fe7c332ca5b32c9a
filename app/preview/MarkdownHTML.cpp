/*
 * Wraps the std::string-based Markdown renderer for QString callers and makes page nonces, keeping
 * no state between calls.
 */
#include "app/preview/MarkdownHTML.h"

#include "app/platform/CoreConversions.h"
#include "app/preview/markdown/MarkdownRenderer.h"

#include <QByteArray>
#include <QRandomGenerator>

namespace ombrel {

QString renderMarkdownToHTML(const QString& markdown, bool interactiveLinks) {
    return toQString(markdown::renderMarkdownToHTML(toStdString(markdown), interactiveLinks));
}

QString pageNonce() {
    quint32 bits[4];
    QRandomGenerator::system()->fillRange(bits);
    // Sixteen raw bytes become 24 characters ending in "==", all ASCII, so fromLatin1 loses
    // nothing.
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(bits), sizeof bits).toBase64());
}

}  // namespace ombrel
