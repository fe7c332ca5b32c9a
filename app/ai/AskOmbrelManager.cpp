/*
 * Shows, hides, places and resizes one panel that is built on first use and then reused. The
 * shortcut's key-up leads to togglePanel(), and the model's height callback leads to
 * resizePanel(), which animates the geometry while the panel is visible. Callbacks stored in other
 * objects hold a guarded pointer, since those objects may outlive the manager. The window that was
 * active at the time of showing is remembered, so that it can be activated again when the panel
 * gives up the keyboard.
 */
#include "app/ai/AskOmbrelManager.h"

#include "app/ai/AskOmbrelModel.h"
#include "app/ai/AskOmbrelPanel.h"
#include "app/ai/AskOmbrelView.h"
#include "app/platform/GlobalShortcuts.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace ombrel {

AskOmbrelManager::AskOmbrelManager(AskOmbrelModel& model, GlobalShortcuts* shortcuts, QObject* parent)
    : QObject(parent), model_(model), shortcuts_(shortcuts) {
    if (!shortcuts) return;
    QPointer<AskOmbrelManager> guard(this);
    shortcuts->onKeyUp(QString::fromLatin1(GlobalShortcuts::kAskOmbrel), [guard] {
        // The toggle runs from the event loop, after the shortcut callback has returned, so the
        // manager is checked again by then.
        QTimer::singleShot(0, guard, [guard] {
            if (guard) guard->togglePanel();
        });
    });
    connect(shortcuts, &GlobalShortcuts::bindingChanged, this, [this](const QString& name) {
        if (name == QLatin1String(GlobalShortcuts::kAskOmbrel)) updateBadge();
    });
}

AskOmbrelManager::~AskOmbrelManager() {
    // Replaces the handler set in the constructor with an empty one. The pointer is null here if
    // the shortcut layer was destroyed first.
    if (shortcuts_) shortcuts_->onKeyUp(QString::fromLatin1(GlobalShortcuts::kAskOmbrel), {});
}

QPoint AskOmbrelManager::placement(const QRect& available, int height) {
    const int x = available.x() + (available.width() - AskOmbrelPanel::kWidth) / 2;
    // On an area 1000 high the middle lies 280 below the top, so a panel 80 high starts at 240 and
    // one 200 high at 180. Adding the area's origin keeps this right on a second screen or below a
    // top bar.
    const int y = available.y() + static_cast<int>(std::lround(0.28 * available.height() - height / 2.0));
    return {x, y};
}

int AskOmbrelManager::clampedHeight(double height) {
    // Clamped before rounding: 30 gives 80, 600 gives 540 and 120.5 gives 121.
    return static_cast<int>(std::lround(std::clamp(height, double(AskOmbrelPanel::kMinHeight),
                                                   double(AskOmbrelPanel::kMaxHeight))));
}

void AskOmbrelManager::togglePanel() {
    if (panel_ && panel_->isVisible()) hidePanel();
    else showPanel();
}

void AskOmbrelManager::hidePanel() {
    if (panel_) panel_->dismiss();
}

void AskOmbrelManager::makePanel() {
    panel_ = std::make_unique<AskOmbrelPanel>();
    // Put away with the keyboard: the app window it was opened over takes the keyboard again.
    connect(panel_.get(), &AskOmbrelPanel::keyboardReleased, this, [this] {
        // Cleared as it is read, so a second release without a new show activates nothing. The
        // window may have been closed or deleted in the meantime.
        QWidget* window = std::exchange(openedOver_, nullptr);
        if (!window || !window->isVisible()) return;
        emit keyboardReturned();
        window->activateWindow();
    });
    QPointer<AskOmbrelManager> guard(this);
    view_ = new AskOmbrelView(model_, [guard] {
        if (guard) guard->hidePanel();
    });
    auto* box = new QVBoxLayout(panel_.get());
    box->setContentsMargins(0, 0, 0, 0);
    // The layout makes the panel the view's parent, so the view is deleted with the panel.
    box->addWidget(view_);
    animation_ = new QPropertyAnimation(panel_.get(), "geometry", this);
    animation_->setDuration(kAnimationMs);
    animation_->setEasingCurve(QEasingCurve::OutCubic);
    model_.onContentHeightChanged = [guard](double height) {
        if (guard) guard->resizePanel(height);
    };
    updateBadge();
}

void AskOmbrelManager::updateBadge() {
    // Before the first show there is no view. A binding changed by then is not lost, because
    // makePanel() reads the current one.
    if (!view_) return;
    const std::optional<QKeySequence> binding =
        shortcuts_ ? shortcuts_->binding(QString::fromLatin1(GlobalShortcuts::kAskOmbrel)) : std::nullopt;
    view_->setBadgeText(binding ? binding->toString(QKeySequence::NativeText) : QString());
}

void AskOmbrelManager::showPanel() {
    if (!panel_) makePanel();
    // Over one of the app's windows (not another application's): that window has the keyboard back later.
    if (QWidget* active = QApplication::activeWindow(); active != panel_.get()) openedOver_ = active;
    // Each show starts afresh: whatever state cancel() leaves behind is replaced by Idle.
    model_.cancel();
    model_.setState(AskOmbrelModel::Idle{});
    // The screen the user works on: under the pointer where the platform knows it, else the primary one.
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (screen) {
        // A running animation would go on writing its old geometry and undo the move below.
        if (animation_->state() == QAbstractAnimation::Running) animation_->stop();
        panel_->move(placement(screen->availableGeometry(), panel_->height()));
    }
    panel_->show();
    panel_->raise();
    panel_->activateWindow();
    QPointer<AskOmbrelView> view(view_);
    QTimer::singleShot(0, view_, [view] {
        if (view) view->focusQuestion();
    });
}

void AskOmbrelManager::resizePanel(double height) {
    if (!panel_) return;
    // During an animation geometry() is an in-between rectangle, so the position is taken from the
    // animation's target.
    const QRect from = animation_->state() == QAbstractAnimation::Running ? animation_->endValue().toRect()
                                                                           : panel_->geometry();
    const int h = clampedHeight(height);
    const QRect to(from.x(), from.y(), AskOmbrelPanel::kWidth, h);
    if (to == panel_->geometry()) return;
    animation_->stop();
    // A hidden panel takes its size at once, so the next show places it by its final height.
    if (!panel_->isVisible()) {
        panel_->setGeometry(to);
        return;
    }
    // Starts from what is on screen now: if growth from 80 to 300 is interrupted at 190 by a
    // request for 400, it continues from 190 without a jump.
    animation_->setStartValue(panel_->geometry());
    animation_->setEndValue(to);
    animation_->start();
}

}  // namespace ombrel
