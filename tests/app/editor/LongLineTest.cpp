// Lines too long to lay out whole are shown in pieces, a block each, and the note never sees the breaks between
// the pieces: saving gives back its exact bytes, copied text and the workspace's text go without them, and the
// editing keys, find, the gutter and undo treat a line shown in pieces as the one line it is.
#include "app/editor/EditorText.h"
#include "app/ui/FindState.h"
#include "tests/app/editor/EditorFixture.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QTextBlock>
#include <QTextDocument>

namespace ombrel::test {
namespace {

QString repeated(const QString& unit, qsizetype size) {
    QString text;
    while (text.size() < size) text += unit;
    return text;
}

// The lines of `text` split at line feeds and display breaks.
QStringList blocksOf(const QString& text) { return QString(text).replace(QChar(kDisplayBreak), u'\n').split(u'\n'); }

TEST(LongLineTest, PiecesGiveBackTheSameTextAndNoneIsTooLongToLayOut) {
    const struct {
        const char* name;
        QString text;
        bool endsAfterBlank;  // every piece but the last ends after a blank
    } cases[] = {
        {"words", repeated("word ", 200'000), true},
        {"no blanks", repeated("abcdefghij", 200'000), false},
        {"links", repeated("[a](", 200'000), false},
        {"accents", repeated(QString::fromUtf8("e\u0301\u0323"), 60'000), false},
        {"faces", repeated(QString::fromUtf8("\U0001F600"), 60'000), false},
        {"lines", "short\n" + repeated("word ", 30'000) + "\n\n" + repeated("x", 12'000) + "\nend", false},
    };
    for (const auto& c : cases) {
        std::vector<qsizetype> breaks;
        const QString shown = withDisplayBreaks(c.text, breaks);
        EXPECT_EQ(withoutDisplayBreaks(shown), c.text) << c.name;
        EXPECT_FALSE(breaks.empty()) << c.name;
        for (qsizetype at : breaks) EXPECT_EQ(shown.at(at), QChar(kDisplayBreak)) << c.name;
        EXPECT_TRUE(std::is_sorted(breaks.begin(), breaks.end())) << c.name;
        EXPECT_EQ(shown.count(QChar(kDisplayBreak)), qsizetype(breaks.size())) << c.name;
        // No break inside a character with its marks or inside a surrogate pair.
        EXPECT_EQ(graphemeCount(shown), graphemeCount(c.text)) << c.name;
        const QStringList blocks = blocksOf(shown);
        for (qsizetype i = 0; i < blocks.size(); ++i) {
            EXPECT_LE(blocks[i].size(), kLongestWholeLine) << c.name;
            if (c.endsAfterBlank && i + 1 < blocks.size()) EXPECT_TRUE(blocks[i].back().isSpace()) << c.name;
        }
    }
    // Lines that can be shown whole stay so, and the text is not copied.
    const QString usual = "# Note\n" + repeated("word ", kLongestWholeLine / 5) + "\n";
    std::vector<qsizetype> breaks{1};
    EXPECT_TRUE(withDisplayBreaks(usual, breaks).isSharedWith(usual));
    EXPECT_TRUE(breaks.empty());
}

class LongLineEditorTest : public EditorTest {
protected:
    // The position of the first display break of the shown document.
    int firstBreak() { return int(shown().displayBreaks().front()); }
    bool everyBlockShortEnough() {
        for (QTextBlock block = text().document()->firstBlock(); block.isValid(); block = block.next()) {
            if (block.length() - 1 > kLongestWholeLine) return false;
        }
        return true;
    }
    // Once the pending write is done, saving the shown note writes exactly `bytes` to `path`.
    ::testing::AssertionResult savesAs(const FilePath& path, const QByteArray& bytes) {
        if (!waitForWrite()) return ::testing::AssertionFailure() << "the pending write never ended";
        DocumentTabs& tabs = workspace->documentTabs();
        if (!tabs.saveDocument(*tabs.activeDocumentIndex(), false)) return ::testing::AssertionFailure() << "not saved";
        const QByteArray written = readBytes(path);
        if (written != bytes)
            return ::testing::AssertionFailure() << "wrote " << written.size() << " bytes, not the " << bytes.size()
                                                 << " expected";
        return ::testing::AssertionSuccess();
    }
};

TEST_F(LongLineEditorTest, ALongLineIsShownInPiecesAndSavingGivesBackItsExactBytes) {
    const QByteArray line = repeated("[a](", 100'000).toUtf8();
    const QByteArray note = "# Title\r\n" + line + "\r\nend\r\n";
    const FilePath path = openNote("long.md", note);
    EXPECT_TRUE(everyBlockShortEnough());
    EXPECT_GT(text().document()->blockCount(), 40);
    EXPECT_EQ(shown().editorText(), "# Title\n" + QString::fromUtf8(line) + "\nend\n");
    EXPECT_EQ(shown().lineCount(), 4);
    // One number for the long line, on its first piece; the next line is number 3.
    QList<int> numbers;
    for (const auto& shownNumber : gutter().shownNumbers(gutter().rect())) numbers << shownNumber.number;
    EXPECT_EQ(numbers.mid(0, 2), (QList<int>{1, 2}));

    // Typed and taken back at the end of a piece and at the start of the next: the note keeps its bytes.
    focusEditor();
    const int at = firstBreak();
    select(at, at);
    type("x");
    QTest::keyClick(&text(), Qt::Key_Backspace);
    select(at + 1, at + 1);
    type("y");
    QTest::keyClick(&text(), Qt::Key_Backspace);
    ASSERT_TRUE(waitForWrite());
    EXPECT_EQ(workspace->documentTabs().currentFileText(), QString::fromUtf8(note));
    EXPECT_TRUE(savesAs(path, note));
    EXPECT_EQ(text().document()->blockCount() - int(shown().displayBreaks().size()), 4);
}

TEST_F(LongLineEditorTest, BackspaceAndDeleteBesideAPieceBreakTakeTheCharacterBeyondIt) {
    const QString line = repeated("abcdefghij", 30'000);
    openNote("keys.md", line.toUtf8());
    focusEditor();
    const std::vector<qsizetype> breaks = shown().displayBreaks();
    const int at = firstBreak();
    const QString editorText = shown().editorText();
    select(at + 1, at + 1);  // the start of the second piece
    QTest::keyClick(&text(), Qt::Key_Backspace);
    QString expected = editorText;
    expected.remove(at - 1, 1);
    EXPECT_EQ(shown().editorText(), expected);
    EXPECT_EQ(shown().displayBreaks().front(), at - 1) << "the break stays, one character earlier";

    const int end = firstBreak();  // the end of the first piece, before its break
    select(end, end);
    QTest::keyClick(&text(), Qt::Key_Delete);
    expected.remove(end, 1);
    EXPECT_EQ(shown().editorText(), expected);
    text().undo();
    text().undo();
    EXPECT_EQ(shown().editorText(), editorText);
    EXPECT_EQ(shown().displayBreaks(), breaks);
    EXPECT_EQ(shown().mirror().count(QChar(kDisplayBreak)), qsizetype(breaks.size()));
}

// A line of numbered words: any stretch of it is found once.
QString numberedWords(qsizetype size) {
    QString text;
    for (int i = 0; text.size() < size; ++i) text += QStringLiteral("w%1 ").arg(i);
    return text;
}

TEST_F(LongLineEditorTest, TextOverAPieceBreakIsCopiedFoundAndDeletedAsTheNotesOwnText) {
    const QString note = "before\n" + numberedWords(100'000) + "\nafter\n";
    const FilePath path = openNote("select.md", note.toUtf8());
    focusEditor();
    const int at = firstBreak();  // the text before it is the note's, position for position
    const QString across = note.mid(at - 8, 16);
    select(at - 8, at + 9);
    text().copy();
    EXPECT_EQ(QApplication::clipboard()->text(), across);

    FindState& find = area().findState();
    find.show();
    find.setQuery(across);
    ASSERT_TRUE(waitUntil([&] { return find.matchCount() == 1; }));

    // Deleting over the break removes the note's text only.
    select(at - 8, at + 9);
    QTest::keyClick(&text(), Qt::Key_Delete);
    QString expected = note;
    expected.remove(at - 8, 16);
    EXPECT_EQ(shown().editorText(), expected);
    EXPECT_TRUE(savesAs(path, expected.toUtf8()));
}

// Edits over display breaks, each taken back with the undo key and done again with the redo key: the breaks come
// back as breaks, never as line feeds, so the note saved after the undo is the note as it was.
TEST_F(LongLineEditorTest, EditsOverPieceBreaksAreUndoneAndRedone) {
    // One line just long enough to be shown in pieces, between two short ones.
    const QString note = "# Title\n" + numberedWords(kLongestWholeLine + 1) + "\nend\n";
    const auto breakAt = [this](std::size_t i) { return int(shown().displayBreaks().at(i)); };
    const auto keyClick = [this](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(&text(), key, modifiers);
    };
    const struct {
        const char* name;
        std::function<void()> edit;
        int undos;
    } cases[] = {
        {"select all and type", [&] { keyClick(Qt::Key_A, Qt::ControlModifier); type("xy"); }, 1},
        {"join two pieces",
         [&] {
             select(breakAt(1) - 5, breakAt(1) + 6);
             type("Z");
         },
         1},
        {"split a line over a break",
         [&] {
             select(breakAt(0) - 3, breakAt(0) + 4);
             keyClick(Qt::Key_Return);
         },
         1},
        {"delete over two breaks",
         [&] {
             select(breakAt(1) - 2, breakAt(2) + 3);
             keyClick(Qt::Key_Delete);
         },
         1},
        {"edits before and after",
         [&] {
             select(breakAt(2) - 4, breakAt(2) + 4);
             keyClick(Qt::Key_Delete);
             select(breakAt(0) + 10, breakAt(0) + 10);
             type("abc");
             select(breakAt(0) - 1, breakAt(1) + 1);
             type("Q");
             select(3, 3);
             keyClick(Qt::Key_Return);
         },
         4},
    };
    int noteNumber = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FilePath path = openNote(QStringLiteral("undo%1.md").arg(++noteNumber), note.toUtf8());
        ASSERT_GE(shown().displayBreaks().size(), 3u);
        const std::vector<qsizetype> breaks = shown().displayBreaks();
        focusEditor();
        c.edit();
        const QString edited = shown().editorText();
        ASSERT_NE(edited, note);

        for (int i = 0; i < c.undos; ++i) keyClick(Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(shown().editorText(), note);
        EXPECT_EQ(shown().displayBreaks(), breaks);
        EXPECT_EQ(shown().mirror().count(QChar(kDisplayBreak)), qsizetype(breaks.size()));
        EXPECT_EQ(documentText(), QString(shown().mirror()).replace(QChar(kDisplayBreak), u'\n'));
        for (int i = 0; i < c.undos; ++i) keyClick(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(shown().editorText(), edited);
        for (int i = 0; i < c.undos; ++i) keyClick(Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(shown().editorText(), note);
        EXPECT_EQ(shown().displayBreaks(), breaks);

        // What autosave hands on and what a save writes is the note as it was.
        ASSERT_TRUE(waitForWrite());
        EXPECT_EQ(workspace->documentTabs().currentFileText(), note);
        EXPECT_TRUE(savesAs(path, note.toUtf8()));
    }
}

// Bold over a long line's pieces, through its key: the note gains the marks only, never a line feed where a break
// between pieces stood, and the undo key gives back the note and its pieces.
TEST_F(LongLineEditorTest, FormattingOverPieceBreaksAddsOnlyItsMarks) {
    const QString note = "# Title\n" + numberedWords(kLongestWholeLine + 1) + "\nend\n";
    const auto breakAt = [this](std::size_t i) { return int(shown().displayBreaks().at(i)); };
    const struct {
        const char* name;
        std::function<void()> select;
    } cases[] = {
        {"a stretch over a break", [&] { select(breakAt(0) - 6, breakAt(0) + 7); }},
        {"the whole note", [&] { QTest::keyClick(&text(), Qt::Key_A, Qt::ControlModifier); }},
    };
    int noteNumber = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FilePath path = openNote(QStringLiteral("bold%1.md").arg(++noteNumber), note.toUtf8());
        const std::vector<qsizetype> breaks = shown().displayBreaks();
        ASSERT_FALSE(breaks.empty());
        focusEditor();
        c.select();
        QTest::keyClick(&text(), Qt::Key_B, Qt::ControlModifier);
        const QString edited = shown().editorText();
        EXPECT_EQ(edited.count(u'\n'), note.count(u'\n'));
        EXPECT_EQ(edited.count(QStringLiteral("**")), 2);
        EXPECT_TRUE(QString(edited).remove(QStringLiteral("**")) == note);
        EXPECT_EQ(documentText(), QString(shown().mirror()).replace(QChar(kDisplayBreak), u'\n'));
        EXPECT_TRUE(savesAs(path, edited.toUtf8()));

        QTest::keyClick(&text(), Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(shown().editorText(), note);
        EXPECT_EQ(shown().displayBreaks(), breaks);
        EXPECT_TRUE(savesAs(path, note.toUtf8()));
    }
}

TEST_F(LongLineEditorTest, AChangeFromOutsideInsideALongLineKeepsItsPieces) {
    const QString line = repeated("abcdefghij", 50'000);
    openNote("outside.md", (line + "\n").toUtf8());
    const std::size_t pieces = shown().displayBreaks().size();
    ASSERT_GT(pieces, 10u);
    QString changed = line + "\n";
    changed.replace(25'000, 1, "X");
    workspace->documentTabs().applyExternalChange(changed);
    ASSERT_TRUE(waitUntil([&] { return shown().editorText() == changed; }));
    EXPECT_EQ(shown().displayBreaks().size(), pieces);
    EXPECT_TRUE(everyBlockShortEnough());
    // A change that joins the line with the next one into one too long to show whole shows it in pieces afresh.
    QString joined = line + line + "\n";
    workspace->documentTabs().applyExternalChange(joined);
    ASSERT_TRUE(waitUntil([&] { return shown().editorText() == joined; }));
    EXPECT_TRUE(everyBlockShortEnough());
}

}  // namespace
}  // namespace ombrel::test
