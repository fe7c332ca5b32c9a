/*
 * Keeps typed text back for a moment before the workspace gets it. A running handOver_ timer means
 * that the editor is ahead of the workspace: text from there is refused meanwhile, and a flush
 * request hands the typed text over at once. syncing_ marks text set by code, which must not start
 * the timer.
 */
#include "app/shell/StandInEditor.h"

#include "app/shell/AppBus.h"
#include "app/workspace/WorkspaceManager.h"

#include <QFontDatabase>
#include <QTextBlock>

#include <utility>

namespace ombrel {

StandInEditor::StandInEditor(WorkspaceManager& workspace, QWidget* parent)
    : QPlainTextEdit(parent), workspace_(workspace) {
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setFrameShape(QFrame::NoFrame);
    setObjectName(QStringLiteral("editor"));
    handOver_.setSingleShot(true);
    handOver_.setInterval(kHandOverDelayMs);
    connect(&handOver_, &QTimer::timeout, this, &StandInEditor::handOver);
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (!syncing_) handOver_.start();
    });
    connect(&workspace_, &WorkspaceManager::currentFileTextChanged, this, &StandInEditor::takeWorkspaceText);
    // A direct connection runs this before the emit returns, so whoever asked for the flush can
    // read the new text right afterwards.
    connect(&workspace_, &WorkspaceManager::flushEditorBufferRequested, this, [this] {
        if (handOver_.isActive()) handOver();
    }, Qt::DirectConnection);
    connect(&AppBus::instance(), &AppBus::scrollEditorToLine, this, &StandInEditor::scrollToLine);
    takeWorkspaceText();
}

void StandInEditor::setExtraTopInset(int inset) {
    extraTopInset_ = inset;
    setViewportMargins(0, inset, 0, 0);
}

int StandInEditor::cursorLine() const { return textCursor().blockNumber() + 1; }

void StandInEditor::takeWorkspaceText() {
    if (handOver_.isActive() || toPlainText() == workspace_.currentFileText()) return;
    const bool wasSyncing = std::exchange(syncing_, true);
    setPlainText(workspace_.currentFileText());
    syncing_ = wasSyncing;
}

void StandInEditor::handOver() {
    // A flush comes while the timer still runs; stopping it ends the pending state and prevents a
    // second hand-over.
    handOver_.stop();
    if (!workspace_.activeDocumentID()) return;
    workspace_.setCurrentFileText(toPlainText());
}

void StandInEditor::scrollToLine(int line) {
    const QTextBlock block = document()->findBlockByNumber(line - 1);
    if (!block.isValid()) return;
    QTextCursor cursor(block);
    setTextCursor(cursor);
    centerCursor();
}

}  // namespace ombrel
