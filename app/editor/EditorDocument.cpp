#include "app/editor/EditorDocument.h"

#include "app/editor/BackgroundPass.h"

#include "app/platform/CoreConversions.h"

#include <QCoreApplication>
#include <QPlainTextDocumentLayout>
#include <QTextDocument>
#include <QThreadPool>

#include <algorithm>

namespace ombrel {
namespace {

// A copy of a long text in a buffer with room to grow: edits then change it in place. A buffer without room is
// reallocated at the first insertion, which copies the whole text and faults in fresh pages.
QString withRoomToGrow(const QString& text) {
    QString copy;
    copy.reserve(text.size() + std::max<qsizetype>(64 * 1024, text.size() / 16));
    copy.append(text);
    return copy;
}

}  // namespace

EditorDocument::EditorDocument(const QUuid& id, std::optional<FilePath> fileURL, const QFont& font, QObject* owner)
    : fileURL(std::move(fileURL)), id_(id) {
    // The owner, never the text view, is the parent: the view deletes a document that is its child when another
    // one is set.
    document_ = new QTextDocument(owner);
    document_->setDocumentLayout(new QPlainTextDocumentLayout(document_));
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
}

EditorDocument::~EditorDocument() {
    *alive_ = false;
    delete document_.data();
}

std::u16string_view EditorDocument::text() const { return toU16View(mirror_); }

std::optional<editing::TextChange> EditorDocument::applyChange(int position, int removed, int added) {
    ++revision_;
    if (replacingWholeText_) return std::nullopt;
    const qsizetype oldLength = mirror_.size();
    const qsizetype newLength = document_->characterCount() - 1;  // without the document's final separator
    position = std::clamp<int>(position, 0, int(std::min(oldLength, newLength)));
    removed = int(std::clamp<qsizetype>(removed, 0, oldLength - position));
    added = int(std::clamp<qsizetype>(added, 0, newLength - position));

    const LineSpan oldLines = enclosingLines(mirror_, position, position + removed);
    const qint64 before = graphemeCount(QStringView(mirror_).sliced(oldLines.start, oldLines.end - oldLines.start));
    QString inserted;
    if (added > 0) {
        QTextCursor reader(document_);
        reader.setPosition(position);
        reader.setPosition(position + added, QTextCursor::KeepAnchor);
        inserted = fromDocumentText(reader.selectedText());
    }
    const bool inPlace = mirror_.isDetached() && mirror_.capacity() >= mirror_.size() - removed + inserted.size();
    if (!inPlace && spareReady_) {
        // The mirror's buffer is held elsewhere too (the workspace's text), or has no room left: edit the spare
        // instead, and make a new spare from the old buffer.
        std::swap(mirror_, spare_);
        refreshSpare(spare_);
    }
    mirror_.replace(position, removed, inserted);
    editSpare(position, removed, inserted);
    const LineSpan newLines = enclosingLines(mirror_, position, position + added);
    const qint64 after = graphemeCount(QStringView(mirror_).sliced(newLines.start, newLines.end - newLines.start));
    if (characterCount_) *characterCount_ += after - before;
    else deltaWhileCounting_ += after - before;
    const editing::TextChange change{position, removed, added};
    if (backgroundPass) backgroundPass->recordEdit(change);
    return change;
}

void EditorDocument::replaceWholeText(const QString& editorText, const TextLoader& load) {
    replacingWholeText_ = true;
    document_->setUndoRedoEnabled(false);  // loading is no history either
    // The document copies the text into a buffer of its own (one with room to grow), whatever it is given: a copy
    // made here first would only be more fresh memory to fault in before the note is shown.
    if (load) load(editorText);
    else document_->setPlainText(editorText);
    document_->setUndoRedoEnabled(true);
    replacingWholeText_ = false;
    caret = QTextCursor(document_);  // a new text is shown from its start
    mirror_ = editorText;
    ++revision_;
    startCount();
    refreshSpare(mirror_);
}

void EditorDocument::refreshSpare(QString snapshot) {
    spareReady_ = false;
    spareBacklog_.clear();
    spare_.clear();
    const quint64 generation = ++spareGeneration_;
    spareRefreshing_ = mirror_.size() >= kBackgroundCountSize;
    if (!spareRefreshing_) return;  // a short text is copied faster than a frame
    QThreadPool::globalInstance()->start([snapshot = std::move(snapshot), generation, alive = std::weak_ptr<bool>(alive_), this] {
        // Held by one pointer, so that however the call is copied on its way the buffer has a single owner.
        auto own = std::make_shared<QString>(withRoomToGrow(snapshot));
        QMetaObject::invokeMethod(qApp, [own, generation, alive, this] {
            const auto stillAlive = alive.lock();
            if (!stillAlive || !*stillAlive || generation != spareGeneration_) return;
            spare_ = std::move(*own);
            for (auto& [position, removed, inserted] : std::exchange(spareBacklog_, {})) spare_.replace(position, removed, inserted);
            spareRefreshing_ = false;
            spareReady_ = true;
        }, Qt::QueuedConnection);
    });
}

void EditorDocument::editSpare(int position, int removed, const QString& inserted) {
    if (spareReady_) spare_.replace(position, removed, inserted);
    else if (spareRefreshing_) spareBacklog_.emplace_back(position, removed, inserted);
}

std::optional<qint64> EditorDocument::characterCount() const { return characterCount_; }

void EditorDocument::withCharacterCount(std::function<void(qint64)> write) {
    if (characterCount_) write(*characterCount_);
    else waitingForCount_.emplace_back(deltaWhileCounting_, std::move(write));
}

void EditorDocument::startCount() {
    const quint64 generation = ++countGeneration_;
    deltaWhileCounting_ = 0;
    if (mirror_.size() < kBackgroundCountSize) {
        countKnown(generation, graphemeCount(mirror_));
        return;
    }
    characterCount_.reset();
    // The worker counts its own reference to the text; the result comes back on the main thread, to this
    // document if it still exists and still holds that text.
    QThreadPool::globalInstance()->start([text = mirror_, generation, alive = std::weak_ptr<bool>(alive_), this] {
        const qint64 count = graphemeCount(text);
        QMetaObject::invokeMethod(qApp, [=, this] {
            if (const auto stillAlive = alive.lock(); stillAlive && *stillAlive) countKnown(generation, count);
        }, Qt::QueuedConnection);
    });
}

void EditorDocument::countKnown(quint64 generation, qint64 count) {
    if (generation != countGeneration_) return;
    characterCount_ = count + deltaWhileCounting_;
    deltaWhileCounting_ = 0;
    for (auto& [delta, write] : std::exchange(waitingForCount_, {})) write(count + delta);
}

}  // namespace ombrel
