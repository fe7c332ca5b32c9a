#include "app/editor/EditorDocument.h"

#include "app/editor/BackgroundPass.h"

#include "app/platform/CoreConversions.h"

#include <QCoreApplication>
#include <QPlainTextDocumentLayout>
#include <QTextDocument>
#include <QThreadPool>

#include <algorithm>

namespace ombrel {

EditorDocument::EditorDocument(const QUuid& id, const QString& noteText, std::optional<FilePath> fileURL,
                               const QFont& font, QObject* owner)
    : fileURL(std::move(fileURL)), id_(id) {
    AdoptedText adopted = adoptNoteText(noteText);
    form = adopted.form;
    lastBound = noteText;
    // The owner, never the text view, is the parent: the view deletes a document that is its child when another
    // one is set.
    document_ = new QTextDocument(owner);
    document_->setDocumentLayout(new QPlainTextDocumentLayout(document_));
    document_->setDefaultFont(font);
    document_->setDocumentMargin(kDocumentMargin);
    document_->setUndoRedoEnabled(false);
    document_->setPlainText(adopted.editorText);
    document_->setUndoRedoEnabled(true);
    document_->setModified(false);
    mirror_ = std::move(adopted.editorText);
    caret = QTextCursor(document_);
    startCount();
}

EditorDocument::~EditorDocument() {
    *alive_ = false;
    delete document_.data();
}

std::u16string_view EditorDocument::text() const { return toU16View(mirror_); }

editing::TextChange EditorDocument::applyChange(int position, int removed, int added) {
    ++revision_;
    if (replacingWholeText_) return {0, 0, 0};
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
    mirror_.replace(position, removed, inserted);
    const LineSpan newLines = enclosingLines(mirror_, position, position + added);
    const qint64 after = graphemeCount(QStringView(mirror_).sliced(newLines.start, newLines.end - newLines.start));
    if (characterCount_) *characterCount_ += after - before;
    else deltaWhileCounting_ += after - before;
    const editing::TextChange change{position, removed, added};
    if (backgroundPass) backgroundPass->recordEdit(change);
    return change;
}

void EditorDocument::replaceWholeText(const QString& editorText) {
    replacingWholeText_ = true;
    document_->setPlainText(editorText);
    replacingWholeText_ = false;
    mirror_ = editorText;
    ++revision_;
    startCount();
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
