// A long note coming into the editor a part per turn while the user types and moves: a part never moves the caret,
// the selection or the marks over the text (Qt carries a cursor standing where text is put in along with it), and
// a move to the end takes the rest in first, so that keys land where they are typed.
#include "app/shell/MainMenu.h"
#include "tests/app/editor/EditorFixture.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QTextDocument>
#include <QWheelEvent>

#include <functional>

namespace ombrel::test {
namespace {

// Equal texts; else where the first difference is, with a little of each text there (the texts are long).
::testing::AssertionResult sameText(const QString& actual, const QString& expected) {
    if (actual == expected) return ::testing::AssertionSuccess();
    qsizetype at = 0;
    while (at < actual.size() && at < expected.size() && actual.at(at) == expected.at(at)) ++at;
    const auto around = [at](const QString& text) {
        QString shown = text.mid(std::max<qsizetype>(0, at - 20), 40);
        return shown.replace(u'\n', QStringLiteral("\\n")).toStdString();
    };
    return ::testing::AssertionFailure() << "the texts differ from position " << at << " (lengths " << actual.size()
                                         << " and " << expected.size() << "): \"" << around(actual) << "\" where \""
                                         << around(expected) << "\" was expected";
}

class LongNoteLoadingTest : public EditorTest {
protected:
    LongNoteLoadingTest() {
        // Numbered lines just over the length the editor takes in at once: the note comes in three parts. Each
        // line ends in a word the test's dictionary calls misspelled.
        for (int i = 0; note.size() <= EditorDocument::kLoadAtOnceSize; ++i)
            note += QStringLiteral("Line %1 ends in zzq\n").arg(i);
        note += QStringLiteral("last line");
    }

    // Where the text in the document ends now.
    int loadedEnd() { return text().document()->characterCount() - 1; }
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) { QTest::keyClick(&text(), key, modifiers); }
    // The editor's text as the workspace has it.
    QString handedOver() {
        coordinator().flush();
        return workspace->documentTabs().currentFileText();
    }
    std::pair<int, int> selection() { return {text().textCursor().anchor(), text().textCursor().position()}; }
    QScrollBar& scrollBar() { return *text().verticalScrollBar(); }

    QString note;
};

// The fault as a user met it: Ctrl+End right after opening, then letters typed one by one.
TEST_F(LongNoteLoadingTest, KeysTypedAfterCtrlEndLandAtTheEndOfTheWholeNoteAndCanBeUndone) {
    openWhileLoading("end.md", note);
    key(Qt::Key_End, Qt::ControlModifier);
    const QString typed = QStringLiteral("QWJKXVZY");
    for (const QChar letter : typed) {
        QTest::keyClick(&text(), letter.toLatin1());
        QApplication::processEvents();  // a turn between keys, as between keys typed by hand
    }
    ASSERT_TRUE(waitTurnByTurn([&] { return !shown().isLoading(); }));
    EXPECT_TRUE(sameText(shown().editorText(), note + typed));
    EXPECT_TRUE(sameText(handedOver(), note + typed));
    // The whole text was in before the first letter: the letters are undone like any others.
    for (int step = 0; step < typed.size() && text().document()->isUndoAvailable(); ++step)
        key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(sameText(shown().editorText(), note));
}

// A caret or a selection that merely touches the end of what is in stays where it is (and so does the reader's
// place); keys typed there before the last part is in are kept, but cannot be undone.
TEST_F(LongNoteLoadingTest, APartLeavesACaretOrSelectionAtTheEndOfWhatIsInWhereItStands) {
    const struct {
        const char* name;
        int anchorBefore, positionBefore;  // how far before the end of what is in
    } cases[] = {{"caret", 0, 0}, {"selection up to it", 4, 0}, {"selection back from it", 0, 4}};
    int opened = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        openWhileLoading(QStringLiteral("touching-%1.md").arg(++opened), note);
        const int end = loadedEnd();
        select(end - c.anchorBefore, end - c.positionBefore);
        scrollBar().setValue(0);  // the reader at the top, the caret off screen
        ASSERT_TRUE(takeInNextPart());
        ASSERT_TRUE(shown().isLoading());
        EXPECT_EQ(selection(), std::make_pair(end - c.anchorBefore, end - c.positionBefore));
        EXPECT_EQ(scrollBar().value(), 0);

        type("ab");
        ASSERT_TRUE(waitTurnByTurn([&] { return !shown().isLoading(); }));
        const int from = end - std::max(c.anchorBefore, c.positionBefore);
        QString expected = note;
        expected.replace(from, end - from, "ab");
        EXPECT_TRUE(sameText(shown().editorText(), expected));
        EXPECT_FALSE(text().document()->isUndoAvailable());
        type("cd");
        key(Qt::Key_Z, Qt::ControlModifier);  // the keys typed once the whole text is in are undone, "ab" stays
        EXPECT_TRUE(sameText(shown().editorText(), expected));
        EXPECT_TRUE(sameText(handedOver(), expected));
    }
}

// Ctrl+End, Ctrl+Shift+End and Select All (by key, from the Edit menu, from the context menu) take the rest in
// first and reach the end of the whole note.
TEST_F(LongNoteLoadingTest, AMoveOrSelectionToTheEndTakesTheRestInFirst) {
    const int whole = int(note.size());
    const auto contextMenuSelectAll = [this] {
        const QPoint point = text().cursorRect().center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, point, text().viewport()->mapToGlobal(point));
        QApplication::sendEvent(text().viewport(), &event);
        ASSERT_TRUE(waitTurnByTurn([] { return QApplication::activePopupWidget() != nullptr; }));
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_TRUE(menu);
        QAction* all = nullptr;
        for (QAction* action : menu->actions())
            if (action->text().remove(u'&').startsWith(QStringLiteral("Select All"))) all = action;
        ASSERT_TRUE(all);
        all->trigger();
        menu->close();
    };
    const struct {
        const char* name;
        std::function<void()> move;
        std::pair<int, int> selection;  // anchor and caret after it
    } moves[] = {
        {"Ctrl+End", [this] { key(Qt::Key_End, Qt::ControlModifier); }, {whole, whole}},
        {"Ctrl+Shift+End", [this] { key(Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier); }, {5, whole}},
        {"Ctrl+A", [this] { key(Qt::Key_A, Qt::ControlModifier); }, {0, whole}},
        {"Edit > Select All",
         [this] {
             emit menu().menu("Edit")->aboutToShow();
             menu().action("Edit", "Select All")->trigger();
         },
         {0, whole}},
        {"context menu > Select All", contextMenuSelectAll, {0, whole}},
    };
    int opened = 0;
    for (const auto& m : moves) {
        SCOPED_TRACE(m.name);
        openWhileLoading(QStringLiteral("move-%1.md").arg(++opened), note);
        select(5, 5);
        m.move();
        EXPECT_FALSE(shown().isLoading());
        EXPECT_EQ(selection(), m.selection);
    }
}

// Page Down and the scroll bar take the rest in when they would pass the end of what is in, not before.
TEST_F(LongNoteLoadingTest, PageDownAndTheScrollBarTakeTheRestInAtTheEndOfWhatIsIn) {
    // Page Down at the top stays within what is in; at its end, it takes the rest in and goes on.
    openWhileLoading("page-down.md", note);
    select(0, 0);
    key(Qt::Key_PageDown);
    EXPECT_TRUE(shown().isLoading());
    for (const Qt::KeyboardModifiers modifiers : {Qt::NoModifier, Qt::ShiftModifier}) {
        openWhileLoading(QStringLiteral("page-down-%1.md").arg(int(modifiers)), note);
        const int end = loadedEnd();
        select(end, end);
        text().ensureCursorVisible();
        key(Qt::Key_PageDown, modifiers);
        EXPECT_FALSE(shown().isLoading());
        EXPECT_GT(text().textCursor().position(), end);
        EXPECT_EQ(text().textCursor().anchor(), modifiers == Qt::ShiftModifier ? end : text().textCursor().position());
    }

    // The scroll bar's handle dragged to the bottom: the bottom of the whole note.
    openWhileLoading("dragged.md", note);
    QStyleOptionSlider option;
    option.initFrom(&scrollBar());
    option.orientation = scrollBar().orientation();
    option.minimum = scrollBar().minimum();
    option.maximum = scrollBar().maximum();
    option.sliderPosition = scrollBar().sliderPosition();
    option.sliderValue = scrollBar().value();
    option.singleStep = scrollBar().singleStep();
    option.pageStep = scrollBar().pageStep();
    const QRect handle =
        scrollBar().style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, &scrollBar());
    ASSERT_FALSE(handle.isEmpty());
    const QPoint bottom(handle.center().x(), scrollBar().height() - 1);
    QTest::mousePress(&scrollBar(), Qt::LeftButton, {}, handle.center());
    QTest::mouseMove(&scrollBar(), bottom);
    QTest::mouseRelease(&scrollBar(), Qt::LeftButton, {}, bottom);
    EXPECT_FALSE(shown().isLoading());
    EXPECT_EQ(scrollBar().value(), scrollBar().maximum());
    EXPECT_EQ(text().textCursor().position(), 0);

    // The wheel turned in the middle stays within what is in; past its end, it takes the rest in and the reader
    // stays at the place reached.
    openWhileLoading("wheeled.md", note);
    const auto turnWheel = [this] {
        const QPoint point = text().viewport()->rect().center();
        QWheelEvent wheel(point, text().viewport()->mapToGlobal(point), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(text().viewport(), &wheel);
    };
    turnWheel();
    EXPECT_TRUE(shown().isLoading());
    EXPECT_GT(scrollBar().value(), 0);
    const int bottomOfWhatIsIn = scrollBar().maximum();
    scrollBar().setValue(bottomOfWhatIsIn);
    turnWheel();
    EXPECT_FALSE(shown().isLoading());
    EXPECT_EQ(scrollBar().value(), bottomOfWhatIsIn);
    EXPECT_GT(scrollBar().maximum(), bottomOfWhatIsIn);
}

// The spelling marks over the text, and the caret of a tab not shown, stay where they stand too.
TEST_F(LongNoteLoadingTest, APartLeavesTheSpellingMarksAndAHiddenTabsCaretWhereTheyStand) {
    spellChecker->misspellings.insert(QStringLiteral("zzq"), {});
    openWhileLoading("marks.md", note);
    int end = loadedEnd();
    select(end, end);
    text().ensureCursorVisible();
    text().checkVisibleSpelling();
    ASSERT_FALSE(text().misspelledWords().isEmpty());
    ASSERT_EQ(text().misspelledWords().back().end(), end);  // the last word in is marked
    ASSERT_TRUE(takeInNextPart());
    for (const editing::TextRange& word : text().misspelledWords()) EXPECT_EQ(word.length, 3);
    for (const QTextEdit::ExtraSelection& mark : text().extraSelections())
        EXPECT_EQ(mark.cursor.selectionEnd() - mark.cursor.selectionStart(), 3);

    openWhileLoading("hidden.md", note);
    const QUuid hidden = *workspace->documentTabs().activeDocumentID();
    end = loadedEnd();
    select(end, end);
    const FilePath other = writeNote("other.md", "other\n");
    ASSERT_TRUE(workspace->documentTabs().openFileInNewTab(other));
    ASSERT_TRUE(waitTurnByTurn([&] { return coordinator().shownDocument() != coordinator().document(hidden); }));
    ASSERT_TRUE(coordinator().document(hidden)->isLoading());
    ASSERT_TRUE(waitTurnByTurn([&] { return !coordinator().document(hidden)->isLoading(); }));
    ASSERT_TRUE(workspace->documentTabs().activateDocument(hidden));
    ASSERT_TRUE(waitTurnByTurn([&] { return coordinator().shownDocument() == coordinator().document(hidden); }));
    EXPECT_EQ(selection(), std::make_pair(end, end));
}

}  // namespace
}  // namespace ombrel::test
