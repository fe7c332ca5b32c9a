#include "app/shell/SidebarViewController.h"

#include "app/platform/CoreConversions.h"
#include "app/shell/PlaceholderPane.h"
#include "app/shell/SidebarOutlineStandIn.h"
#include "app/ui/Theme.h"
#include "app/workspace/WorkspaceManager.h"
#include "core/index/VaultIndex.h"

#include <QPainter>

#include <cmath>

namespace ombrel {

void ParvaneSidebarBackgroundView::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), Theme::color(Theme::Color::themeSidebar));
}

SidebarViewController::SidebarViewController(WorkspaceManager& workspace, QWidget* parent)
    : ParvaneSidebarBackgroundView(parent), workspace_(workspace) {
    setObjectName(QStringLiteral("sidebar"));
    setupOutline();
    setupCategoriesPanel();
    setupEmptyState();
    updateVisibility();
    updateTimer_.setInterval(kRefreshIntervalMs);
    connect(&updateTimer_, &QTimer::timeout, this, [this] {
        outline_->refreshIfNeeded();
        updateVisibility();
    });
    updateTimer_.start();
}

void SidebarViewController::setupOutline() {
    outline_ = new SidebarOutlineStandIn(workspace_, this);
    outline_->setContentInsets(QMargins(kSideInset, kTopStripHeight, kSideInset, 0));
    topStrip_ = new ParvaneSidebarBackgroundView(this);
    topStrip_->setObjectName(QStringLiteral("sidebarTopStrip"));
    // The first load, after the window has been put together.
    QTimer::singleShot(0, outline_, [outline = outline_] { outline->reload(); });
    // The trees of the folders restored at launch are built in the background and may arrive after that load.
    connect(&workspace_, &WorkspaceManager::locationsChanged, outline_, &SidebarOutlineStandIn::reload);
}

void SidebarViewController::setupCategoriesPanel() {
    // The Smart Categories panel lands here; until then the host is empty and as high as its content.
    categoriesHost_ = new ParvaneSidebarBackgroundView(this);
    categoriesHost_->setObjectName(QStringLiteral("categoriesHost"));
    categoriesHost_->stackUnder(topStrip_);
    insetTimer_.setInterval(kInsetIntervalMs);
    connect(&insetTimer_, &QTimer::timeout, this, &SidebarViewController::trackCategoriesHeight);
    insetTimer_.start();
}

void SidebarViewController::setupEmptyState() {
    welcomeHost_ = new PlaceholderPane(
        QStringLiteral("Ombrel"),
        QStringLiteral("Drop a folder on the window, or use File > Open…, to add it here."), this);
    welcomeHost_->setObjectName(QStringLiteral("welcomeHost"));
    welcomeHost_->setAutoFillBackground(false);
    welcomeHost_->raise();
}

void SidebarViewController::trackCategoriesHeight() {
    const int target = categoriesHost_->sizeHint().expandedTo(QSize(0, 0)).height() + kTopStripHeight;
    QMargins insets = outline_->contentInsets();
    if (std::abs(insets.top() - target) > kInsetTolerance) {
        insets.setTop(target);
        outline_->setContentInsets(insets);
    }
    layoutLayers();
}

void SidebarViewController::updateVisibility() {
    const bool welcome = workspace_.locations().isEmpty() && workspace_.recentFiles().isEmpty() &&
                         workspace_.openDocuments().isEmpty();
    outline_->setVisible(!welcome);
    categoriesHost_->setVisible(!welcome);
    welcomeHost_->setVisible(welcome);
}

void SidebarViewController::openCategoryFile(const QString& vaultRoot, std::int64_t fileId) {
    for (const auto& [id, index] : workspace_.vaultIndexes()) {
        if (!index || toQString(index->rootURL()) != vaultRoot) continue;
        std::optional<std::string> path;
        try {
            path = index->read([&](const VaultStores& s) { return s.notes().path(fileId); });
        } catch (const std::exception&) {
            return;  // a failed read: the note is not offered
        }
        if (path) workspace_.openFile(FilePath::fromPath(vaultRoot + u'/' + toQString(*path)));
        return;
    }
}

void SidebarViewController::resizeEvent(QResizeEvent*) { layoutLayers(); }

void SidebarViewController::layoutLayers() {
    outline_->setGeometry(rect());
    const int categoriesHeight = std::max(0, categoriesHost_->sizeHint().height());
    categoriesHost_->setGeometry(0, kTopStripHeight, width(), categoriesHeight);
    topStrip_->setGeometry(0, 0, width(), kTopStripHeight);
    welcomeHost_->setGeometry(rect());
}

}  // namespace ombrel
