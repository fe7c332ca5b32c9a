// A new user's first minutes: an empty HOME, the first-run sheet over the new window, the welcome screen in the
// sidebar, and every way of adding a folder ending with the sidebar shown and the folder's notes listed in it.
// Screenshots: the first run before and after adding a folder, and the welcome screen.
#include "app/navigation/FlatSectionOutlineView.h"
#include "app/platform/Preferences.h"
#include "app/settings/OnboardingFlowView.h"
#include "app/settings/OnboardingWelcomeView.h"
#include "app/settings/SettingsWidgets.h"
#include "app/shell/MainWindow.h"
#include "app/shell/ParvaneSplitViewController.h"
#include "app/shell/SidebarViewController.h"
#include "app/ui/Theme.h"
#include "tests/app/shell/ShellFixture.h"
#include "tests/app/shell/SurfaceLook.h"
#include "tests/app/support/ScriptedFolderPanel.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDropEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>

namespace ombrel::test {
namespace {

// Every text the model shows, depth first.
void collectTexts(const QAbstractItemModel& model, const QModelIndex& parent, QStringList& texts) {
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        texts << index.data().toString();
        collectTexts(model, index, texts);
    }
}

class FirstRunTest : public ShellTest {
protected:
    FirstRunTest() {
        preferences->remove("ombrel.hasCompletedOnboarding.v1");
        adjustServices = [this](ShellServices& s) {
            s.settings.folderPanel = [this](QWidget*) -> std::unique_ptr<FolderPanel> {
                return std::make_unique<ForwardingFolderPanel>(panel);
            };
        };
    }

    SidebarViewController* sidebar() const { return delegate->mainWindow()->findChild<SidebarViewController*>(); }
    OnboardingFlowView* sheet() const { return qobject_cast<OnboardingFlowView*>(delegate->onboardingSheet()); }
    OnboardingWelcomeView* welcome() const { return delegate->mainWindow()->findChild<OnboardingWelcomeView*>(); }

    OnboardingFlowView* waitForSheet() {
        EXPECT_TRUE(waitUntil([this] { return sheet() && sheet()->isVisible(); }));
        return sheet();
    }
    void skipSheet() {
        for (QPushButton* button : sheet()->findChildren<QPushButton*>()) {
            if (button->text() == "Skip for now" && button->isVisible()) button->click();
        }
        ASSERT_TRUE(waitUntil([this] { return !delegate->onboardingSheet(); }));
    }

    // The sidebar is shown and remembered, and lists the folder's note (not the welcome screen).
    void expectSidebarListsTheNote() {
        ParvaneSplitViewController* split = delegate->splitViewController();
        ASSERT_TRUE(split);
        EXPECT_TRUE(waitUntil([&] { return !split->isSidebarCollapsed(); }));
        EXPECT_TRUE(preferences->boolValue("sidebarVisible"));
        auto* outline = sidebar()->outline();
        EXPECT_TRUE(waitUntil([&] {
            QStringList texts;
            collectTexts(*outline->model(), {}, texts);
            return sidebar()->isVisible() && outline->isVisible() && texts.contains("note.md");
        })) << "the sidebar does not list the folder's note";
    }

    // The window with its sheet drawn where it stands over it.
    QImage shotWithSheet() const {
        MainWindow* window = delegate->mainWindow();
        QImage shot = window->grab().toImage();
        if (QWidget* shown = delegate->onboardingSheet(); shown && shown->isVisible()) {
            QPainter painter(&shot);
            const QPoint at = window->mapFromGlobal(shown->mapToGlobal(QPoint(0, 0)));
            painter.drawImage(at.x() >= 0 ? at : QPoint((window->width() - shown->width()) / 2, 60), shown->grab().toImage());
        }
        return shot;
    }

    std::shared_ptr<ScriptedFolderPanel> panel = std::make_shared<ScriptedFolderPanel>();
};

TEST_F(FirstRunTest, EveryWayOfAddingAFolderShowsTheSidebarWithItsNotes) {
    const struct {
        const char* way;
        std::function<void(const FilePath&)> add;
    } ways[] = {
        {"the first-run sheet",
         [this](const FilePath& folder) {
             OnboardingFlowView* flow = sheet();
             ASSERT_TRUE(flow);
             flow->advance();
             panel->answers = {folder.path()};
             for (OptionCard* card : flow->findChildren<OptionCard*>()) {
                 if (card->title() == "Scan an existing folder") card->click();
             }
             ASSERT_EQ(flow->step(), OnboardingFlowView::Step::ai);
             skipSheet();
         }},
        {"the welcome screen's scan",
         [this](const FilePath& folder) {
             skipSheet();
             QDialog* result = nullptr;
             QObject::connect(welcome(), &OnboardingWelcomeView::scanResultShown, welcome(), [&](QDialog* d) { result = d; });
             panel->answers = {folder.path()};
             welcome()->cards().at(0)->click();
             ASSERT_TRUE(waitUntil([&] { return result != nullptr; }, 10000));
             static_cast<ScanResultSheet*>(result)->addFolder();
         }},
        {"the welcome screen's new vault",
         [this](const FilePath& folder) {
             skipSheet();
             panel->answers = {folder.path()};
             welcome()->cards().at(1)->click();
         }},
        {"File › Open…",
         [this](const FilePath& folder) {
             skipSheet();
             openPanel->choices.push_back(folder);
             QAction* open = nullptr;
             for (QAction* menu : delegate->mainWindow()->menuBar()->actions()) {
                 for (QAction* item : menu->menu()->actions()) {
                     if (menu->text().remove('&') == "File" && item->text() == "Open…") open = item;
                 }
             }
             ASSERT_TRUE(open);
             open->trigger();
         }},
        {"a drop on the window",
         [this](const FilePath& folder) {
             skipSheet();
             QMimeData mime;
             mime.setUrls({QUrl::fromLocalFile(folder.path())});
             MainWindow* window = delegate->mainWindow();
             const QPoint centre = window->rect().center();
             QDragEnterEvent enter(centre, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
             QApplication::sendEvent(window, &enter);
             ASSERT_TRUE(enter.isAccepted());
             QDropEvent drop(centre, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
             QApplication::sendEvent(window, &drop);
         }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.way);
        launch();
        ASSERT_TRUE(shownMainWindow());
        waitForSheet();
        // The user hid the sidebar (Ctrl+L) before adding the folder.
        delegate->toggleSidebar();
        ASSERT_TRUE(waitUntil([this] { return delegate->splitViewController()->sidebar()->isHidden(); }));
        const FilePath folder = makeFolder(QString::fromUtf8(way.way).remove(QRegularExpression("[^a-z]")));
        way.add(folder);
        ASSERT_EQ(workspace->locationList().locations().size(), 1);
        expectSidebarListsTheNote();

        // The next way starts from a new user's empty workspace again.
        delegate.reset();
        workspace->locationList().removeLocation(workspace->locationList().locations().first());
        preferences->remove("ombrel.hasCompletedOnboarding.v1");
        relaunch();
    }
}

// The folder named on the command line of the first launch arrives before the window exists.
TEST_F(FirstRunTest, AFolderOnTheFirstCommandLineShowsTheSidebarWithItsNotes) {
    preferences->setBool("ombrel.hasCompletedOnboarding.v1", true);
    preferences->setBool("sidebarVisible", false);
    const FilePath folder = makeFolder("argument");
    launch();
    delegate->handleOpenedURLs({folder.path()});
    ASSERT_TRUE(shownMainWindow());
    expectSidebarListsTheNote();
}

TEST_F(FirstRunTest, TheFirstRunBeforeAndAfterAddingAFolder) {
    const FilePath folder = makeFolder("Notes");
    launch();
    ASSERT_TRUE(shownMainWindow());
    OnboardingFlowView* flow = waitForSheet();
    ASSERT_TRUE(flow);
    ASSERT_TRUE(shotWithSheet().save(QStringLiteral(OMBREL_SHELL_ARTIFACT_DIR) + "/first-run-before.png"));
    flow->advance();
    panel->answers = {folder.path()};
    flow->next();  // "Next" with the recommended card highlighted: its folder panel
    ASSERT_EQ(panel->requests.size(), 1);
    ASSERT_EQ(flow->step(), OnboardingFlowView::Step::ai);
    flow->advance();
    flow->next();
    ASSERT_TRUE(waitUntil([this] { return !delegate->onboardingSheet(); }));
    expectSidebarListsTheNote();
    ASSERT_TRUE(delegate->mainWindow()->grab().save(QStringLiteral(OMBREL_SHELL_ARTIFACT_DIR) + "/first-run-after.png"));
}

// Every text of the welcome screen fits where it is laid out: nothing runs past the sidebar's edge or below its
// own box, in the narrowest sidebar as in the default one.
TEST_F(FirstRunTest, TheWelcomeScreenIsShownWholeToAUserWithNoFolder) {
    preferences->setBool("ombrel.hasCompletedOnboarding.v1", true);
    preferences->setBool("sidebarVisible", false);  // stored by an earlier run: a user with no folder still sees it
    launch();
    ASSERT_TRUE(shownMainWindow());
    ParvaneSplitViewController* split = delegate->splitViewController();
    ASSERT_FALSE(split->isSidebarCollapsed());
    OnboardingWelcomeView* view = welcome();
    ASSERT_TRUE(view);
    ASSERT_TRUE(waitUntil([&] { return view->isVisible(); }));
    for (const int width : {ParvaneSplitViewController::kSidebarMinimumWidth, split->sidebar()->width()}) {
        SCOPED_TRACE(width);
        split->splitter()->setSizes({width, 2000, 0});
        ASSERT_TRUE(waitUntil([&] { return split->sidebar()->width() == width; }));
        QApplication::processEvents();
        QWidget* content = view->widget();
        EXPECT_LE(content->width(), view->viewport()->width()) << "the column is wider than the sidebar";
        for (QWidget* part : content->findChildren<QWidget*>()) {
            if (!part->isVisible()) continue;
            const QRect box(part->mapTo(content, QPoint(0, 0)), part->size());
            EXPECT_LT(box.right(), view->viewport()->width()) << part->metaObject()->className();
            if (auto* label = qobject_cast<QLabel*>(part); label && !label->text().isEmpty()) {
                if (label->wordWrap()) EXPECT_LE(label->heightForWidth(label->width()), label->height()) << label->text().toStdString();
                else EXPECT_LE(label->sizeHint().width(), label->width()) << label->text().toStdString();
            }
            if (auto* button = qobject_cast<QAbstractButton*>(part)) {
                if (button->hasHeightForWidth()) EXPECT_LE(button->heightForWidth(button->width()), button->height()) << button->text().toStdString();
                else EXPECT_LE(button->sizeHint().width(), button->width()) << button->text().toStdString();
            }
        }
        const QString name = QStringLiteral("/welcome-screen-%1.png").arg(width);
        ASSERT_TRUE(delegate->mainWindow()->grab().save(QStringLiteral(OMBREL_SHELL_ARTIFACT_DIR) + name));
    }
}

// The sheet and the welcome screen take a switch to Dark (and back) at once: their backgrounds, and texts that stand
// out from them, in the colours of the new appearance.
TEST_F(FirstRunTest, TheFirstRunScreensFollowTheAppearance) {
    launch();
    ASSERT_TRUE(shownMainWindow());
    OnboardingFlowView* flow = waitForSheet();
    ASSERT_TRUE(flow);
    // A new step fades in through an effect on the pages; it goes once the step is opaque.
    const auto faded = [&] { return flow->findChild<QStackedWidget*>()->graphicsEffect() == nullptr; };
    for (const bool dark : {true, false}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        preferences->setText("themePreference", dark ? "dark" : "light");
        for (const int step : {0, 1}) {
            if (step == 1) flow->advance();
            ASSERT_TRUE(waitUntil(faded));
            const Look sheetLook = lookOf(*flow);
            EXPECT_TRUE(near(sheetLook.background, Theme::color(Theme::Color::themeOutlinePanel, dark)))
                << sheetLook.background.name().toStdString();
            EXPECT_GE(sheetLook.standingOut, 200);
        }
        flow->goBack();
        ASSERT_TRUE(waitUntil(faded));
        // The step's symbol is drawn in the accent of the appearance.
        auto* symbol = flow->findChild<QLabel*>("symbol:sparkles");
        ASSERT_TRUE(symbol);
        const std::optional<QColor> accent = strongestAccent(*symbol);
        ASSERT_TRUE(accent);
        EXPECT_TRUE(near(*accent, Theme::color(Theme::Color::themeAccent, dark), 24)) << accent->name().toStdString();
        const Look welcomeLook = lookOf(*welcome());
        EXPECT_TRUE(near(welcomeLook.background, Theme::color(Theme::Color::themeSidebar, dark)))
            << welcomeLook.background.name().toStdString();
        EXPECT_GE(welcomeLook.standingOut, 200);
        const QString name = dark ? "/first-run-dark.png" : "/first-run-light.png";
        ASSERT_TRUE(shotWithSheet().save(QStringLiteral(OMBREL_SHELL_ARTIFACT_DIR) + name));
    }
    Theme::applyAppearance(false);
}

}  // namespace
}  // namespace ombrel::test
