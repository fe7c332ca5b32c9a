// Where the keyboard goes, in the app as a user starts it (its real services, the real main window, sidebar,
// switcher, chat pane, Ask panel, backlinks panel and find bar, real notes), every key sent to the widget that has the
// keyboard, as the desktop sends it: letters typed in the sidebar only select rows; a pane or bar shown for
// typing takes the keyboard and gives it back to the shown note when hidden; a note opened from the switcher
// takes the keyboard; a backlink puts the caret on its line, text kept at a signal's quit comes back with the caret
// where it was typed, and Escape from the find bar leaves the match selected; the chat's input keeps the keyboard
// through a turn. The Menu key opens the menu of the sidebar row the user went to; an Alt chord no menu takes types
// nothing.
#include "app/agent/AgentKeyForm.h"
#include "app/agent/LlmEndpoint.h"
#include "app/ai/AskOmbrelManager.h"
#include "app/ai/AskOmbrelView.h"
#include "app/agent/AgentPanel.h"
#include "app/editor/EditorView.h"
#include "app/editor/ParvaneTextView.h"
#include "app/platform/BackgroundWork.h"
#include "app/navigation/BacklinksView.h"
#include "app/navigation/FileExplorerOutlineCoordinator.h"
#include "app/navigation/FlatSectionOutlineView.h"
#include "app/navigation/QuickSwitcherPanel.h"
#include "app/preview/HeadingRow.h"
#include "app/preview/OutlineView.h"
#include "app/settings/ScratchpadContentView.h"
#include "app/settings/ScratchpadManager.h"
#include "app/shell/DetailPane.h"
#include "app/shell/DocumentArea.h"
#include "app/shell/MainMenu.h"
#include "app/shell/SidebarViewController.h"
#include "core/index/VaultIndex.h"
#include "tests/app/editor/RunningApp.h"
#include "tests/app/shell/SurfaceLook.h"
#include "tests/app/support/EventTurns.h"
#include "tests/app/support/MenuChoice.h"
#include "tests/app/support/MemoryKeyStore.h"
#include "tests/app/support/ModalDriver.h"
#include "tests/app/support/ScopedAppHome.h"
#include "tests/support/FakeMessagesServer.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <QTextBlock>

#include <gtest/gtest.h>

// Readable failures.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace ombrel::test::focus {
namespace {

bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 10000) {
    return QTest::qWaitFor(condition, timeoutMs);
}

// The widget with the keyboard, by class and name.
QString holder(const QWidget* w) {
    return w ? QString::fromLatin1(w->metaObject()->className()) + " " + w->objectName() : QString("none");
}
QString keyboardHolder() { return holder(QApplication::focusWidget()); }

// Keys go to an open menu, which takes the keyboard, else to the widget with the keyboard, else to the active
// window, as the X server sends them.
QWidget* keyTarget() {
    if (QWidget* menu = QApplication::activePopupWidget()) return menu;
    if (QWidget* focus = QApplication::focusWidget()) return focus;
    return QApplication::activeWindow();
}
void key(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
    QWidget* target = keyTarget();
    ASSERT_TRUE(target) << "no window takes keys";
    QTest::keyClick(target, key, modifiers);
}
void type(const QString& text) {
    QWidget* target = keyTarget();
    ASSERT_TRUE(target) << "no window takes keys";
    QTest::keyClicks(target, text);
}

// A long note, so that a line far down is out of view until the editor goes there.
QByteArray gardenText() {
    QByteArray text = "# Garden\n";
    for (int line = 2; line < 80; ++line) text += "filler line " + QByteArray::number(line) + "\n";
    text += "plant [[Ideas]] and zebra here\n";  // line 80
    text += "the end\n";
    return text;
}
constexpr int kLinkLine = 80;

class FocusTest : public ::testing::Test {
protected:
    void SetUp() override {
        vault = QString::fromStdString(home.path()) + "/Notes";
        writeNote("Ideas.md", "# Ideas\n\nfirst idea\n");
        writeNote("Garden.md", gardenText());
        writeNote("Tagged.md", "# Tagged\n\n#abcc and more\n");
        running = std::make_unique<RunningApp>(
            QStringList{vault}, [this](ParvaneApp::Environment& environment) { adjust(environment); });
        ASSERT_TRUE(running->window);
        window = running->window;
        sidebar = window->findChild<SidebarViewController*>();
        ASSERT_TRUE(sidebar);
        running->workspace->locationList().setSidebarVisible(true);
        window->activateWindow();
        ASSERT_TRUE(waitUntil([this] { return window->isActiveWindow(); }));
        ASSERT_TRUE(waitUntil([this] { return row(noteRow("Ideas.md")).isValid(); }));
    }
    void TearDown() override { running.reset(); }
    // The app's environment before it starts.
    virtual void adjust(ParvaneApp::Environment&) {}

    void writeNote(const QString& name, const QByteArray& bytes) const {
        QDir().mkpath(QFileInfo(notePath(name)).path());
        QFile file(notePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QString notePath(const QString& name) const { return vault + "/" + name; }
    QString noteRow(const QString& name) const { return "node:" + FilePath::fromPath(notePath(name)).path(); }

    DocumentTabs& tabs() const { return running->workspace->documentTabs(); }
    FlatSectionOutlineView* outline() const { return sidebar->outline(); }
    FileExplorerOutlineView::Coordinator* coordinator() const { return sidebar->coordinator(); }
    QModelIndex row(const QString& id) const {
        return coordinator()->model()->indexOf(coordinator()->itemForPersistentID(id));
    }
    DocumentArea* area() const { return window->findChild<DetailPane*>()->documentArea(); }
    ParvaneTextView* text() const {
        DocumentArea* shown = area();
        auto* editor = shown ? qobject_cast<EditorView*>(shown->editor()) : nullptr;
        return editor ? &editor->textView() : nullptr;
    }
    QString shownNote() const { return tabs().currentFileURL() ? tabs().currentFileURL()->fileName() : "<none>"; }
    QuickSwitcherPanel* switcher() const {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* panel = qobject_cast<QuickSwitcherPanel*>(top)) return panel;
        return nullptr;
    }
    bool switcherShown() const { return switcher() && switcher()->isVisible(); }

    void click(const QModelIndex& index) {
        outline()->scrollTo(index);
        QTest::mouseClick(outline()->viewport(), Qt::LeftButton, {}, outline()->visualRect(index).center());
    }
    // A note's row clicked in the sidebar: the note shows and the sidebar keeps the keyboard.
    void clickNote(const QString& name) {
        click(row(noteRow(name)));
        ASSERT_TRUE(waitUntil([&] { return shownNote() == name && text() && text()->isVisible(); }));
        ASSERT_TRUE(waitForEventsPostedSoFar());
        ASSERT_TRUE(waitUntil([&] { return outline()->hasFocus(); })) << keyboardHolder().toStdString();
    }
    bool editorHasKeyboard() const { return text() && QApplication::focusWidget() == text(); }
    // Whether a vault's index holds the note at that path in its vault.
    bool isIndexed(const QString& path) const {
        for (const auto& [location, index] : running->workspace->indexDriver().vaultIndexes())
            for (const IndexedFile& file : index->allFiles())
                if (file.path == path.toStdString()) return true;
        return false;
    }

    // The Menu key, as X delivers it: with the key press, the platform asks the window for the context menu of
    // what has the keyboard (the offscreen platform makes no such request of its own).
    void pressMenuKey() {
        key(Qt::Key_Menu);
        QContextMenuEvent request(QContextMenuEvent::Keyboard, QPoint(), QPoint());
        QApplication::sendEvent(window->windowHandle(), &request);
    }
    // Runs `open`; the sidebar's menu it opens runs its own loop, inside which `drive` gets it. The menu's
    // titles ("-" for a separator), or none when no menu opened.
    std::optional<QStringList> whenMenuOpens(const std::function<void()>& open,
                                             const std::function<void(QMenu&)>& drive) {
        std::optional<QStringList> titles;
        const WhenMenuShows shows([&](QMenu& menu) {
            titles.emplace();
            for (const QAction* action : menu.actions()) *titles << (action->isSeparator() ? "-" : action->text());
            drive(menu);
        });
        open();
        return titles;
    }
    // The window comes back to the front with the sidebar's keyboard, as the window manager brings it back once
    // a dialog over it has closed.
    void backToTheSidebar() {
        window->activateWindow();
        ASSERT_TRUE(waitUntil([&] { return window->isActiveWindow() && outline()->hasFocus(); }))
            << keyboardHolder().toStdString();
    }
    // Chooses "Rename…" in the menu with the arrow keys and Return; the name the rename dialog then offers
    // (the dialog is cancelled).
    QString renameOffered(QMenu& menu) {
        QString offered = "<no dialog>";
        whenModalShows([&](QWidget* dialog) {
            if (auto* field = dialog->findChild<QLineEdit*>()) offered = field->text();
            QTest::keyClick(dialog, Qt::Key_Escape);
        });
        for (int i = 0; i < menu.actions().size() && (!menu.activeAction() || menu.activeAction()->text() != "Rename…");
             ++i)
            QTest::keyClick(&menu, Qt::Key_Down);
        QTest::keyClick(&menu, Qt::Key_Return);
        return offered;
    }

    ScopedAppHome home;
    QString vault;
    std::unique_ptr<RunningApp> running;
    MainWindow* window = nullptr;
    SidebarViewController* sidebar = nullptr;
};

TEST_F(FocusTest, LettersTypedInTheSidebarOnlySelectATagRowWhichOpensItsListOnReturnOrAClick) {
    const QString tagRow = "tag:abcc";
    ASSERT_TRUE(waitUntil([&] { return row(tagRow).isValid(); })) << "the tag list is read from the index";
    outline()->expand(row("section:TAGS"));
    clickNote("Ideas.md");

    type("abc");
    ASSERT_TRUE(waitForEventsPostedSoFar());
    EXPECT_EQ(outline()->currentIndex(), row(tagRow)) << "the letters select the tag's row";
    EXPECT_FALSE(switcherShown()) << "a letter opens no list";
    EXPECT_EQ(keyboardHolder(), "ombrel::FlatSectionOutlineView sidebarOutline");
    EXPECT_EQ(shownNote(), "Ideas.md");

    key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return switcherShown(); })) << "Return opens the tag's list";
    EXPECT_EQ(switcher()->searchField()->text(), "#abcc");
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == switcher()->searchField(); }))
        << keyboardHolder().toStdString();
    key(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !switcherShown(); }));

    click(row(tagRow));
    EXPECT_TRUE(waitUntil([&] { return switcherShown(); })) << "a click on the selected tag row opens its list";
    EXPECT_EQ(switcher()->searchField()->text(), "#abcc");
}

// A click on a folder makes it the row the keyboard is on, ringed while the sidebar has the keyboard; the Menu key
// and Shift+F10 open the menu of that row, and an arrow goes on from it.
TEST_F(FocusTest, TheMenuKeyOpensTheMenuOfTheRowTheUserWentTo) {
    writeNote("Projects/Plan.md", "# Plan\n");
    const QString folder = "node:" + FilePath::fromPath(vault + "/Projects").path();
    ASSERT_TRUE(waitUntil([&] { return row(folder).isValid(); }));
    clickNote("Ideas.md");
    click(row(folder));
    ASSERT_TRUE(waitForEventsPostedSoFar());
    EXPECT_EQ(outline()->currentIndex(), row(folder));
    EXPECT_EQ(outline()->selectionModel()->selectedIndexes(), QModelIndexList{row(noteRow("Ideas.md"))})
        << "the selection stays the shown note's";

    // The folder's row is shown as the keyboard's: ringed, where another unselected row is not.
    const QImage shown = outline()->viewport()->grab().toImage();
    const auto edge = [&](const QString& id) { return shown.pixelColor(4, outline()->visualRect(row(id)).center().y()); };
    const QColor ring = edge(folder);
    const QColor plain = edge(noteRow("Tagged.md"));
    EXPECT_GT(std::max({std::abs(ring.red() - plain.red()), std::abs(ring.green() - plain.green()),
                        std::abs(ring.blue() - plain.blue())}),
              40)
        << ring.name().toStdString() << " " << plain.name().toStdString();

    const QStringList folderMenu{"New File…", "New Folder…", "-", "Customize…", "-", "Rename…",
                                 "Reveal in File Manager", "-", "Move to Trash"};
    QString offered;
    EXPECT_EQ(whenMenuOpens([&] { pressMenuKey(); }, [&](QMenu& menu) { offered = renameOffered(menu); }), folderMenu);
    EXPECT_EQ(offered.toStdString(), "Projects");
    backToTheSidebar();
    offered.clear();
    EXPECT_EQ(whenMenuOpens([&] { key(Qt::Key_F10, Qt::ShiftModifier); },
                            [&](QMenu& menu) { offered = renameOffered(menu); }),
              folderMenu);
    EXPECT_EQ(offered.toStdString(), "Projects");
    EXPECT_EQ(shownNote(), "Ideas.md");

    // Down goes on from the folder to the row under it, which is selected; the Menu key then opens its menu.
    backToTheSidebar();
    const QModelIndex below = outline()->indexBelow(row(folder));
    key(Qt::Key_Down);
    ASSERT_TRUE(waitForEventsPostedSoFar());
    EXPECT_EQ(outline()->currentIndex(), below);
    EXPECT_TRUE(outline()->selectionModel()->isSelected(below));
    offered.clear();
    const std::optional<QStringList> noteMenu =
        whenMenuOpens([&] { pressMenuKey(); }, [&](QMenu& menu) { offered = renameOffered(menu); });
    ASSERT_TRUE(noteMenu);
    EXPECT_EQ(noteMenu->first(), "Open in New Tab");
    EXPECT_EQ(offered.toStdString(), below.data().toString().toStdString());
}

// F6 takes the keyboard on to the next pane shown and Shift+F6 back to the one before, round again after the last:
// the sidebar (on the row the keyboard was on), the note's text, the outline beside it and the chat pane; a pane put
// away, or one that takes no keys (the backlinks, whose rows answer the pointer alone), is passed over.
TEST_F(FocusTest, F6AndShiftF6TakeTheKeyboardRoundThePanesShown) {
    auto* agent = window->findChild<AgentPanel*>();
    ASSERT_TRUE(agent);
    const auto pane = [&]() -> QString {
        QWidget* focus = QApplication::focusWidget();
        if (focus && focus == text()) return "note";
        if (focus && area() && (focus == area()->outlinePanel() || area()->outlinePanel()->isAncestorOf(focus)))
            return "outline";
        if (focus && focus == outline()) return "sidebar";
        if (focus && agent->isAncestorOf(focus)) return "agent";
        return keyboardHolder();
    };
    // Each F6 (or Shift+F6) from the sidebar, the pane that has the keyboard after it.
    const auto round = [&](Qt::KeyboardModifiers modifiers, int presses) {
        QStringList panes;
        for (int i = 0; i < presses; ++i) {
            key(Qt::Key_F6, modifiers);
            EXPECT_TRUE(waitForEventsPostedSoFar());
            panes << pane();
        }
        return panes;
    };
    clickNote("Ideas.md");
    const QModelIndex ideas = row(noteRow("Ideas.md"));
    EXPECT_EQ(round({}, 3), (QStringList{"note", "sidebar", "note"}));
    EXPECT_EQ(round(Qt::ShiftModifier, 3), (QStringList{"sidebar", "note", "sidebar"}));
    EXPECT_EQ(outline()->currentIndex(), ideas) << "the keyboard's row stays the one the user was on";

    // The backlinks, the outline and the chat pane shown too.
    key(Qt::Key_B, Qt::ControlModifier | Qt::ShiftModifier);
    key(Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(waitUntil([&] {
        return area()->backlinksPanel()->isVisible() && area()->backlinksPanel()->list()->model()->rowCount() > 0 &&
               area()->outlinePanel()->isVisible();
    })) << "Garden links to Ideas";
    key(Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(waitUntil([&] { return pane() == "agent"; })) << keyboardHolder().toStdString();
    ASSERT_TRUE(waitForAnimationsToEnd({window}));
    clickNote("Ideas.md");
    EXPECT_EQ(round({}, 4), (QStringList{"note", "outline", "agent", "sidebar"}));
    EXPECT_EQ(round(Qt::ShiftModifier, 4), (QStringList{"agent", "outline", "note", "sidebar"}));
    EXPECT_EQ(outline()->currentIndex(), ideas);
    EXPECT_TRUE(outline()->viewport()->rect().intersects(outline()->visualRect(ideas)));
    EXPECT_EQ(shownNote(), "Ideas.md");

    // A folder clicked is the keyboard's row (ringed, the note's row staying selected): the sidebar comes back to it.
    writeNote("Projects/Plan.md", "# Plan\n");
    const QString folder = "node:" + FilePath::fromPath(vault + "/Projects").path();
    ASSERT_TRUE(waitUntil([&] { return row(folder).isValid(); }));
    click(row(folder));
    ASSERT_TRUE(waitForEventsPostedSoFar());
    ASSERT_EQ(outline()->currentIndex(), row(folder));
    EXPECT_EQ(round(Qt::ShiftModifier, 2), (QStringList{"agent", "outline"}));
    EXPECT_EQ(round({}, 2), (QStringList{"agent", "sidebar"}));
    EXPECT_EQ(outline()->currentIndex(), row(folder));
    EXPECT_EQ(outline()->selectionModel()->selectedIndexes(), QModelIndexList{row(noteRow("Ideas.md"))});
}

// Where F6 puts the keyboard shows: the sidebar rings its keyboard's row when that is the shown note's, selected
// row too; the outline rings the heading its keys are on, Down and Up go from heading to heading and Return takes the
// note to the heading, the outline keeping the keyboard.
TEST_F(FocusTest, F6ShowsWhereTheKeyboardIsAndTheOutlineChoosesAHeadingByKeys) {
    const QByteArray filler = QByteArray("filler line\n").repeated(80);
    writeNote("Long.md", "# Top\n" + filler + "## Middle\n" + filler + "## Bottom\nthe end\n");
    ASSERT_TRUE(waitUntil([&] { return row(noteRow("Long.md")).isValid(); }));
    clickNote("Long.md");
    key(Qt::Key_Tab);
    ASSERT_TRUE(waitUntil([&] { return editorHasKeyboard(); })) << keyboardHolder().toStdString();

    // The sidebar's keyboard row is the selected one, the shown note's.
    ASSERT_EQ(outline()->currentIndex(), row(noteRow("Long.md")));
    ASSERT_TRUE(outline()->selectionModel()->isSelected(outline()->currentIndex()));
    const auto sidebarRowEdge = [&] {
        const QImage shown = outline()->viewport()->grab().toImage();
        return shown.pixelColor(4, outline()->visualRect(row(noteRow("Long.md"))).center().y());
    };
    ASSERT_TRUE(waitForEventsPostedSoFar());
    const QColor withoutKeyboard = sidebarRowEdge();
    key(Qt::Key_F6);
    ASSERT_TRUE(waitUntil([&] { return outline()->hasFocus(); })) << keyboardHolder().toStdString();
    EXPECT_FALSE(near(sidebarRowEdge(), withoutKeyboard, 40)) << "the sidebar shows it has the keyboard";

    // The outline, shown beside the note.
    key(Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    auto* headings = qobject_cast<OutlineView*>(area()->outlinePanel());
    ASSERT_TRUE(headings);
    ASSERT_TRUE(waitUntil([&] { return headings->isVisible() && headings->rows().size() == 3; }));
    ASSERT_TRUE(waitForAnimationsToEnd({window}));
    const auto headingEdge = [&](int i) {
        HeadingRow* heading = headings->rows().at(i);
        return heading->grab().toImage().pixelColor(HeadingRow::kHighlightInset, heading->height() / 2);
    };
    const QColor plain = headingEdge(0);
    // Which headings are ringed, by their titles.
    const auto ringed = [&] {
        QStringList titles;
        for (int i = 0; i < headings->rows().size(); ++i)
            if (!near(headingEdge(i), plain, 40)) titles << headings->rows().at(i)->heading().title;
        return titles;
    };
    // The line of a heading is in the editor's view.
    const auto inView = [&](const QString& line) {
        const QTextCursor found = text()->document()->find(line);
        return !found.isNull() && text()->viewport()->rect().contains(text()->cursorRect(found).center());
    };
    ASSERT_FALSE(inView("## Bottom"));
    EXPECT_EQ(ringed(), QStringList{});

    key(Qt::Key_F6);
    ASSERT_TRUE(waitUntil([&] { return editorHasKeyboard(); })) << keyboardHolder().toStdString();
    key(Qt::Key_F6);
    ASSERT_TRUE(waitUntil([&] {
        QWidget* focus = QApplication::focusWidget();
        return focus && (focus == headings || headings->isAncestorOf(focus));
    })) << keyboardHolder().toStdString();
    ASSERT_TRUE(waitForEventsPostedSoFar());
    EXPECT_EQ(ringed(), QStringList{"Top"}) << "the outline shows it has the keyboard, on its first heading";
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    EXPECT_EQ(ringed(), QStringList{"Bottom"});
    key(Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return inView("## Bottom"); })) << "Return takes the note to the heading";
    key(Qt::Key_Up);
    EXPECT_EQ(ringed(), QStringList{"Middle"}) << keyboardHolder().toStdString();
    key(Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return inView("## Middle"); }));
    EXPECT_TRUE(QApplication::focusWidget() == headings) << "the outline keeps the keyboard";
}

// F2 on the shown note's row, Select All in the name field and a new name without an extension: the note keeps its
// extension, so it stays in the sidebar and the index under its new name.
TEST_F(FocusTest, ANoteRenamedWithF2AndANameWithoutItsExtensionStaysANote) {
    clickNote("Ideas.md");
    QString offered;
    whenModalShows([&](QWidget* dialog) {
        offered = keyboardHolder();
        key(Qt::Key_A, Qt::ControlModifier);
        type("Plans");
        key(Qt::Key_Return);
    });
    key(Qt::Key_F2);
    EXPECT_EQ(offered, "QLineEdit nameField");
    EXPECT_TRUE(QFileInfo::exists(notePath("Plans.md")));
    EXPECT_FALSE(QFileInfo::exists(notePath("Plans")));
    EXPECT_FALSE(QFileInfo::exists(notePath("Ideas.md")));
    EXPECT_TRUE(waitUntil([&] { return row(noteRow("Plans.md")).isValid(); })) << "the sidebar lists it";
    const auto indexed = [&] {
        for (const auto& [location, index] : running->workspace->indexDriver().vaultIndexes())
            for (const IndexedFile& file : index->allFiles())
                if (file.path == "Plans.md") return true;
        return false;
    };
    EXPECT_TRUE(waitUntil(indexed)) << "the index holds it";
    EXPECT_EQ(shownNote(), "Plans.md");
}

// A new name typed over the whole of a note's at F2 with a dot in it that ends in no note's extension ("Meeting 3.5",
// "Plan v2.0") keeps the note's extension, so the note stays in the sidebar and the index; one that ends in a note's
// extension is taken as it is.
TEST_F(FocusTest, ANameTypedAtF2WithADotInItKeepsTheNotesExtension) {
    const struct {
        const char* typed;
        const char* file;
    } cases[] = {
        {"Meeting 3.5", "Meeting 3.5.md"},
        {"Plan v2.0", "Plan v2.0.md"},
        {"Plan v2.0.txt", "Plan v2.0.txt"},
        {"Plan v3.0", "Plan v3.0.txt"},
    };
    QString current = "Ideas.md";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // The window back at the front once the dialog before has closed, as the window manager brings it back.
        window->activateWindow();
        ASSERT_TRUE(waitUntil([&] { return window->isActiveWindow(); }));
        clickNote(current);
        whenModalShows([&](QWidget* dialog) {
            // The keys go to the name field once the dialog holds the keyboard; the dialog closes however this ends.
            auto* field = dialog->findChild<QLineEdit*>("nameField");
            const bool ready = waitUntil([&] { return field && QApplication::focusWidget() == field; });
            EXPECT_TRUE(ready) << keyboardHolder().toStdString();
            if (ready) {
                key(Qt::Key_A, Qt::ControlModifier);
                type(c.typed);
                key(Qt::Key_Return);
            }
            if (auto* shown = qobject_cast<QDialog*>(dialog); shown && shown->isVisible()) shown->reject();
        });
        key(Qt::Key_F2);
        EXPECT_TRUE(QFileInfo::exists(notePath(c.file)));
        EXPECT_FALSE(QFileInfo::exists(notePath(current)));
        ASSERT_TRUE(waitUntil([&] { return row(noteRow(c.file)).isValid(); })) << "the sidebar lists it";
        EXPECT_TRUE(waitUntil([&] { return isIndexed(c.file); })) << "the index holds it";
        ASSERT_TRUE(waitUntil([&] { return shownNote() == c.file; })) << shownNote().toStdString();
        current = c.file;
    }
}

// An Alt chord that opens no menu types nothing, in the note's editor and in a scratchpad (which has no menu
// bar); one that opens a menu opens it; AltGr, Shift and plain keys type as ever.
TEST_F(FocusTest, AnAltChordThatOpensNoMenuTypesNothing) {
    clickNote("Ideas.md");
    key(Qt::Key_Tab);
    ASSERT_TRUE(waitUntil([&] { return editorHasKeyboard(); })) << keyboardHolder().toStdString();
    ASSERT_TRUE(waitForEventsPostedSoFar());
    const QString before = text()->toPlainText();
    text()->moveCursor(QTextCursor::Start);
    const struct {
        const char* chord;
        std::function<void()> press;
        const char* typed;
    } cases[] = {
        {"Alt+Q", [] { key(Qt::Key_Q, Qt::AltModifier); }, ""},
        {"Alt+Shift+Q", [] { key(Qt::Key_Q, Qt::AltModifier | Qt::ShiftModifier); }, ""},
        {"Alt+1", [] { key(Qt::Key_1, Qt::AltModifier); }, ""},
        {"Alt+Space", [] { key(Qt::Key_Space, Qt::AltModifier); }, ""},
        // AltGr+Q on a German layout: X reports the group switch, never Alt.
        {"AltGr+Q", [] { QTest::keyClick(keyTarget(), '@', Qt::GroupSwitchModifier); }, "@"},
        {"Shift+Q", [] { QTest::keyClick(keyTarget(), 'Q', Qt::ShiftModifier); }, "Q"},
        {"q", [] { key(Qt::Key_Q); }, "q"},
    };
    QString typed;
    for (const auto& c : cases) {
        c.press();
        typed += QString::fromUtf8(c.typed);
        EXPECT_EQ(text()->toPlainText().toStdString(), (typed + before).toStdString()) << c.chord;
        EXPECT_FALSE(QApplication::activePopupWidget()) << c.chord;
    }

    // Alt+E is the Edit menu's: the menu opens and nothing is typed.
    key(Qt::Key_E, Qt::AltModifier);
    EXPECT_TRUE(waitUntil([] { return QApplication::activePopupWidget() != nullptr; }));
    auto* edit = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->title(), "&Edit");
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_EQ(text()->toPlainText().toStdString(), (typed + before).toStdString());

    // A scratchpad: Alt+E over selected text leaves it as it was.
    QWidget* pad = running->app->scratchpads().window(running->app->scratchpads().newScratchpad());
    ASSERT_TRUE(pad);
    auto* padText = pad->findChild<QPlainTextEdit*>();
    ASSERT_TRUE(padText);
    pad->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == padText; })) << keyboardHolder().toStdString();
    type("draft");
    key(Qt::Key_A, Qt::ControlModifier);
    ASSERT_EQ(padText->textCursor().selectedText(), "draft");
    key(Qt::Key_E, Qt::AltModifier);
    EXPECT_EQ(padText->toPlainText(), "draft");
    EXPECT_EQ(padText->textCursor().selectedText(), "draft");
    key(Qt::Key_E);
    EXPECT_EQ(padText->toPlainText(), "e") << "a plain key still replaces the selection";
}

// A menu opened from the keyboard, with Alt and its letter or with F10 and then the arrows, acts on the note that
// had the keyboard, as one opened with the pointer does: its edit commands are enabled, Spelling and Grammar shows
// the note's switches and flips one, and Format's Bold makes the selected word bold.
TEST_F(FocusTest, AMenuOpenedFromTheKeyboardActsOnTheNoteThatHadTheKeyboard) {
    clickNote("Ideas.md");
    key(Qt::Key_Tab);
    ASSERT_TRUE(waitUntil([&] { return editorHasKeyboard(); })) << keyboardHolder().toStdString();
    const QStringList bar{"File", "Edit", "Format"};
    const struct {
        const char* way;
        std::function<void()> openFirst;  // opens a menu, after which Right goes on to the next
        const char* first;
    } ways[] = {
        {"Alt+E", [] { key(Qt::Key_E, Qt::AltModifier); }, "Edit"},
        {"F10", [] { key(Qt::Key_F10); }, "File"},
    };
    // The menu titled `title`, opened the way given; null when it did not open.
    const auto open = [&](const auto& way, const QString& title) -> QMenu* {
        way.openFirst();
        for (qsizetype i = bar.indexOf(way.first); i < bar.indexOf(title); ++i) key(Qt::Key_Right);
        // The menu's items are brought up to date once the bar has taken the keyboard.
        if (!waitForTimersDueWithin(0)) return nullptr;
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        return menu && menu->title().remove('&') == title ? menu : nullptr;
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.way);
        // A word typed and selected with the keys.
        text()->moveCursor(QTextCursor::End);
        type("word");
        key(Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier);
        ASSERT_EQ(text()->textCursor().selectedText(), "word");
        const QString before = text()->toPlainText();

        QMenu* edit = open(way, "Edit");
        ASSERT_TRUE(edit);
        for (const char* item : {"Undo", "Cut", "Copy", "Select All"}) {
            ASSERT_TRUE(menuItem(*edit, item)) << item;
            EXPECT_TRUE(menuItem(*edit, item)->isEnabled()) << item;
        }
        // Spelling and Grammar, Right into it: the switch is the note's, and Return flips it.
        QAction* spellingItem = menuItem(*edit, "Spelling and Grammar");
        ASSERT_TRUE(spellingItem);
        for (qsizetype i = 0; i < edit->actions().size() && edit->activeAction() != spellingItem; ++i) key(Qt::Key_Down);
        key(Qt::Key_Right);
        auto* spelling = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_TRUE(spelling && spelling->title() == "Spelling and Grammar");
        QAction* whileTyping = menuItem(*spelling, "Check Spelling While Typing");
        ASSERT_TRUE(whileTyping);
        const bool checking = text()->property("continuousSpellCheckingEnabled").toBool();
        EXPECT_TRUE(whileTyping->isEnabled());
        EXPECT_EQ(whileTyping->isChecked(), checking);
        ASSERT_TRUE(chooseInMenu(*spelling, *whileTyping, MenuChoiceBy::keys));
        ASSERT_TRUE(waitUntil([] { return !QApplication::activePopupWidget(); }));
        EXPECT_EQ(text()->property("continuousSpellCheckingEnabled").toBool(), !checking);
        EXPECT_TRUE(waitUntil([&] { return editorHasKeyboard(); })) << keyboardHolder().toStdString();

        // Format, Right from Edit: Bold on the selected word.
        QMenu* format = open(way, "Format");
        ASSERT_TRUE(format);
        QAction* bold = menuItem(*format, "Bold");
        ASSERT_TRUE(bold);
        EXPECT_TRUE(bold->isEnabled());
        ASSERT_TRUE(chooseInMenu(*format, *bold, MenuChoiceBy::keys));
        ASSERT_TRUE(waitUntil([] { return !QApplication::activePopupWidget(); }));
        EXPECT_EQ(text()->toPlainText(), before.chopped(4) + "**word**");
        EXPECT_TRUE(waitUntil([&] { return editorHasKeyboard(); })) << keyboardHolder().toStdString();
    }
}

TEST_F(FocusTest, APaneOrBarShownForTypingTakesTheKeyboardAndGivesItBackToTheShownNote) {
    auto* agent = window->findChild<AgentPanel*>();
    ASSERT_TRUE(agent);
    ASSERT_TRUE(waitUntil([&] { return agent->content()->currentWidget() == agent->keyPage(); }));
    const struct {
        const char* command;
        std::function<void()> show;
        std::function<QWidget*()> field;
        std::function<void()> hide;
    } cases[] = {
        {"the chat pane", [] { key(Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier); },
         [&] { return agent->keyForm()->keyField(); },
         [] { key(Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier); }},
        {"the find bar", [] { key(Qt::Key_F, Qt::ControlModifier); },
         [&] { return area()->findBar()->findChild<QLineEdit*>("findField"); }, [] { key(Qt::Key_Escape); }},
        {"jump to line", [] { key(Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier); },
         [&] { return area()->jumpToLineBar()->findChild<QLineEdit*>("jumpField"); }, [] { key(Qt::Key_Escape); }},
        // The desktop's shortcut reaches the app as a call (it is grabbed from the X server, never a key event).
        {"Ask", [&] { running->app->askManager().togglePanel(); },
         [&] { return running->app->askManager().view() ? running->app->askManager().view()->questionField() : nullptr; },
         [] { key(Qt::Key_Escape); }},
        // A window of its own with no field for typing: it takes the keyboard, and Escape closes it.
        {"Auto-Link", [&] { window->findChild<MainMenu*>()->action("Edit", "Auto-Link Vault…")->trigger(); },
         [&]() -> QWidget* {
             QWidget* focus = QApplication::focusWidget();
             return focus && focus->window()->objectName() == "autoLinkWindow" ? focus : nullptr;
         },
         [] { key(Qt::Key_Escape); }},
        {"the switcher", [] { key(Qt::Key_P, Qt::ControlModifier); },
         [&] { return switcher() ? static_cast<QWidget*>(switcher()->searchField()) : nullptr; },
         [] { key(Qt::Key_Escape); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        clickNote("Ideas.md");
        c.show();
        EXPECT_TRUE(waitUntil([&] { return c.field() && QApplication::focusWidget() == c.field(); }))
            << keyboardHolder().toStdString();
        c.hide();
        EXPECT_TRUE(waitUntil([&] { return editorHasKeyboard() && window->isActiveWindow(); }))
            << keyboardHolder().toStdString();
        ASSERT_TRUE(waitForEventsPostedSoFar());
        // The letters land in the note.
        text()->moveCursor(QTextCursor::Start);
        type("K");
        EXPECT_TRUE(text()->toPlainText().startsWith("K# Ideas")) << text()->toPlainText().left(20).toStdString();
        key(Qt::Key_Backspace);
        ASSERT_TRUE(text()->toPlainText().startsWith("# Ideas"));
    }
}

TEST_F(FocusTest, ANoteOpenedFromTheSwitcherTakesTheKeyboardWhateverHadItBefore) {
    clickNote("Garden.md");
    key(Qt::Key_P, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return switcherShown() && QApplication::focusWidget() == switcher()->searchField(); }));
    type("ideas");
    ASSERT_TRUE(waitUntil([&] {
        return switcher()->listView()->model()->rowCount() > 0 &&
               switcher()->listView()->model()->index(0, 0).data().toString().contains("Ideas");
    })) << "the switcher lists the note";
    key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return shownNote() == "Ideas.md" && !switcherShown(); }));
    EXPECT_TRUE(waitUntil([&] { return editorHasKeyboard() && window->isActiveWindow(); }))
        << keyboardHolder().toStdString();
    ASSERT_TRUE(waitForEventsPostedSoFar());
    type("SW2");
    EXPECT_TRUE(text()->toPlainText().contains("SW2")) << "the letters land in the note opened";
}

TEST_F(FocusTest, ABacklinkOpensItsNoteWithTheCaretOnTheLinkingLineInView) {
    clickNote("Ideas.md");
    key(Qt::Key_B, Qt::ControlModifier | Qt::ShiftModifier);
    BacklinksView* backlinks = area()->backlinksPanel();
    ASSERT_TRUE(waitUntil([&] { return backlinks->isVisible() && backlinks->list()->model()->rowCount() > 0; }))
        << "Garden links to Ideas";
    QTest::mouseClick(backlinks->list()->viewport(), Qt::LeftButton, {}, backlinks->rowRect(0).center());
    ASSERT_TRUE(waitUntil([&] { return shownNote() == "Garden.md"; }));
    ASSERT_TRUE(waitUntil([&] {
        return text() && text()->textCursor().blockNumber() == kLinkLine - 1 && editorHasKeyboard();
    })) << "caret on line " << (text() ? text()->textCursor().blockNumber() + 1 : 0) << ", keyboard "
        << keyboardHolder().toStdString();
    EXPECT_TRUE(text()->viewport()->rect().contains(text()->cursorRect().center())) << "the line is in view";
    ASSERT_TRUE(waitForEventsPostedSoFar());
    type("Y");
    EXPECT_EQ(text()->document()->findBlockByNumber(kLinkLine - 1).text(), "Yplant [[Ideas]] and zebra here");
}

// Texts typed into Garden.md by instances of the app started before this one, kept when a signal quit them with the
// note's folder gone, the first first.
void keepTypedTexts(const QString& vault, const FilePath& note, const QStringList& typed) {
    std::vector<std::unique_ptr<WorkspaceManager>> instances;
    for (const QString& text : typed) {
        auto& instance = instances.emplace_back(std::make_unique<WorkspaceManager>(WorkspaceServices::production()));
        // Its own look at the kept texts is over: there are none yet.
        instance->services().background->waitForIdle();
        QCoreApplication::processEvents();
        // The first adds the notes' folder; the others find it in the preferences.
        if (instances.size() == 1) ASSERT_TRUE(instance->locationList().addLocation(FilePath::fromPath(vault)));
        ASSERT_TRUE(instance->documentTabs().openFile(note));
        instance->documentTabs().setCurrentFileText(text);
        instance->documentTabs().currentTextDidChange();
    }
    ASSERT_TRUE(QDir(vault).rename("Garden", "away"));
    const std::optional<QString> keptFolder = WorkspaceServices::defaultKeptTextFolder();
    ASSERT_TRUE(keptFolder);
    QStringList seen;
    const QDateTime keptFrom = QDateTime::currentDateTime().addSecs(-qint64(instances.size()));
    for (const auto& instance : instances) {
        instance->documentTabs().flushPendingAutosave();
        instance->documentTabs().keepUnwrittenTexts();
        // The start takes kept texts back oldest first: each file a second after the one before, as the file
        // system's clock may give files written within a few milliseconds the same time.
        for (const QString& name : QDir(*keptFolder).entryList(QDir::Files)) {
            if (seen.contains(name)) continue;
            seen << name;
            QFile kept(*keptFolder + "/" + name);
            ASSERT_TRUE(kept.open(QIODevice::ReadWrite));
            ASSERT_TRUE(kept.setFileTime(keptFrom.addSecs(seen.size()), QFileDevice::FileModificationTime));
        }
    }
    instances.clear();
    ASSERT_TRUE(QDir(vault).rename("away", "Garden"));
}

// Text typed into a note whose folder was gone when a signal quit the app was kept; at the next start it is back in
// the note's tab with the caret where it was typed, in view once the tab is shown, and the next keys go on from
// there. Another text kept for the note meanwhile is back in a new document, shown first.
TEST(KeptTextFocusTest, KeysTypedAfterAKeptTextIsBackGoOnWhereItWasTyped) {
    const QString garden = QString::fromUtf8(gardenText());
    // Typed into the linking line, far down the note.
    const QString typed = QString(garden).replace("and zebra", "and a striped zebra");
    const QString other = QString(garden).replace("# Garden", "# Garden, typed in another instance");
    const struct {
        const char* what;
        QStringList kept;
        QString told;
    } cases[] = {
        {"the note's tab shown", {typed}, "\"Garden.md\" is back in its tab."},
        {"a new document shown beside it",
         {typed, other},
         "\"Garden.md\" is back in its tab.\nThe text of \"Garden.md\" is in a new document: its tab holds other "
         "unsaved text."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedAppHome home;
        const QString vault = QString::fromStdString(home.path()) + "/Notes";
        ASSERT_TRUE(QDir().mkpath(vault + "/Garden"));
        const FilePath note = FilePath::fromPath(vault + "/Garden/Garden.md");
        {
            QFile file(note.path());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(gardenText());
        }
        ASSERT_NO_FATAL_FAILURE(keepTypedTexts(vault, note, c.kept));

        // The notice that the texts are back, closed as soon as it shows.
        QStringList notices;
        QTimer closer;
        closer.setInterval(10);
        QObject::connect(&closer, &QTimer::timeout, [&] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(top);
                if (!box || !box->isVisible()) continue;
                notices << box->text() + "\n" + box->informativeText();
                box->accept();
            }
        });
        closer.start();
        RunningApp running({vault});
        ASSERT_TRUE(running.window);
        DocumentTabs& tabs = running.workspace->documentTabs();
        ASSERT_TRUE(waitUntil([&] { return !notices.isEmpty(); }));
        EXPECT_EQ(notices, QStringList{"Text that could not be saved when Ombrel last quit is back.\n" + c.told});
        ASSERT_EQ(tabs.openDocuments().size(), c.kept.size());
        const QUuid noteTab = tabs.openDocuments().first().id;
        ASSERT_TRUE(tabs.activateDocument(noteTab));
        ASSERT_EQ(tabs.currentFileText(), typed);
        DocumentArea* area = running.window->findChild<DetailPane*>()->documentArea();
        ASSERT_TRUE(area);
        ParvaneTextView& text = qobject_cast<EditorView*>(area->editor())->textView();
        // Where the typed words end.
        ASSERT_TRUE(waitUntil([&] {
            return text.textCursor().blockNumber() == kLinkLine - 1 && text.textCursor().positionInBlock() == 30;
        })) << "caret on line " << text.textCursor().blockNumber() + 1 << " at "
            << text.textCursor().positionInBlock();
        EXPECT_TRUE(text.viewport()->rect().contains(text.cursorRect().center())) << "the line is in view";
        QTest::keyClicks(&text, "big ");
        EXPECT_EQ(text.document()->findBlockByNumber(kLinkLine - 1).text(),
                  "plant [[Ideas]] and a striped big zebra here");
    }
}

TEST_F(FocusTest, EscapeFromTheFindBarLeavesTheMatchSelectedWithTheCaretThere) {
    clickNote("Garden.md");
    key(Qt::Key_Tab);
    ASSERT_TRUE(waitUntil([&] { return editorHasKeyboard(); })) << keyboardHolder().toStdString();
    ASSERT_EQ(text()->textCursor().blockNumber(), 0);
    // The one match, Return to it, Escape.
    key(Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return keyboardHolder() == "QLineEdit findField"; }));
    type("zebra");
    key(Qt::Key_Return);
    key(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return editorHasKeyboard(); })) << keyboardHolder().toStdString();
    EXPECT_EQ(text()->textCursor().selectedText(), "zebra");
    EXPECT_EQ(text()->textCursor().blockNumber(), kLinkLine - 1);
    EXPECT_TRUE(text()->viewport()->rect().contains(text()->cursorRect().center())) << "the match is in view";
    type("lion");
    EXPECT_EQ(text()->document()->findBlockByNumber(kLinkLine - 1).text(), "plant [[Ideas]] and lion here");
}

// The app with an API key stored and the messages API faked.
class ChatFocusTest : public FocusTest {
protected:
    void adjust(ParvaneApp::Environment& environment) override {
        environment.llmEndpoint = LlmEndpoint(server.baseUrl());
        environment.makeKeyStore = [] {
            auto keys = std::make_unique<MemoryKeyStore>();
            keys->items.insert(QStringLiteral("anthropic"), FakeMessagesServer::kTestKey);
            return keys;
        };
    }
    static QString sonnet() { return QString::fromLatin1(FakeMessagesServer::kAgentModel); }

    FakeMessagesServer server;
};

// A question typed into the chat and sent with Return: once the turn is over, whatever its end, the next
// letters still go to the chat, never into the note; only putting the pane away gives the keyboard back to
// the note.
TEST_F(ChatFocusTest, TheChatsInputKeepsTheKeyboardThroughATurnUntilThePaneIsPutAway) {
    auto* agent = window->findChild<AgentPanel*>();
    ASSERT_TRUE(agent);
    clickNote("Ideas.md");
    const QString note = text()->toPlainText();
    key(Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == agent->composer(); }))
        << keyboardHolder().toStdString();

    const struct {
        const char* what;
        std::function<void()> script;
    } turns[] = {
        {"a refused key (401)",
         [&] { server.enqueue(sonnet(), FakeReply::status(401, "authentication_error")); }},
        {"a reply", [&] { server.enqueue(sonnet(), SseScript::text({"An answer."})); }},
        {"a tool's turn",
         [&] {
             server.enqueue(sonnet(), SseScript()
                                          .messageStart()
                                          .toolUse(0, "toolu_1", "get_tags", {"{}"})
                                          .messageDelta(QStringLiteral("tool_use"))
                                          .messageStop()
                                          .reply());
             server.enqueue(sonnet(), SseScript::text({"No tags."}));
         }},
    };
    for (const auto& turn : turns) {
        SCOPED_TRACE(turn.what);
        turn.script();
        const int requests = server.requestCount();
        type("question");
        key(Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] {
            return server.requestCount() > requests && agent->session().state() == AgentSession::State::Ready;
        })) << "the turn ends";
        ASSERT_TRUE(waitForEventsPostedSoFar());
        EXPECT_EQ(keyboardHolder(), "ombrel::ComposerEdit agentComposer");
        type("next");
        EXPECT_EQ(agent->composer()->toPlainText(), "next");
        EXPECT_EQ(text()->toPlainText(), note) << "nothing typed into the note";
        agent->composer()->clear();
    }

    key(Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(waitUntil([&] { return editorHasKeyboard(); })) << keyboardHolder().toStdString();
}

}  // namespace
}  // namespace ombrel::test::focus
