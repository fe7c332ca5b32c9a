/*
 * Fills one QMenu from the manager's scratchpads and the actions the caller supplies, and refills
 * the whole menu whenever it has to change. Changes to the list or the shortcut go through
 * rebuildSoon_, while setSettingsAvailable rebuilds directly. A click goes straight to the manager
 * or an action, or through deferred for those that should wait until the menu has closed.
 */
#include "app/settings/ScratchpadMenuBar.h"

#include "app/platform/GlobalShortcuts.h"
#include "app/settings/ScratchpadManager.h"

#include <QMenu>
#include <QPointer>
#include <QTimer>

namespace ombrel {

ScratchpadMenuBar::ScratchpadMenuBar(ScratchpadManager& manager, GlobalShortcuts& shortcuts, Actions actions,
                                     QObject* parent)
    : QObject(parent), manager_(manager), shortcuts_(shortcuts), actions_(std::move(actions)),
      menu_(std::make_unique<QMenu>()) {
    menu_->setTitle(QStringLiteral("Scratchpads"));
    // The item that was clicked may be the one whose action changed the list: the menu is rebuilt after it.
    rebuildSoon_.setSingleShot(true);
    rebuildSoon_.setInterval(0);
    connect(&rebuildSoon_, &QTimer::timeout, this, &ScratchpadMenuBar::rebuild);
    // Starting a running timer only restarts it, so a burst gives one rebuild: closing five
    // scratchpads at once signals five times and refills the menu once.
    connect(&manager_, &ScratchpadManager::scratchpadsChanged, &rebuildSoon_, qOverload<>(&QTimer::start));
    connect(&shortcuts_, &GlobalShortcuts::bindingChanged, this, [this](const QString& name) {
        if (name == QLatin1String(GlobalShortcuts::kNewScratchpad)) rebuildSoon_.start();
    });
    rebuild();
}

ScratchpadMenuBar::~ScratchpadMenuBar() = default;

void ScratchpadMenuBar::setSettingsAvailable(bool available) {
    settingsAvailable_ = available;
    rebuild();
}

// The action runs 100 + 50 = 150 ms after the click. It is copied into the timers, so it does not
// depend on the menu item, which a rebuild may delete meanwhile. Both timers have this object as
// their context: if it is destroyed first, the action does not run.
void ScratchpadMenuBar::deferred(const std::function<void()>& action) {
    if (!action) return;
    QPointer<ScratchpadMenuBar> self(this);
    QTimer::singleShot(kDeferMs, this, [self, action] {
        // Making the app active is the desktop's part here: the operation raises its own window.
        QTimer::singleShot(kActivateThenRunMs, self, action);
    });
}

void ScratchpadMenuBar::rebuild() {
    QMenu& menu = *menu_;
    menu.clear();
    QAction* create = menu.addAction(QString::fromUtf8(kNewScratchpad), &manager_, [this] { manager_.newScratchpad(); });
    // Without a recorded shortcut the item shows no keys.
    create->setShortcut(shortcuts_.keyEquivalent(QString::fromUtf8(GlobalShortcuts::kNewScratchpad)).value_or(QKeySequence()));
    create->setShortcutContext(Qt::WidgetShortcut);
    menu.addSeparator();
    const QList<Scratchpad>& scratchpads = manager_.scratchpads();
    if (!scratchpads.isEmpty()) {
        for (const Scratchpad& scratchpad : scratchpads) {
            // A title is shown as written: "&" is no mnemonic here.
            menu.addAction(scratchpad.title().replace(QLatin1Char('&'), QStringLiteral("&&")), &manager_,
                           [this, id = scratchpad.id] { manager_.focus(id); });
        }
        menu.addAction(QString::fromUtf8(kCloseAll), &manager_, [this] { manager_.closeAll(); });
        menu.addSeparator();
    }
    const auto add = [&](const char* text, const std::function<void()>& action, QKeySequence shortcut, bool defer) {
        QAction* item = menu.addAction(QString::fromUtf8(text));
        item->setShortcut(shortcut);
        item->setShortcutContext(Qt::WidgetShortcut);
        item->setEnabled(bool(action));
        // The action is captured by value because the click comes long after rebuild and its
        // locals have gone.
        connect(item, &QAction::triggered, this, [this, action, defer] {
            if (defer) deferred(action);
            else if (action) action();
        });
    };
    add(kNewDocument, actions_.newDocument, QKeySequence(Qt::CTRL | Qt::Key_N), true);
    add(kShowWorkspace, actions_.showWorkspace, {}, true);
    add(kOpenDocument, actions_.openDocument, QKeySequence(Qt::CTRL | Qt::Key_O), true);
    menu.addSeparator();
    QPointer<ScratchpadMenuBar> self(this);
    // An empty function makes add disable the item, so setSettingsAvailable has to rebuild the
    // menu for a change to show.
    add(kSettings, settingsAvailable_ ? std::function<void()>([self] {
        if (self) emit self->settingsRequested();
    }) : std::function<void()>(), QKeySequence(Qt::CTRL | Qt::Key_Comma), false);
    add(kQuit, actions_.quit, {}, false);
}

}  // namespace ombrel
