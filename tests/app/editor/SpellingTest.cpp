// Text checking in the editor: the three stored switches, the spelling marks and suggestions with a word list of
// the test's own and with the system's Hunspell dictionary, and the Edit menu's "Spelling and Grammar" submenu.
#include "app/platform/SpellChecker.h"
#include "tests/app/support/StandInDocumentViews.h"
#include "tests/app/editor/EditorFixture.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>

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
    openNote("spell.md", "a wrod here\n```\nwrod in code\n```\nmispelt\n");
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
