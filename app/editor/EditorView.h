// The Markdown editor of the document area: the text view with the line-number gutter in its left margin, a slot
// stacked over the text view (where a proposal's diff is shown) and a corner slot (the proposal's accept/reject
// pill), driven by its coordinator. The document area makes it through the view factory and tells it the mode,
// the position-sync id, the top inset and the line-number setting; the editor itself follows the workspace's
// active document, writes typed text into it and answers the workspace's flush. Main thread only.
#pragma once

#include "app/ui/DocumentViewFactory.h"

#include <QPointer>

#include <functional>
#include <memory>

class QStackedWidget;

namespace ombrel {

class EditApprovalQueue;
class EditorCoordinator;
class InlineCommandHost;
class InlineCommandModelFactory;
class LineNumberGutterView;
class WikiLinkCompletionManager;
class ParvaneTextView;
class Preferences;
class ProposalReview;
class SpellChecker;

// What the editor needs beyond the document area's context.
struct EditorServices {
    std::shared_ptr<SpellChecker> spellChecker;  // none: no spelling marks
    // Makes inline AI commands (Ctrl+E); none: the commands are disabled.
    std::shared_ptr<InlineCommandModelFactory> inlineCommands;
    std::shared_ptr<EditApprovalQueue> approvalQueue;  // the app's one queue; required
    WikiLinkCompletionManager* completion = nullptr;   // the app's one completion list; required
};

class EditorView final : public DocumentEditor {
    Q_OBJECT
public:
    EditorView(const DocumentViewContext& context, EditorServices services, QWidget* parent = nullptr);
    ~EditorView() override;

    // Registers the editor with `factory` in place of any editor registered before.
    static void registerWith(DocumentViewFactory& factory, EditorServices services);

    void setMode(ViewMode mode) override;
    void setPositionSyncID(const QString& id) override;
    void setExtraTopInset(int inset) override;
    void setShowLineNumbers(bool show) override;
    // The editor reads the workspace's text itself when it changes; nothing to do here.
    void setText(const QString& text) override;
    void flushPendingText() override;
    void scrollToLine(int line) override;
    void jumpToLine(int line) override;
    void scrollToRange(editing::TextRange range) override;
    void placeCaret(qsizetype position) override;

    ParvaneTextView& textView() const { return *textView_; }
    LineNumberGutterView& gutter() const { return *gutter_; }
    EditorCoordinator& coordinator() const { return *coordinator_; }
    // None without an inline-command factory.
    InlineCommandHost* inlineCommands() const { return inlineCommands_; }
    // The review of pending edit proposals for the shown note.
    ProposalReview& review() const { return *review_; }
    // Over the text view: the view shown instead of it (a proposal's diff) goes here.
    QStackedWidget& stackSlot() const { return *stack_; }
    // The bottom-right corner above the text, for a small floating control; empty and hidden until one is set.
    QWidget& cornerSlot() const { return *corner_; }

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeCorner();
    void log(const QString& line) const;

    DocumentTabs& documents_;
    Preferences& preferences_;
    std::function<void(const QString&)> log_;
    QStackedWidget* stack_ = nullptr;
    ParvaneTextView* textView_ = nullptr;
    LineNumberGutterView* gutter_ = nullptr;
    QWidget* corner_ = nullptr;
    EditorCoordinator* coordinator_ = nullptr;
    InlineCommandHost* inlineCommands_ = nullptr;
    ProposalReview* review_ = nullptr;
};

}  // namespace ombrel
