#include "app/shell/CopyAsCommands.h"
#include "tests/app/workspace/WorkspaceFixture.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QMenu>
#include <QMimeData>
#include <QRegularExpression>

namespace ombrel::test {
namespace {

using CopyAsCommandsTest = WorkspaceTest;

const QString kNote = QStringLiteral("---\ntitle: Plan\n---\n# Plan & \\<goals\\>\n\nSee [[Other]] and #idea.\n");
// The note rendered with links off: wiki-links and tags are spans, nothing links into the app.
const QString kNoteHTML = QStringLiteral(
    "<div class=\"frontmatter\" data-sourcepos=\"1:1-3:1\"><dl><div class=\"frontmatter-row\"><dt>title</dt>"
    "<dd>Plan</dd></div></dl></div>\n<h1 data-sourcepos=\"4:1-4:18\">Plan &amp; &lt;goals&gt;</h1>\n"
    "<p data-sourcepos=\"6:1-6:24\">See <span class=\"wiki-link\">Other</span> and <span class=\"md-tag\">#idea</span>."
    "</p>\n");
// What the HTML lays out to: the visible text, without Markdown markers.
const QString kNoteText = QStringLiteral("title\nPlan\nPlan & <goals>\nSee Other and #idea.");

struct ClipboardContents {
    QStringList formats;
    QString text;
    QString html;
};

ClipboardContents clipboard() {
    const QMimeData* data = QApplication::clipboard()->mimeData();
    if (!data) return {};
    return {data->formats(), data->text(), data->hasHtml() ? data->html() : QString()};
}

// Something of every kind, so a copy that leaves anything behind shows.
void fillClipboard() {
    auto* data = new QMimeData;
    data->setText("earlier");
    data->setHtml("<b>earlier</b>");
    data->setImageData(QImage(2, 2, QImage::Format_RGB32));
    data->setUrls({QUrl("file:///earlier.md")});
    QApplication::clipboard()->setMimeData(data);
}

QStringList titles(const QMenu& menu) {
    QStringList items;
    for (QAction* action : menu.actions()) items << (action->isSeparator() ? "-" : action->text());
    return items;
}

TEST_F(CopyAsCommandsTest, EachCommandReplacesTheClipboardWithItsForm) {
    const CopyAsCommands commands;
    const FilePath file = FilePath::fromPath("/notes/Plan B.md");
    struct Case {
        const char* name;
        std::function<void()> copy;
        QString text;
        std::optional<QString> html;
    } cases[] = {
        {"path", [&] { CopyAsCommands::copyFilePath(file); }, "/notes/Plan B.md", std::nullopt},
        {"name", [&] { CopyAsCommands::copyFileName(file); }, "Plan B.md", std::nullopt},
        {"markdown", [&] { CopyAsCommands::copyMarkdown(kNote); }, kNote, std::nullopt},
        {"html", [&] { commands.copyHTML(kNote); }, kNoteHTML, kNoteHTML},
        // Rich and plain text are the HTML laid out as text: no tags, entities decoded.
        {"rich text", [&] { commands.copyRichTextToPasteboard(kNote); }, kNoteText, kNoteHTML},
        {"plain text", [&] { commands.copyPlainTextToPasteboard(kNote); }, kNoteText, std::nullopt},
    };
    for (const Case& c : cases) {
        fillClipboard();
        c.copy();
        const ClipboardContents contents = clipboard();
        EXPECT_EQ(contents.text, c.text) << c.name;
        EXPECT_EQ(contents.html, c.html.value_or(QString())) << c.name;
        QStringList expectedFormats = {"text/plain"};
        if (c.html) expectedFormats.prepend("text/html");
        EXPECT_EQ(contents.formats, expectedFormats) << c.name;
    }
}

TEST_F(CopyAsCommandsTest, TheRendererMakesTheHtmlWithLinksOff) {
    QList<bool> linkFlags;
    const CopyAsCommands commands([&](const QString& markdown, bool interactiveLinks) {
        linkFlags << interactiveLinks;
        return "<p><span class=\"wikilink\">" + markdown.toHtmlEscaped() + "</span>&amp;</p>";
    });
    commands.copyHTML("x");
    EXPECT_EQ(clipboard().html, "<p><span class=\"wikilink\">x</span>&amp;</p>");
    commands.copyRichTextToPasteboard("x");
    EXPECT_EQ(clipboard().text, "x&");
    commands.copyPlainTextToPasteboard("x");
    EXPECT_EQ(clipboard().text, "x&");
    EXPECT_EQ(linkFlags, QList<bool>({false, false, false}));

    // An empty note renders to nothing: empty strings go on the clipboard.
    CopyAsCommands().copyHTML("");
    EXPECT_EQ(clipboard().text, "");
}

TEST_F(CopyAsCommandsTest, DocumentMenuOffersThePathItemsOnlyForAFile) {
    const CopyAsCommands commands;
    ASSERT_TRUE(workspace->documentTabs().newUntitledDocument());
    std::unique_ptr<QMenu> untitled(commands.makeDocumentCopyMenu(*workspace, nullptr));
    EXPECT_EQ(untitled->title(), "Copy");
    EXPECT_EQ(titles(*untitled), QStringList({"Copy Markdown", "Copy HTML", "Copy Rich Text", "Copy Plain Text"}));

    const FilePath note = writeNote("kept.md", kNote.toUtf8());
    ASSERT_TRUE(workspace->documentTabs().openFileInNewTab(note));
    std::unique_ptr<QMenu> forFile(commands.makeDocumentCopyMenu(*workspace, nullptr));
    EXPECT_EQ(titles(*forFile), QStringList({"Copy File Path", "Copy File Name", "-", "Copy Markdown", "Copy HTML",
                                             "Copy Rich Text", "Copy Plain Text"}));

    // The path items keep the file the menu was built for; the content items read the text when chosen.
    editor->type("typed since\n");
    ASSERT_TRUE(workspace->documentTabs().newUntitledDocument());
    forFile->actions().at(0)->trigger();
    EXPECT_EQ(clipboard().text, note.path());
    forFile->actions().at(1)->trigger();
    EXPECT_EQ(clipboard().text, "kept.md");
    editor->type("now active\n");
    forFile->actions().at(3)->trigger();
    EXPECT_EQ(clipboard().text, "now active\n");

    // A keystroke the editor has not handed over yet is in the copy.
    editor->typeWithoutHandOver("now active!\n");
    forFile->actions().at(4)->trigger();
    EXPECT_EQ(clipboard().html, "<p data-sourcepos=\"1:1-1:11\">now active!</p>\n");
}

TEST_F(CopyAsCommandsTest, SidebarMenuCarriesItsFileAndHandsEachCommandOver) {
    const FilePath file = writeNote("side.md", "# Side\n");
    QList<std::pair<CopyAsCommand, FilePath>> handled;
    std::unique_ptr<QMenu> menu(CopyAsCommands::makeCopyAsMenu(
        file, [&](CopyAsCommand command, const FilePath& target) { handled.append({command, target}); }, nullptr));
    EXPECT_EQ(menu->title(), "Copy");
    EXPECT_EQ(titles(*menu), QStringList({"Copy File Path", "Copy File Name", "-", "Copy Markdown", "Copy HTML",
                                          "Copy Rich Text", "Copy Plain Text"}));
    for (QAction* action : menu->actions()) {
        EXPECT_TRUE(action->shortcut().isEmpty());
        if (!action->isSeparator()) EXPECT_EQ(action->data().value<FilePath>(), file);
        action->trigger();
    }
    const QList<CopyAsCommand> expected = {CopyAsCommand::filePath, CopyAsCommand::fileName, CopyAsCommand::markdown,
                                           CopyAsCommand::html,     CopyAsCommand::richText, CopyAsCommand::plainText};
    ASSERT_EQ(handled.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(handled[i].first, expected[i]);
        EXPECT_EQ(handled[i].second, file);
    }
}

TEST_F(CopyAsCommandsTest, SidebarCopiesReadTheNotesLatestText) {
    const CopyAsCommands commands;
    const FilePath open = writeNote("open.md", "on disk\n");
    ASSERT_TRUE(workspace->documentTabs().openFile(open));
    editor->type("edited in the tab\n");
    commands.copyFile(CopyAsCommand::markdown, open, *workspace);
    EXPECT_EQ(clipboard().text, "edited in the tab\n");
    editor->typeWithoutHandOver("# Still in the editor\n");
    commands.copyFile(CopyAsCommand::html, open, *workspace);
    EXPECT_EQ(clipboard().html, "<h1 data-sourcepos=\"1:1-1:21\">Still in the editor</h1>\n");

    const FilePath closed = writeNote("closed.md", "# Closed\n");
    commands.copyFile(CopyAsCommand::plainText, closed, *workspace);
    EXPECT_EQ(clipboard().text, "Closed");
    commands.copyFile(CopyAsCommand::fileName, closed, *workspace);
    EXPECT_EQ(clipboard().text, "closed.md");

    // A note that cannot be read copies nothing.
    fillClipboard();
    commands.copyFile(CopyAsCommand::markdown, notePath("missing.md"), *workspace);
    EXPECT_EQ(clipboard().text, "earlier");
}

// Quotes, lists and emphasis nested far deeper than anyone writes: the text is laid out in time linear in the
// note, every word kept in order.
TEST_F(CopyAsCommandsTest, DeeplyNestedNotesCopyEveryWord) {
    const CopyAsCommands commands;
    const int depth = 50000;
    const struct {
        const char* name;
        QString deep;
    } cases[] = {
        {"quotes", QString(depth, '>') + " deep"},
        {"lists", QString("- ").repeated(depth) + "deep"},
        {"emphasis", QString(depth, '*') + "deep" + QString(depth, '*')},
    };
    for (const auto& c : cases) {
        const FilePath note =
            writeNote(QString("%1.md").arg(c.name), ("top\n\n" + c.deep + "\n\nafter\n").toUtf8());
        for (const CopyAsCommand command : {CopyAsCommand::plainText, CopyAsCommand::richText}) {
            fillClipboard();
            commands.copyFile(command, note, *workspace);
            const QStringList words =
                clipboard().text.split(QRegularExpression("[\\s*]+"), Qt::SkipEmptyParts);
            EXPECT_EQ(words, QStringList({"top", "deep", "after"})) << c.name;
        }
    }
}

}  // namespace
}  // namespace ombrel::test
