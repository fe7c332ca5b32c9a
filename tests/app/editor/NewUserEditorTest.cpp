// The app as a new user meets the editor: started with its real services in an empty HOME and the sample vault,
// a note opened, typed into, formatted from the Format menu and from the context menu, another note opened in a
// tab and closed again, and the note saved in its own form. A picture of the main window is kept in the build
// folder.
#include "app/editor/EditorView.h"
#include "app/editor/ParvaneTextView.h"
#include "app/shell/DetailPane.h"
#include "app/shell/DocumentArea.h"
#include "app/shell/MainMenu.h"
#include "app/shell/ParvaneApp.h"
#include "app/workspace/WorkspaceManager.h"
#include "tests/app/editor/RunningApp.h"
#include "tests/app/support/ScopedAppHome.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <gtest/gtest.h>

namespace ombrel::test {
namespace {

bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 5000) {
    return QTest::qWaitFor(condition, timeoutMs);
}

TEST(NewUserEditorTest, OpensTypesFormatsAndSavesANoteOfTheSampleVault) {
    ScopedAppHome home;
    const QString notes = copySampleVault(QString::fromStdString(home.path()));
    RunningApp running({notes});
    ASSERT_TRUE(running.window);
    MainWindow* window = running.window;
    WorkspaceManager* workspace = running.workspace.get();

    // The note a user double-clicks in the sidebar.
    const FilePath weekly = FilePath::fromPath(notes + "/Weekly Plan.md");
    ASSERT_TRUE(workspace->documentTabs().openFile(weekly));
    auto* pane = window->findChild<DetailPane*>();
    ASSERT_TRUE(waitUntil([&] { return pane->documentArea() != nullptr; }));
    auto* editor = qobject_cast<EditorView*>(pane->documentArea()->editor());
    ASSERT_TRUE(editor);
    ParvaneTextView& text = editor->textView();
    window->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return text.hasFocus(); })) << "the editor takes the focus when a note opens";

    QTest::keyClick(&text, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(&text, Qt::Key_Return);
    QTest::keyClicks(&text, "Pack for the trip");
    QTest::keyClick(&text, Qt::Key_Home, Qt::ShiftModifier);
    MainMenu* menu = window->findChild<MainMenu*>();
    emit menu->menu("Format")->aboutToShow();
    menu->action("Format", "Bold")->trigger();
    QTest::keyClick(&text, Qt::Key_End);
    QTest::keyClick(&text, Qt::Key_Return);
    QTest::keyClicks(&text, "and the maps");
    QTest::keyClick(&text, Qt::Key_Home, Qt::ShiftModifier);

    // The context menu's Text Format > Italic, on the selected words.
    const QRect caret = text.cursorRect();
    QContextMenuEvent request(QContextMenuEvent::Mouse, caret.center(), text.viewport()->mapToGlobal(caret.center()));
    QApplication::sendEvent(text.viewport(), &request);
    ASSERT_TRUE(waitUntil([] { return QApplication::activePopupWidget() != nullptr; }));
    auto* context = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    QMenu* format = context->actions().front()->menu();
    ASSERT_TRUE(format);
    for (QAction* action : format->actions()) {
        if (action->text() == "Italic") action->trigger();
    }
    context->close();

    // Another note in a tab of its own, and the tab closed again with Ctrl+W.
    ASSERT_TRUE(workspace->documentTabs().openFileInNewTab(FilePath::fromPath(notes + "/Ideas.md")));
    ASSERT_TRUE(waitUntil([&] { return workspace->documentTabs().openDocuments().size() == 2; }));
    QApplication::processEvents();
    QTest::keyClick(window, Qt::Key_W, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return workspace->documentTabs().openDocuments().size() == 1; }));
    ASSERT_TRUE(waitUntil(
        [&] { return workspace->documentTabs().currentFileURL() == std::optional<FilePath>(weekly); }));

    // Saved a second after the typing stopped, as a plain LF note.
    const auto saved = [&] {
        QFile file(weekly.path());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    EXPECT_TRUE(waitUntil([&] { return saved().endsWith("**Pack for the trip**\n*and the maps*"); }, 8000))
        << saved().toStdString();
    window->resize(1100, 700);
    QApplication::processEvents();
    EXPECT_TRUE(window->grab().save(QStringLiteral(OMBREL_EDITOR_ARTIFACT_DIR) + "/new-user-main-window.png"));
}

}  // namespace
}  // namespace ombrel::test
