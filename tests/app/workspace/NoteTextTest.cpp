// Strict UTF-8 reads, byte-exact round trips, atomic writes and canonical text equality.
#include "app/workspace/NoteText.h"
#include "tests/app/support/ScopedAppHome.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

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
}

TEST(NoteTextTest, BytesSurviveARoundTrip) {
    TempDir dir;
    for (const QByteArray& bytes : {QByteArray("\xef\xbb\xbf# BOM\r\nCRLF\r\n"), QByteArray("LF\nonly\n"),
                                    QByteArray("mixed\r\nends\n\xef\xbb\xbf inside")}) {
        const FilePath in = FilePath::fromPath(QString::fromStdString(dir.write("in.md", bytes.toStdString())));
        const FilePath out = FilePath::fromPath(QString::fromStdString(dir / "out.md"));
        const auto text = readNoteText(in);
        ASSERT_TRUE(text);
        ASSERT_TRUE(writeNoteText(out, *text, nullptr));
        QFile written(out.path());
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_EQ(written.readAll(), bytes);
    }
}

TEST(NoteTextTest, WritesKeepTheModeAndReportFailures) {
    TempDir dir;
    const std::string path = dir.write("private.md", "old");
    ::chmod(path.c_str(), 0600);
    const FilePath note = FilePath::fromPath(QString::fromStdString(path));
    ASSERT_TRUE(writeNoteText(note, "new", nullptr));
    struct stat st {};
    ::stat(path.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(readNoteText(note), "new");

    QString error;
    EXPECT_FALSE(writeNoteText(FilePath::fromPath(QString::fromStdString(dir / "no/such/folder.md")), "x", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(readNoteText(FilePath::fromPath(QString::fromStdString(dir / "missing.md"))));
}

TEST(NoteTextTest, CanonicallyEquivalentTextsAreEqual) {
    EXPECT_TRUE(textEquals(QString::fromUtf8("caf\u00e9"), QString::fromUtf8("cafe\u0301")));
    EXPECT_FALSE(textEquals("cafe", QString::fromUtf8("caf\u00e9")));
    EXPECT_FALSE(textEquals("a\r\n", "a\n"));
}

}  // namespace
}  // namespace ombrel::test
