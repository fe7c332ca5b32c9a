// The note editor's text view: a 2-pixel caret, Ctrl+click on a wiki link, pasting image files as image links,
// the editor's keys, the seventeen formatting commands (the Format menu sends them to the focused view, the
// context menu lists all but the page break), the inline-command requests and printing. Everything beyond the
// text goes to a callback set by the editor; a missing callback makes its gesture do nothing.
//
// While the wiki-link completion list is open for this view, Return and Tab choose its row, Escape closes it,
// Up and Down move through it, Left and Right close it and move the caret, and any mouse press closes it.
//
// Keys: the menu bar owns Ctrl+E, Ctrl+Shift+E, Ctrl+F and the formatting chords and calls the slots below; the
// view handles only what reaches it: Shift+Return as Return (Qt would insert an invisible line separator), Ctrl+F
// with Alt or Meta (find), and while a proposal diff is shown Ctrl+Return (accept) and Ctrl+Backspace or
// Ctrl+Delete (reject). Outside a diff those keep Qt's meaning. Main thread only.
#pragma once

#include "app/editor/PersistentTextCheckingTextView.h"
#include "app/platform/FilePath.h"
#include "core/editing/FormattingCommands.h"
#include "core/editing/TextViewRules.h"

#include <QPointer>

#include <functional>
#include <optional>

namespace ombrel {

class DocumentExporter;
class EditorDocument;
class WikiLinkCompletionManager;

class ParvaneTextView final : public PersistentTextCheckingTextView {
    Q_OBJECT
public:
    enum class InlineCommandMode { selection, document };
    static constexpr int kCaretWidth = 2;
    // Beside the document's own margin of 10: the text stands 60 from either side.
    static constexpr int kSideMargin = 50;

    // `completion` is the app's one wiki-link completion list; it outlives the view.
    ParvaneTextView(Preferences& preferences, std::shared_ptr<SpellChecker> spellChecker,
                    WikiLinkCompletionManager& completion, QWidget* parent = nullptr);

    WikiLinkCompletionManager& completion() const { return completion_; }

    // ---- Set by the editor
    std::optional<FilePath> documentURL;  // the note's file; for printing
    std::function<void()> onShowFind;
    std::function<void(const QString& target, const std::optional<QString>& heading)> onWikiLinkClicked;
    std::function<void(InlineCommandMode mode)> onPresentInlineCommand;
    bool isDiffActive = false;
    std::function<void()> onAcceptDiff;
    std::function<void()> onRejectDiff;
    // Any mouse press, before it is handled (the completion list hides).
    std::function<void()> onMousePressed;
    // Prints the active document; `onWillPrint` runs first (the text typed so far reaches the document).
    DocumentExporter* exporter = nullptr;
    std::function<void()> onWillPrint;
    // Code, math and front matter: their words are not spell-checked.
    std::function<bool(int position)> isInsideProtectedBlock;
    // Before a move or a selection that reaches the end of the text the view holds: Ctrl+End, Ctrl+Shift+End,
    // Select All (key, Edit menu, context menu), Page Down that would pass that end, the scroll bar taken to its
    // bottom. The editor takes in the rest of a note still coming in first, so the move reaches the note's end.
    std::function<void()> onMoveToEnd;

    // The shown document, whose copy of the text (see EditorDocument::mirror) is read instead of rebuilding it.
    void setTextSource(const EditorDocument* source) { source_ = source; }

    std::optional<editing::TextViewRules::WikiLinkTarget> wikiLinkAt(int index) const;
    // The character under a point of the viewport, not the nearest caret position; -1 where there is none.
    int characterIndexAt(const QPoint& viewportPoint) const;
    // The view's margins: the gutter's width and 50 on the left, 50 on the right, `extraTopInset` above and below.
    void setMargins(QWidget* gutter, int gutterWidth, int extraTopInset);
    // One formatting command on the selection, as one undoable edit; the selection it asks for afterwards.
    void perform(editing::FormattingCommands::Command command);

    bool validateCommand(const QString& slot) const override;
    // Where a popover about the selection is anchored, in viewport coordinates: the first line of a selection
    // (its width that of the selected text on that line, or of the view's text for a selection over several
    // lines), else the caret. None where the text has no layout yet.
    std::optional<QRect> selectionAnchorRect() const;
    // The text as the editor keeps it: the mirror, or the document's text when there is none.
    QString editorText() const;

public slots:
    void toggleBold();
    void toggleItalic();
    void insertLink();
    void insertHeading();
    void toggleStrikethrough();
    void insertImage();
    void toggleBulletList();
    void toggleNumberedList();
    void toggleTodoList();
    void toggleBlockquote();
    void insertHorizontalRule();
    void insertMarkdownTable();
    void toggleInlineCode();
    void insertCodeBlock();
    void toggleInlineMath();
    void insertMathBlock();
    void insertPageBreak();
    // The document when nothing is selected, else the selection.
    void presentInlineCommandSelection();
    void presentInlineCommandDocument();
    void showFindPanel();
    void print();
    // Qt's Select All, the rest of a note still coming in taken in first (see onMoveToEnd).
    void selectAll();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    // Image files become image links; otherwise the plain-text form is what is pasted.
    void insertFromMimeData(const QMimeData* source) override;
    // Copied, cut and dragged text leaves without the display breaks of a line shown in pieces.
    QMimeData* createMimeDataFromSelection() const override;
    // Within a note with lines shown in pieces, dragged text is copied, not moved (see the .cpp).
    void dropEvent(QDropEvent* event) override;
    QMenu* makeContextMenu(const QPoint& position) override;
    bool isExemptFromSpelling(int position) const override;

private:
    void insertAsOneEdit(const QString& text);
    bool isDisplayBreak(int position) const;
    // While this view's completion list is open: its keys (Return, Tab, Escape, arrows). True when consumed.
    bool steerCompletion(QKeyEvent* event);
    // Whether the key moves or selects to the end of the text the view holds, or a page past it.
    bool reachesEnd(const QKeyEvent& event) const;
    void scrollBarMoved(int action);
    void placeGutter();

    WikiLinkCompletionManager& completion_;
    const EditorDocument* source_ = nullptr;
    QPointer<QWidget> gutter_;
    int gutterWidth_ = 0;
};

}  // namespace ombrel
