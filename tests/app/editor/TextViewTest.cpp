// The editor's text view in the real document area: Ctrl+click on wiki links, paste, the keys it answers or
// leaves alone, the Format menu and the context menu acting on it, and printing.
#include "app/platform/CoreConversions.h"
#include "app/shell/CommandMenus.h"
#include "app/ui/AppBus.h"
#include "app/ui/DocumentExporter.h"
#include "tests/app/editor/EditorFixture.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QUrl>

namespace ombrel::test {
namespace {

using editing::FormattingCommands::Command;

// The helpers turn a character index into real input: pointOn finds the place on screen, and
// ctrlClick and contextMenuAt send an event there, so the tests go through the view's own hit
// testing instead of calling its handlers. Indexes count from 0 in the text as the view holds it.
class TextViewTest : public EditorTest {
protected:
    // A point on character `index`: `fraction` of the way from its left edge to its right edge.
    QPoint pointOn(int index, double fraction = 0.5) {
        // The character's box is the gap between the caret's places before and after it. Both have
        // to stand on the same visual line: for a line's last character the second place can be on
        // the next line, and the x worked out from the two would mean nothing.
        QTextCursor at(text().document());
        at.setPosition(index);
        const QRect left = text().cursorRect(at);
        at.setPosition(index + 1);
        const QRect right = text().cursorRect(at);
        return QPoint(int(left.x() + fraction * (right.x() - left.x())), left.center().y());
    }
    void ctrlClick(int index, double fraction = 0.5) {
        // cursorRect answers in viewport coordinates, so the click goes to the viewport and not to
        // the text view around it.
        QTest::mouseClick(text().viewport(), Qt::LeftButton, Qt::ControlModifier, pointOn(index, fraction));
    }
    // The menu the view shows for a right click on character `index`.
    QMenu* contextMenuAt(int index) {
        const QPoint point = pointOn(index);
        QContextMenuEvent event(QContextMenuEvent::Mouse, point, text().viewport()->mapToGlobal(point));
        QApplication::sendEvent(text().viewport(), &event);
        // EXPECT and not ASSERT, since a function returning a value cannot use ASSERT. Without a
        // popup the result is null, so callers check the pointer before using it.
        EXPECT_TRUE(waitUntil([] { return QApplication::activePopupWidget() != nullptr; }));
        return qobject_cast<QMenu*>(QApplication::activePopupWidget());
    }
    QStringList titles(const QMenu& menu) {
        QStringList out;
        for (QAction* action : menu.actions()) out << (action->isSeparator() ? QStringLiteral("-") : action->text());
        return out;
    }
    void paste(QMimeData* data) {
        // The clipboard takes ownership of the data: callers pass a fresh object from new, and
        // neither delete it nor use it again.
        QApplication::clipboard()->setMimeData(data);
        text().paste();
    }
};

TEST_F(TextViewTest, CtrlClickOnAWikiLinkFollowsItAndLeavesTheCaret) {
    openNote("links.md", "See [[Project Plan#Goals|plan]] and [[a^b]] here\n");
    focusEditor();
    select(0, 0);
    QSignalSpy followed(&bus, &AppBus::navigateWikiLink);
    const int close = int(shown().mirror().indexOf("]] and"));
    // Index 8 is the "o" of "Project". The second point is the link's last bracket, index 30, at
    // four fifths of its width: the nearest caret place there is 31, already past the link, so
    // this fails if the link is looked up by caret place instead of by the character under the
    // pointer.
    for (const auto& [index, fraction] : {std::pair{8, 0.5}, std::pair{close + 1, 0.8}}) {
        followed.clear();
        ctrlClick(index, fraction);
        ASSERT_EQ(followed.count(), 1) << index;
        EXPECT_EQ(followed.at(0).at(0).toString(), "Project Plan");
        EXPECT_EQ(followed.at(0).at(1).value<std::optional<QString>>(), std::optional<QString>("Goals"));
        // The caret was put at 0 and the click landed far from it, so a click also handled as an
        // ordinary one would show here.
        EXPECT_EQ(text().textCursor().position(), 0);
    }
    // Plain text and a link whose target holds "^": the caret moves as for any click.
    // (In the left quarter of the character: its middle is where the caret's place flips, and where that falls
    // depends on the font's rounding.)
    followed.clear();
    ctrlClick(2, 0.25);
    EXPECT_EQ(text().textCursor().position(), 2);
    const int caret = int(shown().mirror().indexOf("a^b"));
    ctrlClick(caret);
    EXPECT_EQ(followed.count(), 0);
    EXPECT_NE(text().textCursor().position(), 2);

    // Without anyone to follow it the click changes nothing at all.
    select(0, 0);
    // The caret staying at 0 tells this case from the plain text above, where the same kind of
    // click moved it.
    text().onWikiLinkClicked = nullptr;
    ctrlClick(8);
    EXPECT_EQ(followed.count(), 0);
    EXPECT_EQ(text().textCursor().position(), 0);
}

TEST_F(TextViewTest, PastedImageFilesBecomeImageLinksAndOtherwiseThePlainTextIsPasted) {
    openNote("paste.md", "");
    focusEditor();
    auto* files = new QMimeData;
    // The PDF has to drop out without leaving an empty line, and the ending is matched in either
    // case. The links are joined by a newline, with none after the last.
    files->setUrls({QUrl::fromLocalFile("/tmp/one.png"), QUrl::fromLocalFile("/tmp/two.PNG"),
                    QUrl::fromLocalFile("/tmp/doc.pdf")});
    paste(files);
    EXPECT_EQ(documentText(), "![](/tmp/one.png)\n![](/tmp/two.PNG)");

    // A path to an image given as plain text becomes a link too, its final newline dropped and its
    // blank written as %20. A path with another ending stays text. In the last case the HTML is
    // passed over, and the blanks and newline around the plain text are kept.
    struct Case {
        QString plain;
        QString html;
        QString pasted;
    } cases[] = {
        {"/tmp/shot 1.PNG\n", {}, "![](/tmp/shot%201.PNG)"},
        {"/tmp/notes.md", {}, "/tmp/notes.md"},
        {"  styled words \n", "<b>styled</b> words", "  styled words \n"},
    };
    for (const Case& c : cases) {
        replaceText("");
        auto* data = new QMimeData;
        data->setText(c.plain);
        if (!c.html.isEmpty()) data->setHtml(c.html);
        paste(data);
        EXPECT_EQ(documentText(), c.pasted) << c.plain.toStdString();
    }
}

TEST_F(TextViewTest, TheEditorsKeysAndTheKeysItLeavesToQt) {
    openNote("keys.md", "one two three\n");
    QList<ParvaneTextView::InlineCommandMode> asked;
    text().onPresentInlineCommand = [&](ParvaneTextView::InlineCommandMode mode) { asked << mode; };
    focusEditor();
    QApplication::processEvents();  // the menu learns who has the focus
    using Mode = ParvaneTextView::InlineCommandMode;
    // Ctrl+E asks by selection: with "two" selected the mode is selection, with a bare caret it is
    // document. With Shift it is document even though "two" is selected.
    select(4, 7);
    QTest::keyClick(&text(), Qt::Key_E, Qt::ControlModifier);
    select(4, 4);
    QTest::keyClick(&text(), Qt::Key_E, Qt::ControlModifier);
    select(4, 7);
    QTest::keyClick(&text(), Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(asked, (QList<Mode>{Mode::selection, Mode::document, Mode::document}));
    QTest::keyClick(&text(), Qt::Key_E, Qt::ControlModifier | Qt::AltModifier);
    // Still three: Ctrl+Alt+E must not reach the callback.
    EXPECT_EQ(asked.size(), 3);

    // Outside a review Ctrl+Return is not the editor's, and Ctrl+Backspace deletes the word before the caret.
    replaceText("one two three\n");
    // Sent by hand because QTest::keyClick does not tell whether the key was accepted. Qt offers
    // an ignored key to the parent widgets as well, so a false here means that none of them took
    // it.
    QKeyEvent accept(QEvent::KeyPress, Qt::Key_Return, Qt::ControlModifier);
    QApplication::sendEvent(&text(), &accept);
    EXPECT_FALSE(accept.isAccepted());
    // The caret stands right after "two", so only that word goes and the blanks on both sides
    // stay, which gives the two blanks in the expected text.
    select(7, 7);
    QTest::keyClick(&text(), Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_EQ(documentText(), "one  three\n");

    // Inside a review they accept and reject.
    int accepted = 0, rejected = 0;
    text().isDiffActive = true;
    text().onAcceptDiff = [&] { ++accepted; };
    text().onRejectDiff = [&] { ++rejected; };
    // The keypad's Enter is a key code of its own, apart from Return, and comes with the keypad
    // modifier. Separate counters show that neither key runs the other's callback.
    QTest::keyClick(&text(), Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
    QTest::keyClick(&text(), Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(accepted, 1);
    EXPECT_EQ(rejected, 1);
    // Ends the review, so that the find keys below are tried in the ordinary state.
    text().isDiffActive = false;

    // Find: Ctrl+F through the menu, Ctrl+Alt+F through the view.
    for (Qt::KeyboardModifiers modifiers : {Qt::KeyboardModifiers(Qt::ControlModifier), Qt::ControlModifier | Qt::AltModifier}) {
        // Hidden again before each key, or the second round would pass on what the first one left
        // visible. The focus is given back as well, because the key is sent to the editor.
        area().findState().setVisible(false);
        focusEditor();
        QTest::keyClick(&text(), Qt::Key_F, modifiers);
        EXPECT_TRUE(waitUntil([&] { return area().findState().isVisible(); })) << int(modifiers);
    }
}

TEST_F(TextViewTest, TheFormatMenuActsOnTheFocusedEditorOnly) {
    // The test's own pairing of a menu item's slot name with the command it should run. A titled
    // item whose slot is not listed here stops the test, so a new menu item needs a line in this
    // table.
    const std::pair<const char*, Command> commands[] = {
        {"toggleBold", Command::toggleBold},
        {"toggleItalic", Command::toggleItalic},
        {"insertLink", Command::insertLink},
        {"insertHeading", Command::insertHeading},
        {"toggleStrikethrough", Command::toggleStrikethrough},
        {"insertImage", Command::insertImage},
        {"toggleBulletList", Command::toggleBulletList},
        {"toggleNumberedList", Command::toggleNumberedList},
        {"toggleTodoList", Command::toggleTodoList},
        {"toggleBlockquote", Command::toggleBlockquote},
        {"insertHorizontalRule", Command::insertHorizontalRule},
        {"insertMarkdownTable", Command::insertMarkdownTable},
        {"toggleInlineCode", Command::toggleInlineCode},
        {"insertCodeBlock", Command::insertCodeBlock},
        {"toggleInlineMath", Command::toggleInlineMath},
        {"insertMathBlock", Command::insertMathBlock},
        {"insertPageBreak", Command::insertPageBreak},
    };
    const QString start = "alpha beta\ngamma";
    openNote("format.md", start.toUtf8());
    int run = 0;
    for (const CommandMenus::FormattingItem& item : CommandMenus::formattingItems()) {
        if (!item.title) continue;
        const auto command = std::find_if(std::begin(commands), std::end(commands),
                                          [&](const auto& c) { return qstrcmp(c.first, item.slot) == 0; });
        ASSERT_NE(command, std::end(commands)) << item.slot;
        focusEditor();
        replaceText(start);
        select(6, 10);
        // The menu is never opened on screen, so the signal is sent by hand to have the items
        // brought up to date for the focused editor before one is looked at.
        emit menu().menu("Format")->aboutToShow();
        QAction* action = menu().action("Format", QString::fromUtf8(item.title));
        ASSERT_TRUE(action && action->isEnabled()) << item.title;
        action->trigger();
        // The expected result comes from the same command run directly on the same text, with
        // "beta" as location 6 and length 4, while select takes the two ends, 6 and 10. So this
        // checks that each item reaches its command and that the edit and selection are applied,
        // not what the command writes.
        const editing::FormattingCommands::TextEdit edit =
            editing::FormattingCommands::edit(command->second, toU16View(start), {6, 4});
        QString expected = start;
        expected.replace(edit.range.location, edit.range.length, toQString(edit.replacement));
        EXPECT_EQ(documentText(), expected) << item.title;
        EXPECT_EQ(text().textCursor().selectionStart(), edit.selectionAfter.location) << item.title;
        EXPECT_EQ(text().textCursor().selectionEnd(), edit.selectionAfter.end()) << item.title;
        ++run;
    }
    // Without this count the loop would also pass with an empty or shortened list of items.
    EXPECT_EQ(run, 17);

    // With the find field focused no editor answers: the items are disabled and do nothing.
    replaceText(start);
    area().showFind();
    ASSERT_TRUE(waitUntil([&] { return area().findBar()->findChild<QLineEdit*>()->hasFocus(); }));
    emit menu().menu("Format")->aboutToShow();
    QAction* bold = menu().action("Format", "Bold");
    EXPECT_FALSE(bold->isEnabled());
    // Qt ignores trigger on a disabled action, so the unchanged text confirms the disabled state
    // from the other side.
    bold->trigger();
    EXPECT_EQ(documentText(), start);
}

TEST_F(TextViewTest, TheContextMenuLeadsWithTextFormatAndEndsWithSpelling) {
    openNote("context.md", "some words\n");
    focusEditor();
    // Selects "words", and the right click falls inside it. The selection has to survive that
    // click, as Bold is expected to wrap the whole word at the end.
    select(5, 10);
    QMenu* menu = contextMenuAt(6);
    ASSERT_TRUE(menu);
    ASSERT_GE(menu->actions().size(), 3);
    EXPECT_EQ(menu->actions().at(0)->text(), "Text Format");
    EXPECT_TRUE(menu->actions().at(1)->isSeparator());
    EXPECT_EQ(menu->actions().last()->text(), "Spelling and Grammar");
    QMenu* format = menu->actions().at(0)->menu();
    ASSERT_TRUE(format);
    // The whole list is compared in order, dividers included, and the positions used below rest on
    // it: 2 is Bold and 4 is Strikethrough.
    EXPECT_EQ(titles(*format), (QStringList{"Headers", "-", "Bold", "Italic", "Strikethrough", "-", "Insert Link",
                                            "Insert Image", "-", "List", "Ordered List", "Todo", "-", "Quote",
                                            "Horizontal Rule", "Table", "-", "Code", "Code Block", "-", "Math",
                                            "Math Block"}));
    QAction* bold = format->actions().at(2);
    EXPECT_EQ(bold->shortcut().toString(QKeySequence::NativeText), "Ctrl+B");
    EXPECT_TRUE(bold->isShortcutVisibleInContextMenu());
    EXPECT_EQ(format->actions().at(4)->shortcut().toString(QKeySequence::NativeText), "Ctrl+Shift+X");
    bold->trigger();
    // Triggering the action from code does not close the popup, and one left open would be taken
    // for the new menu by the next wait for a popup.
    menu->close();
    EXPECT_EQ(documentText(), "some **words**\n");
}

// Counts the print requests and runs onPrint, if set, while the request is still being handled, so
// a test can look at the app's state at that very moment.
class RecordingExporter final : public DocumentExporter {
public:
    std::function<void()> onPrint;
    int prints = 0;
    void exportPDF() override {}
    void printDocument() override {
        ++prints;
        if (onPrint) onPrint();
    }
};

TEST_F(TextViewTest, PrintingHandsTheTypedTextOverFirst) {
    auto exporter = std::make_shared<RecordingExporter>();
    views->setExporter(exporter);
    openNote("print.md", "text\n");
    QString printed;
    // Read from inside the print call: a look after print() returned would also pass if the typed
    // text were handed over too late.
    exporter->onPrint = [&] { printed = workspace->documentTabs().currentFileText(); };
    EXPECT_TRUE(text().validateCommand("print"));
    focusEditor();
    // Position 5 is the empty last line, after "text" and its newline, so the typed word ends the
    // text without a newline of its own.
    select(5, 5);
    type("more");
    text().print();
    EXPECT_EQ(exporter->prints, 1);
    EXPECT_EQ(printed, "text\nmore");
}

}  // namespace
}  // namespace ombrel::test
