// The text of a chat bubble as a real offscreen widget: a text streamed in pieces has the lines of the same text
// set at once, and those are the lines Qt's own layout makes of each whole paragraph; runs without a break
// opportunity, accented letters (composed and decomposed), right-to-left paragraphs and empty lines included; and
// the text is selectable with the mouse and the keyboard.
#include "app/agent/ChatBubbleText.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QTest>
#include <QTextLayout>

#include <gtest/gtest.h>

namespace ombrel::test {
namespace {

constexpr int kWidth = 240;

// Where Qt's layout starts each line of `text`, laid out one whole paragraph at a time as a text document lays
// out its blocks.
std::vector<int> qtLineStarts(const QString& text, const QFont& font, int width) {
    std::vector<int> starts;
    int paragraphStart = 0;
    for (const QStringView paragraph : QStringView(text).split(u'\n')) {
        QTextLayout layout(paragraph.toString(), font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        option.setTextDirection(paragraph.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            starts.push_back(paragraphStart + line.textStart());
        }
        layout.endLayout();
        paragraphStart += static_cast<int>(paragraph.size()) + 1;
    }
    return starts;
}

QString words(int count, const QString& word) {
    QStringList list;
    for (int i = 0; i < count; ++i) list << word + QString::number(i);
    return list.join(u' ');
}

TEST(ChatBubbleTextTest, AStreamedTextHasTheLinesOfTheSameTextSetAtOnce) {
    const QString accented = QStringLiteral("Cr\u00e8me br\u00fbl\u00e9e, na\u00efve fa\u00e7ade, \u00dcberma\u00df. ");
    const struct {
        const char* name;
        QString text;
    } texts[] = {
        {"paragraphs", words(60, QStringLiteral("word")) + QStringLiteral("\n\n") + accented.repeated(12) +
                           QStringLiteral("\n") + accented.normalized(QString::NormalizationForm_D).repeated(12) +
                           QStringLiteral("\nshort\n")},
        {"run", QStringLiteral("see ") + QString(5000, QLatin1Char('x')) + QStringLiteral(" and then ") +
                    words(30, QStringLiteral("w"))},
        {"right to left", QStringLiteral("\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd ").repeated(40) +
                              QStringLiteral("\nabc \u0645\u0631\u062d\u0628\u0627 ").repeated(30)},
        {"line feeds only", QStringLiteral("\n\n\n")},
    };
    for (const auto& t : texts) {
        ChatBubbleText whole;
        whole.setWrapWidth(kWidth);
        whole.setText(t.text);
        whole.finishLayout();
        EXPECT_EQ(whole.lineStarts(), qtLineStarts(t.text, whole.font(), kWidth)) << t.name;
        for (const qsizetype piece : {1, 7, 1000}) {
            ChatBubbleText streamed;
            streamed.setWrapWidth(kWidth);
            streamed.setText(t.text.left(piece));
            for (qsizetype at = piece; at < t.text.size(); at += piece) {
                streamed.appendText(QStringView(t.text).mid(at, piece));
                // Laid out piece by piece where pieces are few, else now and then.
                if (piece > 1 || at % 97 == 0) streamed.finishLayout();
            }
            streamed.finishLayout();
            EXPECT_EQ(streamed.text(), t.text) << t.name << " " << piece;
            EXPECT_EQ(streamed.lineStarts(), whole.lineStarts()) << t.name << " " << piece;
            EXPECT_EQ(streamed.fittedWidth(), whole.fittedWidth()) << t.name << " " << piece;
            EXPECT_EQ(streamed.contentHeight(), whole.contentHeight()) << t.name << " " << piece;
        }
    }
}

TEST(ChatBubbleTextTest, AShortTextIsAsWideAsItsWidestLineAndANewWidthLaysItOutAgain) {
    ChatBubbleText bubble;
    bubble.setWrapWidth(kWidth);
    bubble.setText(QStringLiteral("Hi\nthere, a longer line"));
    bubble.finishLayout();
    const QFontMetricsF metrics(bubble.font());
    EXPECT_EQ(bubble.lineCount(), 2);
    EXPECT_EQ(bubble.fittedWidth(), static_cast<int>(std::ceil(metrics.horizontalAdvance(QStringLiteral("there, a longer line")))) + 2);
    const QString long_ = words(40, QStringLiteral("word"));
    bubble.setText(long_);
    bubble.finishLayout();
    EXPECT_EQ(bubble.fittedWidth(), kWidth) << "a wrapped paragraph takes the whole width";
    const int height = bubble.contentHeight();
    bubble.setWrapWidth(kWidth / 2);
    bubble.finishLayout();
    EXPECT_EQ(bubble.lineStarts(), qtLineStarts(long_, bubble.font(), kWidth / 2));
    EXPECT_GT(bubble.contentHeight(), height);
}

class BubbleSelectionTest : public ::testing::Test {
protected:
    BubbleSelectionTest() {
        bubble.setWrapWidth(400);
        bubble.setText(QStringLiteral("Hello world\nsecond line"));
        bubble.finishLayout();
        bubble.setFixedSize(bubble.fittedWidth(), bubble.contentHeight());
        bubble.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&bubble));
        QApplication::setActiveWindow(&bubble);
    }
    QPoint inWord(const QString& before, int line) const {
        const QFontMetricsF metrics(bubble.font());
        return QPoint(static_cast<int>(metrics.horizontalAdvance(before)) + 3,
                      static_cast<int>(bubble.contentHeight() * (2 * line + 1) / 4.0));
    }
    ChatBubbleText bubble;
};

TEST_F(BubbleSelectionTest, TheMouseSelectsAndCopyTakesTheSelection) {
    // A drag from the top left corner to below the text selects all of it (QTest reads a null point as the centre).
    QTest::mousePress(&bubble, Qt::LeftButton, Qt::NoModifier, QPoint(0, 1));
    QTest::mouseMove(&bubble, QPoint(bubble.width() - 1, bubble.height() + 20));
    QTest::mouseRelease(&bubble, Qt::LeftButton, Qt::NoModifier, QPoint(bubble.width() - 1, bubble.height() + 20));
    EXPECT_EQ(bubble.selectedText(), bubble.text());
    // A double click selects the word under the pointer, in either line.
    QTest::mouseDClick(&bubble, Qt::LeftButton, Qt::NoModifier, inWord(QStringLiteral("Hello "), 0));
    EXPECT_EQ(bubble.selectedText(), QStringLiteral("world"));
    QTest::mouseDClick(&bubble, Qt::LeftButton, Qt::NoModifier, inWord(QString(), 1));
    EXPECT_EQ(bubble.selectedText(), QStringLiteral("second"));
    bubble.setFocus();
    QTest::keyClick(&bubble, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("second"));
}

TEST_F(BubbleSelectionTest, TheKeyboardSelectsAllAndExtendsTheSelection) {
    bubble.setFocus();
    QTest::keyClick(&bubble, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(bubble.selectedText(), QStringLiteral("Hello world\nsecond line"));
    bubble.select(0, 0);
    QTest::keyClick(&bubble, Qt::Key_End, Qt::ShiftModifier);
    EXPECT_EQ(bubble.selectedText(), QStringLiteral("Hello world"));
    QTest::keyClick(&bubble, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(&bubble, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(bubble.selectedText(), QStringLiteral("Hello world\ns"));
    QTest::keyClick(&bubble, Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(bubble.selectedText(), QStringLiteral("Hello world\n"));
    QTest::keyClick(&bubble, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("Hello world\n"));
    // The Edit menu's Select All and Copy reach the focused widget by their slots' names.
    ASSERT_TRUE(QMetaObject::invokeMethod(&bubble, "selectAll"));
    ASSERT_TRUE(QMetaObject::invokeMethod(&bubble, "copy"));
    EXPECT_EQ(QApplication::clipboard()->text(), bubble.text());
}

}  // namespace
}  // namespace ombrel::test
