// The read-only line diff of a proposal under review, shown over the editor's text view in a document of its own,
// so that nothing of the note's document (its text, undo history, binding) is touched while it is shown. Equal
// lines read as text; removed lines in italic, faded and struck through in orange; added lines on a faint green
// band across the whole width. Each line's kind is kept in its block's user state; the italic and the colour go
// through the block layouts' formats, the band and the strike line are painted here (block formats would cost a
// line height on every block, and Qt's strike-out takes the text's colour).
//
// The document of a rendering (text, kinds and formats) can be made on any thread by `makeDocument` and then taken
// over by the view, so that a long diff costs the GUI thread only the view's own pass over the blocks.
//
// Keys: Ctrl+Return or Ctrl+Enter accept, Ctrl+Backspace or Ctrl+Delete reject; the inline-command requests are
// passed on to the editor's text view; a key that would type text is refused, and said so to the review. Main
// thread only.
#pragma once

#include "core/editing/MyersDiff.h"

#include <QPlainTextEdit>
#include <QPointer>
#include <QTextCharFormat>

#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace ombrel {

class ParvaneTextView;

class DiffView final : public QPlainTextEdit {
    Q_OBJECT
public:
    using LineKind = editing::MyersDiff::Op::Kind;

    explicit DiffView(ParvaneTextView& textView, QWidget* parent = nullptr);

    // The lines as one text (joined by line feeds) and each line's kind, in order; fewer kinds than lines count
    // the rest as equal.
    void setLines(const QString& text, const std::vector<LineKind>& kinds);
    // What `makeDocument` needs from the view, read on the GUI thread.
    struct DocumentStyle {
        QFont font;
        qreal margin = 0;
        QTextCharFormat removed;
    };
    DocumentStyle documentStyle() const;
    // The document `setLines` would show, made without touching any widget: callable on a worker. The document
    // has no parent and belongs to the calling thread until moved.
    static std::unique_ptr<QTextDocument> makeDocument(const QString& text, const std::vector<LineKind>& kinds,
                                                       const DocumentStyle& style);
    // Shows a document made by `makeDocument` (living on the GUI thread); the view owns it from then on.
    void adoptDocument(std::unique_ptr<QTextDocument> document);
    // The ops of a diff as lines; every line removed for a deletion (`oldText` then shown whole).
    static std::pair<QString, std::vector<LineKind>> render(const std::vector<editing::MyersDiff::Op>& ops);
    static std::pair<QString, std::vector<LineKind>> renderDeletion(const QString& oldText);
    // The same rendering from the lines and a script over them, without the ops' copies of the lines.
    static std::pair<QString, std::vector<LineKind>> render(std::span<const std::u16string_view> oldLines,
                                                            std::span<const std::u16string_view> newLines,
                                                            const std::vector<editing::MyersDiff::Step>& steps);

    LineKind lineKind(int blockNumber) const;
    // Where the line's block lies in the viewport.
    QRectF lineBounds(int blockNumber) const;
    // Accept and reject through the keys; set by the review. `keysEnabled` false while a decision runs.
    std::function<void()> onAccept;
    std::function<void()> onReject;
    bool keysEnabled = true;
    // A key that would type text, which the review's read-only lines cannot take.
    std::function<void()> onRefusedKey;

    // The colours of the rendering under the current appearance.
    static QColor removedTextColor();
    static QColor strikeColor();
    static QColor addedBackground();

public slots:
    // Ctrl+E and Ctrl+Shift+E from the menu bar still reach the editor's inline command.
    void presentInlineCommandSelection();
    void presentInlineCommandDocument();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    static void applyFormats(QTextDocument& document, const QTextCharFormat& removed);
    static QTextCharFormat removedFormat();

    QPointer<ParvaneTextView> textView_;
};

}  // namespace ombrel
