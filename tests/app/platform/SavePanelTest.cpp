/*
 * Runs the save dialog without a person at it. Each test first hands whenModalShows a callback,
 * then calls panel.run, whose result depends on the callback accepting or rejecting the dialog.
 * Registering after run would be too late, since the dialog would already be waiting for an
 * answer.
 */
#include "app/platform/SavePanel.h"
#include "tests/app/support/ModalDriver.h"
#include "tests/app/support/ScopedAppHome.h"

#include <QFileDialog>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace ombrel {
namespace {

using test::whenModalShows;

class SavePanelTest : public ::testing::Test {
protected:
    test::ScopedAppHome home;
    test::TempDir folder;
    FileDialogSavePanel panel;
};

TEST_F(SavePanelTest, ProposesTheNameAndReturnsTheChosenPath) {
    QString proposed;
    QString shownFolder;
    whenModalShows([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_TRUE(dialog);
        // Read before selectFile, which replaces the text in this field.
        proposed = dialog->findChild<QLineEdit*>("fileNameEdit")->text();
        shownFolder = dialog->directory().absolutePath();
        dialog->selectFile("Plan");
        // QFileDialog declares accept as a protected slot, so it is invoked by name.
        QMetaObject::invokeMethod(dialog, "accept");
    });
    const auto chosen = panel.run("Untitled 2.md", FilePath::fromPath(QString::fromStdString(folder.path())));
    EXPECT_EQ(proposed, "Untitled 2.md");
    EXPECT_EQ(shownFolder, QString::fromStdString(folder.path())) << "it starts in the folder it is given";
    ASSERT_TRUE(chosen);
    // The Markdown suffix is added when the user typed none.
    EXPECT_EQ(chosen->path(), QString::fromStdString(folder.path()) + "/Plan.md");
}

TEST_F(SavePanelTest, CancelGivesNone) {
    whenModalShows([](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
    EXPECT_FALSE(panel.run("Untitled.md"));
}

}  // namespace
}  // namespace ombrel
