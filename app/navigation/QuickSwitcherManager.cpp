#include "app/navigation/QuickSwitcherManager.h"

#include "app/navigation/QuickSwitcherPanel.h"
#include "app/ui/AppBus.h"
#include "app/workspace/IndexDriver.h"
#include "app/workspace/WorkspaceManager.h"

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>

namespace ombrel {

using quickswitcher::Snapshot;

namespace {

// Name, tag, recent and create rows are all as high; a content row is higher.
bool haveOneHeight(const std::vector<QuickSwitcherItem>& rows) {
    return std::none_of(rows.begin(), rows.end(), [](const QuickSwitcherItem& row) { return row.lineNumber.has_value(); });
}

}  // namespace

QuickSwitcherManager::QuickSwitcherManager(WorkspaceManager& workspace, AppBus& bus,
                                           std::function<QWidget*()> referenceWindow)
    : workspace_(workspace), bus_(bus), referenceWindow_(std::move(referenceWindow)) {
    // One worker: its jobs run one after another, so the tag cache needs no lock.
    worker_.setMaxThreadCount(1);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive) hide();
    });
    // Until a snapshot has been read from an index, the first showing would start reading one and the first
    // query would find no names, then take them mid-word: read it on the worker as soon as a pass is over.
    IndexDriver& driver = workspace_.indexDriver();
    connect(&driver, &IndexDriver::vaultIndexRevisionChanged, this, [this, &driver] {
        if (driver.passesInFlight() == 0 && (!snapshot_ || snapshot_->fromTrees)) loadFiles();
    });
}

QuickSwitcherManager::~QuickSwitcherManager() {
    latestGeneration_->store(~quint64(0));  // nothing queued starts
    worker_.clear();
    worker_.waitForDone();
    delete panel_.data();
}

bool QuickSwitcherManager::isVisible() const { return panel_ && panel_->isVisible(); }

void QuickSwitcherManager::hide() {
    if (!panel_ || !panel_->isVisible()) return;
    const bool wasActive = panel_->isActiveWindow();
    panel_->hide();
    // Closed from its own keys or rows: the window it was opened over takes the keyboard again, in the shown
    // note (the one just opened, say), whatever had it when the switcher came up.
    if (QWidget* reference = referenceWindow_ ? referenceWindow_() : nullptr; wasActive && reference && reference->isVisible()) {
        emit bus_.keyboardToDocument();
        reference->activateWindow();
    }
}

void QuickSwitcherManager::show(const QString& query, const std::optional<QString>& exactTag) {
    show(query, exactTag ? TagFilterMode::exact(*exactTag) : TagFilterMode::contains());
}

void QuickSwitcherManager::show(const QString& query, const TagFilterMode& mode) {
    if (!panel_) buildPanel();
    tagFilterMode_ = mode;
    loadFiles();
    panel_->searchField()->setText(query);  // setText does not count as an edit: the search runs once, here
    search(query);
    positionPanel();
    if (QWidget* reference = referenceWindow_ ? referenceWindow_() : nullptr) {
        panel_->winId();
        if (reference->windowHandle() && panel_->windowHandle()) {
            panel_->windowHandle()->setTransientParent(reference->windowHandle());
        }
    }
    panel_->show();
    panel_->raise();
    panel_->activateWindow();
    panel_->searchField()->setFocus();
}

const std::vector<quickswitcher::SnapshotFile>& QuickSwitcherManager::allFiles() const {
    static const std::vector<quickswitcher::SnapshotFile> none;
    return snapshot_ ? snapshot_->files : none;
}

int QuickSwitcherManager::selectedRow() const { return panel_ ? panel_->selectedRow() : -1; }

int QuickSwitcherManager::panelHeight(const std::vector<QuickSwitcherItem>& items) {
    if (items.empty()) return QuickSwitcherPanel::kEmptyHeight;
    int rows = 0;
    for (std::size_t i = 0; i < std::min<std::size_t>(items.size(), QuickSwitcherPanel::kVisibleRows); ++i) {
        rows += QuickSwitcherPanel::rowHeight(&items[i]);
    }
    return rows + QuickSwitcherPanel::kListTop + QuickSwitcherPanel::kListBottom;
}

void QuickSwitcherManager::buildPanel() {
    panel_ = new QuickSwitcherPanel();
    connect(panel_, &QuickSwitcherPanel::queryEdited, this, &QuickSwitcherManager::search);
    connect(panel_, &QuickSwitcherPanel::moveRequested, this, &QuickSwitcherManager::moveSelection);
    connect(panel_, &QuickSwitcherPanel::openRequested, this, &QuickSwitcherManager::openSelected);
    connect(panel_, &QuickSwitcherPanel::hideRequested, this, &QuickSwitcherManager::hide);
    drawOnceOutOfSight();
}

// The first query is the first to draw the panel at its full height with rows of every kind, and the first
// drawing of each part costs the window more than later ones: fonts nothing had used (the bold of matched
// letters, a snippet's), the list's scroll bar, and the threads the raster engine shares large fills with, which
// it starts as a fill first needs them. The panel, built but not yet shown, is drawn once out of sight at its
// full height with one row of each kind, so that the first query costs what later ones do.
void QuickSwitcherManager::drawOnceOutOfSight() {
    QuickSwitcherItem name;
    name.filename = QStringLiteral("Meeting notes");
    name.relativePath = QStringLiteral("work/Meeting notes.md");
    name.matchedRanges = {{0, 4}};
    QuickSwitcherItem content = name;
    content.matchedRanges.clear();
    content.lineNumber = 2;
    content.contextSnippet = QStringLiteral("the **meeting** about `plans`");
    // Enough rows for the scroll bar.
    std::vector<QuickSwitcherItem> rows(QuickSwitcherPanel::kVisibleRows, name);
    rows.push_back(std::move(content));
    rows.push_back(quickswitcher::createRow(QStringLiteral("Meeting")));
    panel_->listView()->setUniformItemSizes(false);
    panel_->model()->reset(&rows);
    panel_->setListShown(true);
    panel_->selectRow(0);
    panel_->resize(QuickSwitcherPanel::kWidth, panelHeight(rows));
    QImage image(panel_->size() * panel_->devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(panel_->devicePixelRatioF());
    image.fill(Qt::transparent);
    panel_->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    panel_->model()->reset(&items_);
    panel_->selectRow(-1);
}

void QuickSwitcherManager::loadFiles() {
    const qint64 revision = workspace_.indexDriver().vaultIndexRevision();
    if (snapshotPending_ || (snapshot_ && !snapshot_->fromTrees && snapshot_->revision == revision)) return;
    snapshotPending_ = true;
    worker_.start([this, vaults = workspace_.locationList().vaultsInSidebarOrder(), previous = snapshot_,
                   keys = keys_, revision] {
        auto read = quickswitcher::readSnapshot(vaults, previous, *keys, revision);
        QMetaObject::invokeMethod(this, [this, read = std::move(read)]() mutable { adoptSnapshot(std::move(read)); },
                                  Qt::QueuedConnection);
    });
}

void QuickSwitcherManager::adoptSnapshot(std::shared_ptr<const Snapshot> snapshot) {
    snapshotPending_ = false;
    if (snapshot->files.empty() && !isVisible()) {
        // Read ahead while no index held a note: the folder trees are walked when the switcher is shown.
        announceIfSettled();
        return;
    }
    if (snapshot->files.empty()) {
        // No note indexed yet: the notes of the folder trees, which live on this thread.
        std::vector<std::pair<FilePath, QList<FileNode>>> trees;
        for (const BookmarkedLocation& location : workspace_.locationList().locations())
            trees.emplace_back(location.url, location.fileTree);
        snapshot = quickswitcher::snapshotFromTrees(trees, *keys_, snapshot->revision);
    }
    // The snapshot before holds a string or two and a prepared form for every note: freeing them is the worker's
    // work, not the keyboard's.
    if (snapshot_) worker_.start([done = std::exchange(snapshot_, nullptr)] {});
    snapshot_ = std::move(snapshot);
    // The rows shown came from the snapshot before: search the field's text again.
    if (isVisible()) search(panel_->searchField()->text());
    else announceIfSettled();
}

void QuickSwitcherManager::search(const QString& query) {
    query_ = query;
    ++generation_;
    latestGeneration_->store(generation_);
    rowsPending_ = false;
    std::vector<QuickSwitcherItem> rows;
    if (query.isEmpty()) {
        rows = quickswitcher::recentRows(workspace_.recents().recentFiles());
    } else if (quickswitcher::isTagQuery(query)) {
        startRows([query, exact = tagFilterMode_.exactName,
                   vaults = workspace_.locationList().vaultsInSidebarOrder(),
                   revision = workspace_.indexDriver().vaultIndexRevision(),
                   tags = tagRows_] { return tags->rows(query, exact, vaults, revision); });
    } else {
        if (snapshot_) rows = quickswitcher::nameRows(query, *snapshot_, *keys_);
        if (quickswitcher::graphemeCount(query) >= 2) {
            QSet<FilePath> nameURLs;
            for (const QuickSwitcherItem& row : rows) nameURLs.insert(row.fullURL);
            startRows([query, nameURLs, vaults = workspace_.locationList().vaultsInSidebarOrder()] {
                return quickswitcher::contentRows(query, vaults, nameURLs);
            });
        } else if (rows.empty()) {
            rows.push_back(quickswitcher::createRow(query));
        }
    }
    showRows(std::move(rows));
    announceIfSettled();
}

void QuickSwitcherManager::startRows(std::function<std::vector<QuickSwitcherItem>()> work) {
    rowsPending_ = true;
    worker_.start([this, work = std::move(work), generation = generation_, latest = latestGeneration_] {
        if (latest->load() != generation) return;  // a newer query came while this one waited
        auto rows = work();
        QMetaObject::invokeMethod(
            this, [this, generation, rows = std::move(rows)]() mutable { adoptRows(generation, std::move(rows)); },
            Qt::QueuedConnection);
    });
}

void QuickSwitcherManager::adoptRows(quint64 generation, std::vector<QuickSwitcherItem> rows) {
    if (generation != generation_) return;
    rowsPending_ = false;
    const bool wasEmpty = items_.empty();
    if (wasEmpty && rows.empty() && !quickswitcher::isTagQuery(query_)) {
        rows.push_back(quickswitcher::createRow(query_));  // nothing by name, nothing by content
    }
    if (wasEmpty) {
        showRows(std::move(rows));
    } else if (!rows.empty() && panel_) {
        // Appended under the name rows; the selection stays where it is.
        if (!haveOneHeight(rows)) panel_->listView()->setUniformItemSizes(false);
        const int first = int(items_.size());
        items_.insert(items_.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
        panel_->model()->appended(first);
        resizePanel();
    } else {
        items_.insert(items_.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    }
    announceIfSettled();
}

void QuickSwitcherManager::showRows(std::vector<QuickSwitcherItem> rows) {
    // The rows a tag listed can number a hundred thousand: freeing them is the worker's work too.
    std::vector<QuickSwitcherItem> shown = std::exchange(items_, std::move(rows));
    if (shown.size() > kRowsFreedInPlace) worker_.start([done = std::move(shown)] {});
    if (!panel_) return;
    // The notes of a tag can be a hundred thousand rows: laid out in one step when they share one height, instead of
    // asking each row for its size.
    panel_->listView()->setUniformItemSizes(haveOneHeight(items_));
    panel_->model()->reset(&items_);
    panel_->selectRow(items_.empty() ? -1 : 0);
    resizePanel();
}

void QuickSwitcherManager::announceIfSettled() {
    if (isSettled()) emit settled();
}

void QuickSwitcherManager::moveSelection(int step) {
    if (!panel_ || items_.empty()) return;
    const int row = std::clamp(panel_->selectedRow() + step, 0, int(items_.size()) - 1);
    panel_->selectRow(row);
}

void QuickSwitcherManager::openSelected() {
    const int row = selectedRow();
    if (!panel_ || row < 0 || row >= int(items_.size())) return;  // nothing selected: the panel stays
    const QuickSwitcherItem item = items_[std::size_t(row)];
    if (item.isCreateNew) {
        const QList<BookmarkedLocation>& locations = workspace_.locationList().locations();
        if (!locations.isEmpty()) {
            QString whyNot;
            if (const auto created =
                    workspace_.fileOperations().createFile(item.relativePath, locations.first().url, &whyNot)) {
                workspace_.documentTabs().openFile(*created);
            } else {
                // Said once the panel is gone, over the window the user goes back to.
                hide();
                tellCreateFailure(item.relativePath, whyNot);
                return;
            }
        }
    } else {
        workspace_.documentTabs().openFile(item.fullURL);
        if (item.lineNumber) {
            const int line = int(*item.lineNumber);
            const bool preview = workspace_.documentTabs().currentViewMode() == ViewMode::preview;
            QTimer::singleShot(kScrollToLineDelayMs, &bus_, [bus = &bus_, line, preview] {
                if (preview) emit bus->scrollPreviewToLine(line);
                else emit bus->scrollEditorToLine(line);
            });
        }
    }
    hide();
}

void QuickSwitcherManager::tellCreateFailure(const QString& name, const QString& whyNot) {
    const std::shared_ptr<UnsavedChangesPrompter>& prompter = workspace_.services().prompter;
    if (!prompter) return;
    prompter->showNotice(QStringLiteral("The note \"%1\" could not be created.").arg(name), whyNot);
}

void QuickSwitcherManager::positionPanel() {
    // Against the main window, else the active window, else the screen.
    QRect reference;
    QWidget* window = referenceWindow_ ? referenceWindow_() : nullptr;
    if (!window) {
        window = QApplication::activeWindow();
        if (window == panel_) window = nullptr;
    }
    if (window) reference = window->frameGeometry();
    else if (QScreen* screen = QGuiApplication::primaryScreen()) reference = screen->availableGeometry();
    const int width = QuickSwitcherPanel::kWidth;
    const int x = qRound(reference.x() + reference.width() / 2.0 - width / 2.0);
    const int top = qRound(reference.y() + 0.15 * reference.height());
    panel_->setGeometry(x, top, width, panel_->height());
}

void QuickSwitcherManager::resizePanel() {
    if (!panel_) return;
    panel_->setListShown(!items_.empty());
    // The top edge and x stay where they are.
    const QRect frame = panel_->geometry();
    panel_->setGeometry(frame.x(), frame.y(), QuickSwitcherPanel::kWidth, panelHeight(items_));
}

}  // namespace ombrel
