// Strict UTF-8 reads and canonical text equality.
#include "app/workspace/NoteText.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>

namespace ombrel::test {
namespace {

TEST(NoteTextTest, OnlyValidUtf8Decodes) {
    const struct {
        QByteArray bytes;
        bool valid;
    } cases[] = {
        {"", true},
        {"plain", true},
        {"caf\xc3\xa9 \xf0\x9f\x99\x82", true},
        {"ab\xff\xfe", false},          // Latin-1
        {"ab\xe2\x82", false},          // cut inside a character
        {"\xc0\xaf", false},            // overlong "/"
        {"\xed\xa0\x80", false},        // a surrogate
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decodeUtf8Strictly(c.bytes).has_value(), c.valid) << c.bytes.toHex().toStdString();
    }
    // A note of megabytes (decoded into a buffer of its own): characters of one to four bytes, a byte-order mark
    // in front, kept as the character it is, and a bad byte at its very end.
    QByteArray large = "\xef\xbb\xbf";
    while (large.size() < 6'000'000) large += "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x99\x82\n";
    const std::optional<QString> decoded = decodeUtf8Strictly(large);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, QChar(0xFEFF) + QString::fromUtf8(large.sliced(3)));
    EXPECT_FALSE(decodeUtf8Strictly(large + "\xff"));
}

// The file watcher reads a note back after each save, expecting what was written: a file holding one of the expected
// texts, code unit for code unit, gives that text itself back; anything else is decoded as any read is.
TEST(NoteTextTest, AFileHoldingAnExpectedTextGivesThatTextBack) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const FilePath file = FilePath::fromPath(folder.filePath("a.md"));
    const QString cafe = QString::fromUtf8("caf\xc3\xa9\n");
    const struct {
        QByteArray bytes;
        QList<QString> expected;
        std::optional<QString> read;
        int sharedWith;  // the expected text given back, or -1
    } cases[] = {
        {"caf\xc3\xa9\n", {QStringLiteral("other"), cafe}, cafe, 1},
        {"\xef\xbb\xbf" "BOM", {QString(QChar(0xFEFF)) + "BOM"}, QString(QChar(0xFEFF)) + "BOM", 0},
        {"cafe\xcc\x81\n", {cafe}, QString::fromUtf8("cafe\xcc\x81\n"), -1},  // equal to it only once normalized
        {"caf", {cafe}, QStringLiteral("caf"), -1},
        {"caf\xc3\xa9\n\n", {cafe}, cafe + "\n", -1},
        {"caf\xc3", {QStringLiteral("caf")}, std::nullopt, -1},  // cut inside a character: no text
        {"abc", {}, QStringLiteral("abc"), -1},
    };
    for (const auto& c : cases) {
        QFile out(file.path());
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(c.bytes);
        out.close();
        const std::optional<QString> read = readNoteText(file, c.expected);
        EXPECT_EQ(read, c.read) << c.bytes.toHex().toStdString();
        for (int i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(read && read->isSharedWith(c.expected[i]), i == c.sharedWith) << c.bytes.toHex().toStdString();
        }
    }
    EXPECT_FALSE(readNoteText(FilePath::fromPath(folder.filePath("missing.md")), QList<QString>{cafe}));
}

// A file is compared with the texts as it is read, in pieces that end anywhere: inside a character of several bytes
// and between the two halves of a pair. Equal bytes to the end, and only those, hold a text.
TEST(NoteTextTest, AFileHoldsATextOnlyWhenAllItsBytesAreThatText) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const FilePath file = FilePath::fromPath(folder.filePath("a.md"));
    // A pair across units 4095 and 4096; characters of two, three and four bytes all through its 300 KB.
    QString text = QString(4095, u'a') + QString::fromUtf8("\xf0\x9f\x99\x82");
    while (text.size() < 150'000) text += QString::fromUtf8("caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x99\x82 line\n");
    const QByteArray bytes = text.toUtf8();
    QByteArray lastChanged = bytes;
    lastChanged.back() = 'x';
    QByteArray middleChanged = bytes;
    middleChanged[65536] = 'x';
    const QString loneSurrogate = QStringLiteral("ab") + QChar(0xD800) + QStringLiteral("cd");
    const struct {
        const char* name;
        QByteArray bytes;
        QList<QString> texts;
        std::optional<qsizetype> held;
        std::size_t maxBytes = std::string::npos - 1;
    } cases[] = {
        {"the second text", bytes, {QStringLiteral("other"), text}, 1},
        {"its last byte changed", lastChanged, {text}, std::nullopt},
        {"a byte changed where a read ends", middleChanged, {text}, std::nullopt},
        {"a byte more", bytes + "\n", {text}, std::nullopt},
        {"a character less", bytes.chopped(1), {text}, std::nullopt},
        {"larger than allowed", bytes, {text}, std::nullopt, std::size_t(bytes.size()) - 1},
        {"as large as allowed", bytes, {text}, 0, std::size_t(bytes.size())},
        {"empty", "", {QString()}, 0},
        {"the replacement for a lone surrogate", loneSurrogate.toUtf8(), {loneSurrogate}, std::nullopt},
        {"none to compare", bytes, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile out(file.path());
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(c.bytes);
        out.close();
        EXPECT_EQ(textHeldByFile(file, c.texts, c.maxBytes), c.held);
        // The same bytes held in memory, where no limit applies.
        if (c.maxBytes == std::string::npos - 1 && !c.texts.isEmpty()) {
            EXPECT_EQ(holdsText(c.bytes.toStdString(), c.texts.value(c.held.value_or(0))), c.held.has_value());
        }
    }
    EXPECT_EQ(textHeldByFile(FilePath::fromPath(folder.filePath("missing.md")), {text}), std::nullopt);
    EXPECT_EQ(textHeldByFile(FilePath::fromPath(folder.path()), {QString()}), std::nullopt);  // a folder
}

TEST(NoteTextTest, CanonicallyEquivalentTextsAreEqual) {
    EXPECT_TRUE(textEquals(QString::fromUtf8("caf\u00e9"), QString::fromUtf8("cafe\u0301")));
    EXPECT_FALSE(textEquals("cafe", QString::fromUtf8("caf\u00e9")));
    EXPECT_FALSE(textEquals("a\r\n", "a\n"));
}

// Pieces whose neighbours change how they normalize: decomposed and composed accents, marks in either order,
// singletons, Hangul syllables and their jamo, a character outside the BMP that decomposes.
const char* const kNormalizationPieces[] = {
    "e", "\u0301", "\u00e9", "A", "\u030a", "\u00c5", "\u212b", "s", "\u0323", "\u0307", "\u1e69", " ", "\n",
    "x", "\u1100", "\u1161", "\u11a8", "\uac00", "\U0001d15e", "\U0001d157", "\U0001d165", "\u0344", "\u0308",
};

QString randomPieces(std::mt19937& random, int count) {
    QString text;
    for (int i = 0; i < count; ++i) text += QString::fromUtf8(kNormalizationPieces[random() % std::size(kNormalizationPieces)]);
    return text;
}

TEST(NoteTextTest, EqualityAgreesWithNormalizingBothWholeTexts) {
    std::mt19937 random(48);
    for (int round = 0; round < 20000; ++round) {
        const QString a = randomPieces(random, 1 + int(random() % 12));
        QString b = a;
        switch (random() % 4) {
        case 0: b.insert(qsizetype(random() % (b.size() + 1)), randomPieces(random, 1)); break;
        case 1: if (!b.isEmpty()) b.remove(qsizetype(random() % b.size()), 1); break;
        case 2: b = b.normalized(random() % 2 ? QString::NormalizationForm_D : QString::NormalizationForm_C); break;
        default: b = randomPieces(random, 1 + int(random() % 12));
        }
        const bool expected = a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
        ASSERT_EQ(textEquals(a, b), expected) << a.toStdString() << " | " << b.toStdString();
        ASSERT_EQ(textEquals(b, a), expected) << b.toStdString() << " | " << a.toStdString();
    }
}

TEST(NoteTextTest, AKeystrokeInALongTextLeavesAFewCharactersToCompare) {
    // Half a megabyte of decomposed accents, as a note pasted from another system holds them.
    QString before;
    while (before.size() < 500'000) before += QString::fromUtf8("Cafe\u0301 cre\u0300me bru\u0302le\u0301e, s\u0323\u0307. ");
    const struct {
        const char* inserted;
        qsizetype at;
        qsizetype longestStretch;  // in either text
    } cases[] = {
        {"x", 250'000, 16},
        {"\u0301", 250'004, 16},  // a mark after a letter: the stretch reaches back to the letter
        {"\u00e9", 0, 8},
        {"!", 500'000, 8},
    };
    for (const auto& c : cases) {
        QString after = before;
        after.insert(std::min(c.at, after.size()), QString::fromUtf8(c.inserted));
        const DifferingStretch stretch = differingStretch(before, after);
        EXPECT_LE(stretch.endA - stretch.start, c.longestStretch) << c.inserted << " at " << c.at;
        EXPECT_LE(stretch.endB - stretch.start, c.longestStretch) << c.inserted << " at " << c.at;
        EXPECT_FALSE(textEquals(before, after));
    }
    // The same text in the other form is still equal, and two texts that differ at their start stop there.
    EXPECT_TRUE(textEquals(before, before.normalized(QString::NormalizationForm_C)));
    EXPECT_FALSE(textEquals(before, QStringLiteral("Tea") + before));
}

}  // namespace
}  // namespace ombrel::test
