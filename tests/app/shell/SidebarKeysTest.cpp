// The sidebar's keyboard in the real main window, on the real editor and real notes: a row chosen with a click or
// a key opens its note and leaves the keyboard in the sidebar, so keys typed next never reach a note; Return on a
// note's row and Tab hand the keyboard on to the shown document.
#include "app/editor/EditApprovalQueue.h"
#include "app/editor/EditorView.h"
#include "app/editor/ProposalReview.h"
#include "app/platform/CoreConversions.h"
#include "app/navigation/FileExplorerOutlineCoordinator.h"
#include "app/navigation/FlatSectionOutlineView.h"
#include "app/shell/DocumentArea.h"
#include "app/shell/SidebarViewController.h"
#include "tests/app/shell/ShellFixture.h"
#include "tests/app/support/EventTurns.h"
#include "tests/app/support/FakeSpellChecker.h"
#include "core/index/VaultIndex.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTest>

// Readable failures.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace ombrel::test {
namespace {

// The widget with the keyboard, by class and name.
QString keyboardHolder() {
    const QWidget* w = QApplication::focusWidget();
    return w ? QString::fromLatin1(w->metaObject()->className()) + " " + w->objectName() : QString("none");
}

using FileExplorerOutlineView::Coordinator;

const std::map<QString, QByteArray> kNotes{
    {"s1.md", "one\n"}, {"s2.md", "two\n"}, {"s3.md", "three\n"}, {"s4.md", "four\n"}};

class SidebarKeysTest : public ShellTest {
protected:
    SidebarKeysTest() {
        adjustServices = [this](ShellServices& s) {
            s.documentViews = makeStandInDocumentViews();
            EditorView::registerWith(*s.documentViews,
                                     EditorServices{spellChecker, nullptr, approvalQueue, completion.get()});
        };
        for (const auto& [name, bytes] : kNotes) writeNote(name, bytes);
        EXPECT_TRUE(workspace->locationList().addLocation(FilePath::fromPath(notesFolder)));
        EXPECT_TRUE(waitForPasses());
        workspace->locationList().setSidebarVisible(true);
        launch();
        MainWindow* window = shownMainWindow();
        window->activateWindow();
        EXPECT_TRUE(waitUntil([window] { return window->isActiveWindow(); }));
        sidebar = window->findChild<SidebarViewController*>();
        EXPECT_TRUE(waitUntil([this] { return row("s4.md").isValid(); }));
    }

    FlatSectionOutlineView* outline() const { return sidebar->outline(); }
    Coordinator* coordinator() const { return sidebar->coordinator(); }
    DocumentTabs& tabs() const { return workspace->documentTabs(); }
    QPlainTextEdit* text() const {
        auto* area = delegate->mainWindow()->findChild<DocumentArea*>();
        return area ? area->editor()->findChild<QPlainTextEdit*>() : nullptr;
    }
    QModelIndex row(const QString& note) const {
        return coordinator()->model()->indexOf(coordinator()->itemForPersistentID("node:" + notePath(note).path()));
    }
    QString shownNote() const {
        return tabs().currentFileURL() ? tabs().currentFileURL()->fileName() : QString("<none>");
    }

    // What the user does, delivered where the desktop delivers it.
    void click(const QString& note, Qt::KeyboardModifiers modifiers = {}) {
        outline()->scrollTo(row(note));
        QTest::mouseClick(outline()->viewport(), Qt::LeftButton, modifiers, outline()->visualRect(row(note)).center());
    }
    static void key(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    }
    // The sidebar has refreshed, and every call queued so far (a view taking the keyboard, say) has run.
    void settle() {
        coordinator()->refreshIfNeeded();
        EXPECT_TRUE(waitForEventsPostedSoFar());
    }

    // No tab and no recent note.
    void startOver() {
        while (!tabs().openDocuments().isEmpty()) ASSERT_TRUE(tabs().closeDocument(tabs().openDocuments().front().id));
        workspace->recents().clearRecents();
        settle();
    }

    // No note holds anything but its own text: not on disk, not in a tab, not in the editor.
    void expectEveryNoteAsWritten(const std::string& when) {
        tabs().flushEditorBuffer();
        for (const auto& [name, bytes] : kNotes)
            EXPECT_EQ(readBytes(notePath(name)), bytes) << when << ": " << name.toStdString();
        for (const OpenDocument& document : tabs().openDocuments()) {
            const QString held = document.id == tabs().activeDocumentID() ? tabs().currentFileText() : document.text;
            EXPECT_EQ(held.toUtf8(), kNotes.at(document.fileURL->fileName())) << when;
        }
        if (text() && text()->isVisible()) EXPECT_EQ(text()->toPlainText().toUtf8(), kNotes.at(shownNote())) << when;
    }

    std::shared_ptr<FakeSpellChecker> spellChecker = std::make_shared<FakeSpellChecker>();
    std::shared_ptr<EditApprovalQueue> approvalQueue = std::make_shared<EditApprovalQueue>();
    SidebarViewController* sidebar = nullptr;
};

TEST_F(SidebarKeysTest, ARowChosenWithAClickOrAKeyOpensItsNoteAndKeepsTheKeyboard) {
    const struct {
        const char* gesture;
        std::function<void()> before;  // the tabs open beforehand
        std::function<void()> act;
        const char* shown;
        qsizetype tabCount;
    } cases[] = {
        {"a click with no note open", [] {}, [&] { click("s1.md"); }, "s1.md", 1},
        {"a click on a note open in another tab",
         [&] {
             tabs().openFile(notePath("s2.md"));
             tabs().openFileInNewTab(notePath("s1.md"));
         },
         [&] { click("s2.md"); }, "s2.md", 2},
        {"Down onto a note open in another tab",
         [&] {
             tabs().openFile(notePath("s2.md"));
             tabs().openFileInNewTab(notePath("s3.md"));
         },
         [&] {
             click("s1.md");
             key(Qt::Key_Down);
         },
         "s2.md", 2},
        {"a Ctrl+click, which opens a new tab", [&] { tabs().openFile(notePath("s1.md")); },
         [&] { click("s2.md", Qt::ControlModifier); }, "s2.md", 2},
        // The last row is a recent note that is not open: Ctrl held on a key is no Ctrl+click.
        {"Ctrl+End",
         [&] {
             tabs().openFile(notePath("s4.md"));
             tabs().openFile(notePath("s1.md"));
         },
         [&] {
             click("s1.md");
             key(Qt::Key_End, Qt::ControlModifier);
         },
         "s4.md", 1},
    };
    for (const auto& c : cases) {
        startOver();
        c.before();
        settle();
        c.act();
        settle();
        EXPECT_EQ(shownNote(), c.shown) << c.gesture;
        EXPECT_EQ(tabs().openDocuments().size(), c.tabCount) << c.gesture;
        EXPECT_EQ(keyboardHolder(), "ombrel::FlatSectionOutlineView sidebarOutline") << c.gesture;
        // Letters no row starts with: the keyboard search finds nothing, and no note takes them.
        QTest::keyClicks(QApplication::focusWidget(), "Z6");
        settle();
        EXPECT_EQ(keyboardHolder(), "ombrel::FlatSectionOutlineView sidebarOutline") << c.gesture;
        EXPECT_EQ(shownNote(), c.shown) << c.gesture;
        expectEveryNoteAsWritten(c.gesture);
    }
}

TEST_F(SidebarKeysTest, ReturnOnANotesRowAndTabHandTheKeyboardToTheShownNote) {
    const struct {
        const char* gesture;
        std::function<void()> act;
        const char* shown;
    } cases[] = {
        {"Return on the row reached with Down",
         [&] {
             click("s1.md");
             key(Qt::Key_Down);
             key(Qt::Key_Return);
         },
         "s2.md"},
        {"Tab", [&] {
             click("s3.md");
             key(Qt::Key_Tab);
         },
         "s3.md"},
    };
    for (const auto& c : cases) {
        startOver();
        tabs().openFile(notePath("s4.md"));
        settle();
        c.act();
        settle();
        EXPECT_EQ(shownNote(), c.shown) << c.gesture;
        ASSERT_TRUE(text()) << c.gesture;
        EXPECT_EQ(keyboardHolder(), "ombrel::ParvaneTextView editor") << c.gesture;
        EXPECT_EQ(text()->toPlainText().toUtf8(), kNotes.at(c.shown)) << c.gesture;
    }
}

// Down and Up on the tabs' rows in RECENTS switch tabs and stay on those rows: the active note's row in the tree
// does not take the selection back, so the next arrow goes on from where the user is.
TEST_F(SidebarKeysTest, ArrowsOnTheTabRowsGoOnThroughTheTabs) {
    for (const char* note : {"s1.md", "s2.md", "s3.md"}) tabs().openFileInNewTab(notePath(note));
    settle();
    const QModelIndex recents =
        coordinator()->model()->indexOf(coordinator()->sectionItem(FileExplorerOutlineView::Section::recents));
    const QModelIndex first = coordinator()->model()->index(0, 0, recents);
    outline()->scrollTo(first);
    QTest::mouseClick(outline()->viewport(), Qt::LeftButton, {}, outline()->visualRect(first).center());
    settle();
    QStringList shown{shownNote()};
    for (Qt::Key arrow : {Qt::Key_Down, Qt::Key_Down, Qt::Key_Up}) {
        key(arrow);
        settle();
        shown << shownNote();
    }
    EXPECT_EQ(shown, (QStringList{"s1.md", "s2.md", "s3.md", "s2.md"}));
    EXPECT_EQ(tabs().openDocuments().size(), 3);
    EXPECT_EQ(keyboardHolder(), "ombrel::FlatSectionOutlineView sidebarOutline");
    expectEveryNoteAsWritten("after the arrows");
}

// A note with a pending proposal opened from the sidebar shows its review, whose keys decide it at once, wherever
// the keyboard went: a click leaves it in the sidebar, Return takes it to the review.
TEST_F(SidebarKeysTest, TheReviewOfANoteOpenedFromTheSidebarTakesItsKeysAtOnce) {
    auto vault = std::make_shared<VaultIndex>(toStdString(notesFolder), home.path() + "/indexes");
    approvalQueue->setVaults({vault});
    const auto propose = [&](const std::string& id, const QString& note, const std::string& newContent) {
        EditProposal p;
        p.id = id;
        p.kind = EditProposal::Kind::edit;
        p.path = toStdString(notePath(note).path());
        p.oldContent = readBytes(notePath(note)).toStdString();
        p.newContent = newContent;
        p.source = EditProposal::Source::mcp;
        vault->write([&](VaultStores& stores) { stores.proposals().insertProposal(p); });
        approvalQueue->refresh();
    };
    const auto review = [&]() -> ProposalReview* {
        auto* area = delegate->mainWindow()->findChild<DocumentArea*>();
        auto* editor = area ? qobject_cast<EditorView*>(area->editor()) : nullptr;
        return editor ? &editor->review() : nullptr;
    };
    const struct {
        const char* gesture;
        std::function<void()> open;
        const char* keyboard;  // where the keyboard is once the review shows
        Qt::Key chord;
        QByteArray after;
    } cases[] = {
        {"a click, then Ctrl+Return", [&] { click("s2.md"); }, "ombrel::FlatSectionOutlineView sidebarOutline",
         Qt::Key_Return, "two, accepted\n"},
        {"a click, then Ctrl+Backspace", [&] { click("s2.md"); }, "ombrel::FlatSectionOutlineView sidebarOutline",
         Qt::Key_Backspace, "two\n"},
        {"Return on the row, then Ctrl+Return",
         [&] {
             click("s1.md");
             key(Qt::Key_Down);
             key(Qt::Key_Return);
         },
         "ombrel::DiffView diffView", Qt::Key_Return, "two, accepted\n"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gesture);
        startOver();
        writeNote("s2.md", "two\n");
        tabs().openFile(notePath("s4.md"));
        const std::string id = "SIDEBAR" + std::to_string(++n);
        propose(id, "s2.md", "two, accepted\n");
        settle();
        c.open();
        settle();
        ASSERT_EQ(shownNote(), "s2.md");
        ASSERT_TRUE(review() && review()->isShowingDiff());
        EXPECT_EQ(keyboardHolder(), c.keyboard);
        key(c.chord, Qt::ControlModifier);
        ASSERT_TRUE(waitUntil([&] { return !review()->isShowingDiff(); }));
        EXPECT_EQ(readBytes(notePath("s2.md")), c.after);
        ASSERT_TRUE(waitUntil([&] { return approvalQueue->pending().empty(); }));
    }
    approvalQueue->setVaults({});
}

}  // namespace
}  // namespace ombrel::test
