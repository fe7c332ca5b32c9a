// The editor's pipeline between its text view and the workspace. It keeps one EditorDocument per open tab and
// shows the active one; every change of a document's text passes through it: the editor's copy of the text and
// the character total first (always), then, unless the editor itself is replacing the text, the log line, the
// paragraph's colouring, the gutter, and the write of the text into the workspace 150 ms after the last change
// (restarted by each change, dropped by a document switch or a new position-sync id). A requested flush writes at
// once. Each update (a new mode, position-sync id, inset or line-number setting, a workspace change, another
// appearance or font size) brings the view in step: the gutter and insets, the shown document, the styling pass
// and the check for text changed from outside. Main thread only.
#pragma once

#include "app/editor/EditorDocument.h"
#include "app/editor/MarkdownSyntaxHighlighter.h"
#include "app/workspace/OpenDocument.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace ombrel {

class BackgroundWork;
class EditorNavigation;
class LineNumberGutterView;
class ParvaneTextView;
class DocumentTabs;
class LocationList;
class Preferences;

class EditorCoordinator final : public QObject {
    Q_OBJECT
public:
    static constexpr int kWriteDelayMs = 150;
    static constexpr int kLineFlashMs = 500;
    // A change from outside whose changed middle is longer than this replaces the whole text (its undo history
    // goes); shorter ones are one undoable edit.
    static constexpr qsizetype kLargestMiddleEdit = 1024 * 1024;

    // What the document area decides about the editor.
    struct Inputs {
        ViewMode mode = ViewMode::edit;
        QString positionSyncID;
        int extraTopInset = 0;
        bool showLineNumbers = false;
    };

    // The open documents are what it binds to; the locations feed the wiki-link completion. The documents' and
    // the highlighter's work off the main thread runs on `background`, which outlives the coordinator.
    EditorCoordinator(BackgroundWork& background, DocumentTabs& documents, LocationList& locations,
                      Preferences& preferences, std::function<void(const QString&)> log, ParvaneTextView& textView,
                      LineNumberGutterView& gutter, QObject* parent = nullptr);
    ~EditorCoordinator() override;

    // Shows the workspace's active document, not yet coloured: the first update colours it.
    void start();
    // One update with the latest inputs.
    void update();
    // Writes an edit not yet handed over into the workspace now; the delayed write stays armed.
    void flush();
    // Scrolls line `line` (1-based) into view and flashes it; the caret stays. Below 1: nothing.
    void scrollToLine(int line);
    // An accepted proposal's text (as the file now holds it) into the shown document: one undoable edit, coloured
    // afresh, the note's form taken from it, and handed to the workspace as the file's saved text.
    void applyAcceptedText(const QString& noteText);

    Inputs inputs;

    MarkdownSyntaxHighlighter& highlighter() { return highlighter_; }
    EditorNavigation& navigation() const { return *navigation_; }
    DocumentTabs& tabs() const { return tabs_; }
    EditorDocument* shownDocument() const { return shown_; }
    EditorDocument* document(const QUuid& id) const;
    int updateCount() const { return updateCount_; }
    bool isWritePending() const { return pendingWrite_.isActive(); }
    bool isUpdating() const { return isUpdating_; }
    bool isHighlightingInProgress() const { return isHighlightingInProgress_; }

signals:
    // Another document, another file in the shown tab or a new position-sync id.
    void shownDocumentChanged();
    // The user changed the shown document's text (a key, a paste, an undo); the editor's own replacements of it
    // are no such change.
    void typed();

private:
    enum class Binding { same, switched, adopted, reloaded };

    EditorDocument& makeDocument(const QUuid& id);
    void show(EditorDocument& document);
    Binding bindActiveDocument();
    void reloadFile(EditorDocument& document);
    // Takes the workspace's text into `document` when it is the active one's.
    void loadActiveText(EditorDocument& document);
    EditorDocument::TextLoader loaderFor(const EditorDocument& document) const;
    void applyStyling(int count, Binding binding);
    bool styledForCurrentLook(const EditorDocument& document) const;
    void checkText(int count, Binding binding);
    void applyExternalText(EditorDocument& document, const QString& editorText, int count);
    void contentsChanged(EditorDocument& document, int position, int removed, int added);
    void writeBack(EditorDocument& document);
    // Opens, refreshes or closes the wiki-link completion list after a typed edit.
    void updateWikiLinkCompletion(EditorDocument& document, const editing::TextChange& change);
    void layoutMargins();
    void closeDocumentsOfClosedTabs();
    void log(const QString& line) const;
    QString currentFileName() const;

    DocumentTabs& tabs_;
    LocationList& locations_;
    BackgroundWork& background_;
    Preferences& preferences_;
    std::function<void(const QString&)> log_;
    QPointer<ParvaneTextView> textView_;
    QPointer<LineNumberGutterView> gutterView_;
    MarkdownSyntaxHighlighter highlighter_;
    QObject documentOwner_;  // the parent of every QTextDocument
    std::map<QUuid, std::unique_ptr<EditorDocument>> documents_;
    EditorDocument* shown_ = nullptr;

    bool isUpdating_ = false;
    bool isHighlightingInProgress_ = false;
    std::optional<ViewMode> lastMode_;
    std::optional<QString> lastPositionSyncID_;
    std::optional<bool> lastColorScheme_;
    std::optional<double> lastFontSize_;
    int updateCount_ = 0;
    quint64 editGeneration_ = 0;
    // The delayed write; stopping it drops the write, as clearing its token would.
    QTimer pendingWrite_;
    EditorNavigation* navigation_ = nullptr;
    std::optional<std::pair<int, int>> margins_;  // gutter width and top inset as last applied
};

}  // namespace ombrel
