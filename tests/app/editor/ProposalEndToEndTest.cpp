// An outside agent's edit as a new user meets it: the app started with its real services on a vault, a note open,
// and the real ParvaneMCP asked to apply an edit to it. The diff shows up in the open note; accepting changes the
// file, a second proposal rejected leaves it alone. A picture of the window under review is kept in the build
// folder (the review in the dark appearance is pictured by ProposalReviewTest).
#include "app/editor/EditApprovalQueue.h"
#include "app/editor/EditorView.h"
#include "app/editor/ProposalReview.h"
#include "app/platform/DesktopTrash.h"
#include "app/shell/DetailPane.h"
#include "app/shell/DocumentArea.h"
#include "app/shell/ParvaneApp.h"
#include "app/workspace/WorkspaceManager.h"
#include "core/sys/DiagnosticLog.h"
#include "tests/app/editor/RunningApp.h"
#include "tests/app/support/ScopedAppHome.h"
#include "tests/mcp-helper/ToolCalls.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

namespace ombrel::test {
namespace {

bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 5000) {
    return QTest::qWaitFor(condition, timeoutMs);
}

QByteArray bytesOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(ProposalEndToEndTest, AnOutsideAgentsEditIsReviewedInTheRunningApp) {
    ScopedAppHome home;
    const QString notes = QString::fromStdString(home.path()) + "/Notes";
    QDir().mkpath(notes);
    const QString notePath = notes + "/Groceries.md";
    {
        QFile file(notePath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("# Groceries\n- milk\n- bread\n- eggs\n");
    }
    RunningApp running({notes});
    ASSERT_TRUE(running.window);
    MainWindow* window = running.window;
    WorkspaceManager* workspace = running.workspace.get();
    window->resize(1000, 600);

    ASSERT_TRUE(workspace->documentTabs().openFile(FilePath::fromPath(notePath)));
    auto* pane = window->findChild<DetailPane*>();
    ASSERT_TRUE(waitUntil([&] { return pane->documentArea() != nullptr; }));
    auto* editor = qobject_cast<EditorView*>(pane->documentArea()->editor());
    ASSERT_TRUE(editor);
    ProposalReview& review = editor->review();
    ASSERT_TRUE(waitUntil([&] { return !running.app->approvalQueue().vaults().empty(); }, 10000))
        << "the app feeds its queue the open vault";

    auto agent = startSession({});
    const ToolReply proposed =
        callTool(*agent, "apply_edit", Json{{"path", notePath.toStdString()}, {"new_content", "# Groceries\n- oat milk\n- bread\n- eggs\n- apples\n"}});
    ASSERT_EQ(proposed.isError, std::nullopt) << proposed.text;
    ASSERT_TRUE(waitUntil([&] { return review.isShowingDiff() && review.diffView(); }, 5000)) << "the diff appears";
    EXPECT_EQ(review.pill()->proposalLabel(), "External agent proposed an edit");
    EXPECT_EQ(bytesOf(notePath), QByteArray("# Groceries\n- milk\n- bread\n- eggs\n")) << "nothing written yet";
    QApplication::processEvents();
    EXPECT_TRUE(window->grab().save(QStringLiteral(OMBREL_EDITOR_ARTIFACT_DIR) + "/proposal-end-to-end-light.png"));

    review.diffView()->setFocus();
    QTest::keyClick(review.diffView(), Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return !review.isShowingDiff(); }));
    EXPECT_EQ(bytesOf(notePath), QByteArray("# Groceries\n- oat milk\n- bread\n- eggs\n- apples\n"));

    // A second proposal, rejected: the file stays as the user left it.
    const ToolReply second = callTool(*agent, "apply_edit", Json{{"path", notePath.toStdString()}, {"new_content", "nothing left\n"}});
    ASSERT_EQ(second.isError, std::nullopt) << second.text;
    ASSERT_TRUE(waitUntil([&] { return review.isShowingDiff() && review.diffView(); }, 5000));
    review.diffView()->setFocus();
    QTest::keyClick(review.diffView(), Qt::Key_Backspace, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return !review.isShowingDiff(); }));
    ASSERT_TRUE(waitUntil([&] { return running.app->approvalQueue().pending().empty(); }));
    EXPECT_EQ(bytesOf(notePath), QByteArray("# Groceries\n- oat milk\n- bread\n- eggs\n- apples\n"));

    agent.reset();
    running.app->approvalQueue().setVaults({});
}

// The user added the notes folder through a symbolic link, while ParvaneMCP was given the real folder, so the
// proposal names the note by its real path. The review shows it, and Accept writes it, once: the app takes its own
// write for no other program's change and keeps no copy in the Trash.
TEST(ProposalEndToEndTest, AVaultAddedThroughALinkTakesProposalsForItsRealFolder) {
    ScopedAppHome home;
    const QString notes = QString::fromStdString(home.path()) + "/Notes";
    const QString link = QString::fromStdString(home.path()) + "/NotesLink";
    QDir().mkpath(notes);
    ASSERT_TRUE(QFile::link(notes, link));
    {
        QFile file(notes + "/Garden.md");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("# Garden\n- beans\n");
    }
    RunningApp running({link});
    ASSERT_TRUE(running.window);
    WorkspaceManager* workspace = running.workspace.get();
    const FilePath shown = FilePath::fromPath(link + "/Garden.md");
    ASSERT_TRUE(workspace->documentTabs().openFile(shown));
    auto* pane = running.window->findChild<DetailPane*>();
    ASSERT_TRUE(waitUntil([&] { return pane->documentArea() != nullptr; }));
    DocumentArea& area = *pane->documentArea();
    ProposalReview& review = qobject_cast<EditorView*>(area.editor())->review();
    ASSERT_TRUE(waitUntil([&] { return !running.app->approvalQueue().vaults().empty(); }, 10000));
    ASSERT_TRUE(waitUntil([&] { return area.fileWatcher().isWatching(); }));

    auto agent = startSession({"--vault", notes.toStdString()});
    const QByteArray proposed = "# Garden\n- beans\n- peas\n";
    const ToolReply reply = callTool(
        *agent, "apply_edit", Json{{"path", (notes + "/Garden.md").toStdString()}, {"new_content", proposed.toStdString()}});
    ASSERT_EQ(reply.isError, std::nullopt) << reply.text;
    ASSERT_TRUE(waitUntil([&] { return review.isShowingDiff() && review.diffView(); }, 5000));

    review.diffView()->setFocus();
    QTest::keyClick(review.diffView(), Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return !review.isShowingDiff(); })) << "accepted, not refused";
    EXPECT_EQ(bytesOf(notes + "/Garden.md"), proposed);
    EXPECT_FALSE(workspace->documentTabs().isDirty());
    EXPECT_FALSE(workspace->documentTabs().isAutosavePending());

    // Events come in order: once this outside change is shown, the watcher has seen the accept's write too.
    {
        QFile file(notes + "/Garden.md");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("# Garden\n- peas\n");
    }
    ASSERT_TRUE(
        waitUntil([&] { return workspace->documentTabs().currentFileText() == "# Garden\n- peas\n"; }));
    DiagnosticLog::waitForPendingWrites();
    const QByteArray log = DiagnosticLog::logFilePath() ? bytesOf(QString::fromStdString(*DiagnosticLog::logFilePath()))
                                                        : QByteArray();
    EXPECT_TRUE(log.contains("EditApprovalQueue: accepted proposal id=")) << log.toStdString();
    EXPECT_FALSE(log.contains("External file change ignored")) << log.toStdString();
    EXPECT_FALSE(log.contains("Kept the version")) << log.toStdString();
    EXPECT_TRUE(QDir(DesktopTrash::folder() + "/files").entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());

    agent.reset();
    running.app->approvalQueue().setVaults({});
}

}  // namespace
}  // namespace ombrel::test
