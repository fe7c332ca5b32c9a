/*
 * Tests the scratchpad's text view with real key events and its link to the ScratchpadManager,
 * which runs both ways: typing, undo and redo reach the manager's text, and text set on the
 * manager replaces the view's. Highlighter runs are counted from the captured log lines, which
 * shows when a paragraph or the whole text was coloured again. The appearance is state shared by
 * the whole process, so the fixture sets it to light before making a scratchpad and again at the
 * end.
 */
#include "tests/app/settings/ScratchpadFixture.h"

#include "app/platform/Preferences.h"
#include "app/ui/Theme.h"

#include <QFontMetricsF>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextLayout>

namespace ombrel::test {
namespace {

class ScratchpadEditorTest : public ScratchpadTest {
protected:
    ScratchpadEditorTest() {
        // Set before the scratchpad exists, so that its first colouring already uses the light
        // theme.
        Theme::applyAppearance(false);
        id = manager->newScratchpad();
        view = textViewOf(id);
        view->setFocus();
    }
    // Runs even when an ASSERT ends a test early, so a test that switched to dark does not pass
    // that on to the next.
    ~ScratchpadEditorTest() override { Theme::applyAppearance(false); }
    int logged(const QString& prefix) const {
        // Counts from the fixture's start, so the run made while the scratchpad was created is
        // included. Only the beginning of a line has to match.
        return int(std::count_if(logLines.begin(), logLines.end(), [&](const QString& line) { return line.startsWith(prefix); }));
    }
    // The colour the highlighter gave the character at `position`.
    QColor colourAt(int position) const {
        const QTextBlock block = view->document()->findBlock(position);
        // A syntax highlighter keeps its colours in the block's layout, not in the document's
        // character formats, so they have to be read here.
        for (const QTextLayout::FormatRange& range : block.layout()->formats()) {
            // Ranges count from the start of their block while `position` counts from the start of
            // the document. The end of a range is exclusive.
            const int at = position - block.position();
            if (at >= range.start && at < range.start + range.length) return range.format.foreground().color();
        }
        // An invalid colour, for a character that no range covers.
        return {};
    }

    QUuid id;
    ScratchpadTextView* view = nullptr;
};

TEST_F(ScratchpadEditorTest, ANewScratchpadIsATransparentMonospacedPlainTextArea) {
    EXPECT_EQ(view->toPlainText(), "");
    EXPECT_EQ(view->palette().color(QPalette::Text), Theme::color(Theme::Color::themeText));
    // The view paints no background of its own, so the window's shows through.
    EXPECT_EQ(view->palette().color(QPalette::Base).alpha(), 0);
    EXPECT_FALSE(view->viewport()->autoFillBackground());
    EXPECT_EQ(view->font().pixelSize(), 16);
    // Monospaced as drawn, whatever fonts the machine has (fontconfig leaves some monospaced families unmarked).
    const QFontMetricsF metrics(view->font());
    // Narrow and wide characters are each measured against m; a proportional font would differ by
    // far more than the 0.2 pixels allowed for rounding.
    for (const QChar c : QStringLiteral("iW .0_"))
        EXPECT_NEAR(metrics.horizontalAdvance(c), metrics.horizontalAdvance(QLatin1Char('m')), 0.2) << c.toLatin1();
    EXPECT_EQ(view->font().family(), Theme::monospacedFont(16).family());
    EXPECT_EQ(view->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_TRUE(view->isUndoRedoEnabled());
    // The document adds no margin because the insets come from the viewport's position, checked
    // next.
    EXPECT_EQ(view->document()->documentMargin(), 0);
    EXPECT_EQ(view->viewport()->geometry().left(), ScratchpadEditorView::kHorizontalInset);
    EXPECT_EQ(view->viewport()->geometry().top(), ScratchpadEditorView::kVerticalInset);
    // The stored text-checking switches are taken (missing: spelling on, grammar on, correction off).
    EXPECT_TRUE(view->isContinuousSpellCheckingEnabled());
    EXPECT_FALSE(view->isAutomaticSpellingCorrectionEnabled());
    EXPECT_EQ(logged("highlightAll(scratchpad-appearance)"), 1);
}

TEST_F(ScratchpadEditorTest, TypingReachesTheScratchpadAtOnceAndColoursTheParagraph) {
    QSignalSpy changed(manager.get(), &ScratchpadManager::scratchpadsChanged);
    QTest::keyClicks(view, "# Title");
    EXPECT_EQ(manager->text(id), "# Title");
    // "# Title" has seven characters, and each key press colours its paragraph once.
    EXPECT_EQ(logged("highlightAround(scratchpad-textDidChange)"), 7);
    EXPECT_EQ(colourAt(2), Theme::color(Theme::Color::themeHeading));
    EXPECT_EQ(titles(), QStringList({"# Title"}));
    // Only title changes are announced: one per typed character here, none for a later line.
    const int titleChanges = int(changed.count());
    QTest::keyClick(view, Qt::Key_Return);
    QTest::keyClicks(view, "\"quotes\" -- dashes");
    EXPECT_EQ(changed.count(), titleChanges);
    EXPECT_EQ(manager->text(id), "# Title\n\"quotes\" -- dashes");  // nothing is replaced while typing

    view->undo();
    // Qt may merge several typed characters into one undo step, so the test asks only that
    // something was undone, not how much.
    EXPECT_NE(manager->text(id), "# Title\n\"quotes\" -- dashes");
    view->redo();
    EXPECT_EQ(manager->text(id), "# Title\n\"quotes\" -- dashes");
}

TEST_F(ScratchpadEditorTest, TextSetFromOutsideReplacesTheViewsAsOneUndoStepAndKeepsTheSelection) {
    QTest::keyClicks(view, "first line");
    QTextCursor selection = view->textCursor();
    // The first call places the anchor, the second moves only the caret. This selects "rst"; the
    // selection is kept by position, so afterwards it covers "bol" in the new text.
    selection.setPosition(2);
    selection.setPosition(5, QTextCursor::KeepAnchor);
    view->setTextCursor(selection);
    manager->setText(id, "**bold** text from elsewhere");
    EXPECT_EQ(view->toPlainText(), "**bold** text from elsewhere");
    EXPECT_EQ(view->textCursor().anchor(), 2);
    EXPECT_EQ(view->textCursor().position(), 5);
    EXPECT_EQ(logged("highlightAll(scratchpad-externalText)"), 1);
    EXPECT_EQ(colourAt(3), Theme::color(Theme::Color::themeBold));
    EXPECT_EQ(titles(), QStringList({"**bold** text from elsewhere"}));
    // It is one step of the history, which goes on from what was typed.
    view->undo();
    EXPECT_EQ(view->toPlainText(), "first line");
    // Undo is an edit in the view, so it has to travel back to the manager, against the direction
    // the text came from.
    EXPECT_EQ(manager->text(id), "first line");
    view->redo();
    EXPECT_EQ(manager->text(id), "**bold** text from elsewhere");
}

TEST_F(ScratchpadEditorTest, TheFontSizeAndTheAppearanceApplyTheLookAgain) {
    QTest::keyClicks(view, "# Heading");
    const qreal lineHeight = view->fontMetrics().height();
    preferences->setText(Theme::kEditorFontSizeKey, "24");
    EXPECT_EQ(view->font().pixelSize(), 24);
    EXPECT_GT(view->fontMetrics().height(), lineHeight);
    // One run from creating the scratchpad and one for the new size.
    EXPECT_EQ(logged("highlightAll(scratchpad-appearance)"), 2);
    // Sizes of zero or below are not used; the view falls back to the default of 16.
    for (const char* stored : {"0", "-3"}) {
        preferences->setText(Theme::kEditorFontSizeKey, stored);
        EXPECT_EQ(view->font().pixelSize(), 16) << stored;
    }

    // Counted afresh, because the loop above may have added runs of its own.
    const int before = logged("highlightAll(scratchpad-appearance)");
    Theme::applyAppearance(true);
    QCoreApplication::processEvents();
    EXPECT_EQ(logged("highlightAll(scratchpad-appearance)"), before + 1);
    EXPECT_EQ(view->palette().color(QPalette::Text), Theme::color(Theme::Color::themeText, true));
    EXPECT_EQ(colourAt(3), Theme::color(Theme::Color::themeHeading, true));
    // Other preferences change nothing.
    preferences->setBool("sidebarVisible", true);
    EXPECT_EQ(logged("highlightAll(scratchpad-appearance)"), before + 1);
}

TEST_F(ScratchpadEditorTest, KeysOtherThanSaveGoOnAsUsual) {
    int saves = 0;
    view->onSave = [&] { ++saves; };
    QTest::keyClicks(view, "abc");
    QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);  // select all
    EXPECT_EQ(view->textCursor().selectedText(), "abc");
    QTest::keyClick(view, Qt::Key_S, Qt::ControlModifier);
    QTest::keyClick(view, Qt::Key_S, Qt::ControlModifier | Qt::AltModifier);
    // Ctrl+S and Ctrl+Alt+S both reach the callback.
    EXPECT_EQ(saves, 2);
    // Without a save callback the chord is still taken.
    view->onSave = nullptr;
    // Qt sends this event before it looks for a matching shortcut. Accepting it claims the key for
    // the view as an ordinary key press, so a shortcut elsewhere in the window does not fire.
    QKeyEvent override(QEvent::ShortcutOverride, Qt::Key_S, Qt::ControlModifier);
    QApplication::sendEvent(view, &override);
    EXPECT_TRUE(override.isAccepted());
    QTest::keyClick(view, Qt::Key_S, Qt::ControlModifier);
    // "abc" is still selected from before, so a chord that typed its letter would have replaced
    // the whole text.
    EXPECT_EQ(manager->text(id), "abc");
}

// Screenshots of a scratchpad with a short note, light and dark, kept as artefacts.
TEST_F(ScratchpadEditorTest, Screenshots) {
    manager->setText(id, "# Groceries\n\n- milk\n- bread with `code span`\n- **eggs**\n\nPlain text that wraps across "
                         "the width of the window.");
    for (const bool dark : {false, true}) {
        Theme::applyAppearance(dark);
        QCoreApplication::processEvents();
        ScratchpadContentView* window = windowOf(id);
        const QImage shot = window->grab().toImage();
        // A grab is measured in device pixels, so the window's size is scaled before comparing.
        ASSERT_EQ(shot.size(), window->size() * window->devicePixelRatio());
        // The background is the theme's, not empty.
        const QColor corner = shot.pixelColor(shot.width() - 5, shot.height() - 5);
        // Sampled near the bottom right corner, away from the short note. The wide tolerance
        // checks that the theme's background was painted, not its exact shade.
        EXPECT_NEAR(corner.red(), Theme::color(Theme::Color::themeBackground, dark).red(), 40);
        const QString path = QStringLiteral(OMBREL_SETTINGS_ARTIFACT_DIR) + (dark ? "/scratchpad-dark.png" : "/scratchpad-light.png");
        EXPECT_TRUE(shot.save(path));
    }
}

}  // namespace
}  // namespace ombrel::test
