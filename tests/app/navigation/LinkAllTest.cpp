// "Link All" in an Auto-Link window bound to the workspace, on a real vault folder open in it: the notes are
// rewritten off the main thread while the window counts them, a note open in a tab gets its links through the
// tab, a failed write is logged with its cause and leaves its rows, and stopping the background work
// (quitting) mid-pass leaves every note whole, old or new.
#include "app/navigation/AutoLinkActions.h"
#include "app/platform/BackgroundWork.h"
#include "tests/app/navigation/IndexedVaults.h"
#include "tests/app/navigation/PanelTestSupport.h"

#include <QDir>
#include <QListView>
#include <QPushButton>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

namespace ombrel::test {
namespace {

// Note i of a vault of notes that each mention "Comet" and "Nova" (the index lists a note's first mention of
// a name), as written and once linked.
QString noteName(int i) {
    return QString("log%1.md").arg(i, 2, 10, QChar('0'));
}
QByteArray noteText(int i, bool linked) {
    const QByteArray comet = linked ? "[[Comet|comet]]" : "comet";
    const QByteArray nova = linked ? "[[Nova|nova]]" : "nova";
    return "# Entry " + QByteArray::number(i) + "\nthe " + comet + " came back\nnothing here\n" + nova +
           " again\r\n";
}

class LinkAllTest : public IndexedVaultTest {
  protected:
    // Opens the notes as a location and lists their mentions in an Auto-Link window bound to the workspace.
    void openVault(int count, const std::map<QString, QByteArray>& others = {}) {
        root = rootOf("vault");
        write(root + "/Comet.md", "# Comet\n");
        write(root + "/Nova.md", "# Nova\n");
        for (int i = 0; i < count; ++i) write(root + "/" + noteName(i), noteText(i, false));
        for (const auto& [name, bytes] : others) write(root + "/" + name, bytes);
        ASSERT_TRUE(workspace->locationList().addLocation(FilePath::fromPath(root)));
        ASSERT_TRUE(waitForPasses());
        view = std::make_unique<AutoLinkView>(state, autoLinkActions(*workspace));
        view->resize(520, 500);
        view->show();
        state.scan(workspace->locationList().vaultsInSidebarOrder());
        ASSERT_TRUE(waitUntil([&] { return !state.isScanning(); }));
    }
    FilePath pathOf(const QString& name) const { return FilePath::fromPath(root + "/" + name); }
    QByteArray bytesOf(const QString& name) const { return readBytes(pathOf(name)); }
    int linkedNotes(int count) const {
        int linked = 0;
        for (int i = 0; i < count; ++i) linked += bytesOf(noteName(i)) == noteText(i, true);
        return linked;
    }
    const OpenDocument& tabOf(const QString& name) const {
        for (const OpenDocument& document : workspace->documentTabs().openDocuments())
            if (document.fileURL == pathOf(name)) return document;
        ADD_FAILURE() << "no tab holds " << name.toStdString();
        return workspace->documentTabs().openDocuments().front();
    }
    bool waitForThePass() {
        return waitUntil([&] { return !state.isLinking(); }, 20000);
    }

    AutoLinkState state{background()};
    std::unique_ptr<AutoLinkView> view;
    QString root;
};

// The pass runs while the event loop turns: a call queued right after the press runs while it is under way,
// with at most the first notes written. The status line counts every note, and the pass ends as linking the
// rows one at a time would: every note linked, the list empty. A note another program changed after the scan
// keeps what that program wrote.
TEST_F(LinkAllTest, TheNotesAreRewrittenWhileTheWindowAnswersAndCountsThem) {
    constexpr int count = 12;
    openVault(count, {{"moved.md", "the comet\n"}});
    ASSERT_EQ(state.totalFound(), 2 * count + 1);
    write(root + "/moved.md", "a line before\nthe comet\n");  // the mention is no longer on the line listed

    QStringList progress;
    QObject::connect(&state, &AutoLinkState::linkingChanged, view.get(),
                     [&] { progress << view->statusText(); });
    std::optional<bool> linkingWhenTheCallRan;
    int linkedWhenTheCallRan = -1;
    view->linkAllButton()->click();
    QImage linkingShot;
    QTimer::singleShot(0, view.get(), [&] {
        linkingWhenTheCallRan = state.isLinking();
        linkedWhenTheCallRan = linkedNotes(count);
        linkingShot = shoot(*view);
    });
    ASSERT_TRUE(waitUntil([&] { return linkingWhenTheCallRan && !state.isLinking(); }, 20000));

    EXPECT_TRUE(*linkingWhenTheCallRan) << "the event loop turned while the pass ran";
    ASSERT_TRUE(linkingShot.save(QStringLiteral(OMBREL_NAVIGATION_ARTIFACT_DIR) + "/autolink-linking-light.png"));
    EXPECT_LT(linkedWhenTheCallRan, count) << "the press returned before the notes were written";
    QStringList expected;
    for (int done = 0; done <= count + 1; ++done)
        expected << QString("Linking %1 of %2 notes...").arg(done).arg(count + 1);
    expected << "0 unlinked mentions across 0 documents";
    EXPECT_EQ(progress, expected);

    EXPECT_EQ(linkedNotes(count), count);
    EXPECT_EQ(bytesOf("moved.md"), "a line before\nthe comet\n");
    EXPECT_EQ(view->content(), AutoLinkView::Content::allLinked);
    EXPECT_EQ(view->emptyText(), "All mentions are linked");
    EXPECT_EQ(view->reportShown(), "Linked 12 notes.") << "moved.md held nothing to link";
    EXPECT_EQ(view->list()->model()->rowCount(), 0);
    EXPECT_FALSE(view->linkAllButton()->isVisible());
}

// A note open in a tab with edits not yet saved (here still in the editor) is linked through its tab: the
// edits are kept and written with the links, and the tab is then saved. A tab that holds a note unchanged
// takes the linked text as its text and saved text.
TEST_F(LinkAllTest, ANoteOpenInATabGetsItsLinksThroughTheTab) {
    constexpr int count = 4;
    openVault(count);
    DocumentTabs& tabs = workspace->documentTabs();
    ASSERT_TRUE(tabs.openFile(pathOf(noteName(0))));
    ASSERT_TRUE(tabs.openFileInNewTab(pathOf(noteName(1))));
    editor->typeWithoutHandOver(QString::fromUtf8(noteText(1, false) + "typed, unsaved\n"));

    view->linkAllButton()->click();
    ASSERT_TRUE(waitForThePass());

    const QByteArray edited = noteText(1, true) + "typed, unsaved\n";
    EXPECT_EQ(bytesOf(noteName(1)), edited);
    EXPECT_EQ(tabs.currentFileText(), QString::fromUtf8(edited));
    EXPECT_FALSE(tabs.isDirty());
    EXPECT_EQ(tabOf(noteName(0)).text, QString::fromUtf8(noteText(0, true)));
    EXPECT_EQ(tabOf(noteName(0)).lastSavedText, QString::fromUtf8(noteText(0, true)));
    EXPECT_EQ(linkedNotes(count), count - 1) << "note 1 holds the typed line too";
}

// The links of a note with unsaved edits are made off the main thread in the text of that moment; what is
// typed meanwhile is never lost: the note is taken again, as it is then.
TEST_F(LinkAllTest, ANoteTypedIntoWhileItsLinksAreMadeIsTakenAgain) {
    openVault(0, {{"draft.md", "the comet\n"}});
    DocumentTabs& tabs = workspace->documentTabs();
    ASSERT_TRUE(tabs.openFile(pathOf("draft.md")));
    editor->typeWithoutHandOver("the comet\nfirst\n");

    view->linkAllButton()->click();  // the only note: its links are being made now
    editor->typeWithoutHandOver("the comet\nfirst\nsecond\n");
    ASSERT_TRUE(waitForThePass());

    EXPECT_EQ(bytesOf("draft.md"), "the [[Comet|comet]]\nfirst\nsecond\n");
    EXPECT_EQ(tabs.currentFileText(), "the [[Comet|comet]]\nfirst\nsecond\n");
    EXPECT_FALSE(tabs.isDirty());
}

// While a question is open (here about an untitled tab being closed), a note with unsaved edits is not
// written behind it: the pass links the other notes and waits for that one until the question is answered.
TEST_F(LinkAllTest, ANoteWithUnsavedEditsWaitsWhileAQuestionIsOpen) {
    constexpr int count = 5;
    const QByteArray draft = "# Draft\nthe nova\n";  // the only "Nova" row: its note comes last
    openVault(0, {{"draft.md", draft},
                  {"a.md", "a comet\n"},
                  {"b.md", "b comet\n"},
                  {"c.md", "c comet\n"},
                  {"d.md", "d comet\n"}});
    ASSERT_EQ(state.totalFound(), count);
    DocumentTabs& tabs = workspace->documentTabs();
    ASSERT_TRUE(tabs.newDocument("scratch"));
    const QUuid untitled = *tabs.activeDocumentID();
    ASSERT_TRUE(tabs.openFileInNewTab(pathOf("draft.md")));
    editor->typeWithoutHandOver(QString::fromUtf8(draft + "typed\n"));

    QByteArray draftDuringTheQuestion;
    bool linkingDuringTheQuestion = false;
    prompter->answers = {SaveChoice::cancel};
    prompter->whileAsking = [&] {
        ASSERT_TRUE(waitUntil([&] { return state.notesLinked() == count - 1; }));
        draftDuringTheQuestion = bytesOf("draft.md");
        linkingDuringTheQuestion = state.isLinking();
    };
    view->linkAllButton()->click();
    EXPECT_FALSE(tabs.closeDocument(untitled));
    ASSERT_EQ(prompter->asked.size(), 1);
    ASSERT_TRUE(waitForThePass());

    EXPECT_EQ(draftDuringTheQuestion, draft);
    EXPECT_TRUE(linkingDuringTheQuestion);
    EXPECT_EQ(bytesOf("a.md"), "a [[Comet|comet]]\n");
    EXPECT_EQ(bytesOf("draft.md"), "# Draft\nthe [[Nova|nova]]\ntyped\n");
    EXPECT_EQ(tabs.currentFileText(), "# Draft\nthe [[Nova|nova]]\ntyped\n");
    EXPECT_FALSE(tabs.isDirty());
}

// A note that cannot be written is logged with its name and the system's cause, its rows stay listed (the
// window never says it is linked) each with that cause, the window counts it, and the notes after it are linked.
TEST_F(LinkAllTest, AFailedWriteIsLoggedWithItsCauseItsRowsStayAndTheRestGoOn) {
    constexpr int count = 6;
    openVault(count, {{"locked.md", "the comet\n"}});
    ASSERT_EQ(::chmod(pathOf("locked.md").path().toLocal8Bit().constData(), 0444), 0);

    view->linkAllButton()->click();
    ASSERT_TRUE(waitForThePass());

    EXPECT_EQ(linkedNotes(count), count);
    EXPECT_EQ(bytesOf("locked.md"), "the comet\n");
    EXPECT_TRUE(logged("Failed to write backlink source: locked.md: Permission denied"))
        << logLines.join('\n').toStdString();
    EXPECT_EQ(view->content(), AutoLinkView::Content::results);
    EXPECT_EQ(view->statusText(), "1 unlinked mentions across 1 documents");
    EXPECT_EQ(view->reportShown(), "Linked 6 notes. 1 note could not be linked; its rows say why.");
    ASSERT_EQ(state.groups().size(), 1);
    const AutoLinkSuggestion& kept = state.groups()[0].suggestions.at(0);
    EXPECT_EQ(kept.sourcePath, "locked.md");
    const QModelIndex row = view->list()->model()->index(*view->rowOf(kept.id), 0);
    EXPECT_EQ(row.data().toString(), "locked");
    EXPECT_EQ(row.data(Qt::ToolTipRole).toString(), "Could not be written: Permission denied");
    ASSERT_TRUE(shoot(*view).save(QStringLiteral(OMBREL_NAVIGATION_ARTIFACT_DIR) + "/autolink-failed-light.png"));
}

// The index lists at most kMentionLimit mentions of a note: once a pass linked a name listed that often, the
// window says that a new scan finds more, and no longer that all mentions are linked; a new scan does.
TEST_F(LinkAllTest, ANameListedAtTheIndexLimitMakesTheWindowSayANewScanFindsMore) {
    constexpr int limit = int(LinkStore::kMentionLimit), count = limit + 3;
    std::map<QString, QByteArray> notes;
    for (int i = 0; i < count; ++i) notes[QString("sky%1.md").arg(i)] = "the comet\n";
    openVault(0, notes);
    ASSERT_EQ(state.totalFound(), limit);

    view->linkAllButton()->click();
    ASSERT_TRUE(waitForThePass());

    EXPECT_EQ(view->content(), AutoLinkView::Content::allLinked);
    EXPECT_EQ(view->emptyText(), "All listed mentions are linked");
    EXPECT_EQ(view->reportShown(),
              "Linked 20 notes. A new scan finds more: a scan lists at most 20 mentions of a note.");
    const auto vault = workspace->locationList().vaultsInSidebarOrder().front();
    const std::int64_t comet = vault->fileAtPath("Comet.md").value_or(IndexedFile{}).id;
    ASSERT_TRUE(waitUntil([&] { return vault->unlinkedMentions("Comet", comet).size() == count - limit; }, 10000));
    state.scan({vault});
    ASSERT_TRUE(waitUntil([&] { return !state.isScanning(); }));
    EXPECT_EQ(state.totalFound(), count - limit);
    EXPECT_EQ(view->reportShown(), "") << "the scan's rows are what the window tells of now";
}

// Quitting stops the background work: the pass ends between two notes, the note being written then is written
// whole, and every note holds its old text or its new one, with nothing left beside them.
TEST_F(LinkAllTest, StoppingTheBackgroundWorkMidPassLeavesEveryNoteWholeOldOrWholeNew) {
    constexpr int count = 16;
    openVault(count);
    const QStringList before = QDir(root).entryList(QDir::Files | QDir::Hidden);
    bool stopped = false;
    QObject::connect(&state, &AutoLinkState::linkingChanged, view.get(), [&] {
        if (state.notesLinked() != 3 || stopped) return;
        // Queued: by then the fourth note is with a worker.
        QTimer::singleShot(0, view.get(), [&] {
            background().stop();
            stopped = true;
        });
    });
    view->linkAllButton()->click();
    ASSERT_TRUE(waitUntil([&] { return stopped; }));

    int linked = 0;
    for (int i = 0; i < count; ++i) {
        const QByteArray bytes = bytesOf(noteName(i));
        EXPECT_TRUE(bytes == noteText(i, false) || bytes == noteText(i, true))
            << noteName(i).toStdString() << ": " << bytes.toStdString();
        linked += bytes == noteText(i, true);
    }
    EXPECT_GE(linked, 3);
    EXPECT_LE(linked, 4) << "the pass stopped with the note it was writing";
    EXPECT_EQ(QDir(root).entryList(QDir::Files | QDir::Hidden), before);
}

// A note under two names in the vault (a symbolic link, a hard link) is listed under each: it is written once, with
// the mention its first name listed, and counted under both names, as both now hold the link. The second name is
// not taken again: it would find its mention linked and count for nothing, or link a mention no row listed.
TEST_F(LinkAllTest, ANoteUnderTwoNamesIsWrittenOnceAndCountedUnderEach) {
    const struct {
        const char* link;
        std::function<bool(const QString& target, const QString& name)> make;
    } links[] = {
        {"a symbolic link", [](const QString& target, const QString& name) { return QFile::link(target, name); }},
        {"a hard link",
         [](const QString& target, const QString& name) {
             return ::link(target.toLocal8Bit().constData(), name.toLocal8Bit().constData()) == 0;
         }},
    };
    const struct {
        QByteArray text;
        QByteArray linked;
    } texts[] = {
        {"the comet\n", "the [[Comet|comet]]\n"},
        {"the comet, then the comet\n", "the [[Comet|comet]], then the comet\n"},
    };
    int round = 0;
    for (const auto& l : links) {
        for (const auto& t : texts) {
            SCOPED_TRACE(std::string(l.link) + ": " + t.text.toStdString());
            root = rootOf(QString("vault%1").arg(++round));
            write(root + "/Comet.md", "# Comet\n");
            write(root + "/a.md", t.text);
            ASSERT_TRUE(l.make(root + "/a.md", root + "/b.md"));
            ASSERT_TRUE(workspace->locationList().addLocation(FilePath::fromPath(root)));
            ASSERT_TRUE(waitForPasses());
            state.scan({workspace->locationList().vaultsInSidebarOrder().back()});
            ASSERT_TRUE(waitUntil([&] { return !state.isScanning(); }));
            ASSERT_EQ(state.totalFound(), 2) << "listed under each name";

            state.linkAll(autoLinkActions(*workspace).linkNotes);
            ASSERT_TRUE(waitForThePass());
            EXPECT_EQ(bytesOf("a.md"), t.linked);
            EXPECT_EQ(bytesOf("b.md"), t.linked);
            ASSERT_TRUE(state.lastReport());
            EXPECT_EQ(state.lastReport()->notesLinked, 2);
            EXPECT_EQ(state.totalFound(), 0);
        }
    }
}

}  // namespace
}  // namespace ombrel::test
