#include "app/editor/MarkdownSyntaxHighlighter.h"

#include "app/editor/BackgroundPass.h"
#include "app/editor/EditorTextLayout.h"
#include "app/platform/BackgroundWork.h"
#include "app/platform/CoreConversions.h"
#include "app/platform/FreedMemory.h"
#include "app/platform/Preferences.h"
#include "app/platform/TraceLog.h"
#include "app/ui/Theme.h"
#include "core/editing/BlockScanners.h"

#include <QAbstractTextDocumentLayout>
#include <QElapsedTimer>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QThread>

#include <algorithm>

namespace ombrel {
namespace {

using editing::FontSpec;
using editing::HighlightColor;
using editing::Look;
using editing::LookSegment;
using editing::StyleRun;
using editing::TextRange;

// Marks a block whose layout carries formats of ours; a block without them needs no layout object to be cleared.
constexpr int kStyledBlock = 1;

// Blocks a slice applies before it looks at the clock.
constexpr int kBlocksPerStep = 128;

// Around the visible blocks, a background pass first colours this much of the text on its own, after widening it
// to whole code and math blocks; a wider stretch waits for the whole pass.
constexpr int32_t kLargestFirstWindow = 512 * 1024;
// A visible stretch this close to the start also takes in the start, where front matter stands.
constexpr int32_t kFrontmatterReach = 64 * 1024;

// Pieces in which long texts are resolved.
constexpr int32_t kResolvePiece = 64 * 1024;

Theme::Color themeColor(HighlightColor color) {
    switch (color) {
    case HighlightColor::themeText: return Theme::Color::themeText;
    case HighlightColor::themeSyntax: return Theme::Color::themeSyntax;
    case HighlightColor::themeHeading: return Theme::Color::themeHeading;
    case HighlightColor::themeBold: return Theme::Color::themeBold;
    case HighlightColor::themeItalic: return Theme::Color::themeItalic;
    case HighlightColor::themeCode: return Theme::Color::themeCode;
    case HighlightColor::themeLink: return Theme::Color::themeLink;
    case HighlightColor::themeMath: return Theme::Color::themeMath;
    case HighlightColor::themeBlockquote: return Theme::Color::themeBlockquote;
    case HighlightColor::themeFrontmatter: return Theme::Color::themeFrontmatter;
    case HighlightColor::themeHighlight: return Theme::Color::themeHighlight;
    case HighlightColor::themeHighlightBg: return Theme::Color::themeHighlightBg;
    case HighlightColor::themeFootnote: return Theme::Color::themeFootnote;
    case HighlightColor::themeWikiLink: return Theme::Color::themeWikiLink;
    case HighlightColor::themeTag: return Theme::Color::themeTag;
    case HighlightColor::themeHTMLTag: return Theme::Color::themeHTMLTag;
    }
    return Theme::Color::themeText;
}

unsigned lookKey(const Look& look) {
    return unsigned(look.foreground) | unsigned(look.font.size == FontSpec::Size::heading) << 5 |
           unsigned(look.font.bold) << 6 | unsigned(look.font.italic) << 7 | unsigned(look.strikethrough) << 8 |
           (look.background ? (unsigned(*look.background) + 1) << 9 : 0u);
}

void keepStyled(std::vector<LookSegment>& out, const std::vector<LookSegment>& resolved) {
    for (const LookSegment& segment : resolved) {
        if (!(segment.look == editing::kBaseLook)) out.push_back(segment);
    }
}

// The looks of the visible stretch `window`, from a full pass over it alone. It is widened first to the whole code
// and math blocks it touches (found by a linear scan of the whole text), so that a block that starts above the
// screen is still coloured as one. None when that makes the stretch too long.
std::optional<std::vector<LookSegment>> firstWindowLooks(std::u16string_view text, TextRange window) {
    int32_t from = window.location < kFrontmatterReach ? 0 : window.location;
    int32_t to = window.end();
    for (const auto& blocks : {editing::fencedCodeBlocks(text), editing::mathBlocks(text)}) {
        for (const editing::RowMatch& block : blocks) {
            const editing::GroupSpan whole = block.whole();
            if (whole.start < to && whole.end > from) {
                from = std::min(from, whole.start);
                to = std::max(to, whole.end);
            }
        }
    }
    if (to - from > kLargestFirstWindow) return std::nullopt;
    editing::FullPassResult pass = editing::fullPass(text.substr(std::size_t(from), std::size_t(to - from)));
    for (StyleRun& run : pass.runs) run.location += from;
    return resolvedSegments(pass.runs, window);
}

}  // namespace

std::vector<LookSegment> resolvedSegments(std::span<const StyleRun> runs, TextRange range) {
    std::vector<LookSegment> out;
    if (range.length <= 0) return out;
    if (range.length <= kResolvePiece) {
        keepStyled(out, editing::resolveLooks(runs, range));
        return out;
    }
    out.reserve(runs.size());  // about as many styled stretches as runs: the list never regrows and copies
    const int32_t pieces = (range.length + kResolvePiece - 1) / kResolvePiece;
    std::vector<std::vector<StyleRun>> buckets(static_cast<std::size_t>(pieces));
    for (const StyleRun& run : runs) {
        const int32_t from = std::max(run.location, range.location) - range.location;
        const int32_t to = std::min(run.location + run.length, range.end()) - range.location;
        if (to <= from) continue;
        for (int32_t piece = from / kResolvePiece; piece <= (to - 1) / kResolvePiece; ++piece) {
            buckets[static_cast<std::size_t>(piece)].push_back(run);  // in their order: later runs win
        }
    }
    for (int32_t piece = 0; piece < pieces; ++piece) {
        const int32_t start = range.location + piece * kResolvePiece;
        const TextRange pieceRange{start, std::min(kResolvePiece, range.end() - start)};
        keepStyled(out, editing::resolveLooks(buckets[static_cast<std::size_t>(piece)], pieceRange));
        std::vector<StyleRun>().swap(buckets[static_cast<std::size_t>(piece)]);
    }
    return out;
}

LookFormats::LookFormats(const Preferences& preferences) : preferences_(preferences) {}

const QTextCharFormat& LookFormats::format(const Look& look) {
    const unsigned key = lookKey(look);
    const auto found = formats_.find(key);
    if (found != formats_.end()) return found->second;
    QTextCharFormat format;
    format.setForeground(Theme::color(themeColor(look.foreground)));
    // The base font is the document's own; only other fonts are set.
    if (!(look.font == FontSpec{})) {
        const bool heading = look.font.size == FontSpec::Size::heading;
        format.setFont(Theme::editorFont(preferences_, look.font.bold ? QFont::Bold : QFont::Normal, look.font.italic,
                                         heading ? 4 : 0),
                       QTextCharFormat::FontPropertiesAll);
    }
    if (look.strikethrough) format.setFontStrikeOut(true);
    if (look.background) format.setBackground(Theme::color(themeColor(*look.background)));
    return formats_.emplace(key, format).first->second;
}

MarkdownSyntaxHighlighter::MarkdownSyntaxHighlighter(BackgroundWork& background, const Preferences& preferences,
                                                     std::function<void(const QString&)> log, QObject* parent)
    : QObject(parent), preferences_(preferences), log_(std::move(log)), background_(background) {
    slices_.setInterval(0);
    connect(&slices_, &QTimer::timeout, this, &MarkdownSyntaxHighlighter::applyNextSlices);
}

MarkdownSyntaxHighlighter::~MarkdownSyntaxHighlighter() = default;

BackgroundWork::Lane& MarkdownSyntaxHighlighter::lane(BackgroundWork& background) {
    return background.lane(QStringLiteral("colouring passes"), QThread::idealThreadCount(), false,
                           BackgroundWork::AtStop::letGo);
}

void MarkdownSyntaxHighlighter::log(const QString& line) const {
    if (log_) log_(line);
}

bool MarkdownSyntaxHighlighter::isStyling(const EditorDocument& document) {
    return document.backgroundPass != nullptr;
}

void MarkdownSyntaxHighlighter::highlightAll(EditorDocument& document, const QString& reason) {
    if (highlighting_) return;
    document.styledFor = StylingKey{Theme::isDark(), Theme::editorFontSize(preferences_)};
    if (document.size() >= kBackgroundPassSize) {
        if (document.backgroundPass && !document.backgroundPass->computed) {
            document.backgroundPass->rerunReason = reason;  // at most one waiting
            return;
        }
        startBackgroundPass(document, reason, true);
        return;
    }
    highlighting_ = true;
    QElapsedTimer clock;
    clock.start();
    document.backgroundPass.reset();
    const std::u16string_view text = document.text();
    editing::FullPassResult result = editing::fullPass(text);
    const std::vector<LookSegment> segments = resolvedSegments(result.runs, {0, editing::textLength(text)});
    LookFormats formats(preferences_);
    applySegments(*document.document(), segments, {0, document.document()->blockCount() - 1}, nullptr, formats);
    document.setProtectedRanges(std::move(result.protectedRanges));
    log(toQString(editing::fullPassLogText(toStdString(reason), editing::textLength(text), clock.elapsed())));
    highlighting_ = false;
}

void MarkdownSyntaxHighlighter::highlightAround(EditorDocument& document, TextRange editedRange, int replacementLength,
                                                const QString& reason) {
    if (highlighting_) return;
    QElapsedTimer clock;
    clock.start();
    // The pass reads the lines the edit touched and, when it ended in a line break, the line after: given the text
    // up to a line past those, a key never copies out the whole text.
    const qsizetype end = document.pastParagraphBreaks(editedRange.location + replacementLength, 2);
    editing::ParagraphPassResult result =
        editing::paragraphPass(document.prefix(end), {editedRange.location, editedRange.length, replacementLength},
                               document.protectedRanges());
    document.setProtectedRanges(std::move(result.shiftedRanges));
    if (result.outcome == editing::ParagraphPassResult::Outcome::blockDelimiter) {
        highlightAll(document, toQString(editing::blockDelimiterReason(toStdString(reason))));
        return;
    }
    highlighting_ = true;
    QTextDocument& text = *document.document();
    const TextRange paragraph = result.paragraph;
    const BlockSpan blocks{text.findBlock(paragraph.location).blockNumber(),
                           text.findBlock(std::max(paragraph.location, paragraph.end() - 1)).blockNumber()};
    // Only the blocks whose looks the edit changed are touched, each laid out and repainted on its own.
    LookFormats formats(preferences_);
    applySegments(text, resolvedSegments(result.runs, paragraph), blocks, nullptr, formats, true);
    const bool inside = result.outcome == editing::ParagraphPassResult::Outcome::insideProtectedBlock;
    // One per keystroke: traced, not logged.
    if (TraceLog::isOn()) {
        TraceLog::line(toQString(editing::paragraphPassLogText(toStdString(reason), paragraph, clock.elapsed(), inside)));
    }
    highlighting_ = false;
}

void MarkdownSyntaxHighlighter::applySegments(QTextDocument& document, std::span<const LookSegment> segments,
                                              BlockSpan blocks, const BackgroundPass* mapping, LookFormats& formats,
                                              bool duringEdit) {
    int dirtyFrom = -1;
    int dirtyTo = -1;
    QTextBlock block = document.findBlockByNumber(blocks.first);
    for (int number = blocks.first; block.isValid() && number <= blocks.last; ++number, block = block.next()) {
        const int position = block.position();
        const int length = block.length() - 1;
        int from = position;  // where the block's text starts in the segments' text
        if (mapping) {
            const std::optional<int> start = mapping->snapshotPosition(position);
            const std::optional<int> end = mapping->snapshotPosition(position + length);
            if (!start || !end || *end - *start != length) continue;  // edited since: the paragraph pass styled it
            from = *start;
        }
        QList<QTextLayout::FormatRange> ranges;
        auto segment = std::lower_bound(segments.begin(), segments.end(), from,
                                        [](const LookSegment& s, int p) { return s.range.end() <= p; });
        for (; segment != segments.end() && segment->range.location < from + length; ++segment) {
            const int start = std::max(segment->range.location, from);
            const int end = std::min(segment->range.end(), from + length);
            if (end > start) ranges.append({start - from, end - start, formats.format(segment->look)});
        }
        // A block that keeps its looks is neither touched nor laid out again, so it is not repainted either.
        if (block.userState() != kStyledBlock ? ranges.isEmpty() : block.layout()->formats() == ranges) continue;
        if (duringEdit) {
            if (auto* editorLayout = qobject_cast<EditorTextLayout*>(document.documentLayout());
                editorLayout && editorLayout->isTakingInEdit()) {
                // Laid out once, with the edit, in its new looks.
                editorLayout->restyleDuringEdit(block, ranges);
                markStyled(block, ranges);
                continue;
            }
            // Set inside the edit's contentsChange, formats widen the change Qt lays out and repaints to the blocks
            // around; they wait until Qt has taken the edit.
            deferred_.push_back({QPointer(&document), block, std::move(ranges)});
            continue;
        }
        setBlockFormats(block, ranges);
        if (dirtyFrom < 0) dirtyFrom = position;
        dirtyTo = position + length + 1;
    }
    if (!deferred_.empty() && !deferredConnection_) {
        deferredConnection_ = connect(&document, &QTextDocument::contentsChanged, this,
                                      &MarkdownSyntaxHighlighter::applyDeferred, Qt::SingleShotConnection);
    }
    if (dirtyFrom < 0) return;
    // Blocks off screen need no repaint: their layouts are redone when they are shown. Quiet, the view is not asked
    // to repaint its whole viewport for every slice of a long background pass.
    const std::optional<BlockSpan> shown = visibleBlocks ? visibleBlocks(document) : std::nullopt;
    const bool offScreen = !shown || blocks.last < shown->first || blocks.first > shown->last;
    const QSignalBlocker quiet(offScreen && mapping ? document.documentLayout() : nullptr);
    document.markContentsDirty(dirtyFrom, dirtyTo - dirtyFrom);
}

void MarkdownSyntaxHighlighter::setBlockFormats(QTextBlock& block, const QList<QTextLayout::FormatRange>& ranges) {
    block.layout()->setFormats(ranges);
    markStyled(block, ranges);
}

void MarkdownSyntaxHighlighter::markStyled(QTextBlock& block, const QList<QTextLayout::FormatRange>& ranges) {
    block.setUserState(ranges.isEmpty() ? -1 : kStyledBlock);
}

void MarkdownSyntaxHighlighter::applyDeferred() {
    deferredConnection_ = {};
    std::vector<DeferredBlock> pending;
    pending.swap(deferred_);
    for (DeferredBlock& entry : pending) {
        if (entry.document && entry.block.isValid()) restyleBlock(*entry.document, entry.block, entry.ranges);
    }
}

void MarkdownSyntaxHighlighter::restyleBlock(QTextDocument& document, QTextBlock& block,
                                             const QList<QTextLayout::FormatRange>& ranges) {
    QAbstractTextDocumentLayout* layout = document.documentLayout();
    if (auto* editorLayout = qobject_cast<EditorTextLayout*>(layout)) {
        editorLayout->restyle(block, ranges);  // the block alone, laid out again once
        markStyled(block, ranges);
        return;
    }
    const qreal before = layout->blockBoundingRect(block).height();
    setBlockFormats(block, ranges);
    {
        // The plain-text layout reads the stretch QTextLayout::setFormats reports as reaching into the next
        // blocks, and asks for the whole viewport; quiet, the block alone is asked for below.
        const QSignalBlocker quiet(layout);
        document.markContentsDirty(block.position(), block.length());
    }
    if (layout->blockBoundingRect(block).height() == before) {
        emit layout->updateBlock(block);
    } else {  // the lines below moved
        emit layout->documentSizeChanged(layout->documentSize());
        emit layout->update();
    }
}

void MarkdownSyntaxHighlighter::startBackgroundPass(EditorDocument& document, const QString& reason, bool mayRerun) {
    auto pass = std::make_shared<BackgroundPass>();
    pass->reason = reason;
    pass->clock.start();
    pass->textLength = document.size();
    pass->document = &document;
    pass->mayRerun = mayRerun;
    document.backgroundPass = pass;

    std::optional<TextRange> window;
    if (visibleBlocks) {
        if (const std::optional<BlockSpan> shown = visibleBlocks(*document.document())) {
            const QTextBlock first = document.document()->findBlockByNumber(shown->first);
            const QTextBlock last = document.document()->findBlockByNumber(shown->last);
            if (first.isValid() && last.isValid()) {
                window = TextRange{first.position(), last.position() + last.length() - 1 - first.position()};
            }
        }
    }
    lane(background_).start(this, [snapshot = document.mirror(), window, weak = std::weak_ptr(pass),
                                   this](const BackgroundWork::Courier& courier) {
        const std::u16string_view text = toU16View(snapshot);
        const auto post = [&courier, this](auto deliver) {
            courier.deliver([deliver = std::move(deliver), this] { deliver(this); });
        };
        if (window) {
            if (auto first = firstWindowLooks(text, *window)) {
                auto segments = std::make_shared<std::vector<LookSegment>>(std::move(*first));
                post([weak, segments](MarkdownSyntaxHighlighter* self) {
                    self->visibleResultReady(weak, std::move(*segments));
                });
            }
        }
        auto result = std::make_shared<editing::FullPassResult>(editing::fullPass(text));
        auto segments = std::make_shared<std::vector<LookSegment>>(
            resolvedSegments(result->runs, {0, editing::textLength(text)}));
        std::vector<StyleRun>().swap(result->runs);
        post([weak, result, segments](MarkdownSyntaxHighlighter* self) {
            self->fullResultReady(weak, std::move(*result), std::move(*segments));
        });
    });
}

void MarkdownSyntaxHighlighter::visibleResultReady(const std::weak_ptr<BackgroundPass>& weak,
                                                   std::vector<LookSegment> segments) {
    const std::shared_ptr<BackgroundPass> pass = weak.lock();
    if (!pass || pass->computed || pass->rerunReason || !visibleBlocks) return;
    QTextDocument& document = *pass->document->document();
    const std::optional<BlockSpan> shown = visibleBlocks(document);
    if (!shown) return;
    highlighting_ = true;
    LookFormats formats(preferences_);
    applySegments(document, segments, *shown, pass.get(), formats);
    highlighting_ = false;
}

void MarkdownSyntaxHighlighter::fullResultReady(const std::weak_ptr<BackgroundPass>& weak,
                                                editing::FullPassResult result, std::vector<LookSegment> segments) {
    const std::shared_ptr<BackgroundPass> pass = weak.lock();
    if (!pass) return;  // superseded, or its tab closed
    EditorDocument& document = *pass->document;
    if (pass->rerunReason) {
        startBackgroundPass(document, *pass->rerunReason, pass->mayRerun);
        return;
    }
    pass->computed = true;
    pass->segments = std::move(segments);
    std::vector<editing::ProtectedRange> ranges = std::move(result.protectedRanges);
    for (const editing::TextChange& change : pass->editsSinceSnapshot) ranges = editing::shiftProtectedRanges(ranges, change);
    document.setProtectedRanges(std::move(ranges));
    if (visibleBlocks) {
        if (const std::optional<BlockSpan> shown = visibleBlocks(*document.document())) {
            highlighting_ = true;
            LookFormats formats(preferences_);
            applySegments(*document.document(), pass->segments, *shown, pass.get(), formats);
            highlighting_ = false;
        }
    }
    pass->nextBlock = 0;
    applying_.push_back(weak);
    slices_.start();
}

void MarkdownSyntaxHighlighter::applyNextSlices() {
    QElapsedTimer clock;
    clock.start();
    std::optional<LookFormats> formats;
    while (!applying_.empty() && clock.elapsed() < kSliceMs) {
        const std::shared_ptr<BackgroundPass> pass = applying_.front().lock();
        if (!pass) {
            applying_.erase(applying_.begin());
            continue;
        }
        QTextDocument& document = *pass->document->document();
        // Caught up with a text still coming in: the next turns bring its next part.
        if (pass->nextBlock >= document.blockCount() && pass->document->isLoading()) break;
        const int last = std::min(pass->nextBlock + kBlocksPerStep, document.blockCount()) - 1;
        if (!formats) formats.emplace(preferences_);
        highlighting_ = true;
        applySegments(document, pass->segments, {pass->nextBlock, last}, pass.get(), *formats);
        highlighting_ = false;
        pass->nextBlock = last + 1;
        if (pass->nextBlock >= document.blockCount() && !pass->document->isLoading()) {
            applying_.erase(applying_.begin());
            finishBackgroundPass(*pass);
        }
    }
    if (applying_.empty()) slices_.stop();
}

void MarkdownSyntaxHighlighter::finishBackgroundPass(BackgroundPass& pass) {
    EditorDocument& document = *pass.document;
    log(toQString(editing::fullPassLogText(toStdString(pass.reason), pass.textLength, pass.clock.elapsed())));
    const bool rerun = pass.mayRerun && !pass.editsSinceSnapshot.empty();
    const QString reason = pass.reason;
    document.backgroundPass.reset();  // `pass` is still held by the caller
    // The pass's runs and looks of a long text, freed by now, were tens of megabytes.
    giveBackFreedMemorySoon(background_);
    emit backgroundPassFinished(document.document());
    // Paragraphs edited while the pass ran were styled against the blocks known before it; one more pass sets
    // them right once the typing pauses.
    if (rerun) startBackgroundPass(document, reason, false);
}

}  // namespace ombrel
