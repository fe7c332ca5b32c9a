// The main window's menu bar, built once: File, Edit, Format, View, Ombrel and Help. Item titles, chords and
// actions are fixed; enabled states, check marks and the hidden-files title follow the workspace, the
// preferences and the updater as they change. Chords that the key router takes first (Ctrl+L, Ctrl+T, ...)
// are shown on their items and act the same way when chosen with the pointer: the menu announces the shortcut
// and the app delegate, its owner, performs it. Linux has no application menu: Quit closes the File menu and
// About Ombrel the Help menu. F10 opens the first menu, as Alt and a menu's letter do that menu; opened from the
// keyboard, a menu acts on the widget that had the keyboard before the menu bar took it, as one opened with the
// pointer does. Main thread only.
#pragma once

#include "app/shell/HelpActions.h"
#include "app/shell/KeyRouter.h"
#include "app/shell/MenuTargets.h"

#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>

class QAction;
class QMenu;
class QMenuBar;
class QShortcut;
class QWidget;

namespace ombrel {

class AppBus;
class Preferences;
class Updater;
class WorkspaceManager;

class MainMenu final : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kShowLineNumbersKey = "showLineNumbers";

    // `updater` may be none: "Check for Updates…" then stays disabled. "Line Numbers" is asked of the document
    // area on `bus`.
    MainMenu(QMenuBar& bar, WorkspaceManager& workspace, AppBus& bus, Preferences& preferences, Updater* updater,
             MenuTargets targets, QObject* parent = nullptr);
    ~MainMenu() override;

    // The top-level menu with that title, compared without its mnemonic; none when there is no such menu.
    QMenu* menu(const QString& title) const;
    // The item titled `item` in that menu; none when either is missing.
    QAction* action(const QString& menuTitle, const QString& item) const;
    const HelpActions& helpActions() const { return helpActions_; }

    // "Save": stashes the editor's state into the active document and saves it; an untitled one asks where.
    void saveActiveDocument();

signals:
    // An item whose chord the key router takes first was chosen: the same shortcut, performed by the owner.
    void shortcutChosen(ombrel::AppShortcut shortcut);
    // "Show Welcome…".
    void welcomeRequested();
    // "Settings…".
    void settingsRequested();
    // "Auto-Link Vault…", when the Auto-Link panel is wired in.
    void autoLinkPanelRequested();

private:
    void buildFileMenu();
    void buildEditMenu();
    void buildFormatMenu();
    void buildViewMenu();
    void buildOmbrelMenu();
    void buildHelpMenu();

    QAction* addItem(QMenu& menu, const QString& title, const QKeySequence& key, std::function<void()> act);
    QAction* addShortcutItem(QMenu& menu, const QString& title, const QKeySequence& key, AppShortcut shortcut);
    QAction* addFirstResponderItem(QMenu& menu, const QString& title, const QKeySequence& key, const char* slot);
    QAction* addKeyWindowItem(QMenu& menu, const QString& title, const QKeySequence& key, const char* slot);
    // Keeps `action` enabled exactly while a document is active, when its target is `available`.
    void enableWithActiveDocument(QAction* action, bool available);
    // Keeps `action` enabled exactly while `condition` holds, checked whenever the active document or its view mode
    // changes.
    void enableWhile(QAction* action, std::function<bool()> condition);
    // Enables the items that send to the focused widget or the active window exactly while something answers.
    void updateResponderItems();
    void updateLineNumbersCheck();
    // The widget the items that act on the keyboard's widget act on: the one with the keyboard, or, while the menu
    // bar or a menu holds it (opened with Alt or F10), the one that held it before.
    QWidget* commandFocus() const;
    bool holdsKeyboardForMenus(const QWidget* widget) const;

    QMenuBar& bar_;
    WorkspaceManager& workspace_;
    AppBus& bus_;
    Preferences& preferences_;
    Updater* updater_;
    MenuTargets targets_;
    HelpActions helpActions_;
    QAction* lineNumbers_ = nullptr;
    QList<QPair<QAction*, const char*>> firstResponderItems_;
    QList<QPair<QAction*, const char*>> keyWindowItems_;
    QList<QPair<QAction*, const char*>> responderChecks_;  // check marks read from the focused widget
    QTimer responderUpdate_;
    QPointer<QWidget> keyboardBeforeBar_;
    QPointer<QShortcut> openFirstMenu_;  // F10; on the bar, which may outlive this menu
};

}  // namespace ombrel
