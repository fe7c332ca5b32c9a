// One open tab in the editor: its own QTextDocument (with its own undo history), the editor's copy of the text,
// the note's form, the character total, the highlighter's protected blocks and the look of its last full pass.
// The editor keeps one per open tab and swaps the shown one into its text view; nothing is re-laid out or
// re-coloured on a switch. Main thread only.
#pragma once

#include "app/editor/EditorText.h"
#include "app/editor/GapText.h"
#include "app/platform/FilePath.h"
#include "app/workspace/NoteText.h"
#include "core/editing/HighlightTypes.h"
#include "core/editing/MarkdownHighlightRules.h"
#include "core/editing/ProtectedRangeIndex.h"

#include <QFont>
#include <QPointer>
#include <QString>
#include <QTextCursor>
#include <QUuid>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

class QTextBlock;
class QTextDocument;

namespace ombrel {

class BackgroundWork;
struct BackgroundPass;

// What a full pass was coloured for; another appearance or font size needs a new one.
struct StylingKey {
    bool dark = false;
    double fontSize = 0;
    friend bool operator==(const StylingKey&, const StylingKey&) = default;
};

class EditorDocument {
public:
    static constexpr int kDocumentMargin = 10;
    // From this size on, counting the characters of a whole text runs on a worker.
    static constexpr qsizetype kBackgroundCountSize = 1024 * 1024;

    // A new, empty document owned by `owner`; adopt() fills it. Its work off the main thread runs on `background`,
    // which outlives it.
    EditorDocument(BackgroundWork& background, const QUuid& id, std::optional<FilePath> fileURL, const QFont& font,
                   QObject* owner);
    ~EditorDocument();
    EditorDocument(const EditorDocument&) = delete;
    EditorDocument& operator=(const EditorDocument&) = delete;

    const QUuid& id() const { return id_; }
    QTextDocument* document() const { return document_; }
    // Equal to the document's text with each block separator as LF, except the display breaks between the pieces
    // of a line shown in pieces (see EditorText.h), which stay U+2029; after every change. The text is kept with a
    // gap where it was last edited, so a key costs what it changes: the whole text in one string is made for a
    // reader that asks for it after a change (a hand-over, a full pass), and shared until the next change. It is
    // made in a string made for an earlier reader that every reader has let go since, where only what changed
    // since then is written; the whole text is copied only when no such string is left.
    const QString& mirror() const;
    std::u16string_view text() const;
    // The mirror's length and units, and a stretch of it in one piece (valid until the next change or stretch),
    // without copying the whole text out.
    qsizetype size() const { return text_.size(); }
    QChar at(qsizetype index) const { return text_.at(index); }
    QStringView slice(qsizetype from, qsizetype to) const { return text_.slice(from, to); }
    // The mirror's first `end` units in one piece, as a text of that length: for a reader that looks only near an
    // edit before `end` but counts in positions of the whole text.
    std::u16string_view prefix(qsizetype end) const;
    // Past the `count`-th paragraph break (LF, CR, CR LF, U+2029) at or after `position`; the end when there are
    // fewer.
    qsizetype pastParagraphBreaks(qsizetype position, int count) const;
    const GapText& gapText() const { return text_; }

    // ---- Lines shown in pieces
    // Whether lines too long to show whole are shown in pieces; set before the first text is adopted.
    bool showsLongLinesInPieces = false;
    // The display breaks' positions in the mirror, in order.
    const std::vector<qsizetype>& displayBreaks() const { return displayBreaks_; }
    // The mirror without its display breaks: the text as every part outside the editor sees it (the mirror
    // itself, shared, when there are none).
    QString editorText() const;
    // A position of that text in the mirror; at a display break, after it (`before`: before it).
    qsizetype mirrorPosition(qsizetype editorPosition, bool before = false) const;
    // A position of the mirror in that text: the display breaks before it taken off.
    qsizetype editorPosition(qsizetype mirrorPosition) const;
    // The number of the line (0-based) that `block` starts or continues, and whether it continues one.
    int lineIndex(const QTextBlock& block) const;
    bool continuesLine(const QTextBlock& block) const;
    // The number of lines, each line shown in pieces counted once.
    int lineCount() const;

    // Takes one contentsChange report into the mirror and the character total; returns the edit in terms of the
    // editor's text, none while the whole text is being replaced. Lengths are clamped to the texts.
    std::optional<editing::TextChange> applyChange(int position, int removed, int added);
    // Puts a whole new text into the document; by default QTextDocument::setPlainText. A shown document is better
    // filled through its view (QPlainTextEdit::setPlainText), which lays out only what it shows.
    using TextLoader = std::function<void(const QString& text)>;
    // Takes the workspace's `noteText` in its editor form, as a new text without undo history, and records the
    // note's form.
    void adopt(const QString& noteText, const TextLoader& load = nullptr);
    // Replaces the whole text with `editorText` (no display breaks in it), clearing the undo history.
    void replaceWholeText(const QString& editorText, const TextLoader& load = nullptr);
    // Replaces the stretch where the text and `editorText` differ, as one undoable edit, or the whole text when
    // that stretch is longer than `longestMiddle` or brings a line too long to show whole.
    void replaceChangedMiddle(const QString& editorText, qsizetype longestMiddle, const TextLoader& load = nullptr);

    // ---- Long texts taken in over several turns
    // A whole text longer than this is put into the document a part at a time, one part per turn of the event
    // loop, so that opening a long note never holds the window for the whole text. The mirror holds the whole text
    // from the start, and the document is always the mirror's start: edits made meanwhile land there, and every
    // text that leaves the editor is whole. Only lines shown in pieces end parts often enough for this.
    static constexpr qsizetype kLoadAtOnceSize = 256 * 1024;
    // About the length of each part; a part ends at a line end or a display break.
    static constexpr qsizetype kLoadPartSize = 96 * 1024;
    // Parts of the text are still to come into the document.
    bool isLoading() const { return pendingLength_ > 0; }
    // Takes in the rest at once: for whatever needs the whole text in the document now (a jump to a line, a
    // search, a text replaced from outside).
    void finishLoading();
    // True while a part is being put in: the change it makes is no edit.
    bool isTakingInPart() const { return takingInPart_; }
    // Called after each part with the end of the document before it. Qt carries every cursor standing at the end
    // of a document along with text put in there, and a part moves no caret, selection or mark: whoever holds
    // cursors on the document puts them back.
    std::function<void(int end)> onPartTakenIn;

    // ---- The character total
    // None while a count of a long text runs on a worker.
    std::optional<qint64> characterCount() const;
    // Calls `write` with the total as it is now, at once when known, else as soon as the worker's count lands.
    void withCharacterCount(std::function<void(qint64)> write);

    // ---- The binding to the workspace
    // Where a text handed to the workspace differs from the one handed before.
    struct HandedChange {
        QString before;
        DifferingStretch stretch;  // `before` and the text handed now are equal outside it
    };
    // Takes `noteText`, just made from the document's text, as the text handed over now. Returns the text handed over
    // (or adopted) before and where the two can differ, as the edits since tell it, when the document can tell
    // without comparing them: both are its own text as it stood, an LF note without a mark or display breaks.
    std::optional<HandedChange> handOver(const QString& noteText);
    NoteForm form;
    std::optional<FilePath> fileURL;
    // The workspace's text as last adopted or written: a workspace text that is this string is nothing new.
    QString lastBound;
    // An edit not yet handed to the workspace. A text never edited since it was adopted is never written back, so
    // an untouched note keeps its bytes.
    bool editedSinceWrite = false;
    // The caret while the document is not shown.
    QTextCursor caret;

    // ---- Highlighting
    const std::vector<editing::ProtectedRange>& protectedRanges() const { return protectedRanges_; }
    void setProtectedRanges(std::vector<editing::ProtectedRange> ranges);
    // Whether `position` lies in code, math or front matter; its words are not spell-checked.
    bool isInsideProtectedBlock(int position) const;
    std::optional<StylingKey> styledFor;
    std::shared_ptr<BackgroundPass> backgroundPass;  // the full pass running or being applied, if any
    // Moves with every change of the text.
    quint64 revision() const { return revision_; }
    // How many times the whole text was copied out for a reader that asked for it in one string.
    quint64 wholeTextCopies() const { return wholeTextCopies_; }

private:
    // From this size on, the text's own buffer is made on a worker.
    static constexpr qsizetype kPreparedCopySize = 64 * 1024;
    // How many strings made for readers before are kept to be made again: the one they held before (let go once
    // they all have taken the latest) and the one last saved.
    static constexpr std::size_t kEarlierCopies = 2;
    void startCount();
    void prepareOwnCopy();
    void countKnown(quint64 generation, qint64 count);

    // Where a text still equals an earlier state of itself: its first `start` and last `end` units (which overlap
    // while nothing has changed).
    struct SameEnds {
        qsizetype start = 0;
        qsizetype end = 0;
        static SameEnds whole(qsizetype size) { return {size, size}; }
        void edited(qsizetype size, qsizetype position, qsizetype removed) {
            start = std::min(start, position);
            end = std::min(end, size - position - removed);
        }
    };
    // A string made for readers, as it was made.
    struct CopyOut {
        QString text;
        SameEnds same;  // of the text now
        bool isCurrent(qsizetype size) const { return text.size() == size && same.start >= size; }
    };

    QUuid id_;
    QPointer<QTextDocument> document_;
    GapText text_;
    // The string made for readers last, and those made before, to be made again once their readers let them go.
    mutable CopyOut latest_;
    mutable std::vector<CopyOut> earlier_;
    // The note text handed over (or adopted) last, when it was the text itself, and what stayed the same since.
    QString handedBase_;
    SameEnds sinceHandOver_;
    std::vector<qsizetype> displayBreaks_;
    mutable quint64 wholeTextCopies_ = 0;
    std::vector<editing::ProtectedRange> protectedRanges_;
    // Made at the first question after the ranges changed: every key moves them, a spelling pass asks of each word.
    mutable std::optional<editing::ProtectedRangeIndex> protectedIndex_;
    quint64 revision_ = 0;
    bool replacingWholeText_ = false;

    // Undo and the display breaks. An undo puts back what an edit removed as block separators, display breaks and
    // line feeds alike. The edits from the oldest one still to undo that removed display breaks on are logged (in
    // positions of the text each changed), so that an undo can tell which of the separators it brings back are
    // display breaks. An undo is the one change that lowers the document's undo steps; `undoSteps_` is their
    // number after the last change, and the edits an undo takes back are those logged with more steps after them.
    struct LoggedEdit {
        qsizetype position = 0;
        qsizetype removed = 0;
        qsizetype added = 0;
        std::vector<qsizetype> removedBreaks;  // counted from `position`
        int undoStepsAfter = 0;
    };
    std::vector<LoggedEdit> editLog_;
    int undoSteps_ = 0;
    // Takes the edits an undo down to `undoSteps` took back off the log and gives the display breaks it brings
    // back, at their places in the text after it, from `from` to `to`.
    std::vector<qsizetype> breaksBroughtBack(int undoSteps, qsizetype from, qsizetype to);
    void historyCleared();
    // Taking in a long text: the length of the mirror's end not yet in the document, and its block separators.
    void takeInPart(qsizetype length);
    void scheduleNextPart();
    qsizetype pendingLength_ = 0;
    qsizetype pendingBlocks_ = 0;
    quint64 loadGeneration_ = 0;
    bool takingInPart_ = false;

    std::optional<qint64> characterCount_;
    qint64 deltaWhileCounting_ = 0;
    quint64 countGeneration_ = 0;
    std::vector<std::pair<qint64, std::function<void(qint64)>>> waitingForCount_;
    BackgroundWork& background_;
};

}  // namespace ombrel
