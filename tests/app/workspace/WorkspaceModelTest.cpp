// The record, the mirror of the active tab and its change signals.
#include "tests/app/workspace/WorkspaceFixture.h"

#include <QThreadPool>

#include <atomic>

namespace ombrel::test {
namespace {

class WorkspaceModelTest : public WorkspaceTest {};

// The private HOME holds no earlier preferences, so these are the defaults before anything is
// restored.
TEST_F(WorkspaceModelTest, AFreshRecordIsEmpty) {
    EXPECT_TRUE(workspace->locationList().locations().isEmpty());
    EXPECT_TRUE(workspace->recents().recentFiles().isEmpty());
    EXPECT_TRUE(workspace->documentTabs().openDocuments().isEmpty());
    EXPECT_FALSE(workspace->documentTabs().activeDocumentID());
    EXPECT_FALSE(workspace->documentTabs().currentFileURL());
    EXPECT_EQ(workspace->documentTabs().currentFileText(), "");
    EXPECT_FALSE(workspace->documentTabs().isDirty());
    EXPECT_EQ(workspace->documentTabs().currentViewMode(), ViewMode::edit);
    EXPECT_EQ(workspace->documentTabs().nextUntitledNumber(), 1);
    EXPECT_EQ(workspace->indexDriver().vaultIndexRevision(), 0);
    EXPECT_FALSE(workspace->locationList().isSidebarVisible());
    EXPECT_FALSE(workspace->locationList().showHiddenFiles());
    EXPECT_TRUE(workspace->indexDriver().vaultIndexes().empty());
}

TEST_F(WorkspaceModelTest, ViewModeRawValuesAndTitles) {
    EXPECT_EQ(rawValue(ViewMode::edit), "edit");
    EXPECT_EQ(viewModeFromRawValue("preview"), ViewMode::preview);
    // Raw values are matched with their case, so an unknown spelling gives no mode instead of a
    // default.
    EXPECT_FALSE(viewModeFromRawValue("Preview"));

    // A file name wins over a number. Without a file, number 1 and no number both read "Untitled",
    // and the number shows from 2 on.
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
    // The tab is made before the signals are connected, so its own changes are not in the counts.
    ASSERT_TRUE(workspace->documentTabs().newUntitledDocument());
    int dirtySignals = 0, textSignals = 0, tabSignals = 0;
    QObject::connect(&workspace->documentTabs(), &DocumentTabs::isDirtyChanged, [&] { ++dirtySignals; });
    QObject::connect(&workspace->documentTabs(), &DocumentTabs::currentFileTextChanged,
                     [&] { ++textSignals; });
    QObject::connect(&workspace->documentTabs(), &DocumentTabs::openDocumentsChanged, [&] { ++tabSignals; });

    workspace->documentTabs().currentTextDidChange();  // isDirty stays false
    EXPECT_EQ(dirtySignals, 0);
    // The first form has 4 characters and the second 5, with the accent as a separate combining
    // mark. A plain QString comparison would call them different and signal twice; one signal
    // shows that the setter compares canonically.
    workspace->documentTabs().setCurrentFileText(QString::fromUtf8("caf\u00e9"));
    workspace->documentTabs().setCurrentFileText(
        QString::fromUtf8("cafe\u0301"));  // canonically the same text
    EXPECT_EQ(textSignals, 1);
    // Only the stash is measured, whatever the calls above added to the count.
    const int before = tabSignals;
    workspace->documentTabs().stashActiveDocument();  // one element replaced, even with the same values
    EXPECT_EQ(tabSignals, before + 1);
}

TEST_F(WorkspaceModelTest, StashFlushesTheEditorFirstThenCopiesTheMirror) {
    editor->typeWithoutHandOver("not handed over yet");
    workspace->documentTabs().stashActiveDocument();
    EXPECT_EQ(editor->flushes(), 0) << "no active tab: the editor is not asked";

    ASSERT_TRUE(workspace->documentTabs().newUntitledDocument());
    // Replaces the text left pending from the first half of the test.
    editor->typeWithoutHandOver("typed");
    workspace->documentTabs().setCurrentViewMode(ViewMode::preview);
    // The flush makes the fake editor write "typed" into the mirror, and only then is the mirror
    // copied to the tab. In the other order the tab would keep its empty text.
    workspace->documentTabs().stashActiveDocument();
    EXPECT_EQ(tab(0).text, "typed");
    EXPECT_EQ(tab(0).viewMode, ViewMode::preview);
    EXPECT_EQ(workspace->documentTabs().currentFileText(), "typed");
}

TEST_F(WorkspaceModelTest, TheViewModeTravelsWithItsTab) {
    const FilePath a = writeNote("a.md", "A");
    ASSERT_TRUE(workspace->documentTabs().openFile(a));
    workspace->documentTabs().setCurrentViewMode(ViewMode::preview);
    // The new tab starts in edit mode rather than taking over the preview mode of the tab it
    // leaves.
    ASSERT_TRUE(workspace->documentTabs().newUntitledDocument());
    EXPECT_EQ(workspace->documentTabs().currentViewMode(), ViewMode::edit);
    // The mode was kept in the first tab's record when the untitled tab took over, and activation
    // brings it back.
    ASSERT_TRUE(workspace->documentTabs().activateDocument(tab(0).id));
    EXPECT_EQ(workspace->documentTabs().currentViewMode(), ViewMode::preview);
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
    // Reads the fields through the public getters, just as an observer would from inside a signal.
    const auto snapshot = [&] {
        return Snapshot{workspace->documentTabs().activeDocumentID(),
                        workspace->documentTabs().currentFileURL(),
                        workspace->documentTabs().currentFileText(),
                        workspace->documentTabs().lastSavedText(), workspace->documentTabs().isDirty()};
    };
    QList<Snapshot> seen;
    const auto record = [&] { seen << snapshot(); };
    // These signals share one member pointer type, which lets a single loop connect them.
    for (auto signal : {&DocumentTabs::activeDocumentIDChanged, &DocumentTabs::currentFileURLChanged,
                        &DocumentTabs::currentFileTextChanged, &DocumentTabs::lastSavedTextChanged,
                        &DocumentTabs::isDirtyChanged, &DocumentTabs::openDocumentsChanged}) {
        // Direct, so the snapshot is taken inside the emit. A queued call would run after the
        // operation and could not catch a half-finished state.
        QObject::connect(&workspace->documentTabs(), signal, workspace.get(), record, Qt::DirectConnection);
    }
    const FilePath a = writeNote("a.md", "A text");
    const FilePath b = writeNote("b.md", "B text");
    // The steps build on one another, and each tab(0) is looked up when its step runs. The last
    // one removes the tab just activated, so the active document has to change along with the
    // list.
    const std::function<void()> steps[] = {
        [&] { workspace->documentTabs().openFile(a); },
        [&] { workspace->documentTabs().newDocument("draft"); },
        [&] { workspace->documentTabs().openFileInNewTab(b); },
        [&] { workspace->documentTabs().activateDocument(tab(0).id); },
        [&] { workspace->documentTabs().removeDocument(tab(0).id); },
    };
    for (const auto& step : steps) {
        seen.clear();
        step();
        // Without this check a step that signals nothing would pass, as the loop below would have
        // nothing to compare.
        ASSERT_FALSE(seen.isEmpty());
        // The step has returned, so snapshot() now gives the final state, and each state seen
        // during the step must equal it.
        for (const Snapshot& s : seen) EXPECT_TRUE(s == snapshot());
    }
}

TEST_F(WorkspaceModelTest, FlushFromAnotherThreadReturnsAfterTheEditorRan) {
    ASSERT_TRUE(workspace->documentTabs().newUntitledDocument());
    std::atomic<bool> observerRan{false};
    std::atomic<bool> sawObserverAfterReturn{false};
    std::atomic<bool> workerDone{false};
    // A direct connection runs in the thread that emits. The check inside therefore shows that the
    // request was moved to the workspace's thread before the signal went out.
    QObject::connect(
        &workspace->documentTabs(), &DocumentTabs::flushEditorBufferRequested, workspace.get(),
        [&] {
            EXPECT_EQ(QThread::currentThread(), workspace->thread());
            observerRan = true;
        },
        Qt::DirectConnection);
    QThreadPool::globalInstance()->start([&] {
        workspace->documentTabs().flushEditorBuffer();
        // Read straight after the call returns: true only if the flush waited for the observer
        // instead of merely posting the request.
        sawObserverAfterReturn = observerRan.load();
        // Set last, so once the main thread sees it the result above is already stored.
        workerDone = true;
    });
    // The wait must process events, because the worker's flush needs this thread to run the
    // observer. Blocking here without an event loop would leave both threads waiting for each
    // other.
    ASSERT_TRUE(waitUntil([&] { return workerDone.load(); }));
    EXPECT_TRUE(sawObserverAfterReturn);
}

}  // namespace
}  // namespace ombrel::test
