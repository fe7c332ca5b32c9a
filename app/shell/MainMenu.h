// The main window's menu bar, built once: File, Edit, Format, View, Ombrel and Help. Item titles, chords and
// actions are fixed; enabled states, check marks and the hidden-files title follow the workspace, the
// preferences and the updater as they change. Chords that the key router takes first (Ctrl+L, Ctrl+T, ...)
// are shown on their items and act the same way when chosen with the pointer. Main thread only.
#pragma once

#include "app/shell/HelpActions.h"
#include "app/shell/MenuTargets.h"

#include <QKeySequence>
#include <QObject>

#include <functional>
#include <memory>

class QAction;
class QMenu;
class QMenuBar;

namespace ombrel {

class ParvaneAppDelegate;
class Preferences;
class Updater;
class WorkspaceManager;
enum class AppShortcut;

class MainMenu final : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kShowLineNumbersKey = "showLineNumbers";

    // `updater` may be none: "Check for Updates…" then stays disabled.
    MainMenu(QMenuBar& bar, ParvaneAppDelegate& delegate, WorkspaceManager& workspace, Preferences& preferences,
             Updater* updater, MenuTargets targets, QObject* parent = nullptr);

    // The top-level menu with that title, compared without its mnemonic; none when there is no such menu.
    QMenu* menu(const QString& title) const;
    // The item titled `item` in that menu; none when either is missing.
    QAction* action(const QString& menuTitle, const QString& item) const;
    const HelpActions& helpActions() const { return helpActions_; }

    // "Save": stashes the editor's state into the active document and saves it; an untitled one asks where.
    void saveActiveDocument();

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
    // Keeps `action` enabled exactly while a document is active, when its target is `available`.
    void enableWithActiveDocument(QAction* action, bool available);
    void updateLineNumbersCheck();

    QMenuBar& bar_;
    ParvaneAppDelegate& delegate_;
    WorkspaceManager& workspace_;
    Preferences& preferences_;
    Updater* updater_;
    MenuTargets targets_;
    HelpActions helpActions_;
    QAction* lineNumbers_ = nullptr;
};

}  // namespace ombrel
