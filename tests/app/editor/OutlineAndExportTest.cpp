// The outline and the export commands in the running app: the real outline column beside the real editor, shown
// and hidden with Ctrl+Shift+O, its rows moving the editor; "Export as PDF…" and "Print…" enabled exactly while a
// document is active, and an export taking the text typed a moment before.
#include "app/editor/ParvaneTextView.h"
#include "app/platform/Preferences.h"
#include "app/preview/ActiveDocumentExporter.h"
#include "app/preview/HeadingRow.h"
#include "app/preview/OutlineView.h"
#include "app/shell/DetailPane.h"
#include "app/shell/DocumentArea.h"
#include "app/shell/MainMenu.h"
#include "app/workspace/WorkspaceManager.h"
#include "tests/app/editor/RunningApp.h"
#include "tests/app/support/ScopedAppHome.h"
#include "tests/support/TempDir.h"

#include <QMenuBar>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <latch>
#include <memory>

namespace ombrel::test {
namespace {

QAction* menuItem(QMenuBar& bar, const QString& menu, const QString& title) {
    for (QAction* top : bar.actions()) {
        if (top->text().remove('&') != menu || !top->menu()) continue;
        for (QAction* item : top->menu()->actions())
            if (item->text() == title) return item;
    }
    return nullptr;
}

TEST(OutlineAndExportTest, TheOutlineColumnMovesTheEditorAndTheMenusExportTheActiveDocument) {
    ScopedAppHome home;
    TempDir notes;
    QString text = "# Top\n\nintro\n";
    for (int i = 0; i < 300; ++i) text += QString("line %1\n").arg(i);
    text += "## Far below\n\nend\n";
    const std::string path = notes.write("vault/long.md", text.toStdString());
    RunningApp running({QString::fromStdString(notes / "vault")});
    ASSERT_TRUE(running.window);
    WorkspaceManager& workspace = *running.workspace;
    ASSERT_TRUE(workspace.documentTabs().openFile(FilePath::fromPath(QString::fromStdString(path))));
    DocumentArea* area = running.window->findChild<DetailPane*>()->documentArea();
    auto* outline = qobject_cast<OutlineView*>(area->outlinePanel());
    ASSERT_TRUE(outline) << "the real outline column is registered";

    // Ctrl+Shift+O shows the column and stores the choice; the headings arrive after the parse.
    auto* textView = area->editor()->findChild<ParvaneTextView*>();
    ASSERT_TRUE(textView);
    textView->setFocus();
    const bool before = outline->isVisible();
    QTest::keyClick(running.window, Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_NE(outline->isVisible(), before);
    if (!outline->isVisible()) QTest::keyClick(running.window, Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(outline->isVisible());
    EXPECT_TRUE(workspace.services().preferences->boolValue("outlineVisible"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return outline->rows().size() == 2; }, 5000));
    EXPECT_TRUE(outline->rows()[1]->isVisible());
    EXPECT_FALSE(outline->scrollArea()->verticalScrollBar()->isVisible()) << "nothing to scroll";
    EXPECT_GE(outline->width(), 180);
    EXPECT_LE(outline->width(), 280);

    // A click on the far heading scrolls the editor down to it.
    QScrollBar* scroll = textView->verticalScrollBar();
    scroll->setValue(0);
    QTest::mouseClick(outline->rows()[1], Qt::LeftButton, {}, outline->rows()[1]->rect().center());
    EXPECT_TRUE(QTest::qWaitFor([&] { return scroll->value() > 0; }, 3000));
    QTest::mouseClick(outline->rows()[0], Qt::LeftButton, {}, outline->rows()[0]->rect().center());
    EXPECT_TRUE(QTest::qWaitFor([&] { return scroll->value() == 0; }, 3000));
    const QString shot = QStringLiteral(OMBREL_EDITOR_ARTIFACT_DIR "/outline-beside-editor.png");
    EXPECT_TRUE(running.window->grab().save(shot));

    QTest::keyClick(running.window, Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(outline->isVisible());
    EXPECT_FALSE(workspace.services().preferences->boolValue("outlineVisible"));

    // The menu items follow the active document.
    QMenuBar& bar = *running.window->menuBar();
    QAction* exportItem = menuItem(bar, "File", QString::fromUtf8("Export as PDF…"));
    QAction* printItem = menuItem(bar, "File", QString::fromUtf8("Print…"));
    ASSERT_TRUE(exportItem && printItem);
    EXPECT_TRUE(exportItem->isEnabled());
    EXPECT_TRUE(printItem->isEnabled());

    // Text typed just now (the editor hands it over 0.15 s later) is what an export takes.
    // The panel proposes the note's name in the note's folder, not "Untitled.pdf" where the app was started.
    QString asked;
    QString proposed;
    std::optional<FilePath> startFolder;
    PDFExporterServices recorders;
    recorders.askForPath = [&](QWidget*, const QString& name,
                               const std::optional<FilePath>& folder) -> std::optional<FilePath> {
        asked = workspace.documentTabs().currentFileText();
        proposed = name;
        startFolder = folder;
        return std::nullopt;
    };
    ActiveDocumentExporter exporter(workspace.documentTabs(), *workspace.services().preferences,
                                    *workspace.services().background, recorders);
    textView->moveCursor(QTextCursor::End);
    QTest::keyClicks(textView, "typed");
    exporter.exportPDF();
    EXPECT_TRUE(asked.endsWith("end\ntyped")) << asked.right(20).toStdString();
    EXPECT_EQ(proposed, "long.pdf");
    EXPECT_EQ(startFolder, FilePath::fromPath(QString::fromStdString(notes / "vault")));

    // The quit takes the exporter along: an export still under way (its page held back here) is cancelled, and the
    // log says so.
    {
        QStringList logged;
        PDFExporterServices held = recorders;
        held.askForPath = [](QWidget*, const QString&, const std::optional<FilePath>&) {
            return std::optional(FilePath::fromPath("/tmp/never.pdf"));
        };
        held.log = [&](const QString& line) { logged << line; };
        // Shared with the held task: it may still be inside wait() when this block's guard lets it go.
        auto release = std::make_shared<std::latch>(1);
        const auto letGo = qScopeGuard([release] { release->count_down(); });
        PreviewRenderer::lane(*workspace.services().background).run([release] { release->wait(); });
        auto quitting = std::make_unique<ActiveDocumentExporter>(
            workspace.documentTabs(), *workspace.services().preferences, *workspace.services().background, held);
        quitting->exportPDF();
        ASSERT_TRUE(PDFExporter::running());
        quitting.reset();
        EXPECT_EQ(PDFExporter::running(), nullptr);
        ASSERT_EQ(logged.size(), 1);
        EXPECT_TRUE(logged[0].contains("cancelled by the quit")) << logged[0].toStdString();
    }

    ASSERT_TRUE(workspace.documentTabs().closeDocument(
        *workspace.documentTabs().activeDocumentID()));  // autosaved first, so nothing is asked
    EXPECT_FALSE(workspace.documentTabs().activeDocumentID());
    EXPECT_FALSE(exportItem->isEnabled());
    EXPECT_FALSE(printItem->isEnabled());
    asked.clear();
    exporter.exportPDF();  // no document: nothing is asked
    EXPECT_TRUE(asked.isEmpty());
}

}  // namespace
}  // namespace ombrel::test
