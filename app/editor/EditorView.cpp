/*
 * Builds the widget tree for editing a note and wires it to the workspace, while leaving nearly
 * all behaviour to the objects it creates. Text does not pass through here: the coordinator is
 * given the document tabs, and their signals call its update or flush. Settings travel the other
 * way, each setter storing a value in the coordinator's inputs and then asking for an update.
 * Jumps, ranges and caret moves are forwarded to its navigation. The coordinator works on the text
 * view and gutter, so they must exist before it and outlive it.
 */
#include "app/editor/EditorView.h"

#include "app/editor/EditApprovalQueue.h"
#include "app/editor/EditorCoordinator.h"
#include "app/editor/EditorNavigation.h"
#include "app/editor/InlineCommandHost.h"
#include "app/editor/LineNumberGutterView.h"
#include "app/editor/ParvaneTextView.h"
#include "app/editor/ProposalReview.h"
#include "app/platform/Preferences.h"
#include "app/ui/AppBus.h"
#include "app/ui/FindState.h"
#include "app/ui/JumpToLineState.h"
#include "app/ui/Theme.h"
#include "app/workspace/DocumentTabs.h"
#include "app/workspace/WorkspaceServices.h"

#include <QEvent>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace ombrel {

EditorView::EditorView(const DocumentViewContext& context, EditorServices services, QWidget* parent)
    : DocumentEditor(parent),
      documents_(context.documents),
      preferences_(*context.services.preferences),
      log_(context.services.log) {
    setObjectName(QStringLiteral("editorView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    stack_ = new QStackedWidget(this);
    layout->addWidget(stack_);

    // Both are required: completion is dereferenced below and the queue is handed to the review.
    // Inline commands are optional and are checked before use.
    Q_ASSERT(services.approvalQueue && services.completion);
    std::shared_ptr<EditApprovalQueue> approvalQueue = std::move(services.approvalQueue);
    textView_ = new ParvaneTextView(preferences_, std::move(services.spellChecker), *services.completion, stack_);
    PersistentTextCheckingTextView::applyStoredTextChecking(*textView_);
    textView_->setFont(Theme::editorFont(preferences_));
    stack_->addWidget(textView_);
    setFocusProxy(textView_);
    // The gutter is a child of the text view and is deleted with it, so whatever refers to the
    // gutter has to go before the text view does.
    gutter_ = new LineNumberGutterView(preferences_, textView_);
    gutter_->setTextView(textView_);
    gutter_->hide();
    corner_ = new QWidget(this);
    corner_->setObjectName(QStringLiteral("editorCornerSlot"));
    corner_->hide();

    // Needs the finished text view and gutter. The review, the navigation bindings and the
    // connections further down all need the coordinator, so it is made between the two groups.
    coordinator_ = new EditorCoordinator(*context.services.background, documents_, context.locations, preferences_,
                                         log_, *textView_, *gutter_, this);
    coordinator_->start();
    review_ = new ProposalReview(*context.services.background, std::move(approvalQueue), documents_,
                                 context.services.moveToTrash, *this, *coordinator_, log_);

    textView_->onWikiLinkClicked = [bus = &context.bus](const QString& target, const std::optional<QString>& heading) {
        emit bus->navigateWikiLink(target, heading);
    };
    // Find opens the document area's find bar and moves the focus into its field, after the current key.
    FindState* findState = &context.findState;
    textView_->onShowFind = [findState = QPointer<FindState>(findState)] {
        QTimer::singleShot(0, findState, [findState] {
            // The timer drops the call if the find state is deleted while it waits; this check
            // covers one that was already gone when the key was pressed.
            if (findState) findState->show();
        });
    };
    coordinator_->navigation().bindFindState(findState);
    coordinator_->navigation().bindJumpToLineState(context.jumpToLineState);
    if (services.inlineCommands) {
        inlineCommands_ = new InlineCommandHost(*textView_, services.inlineCommands, log_, this);
        textView_->onPresentInlineCommand = [host = QPointer<InlineCommandHost>(inlineCommands_)](
                                                ParvaneTextView::InlineCommandMode mode) {
            if (host) host->presentInlineCommand(mode == ParvaneTextView::InlineCommandMode::document);
        };
    }
    textView_->exporter = context.exporter;
    textView_->onWillPrint = [coordinator = coordinator_] { coordinator->flush(); };

    // The coordinator is the receiver of these connections, so deleting it in the destructor ends
    // them.
    connect(&documents_, &DocumentTabs::activeDocumentIDChanged, coordinator_, &EditorCoordinator::update);
    connect(&documents_, &DocumentTabs::currentFileTextChanged, coordinator_, &EditorCoordinator::update);
    connect(&documents_, &DocumentTabs::currentFileURLChanged, coordinator_, &EditorCoordinator::update);
    connect(&documents_, &DocumentTabs::openDocumentsChanged, coordinator_, &EditorCoordinator::update);
    // The workspace reads the text right after asking: the write must have happened when the signal returns.
    connect(&documents_, &DocumentTabs::flushEditorBufferRequested, coordinator_, &EditorCoordinator::flush,
            Qt::DirectConnection);
    // The lambda uses `this`, but its context is the coordinator, so it cannot run once that is
    // deleted. Only the font size key triggers an update; other preferences are ignored here.
    connect(&preferences_, &Preferences::valueChanged, coordinator_, [this](const QString& key) {
        if (key == QLatin1String(Theme::kEditorFontSizeKey)) coordinator_->update();
    });
    log(QStringLiteral("EditorView ready"));
}

// Left to Qt, the children would be deleted in list order, with the stack and its text view ahead
// of the coordinator; hence the explicit deletes. The review holds a reference to the coordinator,
// so it goes first.
EditorView::~EditorView() {
    // The review and then the coordinator go first: the coordinator takes its documents out of the text view
    // before they are deleted.
    delete review_;
    delete coordinator_;
    log(QStringLiteral("EditorView torn down"));
}

void EditorView::registerWith(DocumentViewFactory& factory, EditorServices services) {
    factory.registerEditor([services](const DocumentViewContext& context, QWidget* parent) -> DocumentEditor* {
        // Each view receives its own copy of the services, so the constructor can move out of it
        // while all views still share one approval queue.
        return new EditorView(context, services, parent);
    });
}

void EditorView::log(const QString& line) const {
    if (log_) log_(line);
}

// As in the setters below, the input is stored before the update, which would otherwise run with
// the old value.
void EditorView::setMode(ViewMode mode) {
    coordinator_->inputs.mode = mode;
    coordinator_->update();
}

void EditorView::setPositionSyncID(const QString& id) {
    coordinator_->inputs.positionSyncID = id;
    coordinator_->update();
}

void EditorView::setExtraTopInset(int inset) {
    coordinator_->inputs.extraTopInset = inset;
    coordinator_->update();
}

void EditorView::setShowLineNumbers(bool show) {
    coordinator_->inputs.showLineNumbers = show;
    coordinator_->update();
}

// Does nothing with the text passed in: the coordinator follows the document tabs instead.
void EditorView::setText(const QString&) {}

void EditorView::flushPendingText() { coordinator_->flush(); }

void EditorView::scrollToLine(int line) { coordinator_->scrollToLine(line); }

void EditorView::jumpToLine(int line) { coordinator_->navigation().jumpToLine(line); }

void EditorView::scrollToRange(editing::TextRange range) { coordinator_->navigation().scrollToRange(range); }

void EditorView::placeCaret(qsizetype position) { coordinator_->navigation().placeCaret(position); }

void EditorView::changeEvent(QEvent* event) {
    DocumentEditor::changeEvent(event);
    // The app's appearance arrives as a new palette: the text is coloured again for it.
    if (event->type() == QEvent::PaletteChange && coordinator_) coordinator_->update();
}

void EditorView::resizeEvent(QResizeEvent* event) {
    DocumentEditor::resizeEvent(event);
    placeCorner();
}

void EditorView::placeCorner() {
    // A plain widget without a layout has a size hint of -1 by -1; expanding it to the minimum
    // size keeps the result from being negative. With a hint of 120 by 30 in a view of 800 by 600,
    // the corner lands at (664, 554), 16 pixels from the right and bottom edges.
    const QSize size = corner_->sizeHint().expandedTo(corner_->minimumSize());
    corner_->setGeometry(width() - size.width() - 16, height() - size.height() - 16, size.width(), size.height());
    // Keeps the corner above the stack, which fills the whole view and would otherwise be able to
    // cover it.
    corner_->raise();
}

}  // namespace ombrel
