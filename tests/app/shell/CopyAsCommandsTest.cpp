#include "app/shell/CopyAsCommands.h"
#include "app/editor/EditApprovalQueue.h"
#include "app/editor/EditorView.h"
#include "app/editor/WikiLinkCompletionManager.h"
#include "app/shell/DetailPane.h"
#include "app/shell/DocumentArea.h"
#include "app/ui/AppBus.h"
#include "tests/app/support/EventTurns.h"
#include "tests/app/support/FakeSpellChecker.h"
#include "tests/app/support/HeldStep.h"
#include "tests/app/support/StandInDocumentViews.h"
#include "tests/app/workspace/WorkspaceFixture.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTextBlock>

namespace ombrel::test {
namespace {

class CopyAsCommandsTest : public WorkspaceTest {
protected:
    // Once the copies asked so far have been rendered and their results handed to the clipboard.
    void settle() {
        background().waitForIdle();
        ASSERT_TRUE(waitForEventsPostedSoFar());
    }
    // Copies whose every render waits at `render` until the test releases it.
    CopyAsCommands heldCopies(HeldStep& render) const {
        return CopyAsCommands(background(), [&render](const QString& markdown, bool interactiveLinks) {
            render.hold();
            return renderMarkdownToHTML(markdown, interactiveLinks);
        });
    }
};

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

void trigger(const QMenu& menu, const QString& title) {
    for (QAction* action : menu.actions()) {
        if (action->text() == title) return action->trigger();
    }
    ADD_FAILURE() << "no item " << title.toStdString();
}

// A key pressed in a field, as the window's event loop hands it over.
void postKey(QWidget& field, char key) {
    QCoreApplication::postEvent(&field, new QKeyEvent(QEvent::KeyPress, Qt::Key_A + (key - 'a'), Qt::NoModifier,
                                                      QString(QChar::fromLatin1(key))));
}

TEST_F(CopyAsCommandsTest, EachCommandReplacesTheClipboardWithItsForm) {
    const CopyAsCommands commands(background());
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
        settle();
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
    const CopyAsCommands commands(background(), [&](const QString& markdown, bool interactiveLinks) {
        linkFlags << interactiveLinks;
        return "<p><span class=\"wikilink\">" + markdown.toHtmlEscaped() + "</span>&amp;</p>";
    });
    commands.copyHTML("x");
    settle();
    EXPECT_EQ(clipboard().html, "<p><span class=\"wikilink\">x</span>&amp;</p>");
    commands.copyRichTextToPasteboard("x");
    settle();
    EXPECT_EQ(clipboard().text, "x&");
    commands.copyPlainTextToPasteboard("x");
    settle();
    EXPECT_EQ(clipboard().text, "x&");
    EXPECT_EQ(linkFlags, QList<bool>({false, false, false}));

    // An empty note renders to nothing: empty strings go on the clipboard.
    CopyAsCommands(background()).copyHTML("");
    settle();
    EXPECT_EQ(clipboard().text, "");
}

TEST_F(CopyAsCommandsTest, DocumentMenuOffersThePathItemsOnlyForAFile) {
    const CopyAsCommands commands(background());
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
    settle();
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
    const CopyAsCommands commands(background());
    const FilePath open = writeNote("open.md", "on disk\n");
    ASSERT_TRUE(workspace->documentTabs().openFile(open));
    editor->type("edited in the tab\n");
    commands.copyFile(CopyAsCommand::markdown, open, *workspace);
    EXPECT_EQ(clipboard().text, "edited in the tab\n");
    editor->typeWithoutHandOver("# Still in the editor\n");
    commands.copyFile(CopyAsCommand::html, open, *workspace);
    settle();
    EXPECT_EQ(clipboard().html, "<h1 data-sourcepos=\"1:1-1:21\">Still in the editor</h1>\n");

    const FilePath closed = writeNote("closed.md", "# Closed\n");
    commands.copyFile(CopyAsCommand::plainText, closed, *workspace);
    settle();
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
    const CopyAsCommands commands(background());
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
            settle();
            const QStringList words =
                clipboard().text.split(QRegularExpression("[\\s*]+"), Qt::SkipEmptyParts);
            EXPECT_EQ(words, QStringList({"top", "deep", "after"})) << c.name;
        }
    }
}

// A rendered copy is held part-way: meanwhile the window's thread takes keys and the clipboard keeps what it held.
// Once the render ends, the clipboard gets the copy of the text the note had when the item was chosen, though the
// note has been typed in since.
TEST_F(CopyAsCommandsTest, TheWindowTakesKeysWhileACopyIsRendered) {
    const FilePath note = writeNote("held.md", "# Held\n\nup\n");
    ASSERT_TRUE(workspace->documentTabs().openFile(note));
    const QString heldHTML = "<h1 data-sourcepos=\"1:1-1:6\">Held</h1>\n<p data-sourcepos=\"3:1-3:2\">up</p>\n";
    QLineEdit field;
    field.show();
    const struct {
        const char* item;
        QString text;
        QString html;
    } cases[] = {
        {"Copy HTML", heldHTML, heldHTML},
        {"Copy Rich Text", "Held\nup", heldHTML},
        {"Copy Plain Text", "Held\nup", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        editor->type("# Held\n\nup\n");
        HeldStep render;
        const CopyAsCommands commands = heldCopies(render);
        const std::unique_ptr<QMenu> menu(commands.makeDocumentCopyMenu(*workspace, nullptr));
        fillClipboard();
        field.clear();

        trigger(*menu, c.item);
        ASSERT_TRUE(waitUntil([&] { return render.holding() == 1; })) << "the copy was rendered on the window's thread";
        postKey(field, 'k');
        ASSERT_TRUE(waitUntil([&] { return field.text() == "k"; }));
        EXPECT_EQ(render.holding(), 1);
        EXPECT_EQ(clipboard().text, "earlier");

        editor->type("# Typed since\n");
        render.release();
        settle();
        EXPECT_EQ(clipboard().text, c.text);
        EXPECT_EQ(clipboard().html, c.html);
    }
}

// The clipboard ends with the copy asked last: a rendered copy that ends after a later one was asked gives way to it,
// whether the later one is put there at once or rendered after it.
TEST_F(CopyAsCommandsTest, TheClipboardEndsWithTheCopyAskedLast) {
    HeldStep render;
    const CopyAsCommands commands = heldCopies(render);
    commands.copyPlainTextToPasteboard("# First\n");
    ASSERT_TRUE(waitUntil([&] { return render.holding() == 1; }));
    CopyAsCommands::copyMarkdown("# Second\n");
    EXPECT_EQ(clipboard().text, "# Second\n");
    commands.copyHTML("# Third\n");
    commands.copyPlainTextToPasteboard("# Fourth\n");
    render.release();
    settle();
    EXPECT_EQ(clipboard().text, "Fourth");
    EXPECT_EQ(clipboard().formats, QStringList{"text/plain"});
    EXPECT_EQ(render.reached(), 2) << "the copy given way to before it began is not rendered";
}

// The app quits while a copy is rendered: the window's thread took events meanwhile, the quit (which stops the
// background work first) ends without waiting for the render, and nothing reaches the clipboard after it.
TEST_F(CopyAsCommandsTest, AQuitWhileACopyIsRenderedDoesNotWaitForIt) {
    HeldStep render;  // outlives the copy's work, which the test waits for below
    const CopyAsCommands commands = heldCopies(render);
    fillClipboard();
    bool turned = false;
    QTimer::singleShot(0, [&] { turned = true; });
    commands.copyRichTextToPasteboard("# Quit\n");
    ASSERT_TRUE(waitUntil([&] { return turned && render.holding() == 1; }));

    background().stop();
    EXPECT_EQ(render.holding(), 1) << "the quit waited for the render";
    EXPECT_EQ(background().lanesLetGo(), QStringList{"copies"});
    render.release();
    ASSERT_TRUE(waitUntil([] { return BackgroundWork::finishLetGoWork(); }));
    ASSERT_TRUE(waitForEventsPostedSoFar());
    EXPECT_EQ(clipboard().text, "earlier");
}

// The real editor in the document area, beside the copies: the workspace's stand-in editor makes way for it.
class CopyAsBesideTheEditorTest : public CopyAsCommandsTest {
protected:
    CopyAsBesideTheEditorTest() {
        QObject::disconnect(&workspace->documentTabs(), &DocumentTabs::flushEditorBufferRequested, nullptr, nullptr);
        editor.reset();
        EditorView::registerWith(*views, EditorServices{spellChecker, nullptr, approvalQueue, completion.get()});
    }
    ~CopyAsBesideTheEditorTest() override {
        pane.reset();
        QApplication::processEvents();
        background().waitForIdle();
    }

    // The note open in the shown document area; its editor's text view once it shows the note.
    QPlainTextEdit* openInEditor(const FilePath& note, const QString& text) {
        EXPECT_TRUE(workspace->documentTabs().openFile(note));
        pane = std::make_unique<DetailPane>(*workspace, views, bus);
        pane->resize(700, 500);
        pane->show();
        QPlainTextEdit* view = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            DocumentArea* area = pane->documentArea();
            view = area && area->editor() ? area->editor()->findChild<QPlainTextEdit*>() : nullptr;
            return view && view->toPlainText() == text;
        }));
        return view;
    }

    AppBus bus;
    std::shared_ptr<FakeSpellChecker> spellChecker = std::make_shared<FakeSpellChecker>();
    std::shared_ptr<EditApprovalQueue> approvalQueue = std::make_shared<EditApprovalQueue>();
    std::unique_ptr<WikiLinkCompletionManager> completion = std::make_unique<WikiLinkCompletionManager>();
    std::shared_ptr<DocumentViewFactory> views = makeStandInDocumentViews();
    std::unique_ptr<DetailPane> pane;
};

// A rendered copy asked from the copy menu takes a while; meanwhile a line is selected in the editor and copied
// with Ctrl+C. The line stays on the clipboard: the copy asked earlier gives way to it, whether its render was
// running or waiting behind another copy's.
TEST_F(CopyAsBesideTheEditorTest, ACtrlCInTheEditorAfterACopyAsKeepsTheClipboard) {
    const QString note = "# Long note\n\nthe line to copy\n\nmore text\n";
    QPlainTextEdit* text = openInEditor(writeNote("long.md", note.toUtf8()), note);
    ASSERT_TRUE(text);
    const struct {
        const char* name;
        QStringList items;  // chosen in this order; the last is the one given way to
        int rendersBegun;
    } cases[] = {
        {"while its render runs", {"Copy HTML"}, 1},
        {"while it waits behind another copy", {"Copy Plain Text", "Copy HTML"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HeldStep render;
        const CopyAsCommands commands = heldCopies(render);
        const std::unique_ptr<QMenu> menu(commands.makeDocumentCopyMenu(*workspace, nullptr));
        fillClipboard();
        for (const QString& item : c.items) trigger(*menu, item);
        ASSERT_TRUE(waitUntil([&] { return render.holding() == 1; }));

        QTextCursor line(text->document()->findBlockByNumber(2));
        line.select(QTextCursor::LineUnderCursor);
        text->setTextCursor(line);
        QTest::keyClick(text, Qt::Key_C, Qt::ControlModifier);
        const ClipboardContents copied = clipboard();
        EXPECT_EQ(copied.text, "the line to copy");

        render.release();
        settle();
        EXPECT_EQ(clipboard().text, copied.text);
        EXPECT_EQ(clipboard().html, copied.html);
        EXPECT_EQ(render.reached(), c.rendersBegun) << "a copy given way to before it began is not rendered";
    }
}

}  // namespace
}  // namespace ombrel::test
