#include "app/editor/InlineCommandHost.h"

#include "app/editor/EditorText.h"
#include "app/editor/ParvaneTextView.h"
#include "app/platform/CoreConversions.h"
#include "core/editing/InlineContext.h"

#include <QFileInfo>
#include <QVBoxLayout>

namespace ombrel {

namespace {

// The selection without a line break at its end: a triple-click or a selection of whole lines takes the break after
// the last line along, though it covers no visible text, and a result put in its place would join two lines. A
// selected empty line thus selects nothing.
QTextCursor visiblySelected(QTextCursor selection) {
    const int start = selection.selectionStart();
    const int end = selection.selectionEnd();
    if (end == start || selection.document()->characterAt(end - 1) != QChar::ParagraphSeparator) return selection;
    const bool forward = selection.position() == end;
    selection.setPosition(forward ? start : end - 1);
    selection.setPosition(forward ? end - 1 : start, QTextCursor::KeepAnchor);
    return selection;
}

}  // namespace

InlineCommandHost::InlineCommandHost(ParvaneTextView& textView, std::shared_ptr<InlineCommandModelFactory> factory,
                                     std::function<void(const QString&)> log, QObject* parent)
    : QObject(parent), textView_(&textView), factory_(std::move(factory)), log_(std::move(log)) {}

// The popover is a child of the window, which may outlive the editor: it is closed (the command cancelled) while
// its model is still kept, never left open over a model that is gone.
InlineCommandHost::~InlineCommandHost() { closeInlineCommand(); }

void InlineCommandHost::log(const QString& line) const {
    if (log_) log_(line);
}

void InlineCommandHost::presentInlineCommand(bool forceDocument) {
    if (!textView_) {
        log(QStringLiteral("InlineCommand: no textView, ignoring"));
        return;
    }
    closeInlineCommand();
    if (!factory_) return;
    const QTextCursor selection = visiblySelected(textView_->textCursor());
    const QString text = textView_->editorText();
    const editing::TextRange selected{selection.selectionStart(), selection.selectionEnd() - selection.selectionStart()};
    const editing::InlineContext inline_ = editing::inlineContext(toU16View(text), selected, forceDocument);
    const bool documentMode = inline_.mode == editing::InlineContext::Mode::document;
    const QString context = withoutDisplayBreaks(toQString(inline_.context));
    std::optional<FilePath> folder;
    if (textView_->documentURL) folder = FilePath::fromPath(QFileInfo(textView_->documentURL->path()).path());
    log(QStringLiteral("InlineCommand: presenting mode=%1 selectionLen=%2 contextLen=%3")
            .arg(documentMode ? QStringLiteral("document") : QStringLiteral("selection"))
            .arg(selected.length)
            .arg(graphemeCount(context)));

    Captured captured{selection, context, documentMode};
    QPointer<InlineCommandHost> self(this);
    auto* popover = new QFrame(textView_->window(), Qt::Popup);
    popover->setObjectName(QStringLiteral("inlineCommandPopover"));
    popover->setAttribute(Qt::WA_DeleteOnClose, false);
    popover->setFrameShape(QFrame::StyledPanel);
    InlineCommandModelFactory::Made made = factory_->make(
        documentMode ? InlineCommandModelFactory::Mode::document : InlineCommandModelFactory::Mode::selection, context,
        folder,
        [self, captured](const QString& result) {
            if (self) self->applyInlineCommandResult(result, captured);
        },
        [self] {
            if (self) self->closeInlineCommand();
        },
        popover);
    auto* layout = new QVBoxLayout(popover);
    layout->setContentsMargins(0, 0, 0, 0);
    // The popover takes the size of its content, which changes with the command's state.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    if (made.content) layout->addWidget(made.content);
    popover->adjustSize();

    const std::optional<QRect> anchor = textView_->selectionAnchorRect();
    if (!anchor) {
        log(QStringLiteral("InlineCommand: no anchor rect, aborting"));
        delete popover;
        return;
    }
    // Below the selection unless it sits low with more room above.
    const QRect visible = textView_->viewport()->rect();
    const int below = visible.bottom() - anchor->bottom();
    const int above = anchor->top() - visible.top();
    const bool showBelow = above <= below || below >= kRoomBelow;
    QWidget* viewport = textView_->viewport();
    const QPoint at = showBelow ? viewport->mapToGlobal(anchor->bottomLeft() + QPoint(0, 1))
                                : viewport->mapToGlobal(anchor->topLeft()) - QPoint(0, popover->height());
    popover->move(at);
    // Above the selection the bottom edge stays where it is while the content grows or shrinks.
    anchoredBottom_ = showBelow ? std::nullopt : std::optional<int>(at.y() + popover->height());
    popover->installEventFilter(this);
    popover_ = popover;
    model_ = std::move(made.model);
    popover->show();
}

void InlineCommandHost::applyInlineCommandResult(const QString& result, const Captured& captured) {
    if (!textView_) {
        log(QStringLiteral("InlineCommand: textView gone before apply"));
        closeInlineCommand();
        return;
    }
    // While a proposal is reviewed the text belongs to the review.
    if (textView_->isReadOnly() || textView_->isDiffActive) {
        log(QStringLiteral("InlineCommand: shouldChangeText rejected"));
        closeInlineCommand();
        return;
    }
    QTextCursor target(textView_->document());
    const QTextCursor current = textView_->textCursor();
    if (captured.documentMode) {
        target.setPosition(current.selectionStart());
    } else if (captured.selection.document() == textView_->document() &&
               fromDocumentText(captured.selection.selectedText()) == captured.context) {
        target = captured.selection;
    } else {
        // The text under the captured selection was edited meanwhile.
        log(QStringLiteral("InlineCommand: original selection out of range, falling back to current"));
        target = current;
    }
    const int location = target.selectionStart();
    const int length = target.selectionEnd() - location;
    target.beginEditBlock();
    target.insertText(result);
    target.endEditBlock();
    textView_->setTextCursor(target);
    log(QStringLiteral("InlineCommand: applied %1 chars at %2..%3").arg(graphemeCount(result)).arg(location).arg(location + length));
    closeInlineCommand();
}

void InlineCommandHost::closeInlineCommand() {
    // Members first: closing the popover may call back into this (its content cancels on hiding).
    QPointer<QFrame> popover = std::exchange(popover_, nullptr);
    std::shared_ptr<QObject> model = std::exchange(model_, nullptr);
    if (!popover) return;
    popover->removeEventFilter(this);
    // The model outlives the popover's widgets, which may still reach it while they close.
    connect(popover.data(), &QObject::destroyed, [model] {});
    popover->close();
    popover->deleteLater();
}

bool InlineCommandHost::eventFilter(QObject* watched, QEvent* event) {
    if (watched == popover_ && event->type() == QEvent::Resize && anchoredBottom_) {
        popover_->move(popover_->x(), *anchoredBottom_ - popover_->height());
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace ombrel
