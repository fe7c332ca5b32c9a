/*
 * Drives the Help menu of a launched app through its menu items and checks the outcome: the
 * onboarding sheet, alerts, new tabs and the exported log. A test that needs a vault or a fixed
 * clock sets it up before launchWithMenu, then triggers an item and inspects the delegate,
 * workspace, save panel or log lines of the fixture. Answers to alerts and save panels have to be
 * in place before the trigger that asks for them.
 */
#include "app/platform/Preferences.h"
#include "app/shell/HelpActions.h"
#include "core/sys/Clock.h"
#include "core/sys/DiagnosticLog.h"
#include "tests/app/shell/MenuFixture.h"
#include "tests/app/support/ModalDriver.h"

#include <QDir>
#include <QFile>
#include <QAbstractButton>
#include <QMessageBox>
#include <QSignalSpy>

namespace ombrel::test {
namespace {

class HelpActionsTest : public MenuTest {
protected:
    // The clock override outlives the test that installs it, so it is cleared here; a destructor
    // also runs after a failed ASSERT has left the test body early.
    ~HelpActionsTest() override { sys::setClockForTesting({}); }

    // Chooses the item while answering the alert it shows; returns the alert's message and information.
    QStringList chooseAnsweringAlert(const char* menuTitle, const char* title) {
        // The callback below writes to this local by reference, so it has to run before the
        // function returns. If no message box shows, the list stays empty and the caller's
        // comparison fails.
        QStringList alert;
        whenModalShows([&alert](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (box) alert << box->text() << box->informativeText() << box->button(QMessageBox::Ok)->text();
            // Closing the modal, whatever its type, lets the triggered action go on instead of
            // waiting for a user.
            modal->close();
        });
        item(menuTitle, title)->trigger();
        return alert;
    }

    // Only builds the path. Whether the "exports" folder exists is left to each test, and that
    // decides if a write there can succeed.
    QString exportPath() const { return QString::fromStdString(home.path()) + "/exports/log.txt"; }
};

TEST_F(HelpActionsTest, ShowWelcomeReopensOnboardingOnlyWithAMainWindow) {
    launchWithMenu();
    item("Help", "Show Welcome…")->trigger();
    EXPECT_FALSE(preferences->boolValue(HelpActions::kOnboardingCompletedKey));
    ASSERT_TRUE(delegate->onboardingSheet());
    EXPECT_TRUE(delegate->onboardingSheet()->isVisible());

    // Set back to true so that the second trigger would be noticed if it cleared the key again, as
    // the first one did.
    preferences->setBool(HelpActions::kOnboardingCompletedKey, true);
    delegate->onboardingSheet()->close();
    delegate->runQuitShortcutReview();
    // The main window goes away some time after the call above, so the test waits for it;
    // triggering earlier would repeat the case with a window.
    ASSERT_TRUE(waitUntil([this] { return !delegate->mainWindow(); }));
    item("Help", "Show Welcome…")->trigger();
    EXPECT_TRUE(preferences->boolValue(HelpActions::kOnboardingCompletedKey));
}

TEST_F(HelpActionsTest, ReindexShowsItsAlertAtOnceAndLogsTheManualPass) {
    ASSERT_TRUE(workspace->locationList().addLocation(makeFolder("journal")));
    // Tells the fixture what the pass reports for "journal"; the 3 comes back in the log line
    // awaited at the end of the test.
    embeddedPerFolder = {{"journal", 3}};
    launchWithMenu();
    const QStringList alert = chooseAnsweringAlert("Help", "Reindex Embeddings");
    EXPECT_EQ(alert, QStringList({"Reindexing started",
                                  "Ombrel is re-embedding your notes in the background. Open the exported diagnostic "
                                  "log and filter for 'embedded' to watch progress, or wait ~30s for a vault of a few "
                                  "hundred notes.",
                                  "OK"}));
    // The alert has already been answered at this point while the pass may still be running, hence
    // a wait rather than a direct check.
    ASSERT_TRUE(waitUntil([&] { return logged("Embeddings (manual): embedded 3 files in journal"); }));
}

TEST_F(HelpActionsTest, ReindexWithoutVaultsStillShowsTheAlert) {
    launchWithMenu();
    // value(0) gives an empty string when no alert was captured, so a missing alert fails the
    // comparison rather than reading out of range.
    EXPECT_EQ(chooseAnsweringAlert("Help", "Reindex Embeddings").value(0), "Reindexing started");
    EXPECT_TRUE(logLines.filter("(manual)").isEmpty());
}

TEST_F(HelpActionsTest, SampleDocumentOpensAsANewUntitledTabEachTime) {
    launchWithMenu();
    QFile resource(HelpActions::kSampleDocumentResource);
    ASSERT_TRUE(resource.open(QIODevice::ReadOnly));
    const QString sample = QString::fromUtf8(resource.readAll());
    ASSERT_TRUE(sample.startsWith("---\ntitle: Welcome to Ombrel\n"));

    // Counting first makes the test independent of tabs opened at launch: with 1 tab open, the two
    // samples are at indexes 1 and 2.
    const qsizetype tabs = workspace->documentTabs().openDocuments().size();
    item("Help", "Sample Document")->trigger();
    item("Help", "Sample Document")->trigger();
    ASSERT_EQ(workspace->documentTabs().openDocuments().size(), tabs + 2);
    // Both references are taken after the second trigger, so no later opening of a tab can move
    // the documents they point to.
    const OpenDocument& first = tab(tabs);
    const OpenDocument& second = tab(tabs + 1);
    EXPECT_EQ(first.text, sample);
    EXPECT_EQ(second.text, sample);
    EXPECT_FALSE(first.fileURL);
    // Both numbers are optional and are dereferenced on the next line, so a missing one has to end
    // the test here.
    ASSERT_TRUE(first.untitledNumber && second.untitledNumber);
    EXPECT_EQ(*second.untitledNumber, *first.untitledNumber + 1);
    EXPECT_EQ(workspace->documentTabs().activeDocumentID(), second.id);
}

TEST_F(HelpActionsTest, ExportWritesTheHeaderAndTheLogAtTheChosenPath) {
    const double fixedNow = 1717243200.25;  // 2024-06-01 12:00:00.250 UTC
    // Installed before the export so the expected "Exported:" line can be computed from the same
    // instant. The fraction .25 is exact in binary, so no rounding creeps into the milliseconds.
    sys::setClockForTesting([fixedNow] { return fixedNow; });
    DiagnosticLog::log("menu export marker");
    launchWithMenu();
    // Creates the parent folder only, not the file. Without it the export would take the failure
    // path tested at the end.
    QDir().mkpath(QFileInfo(exportPath()).path());
    savePanel->choices.push_back(FilePath::fromPath(exportPath()));
    item("Help", "Export Diagnostic Log…")->trigger();
    // The proposed name does not depend on the answer: the panel suggests this one although the
    // queued choice is log.txt.
    EXPECT_EQ(savePanel->proposedNames, QStringList({"Ombrel-Diagnostic-Log.txt"}));

    const QString text = QString::fromUtf8(readBytes(FilePath::fromPath(exportPath())));
    const QStringList lines = text.split('\n');
    // Ten header lines, 0 to 9, plus at least one line of log. The ASSERT guards the indexing that
    // follows.
    ASSERT_GE(lines.size(), 11);
    const QString rule(60, QChar(0x2500));
    EXPECT_EQ(lines[0], "Ombrel Diagnostic Log");
    EXPECT_EQ(lines[1], rule);
    EXPECT_EQ(lines[2], "Exported:  " + QString::fromStdString(DiagnosticLog::formatTimestamp(fixedNow)));
    EXPECT_TRUE(lines[3].startsWith("Ombrel:    ")) << lines[3].toStdString();
    // Exactly three numbers are accepted up to the end of the line: "6.8.0" matches, while a
    // kernel release with a suffix such as "6.8.0-generic" does not.
    EXPECT_TRUE(lines[4].contains(QRegularExpression("^Linux:     \\d+\\.\\d+\\.\\d+$"))) << lines[4].toStdString();
    EXPECT_TRUE(lines[5].startsWith("Hardware:  ")) << lines[5].toStdString();
    EXPECT_TRUE(lines[6].contains(QRegularExpression("^Memory:    \\d+ GB$"))) << lines[6].toStdString();
    EXPECT_TRUE(lines[7].contains(QRegularExpression("^Uptime:    \\d+h \\d+m$"))) << lines[7].toStdString();
    EXPECT_EQ(lines[8], rule);
    EXPECT_EQ(lines[9], "");
    // Joins everything after the header again, since the log itself can span many lines.
    const QString log = lines.mid(10).join('\n');
    // The log file belongs to this test's HOME when the test runs on its own; else it may be gone already.
    if (QFile::exists(QString::fromStdString(DiagnosticLog::logFilePath().value_or(""))))
        EXPECT_TRUE(log.contains("menu export marker")) << log.toStdString();
    else
        EXPECT_EQ(log, "No log entries available.");
}

TEST_F(HelpActionsTest, ACancelledExportWritesNothing) {
    launchWithMenu();
    savePanel->choices.push_back(std::nullopt);
    item("Help", "Export Diagnostic Log…")->trigger();
    // Shows that the panel really was asked, so the missing output comes from the cancel and not
    // from an item that did nothing.
    EXPECT_EQ(savePanel->proposedNames.size(), 1);
    // Checks the folder rather than the file, which also catches an export that creates
    // directories before it knows the answer.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(exportPath()).path()));
}

TEST_F(HelpActionsTest, AFailedExportShowsTheErrorAndLeavesNoFile) {
    launchWithMenu();
    savePanel->choices.push_back(FilePath::fromPath(exportPath()));  // its folder does not exist
    const QStringList alert = chooseAnsweringAlert("Help", "Export Diagnostic Log…");
    // Three entries mean one message box: text, information and OK label. A second box would have
    // added three more.
    ASSERT_EQ(alert.size(), 3);
    EXPECT_EQ(alert[0], "The file “log.txt” couldn’t be saved.");
    // Only required to be non-empty, as the wording of the reason can depend on the system.
    EXPECT_FALSE(alert[1].isEmpty());
    EXPECT_FALSE(QFileInfo::exists(exportPath()));
}

}  // namespace
}  // namespace ombrel::test
