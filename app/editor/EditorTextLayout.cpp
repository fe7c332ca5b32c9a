#include "app/editor/EditorTextLayout.h"

#include <QTextBlock>
#include <QTextDocument>

namespace ombrel {

EditorTextLayout::EditorTextLayout(QTextDocument* document) : QPlainTextDocumentLayout(document) {}

void EditorTextLayout::restyle(QTextBlock& block, const QList<QTextLayout::FormatRange>& ranges) {
    restyling_ = true;
    // The new looks drop the block's lines and leave the change they report waiting in the document, where the
    // next edit would take it in; marking the block dirty hands it over now, to be let go below.
    block.layout()->setFormats(ranges);
    document()->markContentsDirty(block.position(), block.length());
    restyling_ = false;
}

void EditorTextLayout::documentChanged(int from, int charsRemoved, int charsAdded) {
    if (restyling_) return;
    QPlainTextDocumentLayout::documentChanged(from, charsRemoved, charsAdded);
}

}  // namespace ombrel
