// Edit › Auto-Link Vault… in the running shell on the real workspace: each choice scans again and shows the one
// window on the one state of the run, a row's text opens the note and its "Link" button rewrites the note on disk.
#include "app/navigation/AutoLinkView.h"
#include "app/shell/MainMenu.h"
#include "app/ui/WindowClassification.h"
#include "core/index/VaultIndex.h"
#include "tests/app/navigation/PanelTestSupport.h"
#include "tests/app/shell/ShellFixture.h"

#include <QListView>
#include <QPointer>
#include <QPushButton>

namespace ombrel::test {
namespace {

class AutoLinkCommandTest : public ShellTest {};

TEST_F(AutoLinkCommandTest, TheMenuItemScansTheVaultsAndItsWindowLinksAndOpensNotes) {
    launch();
    MainWindow* window = shownMainWindow();
    ASSERT_TRUE(window);
    const QString root = QString::fromStdString(home.path()) + "/vault";
    for (const auto& [name, text] : std::map<QString, QByteArray>{{"Comet.md", "# Comet\n"},
                                                                  {"log.md", "first\nthe comet came back\n"},
                                                                  {"other.md", "a comet again\n"}}) {
        QDir().mkpath(root);
        QFile file(root + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    ASSERT_TRUE(workspace->locationList().addLocation(FilePath::fromPath(root)));
    ASSERT_TRUE(waitForPasses());

    auto* menu = window->findChild<MainMenu*>();
    ASSERT_TRUE(menu);
    QAction* item = menu->action("Edit", "Auto-Link Vault…");
    ASSERT_TRUE(item->isEnabled());
    item->trigger();
    item->trigger();
    const QList<AutoLinkView*> views = window->findChildren<AutoLinkView*>();  // its window stands over the main one
    ASSERT_EQ(views.size(), 1) << "one window, however often it is asked for";
    EXPECT_TRUE(views[0]->window()->isVisible());
    EXPECT_FALSE(WindowClassification::isDocumentWindow(views[0]->window()));
    ASSERT_TRUE(waitUntil([&] { return !delegate->autoLinkState().isScanning(); }));
    AutoLinkView& view = *views[0];
    ASSERT_EQ(view.content(), AutoLinkView::Content::results);
    EXPECT_EQ(view.statusText(), "2 unlinked mentions across 1 documents");

    const auto& suggestions = delegate->autoLinkState().groups().at(0).suggestions;
    const AutoLinkSuggestion inLog = suggestions[0].sourcePath == "log.md" ? suggestions[0] : suggestions[1];
    const AutoLinkSuggestion inOther = suggestions[0].sourcePath == "log.md" ? suggestions[1] : suggestions[0];
    const int logRow = *view.rowOf(inLog.id);
    click(*view.list(), view.linkButtonRect(logRow)->center());
    EXPECT_EQ(readBytes(FilePath::fromPath(root + "/log.md")), "first\nthe [[Comet|comet]] came back\n");
    EXPECT_FALSE(view.rowOf(inLog.id));

    const int otherRow = *view.rowOf(inOther.id);
    click(*view.list(), QPoint(view.rowRect(otherRow).left() + 30, view.rowRect(otherRow).center().y()));
    EXPECT_EQ(workspace->documentTabs().currentFileURL(), FilePath::fromPath(root + "/other.md"));
    EXPECT_TRUE(view.rowOf(inOther.id));
    for (AutoLinkView* open : views) open->window()->close();
}

// Remove Location promises that nothing on disk changes: the open list drops the folder's rows at once, Link All
// then writes only into the folders still open, and a link asked for a note of the removed folder is refused.
TEST_F(AutoLinkCommandTest, RemovingALocationTakesItsRowsAwayAndNothingIsLinkedInIt) {
    launch();
    MainWindow* window = shownMainWindow();
    ASSERT_TRUE(window);
    const auto writeVault = [&](const QString& name) {
        const QString root = QString::fromStdString(home.path()) + "/" + name;
        QDir().mkpath(root);
        for (const auto& [file, text] : std::map<QString, QByteArray>{{"Plan.md", "# Plan\n"}, {"c.md", "my plan here\n"}}) {
            QFile out(root + "/" + file);
            EXPECT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(text);
        }
        EXPECT_TRUE(workspace->locationList().addLocation(FilePath::fromPath(root)));
        return root;
    };
    const QString kept = writeVault("kept");
    const QString removed = writeVault("removed");
    ASSERT_TRUE(waitForPasses());

    auto* menu = window->findChild<MainMenu*>();
    ASSERT_TRUE(menu);
    menu->action("Edit", "Auto-Link Vault…")->trigger();
    AutoLinkView* view = window->findChild<AutoLinkView*>();
    ASSERT_TRUE(view);
    AutoLinkState& state = delegate->autoLinkState();
    ASSERT_TRUE(waitUntil([&] { return !state.isScanning(); }));
    ASSERT_EQ(state.totalFound(), 2);
    AutoLinkSuggestion inRemoved;
    for (const AutoLinkSuggestion& s : state.groups().at(0).suggestions)
        if (s.vaultRootURL == removed) inRemoved = s;
    ASSERT_FALSE(inRemoved.id.isNull());

    for (const BookmarkedLocation& location : workspace->locationList().locations())
        if (location.url.path() == removed) workspace->locationList().removeLocation(location);
    EXPECT_EQ(state.totalFound(), 1) << "no wait: the rows go with the location";
    EXPECT_FALSE(view->rowOf(inRemoved.id));
    EXPECT_EQ(view->statusText(), "1 unlinked mentions across 1 documents");

    // A scan that ends after the removal lists nothing of it either.
    state.scan({workspace->locationList().vaultsInSidebarOrder().front(),
                std::make_shared<VaultIndex>(removed.toStdString())});
    ASSERT_TRUE(waitUntil([&] { return !state.isScanning(); }));
    EXPECT_EQ(state.totalFound(), 1);

    view->linkAllButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !state.isLinking(); }));
    EXPECT_EQ(readBytes(FilePath::fromPath(kept + "/c.md")), "my [[Plan|plan]] here\n");
    EXPECT_EQ(readBytes(FilePath::fromPath(removed + "/c.md")), "my plan here\n");
    // The workspace refuses such a link whoever asks for it.
    EXPECT_FALSE(workspace->linkUnlinkedMention(FilePath::fromPath(removed + "/c.md"), "Plan", "Plan", 1));
    EXPECT_EQ(readBytes(FilePath::fromPath(removed + "/c.md")), "my plan here\n");
    view->window()->close();
}

}  // namespace
}  // namespace ombrel::test
