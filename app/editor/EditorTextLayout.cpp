#include "app/editor/EditorTextLayout.h"

#include <QTextDocument>

#include <algorithm>

namespace ombrel {

EditorTextLayout::EditorTextLayout(QTextDocument* document)
    : QPlainTextDocumentLayout(document), blockCount_(document->blockCount()) {
    // Made with its document, the layout hears each change before anyone who sets looks on it.
    connect(document, &QTextDocument::contentsChange, this, [this](int from, int removed, int added) {
        edit_ = Change{from, removed, added};
        restyledDuringEdit_.clear();
    });
}

void EditorTextLayout::restyle(QTextBlock& block, const QList<QTextLayout::FormatRange>& ranges) {
    const qreal before = blockBoundingRect(block).height();
    restyling_ = true;
    // The new looks drop the block's lines and leave the change they report waiting in the document, where the
    // next edit would take it in; marking the block dirty hands it over now, to be let go below.
    block.layout()->setFormats(ranges);
    document()->markContentsDirty(block.position(), block.length());
    restyling_ = false;
    layOut(block, before);
}

void EditorTextLayout::restyleDuringEdit(QTextBlock& block, const QList<QTextLayout::FormatRange>& ranges) {
    Q_ASSERT(edit_);
    // The block still holds the lines of before the edit: its height then, which the new looks' layout is held
    // against, without laying out the old looks once more.
    const QTextLayout* lines = block.layout();
    const qreal before = lines->lineCount() > 0 ? blockBoundingRect(block).height() : -1;
    block.layout()->setFormats(ranges);
    restyledDuringEdit_.push_back({block, before});
}

void EditorTextLayout::layOut(const QTextBlock& block, qreal before) {
    if (blockBoundingRect(block).height() == before) {
        emit updateBlock(block);
    } else {  // the lines below moved
        emit documentSizeChanged(documentSize());
        emit update(QRectF(0., -document()->documentMargin(), 1000000000., 1000000000.));
    }
}

void EditorTextLayout::documentChanged(int from, int charsRemoved, int charsAdded) {
    if (restyling_) return;
    const std::optional<Change> edit = std::exchange(edit_, std::nullopt);
    std::vector<Restyled> restyled;
    restyled.swap(restyledDuringEdit_);
    const int blocks = document()->blockCount();
    if (!edit || restyled.empty()) {
        QPlainTextDocumentLayout::documentChanged(from, charsRemoved, charsAdded);
        blockCount_ = blocks;
        return;
    }
    // The edit as announced, then each restyled block it did not reach.
    const QTextBlock first = document()->findBlock(edit->from);
    const QTextBlock last = document()->findBlock(std::max(0, edit->from + edit->removed + edit->added - 1));
    const auto edited = std::find_if(restyled.begin(), restyled.end(), [&](const Restyled& r) { return r.block == first; });
    if (first == last && blocks == blockCount_ && edited != restyled.end() && edited->height >= 0) {
        layOut(first, edited->height);  // one block, restyled: laid out once, in its new looks
    } else {
        QPlainTextDocumentLayout::documentChanged(edit->from, edit->removed, edit->added);
    }
    blockCount_ = blocks;
    for (const Restyled& r : restyled) {
        if (!r.block.isValid() || (r.block.blockNumber() >= first.blockNumber() && r.block.blockNumber() <= last.blockNumber()))
            continue;
        if (r.height >= 0) {
            layOut(r.block, r.height);
        } else {
            QPlainTextDocumentLayout::documentChanged(r.block.position(), 0, 1);
        }
    }
}

}  // namespace ombrel
