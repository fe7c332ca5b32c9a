// The unsaved-changes question and the failed-save notice as the real message boxes, answered by clicking, over
// real folders; a failed autosave shows none. The autosave's timer runs inside each box as it does in the app. A folder replaced by a file stops
// every write into it, for root as well.
#include "app/platform/DesktopTrash.h"
#include "app/platform/MessageBoxPrompter.h"
#include "app/ui/Theme.h"
#include "tests/app/support/ModalDriver.h"
#include "tests/app/workspace/WorkspaceFixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

namespace ombrel::test {
namespace {

struct ShownBox {
    QString text;
    QString informativeText;
};

class SavingWidgetTest : public WorkspaceTest {
protected:
    SavingWidgetTest() {
        WorkspaceServices real = services();
        real.prompter = std::make_shared<MessageBoxPrompter>();
        relaunch(std::move(real));
    }
    ~SavingWidgetTest() override { Theme::applyAppearance(false); }

    // The next message box: its texts are kept, `look` sees it, and `button` is clicked once `ready` holds, with the
    // app's timers running meanwhile.
    void answerNextBox(const QString& button, std::function<bool()> ready = [] { return true; },
                       std::function<void(QMessageBox&)> look = {}) {
        whenModalShows([this, button, ready = std::move(ready), look = std::move(look)](QWidget* modal) {
            QPointer<QMessageBox> box = qobject_cast<QMessageBox*>(modal);
            ASSERT_TRUE(box);
            boxes.append({box->text(), box->informativeText()});
            if (look) look(*box);
            auto* poll = new QTimer(box);
            poll->setInterval(10);
            QObject::connect(poll, &QTimer::timeout, box, [box, button, ready] {
                if (!ready()) return;
                for (QAbstractButton* b : box->buttons()) {
                    if (b->text() == button) {
                        b->click();
                        return;
                    }
                }
                ADD_FAILURE() << "no button " << button.toStdString();
                box->reject();
            });
            poll->start();
        });
    }

    // The folder becomes a plain file of the same name, so nothing can be written into it.
    void blockFolder(const QString& name) {
        ASSERT_TRUE(QDir(notesFolder + "/" + name).removeRecursively());
        writeNote(name, "not a folder");
    }
    void unblockFolder(const QString& name) {
        ASSERT_TRUE(QFile::remove(notesFolder + "/" + name));
        ASSERT_TRUE(QDir().mkpath(notesFolder + "/" + name));
    }
    int saveFailuresLogged() const { return logLines.filter("Failed to save file: ").size(); }

    QList<ShownBox> boxes;
};

// The question about unsaved edits before a Move to Trash stays open longer than the autosave's delay: the autosave
// waits for the answer, Don't Save writes nothing, and Cancel lets the autosave go on.
TEST_F(SavingWidgetTest, NothingIsAutosavedWhileTheQuestionIsOpenAndDontSaveWritesNothing) {
    const QString trash = DesktopTrash::folder();
    const struct {
        const char* name;
        const char* folder;
        bool trashTheFolder;  // else the note itself
        bool trashRefuses;    // the Trash's folder of files is a plain file: nothing can go there
        const char* answer;
    } cases[] = {
        {"Don't Save, the folder goes to the Trash", "sub", true, false, "Don't Save"},
        {"Don't Save, the Trash refuses the note", "kept", false, true, "Don't Save"},
        {"Cancel", "cancelled", true, false, "Cancel"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        QDir().mkpath(notesFolder + "/" + c.folder);
        const FilePath note = writeNote(QString(c.folder) + "/y.md", "before\n");
        ASSERT_TRUE(workspace->documentTabs().openFile(note));
        if (c.trashRefuses) {
            QDir(trash).removeRecursively();
            QDir().mkpath(trash);
            QFile file(trash + "/files");
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }

        editor->type("typed\n");
        const QDeadlineTimer autosaveWasDue(2 * DocumentTabs::kAutosaveDelayMs);
        answerNextBox(c.answer, [autosaveWasDue] { return autosaveWasDue.hasExpired(); });
        const FilePath item = c.trashTheFolder ? notePath(c.folder) : note;
        EXPECT_EQ(workspace->fileOperations().trashItem(item),
                  QString(c.answer) == "Don't Save" && !c.trashRefuses);
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_EQ(boxes[0].text, "Do you want to save changes to \"y.md\"?");
        EXPECT_EQ(boxes[0].informativeText, "If you don't save, your changes will be lost.");

        if (QString(c.answer) == "Don't Save" && !c.trashRefuses) {
            EXPECT_FALSE(QFileInfo::exists(notesFolder + "/" + c.folder));
            EXPECT_EQ(readBytes(FilePath::fromPath(trash + "/files/" + c.folder + "/y.md")), "before\n");
            EXPECT_TRUE(workspace->documentTabs().openDocuments().isEmpty());
        } else if (c.trashRefuses) {
            EXPECT_EQ(readBytes(note), "before\n") << "the declined text never reached the note";
            EXPECT_TRUE(workspace->documentTabs().isDirty())
                << "the tab stays, with the text the user did not save";
            EXPECT_FALSE(workspace->documentTabs().isAutosavePending())
                << "and nothing is left to write it later";
            workspace->documentTabs().discardChanges(*workspace->documentTabs().activeDocumentID());
            ASSERT_TRUE(QFile::remove(trash + "/files"));
        } else {
            EXPECT_EQ(readBytes(note), "before\n") << "not written while the question was open";
            EXPECT_TRUE(waitUntil([&] {
                return readBytes(note) == "typed\n" && !workspace->documentTabs().isDirty();
            })) << "after Cancel the autosave goes on";
        }
    }
}

// A note whose folder went away: the autosave asks nothing, since the user may be typing, and its failure stands
// with the system's reason; the tab stays unsaved; later edits and timer ticks try again. A Save the user asks for
// is answered by the notice, with the reason, and once the folder is back the note is saved without another edit.
TEST_F(SavingWidgetTest, AFailedAutosaveAsksNothingAndTheNoteIsSavedOnceItCanBe) {
    QDir().mkpath(notesFolder + "/sub");
    const FilePath note = writeNote("sub/a.md", "saved\n");
    ASSERT_TRUE(workspace->documentTabs().openFile(note));
    const QUuid id = tab(0).id;
    blockFolder("sub");

    editor->type("typed\n");
    ASSERT_TRUE(waitUntil([&] { return workspace->documentTabs().saveFailure(id).has_value(); }));
    const QString reason = *workspace->documentTabs().saveFailure(id);
    EXPECT_FALSE(reason.isEmpty());
    EXPECT_TRUE(logged("Failed to save file: " + reason));
    EXPECT_TRUE(workspace->documentTabs().isDirty());
    EXPECT_TRUE(tab(0).hasUnsavedChanges());

    // The next edit tries again and fails again, still with no message.
    editor->type("typed more\n");
    ASSERT_TRUE(waitUntil([&] { return saveFailuresLogged() == 2; }));
    EXPECT_FALSE(QApplication::activeModalWidget());
    EXPECT_TRUE(boxes.isEmpty()) << "no box took the keys typed meanwhile";

    // Save, asked for, is answered by the notice.
    answerNextBox("OK", [] { return true; }, [](QMessageBox& box) {
        EXPECT_EQ(box.icon(), QMessageBox::Warning);
        for (const bool dark : {false, true}) {
            Theme::applyAppearance(dark);
            QApplication::processEvents();
            const QString name = dark ? "save-failed-notice-dark.png" : "save-failed-notice-light.png";
            EXPECT_TRUE(box.grab().save(QStringLiteral(OMBREL_WORKSPACE_ARTIFACT_DIR) + "/" + name));
        }
        Theme::applyAppearance(false);
    });
    workspace->documentTabs().stashActiveDocument();
    EXPECT_FALSE(workspace->documentTabs().saveDocument(*workspace->documentTabs().activeDocumentIndex(), false));
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].text, "The document \"a.md\" could not be saved.");
    EXPECT_EQ(boxes[0].informativeText.section(u'\n', 0, 0), reason);
    EXPECT_TRUE(boxes[0].informativeText.endsWith(
        "\n\nYour changes are kept in the editor and saved as soon as the file can be written."));

    unblockFolder("sub");
    ASSERT_TRUE(
        waitUntil([&] { return readBytes(note) == "typed more\n" && !workspace->documentTabs().isDirty(); },
                  3 * DocumentTabs::kSaveRetryDelayMs))
        << "saved on a later tick, with no edit in between";
    EXPECT_FALSE(workspace->documentTabs().isDirty());
    EXPECT_FALSE(workspace->documentTabs().saveFailure(id)) << "the failure is over";
    EXPECT_EQ(boxes.size(), 1);
    EXPECT_EQ(saveFailuresLogged(), 3) << "a retry failing as before adds no line";
}

// Quitting while a note cannot be saved asks about it as unsaved: Cancel keeps the app and the text, Don't Save lets
// it quit without writing.
TEST_F(SavingWidgetTest, QuittingTreatsANoteThatCouldNotBeSavedAsUnsaved) {
    QDir().mkpath(notesFolder + "/sub");
    const FilePath note = writeNote("sub/a.md", "saved\n");
    ASSERT_TRUE(workspace->documentTabs().openFile(note));
    blockFolder("sub");
    editor->type("typed\n");
    ASSERT_TRUE(waitUntil([&] { return workspace->documentTabs().saveFailure(tab(0).id).has_value(); }));
    EXPECT_TRUE(boxes.isEmpty()) << "the autosave asks nothing";

    answerNextBox("Cancel");
    EXPECT_FALSE(workspace->documentTabs().confirmTermination());
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].text, "The document \"a.md\" could not be saved.");
    EXPECT_TRUE(boxes[0].informativeText.endsWith("If you don't save, your changes will be lost."));
    EXPECT_EQ(workspace->documentTabs().currentFileText(), "typed\n");
    EXPECT_TRUE(workspace->documentTabs().isDirty());

    answerNextBox("Don't Save");
    EXPECT_TRUE(workspace->documentTabs().confirmTermination());
    EXPECT_EQ(boxes.size(), 2) << "asked once, not told again";
    EXPECT_FALSE(workspace->documentTabs().isAutosavePending()) << "nothing tries to write the declined text";
}

}  // namespace
}  // namespace ombrel::test
