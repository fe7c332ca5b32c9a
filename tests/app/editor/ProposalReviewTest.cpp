// The review of edit proposals in the real editor: rows inserted into a real index database show up in the open
// note as a read-only line diff with the accept/reject pill; the keys and the pill decide, the file, the rows and
// the editor's document follow. Pictures of the review are kept in the build folder.
#include "app/editor/AcceptRejectPill.h"
#include "app/editor/EditApprovalQueue.h"
#include "app/editor/ProposalReview.h"
#include "app/platform/CoreConversions.h"
#include "app/platform/DesktopTrash.h"
#include "app/ui/Theme.h"
#include "core/db/Connection.h"
#include "core/editing/MyersDiff.h"
#include "core/editing/NoteTextForm.h"
#include "core/index/VaultIndex.h"
#include "tests/app/editor/EditorFixture.h"
#include "tests/app/support/EventTurns.h"
#include "tests/app/support/HeldSaveLane.h"
#include "tests/app/support/ManualClock.h"

#include <QApplication>
#include <QThreadPool>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStackedWidget>
#include <QTextBlock>
#include <QTextLayout>
#include <QAbstractButton>

namespace ombrel::test {
namespace {

using Kind = DiffView::LineKind;

class ProposalReviewTest : public EditorTest {
protected:
    ProposalReviewTest() {
        vault = std::make_shared<VaultIndex>(toStdString(notesFolder), home.path() + "/indexes");
        approvalQueue->setLog([this](const QString& line) { logLines << line; });
        approvalQueue->setVaults({vault});
        approvalQueue->startPolling();
    }

    EditProposal propose(const std::string& id, const FilePath& note, std::optional<std::string> newContent,
                         EditProposal::Kind kind = EditProposal::Kind::edit,
                         EditProposal::Source source = EditProposal::Source::mcp) {
        EditProposal p;
        p.id = id;
        p.kind = kind;
        p.path = toStdString(note.path());
        p.oldContent = readBytes(note).toStdString();
        p.newContent = std::move(newContent);
        p.createdAt = ++clock;
        p.source = source;
        vault->write([&](VaultStores& s) { s.proposals().insertProposal(p); });
        return p;
    }

    std::string state(const std::string& id) const {
        db::Connection c(vault->databaseFile());
        std::string s = "<none>";
        c.forEach("SELECT state FROM edit_proposals WHERE id = ?", {id}, [&](const db::Row& r) { s = r.text(0); });
        return s;
    }

    ProposalReview& review() { return editorView().review(); }
    DiffView& diff() { return *review().diffView(); }
    bool diffShown() { return editorView().stackSlot().currentWidget() == review().diffView(); }
    bool reviewing(const std::string& id) {
        return review().activeProposal() && review().activeProposal()->id == id && diffShown() &&
               !review().isComputingDiff();
    }
    // The kinds of the diff view's lines, in order.
    std::vector<Kind> kinds() {
        std::vector<Kind> out;
        for (int i = 0; i < diff().document()->blockCount(); ++i) out.push_back(diff().lineKind(i));
        return out;
    }
    void press(QWidget& target, Qt::Key key) { QTest::keyClick(&target, key, Qt::ControlModifier); }

    // Whether any pixel near the line's strike position carries the strike colour (red well above blue).
    bool struck(const QImage& picture, int blockNumber) {
        const QTextBlock block = diff().document()->findBlockByNumber(blockNumber);
        const QRectF bounds = diff().lineBounds(blockNumber);
        const QTextLine line = block.layout()->lineAt(0);
        QFont italic = diff().font();
        italic.setItalic(true);
        const int y = int(bounds.top() + line.y() + line.ascent() - QFontMetricsF(italic).strikeOutPos());
        const QPoint origin = diff().viewport()->mapTo(&diff(), QPoint(0, 0));
        const qreal ratio = picture.devicePixelRatio();
        for (int dy = -1; dy <= 1; ++dy) {
            for (int x = int(bounds.left() + line.x()); x < int(bounds.left() + line.naturalTextWidth()); ++x) {
                const QColor c = picture.pixelColor(QPoint(int((origin.x() + x) * ratio), int((origin.y() + y + dy) * ratio)));
                if (c.red() - c.blue() > 60) return true;
            }
        }
        return false;
    }
    QColor bandColour(const QImage& picture, int blockNumber) {
        const QTextBlock block = diff().document()->findBlockByNumber(blockNumber);
        const QRectF bounds = diff().lineBounds(blockNumber);
        const QPoint at = diff().viewport()->mapTo(&diff(), QPoint(diff().viewport()->width() - 3, int(bounds.center().y())));
        return picture.pixelColor(at * picture.devicePixelRatio());
    }

    std::shared_ptr<VaultIndex> vault;
    double clock = 0;
};

TEST_F(ProposalReviewTest, AnAcceptedEditReachesFileRowAndEditor) {
    const FilePath note = openNote("Plan.md", "# Plan\nkeep\nold line\nend\n");
    focusEditor();
    const EditProposal p = propose("E1", note, "# Plan\nkeep\nnew line\nend\n");
    ASSERT_TRUE(waitUntil([&] { return reviewing("E1"); }, 1000)) << "the diff shows within a second";
    EXPECT_TRUE(diff().isReadOnly());
    EXPECT_TRUE(diff().hasFocus()) << "the diff takes the keys the editor had";
    EXPECT_TRUE(text().isDiffActive);
    EXPECT_EQ(diff().toPlainText(), "# Plan\nkeep\nold line\nnew line\nend\n");
    EXPECT_EQ(kinds(), (std::vector<Kind>{Kind::equal, Kind::equal, Kind::removed, Kind::added, Kind::equal, Kind::equal}));
    const QList<QTextLayout::FormatRange> removed = diff().document()->findBlockByNumber(2).layout()->formats();
    ASSERT_EQ(removed.size(), 1);
    EXPECT_TRUE(removed[0].format.fontItalic());
    EXPECT_EQ(removed[0].format.foreground().color(), DiffView::removedTextColor());
    EXPECT_TRUE(diff().document()->findBlockByNumber(3).layout()->formats().isEmpty()) << "no syntax colours";

    const QImage picture = diff().grab().toImage();
    EXPECT_TRUE(struck(picture, 2));
    EXPECT_FALSE(struck(picture, 1));
    const QColor band = bandColour(picture, 3);
    const QColor plain = bandColour(picture, 1);
    EXPECT_GT(band.green(), band.red() + 5) << "the added line lies on green";
    EXPECT_EQ(plain, diff().palette().color(QPalette::Base));

    AcceptRejectPill* pill = review().pill();
    ASSERT_TRUE(pill);
    EXPECT_EQ(pill->proposalLabel(), "External agent proposed an edit");
    EXPECT_EQ(pill->rejectButton().toolTip(), "Reject (Ctrl+Backspace)");
    EXPECT_EQ(pill->acceptButton().toolTip(), "Accept (Ctrl+Return)");
    EXPECT_EQ(pill->geometry().top(), AcceptRejectPill::kTop);
    EXPECT_EQ(pill->geometry().right() + 1, editorView().width() - AcceptRejectPill::kRight);
    saveArtifact(editorView(), "proposal-review-light.png");
    EXPECT_EQ(lastLog("DiffOverlay:"), "DiffOverlay: entering diff for proposal id=E1 kind=edit");

    press(diff(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !review().isShowingDiff(); }));
    EXPECT_EQ(readBytes(note), QByteArray("# Plan\nkeep\nnew line\nend\n"));
    EXPECT_EQ(state("E1"), "applied");
    EXPECT_FALSE(review().pill());
    EXPECT_FALSE(diffShown());
    EXPECT_FALSE(text().isReadOnly());
    EXPECT_FALSE(text().isDiffActive);
    EXPECT_TRUE(text().hasFocus());
    EXPECT_EQ(documentText(), "# Plan\nkeep\nnew line\nend\n");
    EXPECT_TRUE(logged("DiffOverlay: exiting diff, restoreOriginal=false"));
    EXPECT_TRUE(logged(QString::fromStdString("EditApprovalQueue: accepted proposal id=E1 kind=edit path=" + p.path)));
    ASSERT_TRUE(waitForStyling());
    EXPECT_FALSE(text().document()->firstBlock().layout()->formats().isEmpty()) << "the heading is coloured again";
    EXPECT_EQ(workspace->documentTabs().currentFileText(), "# Plan\nkeep\nnew line\nend\n");
    EXPECT_FALSE(workspace->documentTabs().isDirty())
        << "the file holds the accepted text already: nothing is left to save";
    EXPECT_FALSE(workspace->documentTabs().isAutosavePending());
    EXPECT_EQ(readBytes(note), QByteArray("# Plan\nkeep\nnew line\nend\n"));

    // The accepted change is one ordinary edit: typing goes on, and one undo takes the change back.
    type("x");
    text().undo();
    text().undo();
    EXPECT_EQ(documentText(), "# Plan\nkeep\nold line\nend\n");
}

// The accept is the app's own write: the note is written once, the open document's watcher takes it for no other
// program's change, and no copy goes to the Trash.
TEST_F(ProposalReviewTest, AnAcceptedEditIsWrittenOnceAndIsNoOutsideChange) {
    const FilePath note = openNote("Once.md", "old\n");
    ASSERT_TRUE(waitUntil([&] { return area().fileWatcher().isWatching(); }, 2000));
    propose("ONCE", note, "new\n");
    ASSERT_TRUE(waitUntil([&] { return reviewing("ONCE"); }, 1000));
    review().acceptDiff();
    ASSERT_TRUE(waitUntil([&] { return !review().isShowingDiff(); }));
    EXPECT_FALSE(workspace->documentTabs().isDirty());
    EXPECT_FALSE(workspace->documentTabs().isAutosavePending());

    // Events come in order: once this outside change is shown, the watcher has seen the accept's write too.
    {
        QFile file(note.path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("from elsewhere\n");
    }
    ASSERT_TRUE(waitUntil([&] { return workspace->documentTabs().currentFileText() == "from elsewhere\n"; }));
    EXPECT_EQ(documentText(), "from elsewhere\n");
    EXPECT_FALSE(logged("External file change ignored: unsaved local edits"));
    EXPECT_TRUE(logLines.filter("Kept the version").isEmpty());
    EXPECT_FALSE(QFileInfo::exists(DesktopTrash::folder() + "/files/Once.md"));
}

TEST_F(ProposalReviewTest, RejectLeavesTextSelectionAndUndoAsTheyWere) {
    const FilePath note = openNote("Note.md", "alpha\nbeta\n");
    focusEditor();
    type("gamma ");
    ASSERT_TRUE(waitForWrite());
    select(2, 5);
    propose("R1", note, "alpha\nchanged\n");
    // The review waits for a pause in typing.
    ASSERT_TRUE(waitUntil([&] { return reviewing("R1"); }, ProposalReview::pauseMs() + 1000));
    // Nothing reaches the note while it is reviewed.
    text().toggleBold();
    EXPECT_EQ(documentText(), "gamma alpha\nbeta\n");

    press(diff(), Qt::Key_Backspace);
    ASSERT_TRUE(waitUntil([&] { return !review().isShowingDiff(); }));
    EXPECT_EQ(state("R1"), "rejected");
    EXPECT_EQ(readBytes(note), QByteArray("alpha\nbeta\n"));
    EXPECT_EQ(documentText(), "gamma alpha\nbeta\n");
    EXPECT_EQ(text().textCursor().selectionStart(), 2);
    EXPECT_EQ(text().textCursor().selectionEnd(), 5);
    EXPECT_TRUE(logged("EditApprovalQueue: rejected proposal id=R1"));
    EXPECT_TRUE(logged("DiffOverlay: exiting diff, restoreOriginal=true"));
    text().undo();
    EXPECT_EQ(documentText(), "alpha\nbeta\n");

    // The pill's Reject does the same.
    propose("R2", note, "other\n");
    ASSERT_TRUE(waitUntil([&] { return reviewing("R2"); }, ProposalReview::pauseMs() + 1000)) << "an undo is typing too";
    review().pill()->rejectButton().click();
    ASSERT_TRUE(waitUntil([&] { return state("R2") == "rejected" && !review().isShowingDiff(); }));
    EXPECT_EQ(documentText(), "alpha\nbeta\n");
}

// A proposal that comes while the user types never takes the editor from them: its pill alone shows, every key
// typed after it lands in the note, and the review starts once no key has come for the autosave's delay.
TEST_F(ProposalReviewTest, AProposalThatComesWhileTheUserTypesWaitsForThePause) {
    ManualClock clock;
    const FilePath note = openNote("Typing.md", "first line\n");
    focusEditor();
    // Where the keyboard is, as the desktop delivers keys.
    const auto typeKeys = [](const QString& keys) {
        for (const QChar key : keys) {
            QTest::keyClick(QApplication::focusWidget(), key.toLatin1());
            QApplication::processEvents();
        }
    };
    typeKeys("before ");
    propose("TYPING", note, "first line\nproposed\n");
    approvalQueue->refresh();
    ASSERT_TRUE(waitForEventsPostedSoFar());  // the review hears the list on a later turn
    typeKeys("and after the proposal ");
    EXPECT_EQ(documentText(), "before and after the proposal first line\n") << "every key is in the note";
    ASSERT_TRUE(waitUntil([&] { return review().waitingProposal() == std::optional<std::string>("TYPING"); }, 1000));
    EXPECT_FALSE(review().isShowingDiff());
    EXPECT_FALSE(diffShown());
    EXPECT_TRUE(text().hasFocus());
    EXPECT_FALSE(text().isReadOnly());
    ASSERT_TRUE(review().pill());
    EXPECT_EQ(review().pill()->proposalLabel(), "External agent proposed an edit");
    EXPECT_EQ(review().pill()->message(), ProposalReview::kWaitingForPause);
    EXPECT_FALSE(review().pill()->acceptButton().isEnabled()) << "nothing is accepted unseen";

    // A key just before the pause starts the wait again.
    clock.advance(ProposalReview::pauseMs() - 1);
    typeKeys("x");
    clock.advance(ProposalReview::pauseMs() - 1);
    EXPECT_FALSE(review().isShowingDiff());
    clock.advance(1);
    ASSERT_TRUE(reviewing("TYPING"));
    EXPECT_FALSE(review().waitingProposal());
    EXPECT_TRUE(diff().hasFocus());
    EXPECT_EQ(review().pill()->message(), "");
    EXPECT_EQ(diff().toPlainText(), "before and after the proposal xfirst line\nfirst line\nproposed\n");

    // A letter typed into the review is refused, and the pill says why.
    typeKeys("y");
    EXPECT_EQ(review().pill()->message(), ProposalReview::kTypingRefused);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return !review().isShowingDiff(); }));
    EXPECT_EQ(documentText(), "before and after the proposal xfirst line\n");
    EXPECT_TRUE(workspace->documentTabs().flushPendingAutosave());
    EXPECT_EQ(readBytes(note), QByteArray("before and after the proposal xfirst line\n"));
}

TEST_F(ProposalReviewTest, ProposalsAreReviewedOldestFirstAgainstTheCurrentText) {
    const FilePath note = openNote("Note.md", "one\ntwo\n");
    const FilePath other = writeNote("Other.md", "elsewhere\n");
    propose("OTHER", other, "changed elsewhere\n");
    propose("FIRST", note, "one\ntwo\nthree\n");
    EditProposal second = propose("SECOND", note, "zero\none\ntwo\nthree\n");
    ASSERT_TRUE(waitUntil([&] { return reviewing("FIRST"); }, 1000));
    review().acceptDiff();
    // The newer one follows, diffed against the accepted text.
    ASSERT_TRUE(waitUntil([&] { return reviewing("SECOND"); }, 2000));
    EXPECT_EQ(kinds(), (std::vector<Kind>{Kind::added, Kind::equal, Kind::equal, Kind::equal, Kind::equal}));
    // Its old content is the file as it was: the file has moved on since, so accepting it is refused.
    review().acceptDiff();
    ASSERT_TRUE(waitUntil([&] { return logCount("DiffOverlay: accept failed — ") == 1; }));
    EXPECT_EQ(lastLog("DiffOverlay: accept failed"), "DiffOverlay: accept failed — This note changed since the proposal was made");
    EXPECT_EQ(review().pill()->message(), "This note changed since the proposal was made");
    EXPECT_TRUE(reviewing("SECOND"));
    EXPECT_EQ(readBytes(note), QByteArray("one\ntwo\nthree\n"));
    EXPECT_EQ(state("SECOND"), "pending");
    review().rejectDiff();
    ASSERT_TRUE(waitUntil([&] { return !review().isShowingDiff(); }));
    EXPECT_EQ(readBytes(other), QByteArray("elsewhere\n")) << "a proposal for another note changes nothing";
    EXPECT_EQ(state("OTHER"), "pending");
}

TEST_F(ProposalReviewTest, AnotherTabEndsTheReviewAndTheListIsLookedAtAgain) {
    const FilePath first = openNote("First.md", "first\n");
    const FilePath second = openNote("Second.md", "second\n", true);
    propose("FOR-FIRST", first, "first changed\n");
    ASSERT_TRUE(waitUntil([&] { return approvalQueue->pending().size() == 1; }));
    QApplication::processEvents();
    EXPECT_FALSE(review().isShowingDiff()) << "the shown note has no proposal";
    ASSERT_TRUE(workspace->documentTabs().activateDocument(tab(0).id));
    ASSERT_TRUE(waitUntil([&] { return reviewing("FOR-FIRST"); }, 1000)) << "at once, without a new publication";
    ASSERT_TRUE(workspace->documentTabs().activateDocument(tab(1).id));
    ASSERT_TRUE(waitUntil([&] { return !review().isShowingDiff(); }));
    EXPECT_EQ(documentText(), "second\n");
    EXPECT_EQ(state("FOR-FIRST"), "pending") << "leaving is no decision";
    EXPECT_EQ(readBytes(second), QByteArray("second\n"));
}

TEST_F(ProposalReviewTest, AnAcceptedDeletionTrashesTheNoteAndClosesItsTab) {
    const FilePath note = openNote("Gone.md", "line one\nline two\n");
    propose("D1", note, std::nullopt, EditProposal::Kind::del, EditProposal::Source::inapp);
    ASSERT_TRUE(waitUntil([&] { return reviewing("D1"); }, 1000));
    EXPECT_EQ(review().pill()->proposalLabel(), "Ombrel proposed deleting this note");
    EXPECT_EQ(kinds(), (std::vector<Kind>{Kind::removed, Kind::removed, Kind::removed}));
    EXPECT_TRUE(struck(diff().grab().toImage(), 0));
    EXPECT_TRUE(struck(diff().grab().toImage(), 1));
    review().pill()->acceptButton().click();
    ASSERT_TRUE(waitUntil([&] { return state("D1") == "applied"; }));
    EXPECT_FALSE(QFile::exists(note.path()));
    EXPECT_TRUE(waitUntil([&] { return workspace->documentTabs().openDocuments().isEmpty(); }));
    EXPECT_FALSE(QFile::exists(note.path())) << "no save brings it back";
}

TEST_F(ProposalReviewTest, ACrlfNoteShowsOnlyItsRealChanges) {
    const FilePath note = openNote("Windows.md", "a\r\nb\r\nc\r\n");
    propose("CRLF", note, "a\r\nB\r\nc\r\n");
    ASSERT_TRUE(waitUntil([&] { return reviewing("CRLF"); }, 1000));
    EXPECT_EQ(kinds(), (std::vector<Kind>{Kind::equal, Kind::removed, Kind::added, Kind::equal, Kind::equal}));
    press(diff(), Qt::Key_Enter);
    ASSERT_TRUE(waitUntil([&] { return !review().isShowingDiff(); }));
    EXPECT_EQ(readBytes(note), QByteArray("a\r\nB\r\nc\r\n"));
    EXPECT_EQ(documentText(), "a\nB\nc\n");
    ASSERT_TRUE(waitUntil([&] { return !workspace->documentTabs().isDirty(); }, 10000));
    EXPECT_EQ(readBytes(note), QByteArray("a\r\nB\r\nc\r\n")) << "saved again in its own form";
}

TEST_F(ProposalReviewTest, ALongReviewLeftWhileItComputesGivesWayToTheNext) {
    // Both long enough for the worker; the first is left while its diff is computed, so the second follows it on the
    // one worker and must show its own rendering, never the first's.
    const auto longText = [](const QByteArray& word) {
        QByteArray text;
        for (int i = 0; i < 2 * ProposalReview::kBackgroundDiffLines; ++i) text += word + QByteArray::number(i) + "\n";
        return text;
    };
    const FilePath first = openNote("First.md", longText("first "));
    const FilePath second = openNote("Second.md", longText("second "), true);
    propose("LONG-SECOND", second, (longText("second ") + "added\n").toStdString());
    ASSERT_TRUE(waitUntil([&] { return approvalQueue->pending().size() == 1; }));
    propose("LONG-FIRST", first, ("on top\n" + longText("first ")).toStdString());
    ASSERT_TRUE(workspace->documentTabs().activateDocument(tab(0).id));
    ASSERT_TRUE(waitUntil([&] { return review().activeProposal() && review().activeProposal()->id == "LONG-FIRST"; }));
    ASSERT_TRUE(review().isComputingDiff());
    ASSERT_TRUE(workspace->documentTabs().activateDocument(tab(1).id));
    ASSERT_TRUE(waitUntil([&] { return reviewing("LONG-SECOND"); }, 10000));
    const std::vector<Kind> shown = kinds();
    ASSERT_EQ(shown.size(), std::size_t(2 * ProposalReview::kBackgroundDiffLines + 2));
    EXPECT_EQ(shown[shown.size() - 2], Kind::added);
    EXPECT_TRUE(diff().toPlainText().startsWith("second 0\n"));
    // Nothing the first review's worker made arrives later: once the app's worker threads are idle, what they
    // posted is delivered, and the second review still stands.
    for (QThreadPool* pool : QCoreApplication::instance()->findChildren<QThreadPool*>()) pool->waitForDone();
    ASSERT_TRUE(waitForEventsPostedSoFar());
    EXPECT_TRUE(diff().toPlainText().startsWith("second 0\n"));
    EXPECT_EQ(kinds(), shown);
}

// Both sides as they are stored, line endings included: accepting writes the proposal's text as it stands, so a
// line whose ending it changes is shown removed and added, and only lines that change are shown so.
TEST_F(ProposalReviewTest, EachSideIsDiffedAsItIsStored) {
    // Long enough for the worker, whose rendering must follow the same rule as a short diff on the GUI thread.
    QByteArray longNote, longProposal;
    for (int i = 0; i < ProposalReview::kBackgroundDiffLines; ++i) {
        const QByteArray line = "line " + QByteArray::number(i);
        longNote += line + "\r\n";
        longProposal += (i % 700 == 3 ? line + " changed" : line) + "\r\n";
    }
    const auto editorLines = [](const QByteArray& note) {
        return toQString(editing::NoteTextForm::toEditorText(QString::fromUtf8(note).toStdU16String()));
    };
    const auto [longText, longKinds] = DiffView::render(
        editing::MyersDiff::lineDiffBounded(toU16View(editorLines(longNote)), toU16View(editorLines(longProposal))).ops);
    struct Case {
        const char* name;
        QByteArray note, proposal;
        QString shown;
        std::vector<Kind> kinds;
    };
    const Case cases[] = {
        {"only the line endings", "line one\r\nline two\n", "line one\nline two\n", "line one\nline one\nline two\n",
         {Kind::removed, Kind::added, Kind::equal, Kind::equal}},
        {"carriage returns for line feeds", "a\nb\nc", "a\rB\rc", "a\nb\na\nB\nc",
         {Kind::removed, Kind::removed, Kind::added, Kind::added, Kind::equal}},
        {"a CRLF note and a CRLF proposal", "a\r\nb\r\nc\r\n", "a\r\nB\r\nc\r\n", "a\nb\nB\nc\n",
         {Kind::equal, Kind::removed, Kind::added, Kind::equal, Kind::equal}},
        // The decoder takes the first mark, the review the one after it.
        {"byte-order marks", "a\nb\n", "\xEF\xBB\xBF\xEF\xBB\xBF" "a\nB\n", "a\nb\nB\n",
         {Kind::equal, Kind::removed, Kind::added, Kind::equal}},
        {"a long CRLF proposal over a CRLF note", longNote, longProposal, longText, longKinds},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = "FORM" + std::to_string(++n);
        const FilePath note = openNote(QString::fromStdString(id) + ".md", c.note);
        propose(id, note, c.proposal.toStdString());
        ASSERT_TRUE(waitUntil([&] { return reviewing(id); }, 5000));
        EXPECT_EQ(diff().toPlainText(), c.shown);
        EXPECT_EQ(kinds(), c.kinds);
        EXPECT_EQ(documentText(), editorLines(c.note)) << "the editor's text stays as it was";
        review().rejectDiff();
        ASSERT_TRUE(waitUntil([&] { return !review().isShowingDiff(); }));
    }
}

// A note whose lines the user edited is diffed as its next save writes it: in its own line endings.
TEST_F(ProposalReviewTest, AnEditedNoteIsDiffedInItsOwnLineEndings) {
    const FilePath note = openNote("Edited.md", "one\r\ntwo\r\n");
    focusEditor();
    type("zero ");
    ASSERT_TRUE(waitForWrite());
    propose("EDITED", note, "zero one\ntwo\r\n");
    ASSERT_TRUE(waitUntil([&] { return reviewing("EDITED"); }, 3000));
    EXPECT_EQ(diff().toPlainText(), "zero one\nzero one\ntwo\n");
    EXPECT_EQ(kinds(), (std::vector<Kind>{Kind::removed, Kind::added, Kind::equal, Kind::equal}));
    review().rejectDiff();
    ASSERT_TRUE(waitUntil([&] { return !review().isShowingDiff(); }));
}

// The change the review shows is the change accepting writes: a proposal that changes only line endings shows
// its lines removed and added, and Ctrl+Return writes exactly its bytes.
TEST_F(ProposalReviewTest, AProposalOfOtherLineEndingsShowsWhatAcceptingWrites) {
    const FilePath note = openNote("Endings.md", "line one\r\nline two\n");
    focusEditor();
    propose("ENDINGS", note, "line one\nline two\n");
    ASSERT_TRUE(waitUntil([&] { return reviewing("ENDINGS"); }, 1000));
    EXPECT_EQ(kinds(), (std::vector<Kind>{Kind::removed, Kind::added, Kind::equal, Kind::equal}));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return !review().isShowingDiff(); }));
    EXPECT_EQ(readBytes(note), QByteArray("line one\nline two\n"));
    EXPECT_EQ(state("ENDINGS"), "applied");
}

// A note that begins with a byte-order mark keeps it through an accepted proposal: the file holds the proposal's
// bytes, the tab takes them as its saved text, and the next key's save writes the mark again without taking the
// accepted text for another program's.
TEST_F(ProposalReviewTest, AnAcceptedEditKeepsTheNotesByteOrderMark) {
    const FilePath note = openNote("Marked.md", "\xEF\xBB\xBFold line\n");
    focusEditor();
    propose("MARKED", note, "\xEF\xBB\xBFnew line\n");
    ASSERT_TRUE(waitUntil([&] { return reviewing("MARKED"); }, 1000));
    press(diff(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !review().isShowingDiff(); }));
    EXPECT_EQ(readBytes(note), QByteArray("\xEF\xBB\xBFnew line\n"));
    EXPECT_EQ(state("MARKED"), "applied");
    EXPECT_EQ(workspace->documentTabs().lastSavedText(), QStringLiteral(u"\uFEFFnew line\n"));
    EXPECT_FALSE(workspace->documentTabs().isDirty());

    type("x");
    ASSERT_TRUE(waitForWrite());
    ASSERT_TRUE(waitUntil([&] {
        return !workspace->documentTabs().isAutosavePending() && !workspace->documentTabs().isDirty();
    }, 5000)) << "autosaved";
    EXPECT_TRUE(readBytes(note).startsWith("\xEF\xBB\xBF")) << readBytes(note).toStdString();
    EXPECT_TRUE(readBytes(note).contains("x")) << readBytes(note).toStdString();
    EXPECT_TRUE(logLines.filter("changed by another program").isEmpty()) << logLines.join('\n').toStdString();
    EXPECT_FALSE(QFileInfo::exists(DesktopTrash::folder() + "/files/Marked.md"));
}

// An accept while the note's autosave is still being written waits for it and checks the proposal against what it
// wrote: the user's typing made the note other than the proposal's start, so nothing is accepted, and no save lands
// over the accepted text afterwards and puts it in the Trash.
TEST_F(ProposalReviewTest, AnAcceptDuringAnAutosaveIsCheckedAgainstWhatTheAutosaveWrites) {
    const FilePath note = openNote("Racing.md", "old\n");
    focusEditor();
    HeldSaveLane lane(background());
    ASSERT_TRUE(waitUntil([&] { return lane.step.holding() == 1; }));
    int writing = 0;  // autosaves handed to the lane
    QObject::connect(&workspace->documentTabs(), &DocumentTabs::autosaveWriting, workspace.get(),
                     [&](const FilePath&, const std::optional<QString>& text) { writing += text ? 1 : 0; });
    type("typed ");
    propose("RACE", note, "new\n");
    ASSERT_TRUE(waitUntil([&] { return reviewing("RACE") && writing == 1; }, ProposalReview::pauseMs() + 2000));
    EXPECT_EQ(readBytes(note), QByteArray("old\n")) << "the autosave is being written";
    {
        ReleaseWhenWaitedFor release(lane.step);
        review().acceptDiff();
    }
    ASSERT_TRUE(waitUntil([&] { return logCount("DiffOverlay: accept failed — ") == 1; }));
    ASSERT_TRUE(waitUntil([&] { return !workspace->documentTabs().isAutosavePending(); }));
    EXPECT_EQ(lastLog("DiffOverlay: accept failed"),
              QString("DiffOverlay: accept failed — ") + EditApprovalQueue::kChangedSinceProposal);
    EXPECT_EQ(readBytes(note), QByteArray("typed old\n"));
    EXPECT_EQ(state("RACE"), "pending");
    EXPECT_FALSE(QFileInfo::exists(DesktopTrash::folder() + "/files/Racing.md"));
    EXPECT_TRUE(logLines.filter("Kept the version").isEmpty());
}

TEST_F(ProposalReviewTest, AFailedAcceptKeepsTheReview) {
    // A note no one may write is not replaced, root included.
    const FilePath note = openNote("Locked.md", "before\n");
    QFile::setPermissions(note.path(), QFile::ReadOwner | QFile::ReadOther);
    propose("F1", note, "after\n");
    ASSERT_TRUE(waitUntil([&] { return reviewing("F1"); }, 1000));
    press(diff(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return logCount("DiffOverlay: accept failed — ") == 1; }));
    QApplication::processEvents();
    EXPECT_TRUE(reviewing("F1"));
    const QString reason = lastLog("DiffOverlay: accept failed — ").mid(QString("DiffOverlay: accept failed — ").size());
    EXPECT_EQ(reason, "Permission denied");
    EXPECT_EQ(review().pill()->message(), reason) << "the pill says why";
    EXPECT_TRUE(review().pill()->acceptButton().isEnabled()) << "the user can try again";
    EXPECT_EQ(readBytes(note), QByteArray("before\n"));
    EXPECT_EQ(state("F1"), "pending");

    // A proposal without content fails the same way, and reject still works.
    review().rejectDiff();
    ASSERT_TRUE(waitUntil([&] { return !review().isShowingDiff(); }));
    propose("EMPTY", note, std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return reviewing("EMPTY"); }, 1000));
    review().acceptDiff();
    ASSERT_TRUE(waitUntil([&] { return logCount("DiffOverlay: accept failed — ") == 2; }));
    EXPECT_EQ(lastLog("DiffOverlay: accept failed"), "DiffOverlay: accept failed — proposal has no content");
    EXPECT_EQ(review().pill()->message(), "proposal has no content");
    review().rejectDiff();
    ASSERT_TRUE(waitUntil([&] { return state("EMPTY") == "rejected" && !review().isShowingDiff(); }));
}

TEST_F(ProposalReviewTest, TheReviewInDarkAppearance) {
    Theme::applyAppearance(true);
    const FilePath note = openNote("Dark.md", "# Heading\nkept line\nold words here\nlast\n");
    propose("DARK", note, "# Heading\nkept line\nnew words there\nan added line\nlast\n");
    ASSERT_TRUE(waitUntil([&] { return reviewing("DARK"); }, 1000));
    const QImage picture = diff().grab().toImage();
    EXPECT_TRUE(struck(picture, 2));
    EXPECT_GT(bandColour(picture, 3).green(), bandColour(picture, 1).green());
    saveArtifact(editorView(), "proposal-review-dark.png");
}

TEST(AcceptRejectPillTest, EachButtonCallsItsOwnActionOnce) {
    QWidget host;
    host.resize(600, 300);
    int accepted = 0;
    int rejected = 0;
    AcceptRejectPill pill("Ombrel proposed an edit", [&] { ++accepted; }, [&] { ++rejected; }, &host);
    EXPECT_EQ(pill.rejectButton().text(), "Ctrl+Backspace");
    EXPECT_EQ(pill.acceptButton().text(), "Ctrl+Return");
    EXPECT_EQ(pill.rejectButton().toolTip(), "Reject (Ctrl+Backspace)");
    EXPECT_EQ(pill.acceptButton().toolTip(), "Accept (Ctrl+Return)");
    pill.rejectButton().click();
    EXPECT_EQ(rejected, 1);
    EXPECT_EQ(accepted, 0);
    pill.acceptButton().click();
    EXPECT_EQ(accepted, 1);
    EXPECT_EQ(rejected, 1);

    const struct {
        EditProposal::Source source;
        EditProposal::Kind kind;
        const char* label;
    } labels[] = {
        {EditProposal::Source::mcp, EditProposal::Kind::edit, "External agent proposed an edit"},
        {EditProposal::Source::mcp, EditProposal::Kind::create, "External agent proposed a new note"},
        {EditProposal::Source::mcp, EditProposal::Kind::del, "External agent proposed deleting this note"},
        {EditProposal::Source::inapp, EditProposal::Kind::edit, "Ombrel proposed an edit"},
    };
    for (const auto& c : labels) {
        EditProposal p;
        p.source = c.source;
        p.kind = c.kind;
        EXPECT_EQ(AcceptRejectPill::labelFor(p), c.label);
    }
}

}  // namespace
}  // namespace ombrel::test
