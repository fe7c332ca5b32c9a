// The record, the mirror of the active tab and its change signals.
#include "tests/app/workspace/WorkspaceFixture.h"

#include <QThreadPool>

#include <atomic>

namespace ombrel::test {
namespace {

class WorkspaceModelTest : public WorkspaceTest {};

TEST_F(WorkspaceModelTest, AFreshRecordIsEmpty) {
    EXPECT_TRUE(workspace->locations().isEmpty());
    EXPECT_TRUE(workspace->recentFiles().isEmpty());
    EXPECT_TRUE(workspace->openDocuments().isEmpty());
    EXPECT_FALSE(workspace->activeDocumentID());
    EXPECT_FALSE(workspace->currentFileURL());
    EXPECT_EQ(workspace->currentFileText(), "");
    EXPECT_FALSE(workspace->isDirty());
    EXPECT_EQ(workspace->currentViewMode(), ViewMode::edit);
    EXPECT_EQ(workspace->nextUntitledNumber(), 1);
    EXPECT_EQ(workspace->vaultIndexRevision(), 0);
    EXPECT_FALSE(workspace->isSidebarVisible());
    EXPECT_FALSE(workspace->showHiddenFiles());
    EXPECT_TRUE(workspace->vaultIndexes().empty());
}

TEST_F(WorkspaceModelTest, ViewModeRawValuesAndTitles) {
    EXPECT_EQ(rawValue(ViewMode::edit), "edit");
    EXPECT_EQ(viewModeFromRawValue("preview"), ViewMode::preview);
    EXPECT_FALSE(viewModeFromRawValue("Preview"));

    const struct {
        std::optional<FilePath> file;
        std::optional<qint64> number;
        const char* title;
    } cases[] = {
        {FilePath::fromPath("/n/Plan.md"), std::nullopt, "Plan.md"},
        {std::nullopt, std::nullopt, "Untitled"},
        {std::nullopt, 1, "Untitled"},
        {std::nullopt, 2, "Untitled 2"},
        {std::nullopt, 13, "Untitled 13"},
    };
    for (const auto& c : cases) {
        OpenDocument document{QUuid::createUuid(), c.file, "", "", c.number, ViewMode::edit};
        EXPECT_EQ(document.displayName(), c.title);
    }
}

TEST_F(WorkspaceModelTest, EqualValuesAreSilentAndCollectionsAlwaysNotify) {
    ASSERT_TRUE(workspace->newUntitledDocument());
    int dirtySignals = 0, textSignals = 0, tabSignals = 0;
    QObject::connect(workspace.get(), &WorkspaceManager::isDirtyChanged, [&] { ++dirtySignals; });
    QObject::connect(workspace.get(), &WorkspaceManager::currentFileTextChanged, [&] { ++textSignals; });
    QObject::connect(workspace.get(), &WorkspaceManager::openDocumentsChanged, [&] { ++tabSignals; });

    workspace->currentTextDidChange();  // isDirty stays false
    EXPECT_EQ(dirtySignals, 0);
    workspace->setCurrentFileText(QString::fromUtf8("caf\u00e9"));
    workspace->setCurrentFileText(QString::fromUtf8("cafe\u0301"));  // canonically the same text
    EXPECT_EQ(textSignals, 1);
    const int before = tabSignals;
    workspace->stashActiveDocument();  // one element replaced, even with the same values
    EXPECT_EQ(tabSignals, before + 1);
}

TEST_F(WorkspaceModelTest, StashFlushesTheEditorFirstThenCopiesTheMirror) {
    editor->typeWithoutHandOver("not handed over yet");
    workspace->stashActiveDocument();
    EXPECT_EQ(editor->flushes(), 0) << "no active tab: the editor is not asked";

    ASSERT_TRUE(workspace->newUntitledDocument());
    editor->typeWithoutHandOver("typed");
    workspace->setCurrentViewMode(ViewMode::preview);
    workspace->stashActiveDocument();
    EXPECT_EQ(tab(0).text, "typed");
    EXPECT_EQ(tab(0).viewMode, ViewMode::preview);
    EXPECT_EQ(workspace->currentFileText(), "typed");
}

TEST_F(WorkspaceModelTest, TheViewModeTravelsWithItsTab) {
    const FilePath a = writeNote("a.md", "A");
    ASSERT_TRUE(workspace->openFile(a));
    workspace->setCurrentViewMode(ViewMode::preview);
    ASSERT_TRUE(workspace->newUntitledDocument());
    EXPECT_EQ(workspace->currentViewMode(), ViewMode::edit);
    ASSERT_TRUE(workspace->activateDocument(tab(0).id));
    EXPECT_EQ(workspace->currentViewMode(), ViewMode::preview);
}

// Every change signal sees the operation's final state, never a mix of the old and the new tab.
TEST_F(WorkspaceModelTest, ObserversNeverSeeHalfFinishedOperations) {
    struct Snapshot {
        std::optional<QUuid> id;
        std::optional<FilePath> file;
        QString text, saved;
        bool dirty;
        bool operator==(const Snapshot&) const = default;
    };
    const auto snapshot = [&] {
        return Snapshot{workspace->activeDocumentID(), workspace->currentFileURL(), workspace->currentFileText(),
                        workspace->lastSavedText(), workspace->isDirty()};
    };
    QList<Snapshot> seen;
    const auto record = [&] { seen << snapshot(); };
    for (auto signal : {&WorkspaceManager::activeDocumentIDChanged, &WorkspaceManager::currentFileURLChanged,
                        &WorkspaceManager::currentFileTextChanged, &WorkspaceManager::lastSavedTextChanged,
                        &WorkspaceManager::isDirtyChanged, &WorkspaceManager::openDocumentsChanged}) {
        QObject::connect(workspace.get(), signal, workspace.get(), record, Qt::DirectConnection);
    }
    const FilePath a = writeNote("a.md", "A text");
    const FilePath b = writeNote("b.md", "B text");
    const std::function<void()> steps[] = {
        [&] { workspace->openFile(a); },
        [&] { workspace->newDocument("draft"); },
        [&] { workspace->openFileInNewTab(b); },
        [&] { workspace->activateDocument(tab(0).id); },
        [&] { workspace->removeDocument(tab(0).id); },
    };
    for (const auto& step : steps) {
        seen.clear();
        step();
        ASSERT_FALSE(seen.isEmpty());
        for (const Snapshot& s : seen) EXPECT_TRUE(s == snapshot());
    }
}

TEST_F(WorkspaceModelTest, FlushFromAnotherThreadReturnsAfterTheEditorRan) {
    ASSERT_TRUE(workspace->newUntitledDocument());
    std::atomic<bool> observerRan{false};
    std::atomic<bool> sawObserverAfterReturn{false};
    std::atomic<bool> workerDone{false};
    QObject::connect(workspace.get(), &WorkspaceManager::flushEditorBufferRequested, workspace.get(), [&] {
        EXPECT_EQ(QThread::currentThread(), workspace->thread());
        observerRan = true;
    }, Qt::DirectConnection);
    QThreadPool::globalInstance()->start([&] {
        workspace->flushEditorBuffer();
        sawObserverAfterReturn = observerRan.load();
        workerDone = true;
    });
    ASSERT_TRUE(waitUntil([&] { return workerDone.load(); }));
    EXPECT_TRUE(sawObserverAfterReturn);
}

}  // namespace
}  // namespace ombrel::test
