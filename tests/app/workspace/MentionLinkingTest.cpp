// Turning an unlinked mention into a wiki link: finding the occurrence, rewriting the line, and saving the
// note with its open tab brought up to date.
#include "tests/app/workspace/WorkspaceFixture.h"

#include <QDir>
#include <QFile>

namespace ombrel::test {
namespace {

using Range = WorkspaceManager::TextRange;

TEST(FirstUnlinkedOccurrence, SkipsOnlyOccurrencesWhollyInsideLinks) {
    struct Case {
        const char* mention;
        const char* line;
        std::optional<Range> expected;
    };
    const Case cases[] = {
        {"Foo Bar", "see foo bar and [[Foo Bar]]", Range{4, 7}},
        {"foo", "[[foo]] and [[x|foo]]", std::nullopt},
        {"foo", "[[foo]] then foo", Range{13, 3}},
        {"foo", "[[a#foo]] food", Range{10, 3}},          // inside a longer word still counts
        {"]] and", "[[a]] and b", Range{3, 6}},         // only partly inside a link: unlinked
        {"foo", "[[foo] foo", Range{2, 3}},               // not a complete link
        {"foo", "nothing here", std::nullopt},
        {"", "foo", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(WorkspaceManager::firstUnlinkedOccurrence(c.mention, c.line), c.expected);
    }
}

TEST(ReplaceMention, RewritesOneOccurrenceAndNothingElse) {
    struct Case {
        const char* text;
        qint64 line;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"see foo bar and [[Foo Bar]]", 1, QString("see [[Foo Bar]] and [[Foo Bar]]")},
        {"first\nsee FOO BAR, foo bar\n", 2, QString("first\nsee [[Foo Bar]], foo bar\n")},
        {"a\r\nsee foo bar\r\nc", 2, QString("a\r\nsee [[Foo Bar]]\r\nc")},
        {"x\nfoo bar\n", 3, std::nullopt},  // the empty last line holds nothing
        {"x\nfoo bar\n", 4, std::nullopt},
        {"foo bar", 0, std::nullopt},
        {"[[foo bar]]", 1, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(WorkspaceManager::replaceMention(c.text, c.line, "Foo Bar", "Foo Bar"), c.expected);
    }
}

class MentionLinkingTest : public WorkspaceTest {};

TEST_F(MentionLinkingTest, LinksInAClosedNote) {
    const FilePath note = writeNote("source.md", "title\nsee foo bar and [[Foo Bar]]\n");
    EXPECT_TRUE(workspace->linkUnlinkedMention(note, "Foo Bar", "Foo Bar", 2));
    EXPECT_EQ(readBytes(note), "title\nsee [[Foo Bar]] and [[Foo Bar]]\n");

    const QByteArray linksOnly = "[[foo]] and [[x|foo]]";
    const FilePath other = writeNote("other.md", linksOnly);
    EXPECT_FALSE(workspace->linkUnlinkedMention(other, "foo", "foo", 1));
    EXPECT_FALSE(workspace->linkUnlinkedMention(other, "foo", "foo", 2));
    EXPECT_FALSE(workspace->linkUnlinkedMention(other, "", "foo", 1));
    EXPECT_FALSE(workspace->linkUnlinkedMention(other, "foo", "", 1));
    EXPECT_EQ(readBytes(other), linksOnly);
    EXPECT_TRUE(logLines.isEmpty());

    const FilePath binary = writeNote("binary.md", "foo \xff");
    EXPECT_FALSE(workspace->linkUnlinkedMention(binary, "foo", "foo", 1));
    EXPECT_TRUE(logged("Failed to read backlink source: binary.md"));
    EXPECT_EQ(readBytes(binary), "foo \xff");
}

// Leaving a tab saves it, so its text is what counts even when the file changed behind it.
TEST_F(MentionLinkingTest, LinksInTheTextOfABackgroundTab) {
    const FilePath source = writeNote("source.md", "foo bar\n");
    const FilePath shown = writeNote("shown.md", "x");
    ASSERT_TRUE(workspace->openFile(source));
    editor->type("edited: foo bar\n");
    ASSERT_TRUE(workspace->openFileInNewTab(shown));
    writeNote("source.md", "changed on disk: foo bar\n");

    EXPECT_TRUE(workspace->linkUnlinkedMention(source, "Foo Bar", "Foo Bar", 1));
    EXPECT_EQ(readBytes(source), "edited: [[Foo Bar]]\n");
    EXPECT_EQ(tab(0).text, "edited: [[Foo Bar]]\n");
    EXPECT_FALSE(tab(0).hasUnsavedChanges());
    EXPECT_EQ(workspace->currentFileText(), "x");
    EXPECT_FALSE(workspace->isDirty());
}

TEST_F(MentionLinkingTest, TakesTheEditorsPendingTextOfTheShownNote) {
    const FilePath source = writeNote("source.md", "foo bar\n");
    ASSERT_TRUE(workspace->openFile(source));
    editor->typeWithoutHandOver("foo bar\nmore foo bar\n");

    EXPECT_TRUE(workspace->linkUnlinkedMention(source, "Foo Bar", "Foo Bar", 2));
    EXPECT_EQ(readBytes(source), "foo bar\nmore [[Foo Bar]]\n");
    EXPECT_EQ(workspace->currentFileText(), "foo bar\nmore [[Foo Bar]]\n");
    EXPECT_EQ(workspace->lastSavedText(), "foo bar\nmore [[Foo Bar]]\n");
    EXPECT_FALSE(workspace->isDirty());
    EXPECT_FALSE(tab(0).hasUnsavedChanges());
}

TEST_F(MentionLinkingTest, AFailedWriteChangesNothing) {
    const FilePath source = writeNote("source.md", "foo bar\n");
    ASSERT_TRUE(workspace->openFile(source));
    editor->typeWithoutHandOver("foo bar, edited\n");
    // A folder where the file was: the note can be neither replaced nor written.
    ASSERT_TRUE(QFile::remove(source.path()));
    ASSERT_TRUE(QDir().mkpath(source.path() + "/blocker"));

    EXPECT_FALSE(workspace->linkUnlinkedMention(source, "Foo Bar", "Foo Bar", 1));
    EXPECT_EQ(logLines.filter("Failed to write backlink source: ").size(), 1);
    EXPECT_EQ(workspace->currentFileText(), "foo bar, edited\n");
    EXPECT_EQ(tab(0).text, "foo bar, edited\n");
    EXPECT_TRUE(workspace->isDirty());
}

}  // namespace
}  // namespace ombrel::test
