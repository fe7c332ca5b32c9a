// Opening files, untitled documents, switching and removing tabs, reading the newest text of a note.
#include "tests/app/workspace/WorkspaceFixture.h"

namespace ombrel::test {
namespace {

class DocumentsTest : public WorkspaceTest {};

TEST_F(DocumentsTest, OpeningWithNoTabAddsOneAndRemembersTheFile) {
    const FilePath a = writeNote("a.md", "# A\n");
    ASSERT_TRUE(workspace->openFile(a));
    ASSERT_EQ(workspace->openDocuments().size(), 1);
    EXPECT_EQ(tab(0).fileURL, a);
    EXPECT_EQ(tab(0).viewMode, ViewMode::edit);
    EXPECT_FALSE(tab(0).untitledNumber);
    EXPECT_EQ(workspace->activeDocumentID(), tab(0).id);
    EXPECT_EQ(workspace->currentFileURL(), a);
    EXPECT_EQ(workspace->currentFileText(), "# A\n");
    EXPECT_EQ(workspace->lastSavedText(), "# A\n");
    EXPECT_FALSE(workspace->isDirty());
    EXPECT_EQ(workspace->recentFiles(), QList<FilePath>{a});
    EXPECT_TRUE(preferences->bytes(WorkspaceManager::kLastOpenFileKey));
    EXPECT_TRUE(logged("Opened file: a.md"));
    EXPECT_EQ(shell->broughtToFront, 0) << "brought to the front only after the current work";
    EXPECT_TRUE(waitUntil([&] { return shell->broughtToFront == 1; }));
}

TEST_F(DocumentsTest, AFileOpenInABackgroundTabIsOnlySwitchedTo) {
    const FilePath a = writeNote("a.md", "A");
    const FilePath b = writeNote("b.md", "B");
    ASSERT_TRUE(workspace->openFile(a));
    ASSERT_TRUE(workspace->openFileInNewTab(b));
    ASSERT_TRUE(waitUntil([&] { return shell->broughtToFront == 2; }));
    const auto recents = workspace->recentFiles();
    logLines.clear();

    // Another spelling of the same path finds the same tab.
    ASSERT_TRUE(workspace->openFile(FilePath::fromPath(notesFolder + "/./a.md/")));
    EXPECT_EQ(workspace->activeDocumentID(), tab(0).id);
    EXPECT_EQ(workspace->currentFileText(), "A");
    EXPECT_EQ(workspace->openDocuments().size(), 2);
    EXPECT_EQ(workspace->recentFiles(), recents);
    EXPECT_TRUE(logLines.isEmpty());
    QCoreApplication::processEvents();
    EXPECT_EQ(shell->broughtToFront, 2);
}

TEST_F(DocumentsTest, FilesThatAreNotUtf8AreNotOpened) {
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {{"bad.md", QByteArray("ab\xff\xfe")},  // Latin-1 bytes
                 {"cut.md", QByteArray("ab\xe2\x82")}};  // ends inside a character
    const FilePath good = writeNote("good.md", "fine");
    ASSERT_TRUE(workspace->openFile(good));
    for (const auto& c : cases) {
        const FilePath file = writeNote(c.name, c.bytes);
        EXPECT_FALSE(workspace->openFile(file));
        EXPECT_FALSE(workspace->openFileInNewTab(file));
        EXPECT_TRUE(logged(QString("Failed to read file: ") + c.name));
        EXPECT_EQ(workspace->openDocuments().size(), 1);
        EXPECT_EQ(workspace->currentFileURL(), good);
    }
    EXPECT_FALSE(workspace->openFile(notePath("missing.md")));
    EXPECT_EQ(workspace->recentFiles(), QList<FilePath>{good});
}

TEST_F(DocumentsTest, OpeningOverACleanFileTabReplacesItInPlace) {
    const FilePath a = writeNote("a.md", "A");
    const FilePath b = writeNote("b.md", "B");
    ASSERT_TRUE(workspace->openFile(a));
    workspace->setCurrentViewMode(ViewMode::preview);
    const QUuid id = tab(0).id;
    ASSERT_TRUE(workspace->openFile(b));
    ASSERT_EQ(workspace->openDocuments().size(), 1);
    EXPECT_EQ(tab(0).id, id);
    EXPECT_EQ(tab(0).fileURL, b);
    EXPECT_EQ(tab(0).viewMode, ViewMode::preview);
    EXPECT_EQ(workspace->currentViewMode(), ViewMode::preview);
    EXPECT_EQ(workspace->currentFileText(), "B");
    EXPECT_EQ(workspace->recentFiles(), (QList<FilePath>{b, a}));
    EXPECT_TRUE(prompter->asked.isEmpty());
}

TEST_F(DocumentsTest, OpeningOverAnEmptyUntitledTabAsksNothing) {
    const FilePath a = writeNote("a.md", "A");
    ASSERT_TRUE(workspace->newUntitledDocument());
    ASSERT_TRUE(workspace->openFile(a));
    EXPECT_EQ(tabTitles(), QStringList{"a.md"});
    EXPECT_FALSE(tab(0).untitledNumber);
    EXPECT_TRUE(prompter->asked.isEmpty());
}

TEST_F(DocumentsTest, OpeningOverADirtyUntitledTabAsksFirst) {
    const FilePath a = writeNote("a.md", "A");
    const FilePath saved = notePath("draft.md");
    const struct {
        SaveChoice answer;
        std::optional<FilePath> panelChoice;
        bool opened;
    } cases[] = {
        {SaveChoice::cancel, std::nullopt, false},
        {SaveChoice::save, std::nullopt, false},  // panel cancelled
        {SaveChoice::dontSave, std::nullopt, true},
        {SaveChoice::save, saved, true},
    };
    for (const auto& c : cases) {
        workspace->removeDocument(workspace->activeDocumentID().value_or(QUuid()));
        ASSERT_TRUE(workspace->newUntitledDocument());
        editor->typeWithoutHandOver("draft text");
        prompter->answers = {c.answer};
        if (c.answer == SaveChoice::save) savePanel->choices = {c.panelChoice};
        const QString title = tab(0).displayName();

        EXPECT_EQ(workspace->openFile(a), c.opened);
        ASSERT_EQ(workspace->openDocuments().size(), 1);
        EXPECT_EQ(prompter->asked.last().message, "Do you want to save changes to \"" + title + "\"?");
        if (c.opened) {
            EXPECT_EQ(tab(0).fileURL, a);
            EXPECT_EQ(workspace->currentFileText(), "A");
        } else {
            EXPECT_TRUE(tab(0).isUntitled());
            EXPECT_EQ(tab(0).text, "draft text") << "the untitled text stays";
            EXPECT_TRUE(workspace->isDirty());
        }
    }
    EXPECT_EQ(readBytes(saved), "draft text") << "saved before the tab was replaced";
}

TEST_F(DocumentsTest, UntitledNumbersAreNeverReused) {
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(workspace->newUntitledDocument());
    EXPECT_EQ(tabTitles(), (QStringList{"Untitled", "Untitled 2", "Untitled 3"}));
    EXPECT_TRUE(logged("Created untitled document: Untitled 3"));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(workspace->closeDocument(tab(0).id));
    ASSERT_TRUE(workspace->newUntitledDocument());
    EXPECT_EQ(tabTitles(), QStringList{"Untitled 4"});
    EXPECT_EQ(workspace->nextUntitledNumber(), 5);
}

TEST_F(DocumentsTest, NewDocumentWithContentIsDirtyUnlessEmpty) {
    ASSERT_TRUE(workspace->newDocument("# Sample"));
    EXPECT_TRUE(workspace->isDirty());
    EXPECT_EQ(workspace->currentFileText(), "# Sample");
    EXPECT_EQ(workspace->lastSavedText(), "");
    EXPECT_TRUE(logged("Created document with content: Untitled"));
    ASSERT_TRUE(workspace->newDocument(""));
    EXPECT_FALSE(workspace->isDirty());
}

TEST_F(DocumentsTest, NextAndPreviousWrapAround) {
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(workspace->newUntitledDocument());
    workspace->selectNextDocument();
    EXPECT_EQ(workspace->activeDocumentID(), tab(0).id);
    workspace->selectPreviousDocument();
    workspace->selectPreviousDocument();
    EXPECT_EQ(workspace->activeDocumentID(), tab(1).id);

    workspace->removeDocument(tab(0).id);
    workspace->removeDocument(tab(0).id);
    const auto only = workspace->activeDocumentID();
    workspace->selectNextDocument();
    workspace->selectPreviousDocument();
    EXPECT_EQ(workspace->activeDocumentID(), only);
    EXPECT_FALSE(workspace->activateDocument(QUuid::createUuid()));
}

TEST_F(DocumentsTest, RemovingTheActiveTabActivatesItsNeighbour) {
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(workspace->newUntitledDocument());
    ASSERT_TRUE(workspace->activateDocument(tab(1).id));
    workspace->removeDocument(tab(1).id);  // middle: the following one
    EXPECT_EQ(tabTitles(), (QStringList{"Untitled", "Untitled 3"}));
    EXPECT_EQ(workspace->activeDocumentID(), tab(1).id);
    workspace->removeDocument(tab(1).id);  // last: the new last one
    EXPECT_EQ(workspace->activeDocumentID(), tab(0).id);

    workspace->setCurrentViewMode(ViewMode::preview);
    editor->type("unsaved");
    workspace->removeDocument(tab(0).id);  // the only one: the empty state, mode kept
    EXPECT_TRUE(workspace->openDocuments().isEmpty());
    EXPECT_FALSE(workspace->activeDocumentID());
    EXPECT_FALSE(workspace->currentFileURL());
    EXPECT_EQ(workspace->currentFileText(), "");
    EXPECT_FALSE(workspace->isDirty());
    EXPECT_EQ(workspace->currentViewMode(), ViewMode::preview);
    workspace->removeDocument(QUuid::createUuid());
}

TEST_F(DocumentsTest, RemovingAnInactiveTabLeavesTheMirror) {
    const FilePath a = writeNote("a.md", "A");
    ASSERT_TRUE(workspace->newUntitledDocument());
    ASSERT_TRUE(workspace->openFileInNewTab(a));
    EXPECT_TRUE(logged("Opened file in new tab: a.md"));
    workspace->removeDocument(tab(0).id);
    EXPECT_EQ(workspace->currentFileURL(), a);
    EXPECT_EQ(workspace->activeDocumentID(), tab(0).id);
}

TEST_F(DocumentsTest, ReadFileGivesTheNewestText) {
    const FilePath a = writeNote("a.md", "A on disk");
    const FilePath b = writeNote("b.md", "B on disk");
    const FilePath c = writeNote("c.md", "C on disk");
    ASSERT_TRUE(workspace->openFile(a));
    editor->type("A typed");
    ASSERT_TRUE(workspace->openFileInNewTab(b));
    editor->type("B typed");
    EXPECT_EQ(workspace->readFile(b), "B typed") << "the mirror, even though the disk differs";
    writeNote("a.md", "A changed elsewhere");
    EXPECT_EQ(workspace->readFile(a), "A typed") << "the other tab's text";
    EXPECT_EQ(workspace->readFile(c), "C on disk");
    EXPECT_FALSE(workspace->readFile(notePath("missing.md")));
}

TEST_F(DocumentsTest, ANoteKeepsItsBytesThroughEditAndSave) {
    const QByteArray original("\xEF\xBB\xBF# Title\r\nline\r\n");
    const FilePath a = writeNote("a.md", original);
    ASSERT_TRUE(workspace->openFile(a));
    editor->type(workspace->currentFileText() + "more\r\n");
    ASSERT_TRUE(workspace->flushPendingAutosave());
    EXPECT_EQ(readBytes(a), original + "more\r\n");
}

}  // namespace
}  // namespace ombrel::test
