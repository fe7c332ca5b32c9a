/*
 * Builds the menus and ties each item to an action in one of three ways: a direct call on the
 * workspace, preferences or helpers, a signal for the owner, or a slot name sent to the focused
 * widget or the active window. The items sent by slot name are kept in lists, which one update
 * pass walks to set enabled states and check marks. That pass runs shortly after the focus or the
 * active document changes, and at once when a menu opens. Items tied to the document re-evaluate a
 * stored condition instead. The menus must be built before the constructor makes its connections,
 * since those go over the finished bar.
 */
#include "app/shell/MainMenu.h"

#include "app/editor/PersistentTextCheckingTextView.h"
#include "app/platform/Preferences.h"
#include "app/platform/Updater.h"
#include "app/shell/CommandMenus.h"
#include "app/ui/AppBus.h"
#include "app/ui/DocumentExporter.h"
#include "app/workspace/WorkspaceManager.h"

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>

#include <algorithm>

namespace ombrel {
namespace {

QString withoutMnemonic(QString title) { return title.remove(QLatin1Char('&')); }

QKeySequence ctrl(Qt::Key key) { return QKeySequence(Qt::CTRL | key); }
QKeySequence ctrlShift(Qt::Key key) { return QKeySequence(Qt::CTRL | Qt::SHIFT | key); }

}  // namespace

// The help actions are built from the member `targets_`, not from the parameter, which has been
// moved from by then; `targets_` must therefore stay declared before `helpActions_`.
MainMenu::MainMenu(QMenuBar& bar, WorkspaceManager& workspace, AppBus& bus, Preferences& preferences,
                   Updater* updater, MenuTargets targets, QObject* parent)
    : QObject(parent),
      bar_(bar),
      workspace_(workspace),
      bus_(bus),
      preferences_(preferences),
      updater_(updater),
      targets_(std::move(targets)),
      // A menu bar of its own, outside any window, has nothing to show its alerts over.
      helpActions_(workspace, targets_, bar.parentWidget() ? bar.window() : nullptr) {
    // The order of these calls is the order of the menus on the bar. They also fill the lists the
    // update pass reads and add the menus the loop below connects.
    buildFileMenu();
    buildEditMenu();
    buildFormatMenu();
    buildViewMenu();
    buildOmbrelMenu();
    buildHelpMenu();
    // Alt or F10 hands the bar the keyboard, and a submenu opened with the keys takes it from there; what the
    // menus act on is the widget that had it before.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        // Only the step from an ordinary widget into the menus is recorded. Going from the editor
        // to the bar stores the editor; going on from the bar to an opened menu stores nothing, so
        // the editor is still remembered.
        if (holdsKeyboardForMenus(now) && !holdsKeyboardForMenus(old)) keyboardBeforeBar_ = old;
    });
    // What answers changes with the focus, the active window and the document shown; a menu is checked again as it
    // opens. Checked after the current turn: the focus moves while windows are torn down, and the document area
    // of a newly active document exists only then.
    responderUpdate_.setSingleShot(true);
    // With a single shot and no delay, several changes in one turn restart the same timer and end
    // in one update.
    responderUpdate_.setInterval(0);
    connect(&responderUpdate_, &QTimer::timeout, this, &MainMenu::updateResponderItems);
    connect(qApp, &QApplication::focusChanged, &responderUpdate_, qOverload<>(&QTimer::start));
    connect(&workspace_.documentTabs(), &DocumentTabs::activeDocumentIDChanged, &responderUpdate_,
            qOverload<>(&QTimer::start));
    for (QAction* top : bar_.actions()) {
        // This runs directly as the menu is about to show, so an opening menu does not wait for
        // the timer. Only menus directly on the bar are reached here; a nested one needs its own
        // connection.
        if (top->menu()) connect(top->menu(), &QMenu::aboutToShow, this, &MainMenu::updateResponderItems);
    }
    updateResponderItems();
    // F10 opens the first menu, anywhere in the bar's window while the bar is shown there.
    openFirstMenu_ = new QShortcut(QKeySequence(Qt::Key_F10), &bar_);
    connect(openFirstMenu_, &QShortcut::activated, this, [this] {
        // Actions without a menu are skipped, and a bar that has no menus leaves F10 without
        // effect.
        const QList<QAction*> tops = bar_.actions();
        const auto first = std::find_if(tops.begin(), tops.end(), [](QAction* top) { return top->menu(); });
        if (first != tops.end()) bar_.setActiveAction(*first);
    });
}

// The shortcut is a child of the bar, so it must be removed here or it would stay there after this
// object. If the bar went first, the guarded pointer is already null and the delete does nothing.
MainMenu::~MainMenu() { delete openFirstMenu_; }

// Any QMenu counts, a context menu too. Null does not, so focus leaving the application is not
// taken for a move into the menus.
bool MainMenu::holdsKeyboardForMenus(const QWidget* widget) const {
    return widget && (widget == &bar_ || qobject_cast<const QMenu*>(widget));
}

// The result is null when nothing has the focus, or when the remembered widget was destroyed while
// a menu was open.
QWidget* MainMenu::commandFocus() const {
    QWidget* focus = QApplication::focusWidget();
    return holdsKeyboardForMenus(focus) ? keyboardBeforeBar_.data() : focus;
}

// The match is exact, including case: "Format" finds the menu added as "Fo&rmat".
QMenu* MainMenu::menu(const QString& title) const {
    for (QAction* top : bar_.actions()) {
        if (top->menu() && withoutMnemonic(top->text()) == title) return top->menu();
    }
    return nullptr;
}

// Item text is compared as it stands, so "Find…" needs the single ellipsis character and "Ask
// Ombrel..." three dots. Submenus are not searched, and an item whose title changes is found only
// under its current one.
QAction* MainMenu::action(const QString& menuTitle, const QString& item) const {
    QMenu* found = menu(menuTitle);
    if (!found) return nullptr;
    for (QAction* action : found->actions()) {
        if (!action->isSeparator() && action->text() == item) return action;
    }
    return nullptr;
}

void MainMenu::saveActiveDocument() {
    if (!workspace_.documentTabs().activeDocumentIndex()) return;
    workspace_.documentTabs().stashActiveDocument();
    // The index is asked for again after the stash, so the save does not rely on a position read
    // before it.
    if (const std::optional<qsizetype> active = workspace_.documentTabs().activeDocumentIndex())
        workspace_.documentTabs().saveDocument(*active, false);
}

// An empty key sequence leaves the item without a chord. The menu owns the action, while the
// connection has this object as its context and ends with it, so `act` may capture `this`.
QAction* MainMenu::addItem(QMenu& menu, const QString& title, const QKeySequence& key, std::function<void()> act) {
    QAction* action = menu.addAction(title);
    action->setShortcut(key);
    connect(action, &QAction::triggered, this, [act = std::move(act)] { act(); });
    return action;
}

QAction* MainMenu::addShortcutItem(QMenu& menu, const QString& title, const QKeySequence& key, AppShortcut shortcut) {
    return addItem(menu, title, key, [this, shortcut] { emit shortcutChosen(shortcut); });
}

// The target is looked up when the item is chosen, not when it is built. The slot name is stored
// as a bare pointer, here and in the list, so it must outlive this object; string literals do.
QAction* MainMenu::addFirstResponderItem(QMenu& menu, const QString& title, const QKeySequence& key, const char* slot) {
    QAction* action = addItem(menu, title, key, [this, slot] { CommandMenus::sendToFirstResponder(commandFocus(), slot); });
    firstResponderItems_.append({action, slot});
    return action;
}

// The active window is the target here, so the remembered focus plays no part.
QAction* MainMenu::addKeyWindowItem(QMenu& menu, const QString& title, const QKeySequence& key, const char* slot) {
    QAction* action = addItem(menu, title, key, [slot] { CommandMenus::sendToKeyWindow(slot); });
    keyWindowItems_.append({action, slot});
    return action;
}

void MainMenu::updateResponderItems() {
    for (const auto& [action, slot] : std::as_const(firstResponderItems_)) {
        action->setEnabled(CommandMenus::canSendToFirstResponder(commandFocus(), slot));
    }
    for (const auto& [action, slot] : std::as_const(keyWindowItems_)) action->setEnabled(CommandMenus::canSendToKeyWindow(slot));
    for (const auto& [action, property] : std::as_const(responderChecks_)) {
        // A focused widget that gives no answer clears the mark. Setting it from code emits
        // `toggled` but not `triggered`, so the item's command does not run.
        action->setChecked(CommandMenus::firstResponderFlag(commandFocus(), property).value_or(false));
    }
}

// `available` is captured as it was at build time; later changes affect only the document half of
// the condition.
void MainMenu::enableWithActiveDocument(QAction* action, bool available) {
    enableWhile(action, [this, available] {
        return available && workspace_.documentTabs().activeDocumentID().has_value();
    });
}

// The condition is also evaluated once before this returns, so whatever it reads must be ready by
// then. The action is the context of both connections, which therefore end with it.
void MainMenu::enableWhile(QAction* action, std::function<bool()> condition) {
    const auto update = [action, condition = std::move(condition)] { action->setEnabled(condition()); };
    connect(&workspace_.documentTabs(), &DocumentTabs::activeDocumentIDChanged, action, update);
    connect(&workspace_.documentTabs(), &DocumentTabs::currentViewModeChanged, action, update);
    update();
}

void MainMenu::buildFileMenu() {
    QMenu& file = *bar_.addMenu(QStringLiteral("&File"));
    addItem(file, QStringLiteral("New Document"), ctrl(Qt::Key_N),
            [this] { workspace_.documentTabs().newUntitledDocument(); });
    addShortcutItem(file, QStringLiteral("New Tab"), ctrl(Qt::Key_T), AppShortcut::newTab);
    addItem(file, QStringLiteral("Open…"), ctrl(Qt::Key_O),
            [this] { workspace_.locationList().showOpenPanel(); });
    QAction* save = addItem(file, QStringLiteral("Save"), ctrl(Qt::Key_S), [this] { saveActiveDocument(); });
    enableWithActiveDocument(save, true);
    // The key router closes the active tab with Ctrl+W; only when it passes the chord on does the window close.
    addItem(file, QStringLiteral("Close Window"), ctrl(Qt::Key_W), [] {
        if (QWidget* window = QApplication::activeWindow()) window->close();
    });
    file.addSeparator();
    // Ctrl+Shift+E belongs to "Document Commands...".
    QAction* exportPDF = addItem(file, QStringLiteral("Export as PDF…"), QKeySequence(), [this] {
        // The exporter may be null; the item is then disabled as well, and this test comes before
        // the pointer is used.
        if (targets_.exporter && workspace_.documentTabs().activeDocumentID()) targets_.exporter->exportPDF();
    });
    enableWithActiveDocument(exportPDF, bool(targets_.exporter));
    QAction* print = addItem(file, QStringLiteral("Print…"), ctrlShift(Qt::Key_P), [this] {
        if (targets_.exporter && workspace_.documentTabs().activeDocumentID())
            targets_.exporter->printDocument();
    });
    enableWithActiveDocument(print, bool(targets_.exporter));
    file.addSeparator();
    // The same review as the shortcut: unsaved documents are asked about, then the windows close.
    addShortcutItem(file, QStringLiteral("Quit"), ctrl(Qt::Key_Q), AppShortcut::quit);
}

void MainMenu::buildEditMenu() {
    QMenu& edit = *bar_.addMenu(QStringLiteral("&Edit"));
    // The standard keys take the platform's own binding for each command.
    addFirstResponderItem(edit, QStringLiteral("Undo"), QKeySequence::Undo, "undo");
    addFirstResponderItem(edit, QStringLiteral("Redo"), QKeySequence::Redo, "redo");
    edit.addSeparator();
    addFirstResponderItem(edit, QStringLiteral("Cut"), QKeySequence::Cut, "cut");
    addFirstResponderItem(edit, QStringLiteral("Copy"), QKeySequence::Copy, "copy");
    addFirstResponderItem(edit, QStringLiteral("Paste"), QKeySequence::Paste, "paste");
    addFirstResponderItem(edit, QStringLiteral("Select All"), QKeySequence::SelectAll, "selectAll");
    edit.addSeparator();
    addKeyWindowItem(edit, QStringLiteral("Find…"), ctrl(Qt::Key_F), "showFind");
    edit.addSeparator();
    // Ctrl+Shift+L belongs to the jump-to-line bar.
    QAction* autoLink = addItem(edit, QStringLiteral("Auto-Link Vault…"), QKeySequence(), [this] {
        if (targets_.autoLinkPanel) emit autoLinkPanelRequested();
    });
    // Set once: no signal changes this state later.
    autoLink->setEnabled(targets_.autoLinkPanel);
    // Spelling works on the focused editor, which also holds the switches the check marks show.
    edit.addSeparator();
    QMenu* spelling = edit.addMenu(QString::fromLatin1(PersistentTextCheckingTextView::kSpellingMenuTitle));
    for (const PersistentTextCheckingTextView::SpellingMenuItem& item : PersistentTextCheckingTextView::spellingMenuItems()) {
        // A null title in the table stands for a separator.
        if (!item.title) {
            spelling->addSeparator();
            continue;
        }
        QAction* action = addFirstResponderItem(*spelling, QString::fromUtf8(item.title), item.key, item.slot);
        // Entries with a property are switches whose mark is read back from the focused widget;
        // the others are plain commands.
        if (item.property) {
            action->setCheckable(true);
            responderChecks_.append({action, item.property});
        }
    }
    // This submenu hangs below Edit rather than on the bar, so the constructor's loop does not
    // reach it.
    connect(spelling, &QMenu::aboutToShow, this, &MainMenu::updateResponderItems);
    // Linux has no application menu: the settings close the Edit menu.
    edit.addSeparator();
    addItem(edit, QStringLiteral("Settings…"), ctrl(Qt::Key_Comma), [this] { emit settingsRequested(); });
}

void MainMenu::buildFormatMenu() {
    QMenu& format = *bar_.addMenu(QStringLiteral("Fo&rmat"));
    QAction* increase = addItem(format, QStringLiteral("Increase Font Size"), QKeySequence(),
                                [this] { FontSizeCommands::increase(preferences_); });
    // This replaces the empty chord given above. Two are needed because on layouts where plus is
    // the shifted equals key, the unshifted stroke arrives as Ctrl+=.
    increase->setShortcuts({ctrl(Qt::Key_Plus), ctrl(Qt::Key_Equal)});
    addItem(format, QStringLiteral("Decrease Font Size"), ctrl(Qt::Key_Minus),
            [this] { FontSizeCommands::decrease(preferences_); });
    format.addSeparator();
    for (const CommandMenus::FormattingItem& item : CommandMenus::formattingItems()) {
        if (!item.title) format.addSeparator();
        else addFirstResponderItem(format, QString::fromUtf8(item.title), item.key, item.slot);
    }
}

void MainMenu::buildViewMenu() {
    QMenu& view = *bar_.addMenu(QStringLiteral("&View"));
    addShortcutItem(view, QStringLiteral("Toggle Sidebar"), ctrl(Qt::Key_L), AppShortcut::toggleSidebar);
    // These act on the document area, which exists only while a document is active.
    enableWithActiveDocument(
        addShortcutItem(view, QStringLiteral("Toggle Outline"), ctrlShift(Qt::Key_O), AppShortcut::toggleOutline), true);
    enableWithActiveDocument(
        addShortcutItem(view, QStringLiteral("Toggle Backlinks"), ctrlShift(Qt::Key_B), AppShortcut::toggleBacklinks),
        true);
    lineNumbers_ = addItem(view, QStringLiteral("Line Numbers"), QKeySequence(), [this] {
        // Qt has already flipped the mark when this runs. If the preference still reads false
        // after the request, the update below clears the mark again.
        emit bus_.toggleLineNumbers();
        // The document area decides and stores the setting; the check mark only reports it.
        updateLineNumbersCheck();
    });
    lineNumbers_->setCheckable(true);
    enableWithActiveDocument(lineNumbers_, true);
    updateLineNumbersCheck();
    connect(&preferences_, &Preferences::valueChanged, lineNumbers_, [this](const QString& key) {
        if (key == QLatin1String(kShowLineNumbersKey)) updateLineNumbersCheck();
    });
    connect(&view, &QMenu::aboutToShow, this, &MainMenu::updateLineNumbersCheck);
    view.addSeparator();
    // Each switches the active document to the mode it is not in.
    const auto switchesTo = [this](ViewMode mode) {
        // With no document both items are disabled; in edit mode only "Preview" is enabled. The
        // inner lambda copies `mode`, so it can outlive this call.
        return [this, mode] {
            return workspace_.documentTabs().activeDocumentID() &&
                   workspace_.documentTabs().currentViewMode() != mode;
        };
    };
    enableWhile(addShortcutItem(view, QStringLiteral("Editor"), ctrl(Qt::Key_1), AppShortcut::editMode),
                switchesTo(ViewMode::edit));
    enableWhile(addShortcutItem(view, QStringLiteral("Preview"), ctrl(Qt::Key_2), AppShortcut::previewMode),
                switchesTo(ViewMode::preview));
    view.addSeparator();
    addShortcutItem(view, QStringLiteral("Quick Open…"), ctrl(Qt::Key_P), AppShortcut::quickOpen);
    // Both items announce the same shortcut, so the receiver cannot tell which one was chosen.
    addShortcutItem(view, QStringLiteral("Search All Files…"), ctrlShift(Qt::Key_F), AppShortcut::quickOpen);
    // The title starts empty and is filled by the first `updateHidden()` below; it names what
    // choosing the item will do.
    QAction* hidden = addItem(view, QString(), ctrlShift(Qt::Key_Period),
                              [this] { workspace_.locationList().toggleShowHiddenFiles(); });
    const auto updateHidden = [this, hidden] {
        hidden->setText(workspace_.locationList().showHiddenFiles() ? QStringLiteral("Hide Hidden Files")
                                                                    : QStringLiteral("Show Hidden Files"));
    };
    connect(&workspace_.locationList(), &LocationList::showHiddenFilesChanged, hidden, updateHidden);
    updateHidden();
}

void MainMenu::buildOmbrelMenu() {
    QMenu& ombrel = *bar_.addMenu(QStringLiteral("&Ombrel"));
    // Like the Edit commands, these two are enabled only while the focused widget answers the
    // slot.
    addFirstResponderItem(ombrel, QStringLiteral("Ask Ombrel..."), ctrl(Qt::Key_E), "presentInlineCommandSelection");
    addFirstResponderItem(ombrel, QStringLiteral("Document Commands..."), ctrlShift(Qt::Key_E),
                          "presentInlineCommandDocument");
    ombrel.addSeparator();
    addShortcutItem(ombrel, QStringLiteral("Toggle Agent Panel"), ctrlShift(Qt::Key_A), AppShortcut::toggleAgentPanel);
}

void MainMenu::buildHelpMenu() {
    QMenu& help = *bar_.addMenu(QStringLiteral("&Help"));
    addItem(help, QStringLiteral("Ombrel Help"), QKeySequence(), [this] { helpActions_.openSupportPage(); });
    help.addSeparator();
    addItem(help, QStringLiteral("Show Welcome…"), QKeySequence(), [this] { emit welcomeRequested(); });
    addItem(help, QStringLiteral("Reindex Embeddings"), QKeySequence(), [this] { helpActions_.startReindex(); });
    help.addSeparator();
    addItem(help, QStringLiteral("Sample Document"), QKeySequence(), [this] { helpActions_.openSampleDocument(); });
    help.addSeparator();
    addItem(help, QStringLiteral("Export Diagnostic Log…"), QKeySequence(),
            [this] { helpActions_.exportDiagnosticLog(); });
    // Linux has no application menu: the updater's item and the About box close the Help menu.
    help.addSeparator();
    QAction* check = addItem(help, QStringLiteral("Check for Updates…"), QKeySequence(), [this] {
        if (updater_ && updater_->canCheckForUpdates()) updater_->checkForUpdates();
    });
    // Without an updater there is no signal to connect, and the single call below leaves the item
    // disabled.
    const auto updateCheck = [this, check] { check->setEnabled(updater_ && updater_->canCheckForUpdates()); };
    if (updater_) connect(updater_, &Updater::canCheckForUpdatesChanged, check, updateCheck);
    updateCheck();
    help.addSeparator();
    addItem(help, QStringLiteral("About Ombrel"), QKeySequence(), [this] { helpActions_.showAbout(); });
}

void MainMenu::updateLineNumbersCheck() {
    // The pointer is null until the View menu has created the item.
    if (lineNumbers_) lineNumbers_->setChecked(preferences_.boolValue(QString::fromLatin1(kShowLineNumbersKey)));
}

}  // namespace ombrel
