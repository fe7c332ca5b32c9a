// Colours a note's Markdown in its QTextDocument with the rules of core/editing: the full pass over the whole text
// and the paragraph pass after one edit. Looks are applied as each block's layout formats (QTextLayout::setFormats),
// only to the blocks whose looks changed, with markContentsDirty over those, never through cursors: no undo entry,
// no contentsChange, no modified flag, and the text stays exactly as it was; a key repaints the lines it changed.
// Colours resolve through the theme when a pass is applied, so another appearance needs another full pass. Full
// passes over long notes run on a worker; the visible blocks are coloured first. One highlighter per editor; main
// thread only.
#pragma once

#include "app/editor/EditorDocument.h"
#include "app/platform/BackgroundWork.h"
#include "core/editing/HighlightTypes.h"

#include <QObject>
#include <QPointer>
#include <QTextBlock>
#include <QTextLayout>
#include <QTextCharFormat>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

class QTextDocument;

namespace ombrel {

class Preferences;
struct BackgroundPass;

// The character formats of the highlighter's looks for one appearance and font size.
class LookFormats {
public:
    explicit LookFormats(const Preferences& preferences);
    const QTextCharFormat& format(const editing::Look& look);

private:
    const Preferences& preferences_;
    std::unordered_map<unsigned, QTextCharFormat> formats_;
};

class MarkdownSyntaxHighlighter final : public QObject {
    Q_OBJECT
public:
    // Full passes over texts of this many code units or more run on a worker.
    static constexpr qsizetype kBackgroundPassSize = 128 * 1024;
    // The lane those passes run on. Their looks are of no use once the app quits, and a pass of a long note sees no
    // stop: the quit lets them go.
    static BackgroundWork::Lane& lane(BackgroundWork& background);
    // The longest stretch of applying a background result without returning to the event loop.
    static constexpr int kSliceMs = 5;

    // A range of block numbers, both included.
    struct BlockSpan {
        int first = 0;
        int last = -1;
    };

    // The full passes of long texts run on `background`, which outlives the highlighter.
    MarkdownSyntaxHighlighter(BackgroundWork& background, const Preferences& preferences,
                              std::function<void(const QString&)> log, QObject* parent = nullptr);
    ~MarkdownSyntaxHighlighter() override;

    // The whole text: base look, then the pattern table; records the protected blocks. Does nothing while a
    // pass runs. The log line "highlightAll(reason): N chars in Mms" reports the whole pass, also one that ran
    // in the background.
    void highlightAll(EditorDocument& document, const QString& reason);
    // After one edit: `editedRange` of the old text was replaced by `replacementLength` units. Restyles the
    // paragraph holding the new text, or runs a full pass ("<reason>-blockDelim") when it holds a block delimiter.
    void highlightAround(EditorDocument& document, editing::TextRange editedRange, int replacementLength,
                         const QString& reason);

    bool isHighlighting() const { return highlighting_; }
    static const std::vector<editing::ProtectedRange>& cachedProtectedRanges(const EditorDocument& document) {
        return document.protectedRanges();
    }
    // A full pass of the document is still on its way (computed or applied in the background).
    static bool isStyling(const EditorDocument& document);

    // The blocks on screen when `document` is the one shown; a background pass colours them first.
    std::function<std::optional<BlockSpan>(const QTextDocument&)> visibleBlocks;

signals:
    // A background full pass of the document has been applied to its last block.
    void backgroundPassFinished(QTextDocument* document);

private:
    // Sets the looks of the blocks of `blocks` whose looks changed, and marks them for layout. `duringEdit`: called
    // from the document's contentsChange, the looks are set at once and laid out with the edit by the editor's
    // layout, or on another layout once Qt has taken the edit (applyDeferred); each block is repainted on its own.
    void applySegments(QTextDocument& document, std::span<const editing::LookSegment> segments, BlockSpan blocks,
                       const BackgroundPass* mapping, LookFormats& formats, bool duringEdit = false);
    static void setBlockFormats(QTextBlock& block, const QList<QTextLayout::FormatRange>& ranges);
    // Records on `block` whether it holds looks of its own, which a later pass compares against.
    static void markStyled(QTextBlock& block, const QList<QTextLayout::FormatRange>& ranges);
    void applyDeferred();
    // Sets `ranges` on `block`, lays it out again and repaints its rectangle, or the viewport when its height changed.
    static void restyleBlock(QTextDocument& document, QTextBlock& block, const QList<QTextLayout::FormatRange>& ranges);
    void startBackgroundPass(EditorDocument& document, const QString& reason, bool mayRerun);
    void visibleResultReady(const std::weak_ptr<BackgroundPass>& pass, std::vector<editing::LookSegment> segments);
    void fullResultReady(const std::weak_ptr<BackgroundPass>& pass, editing::FullPassResult result,
                         std::vector<editing::LookSegment> segments);
    void applyNextSlices();
    void finishBackgroundPass(BackgroundPass& pass);
    void log(const QString& line) const;

    const Preferences& preferences_;
    std::function<void(const QString&)> log_;
    bool highlighting_ = false;
    QTimer slices_;
    std::vector<std::weak_ptr<BackgroundPass>> applying_;
    BackgroundWork& background_;
    struct DeferredBlock {
        QPointer<QTextDocument> document;
        QTextBlock block;
        QList<QTextLayout::FormatRange> ranges;
    };
    std::vector<DeferredBlock> deferred_;
    QMetaObject::Connection deferredConnection_;
};

// The looks of `runs` over `range`, without the stretches that keep the base look, in text order. Long texts are
// resolved a piece at a time, so that no per-character table of the whole text is ever built.
std::vector<editing::LookSegment> resolvedSegments(std::span<const editing::StyleRun> runs, editing::TextRange range);

}  // namespace ombrel
