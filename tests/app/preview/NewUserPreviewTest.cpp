// The preview as a new user meets it: the app started with its real services in an empty HOME and the sample
// vault, the sample document opened from the Help menu, Ctrl+2, a scroll, a task ticked, a wiki-link and a tag
// followed, a word found, the theme switched, and Ctrl+1 back to the editor. A picture of the window is kept in
// the build folder after each step, and the diagnostic log is read at the end.
#include "app/preview/PreviewPage.h"
#include "app/preview/PreviewView.h"
#include "app/shell/DetailPane.h"
#include "app/shell/DocumentArea.h"
#include "app/shell/MainMenu.h"
#include "tests/app/support/StandInDocumentViews.h"
#include "app/ui/AppBus.h"
#include "app/workspace/WorkspaceManager.h"
#include "core/sys/DiagnosticLog.h"
#include "tests/app/editor/RunningApp.h"
#include "tests/app/support/ScopedAppHome.h"
#include "tests/app/support/WebPageDriver.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineView>

#include <gtest/gtest.h>

namespace ombrel::test {
namespace {

bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 20000) {
    return QTest::qWaitFor(condition, timeoutMs);
}

TEST(NewUserPreviewTest, ReadsTheSampleDocumentAndTheVaultInPreview) {
    ScopedAppHome home;
    const QString notes = copySampleVault(QString::fromStdString(home.path()));
    RunningApp running({notes});
    ASSERT_TRUE(running.window);
    MainWindow* window = running.window;
    WorkspaceManager& workspace = *running.workspace;
    window->resize(1100, 720);
    window->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return workspace.indexDriver().noteNames().all().contains("ideas"); }));
    int step = 0;
    const auto shot = [&](const char* name) {
        QTest::qWait(300);
        const QString path = QStringLiteral(OMBREL_PREVIEW_ARTIFACT_DIR "/new-user-preview-%1-%2.png").arg(++step).arg(name);
        EXPECT_TRUE(window->grab().save(path));
    };

    MainMenu* menu = window->findChild<MainMenu*>();
    menu->action("Help", "Sample Document")->trigger();
    auto* pane = window->findChild<DetailPane*>();
    ASSERT_TRUE(waitUntil([&] {
        return pane->documentArea() &&
               workspace.documentTabs().currentFileText().contains("Welcome to Ombrel");
    }));
    auto* preview = qobject_cast<PreviewView*>(pane->documentArea()->preview());
    ASSERT_TRUE(preview) << "the app registers the real preview";
    QList<QUrl> opened;
    preview->setLinkOpener([&](const QUrl& url) { opened << url; });
    PreviewCoordinator& coordinator = preview->coordinator();
    const auto loaded = [&] {
        return waitUntil([&] {
            return coordinator.didInitialLoad && !coordinator.isLoadingContent && coordinator.lastContentKey == coordinator.contentKey();
        }, 60000);
    };

    QTest::keyClick(window, Qt::Key_2, Qt::ControlModifier);
    ASSERT_EQ(workspace.documentTabs().currentViewMode(), ViewMode::preview);
    ASSERT_TRUE(loaded());
    WebPageDriver page(coordinator.webView(), coordinator.pageObject());
    ASSERT_TRUE(page.waitFor("document.querySelector('h1') && document.querySelector('.katex')"));
    shot("sample-document");

    page.wheel(4);
    ASSERT_TRUE(page.waitFor("window.scrollY > 0"));
    shot("scrolled");

    ASSERT_TRUE(page.click("li input[type=checkbox]:not(:checked)"));
    ASSERT_TRUE(waitUntil(
        [&] { return workspace.documentTabs().currentFileText().contains("- [x] and tasks still to do"); }));
    EXPECT_EQ(coordinator.loadsStarted(), 1);
    shot("task-ticked");

    // A note of the vault, in preview: its wiki-link opens the linked note in preview, its tag asks the quick
    // switcher for the tag's notes.
    ASSERT_TRUE(workspace.documentTabs().openFileInNewTab(FilePath::fromPath(notes + "/Welcome.md")));
    workspace.documentTabs().setCurrentViewMode(ViewMode::preview);
    ASSERT_TRUE(loaded());
    ASSERT_TRUE(page.click("a.wiki-link[href^='parvane://wiki/Ideas']"));
    ASSERT_TRUE(waitUntil([&] {
        return workspace.documentTabs().currentFileURL() ==
               std::optional<FilePath>(FilePath::fromPath(notes + "/Ideas.md"));
    }));
    EXPECT_EQ(workspace.documentTabs().currentViewMode(), ViewMode::preview);
    ASSERT_TRUE(loaded());
    ASSERT_TRUE(page.waitFor("document.body.textContent.indexOf('A loose list') >= 0"));
    shot("wiki-link-followed");
    QSignalSpy tags(&running.app->bus(), &AppBus::filterByTag);
    ASSERT_TRUE(page.click("a[href^='parvane://tag/ideas']"));
    ASSERT_TRUE(waitUntil([&] { return tags.count() == 1; }));
    EXPECT_EQ(tags.at(0).at(0).toString(), "ideas");
    shot("tag-followed");
    QTest::keyClick(QApplication::activeWindow(), Qt::Key_Escape);
    window->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return window->isActiveWindow(); }));
    ASSERT_TRUE(waitUntil([&] { return menu->action("Edit", "Find…")->isEnabled(); }));

    // Find in the page.
    QTest::keyClick(window, Qt::Key_F, Qt::ControlModifier);
    FindState& find = pane->documentArea()->findState();
    ASSERT_TRUE(waitUntil([&] { return find.isVisible(); }));
    find.setQuery("garden");
    ASSERT_TRUE(waitUntil([&] { return find.matchCount() > 0 && find.currentIndex() == 1; }));
    EXPECT_EQ(page.run("document.querySelectorAll('mark.parvane-find').length").toInt(), find.matchCount());
    shot("found");

    // The theme preference: the page follows.
    workspace.services().preferences->setText("themePreference", "dark");
    ASSERT_TRUE(waitUntil([&] { return coordinator.inputs.dark; }));
    ASSERT_TRUE(loaded());
    shot("dark");

    QTest::keyClick(window, Qt::Key_1, Qt::ControlModifier);
    ASSERT_EQ(workspace.documentTabs().currentViewMode(), ViewMode::edit);
    shot("editor-again");
    EXPECT_TRUE(opened.isEmpty());

    // The log holds the app's lines and no complaint from the preview.
    const std::optional<std::string>& logPath = DiagnosticLog::logFilePath();
    ASSERT_TRUE(logPath);
    QFile log(QString::fromStdString(*logPath));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    EXPECT_FALSE(text.contains("Preview: ")) << text.toStdString();
    EXPECT_FALSE(text.contains("rror")) << text.toStdString();
}

}  // namespace
}  // namespace ombrel::test
