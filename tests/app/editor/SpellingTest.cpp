// Text checking in the editor: the three stored switches, the spelling marks and suggestions with a word list of
// the test's own and with the system's Hunspell dictionary, and the Edit menu's "Spelling and Grammar" submenu.
#include "app/platform/SpellChecker.h"
#include "tests/app/support/StandInDocumentViews.h"
#include "tests/app/editor/EditorFixture.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include <numeric>

namespace ombrel::test {
namespace {

using editing::TextRange;

class SpellingTest : public EditorTest {
protected:
    std::optional<bool> stored(const char* key) const { return preferences->optionalBool(QString::fromLatin1(key)); }
    bool marked(const QList<TextRange>& words) {
        return waitUntil([&] { return text().misspelledWords() == words; });
    }
    QMenu* contextMenuAt(int index) {
        QTextCursor at(text().document());
        at.setPosition(index);
        const QPoint point = text().cursorRect(at).center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, point, text().viewport()->mapToGlobal(point));
        QApplication::sendEvent(text().viewport(), &event);
        EXPECT_TRUE(waitUntil([] { return QApplication::activePopupWidget() != nullptr; }));
        return qobject_cast<QMenu*>(QApplication::activePopupWidget());
    }
    QAction* spellingItem(const QString& title) {
        QMenu* edit = menu().menu("Edit");
        QAction* holder = edit->actions().at(edit->actions().size() - 3);  // before the settings' divider and item
        EXPECT_EQ(holder->text(), "Spelling and Grammar");
        emit edit->aboutToShow();
        emit holder->menu()->aboutToShow();
        for (QAction* action : holder->menu()->actions()) {
            if (action->text() == title) return action;
        }
        ADD_FAILURE() << title.toStdString();
        return nullptr;
    }
};

QStringList wordsOf(const QString& line) {
    QStringList words;
    for (const TextRange& word : checkableWords(line)) words << line.mid(word.location, word.length);
    return words;
}

TEST(SpellingWordsTest, AddressesAndWordsWithDigitsAreLeftOutAndEachCharacterIsLookedAtAFewTimesOnly) {
    const struct {
        const char* line;
        QStringList words;
    } cases[] = {
        {"see https://example.org/a-path and mail me@example.com now", {"see", "and", "mail", "now"}},
        {"www.example.org words", {"words"}},
        {"don't stop", {"don't", "stop"}},
        {"abc123 foo_bar plain", {"plain"}},
        {"[x](y) [x](z)", {"x", "y", "x", "z"}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(wordsOf(QString::fromUtf8(c.line)), c.words) << c.line;

    // One line of a megabyte without blanks: a quarter of a million words in one run, looked at once as a whole.
    QString link = QStringLiteral("[x](").repeated(250'000);
    qint64 examined = 0;
    EXPECT_EQ(checkableWords(link, &examined).size(), 250'000);
    EXPECT_LE(examined, 4 * link.size());
    // The same run holding an address somewhere: none of its words is checked.
    link.append(QStringLiteral("me@example.com"));
    examined = 0;
    EXPECT_TRUE(checkableWords(link, &examined).isEmpty());
    EXPECT_LE(examined, 4 * link.size());
}

TEST_F(SpellingTest, TheSwitchesStartOnOnOffATogglePersistsAllThreeAndOnlyNewEditorsFollow) {
    openNote("first.md", "text\n");
    EXPECT_TRUE(text().isContinuousSpellCheckingEnabled());
    EXPECT_TRUE(text().isGrammarCheckingEnabled());
    EXPECT_FALSE(text().isAutomaticSpellingCorrectionEnabled());
    EXPECT_FALSE(stored(PersistentTextCheckingTextView::kGrammarCheckingKey));

    text().toggleGrammarChecking();
    EXPECT_EQ(stored(PersistentTextCheckingTextView::kContinuousSpellCheckingKey), true);
    EXPECT_EQ(stored(PersistentTextCheckingTextView::kGrammarCheckingKey), false);
    EXPECT_EQ(stored(PersistentTextCheckingTextView::kAutomaticSpellingCorrectionKey), false);

    // A new editor (the tab closed, another note opened) starts with the stored switches.
    ASSERT_TRUE(workspace->documentTabs().closeDocument(*workspace->documentTabs().activeDocumentID()));
    openNote("second.md", "text\n");
    EXPECT_FALSE(text().isGrammarCheckingEnabled());
    EXPECT_TRUE(text().isContinuousSpellCheckingEnabled());

    // A stored value that is no Boolean reads as the default.
    preferences->setText(PersistentTextCheckingTextView::kGrammarCheckingKey, "yes");
    preferences->setText(PersistentTextCheckingTextView::kContinuousSpellCheckingKey, "false");
    ASSERT_TRUE(workspace->documentTabs().closeDocument(*workspace->documentTabs().activeDocumentID()));
    openNote("third.md", "text\n");
    EXPECT_TRUE(text().isGrammarCheckingEnabled());
    EXPECT_FALSE(text().isContinuousSpellCheckingEnabled());
}

TEST_F(SpellingTest, MisspelledWordsAreUnderlinedOutsideCodeAndTheirSuggestionsReplaceThemAsOneStep) {
    spellChecker->misspellings = {{"wrod", {"word", "wood"}}, {"mispelt", {}}};
    // The math block comes before the fence in the text and after it in the highlighter's list.
    openNote("spell.md", "a wrod here\n$$\nwrod\n$$\n```\nwrod in code\n```\nmispelt\n");
    const int last = int(shown().mirror().indexOf("mispelt"));
    ASSERT_TRUE(marked({{2, 4}, {last, 7}}));
    EXPECT_EQ(text().overlay(PersistentTextCheckingTextView::Overlay::spelling).front().format.underlineStyle(),
              QTextCharFormat::SpellCheckUnderline);

    text().toggleContinuousSpellChecking();
    EXPECT_TRUE(text().misspelledWords().isEmpty());
    EXPECT_EQ(stored(PersistentTextCheckingTextView::kContinuousSpellCheckingKey), false);
    text().toggleContinuousSpellChecking();
    ASSERT_TRUE(marked({{2, 4}, {last, 7}}));

    focusEditor();
    QMenu* menu = contextMenuAt(3);
    ASSERT_TRUE(menu);
    QStringList titles;
    for (QAction* action : menu->actions()) titles << (action->isSeparator() ? "-" : action->text());
    EXPECT_EQ(titles.mid(0, 5), (QStringList{"Text Format", "-", "word", "wood", "-"}));
    menu->actions().at(2)->trigger();
    menu->close();
    EXPECT_TRUE(documentText().startsWith("a word here\n"));
    text().undo();
    EXPECT_TRUE(documentText().startsWith("a wrod here\n"));

    menu = contextMenuAt(last + 2);
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->actions().at(2)->text(), "No Guesses Found");
    EXPECT_FALSE(menu->actions().at(2)->isEnabled());
    menu->close();
}

// The pixels of the spell-check red in the viewport as it is painted now, each column's count within `band`.
std::vector<int> redColumns(QWidget& viewport, const QRect& band) {
    const QImage image = viewport.grab().toImage();
    const qreal ratio = image.devicePixelRatio();
    std::vector<int> columns(std::size_t(viewport.width()), 0);
    for (int x = 0; x < viewport.width(); ++x) {
        for (int y = std::max(band.top(), 0); y <= std::min(band.bottom(), viewport.height() - 1); ++y) {
            const QColor c = image.pixelColor(int(x * ratio), int(y * ratio));
            if (c.red() > 150 && c.red() - c.green() > 80 && c.red() - c.blue() > 80) ++columns[std::size_t(x)];
        }
    }
    return columns;
}

TEST_F(SpellingTest, TheUnderlineRunsUnderTheMarkedWordAloneOnEachOfItsLinesAndGoesWithItsMark) {
    spellChecker->misspellings = {{"wrod", {"word"}}};
    // The second paragraph's one line is wrapped by the view: the mark's word stands on its second line.
    openNote("underline.md", "a wrod here\n\n" + QByteArray("fine words ").repeated(30) + "wrod end\n");
    const QString mirror = shown().mirror();
    const int second = int(mirror.lastIndexOf("wrod"));
    ASSERT_TRUE(marked({{2, 4}, {second, 4}}));
    ASSERT_GT(text().document()->findBlock(second).layout()->lineCount(), 1);
    for (const int start : {2, second}) {
        QTextCursor at(text().document());
        at.setPosition(start);
        const QRect first = text().cursorRect(at);
        at.setPosition(start + 4);
        const int right = text().cursorRect(at).left();
        const QRect band(0, first.top(), text().viewport()->width(), first.height() + 3);
        const std::vector<int> red = redColumns(*text().viewport(), band);
        int inside = 0, outside = 0;
        for (int x = 0; x < int(red.size()); ++x) {
            if (x >= first.left() && x <= right) inside += red[std::size_t(x)] > 0 ? 1 : 0;
            else if (x < first.left() - 2 || x > right + 2) outside += red[std::size_t(x)];
        }
        EXPECT_GT(inside, (right - first.left()) / 2) << start;
        EXPECT_EQ(outside, 0) << start;
    }

    // Unmarked, the word is painted again without it.
    text().toggleContinuousSpellChecking();
    QTextCursor at(text().document());
    at.setPosition(2);
    const QRect word = text().cursorRect(at);
    const QRect band(0, word.top(), text().viewport()->width(), word.height() + 3);
    const std::vector<int> red = redColumns(*text().viewport(), band);
    EXPECT_EQ(std::accumulate(red.begin(), red.end(), 0), 0);
}

TEST_F(SpellingTest, APassAfterAnEditInOneLineMarksAsAPassOverEveryLineWouldAlsoWhereTheEditMadeOtherLinesCode) {
    spellChecker->misspellings = {{"wrod", {"word"}}};
    // The second line becomes a fence with one more backtick: the third line turns code, and the fence below
    // closes the new one, so the fifth turns prose.
    openNote("edits.md", "wrod one\n``\nwrod two\n```\ncode wrod\n```\nlast wrod\n");
    // Every "wrod" standing as a word of its own outside the protected blocks, where the text stands now.
    const auto outsideCode = [&] {
        QList<TextRange> words;
        const QString all = documentText();
        for (qsizetype at = all.indexOf("wrod"); at >= 0; at = all.indexOf("wrod", at + 1)) {
            if (at + 4 < all.size() && all.at(at + 4).isLetter()) continue;
            const auto& ranges = shown().protectedRanges();
            if (std::none_of(ranges.begin(), ranges.end(), [&](const auto& r) { return r.contains(int(at)); }))
                words.append({int(at), 4});
        }
        return words;
    };
    ASSERT_TRUE(waitForStyling());
    QList<TextRange> before = outsideCode();
    ASSERT_EQ(before.size(), 3);
    ASSERT_TRUE(marked(before));
    focusEditor();
    const auto caretAt = [&](int position) {
        QTextCursor caret(text().document());
        caret.setPosition(position);
        text().setTextCursor(caret);
    };
    struct Edit {
        const char* what;
        std::function<void()> make;
    };
    const std::vector<Edit> edits{
        {"a backtick making a fence", [&] { caretAt(11), type("`"); }},
        {"the backtick taken back", [&] { caretAt(12), QTest::keyClick(&text(), Qt::Key_Backspace); }},
        {"a letter ending a marked word", [&] { caretAt(4), type("s"); }},
        {"the letter taken back", [&] { caretAt(5), QTest::keyClick(&text(), Qt::Key_Backspace); }},
        {"letters before every mark", [&] { caretAt(0), type("so "); }},
        {"those undone", [&] { text().undo(); }},
    };
    for (const Edit& edit : edits) {
        edit.make();
        caretAt(0);  // off the word typed, which is marked once left
        ASSERT_TRUE(waitForStyling()) << edit.what;
        const QList<TextRange> after = outsideCode();
        ASSERT_NE(after, before) << edit.what;
        EXPECT_TRUE(marked(after)) << edit.what;
        before = after;
    }
}

TEST_F(SpellingTest, AWordBeingTypedIsMarkedOnceTheCaretLeavesItAndOnlyThenAskedAbout) {
    spellChecker->misspellings = {{"wrod", {"word"}}, {"tpyo", {}}, {"tpy", {}}};
    openNote("typing.md", "one wrod\ntwo\n");
    ASSERT_TRUE(marked({{4, 4}}));
    focusEditor();
    const auto caretAt = [&](int position) {
        QTextCursor caret(text().document());
        caret.setPosition(position);
        text().setTextCursor(caret);
    };
    const auto markedNow = [&] {
        text().checkVisibleSpelling();
        return text().misspelledWords();
    };
    // Letter by letter after "two": no mark under the word while it is typed, and no question about its beginnings.
    caretAt(12);
    spellChecker->asked.clear();
    for (const char* letters : {" t", "p", "y", "o"}) {
        type(letters);
        EXPECT_EQ(markedNow(), (QList<TextRange>{{4, 4}})) << letters;
    }
    EXPECT_TRUE(spellChecker->asked.isEmpty()) << spellChecker->asked.join(u' ').toStdString();
    // Left by each road, it is marked: a blank typed after it, the caret moved, the keyboard gone elsewhere.
    const struct {
        const char* road;
        std::function<void()> leave;
    } roads[] = {
        {"a blank", [&] { type(" "); }},
        {"the caret moved", [&] { QTest::keyClick(&text(), Qt::Key_Left); }},
        {"the keyboard gone", [&] { text().clearFocus(); }},
    };
    for (const auto& road : roads) {
        focusEditor();
        caretAt(17);  // the end of "tpyo", typed into again
        QTest::keyClick(&text(), Qt::Key_Backspace);
        type("o");
        EXPECT_EQ(markedNow(), (QList<TextRange>{{4, 4}})) << road.road;
        road.leave();
        EXPECT_TRUE(marked({{4, 4}, {13, 4}})) << road.road;
    }
    EXPECT_EQ(spellChecker->asked, QStringList{"tpyo"});
    // A word the caret merely stands in keeps its mark.
    caretAt(15);
    EXPECT_EQ(markedNow(), (QList<TextRange>{{4, 4}, {13, 4}}));
}

TEST_F(SpellingTest, TheSystemDictionaryMarksTehAndNotThe) {
    const std::shared_ptr<SpellChecker> hunspell = SpellChecker::create();
    ASSERT_TRUE(hunspell->isAvailable()) << "the hunspell-en-us package is missing";
    EXPECT_FALSE(hunspell->isCorrect("teh"));
    EXPECT_TRUE(hunspell->suggestions("teh", 5).contains("the"));
    EditorView::registerWith(*views, EditorServices{hunspell, nullptr, approvalQueue, completion.get()});
    openNote("teh.md", "teh the\n");
    ASSERT_TRUE(marked({{0, 3}}));
}

TEST_F(SpellingTest, TheEditMenusSubmenuChecksTheFocusedEditorAndFindsTheNextMisspelledWord) {
    spellChecker->misspellings = {{"wrod", {"word"}}, {"bda", {"bad"}}};
    openNote("check.md", "one wrod two bda three\n");
    QMenu* edit = menu().menu("Edit");
    ASSERT_TRUE(edit->actions().at(edit->actions().size() - 4)->isSeparator());
    focusEditor();
    select(0, 0);
    QApplication::processEvents();

    EXPECT_FALSE(spellingItem("Show Spelling and Grammar")->isEnabled());
    EXPECT_EQ(spellingItem("Show Spelling and Grammar")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Colon));
    QAction* checkNow = spellingItem("Check Document Now");
    EXPECT_EQ(checkNow->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Semicolon));
    ASSERT_TRUE(checkNow->isEnabled());
    QAction* typing = spellingItem("Check Spelling While Typing");
    EXPECT_TRUE(typing->isEnabled());
    EXPECT_TRUE(typing->isChecked());
    QAction* grammar = spellingItem("Check Grammar With Spelling");
    EXPECT_FALSE(grammar->isEnabled());
    EXPECT_TRUE(grammar->isChecked());
    QAction* correction = spellingItem("Correct Spelling Automatically");
    EXPECT_FALSE(correction->isEnabled());
    EXPECT_FALSE(correction->isChecked());

    for (const char* expected : {"wrod", "bda", "wrod"}) {
        checkNow->trigger();
        EXPECT_EQ(text().textCursor().selectedText(), expected);
    }
    typing->trigger();
    EXPECT_FALSE(text().isContinuousSpellCheckingEnabled());
    EXPECT_FALSE(spellingItem("Check Spelling While Typing")->isChecked());

    // With no editor focused nothing answers.
    area().showFind();
    ASSERT_TRUE(waitUntil([&] { return area().findBar()->findChild<QLineEdit*>()->hasFocus(); }));
    EXPECT_FALSE(spellingItem("Check Document Now")->isEnabled());
    EXPECT_FALSE(spellingItem("Check Spelling While Typing")->isEnabled());
}

}  // namespace
}  // namespace ombrel::test
