// What a new user meets: the app starts offscreen with an empty HOME, with its real workspace, dialogs and
// preferences, and every menu item that is enabled, chosen from a fresh start, either changes something the user
// can see or is a stand-in that says plainly that it is not available yet. Items are walked twice: with no
// document (the first screen) and with a new note being typed in.
#include "app/platform/Updater.h"
#include "app/shell/DetailPane.h"
#include "app/shell/DocumentArea.h"
#include "app/shell/EmptyDocumentView.h"
#include "app/shell/MainMenu.h"
#include "app/shell/ParvaneApp.h"
#include "app/shell/ParvaneSplitViewController.h"
#include "app/workspace/WorkspaceManager.h"
#include "tests/app/support/MemoryKeyStore.h"
#include "tests/app/support/ScopedAppHome.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace ombrel::test {

// Stands in for the desktop's web browser: the support page lands here.
class BrowserRecorder final : public QObject {
    Q_OBJECT
public:
    BrowserRecorder() { QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open"); }
    ~BrowserRecorder() override { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }
    QStringList opened;

public slots:
    void open(const QUrl& url) { opened << url.toString(); }
};

namespace {

constexpr const char* kNotAvailable = "not available yet";

bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 5000) {
    return QTest::qWaitFor(condition, timeoutMs);
}

// The texts a user reads in a widget.
QStringList textsOf(const QWidget& widget) {
    QStringList texts;
    if (const auto* label = qobject_cast<const QLabel*>(&widget)) texts << label->text();
    if (const auto* line = qobject_cast<const QLineEdit*>(&widget)) texts << line->text() << line->placeholderText();
    if (const auto* button = qobject_cast<const QAbstractButton*>(&widget)) texts << button->text();
    if (const auto* box = qobject_cast<const QMessageBox*>(&widget)) texts << box->text() << box->informativeText();
    if (const auto* edit = qobject_cast<const QPlainTextEdit*>(&widget)) {
        texts << edit->toPlainText() << edit->textCursor().selectedText()
              << QString::number(edit->font().pixelSize());
    }
    texts.removeAll(QString());
    return texts;
}

// Once started, modal dialogs the app shows are read and dismissed, as by a user who looks and cancels.
class ModalRecorder {
public:
    void start() {
        poll_.setInterval(10);
        QObject::connect(&poll_, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible()) return;
            QStringList texts{QString::fromLatin1(modal->metaObject()->className()), modal->windowTitle()};
            for (const QWidget* child : modal->findChildren<QWidget*>()) texts << textsOf(*child);
            if (const auto* box = qobject_cast<const QMessageBox*>(modal)) texts << box->text();
            shown << texts.join(u' ');
            modal->close();
        });
        poll_.start();
    }
    QStringList shown;

private:
    QTimer poll_;
};

// One fresh start of the app in an empty HOME of its own.
class Session {
public:
    explicit Session(bool withDocument) {
        workspace_ = std::make_unique<WorkspaceManager>(WorkspaceServices::production());
        ParvaneApp::Environment environment = ParvaneApp::Environment::production(false);
        environment.workspace = [this]() -> WorkspaceManager& { return *workspace_; };
        environment.makeKeyStore = [] { return std::make_unique<MemoryKeyStore>(); };
        environment.shellPlatform = [this] {
            ShellPlatform platform = ShellPlatform::production();
            platform.quit = [this] { ++quits; };  // the test's own event loop goes on
            return platform;
        };
        app_ = std::make_unique<ParvaneApp>(std::move(environment));
        app_->finishLaunchingWhenRunning({});
        EXPECT_TRUE(waitUntil([this] { return window() && window()->isVisible(); }));
        welcomeSheet();
        if (withDocument) typeInANewNote();
        connect();
    }

    ~Session() {
        app_.reset();
        workspace_.reset();
        for (QWidget* top : QApplication::topLevelWidgets()) top->close();
        QApplication::processEvents();
    }

    ParvaneAppDelegate& delegate() const { return app_->delegate(); }
    MainWindow* window() const { return delegate().mainWindow(); }
    MainMenu& menu() const { return *window()->findChild<MainMenu*>(); }
    WorkspaceManager& workspace() const { return *workspace_; }

    // What the user can see and what the app did outside its windows, as text.
    QString snapshot() const {
        QStringList parts;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (!top->isVisible()) continue;
            parts << "window " + top->windowTitle();
            QList<QWidget*> widgets = top->findChildren<QWidget*>();
            widgets.prepend(top);
            for (QWidget* widget : widgets) {
                if (!widget->isVisible()) continue;
                const QRect where(widget->mapTo(top, QPoint(0, 0)), widget->size());
                parts << QStringLiteral("%1 %2 %3,%4 %5x%6 %7")
                             .arg(widget->metaObject()->className(), widget->objectName())
                             .arg(where.x()).arg(where.y()).arg(where.width()).arg(where.height())
                             .arg(textsOf(*widget).join(u'|'));
            }
        }
        if (window()) {
            for (QAction* top : window()->menuBar()->actions()) {
                for (QAction* item : top->menu()->actions()) parts << item->text() + (item->isChecked() ? " (checked)" : "");
            }
        }
        parts << QStringLiteral("documents %1, mode %2, sidebar %3, hidden files %4")
                     .arg(workspace_->documentTabs().openDocuments().size())
                     .arg(int(workspace_->documentTabs().currentViewMode()))
                     .arg(workspace_->locationList().isSidebarVisible())
                     .arg(workspace_->locationList().showHiddenFiles());
        parts << "settings changed " + QString::number(settingsChanged_) << "clipboard " + QApplication::clipboard()->text();
        parts << modals_.shown << browser_.opened << "quits " + QString::number(quits);
        return parts.join(u'\n');
    }

    QString modalTexts() const { return modals_.shown.join(u'\n'); }
    int quits = 0;

private:
    // The first-run sheet opens over the new window with its welcome, and the user skips it.
    void welcomeSheet() {
        ASSERT_TRUE(waitUntil([this] { return delegate().onboardingSheet() && delegate().onboardingSheet()->isVisible(); }));
        QWidget* sheet = delegate().onboardingSheet();
        QStringList texts;
        for (const QWidget* child : sheet->findChildren<QWidget*>()) texts << textsOf(*child);
        EXPECT_TRUE(texts.join(u' ').contains("Welcome to Ombrel")) << texts.join(u' ').toStdString();
        for (QPushButton* button : sheet->findChildren<QPushButton*>()) {
            if (button->text() == "Skip for now") button->click();
        }
        ASSERT_TRUE(waitUntil([this] { return !delegate().onboardingSheet(); }));
        // The keyboard is back in the window, where the menu's window commands act.
        ASSERT_TRUE(waitUntil([this] { return window()->isActiveWindow(); }));
    }

    // "New Document" on the first screen, then a few words typed into the note.
    void typeInANewNote() {
        auto* detail = window()->findChild<DetailPane*>();
        ASSERT_TRUE(detail);
        detail->emptyDocumentView()->newDocumentButton()->click();
        ASSERT_TRUE(waitUntil([&] { return detail->documentArea() != nullptr; }));
        auto* text = detail->documentArea()->editor()->findChild<QPlainTextEdit*>();
        ASSERT_TRUE(text);
        window()->activateWindow();
        text->setFocus();
        ASSERT_TRUE(waitUntil([&] { return text->hasFocus(); }));
        QTest::keyClicks(text, QStringLiteral("first words"));
        ASSERT_TRUE(
            waitUntil([this] { return workspace_->documentTabs().currentFileText() == "first words"; }));
    }

    void connect() {
        QObject::connect(workspace_->services().preferences.get(), &Preferences::valueChanged, window(),
                         [this] { ++settingsChanged_; });
        modals_.start();
    }

    ScopedAppHome home_;  // empty at every start
    std::unique_ptr<WorkspaceManager> workspace_;
    std::unique_ptr<ParvaneApp> app_;
    ModalRecorder modals_;
    BrowserRecorder browser_;
    int settingsChanged_ = 0;
};

struct Outcome {
    QString item;
    bool enabled = false;
    bool acted = false;
    bool saysNotAvailable = false;  // a new "not available yet" showed
};

// Every item of the bar, by menu and title, from a fresh start.
QList<QPair<QString, QString>> menuItems(bool withDocument) {
    const Session session(withDocument);
    QList<QPair<QString, QString>> items;
    for (QAction* top : session.window()->menuBar()->actions()) {
        for (QAction* item : top->menu()->actions()) {
            // A submenu's title only opens it; the editor's tests choose the spelling submenu's items.
            if (!item->isSeparator() && !item->menu()) items.append({top->text().remove(u'&'), item->text()});
        }
    }
    return items;
}

Outcome choose(const QString& menuTitle, const QString& title, bool withDocument) {
    Session session(withDocument);
    Outcome outcome{menuTitle + " > " + title};
    QMenu* menu = session.menu().menu(menuTitle);
    emit menu->aboutToShow();  // the user opens the menu
    QAction* action = session.menu().action(menuTitle, title);
    if (!action) return outcome;
    outcome.enabled = action->isEnabled();
    if (!outcome.enabled) return outcome;
    const QString before = session.snapshot();
    action->trigger();
    outcome.acted = waitUntil([&] { return session.snapshot() != before; }, 3000);
    outcome.saysNotAvailable = session.snapshot().count(kNotAvailable) > before.count(kNotAvailable);
    return outcome;
}

// The items that stand in for a subsystem still to come: choosing them shows a stand-in that says so.
const QSet<QString> kStandIns = {
};

void walk(bool withDocument) {
    const QList<QPair<QString, QString>> items = menuItems(withDocument);
    ASSERT_GT(items.size(), 40);
    QStringList enabled;
    for (const auto& [menuTitle, title] : items) {
        const Outcome outcome = choose(menuTitle, title, withDocument);
        if (!outcome.enabled) continue;
        enabled << outcome.item;
        EXPECT_TRUE(outcome.acted) << outcome.item.toStdString() << " is enabled but changes nothing a user can see";
        if (kStandIns.contains(outcome.item)) {
            EXPECT_TRUE(outcome.saysNotAvailable) << outcome.item.toStdString() << " does not say so";
        }
    }
    // The walk reached the items a new user has.
    for (const char* item : {"File > New Document", "File > Open…", "File > Quit", "Help > About Ombrel",
                             "View > Quick Open…", "Ombrel > Toggle Agent Panel"}) {
        EXPECT_TRUE(enabled.contains(item)) << item;
    }
    if (withDocument) {
        for (const char* item : {"File > Save", "Edit > Undo", "Edit > Select All", "Edit > Find…", "View > Preview",
                                 "View > Toggle Outline", "View > Toggle Backlinks", "Format > Increase Font Size"}) {
            EXPECT_TRUE(enabled.contains(item)) << item;
        }
    }
}

TEST(NewUserWalkTest, EveryEnabledItemOfTheFirstScreenActsOrSaysItIsNotAvailableYet) {
    walk(false);
}

TEST(NewUserWalkTest, EveryEnabledItemWhileANewNoteIsTypedActsOrSaysItIsNotAvailableYet) {
    walk(true);
}

TEST(NewUserWalkTest, QuitAndAboutAreWhereLinuxUsersLookForThem) {
    {
        Session session(true);
        session.menu().action("Help", "About Ombrel")->trigger();
        ASSERT_TRUE(waitUntil([&] { return session.modalTexts().contains("About Ombrel"); }));
        EXPECT_TRUE(session.modalTexts().contains("Version " OMBREL_TEST_VERSION)) << session.modalTexts().toStdString();
    }
    Session session(true);
    QAction* quit = session.menu().action("File", "Quit");
    EXPECT_EQ(quit->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    // The same review as Ctrl+Q: a note with unsaved words is asked about first, here cancelled, so nothing goes.
    quit->trigger();
    ASSERT_TRUE(waitUntil([&] { return session.modalTexts().contains("Do you want to save changes"); }));
    EXPECT_TRUE(session.window()->isVisible());
    EXPECT_EQ(session.quits, 0);
}

TEST(NewUserWalkTest, QuickOpenShowsItsSearchFieldOverTheWindowAndEscapeClosesIt) {
    Session session(false);
    session.menu().action("View", "Quick Open…")->trigger();
    QWidget* panel = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->isVisible() && top->windowTitle() == "Quick Open") panel = top;
        }
        return panel != nullptr;
    }));
    EXPECT_TRUE(session.window()->frameGeometry().contains(panel->frameGeometry().center()));
    auto* field = panel->findChild<QLineEdit*>();
    ASSERT_TRUE(field);
    EXPECT_EQ(field->placeholderText(), "Search notes…");
    ASSERT_TRUE(waitUntil([&] { return panel->isActiveWindow() && QApplication::focusWidget() == field; }));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);  // where a typed key goes
    EXPECT_TRUE(waitUntil([&] { return !panel->isVisible(); }));
}

}  // namespace
}  // namespace ombrel::test

#include "NewUserWalkTest.moc"
