// The wiki-link completion list over the real editor, with candidates from a real vault index: opening and
// closing as the user types, ranking, the keys and clicks that choose, the link names it inserts, its size and
// its place in the window. Screenshots of the list go to the build folder.
#include "app/editor/WikiLinkCompletionManager.h"
#include "app/ui/Theme.h"
#include "tests/app/editor/EditorFixture.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QMimeData>

namespace ombrel::test {
namespace {

class CompletionTest : public EditorTest {
protected:
    ~CompletionTest() override { list().hide(); }

    WikiLinkCompletionManager& list() { return *completion; }
    // A vault of `notes` (vault-relative paths) plus "edit.md", indexed, with "edit.md" open in the editor.
    void openVault(const QStringList& notes, const QByteArray& editText = "") {
        const QString root = notesFolder + "/vault";
        for (const QString& note : notes + QStringList{"edit.md"}) {
            QDir().mkpath(QFileInfo(root + "/" + note).path());
            QFile file(root + "/" + note);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(note == "edit.md" ? editText : QByteArray("# note\n"));
        }
        ASSERT_TRUE(workspace->locationList().addLocation(FilePath::fromPath(root)));
        ASSERT_TRUE(waitForPasses());
        openNote("vault/edit.md", editText);
        focusEditor();
        QTextCursor end(text().document());
        end.movePosition(QTextCursor::End);
        text().setTextCursor(end);
    }
    QStringList names() {
        QStringList shown;
        for (const WikiLinkCompletionItem& item : list().items()) shown << item.filename;
        return shown;
    }
    // Down until the selected row is the note at `path`.
    void moveTo(const QString& path) {
        for (std::size_t i = 0; i < list().items().size(); ++i) {
            if (list().items()[list().selectedRow()].relativePath == path) return;
            key(Qt::Key_Down);
        }
        ADD_FAILURE() << "no row for " << path.toStdString();
    }
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(&text(), Qt::Key(key), modifiers);
    }
};

TEST_F(CompletionTest, TypingOpensRanksAndClosesTheList) {
    QStringList notes;
    for (int i = 0; i < 60; ++i) notes << QString("n%1.md").arg(i, 2, 10, QChar('0'));
    notes << "c.md" << "cab.md" << "acb.md";
    openVault(notes);
    type("[[");
    ASSERT_TRUE(list().isVisible());
    EXPECT_EQ(list().triggerLocation(), 0);
    ASSERT_EQ(list().items().size(), 50u);
    // By file name within the vault.
    EXPECT_EQ(names().mid(0, 4), (QStringList{"acb", "c", "cab", "edit"}));
    EXPECT_EQ(list().panel()->height(), 264);
    EXPECT_TRUE(text().hasFocus());

    type("c");
    ASSERT_FALSE(list().items().empty());
    EXPECT_EQ(names().front(), "c");
    EXPECT_FALSE(list().items().front().matchedRanges.empty());
    type("zzz");
    EXPECT_TRUE(list().isVisible());
    EXPECT_TRUE(list().items().empty());
    EXPECT_EQ(list().panel()->height(), 0);
    // Backspacing into the "[[" closes it.
    for (int i = 0; i < 5; ++i) key(Qt::Key_Backspace);
    EXPECT_FALSE(list().isVisible());

    type("[[ab]]");
    EXPECT_FALSE(list().isVisible());
    type("[[ab");
    ASSERT_TRUE(list().isVisible());
    QTextCursor cursor = text().textCursor();
    cursor.insertText("\n");
    EXPECT_FALSE(list().isVisible());
}

TEST_F(CompletionTest, ReturnTabAndAClickInsertTheLinkAndNamesTellDuplicatesApart) {
    openVault({"c.md", "sub/c.md", "Dup.md", "x/dup.md", "one.md"});
    type("[[c");
    moveTo("c.md");
    key(Qt::Key_Return);
    EXPECT_FALSE(list().isVisible());
    EXPECT_EQ(documentText(), "[[c]]");

    replaceText("");
    type("[[c");
    moveTo("sub/c.md");
    key(Qt::Key_Tab);
    EXPECT_EQ(documentText(), "[[sub/c]]");

    // Names that differ only in case are one name: the path tells them apart.
    replaceText("");
    type("[[dup");
    ASSERT_EQ(list().items().size(), 2u);
    const int row = list().items()[0].relativePath == "x/dup.md" ? 0 : 1;
    const QRect rect = list().listView()->visualRect(list().listView()->model()->index(row, 0));
    QTest::mouseClick(list().listView()->viewport(), Qt::LeftButton, {}, rect.center());
    EXPECT_EQ(documentText(), "[[x/dup]]");
    // One undo step takes the link out again.
    text().undo();
    EXPECT_EQ(documentText(), "[[dup");

    replaceText("");
    type("[[one");
    ASSERT_EQ(list().items().size(), 1u);
    EXPECT_EQ(list().panel()->height(), 40);
    key(Qt::Key_Return);
    EXPECT_EQ(documentText(), "[[one]]");
}

TEST_F(CompletionTest, KeysSteerTheListAndReturnWithoutRowsTypesALineBreak) {
    openVault({"a.md", "b.md", "c.md"});
    type("[[");
    ASSERT_EQ(list().items().size(), 4u);
    EXPECT_EQ(list().selectedRow(), 0);
    key(Qt::Key_Up);
    EXPECT_EQ(list().selectedRow(), 0);
    for (int i = 0; i < 5; ++i) key(Qt::Key_Down);
    EXPECT_EQ(list().selectedRow(), 3);
    EXPECT_EQ(documentText(), "[[");
    key(Qt::Key_Escape);
    EXPECT_FALSE(list().isVisible());
    EXPECT_EQ(documentText(), "[[");

    key(Qt::Key_Backspace);
    type("[");
    ASSERT_TRUE(list().isVisible());
    key(Qt::Key_Left);
    EXPECT_FALSE(list().isVisible());
    EXPECT_EQ(text().textCursor().position(), 1);
    key(Qt::Key_Right);
    type("q");
    EXPECT_FALSE(list().isVisible()) << "the list opens only after an edit that types a \"[\"";

    replaceText("");
    type("[[zzz");
    ASSERT_TRUE(list().isVisible());
    key(Qt::Key_Return);
    EXPECT_FALSE(list().isVisible());
    EXPECT_EQ(documentText(), "[[zzz\n");
}

TEST_F(CompletionTest, CodePastesEditsBeforeTheTriggerAndTheWindowsEdges) {
    openVault({"a.md", "b.md"}, "```\ncode\n\n```\n");
    select(9, 9);
    type("[[");
    EXPECT_FALSE(list().isVisible()) << "no list inside a fenced block";

    replaceText("");
    QApplication::clipboard()->setText("see [[");
    text().paste();
    EXPECT_TRUE(list().isVisible());
    EXPECT_EQ(list().triggerLocation(), 4);
    EXPECT_TRUE(list().items().front().relativePath.indexOf('/') < 0) << "a note at the root has no folder";

    // An edit before the trigger (here: text taken out in front) leaves no "[[" there: choosing only closes the
    // list.
    list().hide();
    replaceText("");
    type("zz[[ab");
    ASSERT_EQ(list().triggerLocation(), 2);
    QTextCursor front(text().document());
    front.setPosition(2, QTextCursor::KeepAnchor);
    front.removeSelectedText();
    ASSERT_TRUE(list().isVisible());
    ASSERT_TRUE(list().hasCommittableSelection());
    const QString before = documentText();
    key(Qt::Key_Return);
    EXPECT_FALSE(list().isVisible());
    EXPECT_EQ(documentText(), before);

    // Near the right and bottom edges the list stays inside the window.
    replaceText(QString(300, 'w') + "\n" + QString("line\n").repeated(200));
    QTextCursor end(text().document());
    end.movePosition(QTextCursor::End);
    text().setTextCursor(end);
    text().ensureCursorVisible();
    type("[[");
    ASSERT_TRUE(list().isVisible());
    const QRect area = list().panel()->parentWidget()->rect();
    EXPECT_TRUE(area.contains(list().panel()->geometry())) << list().panel()->geometry().y();
    const QRect caret = text().cursorRect();
    EXPECT_LT(list().panel()->geometry().top(),
              text().viewport()->mapTo(list().panel()->parentWidget(), caret.topLeft()).y() + 1);
}

TEST_F(CompletionTest, ScreenshotsOfTheListWithMatchedCharacters) {
    openVault({"Project plan.md", "projects/Plan B.md", "people/Paula.md", "notes/plain.md"});
    type("[[pla");
    ASSERT_TRUE(list().isVisible());
    ASSERT_FALSE(list().items().empty());
    saveArtifact(*list().panel(), "completion-list-light.png");
    Theme::applyAppearance(true);
    list().panel()->update();
    saveArtifact(*list().panel(), "completion-list-dark.png");
}

}  // namespace
}  // namespace ombrel::test
