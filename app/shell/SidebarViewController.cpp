/*
 * Builds the sidebar from overlapping sibling widgets and keeps them in step with the workspace by
 * polling. The outline fills the whole pane, the categories host and the top strip lie over its
 * upper part, and the welcome view covers the same rectangle when it is shown. The setup steps
 * depend on their order: the categories step needs the coordinator and the strip that the outline
 * step makes. Afterwards one timer refreshes the coordinator and chooses between outline and
 * welcome view, while a second one carries the height of the categories host into the outline's
 * top inset.
 */
#include "app/shell/SidebarViewController.h"

#include "app/ai/SmartCategoriesPanel.h"
#include "app/ai/SmartCategoriesViewModel.h"
#include "app/navigation/FileExplorerOutlineCoordinator.h"
#include "app/navigation/FlatSectionOutlineView.h"
#include "app/navigation/SidebarCellDelegate.h"
#include "app/platform/CoreConversions.h"
#include "app/platform/FolderPanel.h"
#include "app/settings/OnboardingWelcomeView.h"
#include "app/shell/CopyAsCommands.h"
#include "app/ui/AppBus.h"
#include "app/ui/Theme.h"
#include "app/workspace/WorkspaceManager.h"
#include "core/index/VaultIndex.h"

#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace ombrel {

// The colour is looked up at each paint, so a plain repaint is enough to pick up a changed theme.
void ParvaneSidebarBackgroundView::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), Theme::color(Theme::Color::themeSidebar));
}

namespace {

// The services for a welcome view when the caller passes none. The pointers lead to objects that
// the workspace hands out by reference, so the workspace must outlive the view that receives them.
SettingsServices defaultWelcomeServices(WorkspaceManager& workspace) {
    SettingsServices s;
    s.locations = &workspace.locationList();
    s.documents = &workspace.documentTabs();
    s.folderPanel = [](QWidget* parent) -> std::unique_ptr<FolderPanel> {
        return std::make_unique<FileDialogFolderPanel>(parent);
    };
    return s;
}

}  // namespace

SidebarViewController::SidebarViewController(WorkspaceManager& workspace, AppBus& bus, QWidget* parent)
    : SidebarViewController(workspace, bus, defaultWelcomeServices(workspace), parent) {}

SidebarViewController::SidebarViewController(WorkspaceManager& workspace, AppBus& bus, SettingsServices welcome,
                                             QWidget* parent)
    : ParvaneSidebarBackgroundView(parent), workspace_(workspace), bus_(bus) {
    setObjectName(QStringLiteral("sidebar"));
    setupOutline();
    setupCategoriesPanel();
    setupEmptyState(std::move(welcome));
    // Decided once here, so the right layer shows before the first timer tick 250 ms later.
    updateVisibility();
    updateTimer_.setInterval(kRefreshIntervalMs);
    connect(&updateTimer_, &QTimer::timeout, this, [this] {
        coordinator_->refreshIfNeeded();
        updateVisibility();
    });
    updateTimer_.start();
}

void SidebarViewController::setupOutline() {
    coordinator_ = new FileExplorerOutlineView::Coordinator(workspace_, bus_, this);
    outline_ = new FlatSectionOutlineView(this);
    outline_->setModel(coordinator_->model());
    outline_->setItemDelegate(new SidebarCellDelegate(*coordinator_, outline_));
    // The top inset starts at the height of the strip alone; trackCategoriesHeight adds the height
    // of the categories host later.
    outline_->setContentInsets(QMargins(kSideInset, kTopStripHeight, kSideInset, 0));
    outline_->setColorCoordinator(coordinator_);
    coordinator_->setOutlineView(outline_);
    connect(coordinator_, &FileExplorerOutlineView::Coordinator::keyboardToDocumentRequested, &bus_,
            &AppBus::keyboardToDocument);
    // The sidebar's "Copy" submenu runs the shell's copy commands on the note it was opened for.
    coordinator_->actions().setCopyMenuMaker([&workspace = workspace_](const FilePath& note, QWidget* parent) {
        // The callbacks hold the workspace by reference and not this controller, so a menu that is
        // still open depends on the workspace alone.
        return CopyAsCommands::makeCopyAsMenu(
            note, [&workspace](CopyAsCommand command, const FilePath& file) {
                CopyAsCommands(*workspace.services().background).copyFile(command, file, workspace);
            },
            parent);
    });
    topStrip_ = new ParvaneSidebarBackgroundView(this);
    topStrip_->setObjectName(QStringLiteral("sidebarTopStrip"));
    // The first load, after the window has been put together. Trees that arrive later (restored folders are
    // built in the background) reach the outline through the change test of the refresh timer.
    QTimer::singleShot(0, coordinator_, [coordinator = coordinator_] { coordinator->reload(); });
}

void SidebarViewController::setupCategoriesPanel() {
    // The host is as high as the Smart Categories panel, and takes no space while the panel is hidden.
    categoriesHost_ = new ParvaneSidebarBackgroundView(this);
    categoriesHost_->setObjectName(QStringLiteral("categoriesHost"));
    // A new child widget lies above its older siblings, so the host has to be put under the strip
    // explicitly.
    categoriesHost_->stackUnder(topStrip_);
    auto* hostBox = new QVBoxLayout(categoriesHost_);
    hostBox->setContentsMargins(0, 0, 0, 0);
    hostBox->setSpacing(0);
    categoriesModel_ = SmartCategoriesViewModel::forWorkspace(workspace_.locationList(), this);
    categoriesPanel_ = new SmartCategoriesPanel(
        *categoriesModel_, *workspace_.services().preferences,
        [this](const QString& vaultRoot, std::int64_t fileId) { openCategoryFile(vaultRoot, fileId); },
        categoriesHost_);
    hostBox->addWidget(categoriesPanel_);
    // A category chosen in the panel, or a categoriser's its poll finds, moves no index revision, which is all
    // the outline watches: the outline's dots are read again.
    connect(categoriesModel_, &SmartCategoriesViewModel::categoriesWritten, coordinator_,
            &FileExplorerOutlineView::Coordinator::categoriesWritten);
    insetTimer_.setInterval(kInsetIntervalMs);
    connect(&insetTimer_, &QTimer::timeout, this, &SidebarViewController::trackCategoriesHeight);
    insetTimer_.start();
}

void SidebarViewController::setupEmptyState(SettingsServices welcome) {
    // A caller may leave these two pointers null; the folder panel maker is taken as it was given.
    if (!welcome.locations) welcome.locations = &workspace_.locationList();
    if (!welcome.documents) welcome.documents = &workspace_.documentTabs();
    welcomeHost_ = new OnboardingWelcomeView(std::move(welcome), this);
    welcomeHost_->setObjectName(QStringLiteral("welcomeHost"));
    // Has to stay the topmost child: updateVisibility hides the outline and the categories host
    // but not the strip, which the welcome view therefore covers.
    welcomeHost_->raise();
}

void SidebarViewController::trackCategoriesHeight() {
    // A widget without a valid size hint reports a height of -1, which is raised to 0 here. A hint
    // of 120 gives a target of 172, a hint of 0 leaves the 52 of the strip.
    const int target = categoriesHost_->sizeHint().expandedTo(QSize(0, 0)).height() + kTopStripHeight;
    QMargins insets = outline_->contentInsets();
    // Both values are whole pixels, so a difference of one pixel already passes the tolerance of
    // 0.5 and an equal value leaves the outline alone.
    if (std::abs(insets.top() - target) > kInsetTolerance) {
        insets.setTop(target);
        outline_->setContentInsets(insets);
    }
    // Runs even when the inset stayed the same, so that the host's own geometry follows its size
    // hint.
    layoutLayers();
}

bool SidebarViewController::showsWelcome(const WorkspaceManager& workspace) {
    return workspace.locationList().locations().isEmpty() && workspace.recents().recentFiles().isEmpty() &&
           workspace.documentTabs().openDocuments().isEmpty();
}

void SidebarViewController::updateVisibility() {
    const bool welcome = showsWelcome(workspace_);
    outline_->setVisible(!welcome);
    categoriesHost_->setVisible(!welcome);
    welcomeHost_->setVisible(welcome);
}

// Finds the index whose root is the given vault, asks it for the note's path within the vault and
// opens the two joined: root /notes and path a/b.md open /notes/a/b.md. The search ends at the
// first matching root, whether or not it knows the id.
void SidebarViewController::openCategoryFile(const QString& vaultRoot, std::int64_t fileId) {
    for (const auto& [id, index] : workspace_.indexDriver().vaultIndexes()) {
        // An entry may hold no index. Roots are compared as plain strings, so another spelling of
        // the same folder does not match.
        if (!index || toQString(index->rootURL()) != vaultRoot) continue;
        std::optional<std::string> path;
        try {
            path = index->read([&](const VaultStores& s) { return s.notes().path(fileId); });
        } catch (const std::exception&) {
            return;  // a failed read: the note is not offered
        }
        if (path) workspace_.documentTabs().openFile(FilePath::fromPath(vaultRoot + u'/' + toQString(*path)));
        return;
    }
}

void SidebarViewController::resizeEvent(QResizeEvent*) { layoutLayers(); }

// The layers overlap, so they are placed by hand. The outline takes the full rectangle to let its
// rows scroll beneath the strip, and the categories host begins where the strip ends.
void SidebarViewController::layoutLayers() {
    outline_->setGeometry(rect());
    const int categoriesHeight = std::max(0, categoriesHost_->sizeHint().height());
    categoriesHost_->setGeometry(0, kTopStripHeight, width(), categoriesHeight);
    topStrip_->setGeometry(0, 0, width(), kTopStripHeight);
    welcomeHost_->setGeometry(rect());
}

}  // namespace ombrel
