// The document pane on a real workspace: the tab bar's rules, the empty-document view, the bottom bar's
// buttons and counts, and the toolbar controls' look.
#include "app/shell/DetailPane.h"
#include "app/navigation/BacklinksView.h"
#include "app/shell/DocumentArea.h"
#include "app/platform/BackgroundWork.h"
#include "app/shell/DocumentToolbar.h"
#include "app/shell/EmptyDocumentView.h"
#include "tests/app/support/StandInDocumentViews.h"
#include "tests/app/support/StandInEditor.h"
#include "tests/app/support/StandInPreview.h"
#include "app/shell/StatusBar.h"
#include "app/shell/TabBar.h"
#include "app/ui/AppBus.h"
#include "app/ui/ParvaneToolbarButtonStyle.h"
#include "tests/app/workspace/WorkspaceFixture.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>

namespace ombrel::test {
namespace {

// Counts the events of one type a widget receives.
class EventCounter : public QObject {
public:
    EventCounter(QWidget& widget, QEvent::Type type, int& count) : type_(type), count_(count) {
        widget.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == type_) ++count_;
        return false;
    }

private:
    QEvent::Type type_;
    int& count_;
};

class DocumentPaneTest : public WorkspaceTest {
protected:
    DetailPane& showPane() {
        pane = std::make_unique<DetailPane>(*workspace, makeStandInDocumentViews(), bus);
        pane->resize(900, 600);
        pane->show();
        return *pane;
    }
    void saveArtifact(QWidget& widget, const QString& name) {
        QApplication::processEvents();
        const QString path = QStringLiteral(OMBREL_SHELL_ARTIFACT_DIR) + "/" + name;
        EXPECT_TRUE(widget.grab().save(path)) << path.toStdString();
    }
    AppBus bus;
    std::unique_ptr<DetailPane> pane;
};

TEST(TabTitleTest, FileNameLosesOnlyItsLastExtensionAndUntitledUsesTheDisplayName) {
    struct Case {
        std::optional<QString> path;
        std::optional<qint64> untitledNumber;
        QString title;
    } cases[] = {
        {"/v/notes.md", {}, "notes"},
        {"/v/archive.tar.gz", {}, "archive.tar"},
        {"/v/README", {}, "README"},
        {"/v/.hidden", {}, ".hidden"},
        {{}, {}, "Untitled"},
        {{}, 1, "Untitled"},
        {{}, 3, "Untitled 3"},
    };
    for (const Case& c : cases) {
        OpenDocument document;
        if (c.path) document.fileURL = FilePath::fromPath(*c.path);
        document.untitledNumber = c.untitledNumber;
        EXPECT_EQ(TabItem::title(document), c.title) << c.title.toStdString();
    }
}

TEST(TabAccessoryTest, CloseButtonWhenActiveOrHoveredElseDotWhenDirtyElseSpace) {
    using A = TabItem::Accessory;
    struct Case {
        bool active, hovering, dirty;
        A accessory;
    } cases[] = {
        {true, false, false, A::closeButton}, {true, false, true, A::closeButton},
        {false, true, true, A::closeButton},  {false, true, false, A::closeButton},
        {false, false, true, A::dirtyDot},    {false, false, false, A::placeholder},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TabItem::accessoryFor(c.active, c.hovering, c.dirty), c.accessory)
            << c.active << c.hovering << c.dirty;
    }
}

TEST_F(DocumentPaneTest, TheBarShowsWithTwoDocumentsAndMarksTheInactiveDirtyOne) {
    const FilePath a = writeNote("a.md", "alpha\n");
    const FilePath b = writeNote("b.md", "beta\n");
    DetailPane& shown = showPane();
    ASSERT_TRUE(workspace->documentTabs().openFileInNewTab(a));
    EXPECT_FALSE(shown.tabBar()->isVisible());
    const auto* standInEditor = qobject_cast<StandInEditor*>(shown.documentArea()->editor());
    ASSERT_TRUE(standInEditor);
    EXPECT_EQ(standInEditor->extraTopInset(), 0);

    editor->type("alpha changed\n");
    ASSERT_TRUE(workspace->documentTabs().openFileInNewTab(b));  // saves a.md first, so dirty it again below
    ASSERT_TRUE(shown.tabBar()->isVisible());
    EXPECT_EQ(shown.tabBar()->height(), TabBar::kStripHeight + TabBar::kHairlineHeight);
    EXPECT_EQ(standInEditor->extraTopInset(), DocumentArea::kTabBarTopInset);
    EXPECT_EQ(qobject_cast<StandInPreview*>(shown.documentArea()->preview())->extraTopInset(),
              DocumentArea::kTabBarTopInset);

    ASSERT_TRUE(workspace->documentTabs().activateDocument(tab(0).id));
    editor->type("alpha, unsaved\n");
    ASSERT_TRUE(workspace->documentTabs().activateDocument(tab(1).id));  // a.md is saved on the switch
    ASSERT_TRUE(workspace->documentTabs().openFileInNewTab(writeNote("c.md", "gamma\n")));
    // An untitled document cannot be saved silently: it stays dirty behind the active tab.
    ASSERT_TRUE(workspace->documentTabs().newUntitledDocument());
    editor->type("draft");
    ASSERT_TRUE(workspace->documentTabs().activateDocument(tab(0).id));

    const QList<TabItem*> items = shown.tabBar()->items();
    ASSERT_EQ(items.size(), 4);
    EXPECT_EQ(items[0]->titleText(), "a");
    EXPECT_EQ(items[3]->titleText(), "Untitled");
    EXPECT_EQ(items[0]->accessory(), TabItem::Accessory::closeButton);
    EXPECT_EQ(items[1]->accessory(), TabItem::Accessory::placeholder);
    EXPECT_EQ(items[3]->accessory(), TabItem::Accessory::dirtyDot);
    saveArtifact(shown, "tab-bar-one-dirty.png");

    // Hovering the dirty tab shows its close button; leaving brings the dot back.
    QEvent leave(QEvent::Leave);
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(items[3], &enter);
    EXPECT_EQ(items[3]->accessory(), TabItem::Accessory::closeButton);
    QApplication::sendEvent(items[3], &leave);
    EXPECT_EQ(items[3]->accessory(), TabItem::Accessory::dirtyDot);
}

// Each hand-over of a key's text changes the open notes; the strip is laid out again only when what it shows
// changes.
TEST_F(DocumentPaneTest, AHandOverLaysOutNoTabThatShowsTheSame) {
    DetailPane& shown = showPane();
    ASSERT_TRUE(workspace->documentTabs().openFileInNewTab(writeNote("a.md", "alpha\n")));
    ASSERT_TRUE(workspace->documentTabs().openFileInNewTab(writeNote("b.md", "beta\n")));
    editor->type("beta, edited\n");
    for (int i = 0; i < 3; ++i) QApplication::processEvents();  // the strip shown and laid out
    struct LayoutCount : QObject {
        int requests = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            requests += event->type() == QEvent::LayoutRequest ? 1 : 0;
            return false;
        }
    } counter;
    const QList<TabItem*> items = shown.tabBar()->items();
    ASSERT_EQ(items.size(), 2);
    QWidget* row = items[0]->parentWidget();
    row->installEventFilter(&counter);
    for (QWidget* child : row->findChildren<QWidget*>()) child->installEventFilter(&counter);
    QSignalSpy changed(&workspace->documentTabs(), &DocumentTabs::openDocumentsChanged);
    editor->type("beta, edited again\n");
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(counter.requests, 0);
    EXPECT_EQ(shown.tabBar()->items(), items);

    ASSERT_TRUE(workspace->documentTabs().openFileInNewTab(writeNote("c.md", "gamma\n")));
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    EXPECT_GT(counter.requests, 0);
    EXPECT_EQ(shown.tabBar()->items().size(), 3);
    EXPECT_EQ(shown.tabBar()->items()[2]->accessory(), TabItem::Accessory::closeButton);
}

// The active tab shows its close button with or without unsaved changes: a key after a save, and the save, leave it
// unpainted.
TEST_F(DocumentPaneTest, TheActiveTabIsNotRepaintedWhenItsNoteTurnsUnsavedOrSaved) {
    DetailPane& shown = showPane();
    ASSERT_TRUE(workspace->documentTabs().openFileInNewTab(writeNote("a.md", "alpha\n")));
    ASSERT_TRUE(workspace->documentTabs().openFileInNewTab(writeNote("b.md", "beta\n")));
    for (int i = 0; i < 3; ++i) QApplication::processEvents();  // the strip shown and laid out
    shown.window()->repaint();  // and painted
    const QList<TabItem*> items = shown.tabBar()->items();
    ASSERT_EQ(items.size(), 2);
    int paints = 0;
    EventCounter counter(*items[1], QEvent::Paint, paints);
    editor->type("beta, edited\n");
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    ASSERT_TRUE(workspace->documentTabs().isDirty());
    ASSERT_TRUE(workspace->documentTabs().saveDocument(1, false));
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    ASSERT_FALSE(workspace->documentTabs().isDirty());
    EXPECT_EQ(paints, 0);
    EXPECT_EQ(items[1]->accessory(), TabItem::Accessory::closeButton);
    // Behind, it shows what it holds: saved, no dot.
    workspace->documentTabs().activateDocument(tab(0).id);
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    EXPECT_EQ(items[1]->accessory(), TabItem::Accessory::placeholder);
}

TEST_F(DocumentPaneTest, TitleClicksActivateAndCloseClicksCloseWithoutActivating) {
    DetailPane& shown = showPane();
    ASSERT_TRUE(workspace->documentTabs().openFileInNewTab(writeNote("a.md", "a")));
    ASSERT_TRUE(workspace->documentTabs().openFileInNewTab(writeNote("b.md", "b")));
    ASSERT_TRUE(workspace->documentTabs().openFileInNewTab(writeNote("c.md", "c")));
    QList<TabItem*> items = shown.tabBar()->items();
    ASSERT_EQ(items.size(), 3);

    QTest::mouseClick(items[0], Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_EQ(workspace->documentTabs().activeDocumentID(), tab(0).id);

    const QUuid active = tab(0).id;
    emit items[1]->closeRequested();  // the close button's click
    EXPECT_EQ(tabTitles(), QStringList({"a.md", "c.md"}));
    EXPECT_EQ(workspace->documentTabs().activeDocumentID(), active);

    ASSERT_TRUE(workspace->documentTabs().closeDocument(tab(1).id));
    EXPECT_FALSE(shown.tabBar()->isVisible());  // one document left: no strip, no hairline
}

TEST_F(DocumentPaneTest, TheEmptyViewShowsWithoutADocumentAndReturnCreatesOne) {
    DetailPane& shown = showPane();
    ASSERT_FALSE(workspace->documentTabs().activeDocumentID());
    EXPECT_TRUE(shown.emptyDocumentView()->isVisible());
    EXPECT_FALSE(shown.documentArea());
    saveArtifact(shown, "empty-document-view.png");

    EXPECT_EQ(shown.emptyDocumentView()->newDocumentButton()->text(), "New Document");
    EXPECT_EQ(shown.emptyDocumentView()->openButton()->text(), QString::fromUtf8("Open\u2026"));
    QTest::keyClick(shown.emptyDocumentView(), Qt::Key_Return);
    ASSERT_TRUE(workspace->documentTabs().activeDocumentID());
    EXPECT_FALSE(shown.emptyDocumentView()->isVisible());
    ASSERT_TRUE(shown.documentArea());
    EXPECT_TRUE(shown.documentArea()->isVisible());

    ASSERT_TRUE(workspace->documentTabs().closeDocument(*workspace->documentTabs().activeDocumentID()));
    EXPECT_TRUE(shown.emptyDocumentView()->isVisible());
    EXPECT_FALSE(shown.documentArea());

    openPanel->choices = {std::nullopt};  // the user cancels the panel
    shown.emptyDocumentView()->openButton()->click();
    EXPECT_EQ(openPanel->runs, 1);
}

// The area goes on a later turn; until then it must not load what the next tab shows (a second editor holding a
// 10 MB note would double the memory and the time to open it).
TEST_F(DocumentPaneTest, AnAreaWhoseLastTabClosedHearsNothingBeforeItGoes) {
    DetailPane& shown = showPane();
    ASSERT_TRUE(workspace->documentTabs().openFile(writeNote("first.md", "first\n")));
    const QPointer<DocumentArea> closed = shown.documentArea();
    ASSERT_TRUE(closed);
    QPlainTextEdit* closedText = qobject_cast<StandInEditor*>(closed->editor())->textEdit();
    ASSERT_EQ(closedText->toPlainText(), "first\n");

    ASSERT_TRUE(workspace->documentTabs().closeDocument(*workspace->documentTabs().activeDocumentID()));
    ASSERT_TRUE(closed) << "still there until the event loop deletes it";
    ASSERT_TRUE(workspace->documentTabs().openFile(writeNote("second.md", "second\n")));
    ASSERT_TRUE(shown.documentArea());
    EXPECT_NE(shown.documentArea(), closed.data());
    EXPECT_NE(closedText->toPlainText(), "second\n");
    EXPECT_EQ(qobject_cast<StandInEditor*>(shown.documentArea()->editor())->textEdit()->toPlainText(), "second\n");
}

TEST(StatusCountsTest, CharactersAreGraphemesAndWordsAreRunsBetweenWhitespace) {
    struct Case {
        QString text;
        qsizetype words, characters;
    } cases[] = {
        {"", 0, 0},
        {" \t\n\r\n  ", 0, 6},
        {"a\tb", 2, 3},
        {"a\nb", 2, 3},
        {"a  b", 2, 4},
        {"e.g. don't", 2, 10},
        {"# Title\n- item", 4, 14},
        {QString::fromUtf8("\U0001F44D\U0001F3FD ok"), 2, 4},
        {QString::fromUtf8("a\u00A0b\u2003c"), 3, 5},
        {"line\r\nnext", 2, 9},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StatusBar::count(c.text), (TextCounts{c.words, c.characters})) << c.text.toStdString();
    }
    EXPECT_EQ(StatusBar::statusText({1, 1234}), QString::fromUtf8("1 words \u00B7 1234 characters"));
}

TEST(StatusCountsTest, ALargeNoteIsCountedInTheBackground) {
    BackgroundWork background;
    StatusBar bar(background);
    QSignalSpy counted(&bar, &StatusBar::countsChanged);
    const QString large = QString("word ").repeated(StatusBar::kBackgroundThreshold / 4);
    bar.setDocumentText(large);
    EXPECT_EQ(counted.count(), 0);  // not on the GUI thread
    ASSERT_TRUE(counted.wait(5000));
    EXPECT_EQ(bar.counts().words, StatusBar::kBackgroundThreshold / 4);
    EXPECT_EQ(bar.text(), StatusBar::statusText(bar.counts()));
}

// Every key hands a new text over: its count repaints the line, and the bar around it is laid out again only when a
// count gains or loses a digit.
TEST(StatusCountsTest, ANewCountLaysOutTheBarOnlyWhenACountGainsOrLosesADigit) {
    BackgroundWork background;
    QWidget bar;
    auto* row = new QHBoxLayout(&bar);
    row->addStretch(1);
    auto* line = new StatusBar(background, &bar);
    row->addWidget(line);
    row->addStretch(1);
    line->setDocumentText("one two");
    bar.show();
    QCoreApplication::processEvents();
    int layouts = 0;
    EventCounter counter(bar, QEvent::LayoutRequest, layouts);
    const auto show = [&](const QString& text) {
        line->setDocumentText(text);
        QCoreApplication::processEvents();
        EXPECT_EQ(line->text(), StatusBar::statusText(StatusBar::count(text))) << text.toStdString();
        EXPECT_GE(line->width(), line->sizeHint().width()) << text.toStdString();  // nothing cut off
    };
    for (const char* text : {"one twoo", "one tw", "a b c", "a b c d e"}) show(text);
    EXPECT_EQ(layouts, 0);
    show("one two three four five six");  // 27 characters
    EXPECT_GT(layouts, 0);
}

TEST(StatusCountsTest, TextsHandedOverQuicklyAreCountedOneAtATimeAndTheLastOneIsShown) {
    // Typing in a long note hands a new text over after every pause; only the one counted and the latest are held.
    BackgroundWork background;
    StatusBar bar(background);
    QSignalSpy counted(&bar, &StatusBar::countsChanged);
    const QString large = QString("word ").repeated(StatusBar::kBackgroundThreshold / 4);
    std::vector<QString> versions;
    for (int i = 0; i < 5; ++i) versions.push_back(large + QString("more ").repeated(i));
    for (const QString& version : versions) bar.setDocumentText(version);
    for (int i = 1; i < 4; ++i) EXPECT_TRUE(versions[std::size_t(i)].isDetached()) << "version " << i << " was dropped";
    EXPECT_FALSE(versions[4].isDetached()) << "the last one waits";
    // The last one stays held once counted: the next text is counted from it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar.counts().words == StatusBar::kBackgroundThreshold / 4 + 4; }, 10000));
    EXPECT_EQ(bar.text(), StatusBar::statusText(bar.counts()));
}

// A text is counted from the last one: the lines that changed counted again, the others as they were.
TEST(StatusCountsTest, ATextCountedFromAnEarlierOneHasTheCountsOfAFreshCount) {
    const QString lines = QStringLiteral("# Title\nsome words here\r\nmore \u00E9 words\n\n- item \U0001F44D\U0001F3FD\nend");
    struct Edit {
        qsizetype at, removed;
        QString added;
    } edits[] = {
        {10, 0, "x"},                 // inside a word
        {14, 0, " "},                 // a word split
        {12, 1, ""},                  // two words joined
        {7, 1, ""},                   // a line feed removed: two lines joined
        {17, 0, "\n"},                // a line broken in two
        {23, 1, ""},                  // the CR of a CR LF
        {24, 0, "\r"},                // a CR put before a line feed
        {0, 0, "\u00E9 "},            // at the start
        {lines.size(), 0, " tail"},   // at the end
        {47, 1, "x"},                 // half of a pair of surrogates replaced
        {0, lines.size(), "other"},   // everything
    };
    // Also told where the text changed, as the editor's hand-over tells it: the stretch edited, or a wider one.
    const auto told = [](const QString& before, qsizetype at, qsizetype removed, qsizetype added, qsizetype wider) {
        const qsizetype start = std::max<qsizetype>(at - wider, 0);
        const qsizetype sameEnd = std::max<qsizetype>(before.size() - at - removed - wider, 0);
        return DifferingStretch{start, before.size() - sameEnd, before.size() - removed + added - sameEnd};
    };
    for (const Edit& edit : edits) {
        const QString after = QString(lines).replace(edit.at, edit.removed, edit.added);
        EXPECT_EQ(StatusBar::countFrom(lines, StatusBar::count(lines), after), StatusBar::count(after)) << after.toStdString();
        for (const qsizetype wider : {0, 3}) {
            EXPECT_EQ(StatusBar::countFrom(lines, StatusBar::count(lines), after,
                                           told(lines, edit.at, edit.removed, edit.added.size(), wider)),
                      StatusBar::count(after))
                << after.toStdString() << " told " << wider;
        }
    }

    // Through the bar, long texts edited between hand-overs as typing does, told where or not.
    for (const bool tellWhere : {false, true}) {
        BackgroundWork background;
        StatusBar bar(background);
        QString text = lines.repeated(int(StatusBar::kBackgroundThreshold / lines.size()) + 10);
        bar.setDocumentText(text);
        for (const Edit& edit : edits) {
            if (edit.removed == lines.size()) continue;
            const QString before = text;
            const qsizetype at = text.size() / 2 + edit.at;
            text.replace(at, edit.removed, edit.added);
            const QString handedOver = text;
            if (tellWhere)
                bar.setDocumentText(handedOver, before, told(before, at, edit.removed, edit.added.size(), 0));
            else
                bar.setDocumentText(handedOver);
            ASSERT_TRUE(QTest::qWaitFor([&] { return bar.counts() == StatusBar::count(handedOver); }, 10000))
                << edit.at;
        }
    }
}

TEST_F(DocumentPaneTest, TheBottomBarFollowsTheTextThePanelsAndTheMode) {
    DetailPane& shown = showPane();
    ASSERT_TRUE(workspace->documentTabs().openFileInNewTab(writeNote("a.md", "one two\n")));
    DocumentToolbar* bar = shown.documentArea()->toolbar();
    EXPECT_EQ(bar->statusLine()->text(), QString::fromUtf8("2 words \u00B7 8 characters"));
    for (ParvaneToolbarButton* button : {bar->copyButton(), bar->backlinksButton(), bar->outlineButton(), bar->findButton()}) {
        EXPECT_TRUE(button->isVisible());
    }
    EXPECT_EQ(bar->backlinksButton()->toolTip(), "Backlinks (Shift+Ctrl+B)");

    editor->type("one two three");
    EXPECT_EQ(bar->statusLine()->counts(), (TextCounts{3, 13}));

    // Toggled from the menu's announcement or the button, the highlight follows and the choice is stored.
    emit bus.toggleOutline();
    EXPECT_TRUE(bar->outlineButton()->isActive());
    EXPECT_TRUE(shown.documentArea()->outlinePanel()->isVisible());
    EXPECT_TRUE(preferences->boolValue("outlineVisible"));
    bar->backlinksButton()->click();
    EXPECT_TRUE(bar->backlinksButton()->isActive());
    EXPECT_LE(shown.documentArea()->backlinksPanel()->maximumHeight(), 200);
    EXPECT_TRUE(preferences->boolValue("backlinksVisible"));
    emit bus.toggleBacklinks();
    EXPECT_FALSE(bar->backlinksButton()->isActive());

    // Find twice: still visible, focus in the field again.
    bar->findButton()->click();
    bar->findButton()->click();
    EXPECT_TRUE(shown.documentArea()->findState().isVisible());

    // The segmented control writes the mode; the preview is shown; jump-to-line does nothing in preview.
    QTest::mouseClick(bar->modeControl(), Qt::LeftButton, {}, bar->modeControl()->segmentRect(1).center());
    EXPECT_EQ(workspace->documentTabs().currentViewMode(), ViewMode::preview);
    EXPECT_EQ(shown.documentArea()->shownContent(), shown.documentArea()->preview());
    emit bus.jumpToLine();
    EXPECT_FALSE(shown.documentArea()->jumpToLineState().isVisible());
    workspace->documentTabs().setCurrentViewMode(ViewMode::edit);
    emit bus.jumpToLine();
    EXPECT_TRUE(shown.documentArea()->jumpToLineState().isVisible());
    workspace->documentTabs().setCurrentViewMode(ViewMode::preview);
    EXPECT_FALSE(shown.documentArea()->jumpToLineState().isVisible());

    const bool lineNumbers = preferences->boolValue("showLineNumbers");
    emit bus.toggleLineNumbers();  // also while the editor is hidden
    EXPECT_EQ(preferences->boolValue("showLineNumbers"), !lineNumbers);
}

TEST_F(DocumentPaneTest, SwitchingTabsClosesTheBarsAndRenewsThePositionId) {
    DetailPane& shown = showPane();
    ASSERT_TRUE(workspace->documentTabs().openFileInNewTab(writeNote("a.md", "a")));
    ASSERT_TRUE(workspace->documentTabs().openFileInNewTab(writeNote("b.md", "b")));
    DocumentArea* area = shown.documentArea();
    area->showFind();
    area->showJumpToLine();
    EXPECT_TRUE(area->findBar()->isVisible());
    EXPECT_TRUE(area->jumpToLineBar()->isVisible());
    const QString before = area->positionSyncID();
    ASSERT_TRUE(workspace->documentTabs().activateDocument(tab(0).id));
    EXPECT_EQ(shown.documentArea(), area);  // the area stays; the document changes under it
    EXPECT_FALSE(area->findBar()->isVisible());
    EXPECT_FALSE(area->jumpToLineBar()->isVisible());
    EXPECT_NE(area->positionSyncID(), before);
    EXPECT_EQ(area->fileWatcher().monitoredURL(), tab(0).fileURL);
}

TEST_F(DocumentPaneTest, TheStandInEditorHandsItsTextOverLaterOrOnAFlush) {
    DetailPane& shown = showPane();
    ASSERT_TRUE(workspace->documentTabs().openFileInNewTab(writeNote("a.md", "a")));
    QPlainTextEdit* text = qobject_cast<StandInEditor*>(shown.documentArea()->editor())->textEdit();
    text->setPlainText("typed");
    EXPECT_EQ(workspace->documentTabs().currentFileText(), "a");
    workspace->documentTabs().flushEditorBuffer();
    EXPECT_EQ(workspace->documentTabs().currentFileText(), "typed");
    EXPECT_TRUE(workspace->documentTabs().isDirty());
    text->setPlainText("typed more");
    EXPECT_TRUE(waitUntil([&] { return workspace->documentTabs().currentFileText() == "typed more"; }));
}

}  // namespace
}  // namespace ombrel::test
