#include "app/editor/GapText.h"

#include <gtest/gtest.h>

#include <random>

namespace ombrel {
namespace {

QString wholeText(const GapText& text) {
    QString out;
    text.copyTo(out);
    return out;
}

// Random replacements, removals and insertions, far apart and near, with stretches read between them: the text
// always reads as a plain string edited the same way, through every way of reading it.
TEST(GapTextTest, ReadsAsAPlainStringEditedTheSameWay) {
    std::mt19937 random(7);
    for (const qsizetype start : {qsizetype(0), qsizetype(10), qsizetype(20'000)}) {
        QString expected;
        for (qsizetype i = 0; i < start; ++i) expected += QChar(char16_t(u'a' + i % 26));
        GapText text;
        text.assign(expected);
        for (int step = 0; step < 400; ++step) {
            const qsizetype size = expected.size();
            const qsizetype position = size > 0 ? qsizetype(random() % (size + 1)) : 0;
            const qsizetype removed = step % 5 == 0 ? qsizetype(random() % 40) : 0;
            // Now and then more than the room the text keeps: the buffer grows.
            const QString inserted = QString(step % 97 == 0 ? 9'000 : int(random() % 4), QChar(char16_t(u'0' + step % 10)));
            text.replace(position, removed, inserted);
            expected.replace(position, std::min(removed, size - position), inserted);
            ASSERT_EQ(text.size(), expected.size()) << step;
            const qsizetype from = expected.isEmpty() ? 0 : qsizetype(random() % expected.size());
            const qsizetype to = std::min(expected.size(), from + qsizetype(random() % 300));
            ASSERT_EQ(text.slice(from, to).toString(), expected.mid(from, to - from)) << step;
            if (!expected.isEmpty()) ASSERT_EQ(text.at(from), expected.at(from)) << step;
        }
        EXPECT_EQ(wholeText(text), expected);
        EXPECT_EQ(text.slice(0, text.size()).toString(), expected);
    }
}

// A string made from the text some edits ago is brought up to the text by writing what lies between the ends the
// two still share: after edits that grow or shrink the text, near its ends or far apart, it reads as the text.
TEST(GapTextTest, AStringMadeEarlierIsBroughtUpToTheText) {
    std::mt19937 random(11);
    QString expected;
    for (int i = 0; i < 5'000; ++i) expected += QChar(char16_t(u'a' + i % 26));
    GapText text;
    text.assign(expected);
    QString earlier;
    text.copyTo(earlier);
    qsizetype sameStart = expected.size(), sameEnd = expected.size();
    for (int step = 0; step < 600; ++step) {
        const qsizetype size = expected.size();
        const qsizetype position = step % 7 == 0 ? size : qsizetype(random() % (size + 1));
        const qsizetype removed = std::min(size - position, qsizetype(random() % 30));
        const int length = int(random() % (step % 50 == 0 ? 2'000 : 5));
        const QString inserted = QString(length, QChar(char16_t(u'0' + step % 10)));
        sameStart = std::min(sameStart, position);
        sameEnd = std::min(sameEnd, size - position - removed);
        text.replace(position, removed, inserted);
        expected.replace(position, removed, inserted);
        if (random() % 3 == 0) {
            text.refresh(earlier, sameStart, sameEnd);
            ASSERT_EQ(earlier, expected) << step;
            sameStart = sameEnd = expected.size();
        }
    }
}

// Typing at one place moves nothing; reading the line around it moves the gap by no more than that line.
TEST(GapTextTest, TypingAtOnePlaceMovesOnlyWhatIsRead) {
    QString line = QStringLiteral("a line of text\n");
    QString big;
    while (big.size() < 1'000'000) big += line;
    GapText text;
    text.assign(big);
    const qsizetype at = big.size() / 2;
    text.replace(at, 0, u"x");  // the gap comes here once
    const qsizetype moved = text.unitsMoved();
    for (int i = 1; i < 50; ++i) {
        text.replace(at + i, 0, u"x");
        text.slice(at - 20, at + i + 20);
    }
    EXPECT_LT(text.unitsMoved() - moved, 50 * 2 * 40);
    big.insert(at, QString(50, u'x'));
    EXPECT_EQ(wholeText(text), big);
}

// Copying out never writes into a string another holder shares; a string held by no one else is filled in place.
TEST(GapTextTest, CopyingOutLeavesASharedStringAlone) {
    GapText text;
    text.assign(u"first text");
    QString out;
    text.copyTo(out);
    const QString held = out;
    text.replace(0, 5, u"second");
    text.copyTo(out);
    EXPECT_EQ(held, QStringLiteral("first text"));
    EXPECT_EQ(out, QStringLiteral("second text"));
    const QChar* buffer = out.constData();
    text.replace(0, 6, u"third");
    text.copyTo(out);
    EXPECT_EQ(out, QStringLiteral("third text"));
    EXPECT_EQ(out.constData(), buffer);
}

// A text taken in is shared, uncopied, until a copy made meanwhile is taken or the first change copies it; the string
// it shared never changes.
TEST(GapTextTest, ASharedTextIsReadInPlaceUntilItsCopyIsTakenOrItChanges) {
    const QString shown = QStringLiteral("first line\nsecond line\n");
    GapText text;
    text.share(shown);
    EXPECT_TRUE(text.isShared());
    EXPECT_EQ(text.slice(11, 17).constData(), shown.constData() + 11);
    EXPECT_EQ(text.at(0), u'f');
    EXPECT_TRUE(text.take(GapText::bufferFor(shown)));
    EXPECT_FALSE(text.isShared());
    text.replace(0, 5, u"1st");
    EXPECT_EQ(wholeText(text), QStringLiteral("1st line\nsecond line\n"));

    text.share(shown);
    text.replace(11, 6, u"2nd");  // changed before its copy came: the copy is refused
    EXPECT_FALSE(text.take(GapText::bufferFor(shown)));
    EXPECT_EQ(wholeText(text), QStringLiteral("first line\n2nd line\n"));
    EXPECT_EQ(shown, QStringLiteral("first line\nsecond line\n"));
}

}  // namespace
}  // namespace ombrel
