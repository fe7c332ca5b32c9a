// The editor's text pipeline on real notes: the note's own form kept at the binding, the editor's copy of the text
// and its character total, the delayed write and the flush, one document (and one undo history) per tab, and undo
// steps of the editor's own insertions.
#include "app/editor/EditorNavigation.h"
#include "app/editor/EditorText.h"
#include "app/editor/MarkdownSyntaxHighlighter.h"
#include "app/ui/Theme.h"
#include "tests/app/editor/EditorFixture.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QMimeData>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextDocument>

#include <random>

namespace ombrel::test {
namespace {

QString foreground(const QTextBlock& block, int position) {
    for (const QTextLayout::FormatRange& range : block.layout()->formats()) {
        if (range.start <= position && position < range.start + range.length) {
            return range.format.foreground().color().name(QColor::HexArgb);
        }
    }
    return QStringLiteral("base");
}

QString themeName(Theme::Color color) { return Theme::color(color).name(QColor::HexArgb); }

TEST_F(EditorTest, ANoteWithAMarkAndCrlfIsShownAsLfTextAndTypingReachesTheWorkspaceInItsOwnForm) {
    openNote("crlf.md", "\xEF\xBB\xBF---\r\ntitle: Trip\r\n---\r\nBody line\r\n");
    EXPECT_EQ(documentText(), "---\ntitle: Trip\n---\nBody line\n");
    EXPECT_EQ(text().textCursor().position(), 0);  // a note opens at its start
    EXPECT_EQ(shown().mirror(), documentText());
    ASSERT_TRUE(waitForStyling());
    // Front matter: the opening line in the syntax colour, the key as a heading, the value in front-matter colour.
    const QTextBlock first = text().document()->firstBlock();
    const QTextBlock key = first.next();
    EXPECT_EQ(foreground(first, 0), themeName(Theme::Color::themeSyntax));
    EXPECT_EQ(foreground(key, 0), themeName(Theme::Color::themeHeading));
    EXPECT_EQ(foreground(key, 8), themeName(Theme::Color::themeFrontmatter));

    select(documentText().size(), documentText().size());
    type("More");
    QTest::keyClick(&text(), Qt::Key_Return, Qt::ShiftModifier);
    type("End");
    ASSERT_TRUE(waitForWrite());
    EXPECT_EQ(documentText(), "---\ntitle: Trip\n---\nBody line\nMore\nEnd");
    EXPECT_EQ(workspace->documentTabs().currentFileText(),
              QStringLiteral(u"\uFEFF---\r\ntitle: Trip\r\n---\r\nBody line\r\nMore\r\nEnd"));
}

// The editor's copy of the text and its character total after every kind of change a user makes.
TEST_F(EditorTest, TheMirrorAndTheCharacterTotalFollowTypingPasteFormattingUndoAndRedo) {
    openNote("mirror.md", "# Title\nSome text \xC3\xA9 \xF0\x9F\x98\x80 [[Link]]\n\n- item\n");
    focusEditor();
    const QStringList pieces = {"w", " ", "**", "\u00E9", "\U0001F600", "e\u0301", "[[", "]]", "#tag", "\r\n", "`", "$$"};
    std::mt19937 random(23);
    const auto piece = [&] { return pieces[int(random() % pieces.size())]; };
    for (int step = 0; step < 160; ++step) {
        const int length = int(shown().mirror().size());
        switch (random() % 8) {
        case 0: type(piece()); break;
        case 1:
            QApplication::clipboard()->setText(piece() + piece() + piece());
            text().paste();
            break;
        case 2: text().perform(editing::FormattingCommands::Command(random() % editing::FormattingCommands::kCommandCount)); break;
        case 3: text().undo(); break;
        case 4: text().redo(); break;
        case 5: {
            const int from = int(random() % unsigned(length + 1));
            select(from, std::min(length, from + int(random() % 6)));
            break;
        }
        case 6: QTest::keyClick(&text(), Qt::Key_Return); break;
        default: QTest::keyClick(&text(), random() % 2 ? Qt::Key_Backspace : Qt::Key_Delete); break;
        }
        ASSERT_EQ(shown().mirror(), documentText()) << "step " << step;
        ASSERT_EQ(shown().characterCount(), graphemeCount(shown().mirror())) << "step " << step;
    }
}

// Numbered lines, just past the length from which the editor treats a text as long.
QString longNote() {
    QString note;
    for (int i = 0; note.size() < EditorDocument::kBackgroundCountSize + 1000; ++i) {
        note += QStringLiteral("Line %1 with some words and \u00E9\n").arg(i);
    }
    return note;
}

// A long note keeps a second copy of its text, so that a key after a write need not copy the whole text: the two
// must stay equal through writes, keys typed right after them, undo and a reload.
TEST_F(EditorTest, ALongNotesTextStaysRightThroughWritesAndTheKeysRightAfterThem) {
    const QString note = longNote();
    openNote("long.md", note.toUtf8());
    focusEditor();
    QString expected = note;
    for (int round = 0; round < 4; ++round) {
        const int at = int(expected.size() / 2 + round * 97);
        select(at, at);
        type("ab");
        expected.insert(at, "ab");
        ASSERT_TRUE(waitForWrite());
        EXPECT_EQ(workspace->documentTabs().currentFileText(), expected) << round;
        type("c");  // at once after the write: the spare may still be on its way
        expected.insert(at + 2, "c");
        ASSERT_EQ(shown().mirror(), expected) << round;
        waitUntil([] { return false; }, round * 20);  // lets the spare land in some rounds and not in others
    }
    text().undo();
    ASSERT_EQ(shown().mirror(), documentText());
    ASSERT_TRUE(waitForWrite());
    workspace->documentTabs().applyExternalChange(QStringLiteral("short now\n"));
    EXPECT_EQ(shown().mirror(), "short now\n");
    EXPECT_EQ(documentText(), "short now\n");
    EXPECT_EQ(shown().characterCount(), 10);
}

// A long note comes into the editor a part per turn, so that opening it never holds the window for the whole text.
// Meanwhile the document is always the start of the text, edits land where they are made, and whatever leaves the
// editor is the whole text: never a cut one.
TEST_F(EditorTest, ALongNoteComesInOverTurnsAndEditsMadeMeanwhileKeepTheWholeText) {
    QString note;
    for (int i = 0; note.size() < 3 * EditorDocument::kLoadAtOnceSize; ++i)
        note += QStringLiteral("Line %1 with an \u00E9 and a [[link]]\n").arg(i);
    note += QStringLiteral("x").repeated(3 * kLongestWholeLine) + "\nlast line";  // a line shown in pieces
    const qsizetype lines = note.count(u'\n') + 1;
    // The mirror as the document's text reads: display breaks as line feeds.
    const auto documentLines = [this] { return QString(shown().mirror()).replace(QChar(kDisplayBreak), u'\n'); };
    // Typed into the part shown; the workspace gets the whole text with the key in it.
    openWhileLoading("typed.md", note);
    EXPECT_EQ(shown().editorText(), note);
    EXPECT_EQ(shown().lineCount(), lines);
    select(5, 5);
    type("ab");
    QString expected = note;
    expected.insert(5, "ab");
    EXPECT_EQ(shown().editorText(), expected);
    coordinator().flush();
    EXPECT_EQ(workspace->documentTabs().currentFileText(), expected);
    ASSERT_TRUE(waitUntil([&] { return !shown().isLoading(); }));
    EXPECT_EQ(shown().editorText(), expected);
    EXPECT_EQ(documentLines(), documentText());
    EXPECT_EQ(shown().lineCount(), lines);
    // The full colouring waits for the last part and reaches it.
    ASSERT_TRUE(waitForStyling());
    const int lastLink = int(shown().mirror().lastIndexOf(QStringLiteral("[[link]]")));
    EXPECT_FALSE(shown().document()->findBlock(lastLink).layout()->formats().isEmpty());

    // What needs the whole text in the document takes the rest in at once: a jump to the last line, a search, a
    // text from outside.
    openWhileLoading("jumped.md", note);
    coordinator().navigation().jumpToLine(lines);
    EXPECT_FALSE(shown().isLoading());
    EXPECT_EQ(text().textCursor().block().text(), "last line");
    openWhileLoading("replaced.md", note);
    expected = note;
    expected.replace(expected.size() - 4, 4, "LINE");
    workspace->documentTabs().applyExternalChange(expected);
    EXPECT_EQ(shown().editorText(), expected);
    EXPECT_EQ(documentLines(), documentText());

    // A tab closed while its note comes in takes the rest with it.
    openWhileLoading("closed.md", note);
    const QUuid closed = *workspace->documentTabs().activeDocumentID();
    workspace->documentTabs().closeDocument(closed);
    EXPECT_TRUE(waitUntil([&] { return coordinator().document(closed) == nullptr; }));
    for (int turn = 0; turn < 3; ++turn) QApplication::processEvents();  // a part that was due would run now
}

// The text copied out for readers is filled again in a buffer they have let go: whatever the edits between, and
// whoever holds which copy, the text stays right. A short note's buffer soon lacks room for what is pasted.
TEST_F(EditorTest, ANotesTextStaysRightWhileOthersHoldTheBuffersItLeft) {
    for (const QString& note : {longNote().first(3'000), longNote()}) {
        openNote(QStringLiteral("held-%1.md").arg(note.size()), note.toUtf8(), true);
        focusEditor();
        std::mt19937 random(48);
        std::vector<QString> held;  // as a count or a parse in the background holds a text for a while
        for (int step = 0; step < 80; ++step) {
            const int length = int(shown().mirror().size());
            const int at = length > 0 ? int(random() % unsigned(length)) : 0;
            switch (random() % 4) {
            case 0:
                select(at, at);
                type("xyz");
                break;
            case 1:
                select(at, std::min(length, at + int(random() % 3000)));
                QTest::keyClick(&text(), Qt::Key_Delete);
                break;
            case 2:
                QApplication::clipboard()->setText(note.mid(at, 3000));
                select(at, at);
                text().paste();
                break;
            default:
                coordinator().flush();
                if (random() % 2) held.push_back(workspace->documentTabs().currentFileText());
                if (!held.empty() && (held.size() > 3 || random() % 3 == 0)) held.erase(held.begin());
            }
            if (random() % 2) QApplication::processEvents();  // a spare copied on a worker may land
            ASSERT_EQ(shown().mirror(), documentText()) << note.size() << " step " << step;
        }
        coordinator().flush();
        EXPECT_EQ(workspace->documentTabs().currentFileText(), documentText());
    }
}

// A key costs what it changes, whatever the note's size: after a hand-over (the workspace holds the text copied out
// for it, the passes after an open hold theirs), a key copies out no whole text and moves the text it keeps no
// further than the lines around it.
TEST_F(EditorTest, AKeyCopiesNoWholeTextAndMovesOnlyTheLinesAroundItAtAnySize) {
    const auto settle = [this] {
        for (int i = 0; i < 3; ++i) {
            background().waitForIdle();
            QApplication::processEvents();
        }
    };
    QString note;
    for (int i = 0; note.size() < EditorDocument::kBackgroundCountSize + 1000; ++i) {
        note += QStringLiteral("Line %1 with some words and \u00E9\n").arg(i);
    }
    for (const qsizetype size : {qsizetype(2'000), qsizetype(300'000), note.size()}) {
        const QString sized = note.first(size);
        openNote(QStringLiteral("sized-%1.md").arg(size), sized.toUtf8(), true);
        focusEditor();
        QString expected = sized;
        for (int round = 0; round < 6; ++round) {
            // Now here, now far away: the first key at a new place moves the gap there.
            const int at = int(round % 2 ? size / 3 + round : size - 50 - round);
            select(at, at);
            type("a");
            coordinator().flush();
            if (round > 0) settle();  // the first round keys right after the open, its passes still running
            const quint64 copies = shown().wholeTextCopies();
            const qsizetype moved = shown().gapText().unitsMoved();
            // Counted over the key's own handling (the edit, its paragraph's colouring, the completion's look): a
            // full colouring pass that the edits outran takes the text once more when it ends, which is no key's.
            type("b");
            EXPECT_EQ(shown().wholeTextCopies(), copies) << size << " round " << round;
            EXPECT_LT(shown().gapText().unitsMoved() - moved, 200) << size << " round " << round;
            expected.insert(at, "ab");
            coordinator().flush();
            ASSERT_EQ(workspace->documentTabs().currentFileText(), expected) << size << " round " << round;
        }
        EXPECT_EQ(shown().mirror(), expected) << size;
    }
}

// A hand-over after a key costs what the key changed, whatever the note's size: once the readers of the text (the
// workspace, the status line's count, the saved text) have let go of a string made for them, it is made again by
// writing the changed stretch alone, and the workspace takes the text in comparing only that stretch.
TEST_F(EditorTest, AHandOverInALongNoteCopiesNoWholeTextOnceItsReadersLetGoOfOne) {
    const QString note = longNote();
    openNote("handed.md", note.toUtf8());
    focusEditor();
    const auto settle = [this] {
        for (int i = 0; i < 3; ++i) {
            background().waitForIdle();
            QApplication::processEvents();
        }
    };
    settle();
    QString expected = note;
    for (int round = 0; round < 8; ++round) {
        const int at = int(round % 2 ? expected.size() / 3 + round : expected.size() - 50 - round);
        select(at, at);
        type("ab");
        expected.insert(at, "ab");
        const quint64 copies = shown().wholeTextCopies();
        coordinator().flush();
        // The first hand-overs make the strings the readers hold; a save pins the one it wrote.
        if (round >= 2) EXPECT_EQ(shown().wholeTextCopies(), copies) << round;
        ASSERT_EQ(workspace->documentTabs().currentFileText(), expected) << round;
        EXPECT_TRUE(workspace->documentTabs().isDirty()) << round;
        if (round == 4) {
            ASSERT_TRUE(workspace->documentTabs().flushPendingAutosave());
            EXPECT_FALSE(workspace->documentTabs().isDirty());
        }
        settle();
    }
    EXPECT_EQ(shown().mirror(), expected);
}

// The dirty flag after each hand-over is exact, whether the workspace is told where the text changed (an LF note)
// or compares the whole (a CRLF note, a text replaced from outside): typing back to the saved text clears it, an
// edit at each end sets it until both are undone, and an accent typed as a letter and a combining mark where the
// saved text has it composed is no change.
TEST_F(EditorTest, TheDirtyFlagIsExactAfterEveryHandOver) {
    for (const QString& ending : {QStringLiteral("\n"), QStringLiteral("\r\n")}) {
        QString note;
        for (int i = 0; note.size() < 300'000; ++i)
            note += QStringLiteral("Line %1 caf\u00E9 with words").arg(i) + ending;
        SCOPED_TRACE(ending == "\n" ? "LF" : "CRLF");
        openNote(QStringLiteral("dirty-%1.md").arg(ending.size()), note.toUtf8(), true);
        focusEditor();
        DocumentTabs& tabs = workspace->documentTabs();
        const auto handOver = [&] {
            coordinator().flush();
            return tabs.isDirty();
        };
        const int middle = int(documentText().size() / 2);
        select(middle, middle);
        type("x");
        EXPECT_TRUE(handOver());
        QTest::keyClick(&text(), Qt::Key_Backspace);
        EXPECT_FALSE(handOver()) << "typed back to the saved text";
        select(0, 0);
        type("start ");
        EXPECT_TRUE(handOver());
        const int end = int(documentText().size());
        select(end, end);
        type(" end");
        EXPECT_TRUE(handOver());
        text().undo();
        EXPECT_TRUE(handOver()) << "one edit left";
        text().undo();
        EXPECT_FALSE(handOver()) << "both undone";
        const int accent = int(documentText().indexOf(QStringLiteral("caf\u00E9"), middle)) + 3;
        select(accent, accent + 1);
        type(QStringLiteral("e\u0301"));
        EXPECT_FALSE(handOver()) << "the same letter under canonical equivalence";
        EXPECT_EQ(tabs.currentFileText().size(), tabs.lastSavedText().size() + 1);
        tabs.applyExternalChange(QString(tabs.lastSavedText()).replace(0, 4, QStringLiteral("LINE")));
        select(middle, middle);
        type("y");
        EXPECT_TRUE(handOver()) << "typed into a text taken from outside";
        QTest::keyClick(&text(), Qt::Key_Backspace);
        EXPECT_FALSE(handOver());
    }
}

TEST_F(EditorTest, KeysInQuickSuccessionGiveOneWriteAfterTheLastOneHoldingThemAll) {
    openNote("burst.md", "start\n");
    focusEditor();
    select(6, 6);
    QSignalSpy writes(&workspace->documentTabs(), &DocumentTabs::currentFileTextChanged);
    QElapsedTimer sinceLastKey;
    for (QChar key : QStringLiteral("abcde")) {
        QTest::keyClick(&text(), key.toLatin1());
        sinceLastKey.start();
        QTest::qWait(20);  // the user's pace, not a wait for the editor
    }
    // Nothing was written between the keys: the write waits for the pause after the last one. How long past the
    // pause it lands is the machine's load, not the editor's, so only the pause is held to.
    EXPECT_EQ(writes.count(), 0);
    EXPECT_TRUE(coordinator().isWritePending());
    ASSERT_TRUE(waitUntil([&] { return writes.count() > 0; }));
    EXPECT_GE(sinceLastKey.elapsed(), 100);
    EXPECT_EQ(writes.count(), 1);
    EXPECT_EQ(workspace->documentTabs().currentFileText(), "start\nabcde");
    EXPECT_TRUE(workspace->documentTabs().isDirty());
}

TEST_F(EditorTest, ATabSwitchRightAfterAKeyHandsTheKeyToItsOwnTabOnly) {
    openNote("a.md", "alpha\n");
    const QUuid a = *workspace->documentTabs().activeDocumentID();
    openNote("b.md", "beta\n", true);
    const QUuid b = *workspace->documentTabs().activeDocumentID();
    ASSERT_TRUE(workspace->documentTabs().activateDocument(a));
    focusEditor();
    select(6, 6);
    type("X");
    ASSERT_TRUE(coordinator().isWritePending());
    ASSERT_TRUE(workspace->documentTabs().activateDocument(b));  // within the 150 ms
    EXPECT_FALSE(coordinator().isWritePending());
    EXPECT_EQ(tab(0).text, "alpha\nX");  // the workspace's flush took it
    EXPECT_FALSE(waitUntil([&] { return workspace->documentTabs().currentFileText() != "beta\n"; }, 400));
    EXPECT_EQ(documentText(), "beta\n");
    EXPECT_EQ(tab(1).text, "beta\n");
}

TEST_F(EditorTest, WhileAWriteIsPendingAnOutsideTextDoesNotReplaceTheView) {
    openNote("pending.md", "text\n");
    focusEditor();
    select(5, 5);
    type("Y");
    workspace->documentTabs().setCurrentFileText("replaced\n");
    EXPECT_EQ(documentText(), "text\nY");
    ASSERT_TRUE(waitForWrite());
    EXPECT_EQ(workspace->documentTabs().currentFileText(), "text\nY");
    EXPECT_EQ(documentText(), "text\nY");
}

TEST_F(EditorTest, AFlushWritesAtOnceAndThePendingWriteLandsLaterWithTheSameText) {
    openNote("flush.md", "text\n");
    focusEditor();
    select(5, 5);
    type("Z");
    QSignalSpy writes(&workspace->documentTabs(), &DocumentTabs::currentFileTextChanged);
    workspace->documentTabs().flushEditorBuffer();
    EXPECT_EQ(workspace->documentTabs().currentFileText(), "text\nZ");
    EXPECT_EQ(writes.count(), 1);
    EXPECT_TRUE(coordinator().isWritePending());
    ASSERT_TRUE(waitForWrite());
    EXPECT_EQ(workspace->documentTabs().currentFileText(), "text\nZ");
    EXPECT_EQ(writes.count(), 1);
}

TEST_F(EditorTest, AnUntouchedNoteIsNeverWrittenAndAMixedOneTakesItsMajorityEndingAtItsFirstEdit) {
    const QByteArray mixed = "one\r\ntwo\r\nthree\nfour\r\n";
    const FilePath path = openNote("mixed.md", mixed);
    const QString original = workspace->documentTabs().currentFileText();
    workspace->documentTabs().flushEditorBuffer();
    workspace->documentTabs().stashActiveDocument();
    EXPECT_EQ(workspace->documentTabs().currentFileText(), original);
    EXPECT_FALSE(workspace->documentTabs().isDirty());

    focusEditor();
    select(0, 0);
    type("0");
    ASSERT_TRUE(waitForWrite());
    EXPECT_EQ(workspace->documentTabs().currentFileText(), "0one\r\ntwo\r\nthree\r\nfour\r\n");
    EXPECT_TRUE(logged("Editor: line endings of mixed.md saved as CRLF"));
    EXPECT_EQ(readBytes(path), mixed);  // saved only by the autosave, a second later
}

TEST_F(EditorTest, CharactersTheDocumentTakesAsLineBreaksStayInTheNoteUntilItIsEdited) {
    const QByteArray note = "one\xE2\x80\xA9two\xEF\xB7\x90three\n";  // U+2029 and U+FDD0
    const FilePath path = openNote("separators.md", note);
    EXPECT_EQ(text().document()->blockCount(), 4);
    EXPECT_EQ(shown().mirror(), "one\ntwo\nthree\n");
    EXPECT_EQ(shown().mirror(), documentText());
    workspace->documentTabs().flushEditorBuffer();
    EXPECT_EQ(workspace->documentTabs().currentFileText(), QString::fromUtf8(note));
    EXPECT_FALSE(workspace->documentTabs().isDirty());
    EXPECT_EQ(readBytes(path), note);
}

TEST_F(EditorTest, EachTabKeepsItsOwnUndoHistoryAndAnotherFileInTheTabCannotBeUndoneBack) {
    openNote("a.md", "alpha\n");
    const QUuid a = *workspace->documentTabs().activeDocumentID();
    openNote("b.md", "beta\n", true);
    const QUuid b = *workspace->documentTabs().activeDocumentID();
    focusEditor();
    select(5, 5);
    type("B");
    ASSERT_TRUE(workspace->documentTabs().activateDocument(a));
    focusEditor();
    select(6, 6);
    type("A");
    ASSERT_TRUE(workspace->documentTabs().activateDocument(b));
    EXPECT_EQ(documentText(), "beta\nB");
    text().undo();
    EXPECT_EQ(documentText(), "beta\n");
    ASSERT_TRUE(waitForWrite());
    EXPECT_EQ(tab(0).text, "alpha\nA");
    ASSERT_TRUE(workspace->documentTabs().activateDocument(a));
    EXPECT_EQ(documentText(), "alpha\nA");
    EXPECT_EQ(text().textCursor().position(), 7);  // its own caret
    focusEditor();
    QTest::keyClick(&text(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(documentText(), "alpha\n");

    // Another note opened into this tab: its text cannot be undone back into the previous note's.
    openNote("c.md", "gamma\n");
    EXPECT_EQ(*workspace->documentTabs().activeDocumentID(), a);
    EXPECT_EQ(text().textCursor().position(), 0);
    focusEditor();
    QTest::keyClick(&text(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(documentText(), "gamma\n");
}

TEST_F(EditorTest, AReloadFromDiskIsOneUndoableEditThatKeepsTheCaret) {
    openNote("reload.md", "first line\nsecond line\nthird line\n");
    focusEditor();
    select(14, 14);
    workspace->documentTabs().applyExternalChange("first line\nsecond LINE changed\nthird line\n");
    EXPECT_EQ(documentText(), "first line\nsecond LINE changed\nthird line\n");
    EXPECT_EQ(text().textCursor().position(), 14);
    EXPECT_TRUE(std::any_of(logLines.begin(), logLines.end(), [](const QString& line) {
        return line.startsWith("EditorView update #") && line.endsWith(": external text change (42 chars)");
    }));
    EXPECT_TRUE(logged("textDidChange skipped (isUpdating)"));
    EXPECT_FALSE(coordinator().isWritePending());
    text().undo();
    EXPECT_EQ(documentText(), "first line\nsecond line\nthird line\n");
}

TEST_F(EditorTest, FormattingAndPasteAreUndoStepsOfTheirOwn) {
    openNote("undo.md", "");
    focusEditor();
    QApplication::processEvents();  // the menu learns who has the focus
    type("abc");
    QTest::keyClick(&text(), Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(documentText(), "abc**bold text**");
    EXPECT_EQ(text().textCursor().selectedText(), "bold text");
    QTest::keyClick(&text(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(documentText(), "abc");
    QTest::keyClick(&text(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(documentText(), "");

    type("abc");
    QTest::keyClick(&text(), Qt::Key_B, Qt::ControlModifier);
    type("y");
    EXPECT_EQ(documentText(), "abc**y**");

    QApplication::clipboard()->setText("/tmp/shot 1.PNG\n");
    select(8, 8);
    QTest::keyClick(&text(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(documentText(), "abc**y**![](/tmp/shot%201.PNG)");
    QTest::keyClick(&text(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(documentText(), "abc**y**");
}

}  // namespace
}  // namespace ombrel::test
