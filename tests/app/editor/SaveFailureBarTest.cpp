// A save the user did not ask for that fails is told in a bar of the document area, never by a question that takes
// the keyboard: in the real editor and the real document area, keys go on being typed while the autosave fails
// (a named pipe at the note's path, a full file system), and every one of them is in the note. The bar says which
// note and why, offers Save As… by a click or Ctrl+Shift+S, and goes once a later save goes through.
#include "app/shell/SaveFailureBar.h"
#include "tests/app/editor/EditorFixture.h"
#include "tests/support/FileSystemConditions.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QTest>
#include <QToolButton>

#include <sys/stat.h>

namespace ombrel::test {
namespace {

class SaveFailureBarTest : public EditorTest {
protected:
    SaveFailureBar& bar() { return *area().saveFailureBar(); }
    // Where the keyboard is, as the desktop delivers keys, each key on a turn of its own.
    void typeKeys(const QString& keys) {
        for (const QChar key : keys) {
            QWidget* focus = QApplication::focusWidget();
            ASSERT_TRUE(focus) << "no widget has the keyboard";
            QTest::keyClick(focus, key.toLatin1());
            QApplication::processEvents();
        }
    }
    // Opens a note anywhere, not only in the notes folder.
    void open(const FilePath& note) {
        window();
        ASSERT_TRUE(workspace->documentTabs().openFile(note));
        ASSERT_TRUE(waitUntil([&] {
            return coordinator().shownDocument() && shown().fileURL == std::optional<FilePath>(note);
        }));
        focusEditor();
    }
};

TEST_F(SaveFailureBarTest, AFailedAutosaveIsToldInABarWhileEveryKeyLandsInTheNote) {
    SmallFileSystem small;
    const struct {
        const char* name;
        std::function<FilePath()> note;  // written with "saved\n"
        std::function<void(const FilePath&)> fail;
        std::function<void(const FilePath&)> mend;
        QString cause;
    } cases[] = {
        {"a named pipe at the note's path", [&] { return writeNote("piped.md", "saved\n"); },
         [](const FilePath& note) {
             ASSERT_TRUE(QFile::remove(note.path()));
             ASSERT_EQ(::mkfifo(QFile::encodeName(note.path()).constData(), 0644), 0);
         },
         [](const FilePath& note) { ASSERT_TRUE(QFile::remove(note.path())); }, QString()},
        {"a full file system",
         [&] {
             const FilePath note = FilePath::fromPath(QString::fromStdString(small / "full.md"));
             QFile file(note.path());
             EXPECT_TRUE(file.open(QIODevice::WriteOnly));
             file.write("saved\n");
             return note;
         },
         [&](const FilePath&) { small.fill(); },
         [&](const FilePath&) { ASSERT_TRUE(QFile::remove(QString::fromStdString(small / ".filler"))); },
         "No space left on device"},
    };
    QStringList skipped;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.cause == "No space left on device" && !small.mounted()) {
            skipped << QString::fromUtf8(c.name) + ": " + QString::fromStdString(small.whyNot());
            continue;
        }
        const FilePath note = c.note();
        open(note);
        c.fail(note);
        typeKeys("keys typed ");
        ASSERT_TRUE(waitUntil([&] { return bar().isVisible(); }, 10000)) << "the autosave failed and the bar says so";
        EXPECT_EQ(bar().shownDocument(), workspace->documentTabs().activeDocumentID());
        const QString message = bar().message().text();
        EXPECT_TRUE(message.startsWith("The document \"" + note.fileName() + "\" could not be saved: "))
            << message.toStdString();
        if (!c.cause.isEmpty()) EXPECT_TRUE(message.contains(c.cause)) << message.toStdString();
        EXPECT_TRUE(prompter->notices.isEmpty()) << "no question took the keyboard";
        EXPECT_FALSE(QApplication::activeModalWidget());
        EXPECT_EQ(QApplication::focusWidget(), &text());

        // The keys go on into the note while the failure stands, also across the next attempts.
        typeKeys("while it fails ");
        ASSERT_TRUE(waitUntil([&] { return logLines.filter("Failed to save file: ").size() >= 2; }, 10000));
        typeKeys("and after");
        EXPECT_EQ(documentText(), "keys typed while it fails and aftersaved\n");
        EXPECT_TRUE(bar().isVisible());
        EXPECT_TRUE(prompter->notices.isEmpty());

        // Once the note can be written, the next save goes through and the bar goes.
        c.mend(note);
        typeKeys("!");
        ASSERT_TRUE(waitUntil([&] { return !bar().isVisible(); }, 10000));
        EXPECT_EQ(readBytes(note), "keys typed while it fails and after!saved\n");
        EXPECT_FALSE(workspace->documentTabs().saveFailure(*workspace->documentTabs().activeDocumentID()));
        ASSERT_TRUE(workspace->documentTabs().closeDocument(tab(0).id));
        logLines.clear();
    }
    if (!skipped.isEmpty()) GTEST_SKIP() << skipped.join("; ").toStdString();
}

// Save As… of the bar, by its keys wherever the keyboard is in the window: the text goes to the file the user
// picks, the tab holds that file, and the bar goes.
TEST_F(SaveFailureBarTest, SaveAsFromTheBarSavesTheTextElsewhere) {
    const FilePath locked = openNote("Locked.md", "saved\n");
    ASSERT_TRUE(QFile::setPermissions(locked.path(), QFileDevice::ReadOwner | QFileDevice::ReadOther));
    focusEditor();
    typeKeys("unsaved ");
    ASSERT_TRUE(waitUntil([&] { return bar().isVisible(); }, 10000));
    EXPECT_TRUE(bar().message().text().contains("Permission denied"));
    EXPECT_TRUE(bar().saveAsButton().toolTip().contains(QKeySequence("Ctrl+Shift+S").toString(QKeySequence::NativeText)));
    EXPECT_EQ(bar().saveAsButton().focusPolicy(), Qt::NoFocus);

    const FilePath rescued = notePath("Rescued.md");
    savePanel->choices = {rescued};
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(savePanel->proposedNames, QStringList{"Locked.md"});
    EXPECT_EQ(readBytes(rescued), "unsaved saved\n");
    EXPECT_EQ(readBytes(locked), "saved\n");
    EXPECT_EQ(workspace->documentTabs().currentFileURL(), rescued);
    EXPECT_FALSE(bar().isVisible());
    EXPECT_TRUE(prompter->notices.isEmpty());
    EXPECT_EQ(documentText(), "unsaved saved\n");
}

}  // namespace
}  // namespace ombrel::test
