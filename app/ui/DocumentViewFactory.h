// The seam through which the document area gets its editor, preview and outline column: each is a small interface
// that the area drives (text, mode, insets, scroll targets) and listens to (its signals), made by whatever view was
// registered with the factory. The shell registers its stand-ins; the real views register themselves in their
// place when they land, so the document area never names a concrete view. Main thread only.
#pragma once

#include "app/platform/FilePath.h"
#include "app/ui/DocumentAreaStates.h"
#include "app/ui/FindState.h"
#include "app/ui/JumpToLineState.h"
#include "app/workspace/OpenDocument.h"
#include "core/editing/TextRange.h"

#include <QSet>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace ombrel {

class AppBus;
class DocumentExporter;
class DocumentTabs;
class LocationList;
struct WorkspaceServices;

// What a view may bind to when it is made: the workspace's services and the pieces a view reads (the open
// documents it shows, the locations whose notes its links name) and the document area's state objects, all of
// which outlive it.
struct DocumentViewContext {
    const WorkspaceServices& services;
    // The announcements between the panes of the app.
    AppBus& bus;
    DocumentTabs& documents;
    LocationList& locations;
    FindState& findState;
    JumpToLineState& jumpToLineState;
    OutlineState& outlineState;
    // What prints or exports the active document; none while nothing carries it out.
    DocumentExporter* exporter = nullptr;
};

// The editor of the active document. The document area hands it the workspace's text and takes typed text back.
class DocumentEditor : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    virtual void setMode(ViewMode mode) = 0;
    virtual void setPositionSyncID(const QString& id) = 0;
    // Room kept free above the text while the tab bar is shown.
    virtual void setExtraTopInset(int inset) = 0;
    virtual void setShowLineNumbers(bool show) = 0;
    // The document's text as the workspace now holds it. Text typed but not yet handed over is kept.
    virtual void setText(const QString& text) = 0;
    // Hands text typed but not yet handed over to textEdited before it returns.
    virtual void flushPendingText() = 0;
    virtual void scrollToLine(int line) = 0;  // 1-based
    // The caret to the start of the line (1-based), where a double-click in the preview asks to edit; the view
    // has been scrolled there already. A view without a caret has nothing to do.
    virtual void jumpToLine(int) {}
    // Scrolls to a range of the workspace's text (a heading the outline picked) and flashes it; the selection
    // stays. A range beyond the text is clamped to it.
    virtual void scrollToRange(editing::TextRange) {}
    // The caret to a position of the workspace's text (clamped to it), scrolled into view: where typing goes on.
    virtual void placeCaret(qsizetype) {}

signals:
    // The user's text, once per burst of typing.
    void textEdited(const QString& text);
};

// The rendered note. The document area hands it the text and routes its requests.
class DocumentPreview : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    virtual void setMarkdown(const QString& markdown) = 0;
    virtual void setMode(ViewMode mode) = 0;
    virtual void setPositionSyncID(const QString& id) = 0;
    virtual void setExtraTopInset(int inset) = 0;
    // Lower-cased names and paths of every indexed note: the wiki links that lead somewhere.
    virtual void setWikiFileNames(QSet<QString> names) = 0;
    virtual void scrollToLine(int line) = 0;  // 1-based
    // The note's file (relative links and images resolve against it); none for an untitled note.
    virtual void setFileURL(const std::optional<FilePath>& file) { Q_UNUSED(file); }
    virtual void setFontSize(double points) { Q_UNUSED(points); }
    // The find bar's input, handed over at creation and on every change of its visibility or query.
    virtual void setFind(bool visible, const QString& query) { Q_UNUSED(visible); Q_UNUSED(query); }
    // The find bar's chevrons while the preview answers it.
    virtual void findNext() {}
    virtual void findPrevious() {}

signals:
    void taskToggled(int line, bool ticked);
    void sourceLineClicked(int line);
    void wikiLinkClicked(const QString& target, const std::optional<QString>& heading);
    void tagClicked(const QString& tag);  // without "#"
    // The preview's find counts, for the find bar while the preview answers it: the number of matches and the
    // 1-based current one (0 for none).
    void findCountsChanged(qint64 matchCount, qint64 currentIndex);
};

// The outline column beside the document. It follows the outline state it was made with.
class DocumentOutlinePanel : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
};

class DocumentViewFactory {
public:
    template <typename View>
    using Maker = std::function<View*(const DocumentViewContext& context, QWidget* parent)>;

    // A later registration replaces an earlier one. All three are registered before the first document area is made.
    void registerEditor(Maker<DocumentEditor> make) { editor_ = std::move(make); }
    void registerPreview(Maker<DocumentPreview> make) { preview_ = std::move(make); }
    void registerOutlinePanel(Maker<DocumentOutlinePanel> make) { outline_ = std::move(make); }

    // Handed to every view made from now on (the editor prints through it). None until one is set.
    void setExporter(std::shared_ptr<DocumentExporter> exporter) { exporter_ = std::move(exporter); }
    DocumentExporter* exporter() const { return exporter_.get(); }

    DocumentEditor* makeEditor(const DocumentViewContext& context, QWidget* parent) const { return editor_(context, parent); }
    DocumentPreview* makePreview(const DocumentViewContext& context, QWidget* parent) const {
        return preview_(context, parent);
    }
    DocumentOutlinePanel* makeOutlinePanel(const DocumentViewContext& context, QWidget* parent) const {
        return outline_(context, parent);
    }

private:
    Maker<DocumentEditor> editor_;
    Maker<DocumentPreview> preview_;
    Maker<DocumentOutlinePanel> outline_;
    std::shared_ptr<DocumentExporter> exporter_;
};

}  // namespace ombrel
