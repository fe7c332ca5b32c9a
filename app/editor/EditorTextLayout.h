// The plain-text layout of the editor's documents. Qt hears of new looks set on a block (QTextLayout::setFormats)
// as a change of the block and as much text again after it: the plain-text layout then drops the lines of the
// blocks below as well and lays each out again at the next paint, and when looks are set while an edit is taken in,
// it repaints the whole viewport. Looks set through this layout change their block alone: set during an edit, the
// edit and each restyled block are laid out once, with their new looks, and repainted on their own.
#pragma once

#include <QList>
#include <QPlainTextDocumentLayout>
#include <QTextBlock>
#include <QTextLayout>

#include <optional>
#include <vector>

namespace ombrel {

class EditorTextLayout final : public QPlainTextDocumentLayout {
    Q_OBJECT
public:
    explicit EditorTextLayout(QTextDocument* document);

    // Gives `block` the looks `ranges`, lays it out again and repaints it, or the view when its height changed.
    void restyle(QTextBlock& block, const QList<QTextLayout::FormatRange>& ranges);
    // Whether an edit is being taken in: the document announced it (contentsChange) and has not laid it out yet.
    bool isTakingInEdit() const { return edit_.has_value(); }
    // Gives `block` the looks `ranges` while an edit is being taken in (isTakingInEdit); it is laid out with the edit.
    void restyleDuringEdit(QTextBlock& block, const QList<QTextLayout::FormatRange>& ranges);

protected:
    void documentChanged(int from, int charsRemoved, int charsAdded) override;

private:
    struct Change {
        int from, removed, added;
    };
    struct Restyled {
        QTextBlock block;
        qreal height;  // before the edit, from the lines it still held; none: -1
    };
    // Lays out `block` once and repaints it, or the whole view when its height is no longer `before`.
    void layOut(const QTextBlock& block, qreal before);

    bool restyling_ = false;
    int blockCount_ = 0;          // as of the last change laid out
    std::optional<Change> edit_;  // as the document announced it, before looks set during it widened it
    std::vector<Restyled> restyledDuringEdit_;
};

}  // namespace ombrel
