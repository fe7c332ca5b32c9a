// The document area of the active document: the bar of a failed save, find bar, jump-to-line bar, the editor and
// the preview (both alive, one shown), the backlinks panel and the bottom bar, with the outline as a column on the
// right. It
// owns the state objects that belong to the area rather than to one document and keeps them, the editor and
// the preview in step with the workspace and with the app-wide announcements. The editor, the preview and the
// outline come from the view factory, so it names none of them; the find and jump-to-line bars are the
// editor's, the backlinks state and panel the navigation panels'. It exists only while a document is active;
// the tab bar switching documents changes the document under it.
#pragma once

#include "app/navigation/BacklinksState.h"
#include "app/platform/FilePath.h"
#include "app/ui/DocumentAreaStates.h"
#include "app/ui/DocumentViewFactory.h"
#include "app/ui/FindState.h"
#include "app/ui/JumpToLineState.h"
#include "app/workspace/FileWatcher.h"
#include "app/workspace/OpenDocument.h"

#include <QSet>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QStackedWidget;

namespace ombrel {

class AppBus;
class BacklinksView;
class DocumentToolbar;
class SaveFailureBar;
class VaultIndex;
class WorkspaceManager;

class DocumentArea final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMinimumWidth = 500;
    static constexpr int kMinimumHeight = 400;
    static constexpr int kTabBarTopInset = 16;
    static constexpr int kBacklinksMaximumHeight = 200;
    static constexpr int kBacklinkScrollDelayMs = 150;

    // A scroll target kept until the navigated-to note is the one shown.
    struct PendingWikiNavigation {
        FilePath fileURL;
        int lineNumber = 0;
        ViewMode destinationMode = ViewMode::edit;
        friend bool operator==(const PendingWikiNavigation&, const PendingWikiNavigation&) = default;
    };

    // Hears and posts the announcements between panes on `bus`, which outlives it.
    DocumentArea(WorkspaceManager& workspace, const DocumentViewFactory& views, AppBus& bus, QWidget* parent = nullptr);
    ~DocumentArea() override;

    // Lower-cased file names, vault-relative paths and paths without their extension of every indexed note, as
    // the workspace keeps them up to date in the background.
    static QSet<QString> noteNameSet(const WorkspaceManager& workspace);
    // The text with the task item on `line` (1-based) ticked or unticked; only the item's own marker changes.
    // None when the line does not exist or holds no task item to change.
    static std::optional<QString> toggledTaskText(const QString& text, int line, bool ticked);

    FindState& findState() { return findState_; }
    JumpToLineState& jumpToLineState() { return jumpToLineState_; }
    OutlineState& outlineState() { return outlineState_; }
    BacklinksState& backlinksState() { return backlinksState_; }
    const FileWatcher& fileWatcher() const { return fileWatcher_; }
    DocumentEditor* editor() const { return editor_; }
    DocumentPreview* preview() const { return preview_; }
    DocumentToolbar* toolbar() const { return toolbar_; }
    SaveFailureBar* saveFailureBar() const { return saveFailureBar_; }
    QWidget* findBar() const { return findBar_; }
    QWidget* jumpToLineBar() const { return jumpBar_; }
    BacklinksView* backlinksPanel() const { return backlinksPanel_; }
    DocumentOutlinePanel* outlinePanel() const { return outlinePanel_; }
    QWidget* shownContent() const;
    const QString& positionSyncID() const { return positionSyncID_; }
    const std::optional<PendingWikiNavigation>& pendingWikiNavigation() const { return pendingWikiNavigation_; }
    QSize minimumSizeHint() const override;

public slots:
    void navigateToWikiLink(const QString& target, const std::optional<QString>& heading, ombrel::ViewMode destinationMode);
    void scrollToLine(int line, ombrel::ViewMode mode);
    void applyPendingWikiNavigation();
    void toggleTask(int line, bool ticked);
    void revealSourceLine(int line);
    void filterByTag(const QString& tag);
    void openBacklink(const ombrel::Backlink& backlink);
    // Turns an unlinked mention of the shown note into a wiki link in the mentioning note; a linked mention
    // leaves the list at once and comes back as a backlink with the next index update.
    void linkMention(const ombrel::Backlink& mention);
    void toggleOutline();
    void toggleBacklinks();
    void toggleLineNumbers();
    void showJumpToLine();
    // The find button and the Find menu item: shows the find bar and moves the focus into its field.
    void showFind();
    // The toolbar's copy menu for the active document, at a global position.
    void showCopyMenu(const QPoint& globalPosition);
    void updateFileWatcher();

private:
    void buildLayout(const DocumentViewFactory& views);
    void connectViews();
    void connectWorkspace();
    void connectAnnouncements();
    void bindPreview();
    void enterPreviewMode();
    void documentShown();
    void activeDocumentChanged();
    void viewModeChanged();
    void textChanged();
    void indexRevisionChanged();
    void updateTopInset();
    void updateBacklinks();
    void takeEditedText(const QString& text);
    // The caret of a tab the workspace placed (a kept text back in it), once that tab is the one shown.
    void applyPendingCaret();

    WorkspaceManager& workspace_;
    AppBus& bus_;
    QString positionSyncID_;
    std::optional<PendingWikiNavigation> pendingWikiNavigation_;
    // A caret kept until its tab is the one shown: the tab and the position in its text.
    std::optional<std::pair<QUuid, qsizetype>> pendingCaret_;
    FindState findState_;
    FileWatcher fileWatcher_;
    OutlineState outlineState_;
    BacklinksState backlinksState_;
    JumpToLineState jumpToLineState_;

    SaveFailureBar* saveFailureBar_ = nullptr;
    QWidget* findBar_ = nullptr;
    QWidget* jumpBar_ = nullptr;
    QStackedWidget* content_ = nullptr;
    DocumentEditor* editor_ = nullptr;
    DocumentPreview* preview_ = nullptr;
    BacklinksView* backlinksPanel_ = nullptr;
    DocumentToolbar* toolbar_ = nullptr;
    DocumentOutlinePanel* outlinePanel_ = nullptr;
};

}  // namespace ombrel
