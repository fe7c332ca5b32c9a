// The line-number gutter beside the real editor: its width, the numbers it paints and in which colour, and when
// it repaints.
#include "app/ui/Theme.h"
#include "tests/app/editor/EditorFixture.h"

#include <QApplication>
#include <QTextBlock>
#include <QTextLayout>

#include <cmath>

namespace ombrel::test {
namespace {

// Asks for the gutter's full rectangle, so a comparison with the result covers the whole height
// and also fails on an extra, missing or reordered number.
QList<int> numbers(const LineNumberGutterView& gutter) {
    QList<int> out;
    for (const auto& shown : gutter.shownNumbers(gutter.rect())) out << shown.number;
    return out;
}

// Whether some pixel of `image` is `color` within a small tolerance (the glyphs' solid cores).
bool hasPixel(const QImage& image, const QColor& color) {
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // The three channel differences are summed and alpha is ignored: differences of 2, 2
            // and 2 pass, 3, 2 and 2 do not. Glyph edges blended with the background usually miss,
            // so one solid pixel has to be enough.
            if (std::abs(pixel.red() - color.red()) + std::abs(pixel.green() - color.green()) +
                    std::abs(pixel.blue() - color.blue()) <= 6) {
                return true;
            }
        }
    }
    return false;
}

class GutterTest : public EditorTest {
protected:
    // Set before a test opens its note, so the gutter is on from the first layout.
    GutterTest() { preferences->setBool("showLineNumbers", true); }

    // Rounds up once, after the sum: if an 8 were 7.8 wide, two digits would give 35.6, so 36, and
    // three would give 43.4, so 44.
    int expectedWidth(int digits) const {
        const double eight = QFontMetricsF(Theme::editorFont(*preferences)).horizontalAdvance(QLatin1Char('8'));
        return int(std::ceil(digits * eight + 20));
    }
};

TEST_F(GutterTest, ItIsTwoDigitsWideUpTo99LinesAndThreeFrom100) {
    QByteArray lines;
    // Adds 98 ended lines; "last" has no line feed and is the 99th. A feed after it would already
    // make a hundredth block.
    for (int i = 1; i < 99; ++i) lines += "line\n";
    openNote("99.md", lines + "last");
    EXPECT_EQ(text().document()->blockCount(), 99);
    EXPECT_EQ(gutter().requiredWidth(), expectedWidth(2));
    EXPECT_EQ(gutter().width(), expectedWidth(2));
    focusEditor();
    select(int(shown().mirror().size()), int(shown().mirror().size()));
    QTest::keyClick(&text(), Qt::Key_Return);
    EXPECT_EQ(gutter().width(), expectedWidth(3));
    EXPECT_EQ(text().viewport()->geometry().left() - text().contentsRect().left(), expectedWidth(3) + 50);
}

TEST_F(GutterTest, AnEmptyNoteShowsOneInTheTextColourAndAFinalLineFeedHasItsOwnNumber) {
    openNote("empty.md", "");
    const auto shown = gutter().shownNumbers(gutter().rect());
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown.front().number, 1);
    EXPECT_TRUE(shown.front().current);
    EXPECT_TRUE(hasPixel(gutter().grab().toImage(), Theme::color(Theme::Color::themeText)));

    openNote("two.md", "a\nb\n");
    EXPECT_EQ(numbers(gutter()), (QList<int>{1, 2, 3}));
}

TEST_F(GutterTest, AWrappedLineHasOneNumberLevelWithItsFirstLine) {
    // One unbroken word of 600 characters, as the replacement swaps a single letter. The feed
    // after "after" gives the fourth number.
    openNote("wrapped.md", QByteArray("short\n") + QByteArray(600, 'w').replace(0, 1, "W") + "\nafter\n");
    QApplication::processEvents();
    const QTextBlock wrapped = text().document()->findBlockByNumber(1);
    // Without a real wrap the distance check below would pass on one plain line height and prove
    // nothing.
    ASSERT_GT(wrapped.layout()->lineCount(), 1);
    const auto shown = gutter().shownNumbers(gutter().rect());
    ASSERT_EQ(numbers(gutter()), (QList<int>{1, 2, 3, 4}));
    // The third number sits below the whole wrapped line, not one line below the second.
    const qreal lineHeight = wrapped.layout()->lineAt(0).height();
    EXPECT_NEAR(shown[2].y - shown[1].y, wrapped.layout()->lineCount() * lineHeight, 1.0);
}

TEST_F(GutterTest, OnlyAMoveToAnotherLineRepaintsIt) {
    openNote("moves.md", "first line\nsecond line\n");
    focusEditor();
    select(2, 2);
    // Paints still pending from opening and selecting would otherwise be counted after `before` is
    // read.
    QApplication::processEvents();  // the paints of the set-up land
    const int before = gutter().paintCount();
    QTest::keyClick(&text(), Qt::Key_Right);
    QTest::keyClick(&text(), Qt::Key_Right);
    QApplication::processEvents();
    // The caret went from 2 to 4, still inside the ten characters of the first line.
    EXPECT_EQ(gutter().paintCount(), before);
    QTest::keyClick(&text(), Qt::Key_Down);
    ASSERT_TRUE(waitUntil([&] { return gutter().paintCount() > before; }));
    EXPECT_EQ(gutter().paintCount(), before + 1);
    // The index counts from zero, unlike the painted numbers, so 1 is the second line.
    EXPECT_EQ(gutter().currentLineIndex(), 1);
}

TEST_F(GutterTest, WithLineNumbersOffItHasNoWidthAndTheTextKeepsItsMargin) {
    openNote("off.md", "text\n");
    EXPECT_TRUE(gutter().isVisible());
    area().toggleLineNumbers();
    EXPECT_FALSE(preferences->boolValue("showLineNumbers"));
    EXPECT_FALSE(gutter().isVisible());
    // The same 50 that the first test finds beyond the gutter's width.
    EXPECT_EQ(text().viewport()->geometry().left() - text().contentsRect().left(), 50);
}

}  // namespace
}  // namespace ombrel::test
