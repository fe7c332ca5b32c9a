// The plain-text layout of the editor's documents. Qt hears of new looks set on a block (QTextLayout::setFormats)
// as a change of the block and as much text again after it: the plain-text layout then drops the lines of the
// blocks below as well and lays each out again at the next paint. A block restyled through `restyle` loses its own
// lines alone, and is laid out again when it is next measured or painted.
#pragma once

#include <QList>
#include <QPlainTextDocumentLayout>
#include <QTextLayout>

namespace ombrel {

class EditorTextLayout final : public QPlainTextDocumentLayout {
    Q_OBJECT
public:
    explicit EditorTextLayout(QTextDocument* document);

    // Gives `block` the looks `ranges`. Nothing is repainted: the caller asks for that once it knows whether the
    // block kept its height.
    void restyle(QTextBlock& block, const QList<QTextLayout::FormatRange>& ranges);

protected:
    void documentChanged(int from, int charsRemoved, int charsAdded) override;

private:
    bool restyling_ = false;
};

}  // namespace ombrel
