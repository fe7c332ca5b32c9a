#include "app/shell/ParvaneSplitViewController.h"

#include "app/platform/Preferences.h"
#include "app/ui/Theme.h"
#include "app/workspace/WorkspaceManager.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QSplitter>
#include <QVariantAnimation>

#include <algorithm>

namespace ombrel {
namespace {

// A thin divider in the palette's mid colour. Painted rather than styled: a style sheet here would reach every pane
// below it, and widgets under a style sheet keep the palette they were polished with when the appearance changes.
class SoftDividerHandle final : public QSplitterHandle {
public:
    using QSplitterHandle::QSplitterHandle;

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), palette().color(QPalette::Mid)); }
};

class SoftDividerSplitter final : public QSplitter {
public:
    using QSplitter::QSplitter;

protected:
    QSplitterHandle* createHandle() override { return new SoftDividerHandle(orientation(), this); }
};

// Absent or anything but a Boolean reads as collapsed. Read back from the file, a Boolean is its text.
bool storedAgentCollapsed(const Preferences& preferences) {
    const QString key = ParvaneSplitViewController::kAgentPanelCollapsedKey;
    if (!preferences.contains(key)) return true;
    if (const std::optional<QString> text = preferences.text(key)) return *text != QLatin1String("false");
    return preferences.boolValue(key);
}

}  // namespace

ParvaneSplitViewController::ParvaneSplitViewController(WorkspaceManager& workspace, Preferences& preferences,
                                                       QWidget* sidebar, QWidget* documentPane,
                                                       QWidget* agentPanel, QWidget* parent)
    : QWidget(parent),
      preferences_(preferences),
      splitter_(new SoftDividerSplitter(Qt::Horizontal, this)),
      sidebar_(sidebar),
      documentPane_(documentPane),
      agentPanel_(agentPanel) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(splitter_);
    splitter_->setChildrenCollapsible(false);
    splitter_->setHandleWidth(1);
    splitter_->addWidget(sidebar_);
    splitter_->addWidget(documentPane_);
    splitter_->addWidget(agentPanel_);
    applyPaneLimits(sidebar_);
    applyPaneLimits(documentPane_);
    applyPaneLimits(agentPanel_);
    splitter_->setStretchFactor(0, 0);
    splitter_->setStretchFactor(1, 1);
    splitter_->setStretchFactor(2, 0);
    splitter_->setSizes({sidebarWidth_, 960 - sidebarWidth_, agentWidth_});

    setCollapsed(sidebar_, sidebarCollapsed_, !workspace.locationList().isSidebarVisible(), false);
    setCollapsed(agentPanel_, agentCollapsed_, storedAgentCollapsed(preferences_), false);
    // The document pane's own minimum changes with what it shows (an outline column, say).
    documentPane_->installEventFilter(this);
}

bool ParvaneSplitViewController::eventFilter(QObject* watched, QEvent* event) {
    // Once the pane's layout has taken the request, so that its minimum is the new one.
    if (watched == documentPane_ && event->type() == QEvent::LayoutRequest) {
        QMetaObject::invokeMethod(this, [this] { applyPaneLimits(documentPane_); }, Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

void ParvaneSplitViewController::applyPaneLimits(QWidget* pane) {
    if (pane == sidebar_) {
        pane->setMinimumWidth(kSidebarMinimumWidth);
        pane->setMaximumWidth(kSidebarMaximumWidth);
    } else if (pane == agentPanel_) {
        pane->setMinimumWidth(kAgentMinimumWidth);
        pane->setMaximumWidth(kAgentMaximumWidth);
    } else {
        // Never narrower than its content needs: squeezed, the document's bottom bar would overlap.
        const int content = pane->layout() ? pane->layout()->totalMinimumSize().width() : 0;
        pane->setMinimumWidth(std::max(kDocumentMinimumWidth, content));
    }
    // The splitter does not pass a pane's new minimum on by itself; the window needs it to grow.
    splitter_->updateGeometry();
    updateGeometry();
}

void ParvaneSplitViewController::setSidebarVisible(bool visible, bool animated) {
    if (sidebarCollapsed_ == !visible) return;
    setCollapsed(sidebar_, sidebarCollapsed_, !visible, animated);
}

void ParvaneSplitViewController::toggleAgentPanel() {
    const bool target = !agentCollapsed_;
    setCollapsed(agentPanel_, agentCollapsed_, target, true);
    preferences_.setBool(kAgentPanelCollapsedKey, target);
}

void ParvaneSplitViewController::setCollapsed(QWidget* pane, bool& collapsedFlag, bool collapsed, bool animated) {
    // A running animation jumps to its end first, so the pane it moves is settled.
    if (animation_) animation_->setCurrentTime(animation_->totalDuration());
    int& storedWidth = pane == sidebar_ ? sidebarWidth_ : agentWidth_;
    collapsedFlag = collapsed;
    if (collapsed) {
        if (!pane->isHidden()) storedWidth = std::max(pane->width(), pane->minimumWidth());
        if (animated && isVisible() && !pane->isHidden()) animateWidth(pane, pane->width(), 0, true);
        else pane->hide();
        return;
    }
    pane->show();
    if (animated && isVisible()) animateWidth(pane, 0, storedWidth, false);
    else {
        QList<int> sizes = splitter_->sizes();
        const int index = splitter_->indexOf(pane);
        const int grow = storedWidth - sizes[index];
        sizes[index] = storedWidth;
        sizes[1] = std::max(kDocumentMinimumWidth, sizes[1] - grow);
        splitter_->setSizes(sizes);
    }
}

void ParvaneSplitViewController::animateWidth(QWidget* pane, int from, int to, bool hideAtEnd) {
    pane->setMinimumWidth(0);
    animation_ = new QVariantAnimation(this);
    animation_->setDuration(Theme::paneAnimation.durationMs);
    animation_->setEasingCurve(Theme::paneAnimation.easing);
    animation_->setStartValue(from);
    animation_->setEndValue(to);
    const int index = splitter_->indexOf(pane);
    const int total = splitter_->sizes().value(0) + splitter_->sizes().value(1) + splitter_->sizes().value(2);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this, index, total](const QVariant& value) {
        QList<int> sizes = splitter_->sizes();
        sizes[index] = value.toInt();
        sizes[1] = total - sizes[0] - sizes[2];
        splitter_->setSizes(sizes);
    });
    auto* running = animation_;
    connect(animation_, &QVariantAnimation::finished, this, [this, pane, hideAtEnd, running] {
        if (hideAtEnd) pane->hide();
        applyPaneLimits(pane);
        if (animation_ == running) animation_ = nullptr;
        running->deleteLater();
    });
    animation_->start();
}

}  // namespace ombrel
