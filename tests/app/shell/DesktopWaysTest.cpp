// The ways of a Linux desktop in the real main window, on the real editor and real notes, with keys delivered where
// the desktop delivers them: the tab keys, F2 in the sidebar, Escape over the welcome sheet and the Auto-Link
// window, one Auto-Link window however often it is asked for, the file panels starting beside the shown note, a
// name prompt that says why it refuses a name, and RECENTS naming the note each tab shows.
#include "app/editor/EditApprovalQueue.h"
#include "app/editor/EditorView.h"
#include "app/navigation/AutoLinkView.h"
#include "app/navigation/FileExplorerOutlineCoordinator.h"
#include "app/navigation/FlatSectionOutlineView.h"
#include "app/navigation/SidebarOutlineModel.h"
#include "app/settings/OnboardingFlowView.h"
#include "app/shell/DocumentArea.h"
#include "app/shell/MainMenu.h"
#include "app/shell/SidebarViewController.h"
#include "tests/app/shell/ShellFixture.h"
#include "tests/app/support/EventTurns.h"
#include "tests/app/support/FakeSpellChecker.h"
#include "tests/app/support/ModalDriver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>

// Readable failures.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace ombrel::test {
namespace {

const std::map<QString, QByteArray> kNotes{{"s1.md", "one\n"},   {"s2.md", "two\n"},   {"s3.md", "three\n"},
                                          {"s4.md", "four\n"},  {"s5.md", "five\n"},  {"sub/deep.md", "deep\n"}};

class DesktopWaysTest : public ShellTest {
protected:
    DesktopWaysTest() {
        adjustServices = [this](ShellServices& s) {
            s.documentViews = makeStandInDocumentViews();
            EditorView::registerWith(*s.documentViews,
                                     EditorServices{spellChecker, nullptr, approvalQueue, completion.get()});
        };
        QDir().mkpath(notesFolder + "/sub");
        for (const auto& [name, bytes] : kNotes) writeNote(name, bytes);
        EXPECT_TRUE(workspace->locationList().addLocation(FilePath::fromPath(notesFolder)));
        EXPECT_TRUE(waitForPasses());
        workspace->locationList().setSidebarVisible(true);
        // The app was started from somewhere else than any note.
        const QString launchFolder = QString::fromStdString(home.path()) + "/launched-here";
        QDir().mkpath(launchFolder);
        QDir::setCurrent(launchFolder);
        launch();
        window = shownMainWindow();
        window->activateWindow();
        EXPECT_TRUE(waitUntil([this] { return window->isActiveWindow(); }));
        sidebar = window->findChild<SidebarViewController*>();
        EXPECT_TRUE(waitUntil([this] { return row("node:" + notePath("s3.md").path()).isValid(); }));
    }

    FlatSectionOutlineView* outline() const { return sidebar->outline(); }
    FileExplorerOutlineView::Coordinator* coordinator() const { return sidebar->coordinator(); }
    DocumentTabs& tabs() const { return workspace->documentTabs(); }
    QPlainTextEdit* text() const {
        auto* area = window->findChild<DocumentArea*>();
        return area ? area->editor()->findChild<QPlainTextEdit*>() : nullptr;
    }
    QModelIndex row(const QString& persistentID) const {
        return coordinator()->model()->indexOf(coordinator()->itemForPersistentID(persistentID));
    }
    QString shownNote() const { return tabs().currentFileURL() ? tabs().currentFileURL()->fileName() : "<none>"; }
    // The RECENTS row of the active tab, as the sidebar shows it.
    QString activeTabRow() const {
        const QAbstractItemModel* model = coordinator()->model();
        for (int s = 0; s < model->rowCount(); ++s) {
            const QModelIndex section = model->index(s, 0);
            for (int r = 0; r < model->rowCount(section); ++r) {
                const QModelIndex index = model->index(r, 0, section);
                const FileExplorerOutlineView::OutlineItem* item = SidebarOutlineModel::itemAt(index);
                const auto* document = item ? item->as<FileExplorerOutlineView::OpenDocumentRow>() : nullptr;
                if (document && document->id == tabs().activeDocumentID()) return index.data().toString();
            }
        }
        return "<no row>";
    }

    void click(const QString& note) {
        const QModelIndex index = row("node:" + notePath(note).path());
        outline()->scrollTo(index);
        QTest::mouseClick(outline()->viewport(), Qt::LeftButton, {}, outline()->visualRect(index).center());
    }
    static void key(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    }
    void giveKeyboardToEditor() {
        ASSERT_TRUE(text());
        text()->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(waitUntil([this] { return QApplication::focusWidget() == text(); }));
    }

    std::shared_ptr<FakeSpellChecker> spellChecker = std::make_shared<FakeSpellChecker>();
    std::shared_ptr<EditApprovalQueue> approvalQueue = std::make_shared<EditApprovalQueue>();
    MainWindow* window = nullptr;
    SidebarViewController* sidebar = nullptr;
};

QAbstractButton* buttonNamed(QWidget* dialog, const QString& text) {
    for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>())
        if (button->text() == text) return button;
    return nullptr;
}

TEST_F(DesktopWaysTest, CtrlTabAndCtrlPageKeysSwitchTabsFromTheEditor) {
    ASSERT_TRUE(tabs().openFile(notePath("s1.md")));
    ASSERT_TRUE(tabs().openFileInNewTab(notePath("s2.md")));
    ASSERT_TRUE(tabs().openFileInNewTab(notePath("s3.md")));
    ASSERT_TRUE(tabs().activateDocument(tabs().openDocuments().front().id));
    const struct {
        const char* chord;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* shown;
    } cases[] = {
        {"Ctrl+Tab", Qt::Key_Tab, Qt::ControlModifier, "s2.md"},
        {"Ctrl+PgDn", Qt::Key_PageDown, Qt::ControlModifier, "s3.md"},
        {"Ctrl+Tab past the last tab", Qt::Key_Tab, Qt::ControlModifier, "s1.md"},
        {"Ctrl+PgUp", Qt::Key_PageUp, Qt::ControlModifier, "s3.md"},
        // X sends Shift+Tab as Backtab; Qt's own key events may carry Tab with Shift.
        {"Ctrl+Shift+Tab as X sends it", Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, "s2.md"},
        {"Ctrl+Shift+Tab", Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier, "s1.md"},
        {"Ctrl+Shift+]", Qt::Key_BracketRight, Qt::ControlModifier | Qt::ShiftModifier, "s2.md"},
    };
    for (const auto& c : cases) {
        giveKeyboardToEditor();
        key(c.key, c.modifiers);
        EXPECT_TRUE(waitForEventsPostedSoFar());
        EXPECT_EQ(shownNote(), c.shown) << c.chord;
    }
    // No key reached a note's text.
    tabs().flushEditorBuffer();
    for (const OpenDocument& document : tabs().openDocuments()) {
        const QString held = document.id == tabs().activeDocumentID() ? tabs().currentFileText() : document.text;
        EXPECT_EQ(held.toUtf8(), kNotes.at(document.fileURL->fileName()));
    }
}

// F2 on the selected row asks for its new name; a name that would leave the folder is refused in the prompt,
// which says why and stays open, and nothing moves.
TEST_F(DesktopWaysTest, F2RenamesTheSelectedRowAndThePromptSaysWhyItRefusesAName) {
    click("s1.md");
    ASSERT_TRUE(waitUntil([this] { return shownNote() == "s1.md"; }));
    // The work the click queued (the shown note's editor taking its place) runs before the key, as it does between
    // a user's click and key; run inside the prompt's loop, it would take the keyboard from the prompt's field.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), outline());

    QString problemShown;
    bool refusedStaysOpen = false;
    bool buttonOffWhileRefused = false;
    whenModalShows([&](QWidget* modal) {
        auto* field = modal->findChild<QLineEdit*>(QStringLiteral("nameField"));
        ASSERT_TRUE(field);
        QTest::keyClicks(field, "../away");  // replaces the selected "s1"
        auto* problem = modal->findChild<QLabel*>(QStringLiteral("nameProblem"));
        ASSERT_TRUE(problem);
        problemShown = problem->isVisible() ? problem->text() : QString();
        buttonOffWhileRefused = !buttonNamed(modal, "Rename")->isEnabled();
        QTest::keyClick(field, Qt::Key_Return);
        refusedStaysOpen = modal->isVisible();
        QTest::keyClick(field, Qt::Key_Escape);
    });
    key(Qt::Key_F2);
    EXPECT_EQ(problemShown, "\"../away.md\" is not a valid name: a name cannot contain \"/\".");
    EXPECT_TRUE(buttonOffWhileRefused);
    EXPECT_TRUE(refusedStaysOpen);
    EXPECT_EQ(readBytes(notePath("s1.md")), "one\n");
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(home.path()) + "/away.md"));

    // The window manager gives the main window the keyboard back once the prompt has gone; the offscreen platform
    // has none.
    outline()->window()->activateWindow();
    ASSERT_TRUE(waitUntil([this] { return outline()->window()->isActiveWindow(); }));
    click("s1.md");
    ASSERT_TRUE(waitUntil([this] { return QApplication::focusWidget() == outline(); }));
    whenModalShows([&](QWidget* modal) {
        auto* field = modal->findChild<QLineEdit*>(QStringLiteral("nameField"));
        ASSERT_TRUE(field);
        QTest::keyClicks(field, "renamed");
        QTest::keyClick(field, Qt::Key_Return);
    });
    key(Qt::Key_F2);
    EXPECT_EQ(readBytes(notePath("renamed.md")), "one\n");
    EXPECT_FALSE(QFileInfo::exists(notePath("s1.md").path()));
}

// Open, Add Folder and Save As start beside the shown note, else in the first vault; never in the folder the
// app was started from.
TEST_F(DesktopWaysTest, TheFilePanelsStartInTheShownNotesFolderElseTheFirstVault) {
    const FilePath vault = FilePath::fromPath(notesFolder);
    const FilePath sub = FilePath::fromPath(notesFolder + "/sub");
    ASSERT_TRUE(tabs().openFile(notePath("sub/deep.md")));
    giveKeyboardToEditor();
    openPanel->choices = {std::nullopt, std::nullopt, std::nullopt};
    key(Qt::Key_O, Qt::ControlModifier);  // File › Open…
    ASSERT_EQ(openPanel->folders.size(), 1);
    EXPECT_EQ(openPanel->folders[0], sub);
    coordinator()->actions().addLocationAction();  // the sidebar's Add Folder button
    ASSERT_EQ(openPanel->folders.size(), 2);
    EXPECT_EQ(openPanel->folders[1], sub);

    // An untitled note has no folder of its own: the first vault.
    ASSERT_TRUE(tabs().newUntitledDocument());
    giveKeyboardToEditor();
    savePanel->choices = {std::nullopt};
    key(Qt::Key_S, Qt::ControlModifier);  // the untitled note's Save As
    ASSERT_EQ(savePanel->folders.size(), 1);
    EXPECT_EQ(savePanel->folders[0], vault);
    key(Qt::Key_O, Qt::ControlModifier);
    ASSERT_EQ(openPanel->folders.size(), 3);
    EXPECT_EQ(openPanel->folders[2], vault);
}

TEST_F(DesktopWaysTest, TheActiveTabsRecentsRowNamesTheNoteItShows) {
    // The recent notes are as many as are kept: opening another changes no count.
    for (const char* note : {"s5.md", "s4.md", "sub/deep.md", "s3.md", "s2.md", "s1.md"})
        ASSERT_TRUE(tabs().openFile(notePath(note)));
    ASSERT_EQ(workspace->recents().recentFiles().size(), RecentFiles::kMaxRecentFiles);
    ASSERT_TRUE(waitUntil([this] { return activeTabRow() == "s1.md"; }));
    const struct {
        const char* how;
        std::function<void()> open;
        const char* shown;
    } cases[] = {
        {"a click in the sidebar", [&] { click("s2.md"); }, "s2.md"},
        // The quick switcher and a wiki-link open their note in the shown tab.
        {"a note opened in the shown tab", [&] { tabs().openFile(notePath("s3.md")); }, "s3.md"},
    };
    for (const auto& c : cases) {
        c.open();
        ASSERT_TRUE(waitUntil([&] { return shownNote() == c.shown; })) << c.how;
        EXPECT_TRUE(waitUntil([&] { return activeTabRow() == c.shown; }))
            << c.how << ": " << activeTabRow().toStdString();
        EXPECT_EQ(tabs().openDocuments().size(), 1);
    }
}

TEST_F(DesktopWaysTest, EscapeClosesTheWelcomeSheet) {
    auto* menu = window->findChild<MainMenu*>();
    ASSERT_TRUE(menu);
    menu->action("Help", "Show Welcome…")->trigger();
    QPointer<OnboardingFlowView> sheet;
    ASSERT_TRUE(waitUntil([&] {
        sheet = window->findChild<OnboardingFlowView*>();
        return sheet && sheet->isVisible();
    }));
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeModalWidget() == sheet; }));
    // To the sheet's own keyboard focus, where the desktop delivers a key typed over the sheet.
    QTest::keyClick(sheet->focusWidget() ? sheet->focusWidget() : sheet.data(), Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return !sheet || !sheet->isVisible(); }));
    EXPECT_TRUE(preferences->boolValue("ombrel.hasCompletedOnboarding.v1")) << "Escape is Skip for now";
}

TEST_F(DesktopWaysTest, AutoLinkChosenTwiceRaisesItsOneWindowWhichEscapeCloses) {
    auto* menu = window->findChild<MainMenu*>();
    ASSERT_TRUE(menu);
    QAction* item = menu->action("Edit", "Auto-Link Vault…");
    item->trigger();
    const QList<AutoLinkView*> first = window->findChildren<AutoLinkView*>();
    ASSERT_EQ(first.size(), 1);
    QPointer<QWidget> autoLink = first[0]->window();
    // The main window comes back to the front; the command then brings the one window up again.
    window->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return window->isActiveWindow(); }));
    item->trigger();
    EXPECT_EQ(window->findChildren<AutoLinkView*>().size(), 1) << "one window, not a second";
    EXPECT_TRUE(waitUntil([&] { return autoLink && autoLink->isActiveWindow(); }));
    ASSERT_TRUE(waitUntil([&] { return !delegate->autoLinkState().isScanning(); }));

    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : autoLink.data(), Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return !autoLink; })) << "closed, and deleted with it";
}

}  // namespace
}  // namespace ombrel::test
