#include "app/editor/EditorDocument.h"

#include "app/editor/BackgroundPass.h"
#include "app/editor/EditorTextLayout.h"

#include "app/platform/BackgroundWork.h"
#include "app/platform/CoreConversions.h"
#include "app/platform/FreedMemory.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>
#include <cstring>

namespace ombrel {
namespace {

// Where the part of `text` that starts at `from` ends: at the first block separator about a part's length on (the
// next part starts with it, and so with a block of its own), else at the end.
template <typename Text>
qsizetype partEnd(const Text& text, qsizetype from) {
    for (qsizetype at = std::min(text.size(), from + EditorDocument::kLoadPartSize); at < text.size(); ++at) {
        if (endsLine(text.at(at))) return at;
    }
    return text.size();
}

qsizetype blockSeparators(QStringView text) {
    return std::count_if(text.begin(), text.end(), endsLine);
}

}  // namespace

EditorDocument::EditorDocument(BackgroundWork& background, const QUuid& id, std::optional<FilePath> fileURL,
                               const QFont& font, QObject* owner)
    : fileURL(std::move(fileURL)), id_(id), background_(background) {
    // The owner, never the text view, is the parent: the view deletes a document that is its child when another
    // one is set.
    document_ = new QTextDocument(owner);
    document_->setDocumentLayout(new EditorTextLayout(document_));
    document_->setDefaultFont(font);
    document_->setDocumentMargin(kDocumentMargin);
    caret = QTextCursor(document_);
    startCount();
}

void EditorDocument::adopt(const QString& noteText, const TextLoader& load) {
    AdoptedText adopted = adoptNoteText(noteText);
    form = adopted.form;
    lastBound = noteText;
    editedSinceWrite = false;
    replaceWholeText(adopted.editorText, load);
    handOver(noteText);  // the workspace's text, as if handed over by the document
}

EditorDocument::~EditorDocument() {
    const bool large = text_.size() >= kBackgroundCountSize;
    delete document_.data();
    // Its blocks, layouts and copies of the text leave hundreds of megabytes free that the system would not get back.
    if (large) giveBackFreedMemorySoon(background_);
}

const QString& EditorDocument::mirror() const {
    const qsizetype size = text_.size();
    if (latest_.isCurrent(size)) return latest_.text;
    // The string with the least to write of those every reader has let go; else a new one, the oldest kept string
    // left to the readers that still hold it.
    const auto free = [size](const CopyOut& copy) { return copy.text.isDetached() && copy.text.capacity() >= size; };
    const auto toWrite = [size](const CopyOut& copy) { return size - copy.same.start - copy.same.end; };
    auto reused = std::find_if(earlier_.begin(), earlier_.end(), free);
    for (auto copy = reused; copy != earlier_.end(); ++copy) {
        if (free(*copy) && toWrite(*copy) < toWrite(*reused)) reused = copy;
    }
    const bool latestIsFree = free(latest_) && (reused == earlier_.end() || toWrite(latest_) <= toWrite(*reused));
    if (latestIsFree || reused != earlier_.end()) {
        if (!latestIsFree) std::swap(latest_, *reused);
        if (latest_.same.start + latest_.same.end == 0) ++wholeTextCopies_;
        text_.refresh(latest_.text, latest_.same.start, latest_.same.end);
    } else {
        if (earlier_.size() >= kEarlierCopies) earlier_.pop_back();
        earlier_.insert(earlier_.begin(), std::exchange(latest_, CopyOut{}));
        text_.copyTo(latest_.text);
        ++wholeTextCopies_;
    }
    latest_.same = SameEnds::whole(size);
    return latest_.text;
}

std::optional<EditorDocument::HandedChange> EditorDocument::handOver(const QString& noteText) {
    const qsizetype size = text_.size();
    // The note text is the document's text itself: no display breaks, no mark, LF line endings.
    const bool plain = displayBreaks_.empty() && latest_.isCurrent(size) && noteText.isSharedWith(latest_.text);
    std::optional<HandedChange> change;
    if (plain && !handedBase_.isNull()) {
        const qsizetype before = handedBase_.size();
        const qsizetype start = std::min({sinceHandOver_.start, before, size});
        const qsizetype end = std::min(sinceHandOver_.end, std::min(before, size) - start);
        change = HandedChange{handedBase_, DifferingStretch{start, before - end, size - end}};
    }
    handedBase_ = plain ? noteText : QString();
    sinceHandOver_ = SameEnds::whole(size);
    return change;
}

void EditorDocument::prepareOwnCopy() {
    // The text's own buffer would fault in fresh memory for the whole text at the first key, which costs far more
    // than the copy itself: it is made on a worker, the text shared until then (a key before that copies it at once).
    if (text_.size() < kPreparedCopySize) return;
    background_.run(document_, [text = latest_.text] {
        return std::make_shared<GapText::Buffer>(GapText::bufferFor(text));
    }, [this, generation = loadGeneration_](const std::shared_ptr<GapText::Buffer>& buffer) {
        if (generation == loadGeneration_) text_.take(std::move(*buffer));  // else another text came
    });
}

std::u16string_view EditorDocument::text() const { return toU16View(mirror()); }

void EditorDocument::setProtectedRanges(std::vector<editing::ProtectedRange> ranges) {
    protectedRanges_ = std::move(ranges);
    protectedIndex_.reset();
}

bool EditorDocument::isInsideProtectedBlock(int position) const {
    if (!protectedIndex_) protectedIndex_.emplace(protectedRanges_);
    return protectedIndex_->contains(position);
}

std::u16string_view EditorDocument::prefix(qsizetype end) const {
    const QStringView stretch = text_.slice(0, end);
    return {reinterpret_cast<const char16_t*>(stretch.utf16()), std::size_t(stretch.size())};
}

qsizetype EditorDocument::pastParagraphBreaks(qsizetype position, int count) const {
    qsizetype at = std::clamp<qsizetype>(position, 0, text_.size());
    for (; count > 0 && at < text_.size(); ++at) {
        const QChar c = text_.at(at);
        if (c == u'\r' && at + 1 < text_.size() && text_.at(at + 1) == u'\n') ++at;
        if (c == u'\n' || c == u'\r' || c == QChar(kDisplayBreak)) --count;
    }
    return at;
}

QString EditorDocument::editorText() const { return displayBreaks_.empty() ? mirror() : withoutDisplayBreaks(mirror()); }

qsizetype EditorDocument::mirrorPosition(qsizetype editorPosition, bool before) const {
    // The i-th break stands at position (break - i) of the text without breaks.
    std::size_t low = 0, high = displayBreaks_.size();
    while (low < high) {
        const std::size_t middle = (low + high) / 2;
        const qsizetype at = displayBreaks_[middle] - qsizetype(middle);
        if (before ? at < editorPosition : at <= editorPosition) low = middle + 1;
        else high = middle;
    }
    return editorPosition + qsizetype(low);
}

qsizetype EditorDocument::editorPosition(qsizetype mirrorPosition) const {
    return mirrorPosition - (std::lower_bound(displayBreaks_.begin(), displayBreaks_.end(), mirrorPosition) -
                             displayBreaks_.begin());
}

int EditorDocument::lineIndex(const QTextBlock& block) const {
    const auto before = std::lower_bound(displayBreaks_.begin(), displayBreaks_.end(), qsizetype(block.position()));
    return block.blockNumber() - int(before - displayBreaks_.begin());
}

bool EditorDocument::continuesLine(const QTextBlock& block) const {
    return std::binary_search(displayBreaks_.begin(), displayBreaks_.end(), qsizetype(block.position()) - 1);
}

int EditorDocument::lineCount() const {
    return document_->blockCount() + int(pendingBlocks_) - int(displayBreaks_.size());
}

std::vector<qsizetype> EditorDocument::breaksBroughtBack(int undoSteps, qsizetype from, qsizetype to) {
    // The edits taken back are the last ones logged: each undone in turn, from the display breaks as they stand,
    // gives those of the text before them.
    auto undone = editLog_.end();
    while (undone != editLog_.begin() && std::prev(undone)->undoStepsAfter > undoSteps) --undone;
    const auto removedBreaks = [](const LoggedEdit& e) { return !e.removedBreaks.empty(); };
    std::vector<qsizetype> breaks;
    if (std::any_of(undone, editLog_.end(), removedBreaks)) {
        breaks = displayBreaks_;
        for (auto edit = editLog_.end(); edit != undone;) {
            --edit;
            const auto first = std::lower_bound(breaks.begin(), breaks.end(), edit->position);
            const auto last = std::lower_bound(first, breaks.end(), edit->position + edit->added);
            const auto rest = breaks.erase(first, last);
            for (auto it = rest; it != breaks.end(); ++it) *it += edit->removed - edit->added;
            std::vector<qsizetype> removed = edit->removedBreaks;
            for (qsizetype& at : removed) at += edit->position;
            breaks.insert(rest, removed.begin(), removed.end());
        }
    }
    editLog_.erase(undone, editLog_.end());
    if (std::none_of(editLog_.begin(), editLog_.end(), removedBreaks)) editLog_.clear();
    std::erase_if(breaks, [&](qsizetype at) { return at < from || at >= to; });
    return breaks;
}

void EditorDocument::historyCleared() {
    editLog_.clear();
    undoSteps_ = document_->availableUndoSteps();
}

std::optional<editing::TextChange> EditorDocument::applyChange(int position, int removed, int added) {
    if (takingInPart_) return std::nullopt;  // the mirror holds it already
    ++revision_;
    if (replacingWholeText_) return std::nullopt;
    const qsizetype oldLength = text_.size() - pendingLength_;  // what the document held before the change
    const qsizetype newLength = document_->characterCount() - 1;  // without the document's final separator
    position = std::clamp<int>(position, 0, int(std::min(oldLength, newLength)));
    removed = int(std::clamp<qsizetype>(removed, 0, oldLength - position));
    added = int(std::clamp<qsizetype>(added, 0, newLength - position));

    const LineSpan oldLines = enclosingLines(text_, position, position + removed);
    const qint64 before = graphemeCount(text_.slice(oldLines.start, oldLines.end));
    const int undoSteps = document_->availableUndoSteps();
    std::vector<qsizetype> broughtBack;
    if (undoSteps < undoSteps_) broughtBack = breaksBroughtBack(undoSteps, position, position + added);
    QString inserted;
    if (added > 0) {
        QTextCursor reader(document_);
        reader.setPosition(position);
        reader.setPosition(position + added, QTextCursor::KeepAnchor);
        inserted = fromDocumentText(reader.selectedText());
    }
    // Only a block separator can have been a display break.
    std::erase_if(broughtBack, [&](qsizetype at) { return inserted.at(at - position) != u'\n'; });
    for (qsizetype at : broughtBack) inserted[at - position] = QChar(kDisplayBreak);
    latest_.same.edited(text_.size(), position, removed);
    for (CopyOut& copy : earlier_) copy.same.edited(text_.size(), position, removed);
    sinceHandOver_.edited(text_.size(), position, removed);
    text_.replace(position, removed, inserted);
    const LineSpan newLines = enclosingLines(text_, position, position + added);
    const qint64 after = graphemeCount(text_.slice(newLines.start, newLines.end));
    if (characterCount_) *characterCount_ += after - before;
    else deltaWhileCounting_ += after - before;
    // Display breaks in the removed stretch go with it; those after it move; those an undo brings back come in.
    const auto gone = std::lower_bound(displayBreaks_.begin(), displayBreaks_.end(), qsizetype(position));
    const auto kept = std::lower_bound(gone, displayBreaks_.end(), qsizetype(position) + removed);
    std::vector<qsizetype> removedBreaks;
    for (auto it = gone; it != kept; ++it) removedBreaks.push_back(*it - position);
    const auto rest = displayBreaks_.erase(gone, kept);
    for (auto it = rest; it != displayBreaks_.end(); ++it) *it += added - removed;
    displayBreaks_.insert(rest, broughtBack.begin(), broughtBack.end());
    // An edit (or a redo) is logged from the first one that removes display breaks on; an undo is not.
    if (undoSteps >= undoSteps_ && (!removedBreaks.empty() || !editLog_.empty()))
        editLog_.push_back({position, removed, added, std::move(removedBreaks), undoSteps});
    undoSteps_ = undoSteps;
    const editing::TextChange change{position, removed, added};
    if (backgroundPass) backgroundPass->recordEdit(change);
    return change;
}

void EditorDocument::replaceWholeText(const QString& editorText, const TextLoader& load) {
    std::vector<qsizetype> breaks;
    const QString shown = showsLongLinesInPieces ? withDisplayBreaks(editorText, breaks) : editorText;
    ++loadGeneration_;  // a text still coming in stops
    const qsizetype firstPart = showsLongLinesInPieces && shown.size() > kLoadAtOnceSize ? partEnd(shown, 0) : shown.size();
    pendingLength_ = shown.size() - firstPart;
    pendingBlocks_ = pendingLength_ > 0 ? blockSeparators(QStringView(shown).sliced(firstPart)) : 0;
    replacingWholeText_ = true;
    document_->setUndoRedoEnabled(false);  // loading is no history either
    // The document copies the text into a buffer of its own (one with room to grow), whatever it is given: a copy
    // made here first would only be more fresh memory to fault in before the note is shown.
    const QString& loaded = pendingLength_ > 0 ? shown.first(firstPart) : shown;
    if (load) load(loaded);
    else document_->setPlainText(loaded);
    document_->setUndoRedoEnabled(true);
    historyCleared();
    replacingWholeText_ = false;
    caret = QTextCursor(document_);  // a new text is shown from its start
    text_.share(shown);
    // The strings made for the text before go with it.
    latest_ = CopyOut{shown, SameEnds::whole(shown.size())};
    earlier_.clear();
    handedBase_ = QString();
    sinceHandOver_ = SameEnds{};  // all of it is new to the workspace
    displayBreaks_ = std::move(breaks);
    ++revision_;
    startCount();
    prepareOwnCopy();
    if (pendingLength_ > 0) scheduleNextPart();
}

void EditorDocument::scheduleNextPart() {
    // On the document: a document that goes takes its pending parts with it.
    QTimer::singleShot(0, document_, [this, generation = loadGeneration_] {
        if (generation != loadGeneration_ || !isLoading()) return;
        const qsizetype loadedEnd = text_.size() - pendingLength_;
        takeInPart(partEnd(text_, loadedEnd) - loadedEnd);
        if (isLoading()) scheduleNextPart();
    });
}

void EditorDocument::finishLoading() {
    if (isLoading()) takeInPart(pendingLength_);
}

void EditorDocument::takeInPart(qsizetype length) {
    const qsizetype loadedEnd = text_.size() - pendingLength_;
    const QString part = text_.slice(loadedEnd, loadedEnd + length).toString();
    const qsizetype blocks = blockSeparators(part);
    takingInPart_ = true;
    // A part is no step to undo; the history of edits made before it goes, as the document keeps no history
    // while undo is off.
    document_->setUndoRedoEnabled(false);
    QTextCursor end(document_);
    end.movePosition(QTextCursor::End);
    end.insertText(part);
    document_->setUndoRedoEnabled(true);
    historyCleared();
    takingInPart_ = false;
    pendingLength_ -= length;
    pendingBlocks_ -= blocks;
    if (onPartTakenIn) onPartTakenIn(int(loadedEnd));
}

void EditorDocument::replaceChangedMiddle(const QString& editorText, qsizetype longestMiddle, const TextLoader& load) {
    finishLoading();  // the middle is found in the whole text and replaced in the document
    const auto [prefix, oldEnd, newEnd] = changedMiddle(this->editorText(), editorText);
    // In the mirror: from after a display break at the start to before one at the end, so that an edit inside a
    // piece leaves the breaks around it alone.
    const qsizetype from = mirrorPosition(prefix);
    const qsizetype to = std::max(from, mirrorPosition(oldEnd, true));
    const QStringView middle = QStringView(editorText).sliced(prefix, newEnd - prefix);
    bool tooLongLine = false;
    if (showsLongLinesInPieces) {
        // The longest block the edit leaves: the middle's lines, the first and the last joined to what stands
        // beside them up to the nearest line end or display break.
        const LineSpan before = enclosingLines(text_, from, from), after = enclosingLines(text_, to, to);
        const qsizetype firstBreak = middle.indexOf(u'\n'), lastBreak = middle.lastIndexOf(u'\n');
        qsizetype longest = firstBreak < 0 ? (from - before.start) + middle.size() + (after.end - to)
                                           : std::max((from - before.start) + firstBreak, (middle.size() - lastBreak - 1) + (after.end - to));
        for (qsizetype start = firstBreak + 1; firstBreak >= 0 && start <= lastBreak;) {
            const qsizetype end = middle.indexOf(u'\n', start);
            longest = std::max(longest, end - start);
            start = end + 1;
        }
        tooLongLine = longest > kLongestWholeLine;
    }
    if (std::max(oldEnd, newEnd) - prefix > longestMiddle || tooLongLine) {
        replaceWholeText(editorText, load);
        return;
    }
    QTextCursor cursor(document_);
    cursor.setPosition(int(from));
    cursor.setPosition(int(to), QTextCursor::KeepAnchor);
    cursor.beginEditBlock();
    cursor.insertText(middle.toString());
    cursor.endEditBlock();
}

std::optional<qint64> EditorDocument::characterCount() const { return characterCount_; }

void EditorDocument::withCharacterCount(std::function<void(qint64)> write) {
    if (characterCount_) write(*characterCount_);
    else waitingForCount_.emplace_back(deltaWhileCounting_, std::move(write));
}

void EditorDocument::startCount() {
    const quint64 generation = ++countGeneration_;
    deltaWhileCounting_ = 0;
    if (text_.size() < kBackgroundCountSize) {
        countKnown(generation, graphemeCount(mirror()));
        return;
    }
    characterCount_.reset();
    // The worker counts its own reference to the text; the result comes back on the main thread, to this
    // document if it still exists and still holds that text.
    background_.run(document_, [text = mirror()] { return graphemeCount(text); },
                    [generation, this](qint64 count) { countKnown(generation, count); });
}

void EditorDocument::countKnown(quint64 generation, qint64 count) {
    if (generation != countGeneration_) return;
    characterCount_ = count + deltaWhileCounting_;
    deltaWhileCounting_ = 0;
    for (auto& [delta, write] : std::exchange(waitingForCount_, {})) write(count + delta);
}

}  // namespace ombrel
