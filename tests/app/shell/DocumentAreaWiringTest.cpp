// The document area's handlers and the sidebar against a real workspace with real vaults and indexes.
#include "app/ai/AutoCategorizer.h"
#include "app/ai/SmartCategoriesPanel.h"
#include "app/platform/CoreConversions.h"
#include "app/shell/DetailPane.h"
#include "app/shell/DocumentArea.h"
#include "app/shell/DocumentToolbar.h"
#include "app/shell/SaveFailureBar.h"
#include "tests/app/support/EventTurns.h"
#include "tests/app/support/MenuChoice.h"
#include "tests/app/support/StandInDocumentViews.h"
#include "app/navigation/FileExplorerOutlineCoordinator.h"
#include "app/navigation/FlatSectionOutlineView.h"
#include "app/navigation/QuickSwitcherManager.h"
#include "app/navigation/QuickSwitcherPanel.h"
#include "app/navigation/SidebarCellDelegate.h"
#include "app/navigation/SidebarOutlineModel.h"
#include "app/shell/TabBar.h"
#include "app/shell/SidebarViewController.h"
#include "tests/app/support/StandInEditor.h"
#include "tests/app/support/StandInPreview.h"
#include "app/ui/AppBus.h"
#include "app/ui/ParvaneToolbarButtonStyle.h"
#include "core/index/VaultIndex.h"
#include "tests/app/workspace/WorkspaceFixture.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <algorithm>

namespace ombrel::test {
namespace {

// Each test builds on WorkspaceTest's workspace in the same order: it adds its vaults, opens a
// document, and then shows the pane or a sidebar on the shared bus. Signals emitted on the bus
// stand for the editor's and the sidebar's announcements, and spies on it catch what the area
// sends out.
class DocumentAreaWiringTest : public WorkspaceTest {
protected:
    // A folder under HOME with these notes, added as the last sidebar folder and indexed.
    FilePath addVault(const QString& name, const std::map<QString, QByteArray>& notes) {
        // The notes are written before the folder is added, so the first index pass finds them. A
        // note may lie in a subfolder ("Notes/Idea.md"), so its parent folder is made first. Each
        // QFile closes at the end of its turn of the loop, which puts its bytes on disk before the
        // pass reads them.
        const QString root = QString::fromStdString(home.path()) + "/" + name;
        for (const auto& [path, bytes] : notes) {
            const QString file = root + "/" + path;
            QDir().mkpath(QFileInfo(file).path());
            QFile out(file);
            EXPECT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(bytes);
        }
        const FilePath folder = FilePath::fromPath(root);
        EXPECT_TRUE(workspace->locationList().addLocation(folder));
        // Without this wait a test could ask for a note or a link the index does not hold yet.
        EXPECT_TRUE(waitForPasses());
        return folder;
    }
    // The area belongs to the pane, so the returned reference is good only until the pane is reset
    // or showArea is called again. The tests have a document open, a note or an untitled one,
    // before they call it.
    DocumentArea& showArea() {
        pane = std::make_unique<DetailPane>(*workspace, makeStandInDocumentViews(), bus);
        pane->show();
        EXPECT_TRUE(pane->documentArea());
        return *pane->documentArea();
    }
    static QString joined(const FilePath& folder, const QString& relative) { return folder.path() + "/" + relative; }

    // Declared before the pane, so it is destroyed after it: the pane is given this bus by
    // reference.
    AppBus bus;
    std::unique_ptr<DetailPane> pane;
};

TEST_F(DocumentAreaWiringTest, WikiLinksOpenInTheDestinationModeAndScrollToTheHeading) {
    const FilePath vault = addVault("vault", {{"start.md", "see [[Target]]\n"},
                                              {"Target.md", "# Target\n\ntext\n\n## Details\nmore\n"}});
    ASSERT_TRUE(workspace->documentTabs().openFileInNewTab(FilePath::fromPath(joined(vault, "start.md"))));
    DocumentArea& area = showArea();
    QSignalSpy previewScroll(&bus, &AppBus::scrollPreviewToLine);
    QSignalSpy editorScroll(&bus, &AppBus::scrollEditorToLine);

    // From the preview: the note opens in preview mode and the preview scrolls to the heading's line.
    emit area.preview()->wikiLinkClicked("target", QStringLiteral("details"));
    // The link says "target" and "details" while the file has "Target" and "Details", so both the
    // note and the heading are matched without regard to case. The note and its mode change within
    // the signal itself; only the scroll comes later.
    EXPECT_EQ(workspace->documentTabs().currentFileURL(), FilePath::fromPath(joined(vault, "Target.md")));
    EXPECT_EQ(workspace->documentTabs().currentViewMode(), ViewMode::preview);
    EXPECT_EQ(previewScroll.count(), 0);  // deferred to the next turn
    ASSERT_TRUE(previewScroll.wait(2000));
    EXPECT_EQ(previewScroll.at(0).at(0).toInt(), 5);
    // The target is used up by the scroll. Left pending, it could scroll the note again at a later
    // switch.
    EXPECT_FALSE(area.pendingWikiNavigation());

    // From the editor's announcement, the note already shown: edit mode, the editor scrolls.
    emit bus.navigateWikiLink("Target", QStringLiteral("Target"));
    EXPECT_EQ(workspace->documentTabs().currentViewMode(), ViewMode::edit);
    ASSERT_TRUE(editorScroll.wait(2000));
    EXPECT_EQ(editorScroll.at(0).at(0).toInt(), 1);

    // A missing heading opens the note in the mode and posts nothing; an unknown target does nothing.
    previewScroll.clear();
    // Back to the other note, so that the next link really has to open Target.md and does not find
    // it shown already.
    ASSERT_TRUE(workspace->documentTabs().openFile(FilePath::fromPath(joined(vault, "start.md"))));
    area.navigateToWikiLink("Target", QStringLiteral("Nowhere"), ViewMode::preview);
    // This call asks for edit mode where the one before asked for preview. If the unknown target
    // had any effect, the mode checked below would be edit.
    area.navigateToWikiLink("nothing here", std::nullopt, ViewMode::edit);
    EXPECT_EQ(workspace->documentTabs().currentFileURL(), FilePath::fromPath(joined(vault, "Target.md")));
    EXPECT_EQ(workspace->documentTabs().currentViewMode(), ViewMode::preview);
    // A scroll would be sent in a later turn, so the count of zero means something only after the
    // events have run.
    QApplication::processEvents();
    EXPECT_EQ(previewScroll.count(), 0);
}

TEST_F(DocumentAreaWiringTest, APendingScrollTargetIsUsedOnceItsNoteIsShown) {
    // The tabs will stand in this order: a.md at 0, the untitled draft at 1 and b.md at 2. The
    // later tab(0) is therefore a.md.
    const FilePath vault = addVault("vault", {{"a.md", "a\n"}, {"b.md", "one\ntwo\n# B\n"}});
    const FilePath a = FilePath::fromPath(joined(vault, "a.md"));
    const FilePath b = FilePath::fromPath(joined(vault, "b.md"));
    ASSERT_TRUE(workspace->documentTabs().openFileInNewTab(a));
    DocumentArea& area = showArea();
    // The user cancels the question about a dirty untitled tab, so the target note is not shown yet.
    ASSERT_TRUE(workspace->documentTabs().newUntitledDocument());
    // The typed text makes the untitled document dirty, so opening b in its tab has to ask first.
    // The queued answer refuses, and the open fails before b is shown.
    editor->type("draft");
    prompter->answers = {SaveChoice::cancel};
    area.navigateToWikiLink("b", QStringLiteral("B"), ViewMode::edit);
    EXPECT_FALSE(area.pendingWikiNavigation());  // a refused open stops the navigation

    // Shown in another tab later: the target waits for it, survives other switches and is used once.
    QSignalSpy editorScroll(&bus, &AppBus::scrollEditorToLine);
    // A plain line target, with no note to wait for, still scrolls after the refused link: nothing
    // from that navigation is left to block it or to take its place.
    area.scrollToLine(1, ViewMode::edit);
    ASSERT_TRUE(editorScroll.wait(2000));
    editorScroll.clear();
    ASSERT_TRUE(workspace->documentTabs().openFileInNewTab(b));
    // a.md is shown again, so the link below has to switch tabs to reach b.md, which is already
    // open.
    ASSERT_TRUE(workspace->documentTabs().activateDocument(tab(0).id));
    area.navigateToWikiLink("b", QStringLiteral("B"), ViewMode::preview);  // activates b's tab
    EXPECT_EQ(workspace->documentTabs().currentFileURL(), b);
    // Checked without running events: the pending target is taken as soon as its note is shown.
    EXPECT_FALSE(area.pendingWikiNavigation());
}

TEST_F(DocumentAreaWiringTest, ATargetInTwoVaultsOpensFromTheFirstSidebarFolder) {
    const FilePath first = addVault("first", {{"same.md", "first\n"}});
    const FilePath second = addVault("second", {{"same.md", "second\n"}, {"only.md", "x\n"}});
    // The clean untitled document gives the area something to show, and it lies in no vault that
    // could sway which "same" is chosen.
    ASSERT_TRUE(workspace->documentTabs().newUntitledDocument());
    DocumentArea& area = showArea();
    area.navigateToWikiLink("same", std::nullopt, ViewMode::edit);
    EXPECT_EQ(workspace->documentTabs().currentFileURL(), FilePath::fromPath(joined(first, "same.md")));

    // Shows that the sidebar's order is the order in which the folders were added. With "second"
    // at index 1, "first" is the one searched first, which is why its copy was opened.
    const auto vaults = workspace->locationList().vaultsInSidebarOrder();
    ASSERT_EQ(vaults.size(), 2u);
    EXPECT_EQ(toQString(vaults[1]->rootURL()), second.path());
}

TEST_F(DocumentAreaWiringTest, TheNoteNameSetHoldsNamesAndPathsOfEveryVault) {
    addVault("first", {{"Notes/Idea.md", "x\n"}, {"Idea.md", "y\n"}});
    addVault("second", {{"b.markdown", "z\n"}});
    // The names follow each pass from the background.
    const QSet<QString> expected{"idea", "notes/idea.md", "notes/idea", "idea.md", "b", "b.markdown"};
    // The whole set is compared, so the wait ends only when both vaults have been taken in and
    // nothing else is in the set.
    EXPECT_TRUE(QTest::qWaitFor([&] { return DocumentArea::noteNameSet(*workspace) == expected; }, 5000));

    ASSERT_TRUE(workspace->documentTabs().newUntitledDocument());
    DocumentArea& area = showArea();
    // The preview already holds the set when the area is made; no further index pass is needed to
    // hand it over.
    EXPECT_TRUE(qobject_cast<StandInPreview*>(area.preview())->wikiFileNames().contains("notes/idea"));
}

TEST(TaskToggleTest, OnlyTheItemsOwnMarkerChanges) {
    struct Case {
        QString text;
        int line;
        bool ticked;
        // No value means there is nothing to change: the line has no task marker at its start, it
        // is already in the wanted state, or the line number is outside the text. For the one-line
        // "- [ ] a", both 0 and 2 are outside. A caller can so tell "no edit" from an edited text.
        std::optional<QString> result;
    } cases[] = {
        {"- [ ] a\n- [ ] b\n- [ ] c", 3, true, "- [ ] a\n- [ ] b\n- [x] c"},
        {"* [X] done", 1, false, "* [ ] done"},
        {"  + [x] nested\r\nnext", 1, false, "  + [ ] nested\r\nnext"},
        {"1. [ ] numbered", 1, true, "1. [x] numbered"},
        {"- [ ] write `- [ ]` in code", 1, true, "- [x] write `- [ ]` in code"},
        {"text with - [ ] inside", 1, true, std::nullopt},
        {"- [x] already", 1, true, std::nullopt},
        {"- [ ] a", 2, true, std::nullopt},
        {"- [ ] a", 0, true, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DocumentArea::toggledTaskText(c.text, c.line, c.ticked), c.result) << c.text.toStdString();
    }
}

TEST_F(DocumentAreaWiringTest, TheTaskTogglePreviewRequestsAndBacklinksGoThroughTheWorkspace) {
    const FilePath vault = addVault("vault", {{"tasks.md", "- [ ] one\n- [ ] two\n"}, {"source.md", "a\nb\nc\n"}});
    ASSERT_TRUE(workspace->documentTabs().openFileInNewTab(FilePath::fromPath(joined(vault, "tasks.md"))));
    DocumentArea& area = showArea();

    // Made before the toggle, so that a quick parse cannot publish its headings before anyone
    // listens.
    QSignalSpy outlinePublished(&area.outlineState(), &OutlineState::headingsChanged);
    // The second line is ticked. The toggle takes the same way as typing: the text changes at
    // once, the note becomes dirty and an autosave is queued.
    emit area.preview()->taskToggled(2, true);
    EXPECT_EQ(workspace->documentTabs().currentFileText(), "- [ ] one\n- [x] two\n");
    EXPECT_TRUE(workspace->documentTabs().isDirty());
    EXPECT_TRUE(workspace->documentTabs().isAutosavePending());
    EXPECT_TRUE(outlinePublished.wait(5000));  // the outline parses the toggled text

    QSignalSpy tags(&bus, &AppBus::filterByTag);
    emit area.preview()->tagClicked("project");
    ASSERT_EQ(tags.count(), 1);
    EXPECT_EQ(tags.at(0).at(0).toString(), "project");

    QSignalSpy editorScroll(&bus, &AppBus::scrollEditorToLine);
    // Starts from the preview, so the check for edit mode below shows that the click on a source
    // line did the switching.
    workspace->documentTabs().setCurrentViewMode(ViewMode::preview);
    emit area.preview()->sourceLineClicked(2);
    EXPECT_EQ(workspace->documentTabs().currentViewMode(), ViewMode::edit);
    // Unlike a wiki-link's scroll, this one is sent within the signal, so the count is read with
    // no wait.
    ASSERT_EQ(editorScroll.count(), 1);  // at once
    EXPECT_EQ(editorScroll.at(0).at(0).toInt(), 2);

    // The caret going to the backlink's line is the editor's own (the app's focus test shows it).
    area.openBacklink(Backlink{QUuid::createUuid(), "source", "source.md", "c", 3, vault.path()});
    // The backlink holds a path relative to its vault, and the note opened is the vault's root
    // joined with that path.
    EXPECT_EQ(workspace->documentTabs().currentFileURL(), FilePath::fromPath(joined(vault, "source.md")));

    area.openBacklink(Backlink{QUuid::createUuid(), "missing", "missing.md", "", 1, vault.path()});
    // One turn of the event loop gives any delayed open its chance before the shown note is
    // checked again.
    QTest::qWait(0);
    EXPECT_EQ(workspace->documentTabs().currentFileURL(), FilePath::fromPath(joined(vault, "source.md")));
}

TEST_F(DocumentAreaWiringTest, TheToolbarsCopyButtonPopsUpTheCopyMenuForTheShownNote) {
    const FilePath vault = addVault("vault", {{"shown.md", "shown text\n"}});
    ASSERT_TRUE(workspace->documentTabs().openFileInNewTab(FilePath::fromPath(joined(vault, "shown.md"))));
    DocumentArea& area = showArea();
    ASSERT_TRUE(area.toolbar()->copyButton()->isVisible());

    // The click returns while the menu is still up, so the button does not run a blocking menu
    // loop. The test can then find the menu as a child of the area and read it.
    QTest::mouseClick(area.toolbar()->copyButton(), Qt::LeftButton);
    auto* menu = area.findChild<QMenu*>("copyMenu");
    ASSERT_TRUE(menu);
    EXPECT_TRUE(waitUntil([&] { return menu->isVisible(); }, 2000));
    QStringList titles;
    for (QAction* action : menu->actions()) titles << (action->isSeparator() ? "-" : action->text());
    // Seven entries, counting the separator: two for the file itself, then four for its content.
    EXPECT_EQ(titles, QStringList({"Copy File Path", "Copy File Name", "-", "Copy Markdown", "Copy HTML",
                                   "Copy Rich Text", "Copy Plain Text"}));

    // Choosing an item copies and closes the menu, which is then gone: the next press builds a fresh one.
    QPointer<QMenu> shown(menu);
    // Entry 1 is "Copy File Name". Triggering an action from code does not close its menu as a
    // real choice would, so the menu is hidden by hand on the next line.
    menu->actions().at(1)->trigger();
    menu->hide();
    EXPECT_EQ(QApplication::clipboard()->text(), "shown.md");
    // The QPointer turns null when the menu is deleted, which happens only after it is hidden.
    // Were the old menu still there, the search by name below could find it instead of the fresh
    // one.
    EXPECT_TRUE(waitUntil([&] { return shown.isNull(); }, 2000));

    ASSERT_TRUE(workspace->documentTabs().newUntitledDocument());
    QTest::mouseClick(area.toolbar()->copyButton(), Qt::LeftButton);
    menu = area.findChild<QMenu*>("copyMenu");
    ASSERT_TRUE(menu);
    // The seven entries less the two for the file and the separator after them.
    ASSERT_EQ(menu->actions().size(), 4);  // an untitled note has no path to copy
    EXPECT_EQ(menu->actions().at(0)->text(), "Copy Markdown");
    menu->hide();
}

TEST_F(DocumentAreaWiringTest, LinkingAMentionRewritesTheSourceAndDropsItFromTheList) {
    const FilePath vault = addVault("vault", {{"Foo Bar.md", "# Foo Bar\n"},
                                              {"source.md", "intro\nsee foo bar here\n"},
                                              {"other.md", "foo bar as well\n"}});
    ASSERT_TRUE(workspace->documentTabs().openFileInNewTab(FilePath::fromPath(joined(vault, "Foo Bar.md"))));
    DocumentArea& area = showArea();
    BacklinksState& backlinks = area.backlinksState();
    // The mentions are computed in the background. Both source.md and other.md name the note in
    // lower case, so the match ignores case, and the note's own heading is not counted.
    ASSERT_TRUE(waitUntil([&] { return backlinks.unlinkedMentions().size() == 2; }));
    EXPECT_EQ(backlinks.currentFilename(), "Foo Bar");
    EXPECT_EQ(backlinks.currentLinkTarget(), "Foo Bar");
    // A plain mention is no link, so the linked list stays empty until source.md has been
    // rewritten and indexed.
    EXPECT_TRUE(backlinks.backlinks().isEmpty());
    // Found by path, so the test does not rest on the order of the mentions.
    const auto inSource = std::find_if(backlinks.unlinkedMentions().begin(), backlinks.unlinkedMentions().end(),
                                       [](const Backlink& b) { return b.sourcePath == "source.md"; });
    ASSERT_NE(inSource, backlinks.unlinkedMentions().end());
    // A copy, because linking removes this entry from the list that the iterator points into, and
    // the mention is used again further down.
    const Backlink mention = *inSource;
    EXPECT_EQ(mention.lineNumber, 2);
    EXPECT_EQ(mention.contextLine, "see foo bar here");

    area.linkMention(mention);
    // The words in the text differ in case from the note's name, so the link keeps them as its
    // alias: "foo bar" becomes "[[Foo Bar|foo bar]]" and the sentence still reads as it did.
    EXPECT_EQ(readBytes(FilePath::fromPath(joined(vault, "source.md"))), "intro\nsee [[Foo Bar|foo bar]] here\n");
    // The mention leaves the list at once, without waiting for the index to see the rewritten
    // file.
    ASSERT_EQ(backlinks.unlinkedMentions().size(), 1);
    EXPECT_EQ(backlinks.unlinkedMentions().at(0).sourcePath, "other.md");

    // A mention that can no longer be linked changes nothing, silently.
    const Backlink stale = backlinks.unlinkedMentions().at(0);
    area.linkMention(mention);
    area.linkMention(Backlink{stale.id, stale.sourceFilename, stale.sourcePath, stale.contextLine, 9, stale.vaultRootURL});
    EXPECT_EQ(readBytes(FilePath::fromPath(joined(vault, "source.md"))), "intro\nsee [[Foo Bar|foo bar]] here\n");
    EXPECT_EQ(readBytes(FilePath::fromPath(joined(vault, "other.md"))), "foo bar as well\n");
    EXPECT_EQ(backlinks.unlinkedMentions().size(), 1);
    EXPECT_EQ(workspace->documentTabs().currentFileURL(), FilePath::fromPath(joined(vault, "Foo Bar.md")));

    // Once the index has the new link, the next computation lists the note among the linked ones.
    ASSERT_TRUE(waitUntil([&] { return backlinks.backlinks().size() == 1; }, 15000));
    EXPECT_EQ(backlinks.backlinks().at(0).sourcePath, "source.md");
    EXPECT_EQ(backlinks.backlinks().at(0).contextLine, "see [[Foo Bar|foo bar]] here");
    EXPECT_EQ(backlinks.unlinkedMentions().size(), 1);
}

// The panel always shows the open note's backlinks, however the note came to be open: in the shown tab (a
// sidebar click, the quick switcher and Auto-Link open notes there), through a wiki-link or a backlink row, in a
// new tab, by switching or closing tabs, and after a relaunch; also when the panel is shown only later.
TEST_F(DocumentAreaWiringTest, TheBacklinksFollowTheOpenNoteHoweverItWasOpened) {
    // The links give each note exactly one source: Home is linked from Garden Plan, Garden Plan
    // from Home, and Seeds from Garden Plan.
    const FilePath vault = addVault("vault", {{"Home.md", "[[Garden Plan]]\n"},
                                              {"Garden Plan.md", "[[Home]] and [[Seeds]]\n"},
                                              {"Seeds.md", "# Seeds\n"}});
    const auto note = [&](const QString& name) { return FilePath::fromPath(joined(vault, name + ".md")); };
    ASSERT_TRUE(workspace->documentTabs().openFileInNewTab(note("Home")));
    // A pointer and not a reference, because the relaunch below brings a new area and the lambda
    // has to look at that one.
    DocumentArea* area = &showArea();
    // The name and the sources must fit at the same moment. The sources alone would not do: Home
    // and Seeds both have just Garden Plan.md, so a list left over from one could pass for the
    // other's.
    const auto shows = [&](const QString& name, const QStringList& sources) {
        return waitUntil([&] {
            QStringList paths;
            for (const Backlink& b : area->backlinksState().backlinks()) paths << b.sourcePath;
            return area->backlinksState().currentFilename() == name && paths == sources;
        });
    };
    EXPECT_TRUE(shows("Home", {"Garden Plan.md"})) << "the note the area was made for";

    // The panel is hidden so far, yet its list was right above: the backlinks are computed whether
    // or not anyone sees them.
    ASSERT_FALSE(area->backlinksState().isVisible());
    emit bus.toggleBacklinks();
    ASSERT_TRUE(area->backlinksState().isVisible());
    EXPECT_TRUE(shows("Home", {"Garden Plan.md"})) << "shown mid-session";

    ASSERT_TRUE(workspace->documentTabs().openFile(note("Garden Plan")));
    EXPECT_EQ(workspace->documentTabs().openDocuments().size(), 1) << "the same tab, another file";
    EXPECT_TRUE(shows("Garden Plan", {"Home.md"})) << "opened in the shown tab";
    emit area->preview()->wikiLinkClicked("Seeds", std::nullopt);
    EXPECT_TRUE(shows("Seeds", {"Garden Plan.md"})) << "a wiki-link";
    // Seeds is shown, and its one backlink comes from Garden Plan, so following that row leads
    // there.
    area->openBacklink(area->backlinksState().backlinks().at(0));
    EXPECT_TRUE(shows("Garden Plan", {"Home.md"})) << "a backlink row";
    ASSERT_TRUE(workspace->documentTabs().openFileInNewTab(note("Home")));
    EXPECT_TRUE(shows("Home", {"Garden Plan.md"})) << "a new tab";
    // The first tab has gone from Home to Garden Plan, to Seeds and back to Garden Plan, all
    // without a new tab. Garden Plan is therefore what it shows now.
    ASSERT_TRUE(workspace->documentTabs().activateDocument(tab(0).id));
    EXPECT_TRUE(shows("Garden Plan", {"Home.md"})) << "back to the first tab";
    ASSERT_TRUE(workspace->documentTabs().closeDocument(tab(0).id));
    EXPECT_TRUE(shows("Home", {"Garden Plan.md"})) << "its neighbour after closing a tab";
    ASSERT_TRUE(workspace->documentTabs().newUntitledDocument());
    EXPECT_TRUE(shows("", {})) << "an untitled note has none";

    // The pane was built on the running workspace, so it goes before the relaunch. From here
    // `area` points to nothing usable until showArea hands out the new one.
    pane.reset();
    relaunch();
    ASSERT_TRUE(waitForPasses());
    area = &showArea();
    // The empty untitled note was the shown one before the relaunch; afterwards it is Home, the
    // last note with a file.
    EXPECT_EQ(workspace->documentTabs().currentFileURL(), note("Home"));
    EXPECT_TRUE(shows("Home", {"Garden Plan.md"})) << "the note a relaunch reopened";
    ASSERT_TRUE(workspace->documentTabs().openFile(note("Seeds")));
    EXPECT_TRUE(shows("Seeds", {"Garden Plan.md"})) << "opened in the shown tab after a relaunch";
}

TEST_F(DocumentAreaWiringTest, TheShownNoteFollowsItsFileUnlessItHasUnsavedEdits) {
    const FilePath vault = addVault("vault", {{"shown.md", "first\n"}});
    const FilePath shown = FilePath::fromPath(joined(vault, "shown.md"));
    ASSERT_TRUE(workspace->documentTabs().openFileInNewTab(shown));
    DocumentArea& area = showArea();
    // The watcher knows its file at once, but begins to watch a little later. A write made before
    // that might go unnoticed, hence the wait that follows.
    EXPECT_EQ(area.fileWatcher().monitoredURL(), shown);
    ASSERT_TRUE(waitUntil([&] { return area.fileWatcher().isWatching(); }, 2000));

    // Writes in place, as another program would, without going through the workspace. The file is
    // closed when the lambda ends, so the bytes are out when it returns.
    const auto writeOutside = [&](const QByteArray& bytes) {
        QFile file(shown.path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    };
    writeOutside("changed elsewhere\n");
    EXPECT_TRUE(
        waitUntil([&] { return workspace->documentTabs().currentFileText() == "changed elsewhere\n"; }));
    EXPECT_FALSE(workspace->documentTabs().isDirty());
    // The new text has to reach the editor as well as the document. An editor left with the old
    // text would put it back with the next edit.
    EXPECT_EQ(qobject_cast<StandInEditor*>(area.editor())->textEdit()->toPlainText(), "changed elsewhere\n");

    const QString ignored = "External file change ignored: unsaved local edits";
    // The typed text makes the note dirty before the outside write comes, so the user's version
    // wins and the file's version is only reported in the log.
    editor->type("mine\n");
    writeOutside("theirs\n");
    // The log line is the sign that the change was noticed. Without waiting for it, the checks
    // below would also pass if the watcher had not looked yet.
    EXPECT_TRUE(waitUntil([&] { return logLines.count(ignored) == 1; }));
    EXPECT_EQ(workspace->documentTabs().currentFileText(), "mine\n");
    EXPECT_TRUE(workspace->documentTabs().isDirty());

    // An untitled document is not watched.
    ASSERT_TRUE(workspace->documentTabs().newUntitledDocument());
    EXPECT_FALSE(area.fileWatcher().monitoredURL());
    EXPECT_FALSE(area.fileWatcher().isWatching());
}

// The workspace's own writes of the shown note (an autosave, a linked mention) are no other program's: no line about
// an ignored change, and a real change from outside afterwards is still taken in.
TEST_F(DocumentAreaWiringTest, TheWorkspacesOwnWritesAreNotTakenForAnotherProgramsChanges) {
    const FilePath vault = addVault("vault", {{"shown.md", "first\n"}, {"Target.md", "target\n"}});
    const FilePath shown = FilePath::fromPath(joined(vault, "shown.md"));
    ASSERT_TRUE(workspace->documentTabs().openFileInNewTab(shown));
    DocumentArea& area = showArea();
    ASSERT_TRUE(waitUntil([&] { return area.fileWatcher().isWatching(); }, 2000));
    // The watcher is at rest: it watches, is not setting its watch up again after a write, and has
    // no reload waiting. Moving on earlier would let the effects of one write mix with those of
    // the next.
    const auto settled = [&] {
        return area.fileWatcher().isWatching() && !area.fileWatcher().isRearming() &&
               !area.fileWatcher().isReloadPending();
    };
    const auto writeOutside = [&](const QByteArray& bytes) {
        QFile file(shown.path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    };

    editor->type("mine, about Target\n");
    // No save is called for; the autosave writes the typed text. The note must also be clean again
    // before the next step.
    ASSERT_TRUE(waitUntil(
        [&] { return readBytes(shown) == "mine, about Target\n" && !workspace->documentTabs().isDirty(); }));
    ASSERT_TRUE(waitUntil(settled));
    // Here the words equal the target exactly, so the link needs no alias: "Target" becomes
    // "[[Target]]".
    ASSERT_TRUE(workspace->documentTabs().linkUnlinkedMention(shown, "Target", "Target", 1));
    EXPECT_EQ(readBytes(shown), "mine, about [[Target]]\n");
    ASSERT_TRUE(waitUntil(settled));

    // Events come in order: once this one is taken in, the watcher has seen the writes before it.
    writeOutside("theirs\n");
    ASSERT_TRUE(waitUntil([&] { return workspace->documentTabs().currentFileText() == "theirs\n"; }));
    EXPECT_FALSE(workspace->documentTabs().isDirty());
    // Checked last, when the outside write has been taken in, so that a late report about the
    // workspace's own writes would be in the log by now.
    EXPECT_EQ(logLines.count("External file change ignored: unsaved local edits"), 0) << logLines.join('\n').toStdString();
    EXPECT_TRUE(logLines.filter("Kept the version").isEmpty());
}

TEST_F(DocumentAreaWiringTest, TheSidebarShowsTheWelcomeScreenOnlyWhileEverythingIsEmpty) {
    SidebarViewController sidebar(*workspace, bus);
    sidebar.resize(240, 600);
    sidebar.show();
    EXPECT_TRUE(sidebar.welcomeHost()->isVisible());
    EXPECT_FALSE(sidebar.outline()->isVisible());
    EXPECT_TRUE(sidebar.topStrip()->isVisible());
    EXPECT_EQ(sidebar.topStrip()->height(), SidebarViewController::kTopStripHeight);

    // One open document is enough to end the welcome screen, even with no folder in the sidebar.
    ASSERT_TRUE(workspace->documentTabs().newUntitledDocument());
    EXPECT_TRUE(waitUntil([&] { return sidebar.outline()->isVisible() && !sidebar.welcomeHost()->isVisible(); }, 2000));

    const FilePath vault = addVault("vault", {{"a.md", "a\n"}, {"b.md", "b\n"}});
    // The outline shows the folder's notes, expanded at the first load; the timer's change test brings them.
    auto* model = sidebar.outline()->model();
    // Asked for anew at each use, because a QModelIndex is not to be kept across changes of the
    // model. The first section's first row is the folder.
    auto locationRow = [&] { return model->index(0, 0, model->index(0, 0)); };
    EXPECT_TRUE(waitUntil([&] { return locationRow().isValid() && model->rowCount(locationRow()) == 2; }, 5000));
    EXPECT_TRUE(sidebar.outline()->isExpanded(locationRow()));
    EXPECT_EQ(locationRow().data().toString(), "vault");
    // The top inset is 52 while the categories panel is hidden. Once the panel shows, the height
    // of its host is added to that.
    EXPECT_EQ(sidebar.outline()->contentInsets(), QMargins(6, 52, 6, 0));
    const QString artifact = QStringLiteral(OMBREL_SHELL_ARTIFACT_DIR) + "/sidebar-with-vault.png";
    QApplication::processEvents();
    EXPECT_TRUE(sidebar.grab().save(artifact));

    // A note picked in the categories panel opens from its own vault; another vault's root opens nothing.
    const auto index = workspace->indexDriver().vaultIndexes().front().second;
    const std::optional<IndexedFile> b = index->fileAtPath("b.md");
    ASSERT_TRUE(b);
    // A note's id counts only within its own vault, so the root has to match too. The untitled
    // document is still shown, which is why no file URL is expected.
    sidebar.openCategoryFile(QString::fromStdString(home.path()) + "/elsewhere", b->id);
    EXPECT_FALSE(workspace->documentTabs().currentFileURL());
    sidebar.openCategoryFile(vault.path(), b->id);
    EXPECT_EQ(workspace->documentTabs().currentFileURL(), FilePath::fromPath(joined(vault, "b.md")));
    // An id the vault does not know leaves the shown note as it is.
    sidebar.openCategoryFile(vault.path(), 999999);
    EXPECT_EQ(workspace->documentTabs().currentFileURL(), FilePath::fromPath(joined(vault, "b.md")));

    // The Smart Categories panel fills the host once the feature is on and a note has a category; the outline
    // moves down to make room, and a note line opens its note.
    EXPECT_TRUE(sidebar.categoriesPanel()->isHidden());
    // The category is stored while the feature is off; switching it on then gives the panel
    // something to show.
    index->write([&](VaultStores& s) { s.categories().setCategory(b->id, "idea", 0.9, b->contentHash, false); });
    workspace->services().preferences->setBool(QString::fromLatin1(AutoCategorizer::kEnabledKey), true);
    EXPECT_TRUE(waitUntil([&] { return sidebar.categoriesPanel()->isVisible(); }, 5000));
    EXPECT_TRUE(waitUntil([&] { return sidebar.outline()->contentInsets().top() > 52 + 40; }, 5000));
    sidebar.categoriesModel()->toggleExpanded(NoteCategory::idea);
    ASSERT_EQ(sidebar.categoriesPanel()->noteLists().size(), 1);
    CategoryNoteList* notes = sidebar.categoriesPanel()->noteLists().first();
    // b.md is the shown note already, so another document goes in front first. Otherwise the check
    // after the click would pass without the click doing anything.
    ASSERT_TRUE(workspace->documentTabs().newUntitledDocument());
    emit notes->clicked(notes->model()->index(0, 0));
    EXPECT_EQ(workspace->documentTabs().currentFileURL(), FilePath::fromPath(joined(vault, "b.md")));
    // The host and the inset follow the panel's new height later, so both are waited for together:
    // the inset must equal 52 plus the host's height.
    EXPECT_TRUE(waitUntil([&] {
        return sidebar.categoriesHost()->height() == sidebar.categoriesHost()->sizeHint().height() &&
               sidebar.outline()->contentInsets().top() == 52 + sidebar.categoriesHost()->height();
    }, 5000)) << "the host and the outline follow the expanded panel";
    QApplication::processEvents();
    EXPECT_TRUE(sidebar.grab().save(QStringLiteral(OMBREL_SHELL_ARTIFACT_DIR) + "/sidebar-with-categories.png"));
    workspace->services().preferences->setBool(QString::fromLatin1(AutoCategorizer::kEnabledKey), false);
    // The panel hides as soon as the setting changes, while the outline takes its room back a
    // little later.
    EXPECT_TRUE(sidebar.categoriesPanel()->isHidden());
    EXPECT_TRUE(waitUntil([&] { return sidebar.outline()->contentInsets().top() == 52; }, 5000));
}

// A note moved to another category in the Smart Categories panel (which moves no index revision) shows the new
// category's dot in the outline.
TEST_F(DocumentAreaWiringTest, ANoteMovedInTheCategoriesPanelShowsItsNewCategoryInTheOutline) {
    const FilePath vault = addVault("vault", {{"a.md", "a\n"}, {"b.md", "b\n"}});
    const auto index = workspace->indexDriver().vaultIndexes().front().second;
    const std::optional<IndexedFile> a = index->fileAtPath("a.md");
    ASSERT_TRUE(a);
    index->write([&](VaultStores& s) { s.categories().setCategory(a->id, "idea", 0.9, a->contentHash, false); });
    workspace->services().preferences->setBool(QString::fromLatin1(AutoCategorizer::kEnabledKey), true);
    SidebarViewController sidebar(*workspace, bus);
    sidebar.resize(260, 700);
    sidebar.show();
    // The clicks and the menu below need a window that is really on the screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sidebar));

    // The dot's tooltip names the category it is drawn in.
    auto* delegate = qobject_cast<SidebarCellDelegate*>(sidebar.outline()->itemDelegate());
    ASSERT_TRUE(delegate);
    // Looks the item up by its persistent id on each call, since a refresh of the outline may
    // replace it. The row rectangle is made up, as wide as the sidebar and one row high, so the
    // note need not be scrolled into view. No item or no dot gives no value.
    const auto dot = [&]() -> std::optional<QString> {
        const auto* item = sidebar.coordinator()->itemForPersistentID("node:" + joined(vault, "a.md"));
        const QRect row(0, 0, 260, FlatSectionOutlineView::kRowHeight);
        const std::optional<QRect> rect = item ? delegate->dotRect(*item, row) : std::nullopt;
        return rect ? delegate->toolTipAt(*item, row, rect->center()) : std::nullopt;
    };
    // The index stores "idea", and the sidebar shows it under the title "Ideas"; "project" and
    // "Projects" pair up the same way below.
    ASSERT_TRUE(waitUntil([&] { return dot() == "Ideas"; }, 5000));

    // Ideas opened with a click on its line; "Projects" chosen from the note's menu with the keys.
    // The host follows the panel's height on the sidebar's next look at it.
    const auto laidOut = [&] {
        return waitUntil([&] {
                   return sidebar.categoriesHost()->height() == sidebar.categoriesHost()->sizeHint().height();
               }, 5000) &&
               waitForEventsPostedSoFar();
    };
    ASSERT_TRUE(waitUntil([&] { return sidebar.categoriesPanel()->categoryLines().size() == 1; }, 5000));
    ASSERT_TRUE(laidOut());
    CategoryLineButton* ideas = sidebar.categoriesPanel()->categoryLines().first();
    QTest::mouseClick(ideas, Qt::LeftButton, {}, ideas->rect().center());
    ASSERT_EQ(sidebar.categoriesPanel()->noteLists().size(), 1);
    CategoryNoteList* notes = sidebar.categoriesPanel()->noteLists().first();
    // Opening the category made the panel higher, so the layout has to settle again before the
    // menu is opened on the list's first row, which is a.md.
    ASSERT_TRUE(laidOut());
    QMenu* menu = openRowMenu(sidebar, *notes, 0);
    ASSERT_TRUE(menu);
    QAction* projects = menuItem(*menu, "Projects");
    ASSERT_TRUE(projects);
    EXPECT_TRUE(chooseInMenu(*menu, *projects, MenuChoiceBy::keys));
    // First the choice must reach the index; the check after it shows that the outline then draws
    // the new category.
    ASSERT_TRUE(waitUntil([&] { return index->read([&](const VaultStores& s) { return s.categories().category(a->id); })
                                           ->category == "project"; }, 5000));
    EXPECT_TRUE(waitUntil([&] { return dot() == "Projects"; }, 5000)) << dot().value_or("no dot").toStdString();
}

// A note that cannot be saved never locks the window: every road to another note reaches it (the real quick
// switcher, sidebar and tab bar, and the links of the editor and the preview) while the note keeps its unsaved
// text in its own tab and its file stays as it was. The failure asks nothing: a bar of the document area tells it,
// whichever note is shown, and its Save As… saves the text elsewhere.
TEST_F(DocumentAreaWiringTest, EveryRoadReachesAnotherNoteWhileTheShownOneCannotBeSaved) {
    // One note to reach for each road. Alpha serves twice: the first road opens its tab and the
    // last one clicks on it.
    const FilePath vault = addVault("vault", {{"ReadOnly.md", "saved\n"}, {"Alpha.md", "a\n"}, {"Bravo.md", "b\n"},
                                              {"Charlie.md", "c\n"}, {"Delta.md", "d\n"}});
    const auto note = [&](const QString& name) { return FilePath::fromPath(joined(vault, name + ".md")); };
    ASSERT_TRUE(workspace->documentTabs().openFileInNewTab(note("ReadOnly")));
    DocumentArea& area = showArea();
    SidebarViewController sidebar(*workspace, bus);
    sidebar.resize(260, 700);
    sidebar.show();
    QuickSwitcherManager switcher(*workspace, bus, [this]() -> QWidget* { return pane.get(); });
    auto* tabBar = pane->findChild<TabBar*>();
    ASSERT_TRUE(tabBar);
    // Without write permission every save of this note fails, while reading it still works.
    ASSERT_TRUE(QFile::setPermissions(note("ReadOnly").path(), QFileDevice::ReadOwner | QFileDevice::ReadOther));
    // The tab is kept by id, as its id stays the same whatever tabs are added or shown.
    const QUuid readOnlyTab = tab(0).id;

    // Each road starts with the note that cannot be saved, dirty and in front. When `take`
    // returns, the note named in `reaches` has to be the current one, as the loop checks this
    // without waiting.
    const struct {
        const char* road;
        std::function<void()> take;
        QString reaches;
    } roads[] = {
        {"the quick switcher's Return",
         [&] {
             switcher.show("Alpha", std::nullopt);
             // Return opens the chosen entry of the list as it stands, so the search must have
             // finished and have found something before the key is sent.
             ASSERT_TRUE(waitUntil([&] { return switcher.isSettled() && !switcher.items().empty(); }, 10000));
             ASSERT_EQ(switcher.items().front().fullURL, note("Alpha"));
             QTest::keyClick(switcher.panel()->searchField(), Qt::Key_Return);
         },
         "Alpha"},
        {"a click in the sidebar",
         [&] {
             FileExplorerOutlineView::Coordinator& outline = *sidebar.coordinator();
             QModelIndex row;
             // The outline learns of the notes by refreshing, so each try refreshes it and looks
             // the row up again until the row is there.
             ASSERT_TRUE(waitUntil([&] {
                 outline.refreshIfNeeded();
                 row = outline.model()->indexOf(outline.itemForPersistentID("node:" + note("Bravo").path()));
                 return row.isValid();
             }));
             sidebar.outline()->scrollTo(row);
             QTest::mouseClick(sidebar.outline()->viewport(), Qt::LeftButton, {},
                               sidebar.outline()->visualRect(row).center());
         },
         "Bravo"},
        {"Ctrl+click on a wiki-link in the editor", [&] { emit bus.navigateWikiLink("Charlie", std::nullopt); },
         "Charlie"},
        {"a wiki-link in the preview", [&] { emit area.preview()->wikiLinkClicked("Delta", std::nullopt); }, "Delta"},
        {"a click on another tab",
         [&] {
             // Finds the tab that the first road left. Its title here has no extension, while
             // tabTitles gives "Alpha.md".
             TabItem* alpha = nullptr;
             for (TabItem* item : tabBar->items()) {
                 if (item->titleText() == "Alpha") alpha = item;
             }
             ASSERT_TRUE(alpha);
             // A new tab may not have its size yet, and a click on an empty rectangle would hit
             // nothing.
             ASSERT_TRUE(waitUntil([&] { return alpha->isVisible() && !alpha->rect().isEmpty(); }));
             QTest::mouseClick(alpha, Qt::LeftButton);
         },
         "Alpha"},
    };
    for (const auto& r : roads) {
        SCOPED_TRACE(r.road);
        ASSERT_TRUE(workspace->documentTabs().activateDocument(readOnlyTab));
        // The text names its road, so what an earlier round typed cannot pass for this round's
        // text.
        const QString typed = QStringLiteral("unsaved, then ") + r.road;
        editor->type(typed);
        r.take();
        EXPECT_EQ(workspace->documentTabs().currentFileURL(), note(r.reaches));
        const QList<OpenDocument>& tabs = workspace->documentTabs().openDocuments();
        const auto kept = std::find_if(tabs.begin(), tabs.end(), [&](const OpenDocument& d) { return d.id == readOnlyTab; });
        ASSERT_NE(kept, tabs.end()) << "the note's tab was replaced";
        EXPECT_EQ(kept->text, typed);
        EXPECT_TRUE(kept->hasUnsavedChanges());
        EXPECT_EQ(readBytes(note("ReadOnly")), "saved\n");
    }
    // Five tabs after five roads: four roads opened a note in a tab of its own, and the last one
    // found Alpha's tab there already. The first tab was never reused.
    EXPECT_EQ(tabTitles(), (QStringList{"ReadOnly.md", "Alpha.md", "Bravo.md", "Charlie.md", "Delta.md"}));
    EXPECT_TRUE(prompter->notices.isEmpty()) << "no question came between the user and the other notes";
    SaveFailureBar& bar = *area.saveFailureBar();
    EXPECT_TRUE(bar.isVisible());
    // Alpha is the shown note by now, but the bar speaks of the document whose save failed.
    EXPECT_EQ(bar.shownDocument(), readOnlyTab);
    EXPECT_EQ(bar.message().text(), "The document \"ReadOnly.md\" could not be saved: Permission denied. Your "
                                    "changes are kept in the editor and saved as soon as the file can be written.");

    const FilePath rescued = FilePath::fromPath(joined(vault, "Rescued.md"));
    savePanel->choices = {rescued};
    QTest::mouseClick(&bar.saveAsButton(), Qt::LeftButton);
    // The text of the last round, as each round typed over the one before. Save As works on the
    // bar's document and not on Alpha, which is shown.
    EXPECT_EQ(readBytes(rescued), "unsaved, then a click on another tab");
    EXPECT_FALSE(bar.isVisible());
    // The tab keeps its place and takes the new file's name.
    EXPECT_EQ(tabTitles(), (QStringList{"Rescued.md", "Alpha.md", "Bravo.md", "Charlie.md", "Delta.md"}));
}

}  // namespace
}  // namespace ombrel::test
