// Edit › Auto-Link Vault… in the running shell on the real workspace: each choice scans again and shows the one
// window on the one state of the run, a row's text opens the note and its "Link" button rewrites the note on disk.
#include "app/editor/EditApprovalQueue.h"
#include "app/editor/EditorView.h"
#include "app/navigation/AutoLinkView.h"
#include "app/navigation/BacklinksView.h"
#include "app/navigation/FlatSectionOutlineView.h"
#include "app/shell/DocumentArea.h"
#include "app/shell/SidebarViewController.h"
#include "app/shell/MainMenu.h"
#include "app/ui/WindowClassification.h"
#include "core/index/VaultIndex.h"
#include "tests/app/navigation/PanelTestSupport.h"
#include "tests/app/shell/ShellFixture.h"
#include "tests/app/support/EventTurns.h"
#include "tests/app/support/FakeSpellChecker.h"

#include <QListView>
#include <QPointer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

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


// A note reached by the sidebar's type-ahead (which shows one note, then the next), typed into and linked from the
// Auto-Link window with the backlinks panel shown: the link is in the file, the tab and the editor alike, and the
// next key keeps it, whether the link comes while the keys' hand-over is still due, once they are handed over, or
// once they are saved. Repeated, so that each moment is met many times.
class LinkInShownNoteTest : public ShellTest {
protected:
    LinkInShownNoteTest() {
        adjustServices = [this](ShellServices& s) {
            s.documentViews = makeStandInDocumentViews();
            EditorView::registerWith(*s.documentViews,
                                     EditorServices{spellChecker, nullptr, approvalQueue, completion.get()});
        };
    }
    DocumentTabs& tabs() const { return workspace->documentTabs(); }
    DocumentArea* area() const { return delegate->mainWindow()->findChild<DocumentArea*>(); }
    QPlainTextEdit* editorText() const { return area()->editor()->findChild<QPlainTextEdit*>(); }
    FlatSectionOutlineView* outline() const {
        return delegate->mainWindow()->findChild<SidebarViewController*>()->outline();
    }
    // As File › Save does.
    bool save() {
        tabs().stashActiveDocument();
        return tabs().saveDocument(*tabs().activeDocumentIndex(), false);
    }

    std::shared_ptr<FakeSpellChecker> spellChecker = std::make_shared<FakeSpellChecker>();
    std::shared_ptr<EditApprovalQueue> approvalQueue = std::make_shared<EditApprovalQueue>();
};

TEST_F(LinkInShownNoteTest, TheLinkStaysInTheEditorTheTabAndTheFileWhateverWasSwitching) {
    const auto handedOver = [&] { return waitUntil([&] { return tabs().currentFileText().startsWith("xy"); }); };
    const struct {
        const char* moment;
        std::function<bool()> reached;  // after the keys, before the link
    } moments[] = {
        {"the keys' hand-over still due", [] { return true; }},
        {"the keys handed over, the autosave due", handedOver},
        {"the keys saved", [&] { return handedOver() && save(); }},
    };
    constexpr int kRounds = 36;
    const QString targets[] = {"Comet", "Nova", "Orbit"};  // a scan lists at most 20 mentions of a note
    for (const QString& target : targets) writeNote(target + ".md", "# " + target.toUtf8() + "\n");
    for (int i = 0; i < kRounds; ++i) {
        writeNote(QString("q%1a.md").arg(10 + i), "plain\n");
        writeNote(QString("q%1b.md").arg(10 + i), "the " + targets[i % 3].toLower().toUtf8() + "\n");
    }
    ASSERT_TRUE(workspace->locationList().addLocation(FilePath::fromPath(notesFolder)));
    ASSERT_TRUE(waitForPasses());
    workspace->locationList().setSidebarVisible(true);
    launch();
    MainWindow* window = shownMainWindow();
    ASSERT_TRUE(window);
    window->activateWindow();
    ASSERT_TRUE(waitUntil([window] { return window->isActiveWindow(); }));
    ASSERT_TRUE(tabs().openFile(notePath("Comet.md")));
    emit bus.toggleBacklinks();
    ASSERT_TRUE(waitUntil([&] { return area()->backlinksPanel()->isVisible(); }));

    window->findChild<MainMenu*>()->action("Edit", "Auto-Link Vault…")->trigger();
    auto* view = window->findChild<AutoLinkView*>();
    ASSERT_TRUE(view);
    ASSERT_TRUE(waitUntil([&] { return !delegate->autoLinkState().isScanning(); }));
    ASSERT_EQ(delegate->autoLinkState().totalFound(), kRounds);

    for (int i = 0; i < kRounds; ++i) {
        const QString name = QString("q%1b.md").arg(10 + i);
        const auto& moment = moments[(i / 3) % std::size(moments)];  // each moment meets each target
        SCOPED_TRACE(name.toStdString() + ", linked with " + moment.moment);
        AutoLinkSuggestion suggestion;
        for (const AutoLinkGroup& group : delegate->autoLinkState().groups())
            for (const AutoLinkSuggestion& s : group.suggestions)
                if (s.sourcePath == name) suggestion = s;
        ASSERT_FALSE(suggestion.id.isNull());

        // "q10b" typed into the sidebar shows q10a.md, then q10b.md; a search of its own, as after a pause.
        outline()->setFocus();
        outline()->keyboardSearch(QString());
        QTest::keyClicks(outline(), QString("q%1b").arg(10 + i));
        ASSERT_TRUE(waitUntil([&] { return tabs().currentFileURL() == notePath(name); }));
        QTest::keyClicks(editorText(), "xy");
        ASSERT_TRUE(moment.reached());

        const std::optional<int> row = view->rowOf(suggestion.id);
        ASSERT_TRUE(row);
        view->list()->scrollTo(view->list()->model()->index(*row, 0));
        click(*view->list(), view->linkButtonRect(*row)->center());
        const QByteArray word = targets[i % 3].toLower().toUtf8();
        const QByteArray linked = "xythe [[" + targets[i % 3].toUtf8() + "|" + word + "]]\n";
        EXPECT_EQ(readBytes(notePath(name)), linked);
        EXPECT_EQ(tabs().currentFileText().toUtf8(), linked);
        ASSERT_TRUE(waitForEventsPostedSoFar());
        EXPECT_EQ(editorText()->toPlainText().toUtf8(), linked);

        QTest::keyClick(editorText(), Qt::Key_End);
        QTest::keyClicks(editorText(), "z");
        ASSERT_TRUE(save());
        EXPECT_EQ(readBytes(notePath(name)), linked.chopped(1) + "z\n") << "the next key keeps the link";
    }
    view->window()->close();
}

}  // namespace
}  // namespace ombrel::test
