// The document area drives whatever views the factory made: here views of a library that links only ombrel_ui.
#include "app/shell/DetailPane.h"
#include "app/shell/DocumentArea.h"
#include "app/ui/AppBus.h"
#include "tests/app/ui/RecordingDocumentViews.h"
#include "tests/app/workspace/WorkspaceFixture.h"

#include <QSignalSpy>

namespace ombrel::test {
namespace {

class DocumentViewFactoryTest : public WorkspaceTest {
protected:
    DocumentViewFactoryTest() { registerRecordingViews(*views, made); }

    DocumentArea& showArea() {
        pane = std::make_unique<DetailPane>(*workspace, views, bus);
        pane->resize(800, 600);
        pane->show();
        EXPECT_TRUE(pane->documentArea());
        return *pane->documentArea();
    }

    AppBus bus;
    std::shared_ptr<DocumentViewFactory> views = std::make_shared<DocumentViewFactory>();
    std::shared_ptr<RecordedViews> made = std::make_shared<RecordedViews>();
    std::unique_ptr<DetailPane> pane;
};

TEST_F(DocumentViewFactoryTest, TheAreaShowsTheRegisteredViewsAndDrivesThem) {
    ASSERT_TRUE(workspace->documentTabs().openFileInNewTab(writeNote("a.md", "# A\none\ntwo\n")));
    DocumentArea& area = showArea();
    ASSERT_TRUE(made->editor && made->preview && made->outline);
    EXPECT_EQ(area.editor(), made->editor);
    EXPECT_EQ(area.preview(), made->preview);
    EXPECT_EQ(area.outlinePanel(), made->outline);
    EXPECT_EQ(made->editor->text, "# A\none\ntwo\n");
    EXPECT_EQ(made->preview->markdown, "# A\none\ntwo\n");
    EXPECT_EQ(made->editor->positionSyncID, area.positionSyncID());
    EXPECT_EQ(area.shownContent(), made->editor);

    // Mode switch: both views hear it, the preview is the one shown.
    workspace->documentTabs().setCurrentViewMode(ViewMode::preview);
    EXPECT_EQ(made->editor->modes.back(), ViewMode::preview);
    EXPECT_EQ(made->preview->modes.back(), ViewMode::preview);
    EXPECT_EQ(area.shownContent(), made->preview);
    workspace->documentTabs().setCurrentViewMode(ViewMode::edit);
    EXPECT_EQ(area.shownContent(), made->editor);

    // Text: typing reaches the workspace at the next flush and the preview with it; a text set elsewhere reaches
    // the editor.
    made->editor->type("typed\n");
    EXPECT_EQ(workspace->documentTabs().currentFileText(), "# A\none\ntwo\n");
    workspace->documentTabs().flushEditorBuffer();
    EXPECT_EQ(workspace->documentTabs().currentFileText(), "typed\n");
    EXPECT_TRUE(workspace->documentTabs().isDirty());
    EXPECT_EQ(made->preview->markdown, "typed\n");
    workspace->documentTabs().setCurrentFileText("set elsewhere\n");
    EXPECT_EQ(made->editor->text, "set elsewhere\n");

    // Scroll to line: the view of the mode asked for scrolls, after the mode switch has settled.
    area.scrollToLine(3, ViewMode::edit);
    ASSERT_TRUE(waitUntil([&] { return !made->editor->scrolledLines.isEmpty(); }));
    EXPECT_EQ(made->editor->scrolledLines, QList<int>{3});
    area.scrollToLine(2, ViewMode::preview);
    ASSERT_TRUE(waitUntil([&] { return !made->preview->scrolledLines.isEmpty(); }));
    EXPECT_EQ(made->preview->scrolledLines, QList<int>{2});
    EXPECT_EQ(workspace->documentTabs().currentViewMode(), ViewMode::preview);
    EXPECT_EQ(made->editor->scrolledLines, QList<int>{3});
}

TEST_F(DocumentViewFactoryTest, ThePreviewsRequestsReachTheWorkspaceAndTheBus) {
    ASSERT_TRUE(workspace->documentTabs().openFileInNewTab(writeNote("tasks.md", "- [ ] one\n- [ ] two\n")));
    showArea();
    emit made->preview->taskToggled(2, true);
    EXPECT_EQ(workspace->documentTabs().currentFileText(), "- [ ] one\n- [x] two\n");
    EXPECT_EQ(made->editor->text, "- [ ] one\n- [x] two\n");

    QSignalSpy tags(&bus, &AppBus::filterByTag);
    emit made->preview->tagClicked("project");
    ASSERT_EQ(tags.count(), 1);
    EXPECT_EQ(tags.at(0).at(0).toString(), "project");

    workspace->documentTabs().setCurrentViewMode(ViewMode::preview);
    emit made->preview->sourceLineClicked(2);
    EXPECT_EQ(workspace->documentTabs().currentViewMode(), ViewMode::edit);
    EXPECT_EQ(made->editor->scrolledLines, QList<int>{2});

    // With two documents open the tab bar shows, and both views leave room for it.
    ASSERT_TRUE(workspace->documentTabs().openFileInNewTab(writeNote("b.md", "b")));
    EXPECT_EQ(made->editor->extraTopInset, DocumentArea::kTabBarTopInset);
    EXPECT_EQ(made->preview->extraTopInset, DocumentArea::kTabBarTopInset);
}

}  // namespace
}  // namespace ombrel::test
