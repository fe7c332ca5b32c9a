// The coordinator's part in an accepted proposal review: the accepted text taken into the shown document.
#include "app/editor/EditorCoordinator.h"

#include "app/editor/LineNumberGutterView.h"
#include "app/editor/ParvaneTextView.h"
#include "app/workspace/DocumentTabs.h"

#include <QScrollBar>
#include <QTextDocument>

#include <limits>

namespace ombrel {

void EditorCoordinator::applyAcceptedText(const QString& noteText) {
    if (!textView_ || !shown_) return;
    EditorDocument& document = *shown_;
    const AdoptedText adopted = adoptNoteText(noteText);
    // Only the changed middle is replaced, as one edit block: one undo takes the accepted change back as an
    // ordinary edit, and the caret and the scroll position stay where they were.
    isUpdating_ = true;
    const int scroll = textView_->verticalScrollBar()->value();
    document.replaceChangedMiddle(adopted.editorText, std::numeric_limits<qsizetype>::max(), loaderFor(document));
    textView_->verticalScrollBar()->setValue(scroll);
    isHighlightingInProgress_ = true;
    highlighter_.highlightAll(document, QStringLiteral("diffAccept"));
    isHighlightingInProgress_ = false;
    if (gutterView_) {
        gutterView_->update();
        gutterView_->updateCurrentLine(textView_->textCursor().blockNumber());
    }
    isUpdating_ = false;

    // The file holds this text already, written by the accept: the workspace takes it as saved, so that no
    // autosave writes it a second time and the write is not taken for another program's.
    pendingWrite_.stop();
    if (!tabs_.activeDocumentID() || *tabs_.activeDocumentID() != document.id()) return;
    document.form = adopted.form;
    document.editedSinceWrite = false;
    document.lastBound = noteText;
    tabs_.applyExternalChange(noteText);
}

}  // namespace ombrel
