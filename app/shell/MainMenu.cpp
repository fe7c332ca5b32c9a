#include "app/shell/MainMenu.h"

#include "app/platform/Preferences.h"
#include "app/platform/Updater.h"
#include "app/shell/AppBus.h"
#include "app/shell/CommandMenus.h"
#include "app/shell/KeyRouter.h"
#include "app/shell/ParvaneAppDelegate.h"
#include "app/workspace/WorkspaceManager.h"

#include <QApplication>
#include <QMenu>
#include <QMenuBar>

namespace ombrel {
namespace {

QString withoutMnemonic(QString title) { return title.remove(QLatin1Char('&')); }

QKeySequence ctrl(Qt::Key key) { return QKeySequence(Qt::CTRL | key); }
QKeySequence ctrlShift(Qt::Key key) { return QKeySequence(Qt::CTRL | Qt::SHIFT | key); }

}  // namespace

MainMenu::MainMenu(QMenuBar& bar, ParvaneAppDelegate& delegate, WorkspaceManager& workspace,
                   Preferences& preferences, Updater* updater, MenuTargets targets, QObject* parent)
    : QObject(parent),
      bar_(bar),
      delegate_(delegate),
      workspace_(workspace),
      preferences_(preferences),
      updater_(updater),
      targets_(std::move(targets)),
      helpActions_(delegate, workspace, preferences, targets_) {
    buildFileMenu();
    buildEditMenu();
    buildFormatMenu();
    buildViewMenu();
    buildOmbrelMenu();
    buildHelpMenu();
}

QMenu* MainMenu::menu(const QString& title) const {
    for (QAction* top : bar_.actions()) {
        if (top->menu() && withoutMnemonic(top->text()) == title) return top->menu();
    }
    return nullptr;
}

QAction* MainMenu::action(const QString& menuTitle, const QString& item) const {
    QMenu* found = menu(menuTitle);
    if (!found) return nullptr;
    for (QAction* action : found->actions()) {
        if (!action->isSeparator() && action->text() == item) return action;
    }
    return nullptr;
}

void MainMenu::saveActiveDocument() {
    if (!workspace_.activeDocumentIndex()) return;
    workspace_.stashActiveDocument();
    if (const std::optional<qsizetype> active = workspace_.activeDocumentIndex()) workspace_.saveDocument(*active, false);
}

QAction* MainMenu::addItem(QMenu& menu, const QString& title, const QKeySequence& key, std::function<void()> act) {
    QAction* action = menu.addAction(title);
    action->setShortcut(key);
    connect(action, &QAction::triggered, this, [act = std::move(act)] { act(); });
    return action;
}

QAction* MainMenu::addShortcutItem(QMenu& menu, const QString& title, const QKeySequence& key, AppShortcut shortcut) {
    return addItem(menu, title, key, [this, shortcut] { delegate_.performShortcut(shortcut, delegate_.mainWindow()); });
}

QAction* MainMenu::addFirstResponderItem(QMenu& menu, const QString& title, const QKeySequence& key, const char* slot) {
    return addItem(menu, title, key, [slot] { CommandMenus::sendToFirstResponder(slot); });
}

void MainMenu::enableWithActiveDocument(QAction* action, bool available) {
    const auto update = [this, action, available] {
        action->setEnabled(available && workspace_.activeDocumentID().has_value());
    };
    connect(&workspace_, &WorkspaceManager::activeDocumentIDChanged, action, update);
    update();
}

void MainMenu::buildFileMenu() {
    QMenu& file = *bar_.addMenu(QStringLiteral("&File"));
    addItem(file, QStringLiteral("New Document"), ctrl(Qt::Key_N), [this] { workspace_.newUntitledDocument(); });
    addShortcutItem(file, QStringLiteral("New Tab"), ctrl(Qt::Key_T), AppShortcut::newTab);
    addItem(file, QStringLiteral("Open…"), ctrl(Qt::Key_O), [this] { workspace_.showOpenPanel(); });
    QAction* save = addItem(file, QStringLiteral("Save"), ctrl(Qt::Key_S), [this] { saveActiveDocument(); });
    enableWithActiveDocument(save, true);
    // The key router closes the active tab with Ctrl+W; only when it passes the chord on does the window close.
    addItem(file, QStringLiteral("Close Window"), ctrl(Qt::Key_W), [] {
        if (QWidget* window = QApplication::activeWindow()) window->close();
    });
    file.addSeparator();
    // Ctrl+Shift+E belongs to "Document Commands...".
    QAction* exportPDF = addItem(file, QStringLiteral("Export as PDF…"), QKeySequence(), [this] {
        if (targets_.exportPDF && workspace_.activeDocumentID()) targets_.exportPDF();
    });
    enableWithActiveDocument(exportPDF, bool(targets_.exportPDF));
    QAction* print = addItem(file, QStringLiteral("Print…"), ctrlShift(Qt::Key_P), [this] {
        if (targets_.printDocument && workspace_.activeDocumentID()) targets_.printDocument();
    });
    enableWithActiveDocument(print, bool(targets_.printDocument));
}

void MainMenu::buildEditMenu() {
    QMenu& edit = *bar_.addMenu(QStringLiteral("&Edit"));
    addFirstResponderItem(edit, QStringLiteral("Undo"), QKeySequence::Undo, "undo");
    addFirstResponderItem(edit, QStringLiteral("Redo"), QKeySequence::Redo, "redo");
    edit.addSeparator();
    addFirstResponderItem(edit, QStringLiteral("Cut"), QKeySequence::Cut, "cut");
    addFirstResponderItem(edit, QStringLiteral("Copy"), QKeySequence::Copy, "copy");
    addFirstResponderItem(edit, QStringLiteral("Paste"), QKeySequence::Paste, "paste");
    addFirstResponderItem(edit, QStringLiteral("Select All"), QKeySequence::SelectAll, "selectAll");
    edit.addSeparator();
    addItem(edit, QStringLiteral("Find…"), ctrl(Qt::Key_F), [] { CommandMenus::sendToKeyWindow("showFind"); });
    edit.addSeparator();
    // Ctrl+Shift+L belongs to the jump-to-line bar.
    QAction* autoLink = addItem(edit, QStringLiteral("Auto-Link Vault…"), QKeySequence(), [this] {
        if (targets_.openAutoLinkPanel) targets_.openAutoLinkPanel();
    });
    autoLink->setEnabled(bool(targets_.openAutoLinkPanel));
}

void MainMenu::buildFormatMenu() {
    QMenu& format = *bar_.addMenu(QStringLiteral("Fo&rmat"));
    QAction* increase = addItem(format, QStringLiteral("Increase Font Size"), QKeySequence(),
                                [this] { FontSizeCommands::increase(preferences_); });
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
    addShortcutItem(view, QStringLiteral("Toggle Outline"), ctrlShift(Qt::Key_O), AppShortcut::toggleOutline);
    addShortcutItem(view, QStringLiteral("Toggle Backlinks"), ctrlShift(Qt::Key_B), AppShortcut::toggleBacklinks);
    lineNumbers_ = addItem(view, QStringLiteral("Line Numbers"), QKeySequence(), [this] {
        emit AppBus::instance().toggleLineNumbers();
        // The document area decides and stores the setting; the check mark only reports it.
        updateLineNumbersCheck();
    });
    lineNumbers_->setCheckable(true);
    updateLineNumbersCheck();
    connect(&preferences_, &Preferences::valueChanged, lineNumbers_, [this](const QString& key) {
        if (key == QLatin1String(kShowLineNumbersKey)) updateLineNumbersCheck();
    });
    connect(&view, &QMenu::aboutToShow, this, &MainMenu::updateLineNumbersCheck);
    view.addSeparator();
    addShortcutItem(view, QStringLiteral("Editor"), ctrl(Qt::Key_1), AppShortcut::editMode);
    addShortcutItem(view, QStringLiteral("Preview"), ctrl(Qt::Key_2), AppShortcut::previewMode);
    view.addSeparator();
    addShortcutItem(view, QStringLiteral("Quick Open…"), ctrl(Qt::Key_P), AppShortcut::quickOpen);
    addShortcutItem(view, QStringLiteral("Search All Files…"), ctrlShift(Qt::Key_F), AppShortcut::quickOpen);
    QAction* hidden = addItem(view, QString(), ctrlShift(Qt::Key_Period), [this] { workspace_.toggleShowHiddenFiles(); });
    const auto updateHidden = [this, hidden] {
        hidden->setText(workspace_.showHiddenFiles() ? QStringLiteral("Hide Hidden Files")
                                                     : QStringLiteral("Show Hidden Files"));
    };
    connect(&workspace_, &WorkspaceManager::showHiddenFilesChanged, hidden, updateHidden);
    updateHidden();
}

void MainMenu::buildOmbrelMenu() {
    QMenu& ombrel = *bar_.addMenu(QStringLiteral("&Ombrel"));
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
    addItem(help, QStringLiteral("Show Welcome…"), QKeySequence(), [this] { helpActions_.showWelcome(); });
    addItem(help, QStringLiteral("Reindex Embeddings"), QKeySequence(), [this] { helpActions_.startReindex(); });
    help.addSeparator();
    addItem(help, QStringLiteral("Sample Document"), QKeySequence(), [this] { helpActions_.openSampleDocument(); });
    help.addSeparator();
    addItem(help, QStringLiteral("Export Diagnostic Log…"), QKeySequence(),
            [this] { helpActions_.exportDiagnosticLog(); });
    // Linux has no application menu: the updater's item closes the Help menu.
    help.addSeparator();
    QAction* check = addItem(help, QStringLiteral("Check for Updates…"), QKeySequence(), [this] {
        if (updater_ && updater_->canCheckForUpdates()) updater_->checkForUpdates();
    });
    const auto updateCheck = [this, check] { check->setEnabled(updater_ && updater_->canCheckForUpdates()); };
    if (updater_) connect(updater_, &Updater::canCheckForUpdatesChanged, check, updateCheck);
    updateCheck();
}

void MainMenu::updateLineNumbersCheck() {
    if (lineNumbers_) lineNumbers_->setChecked(preferences_.boolValue(QString::fromLatin1(kShowLineNumbersKey)));
}

}  // namespace ombrel
