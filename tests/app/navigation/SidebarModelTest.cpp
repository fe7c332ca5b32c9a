// The outline's model side: the rows of each section, the snapshot a reload publishes (checked by Qt's model
// tester through every kind of change), the persistent identifiers, the change test and the stored expansion.
#include "tests/app/navigation/SidebarFixture.h"

#include "app/platform/Preferences.h"
#include "core/db/Pool.h"
#include "core/index/VaultIndex.h"

#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QSignalSpy>
#include <QTextDocument>
#include <QToolTip>

namespace ombrel::test {
namespace {

TEST_F(SidebarTest, TheModelStaysConsistentThroughEveryKindOfChange) {
    const FilePath vault = addVault("vault", {{"a.md", "a\n"}, {"sub/b.md", "b\n"}});
    showOutline();  // the tester is fatal: any inconsistency ends the test program
    EXPECT_EQ(rootTexts(), (QStringList{"LOCATIONS", "RECENTS"}));
    EXPECT_TRUE(refreshUntil([&] { return childTexts(indexOf("node:" + vault.path() + "/sub")) == QStringList{"b.md"}; }));

    // A note added and removed on disk.
    write(vault.path() + "/sub/c.md", "c\n");
    EXPECT_TRUE(refreshUntil([&] { return childTexts(indexOf("node:" + vault.path() + "/sub")).size() == 2; }));
    QFile::remove(vault.path() + "/sub/c.md");
    EXPECT_TRUE(refreshUntil([&] { return childTexts(indexOf("node:" + vault.path() + "/sub")).size() == 1; }));

    // TAGS appears with the first tag and goes with the last.
    write(vault.path() + "/a.md", "a #work\n");
    EXPECT_TRUE(refreshUntil([&] { return rootTexts() == QStringList{"LOCATIONS", "TAGS", "RECENTS"}; }));
    EXPECT_TRUE(view->isExpanded(section(Section::tags))) << "TAGS shows expanded when it appears";
    write(vault.path() + "/a.md", "a\n");
    EXPECT_TRUE(refreshUntil([&] { return rootTexts() == QStringList{"LOCATIONS", "RECENTS"}; }));

    // A location added and removed.
    const FilePath other = addVault("other", {{"x.md", "x\n"}});
    EXPECT_TRUE(refreshUntil([&] { return childTexts(section(Section::locations)) == QStringList{"vault", "other"}; }));
    workspace->locationList().removeLocation(workspace->locationList().locations().at(1));
    EXPECT_TRUE(refreshUntil([&] { return childTexts(section(Section::locations)) == QStringList{"vault"}; }));

    // Clear Recents with a RECENTS row selected: the selection goes with its row, nothing points at a freed row.
    ASSERT_TRUE(workspace->documentTabs().openFile(FilePath::fromPath(vault.path() + "/a.md")));
    view->collapse(indexOf("location:" + vault.path()));
    EXPECT_TRUE(refreshUntil([&] { return selectedID().startsWith("openDoc:"); }));
    coordinator->actions().clearRecentsAction();
    EXPECT_TRUE(workspace->documentTabs().openDocuments().isEmpty());
    EXPECT_EQ(childTexts(section(Section::recents)), QStringList{});
    EXPECT_EQ(selectedID(), "<0 rows>");
    QCoreApplication::processEvents();
    view->grab();  // paints every row once more
    Q_UNUSED(other);
}

TEST_F(SidebarTest, SectionsListOpenDocumentsThenUnopenedRecentsAndSummedTagsInCodePointOrder) {
    const FilePath one = addVault("one", {{"a.md", "#work\n"}, {"b.md", "b\n"}, {"c.md", "c #beta\n"}});
    const FilePath two = addVault("two", {{"d.md", "#work\n"}});
    showOutline();
    // The first load's tags are read in the background: the refresh after they land shows TAGS, expanded, with
    // no other change.
    ASSERT_TRUE(refreshUntil([&] { return rootTexts() == QStringList{"LOCATIONS", "TAGS", "RECENTS"}; }));
    EXPECT_TRUE(view->isExpanded(section(Section::tags)));
    EXPECT_EQ(childTexts(section(Section::tags)), (QStringList{"beta", "work"}));
    ASSERT_TRUE(workspace->documentTabs().openFile(FilePath::fromPath(one.path() + "/b.md")));
    ASSERT_TRUE(workspace->documentTabs().openFile(
        FilePath::fromPath(one.path() + "/c.md")));  // b stays recent, not open
    ASSERT_TRUE(workspace->documentTabs().newUntitledDocument());
    ASSERT_TRUE(workspace->documentTabs().openFileInNewTab(FilePath::fromPath(one.path() + "/a.md")));
    EXPECT_TRUE(refreshUntil([&] { return rootTexts() == QStringList{"LOCATIONS", "TAGS", "RECENTS"}; }));
    EXPECT_EQ(childTexts(section(Section::recents)), (QStringList{"c.md", "Untitled", "a.md", "b.md"}));
    EXPECT_EQ(childTexts(section(Section::tags)), (QStringList{"beta", "work"}));
    EXPECT_EQ((coordinator->cachedTags()), (QList<Coordinator::TagCount>{{"beta", 1}, {"work", 2}}));

    // Tags the index would never hold (upper case) sort before lower case, by code point.
    {
        const auto index = workspace->locationList().vaultsInSidebarOrder().at(1);
        db::Pool pool(index->databaseFile());
        pool.write([](db::Connection& c) {
            c.execute("INSERT INTO tags (file_id, tag, line_number, source) SELECT id, 'Alpha', 1, 'inline' FROM files");
            c.execute("INSERT INTO tags (file_id, tag, line_number, source) SELECT id, 'alpha', 1, 'inline' FROM files");
        });
    }
    write(two.path() + "/e.md", "e\n");  // a pass moves the revision
    EXPECT_TRUE(refreshUntil([&] { return childTexts(section(Section::tags)).size() == 4; }));
    EXPECT_EQ(childTexts(section(Section::tags)), (QStringList{"Alpha", "alpha", "beta", "work"}));
}

TEST_F(SidebarTest, PersistentIdentifiersNameRowsAndRestoreOnlyExpandableOnes) {
    const FilePath vault = addVault("vault", {{"My Notes/a.md", "#work\n"}});
    showOutline();
    ASSERT_TRUE(workspace->documentTabs().openFile(FilePath::fromPath(vault.path() + "/My Notes/a.md")));
    ASSERT_TRUE(workspace->documentTabs().newUntitledDocument());
    EXPECT_TRUE(refreshUntil([&] { return rootTexts().size() == 3; }));
    ASSERT_TRUE(workspace->documentTabs().activeDocumentID());
    const QString docID =
        workspace->documentTabs().activeDocumentID()->toString(QUuid::WithoutBraces).toUpper();
    ASSERT_EQ(docID.size(), 36);

    struct Case {
        QString identifier;
        QString text;  // the row it restores, "" for none
    };
    const Case cases[] = {
        {"section:TAGS", "TAGS"},
        {"section:tags", ""},
        {"location:" + vault.path(), "vault"},
        {"node:" + vault.path() + "/My Notes", "My Notes"},
        {"node:" + vault.path() + "/My Notes/", ""},
        {"node:" + vault.path() + "/My%20Notes", ""},
        {"tag:work", "work"},
        {"tag:Work", ""},
        {"recent:" + vault.path() + "/My Notes/a.md", ""},
        {"openDoc:" + docID, ""},
        {"bogus", ""},
    };
    for (const Case& c : cases) {
        const OutlineItem* item = coordinator->itemForPersistentID(c.identifier);
        EXPECT_EQ(item ? coordinator->model()->indexOf(item).data().toString() : QString(), c.text) << c.identifier.toStdString();
        if (item) EXPECT_EQ(Coordinator::persistentID(item), c.identifier);
    }
    // The rows' own identifiers.
    QStringList recents;
    const QModelIndex recentsIndex = section(Section::recents);
    for (int row = 0; row < coordinator->model()->rowCount(recentsIndex); ++row) {
        recents << Coordinator::persistentID(SidebarOutlineModel::itemAt(coordinator->model()->index(row, 0, recentsIndex)));
    }
    EXPECT_TRUE(recents.contains("openDoc:" + docID)) << recents.join(", ").toStdString();
    EXPECT_EQ(Coordinator::persistentID(SidebarOutlineModel::itemAt(indexOf("node:" + vault.path() + "/My Notes/a.md"))),
              "node:" + vault.path() + "/My Notes/a.md");
}

TEST_F(SidebarTest, OnlyRealChangesReloadTheOutline) {
    const FilePath vault = addVault("vault", {{"a.md", "a\n"}, {"b.md", "b\n"}});
    showOutline();
    ASSERT_TRUE(workspace->documentTabs().openFile(FilePath::fromPath(vault.path() + "/a.md")));
    ASSERT_TRUE(refreshUntil([&] { return selectedID() == "node:" + vault.path() + "/a.md"; }));
    ASSERT_TRUE(waitForPasses());
    coordinator->refreshIfNeeded();
    const quint64 start = published();

    // Typing changes nothing the outline shows.
    editor->type("a typed\n");
    coordinator->refreshIfNeeded();
    EXPECT_EQ(published(), start);

    // The save's folder event rebuilds the tree with the same content: no reload; the pass's revision: one.
    int treeRebuilds = 0;
    const qint64 revisionBefore = workspace->indexDriver().vaultIndexRevision();
    auto connection = QObject::connect(&workspace->locationList(), &LocationList::locationsChanged, [&] {
        ++treeRebuilds;
        const quint64 before = published();
        coordinator->refreshIfNeeded();
        if (workspace->indexDriver().vaultIndexRevision() == revisionBefore) EXPECT_EQ(published(), before);
    });
    ASSERT_TRUE(workspace->documentTabs().saveDocument(0, false));
    EXPECT_TRUE(waitUntil(
        [&] { return treeRebuilds > 0 && workspace->indexDriver().vaultIndexRevision() != revisionBefore; }));
    ASSERT_TRUE(waitForPasses());
    QObject::disconnect(connection);
    coordinator->refreshIfNeeded();
    coordinator->refreshIfNeeded();
    EXPECT_EQ(published(), start + 1);

    // A tree change of its own, caught before its pass ends: exactly one.
    connection = QObject::connect(&workspace->locationList(), &LocationList::locationsChanged, [&] {
        const quint64 before = published();
        coordinator->refreshIfNeeded();
        EXPECT_EQ(published(), before + 1);
        coordinator->refreshIfNeeded();
        EXPECT_EQ(published(), before + 1);
    });
    QSignalSpy trees(&workspace->locationList(), &LocationList::locationsChanged);
    write(vault.path() + "/c.md", "c\n");
    ASSERT_TRUE(trees.wait(5000));
    QObject::disconnect(connection);
    ASSERT_TRUE(waitForPasses());
    coordinator->refreshIfNeeded();

    // Switching the active document: exactly one.
    const quint64 beforeSwitch = published();
    ASSERT_TRUE(workspace->documentTabs().openFileInNewTab(FilePath::fromPath(vault.path() + "/b.md")));
    coordinator->refreshIfNeeded();
    const quint64 afterOpen = published();
    EXPECT_EQ(afterOpen, beforeSwitch + 1);
    ASSERT_TRUE(
        workspace->documentTabs().activateDocument(workspace->documentTabs().openDocuments().at(0).id));
    coordinator->refreshIfNeeded();
    coordinator->refreshIfNeeded();
    EXPECT_EQ(published(), afterOpen + 1);

    // The clear button shows only while there are recent files.
    EXPECT_TRUE(coordinator->showsClearRecentsButton());
    workspace->recents().clearRecents();
    coordinator->refreshIfNeeded();
    EXPECT_FALSE(coordinator->showsClearRecentsButton());
}

TEST_F(SidebarTest, ChangesDeepInATreeAreSeenWhileItsOtherFoldersKeepTheirHashes) {
    const FilePath vault = addVault("vault", {{"a/b/c/deep.md", "d\n"}, {"a/side.md", "s\n"}, {"other/o.md", "o\n"}});
    showOutline();
    ASSERT_TRUE(waitForPasses());
    coordinator->refreshIfNeeded();
    const QString root = vault.path();
    const auto shown = [&](const QString& path) { return indexOf("node:" + root + "/" + path).isValid(); };
    // Each change touches one folder deep down or a folder beside it; the others are shared with the tree
    // before, and every change is still seen, and nothing more once it has been.
    const std::vector<std::pair<const char*, std::function<void()>>> steps = {
        {"a note added three folders down", [&] { write(root + "/a/b/c/new.md", "n\n"); }},
        {"the same note renamed", [&] { QFile::rename(root + "/a/b/c/new.md", root + "/a/b/c/renamed.md"); }},
        {"a note beside the changed folder", [&] { write(root + "/other/p.md", "p\n"); }},
        {"the deep note removed again", [&] { QFile::remove(root + "/a/b/c/renamed.md"); }},
    };
    for (const auto& [step, change] : steps) {
        // Caught as the tree arrives, before its pass moves the index revision: the tree alone reloads.
        bool seen = false;
        const auto connection =
            QObject::connect(&workspace->locationList(), &LocationList::locationsChanged, [&] {
                if (std::exchange(seen, true)) return;
                const quint64 before = published();
                coordinator->refreshIfNeeded();
                EXPECT_EQ(published(), before + 1) << step;
            });
        change();
        EXPECT_TRUE(waitUntil([&] { return seen; })) << step;
        QObject::disconnect(connection);
        ASSERT_TRUE(waitForPasses());
        coordinator->refreshIfNeeded();
        const quint64 settled = published();
        coordinator->refreshIfNeeded();
        EXPECT_EQ(published(), settled) << step;
    }
    for (const char* path : {"a/b/c/deep.md", "a/side.md", "other/o.md", "other/p.md"}) EXPECT_TRUE(shown(path)) << path;
    for (const char* path : {"a/b/c/new.md", "a/b/c/renamed.md"}) EXPECT_FALSE(shown(path)) << path;
}

// The first load's tags are read in the background and land after it: TAGS then comes back as the stored
// expansion left it, and everything opens when nothing was stored.
TEST_F(SidebarTest, TheFirstLoadsTagsTakeTheStoredExpansion) {
    addVault("vault", {{"a.md", "#work\n"}});
    struct Case {
        const char* what;
        std::optional<QString> stored;
        bool expanded;
    };
    const Case cases[] = {
        {"nothing stored", std::nullopt, true},
        {"TAGS stored expanded", "[\"section:LOCATIONS\",\"section:TAGS\"]", true},
        {"TAGS left collapsed", "[\"section:LOCATIONS\",\"section:RECENTS\"]", false},
    };
    for (const Case& c : cases) {
        view.reset();
        tester.reset();
        coordinator.reset();
        if (c.stored) {
            preferences->setText(Coordinator::kExpansionKey, *c.stored);
        } else {
            preferences->remove(Coordinator::kExpansionKey);
        }
        showOutline();
        ASSERT_TRUE(refreshUntil([&] { return rootTexts() == QStringList{"LOCATIONS", "TAGS", "RECENTS"}; })) << c.what;
        EXPECT_EQ(view->isExpanded(section(Section::tags)), c.expanded) << c.what;
        EXPECT_TRUE(view->isExpanded(section(Section::locations))) << c.what;
    }
}

TEST_F(SidebarTest, TheExpansionIsStoredOncePerTurnAndRestoredWhenTreesArrive) {
    const FilePath vault = addVault("vault", {{"p/q/deep.md", "d\n"}, {"r/x.md", "x\n"}, {"top.md", "t\n"}});
    showOutline();
    // Nothing stored: everything expands, at every depth.
    EXPECT_TRUE(refreshUntil([&] { return indexOf("node:" + vault.path() + "/p/q").isValid(); }));
    for (const QString& id : {QString("section:LOCATIONS"), QString("section:RECENTS"), "location:" + vault.path(),
                              "node:" + vault.path() + "/p", "node:" + vault.path() + "/p/q", "node:" + vault.path() + "/r"}) {
        EXPECT_TRUE(view->isExpanded(indexOf(id))) << id.toStdString();
    }
    // One compact write after the turn in which the rows changed.
    view->collapse(indexOf("node:" + vault.path() + "/r"));
    QSignalSpy writes(preferences.get(), &Preferences::valueChanged);
    view->collapse(indexOf("node:" + vault.path() + "/p/q"));
    EXPECT_EQ(writes.count(), 0);
    QCoreApplication::processEvents();
    const std::optional<QString> stored = preferences->text(Coordinator::kExpansionKey);
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, "[\"section:LOCATIONS\",\"location:" + vault.path() + "\",\"node:" + vault.path() +
                           "/p\",\"section:RECENTS\"]");
    int keyWrites = 0;
    for (const auto& signal : writes) keyWrites += signal.at(0).toString() == Coordinator::kExpansionKey;
    EXPECT_EQ(keyWrites, 1);

    // The next launch restores exactly these rows once the tree, built in the background, arrives; an
    // identifier of a folder renamed meanwhile restores nothing and is not stored again.
    view.reset();
    tester.reset();
    coordinator.reset();
    preferences->setText(Coordinator::kExpansionKey,
                         "[\"section:LOCATIONS\",\"location:" + vault.path() + "\",\"node:" + vault.path() +
                             "/p\",\"node:" + vault.path() + "/gone\"]");
    relaunch();
    showOutline();
    EXPECT_TRUE(refreshUntil([&] { return indexOf("node:" + vault.path() + "/p").isValid(); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(view->isExpanded(indexOf("location:" + vault.path())));
    EXPECT_TRUE(view->isExpanded(indexOf("node:" + vault.path() + "/p")));
    EXPECT_FALSE(view->isExpanded(indexOf("node:" + vault.path() + "/p/q")));
    EXPECT_FALSE(view->isExpanded(indexOf("node:" + vault.path() + "/r")));
    EXPECT_FALSE(view->isExpanded(section(Section::recents)));
    view->expand(section(Section::recents));
    QCoreApplication::processEvents();
    EXPECT_EQ(*preferences->text(Coordinator::kExpansionKey),
              "[\"section:LOCATIONS\",\"location:" + vault.path() + "\",\"node:" + vault.path() +
                  "/p\",\"section:RECENTS\"]");
}

TEST_F(SidebarTest, ATrashedNoteLeavesRecentsAtOnceAndForGood) {
    const FilePath vault = addVault("vault", {{"a.md", "a\n"}, {"b.md", "b\n"}});
    const FilePath a = FilePath::fromPath(vault.path() + "/a.md");
    const FilePath b = FilePath::fromPath(vault.path() + "/b.md");
    showOutline();
    ASSERT_TRUE(workspace->documentTabs().openFile(a));
    ASSERT_TRUE(workspace->documentTabs().openFile(b));  // a stays recent, not open
    ASSERT_TRUE(refreshUntil([&] { return childTexts(section(Section::recents)) == QStringList({"b.md", "a.md"}); }));

    ASSERT_TRUE(workspace->fileOperations().trashItem(a));
    EXPECT_TRUE(refreshUntil([&] { return childTexts(section(Section::recents)) == QStringList{"b.md"}; }));
    EXPECT_EQ(workspace->recents().recentFiles(), QList<FilePath>{b})
        << "the quick switcher's recent rows follow";
    view.reset();
    coordinator.reset();
    relaunch();
    EXPECT_EQ(workspace->recents().recentFiles(), QList<FilePath>{b}) << "and so does the stored list";
}

// What a tooltip shows is the path as written: no entity, no markup, whatever the name holds.
TEST_F(SidebarTest, TooltipsShowPathsAsPlainText) {
    const QStringList names{"Q&A.md", "Tom \"&\" Jerry.md", "<b>bold.md", "a &amp; b.md"};
    std::map<QString, QByteArray> notes;
    for (const QString& name : names) notes[name] = "x\n";
    const FilePath vault = addVault("vault", notes);
    showOutline();
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const QString path = vault.path() + "/" + name;
        ASSERT_TRUE(refreshUntil([&] { return indexOf("node:" + path).isValid(); }));
        const QModelIndex row = indexOf("node:" + path);
        view->scrollTo(row);
        const QPoint at = centreOf(row);
        QHelpEvent help(QEvent::ToolTip, at, view->viewport()->mapToGlobal(at));
        QApplication::sendEvent(view->viewport(), &help);
        // As the tooltip's label renders its text: rich text when it looks like markup, else the characters.
        const auto shown = [] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* label = qobject_cast<QLabel*>(w);
                if (!label || w->objectName() != "qtooltip_label" || !w->isVisible()) continue;
                QTextDocument document;
                if (Qt::mightBeRichText(label->text())) document.setHtml(label->text());
                else document.setPlainText(label->text());
                return document.toPlainText();
            }
            return QString();
        };
        EXPECT_TRUE(waitUntil([&] { return shown() == path; }, 2000));
        EXPECT_EQ(shown(), path);
        QToolTip::hideText();
    }
}

}  // namespace
}  // namespace ombrel::test
