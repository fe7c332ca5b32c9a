// The quick switcher: a floating panel near the top of the main window where the user types to find a note by
// name, by content or by tag, moves through the rows with the arrow keys and opens one with Return or a click,
// or creates the note the query names. One per process; the shell reaches it through the QuickSwitcher seam.
//
// Name rows come from a snapshot of every indexed note, kept with the index revision it was read at and read
// again on the worker when the revision has moved (at the showing; the first one as soon as an index's pass is
// over); they are computed on the main thread at every edit and shown at once. Content rows and the rows of a "#tag" query come from one worker thread, for the newest query only;
// settled() fires once the rows of the current query are complete. Main thread only.
#pragma once

#include "app/navigation/QuickSwitcherItem.h"
#include "app/navigation/QuickSwitcherPanel.h"
#include "app/navigation/QuickSwitcherSearch.h"
#include "app/ui/QuickSwitcher.h"

#include <QObject>
#include <QPointer>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace ombrel {

class AppBus;
class WorkspaceManager;

class QuickSwitcherManager final : public QObject, public QuickSwitcher {
    Q_OBJECT
public:
    // How a "#" query matches tags: only the tag the switcher was opened for while the query still names it,
    // else every tag containing the query.
    struct TagFilterMode {
        std::optional<QString> exactName;
        static TagFilterMode exact(const QString& name) { return {name}; }
        static TagFilterMode contains() { return {}; }
        friend bool operator==(const TagFilterMode&, const TagFilterMode&) = default;
    };

    static constexpr int kScrollToLineDelayMs = 150;
    // Longer lists of rows are freed on the worker.
    static constexpr std::size_t kRowsFreedInPlace = 1000;

    // `referenceWindow` gives the window the panel is placed against (the main window), or null; a picked line is
    // asked of the editor or the preview on `bus`.
    QuickSwitcherManager(WorkspaceManager& workspace, AppBus& bus, std::function<QWidget*()> referenceWindow);
    ~QuickSwitcherManager() override;

    // ---- The seam
    bool isVisible() const override;
    void hide() override;
    // An exact tag sets the exact mode for it, none the contains mode.
    void show(const QString& query, const std::optional<QString>& exactTag) override;
    void show(const QString& query, const TagFilterMode& mode);

    // Replaces the rows with those of `query` (as typed, untrimmed), selects the first and fits the height.
    void search(const QString& query);
    // Selects the row `step` rows from the selected one (from -1 when none), kept within the rows.
    void moveSelection(int step);
    // Opens the selected row's note, or creates the note of the create row, and hides the panel; a note that
    // cannot be created is told in a notice that says why.
    void openSelected();

    const std::vector<QuickSwitcherItem>& items() const { return items_; }
    const std::vector<quickswitcher::SnapshotFile>& allFiles() const;
    const TagFilterMode& tagFilterMode() const { return tagFilterMode_; }
    // No snapshot read and no worker rows outstanding for the current query.
    bool isSettled() const { return !snapshotPending_ && !rowsPending_; }
    int selectedRow() const;
    // Built on the first show.
    QuickSwitcherPanel* panel() const { return panel_; }

    // The panel's height for these rows: 48 with none, else the first ten rows' heights and 55.
    static int panelHeight(const std::vector<QuickSwitcherItem>& items);

signals:
    void settled();

private:
    void buildPanel();
    void drawOnceOutOfSight();
    void positionPanel();
    void resizePanel();
    void showRows(std::vector<QuickSwitcherItem> rows);
    // Starts reading the snapshot on the worker when the index has moved since the one held was read.
    void loadFiles();
    void adoptSnapshot(std::shared_ptr<const quickswitcher::Snapshot> snapshot);
    void startRows(std::function<std::vector<QuickSwitcherItem>()> work);
    void adoptRows(quint64 generation, std::vector<QuickSwitcherItem> rows);
    void announceIfSettled();
    // A notice of a note the create row could not create, and why.
    void tellCreateFailure(const QString& name, const QString& whyNot);

    WorkspaceManager& workspace_;
    AppBus& bus_;
    std::function<QWidget*()> referenceWindow_;
    QPointer<QuickSwitcherPanel> panel_;
    std::vector<QuickSwitcherItem> items_;
    TagFilterMode tagFilterMode_;
    QString query_;

    std::shared_ptr<match::GraphemeKeys> keys_ = std::make_shared<match::GraphemeKeys>();
    std::shared_ptr<const quickswitcher::Snapshot> snapshot_;
    bool snapshotPending_ = false;
    bool rowsPending_ = false;
    // Each search's number; worker rows of an older one are dropped, and its work skipped when not begun.
    quint64 generation_ = 0;
    std::shared_ptr<std::atomic<quint64>> latestGeneration_ = std::make_shared<std::atomic<quint64>>(0);
    std::shared_ptr<quickswitcher::TagRows> tagRows_ = std::make_shared<quickswitcher::TagRows>();
    QThreadPool worker_;
};

}  // namespace ombrel
