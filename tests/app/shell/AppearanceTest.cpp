// The main window with every panel open, on the real editor, preview and outline, follows the appearance: after a
// switch in the settings, after a switch of the desktop, and after a restart (a new app object and window built
// with the stored preference, the previous run having been in the other appearance). Each surface is looked at in
// a grab of its own: its most common colour is its background, which must be the theme's colour of that appearance
// (or at least as light or as dark as the appearance asks where the design gives no exact colour), and the surfaces
// that hold text must show pixels that stand out from it. Screenshots of each case are kept.
#include "app/editor/EditApprovalQueue.h"
#include "app/editor/EditorView.h"
#include "app/editor/LineNumberGutterView.h"
#include "app/editor/ParvaneTextView.h"
#include "app/editor/WikiLinkCompletionManager.h"
#include "app/navigation/BacklinksView.h"
#include "app/platform/Preferences.h"
#include "app/preview/OutlineView.h"
#include "app/preview/PreviewView.h"
#include "app/shell/DocumentArea.h"
#include "app/shell/DocumentToolbar.h"
#include "app/shell/ParvaneSplitViewController.h"
#include "app/shell/SidebarViewController.h"
#include "app/shell/TabBar.h"
#include "app/ui/AppBus.h"
#include "app/ui/Theme.h"
#include "tests/app/shell/ShellFixture.h"
#include "tests/app/shell/SurfaceLook.h"
#include "tests/app/support/FakeSpellChecker.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextCursor>

namespace ombrel::test {
namespace {

struct Surface {
    const char* name;
    std::function<QWidget*()> widget;
    std::optional<Theme::Color> background;  // none: only as light or as dark as the appearance
    bool holdsText;
    bool showsAccent = false;  // text or a button in the accent colour of the appearance
};

class AppearanceTest : public ShellTest {
protected:
    AppearanceTest() {
        adjustServices = [this](ShellServices& s) {
            s.documentViews = makeStandInDocumentViews();
            EditorView::registerWith(*s.documentViews,
                                     EditorServices{spellChecker, nullptr, approvalQueue, completion.get()});
            OutlineView::registerWith(*s.documentViews);
            PreviewView::registerWith(*s.documentViews);
        };
        plan = writeNote("Plan.md", "# Plan\n\nSee [[Ideas]] and **bold** text.\n\n## Steps\n\n- one\n- `two`\n");
        writeNote("Ideas.md", "# Ideas\n\nBack to [[Plan]].\n");
        EXPECT_TRUE(workspace->locationList().addLocation(FilePath::fromPath(notesFolder)));
        EXPECT_TRUE(waitForPasses());
        preferences->setBool("showLineNumbers", true);
        preferences->setText(ParvaneSplitViewController::kAgentPanelCollapsedKey, "false");
    }
    ~AppearanceTest() override {
        completion->hide();
        Theme::applyAppearance(false);
    }

    DocumentArea* area() const { return delegate->mainWindow()->findChild<DocumentArea*>(); }
    QPlainTextEdit* text() const { return area()->editor()->findChild<QPlainTextEdit*>(); }

    // A new app object over the stored settings, its window with the sidebar, two tabs, the find and jump bars,
    // the line numbers, the backlinks and outline panels, the agent panel and the wiki-link completion list.
    MainWindow* launchWithEverythingOpen() {
        workspace->locationList().setSidebarVisible(true);
        EXPECT_TRUE(workspace->documentTabs().openFileInNewTab(notePath("Ideas.md")));
        EXPECT_TRUE(workspace->documentTabs().openFileInNewTab(plan));
        launch();
        MainWindow* window = shownMainWindow();
        window->resize(1400, 900);
        if (!area()->outlineState().isVisible()) emit bus.toggleOutline();
        if (!area()->backlinksState().isVisible()) emit bus.toggleBacklinks();
        EXPECT_TRUE(waitUntil([this] { return area()->backlinksPanel()->isVisible() && area()->outlinePanel()->isVisible(); }));
        area()->showFind();
        area()->showJumpToLine();
        EXPECT_TRUE(waitUntil([this] {
            return text() && text()->toPlainText().startsWith("# Plan") && area()->outlineState().headings().size() == 2 &&
                   area()->backlinksState().backlinks().size() == 1;
        }, 20000));
        window->activateWindow();
        text()->setFocus();
        text()->moveCursor(QTextCursor::End);
        QTest::keyClicks(text(), "[[");
        EXPECT_TRUE(waitUntil([this] { return completion->isVisible(); }));
        return window;
    }

    // Typed only to show the completion list: taken back, so that the next run opens the note as written.
    void closeCompletionList() {
        QTest::keyClick(text(), Qt::Key_Escape);
        QTest::keyClick(text(), Qt::Key_Backspace);
        QTest::keyClick(text(), Qt::Key_Backspace);
    }

    void endRun() {
        closeCompletionList();
        workspace->documentTabs().flushEditorBuffer();
        for (qsizetype i = 0; i < workspace->documentTabs().openDocuments().size(); ++i)
            EXPECT_TRUE(workspace->documentTabs().saveDocument(i, false));
        delegate.reset();
        relaunch();
    }

    std::vector<Surface> surfaces() const {
        const auto inArea = [this](QWidget* (DocumentArea::*part)() const) {
            return [this, part]() -> QWidget* { return (area()->*part)(); };
        };
        using C = Theme::Color;
        return {
            {"sidebar", [this] { return delegate->mainWindow()->findChild<SidebarViewController*>(); }, C::themeSidebar, true},
            {"tab bar", [this] { return delegate->mainWindow()->findChild<TabBar*>(); }, std::nullopt, true},
            {"editor", [this] { return text()->viewport(); }, C::themeBackground, true},
            {"gutter", [this] { return delegate->mainWindow()->findChild<LineNumberGutterView*>(); }, C::themeBackground, true},
            // Most of a bar is its field's box.
            {"find bar", inArea(&DocumentArea::findBar), std::nullopt, false, true},
            {"jump bar", inArea(&DocumentArea::jumpToLineBar), std::nullopt, true, true},
            {"backlinks panel", [this] { return static_cast<QWidget*>(area()->backlinksPanel()); }, C::themeBackground, true},
            {"outline panel", [this] { return static_cast<QWidget*>(area()->outlinePanel()); }, C::themeOutlinePanel, true},
            {"bottom bar", [this] { return static_cast<QWidget*>(area()->toolbar()); }, std::nullopt, true},
            {"agent panel", [this] { return delegate->splitViewController()->agentPanel(); }, C::themeOutlinePanel, true, true},
            {"completion list", [this] { return static_cast<QWidget*>(completion->panel()); }, std::nullopt, true},
        };
    }

    static void expectFollows(const Surface& surface, QWidget* widget, bool dark) {
        ASSERT_TRUE(widget) << surface.name;
        ASSERT_TRUE(widget->isVisible()) << surface.name;
        const Look look = lookOf(*widget);
        const QString seen = look.background.name();
        if (surface.background) {
            const QColor expected = Theme::color(*surface.background, dark);
            EXPECT_TRUE(near(look.background, expected))
                << surface.name << ": " << seen.toStdString() << " where " << expected.name().toStdString() << " belongs";
        } else if (dark) {
            EXPECT_LT(look.background.lightnessF(), 0.35) << surface.name << ": " << seen.toStdString();
        } else {
            EXPECT_GT(look.background.lightnessF(), 0.85) << surface.name << ": " << seen.toStdString();
        }
        if (surface.holdsText) EXPECT_GE(look.standingOut, 20) << surface.name << " shows nothing readable on " << seen.toStdString();
        if (surface.showsAccent) {
            const std::optional<QColor> accent = strongestAccent(*widget);
            const QColor expected = Theme::color(Theme::Color::themeAccent, dark);
            ASSERT_TRUE(accent) << surface.name << " shows no accent";
            EXPECT_TRUE(near(*accent, expected, 24))
                << surface.name << ": the accent is " << accent->name().toStdString() << ", not " << expected.name().toStdString();
        }
    }

    // Every surface, then the preview page once it has been drawn; a screenshot of each.
    void expectEverySurfaceFollows(bool dark, const QString& shot) {
        MainWindow* window = delegate->mainWindow();
        QApplication::processEvents();
        for (const Surface& surface : surfaces()) expectFollows(surface, surface.widget(), dark);
        ASSERT_TRUE(window->grab().save(QStringLiteral(OMBREL_SHELL_ARTIFACT_DIR) + "/" + shot + ".png"));

        closeCompletionList();
        workspace->documentTabs().setCurrentViewMode(ViewMode::preview);
        QWidget* page = area()->preview();
        // The page is drawn by the web engine's own process: it has arrived once its text stands out.
        const auto drawn = [&] {
            const Look look = lookOf(*page);
            return look.standingOut >= 20 && (dark ? look.background.lightnessF() < 0.35 : look.background.lightnessF() > 0.85);
        };
        EXPECT_TRUE(waitUntil(drawn, 60000)) << "preview page: " << lookOf(*page).background.name().toStdString();
        ASSERT_TRUE(window->grab().save(QStringLiteral(OMBREL_SHELL_ARTIFACT_DIR) + "/" + shot + "-preview.png"));
        workspace->documentTabs().setCurrentViewMode(ViewMode::edit);
        area()->showJumpToLine();
        text()->setFocus();
        text()->moveCursor(QTextCursor::End);
        QTest::keyClicks(text(), "[[");
        ASSERT_TRUE(waitUntil([this] { return completion->isVisible(); }));
    }

    FilePath plan;
    std::shared_ptr<FakeSpellChecker> spellChecker = std::make_shared<FakeSpellChecker>();
    std::shared_ptr<EditApprovalQueue> approvalQueue = std::make_shared<EditApprovalQueue>();
};

TEST_F(AppearanceTest, EverySurfaceFollowsASwitchInTheSettingsAndOnTheDesktop) {
    // The switch is made in the settings (the preference) or on the desktop (with the preference "system").
    const struct {
        const char* name;
        const char* preferenceBefore;
        bool desktopDarkBefore;
        bool dark;
    } cases[] = {
        {"appearance-dark-after-switch", "light", false, true},
        {"appearance-light-after-switch", "dark", false, false},
        {"appearance-dark-from-desktop", "system", false, true},
        {"appearance-light-from-desktop", "system", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        preferences->setText("themePreference", c.preferenceBefore);
        adjustServices = [previous = adjustServices, dark = c.desktopDarkBefore](ShellServices& s) {
            previous(s);
            auto scheme = std::make_unique<FakeColorScheme>();
            scheme->dark = dark;
            s.platform.colorScheme = std::move(scheme);
        };
        launchWithEverythingOpen();
        colorScheme = static_cast<FakeColorScheme*>(delegate->services().platform.colorScheme.get());
        expectEverySurfaceFollows(!c.dark, QString::fromLatin1(c.name) + "-before");
        if (QLatin1String(c.preferenceBefore) == QLatin1String("system")) colorScheme->set(c.dark);
        else preferences->setText("themePreference", c.dark ? "dark" : "light");
        expectEverySurfaceFollows(c.dark, QString::fromLatin1(c.name));
        endRun();
    }
}

TEST_F(AppearanceTest, EverySurfaceTakesTheStoredAppearanceAtARestart) {
    for (const bool dark : {true, false}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        // The run before was in the other appearance; the preference changes while no app object exists.
        preferences->setText("themePreference", dark ? "light" : "dark");
        launchWithEverythingOpen();
        endRun();
        preferences->setText("themePreference", dark ? "dark" : "light");
        launchWithEverythingOpen();
        expectEverySurfaceFollows(dark, dark ? "appearance-dark-after-restart" : "appearance-light-after-restart");
        endRun();
    }
}

}  // namespace
}  // namespace ombrel::test
