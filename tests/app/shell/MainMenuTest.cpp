/*
 * Checks the main menu from both ends: the titles, chords and enabled states it shows, and what
 * happens when an item is triggered. Most cases call launchWithMenu(), find items by menu and
 * title, and look at the fakes, the workspace or a focused widget afterwards; the launch() cases
 * examine the menu that the real window carries. State must flow back as well, so changes to
 * documents, preferences, updater and focus have to show in the items. Responder plays the editor
 * that text commands are sent to; as a Q_OBJECT class defined in a source file, it needs the moc
 * include at the end.
 */
#include "app/platform/Preferences.h"
#include "app/shell/CommandMenus.h"
#include "app/shell/HelpActions.h"
#include "app/shell/MainWindow.h"
#include "app/shell/ParvaneSplitViewController.h"
#include "app/ui/AppBus.h"
#include "tests/app/shell/MenuFixture.h"

#include <QClipboard>
#include <QFile>
#include <QLineEdit>
#include <QSignalSpy>
#include <QVBoxLayout>

namespace ombrel::test {

// Answers every command the Format and Ombrel menus send, recording the order.
class Responder final : public QWidget {
    Q_OBJECT
public:
    // Slot names in the order of the calls. A repeated call adds a second entry, so comparing the
    // whole list also catches a command delivered twice.
    QStringList received;

public slots:
    // The strings recorded here must match the slot names in CommandMenus::formattingItems(),
    // since a test below compares the two lists directly. A renamed slot has to change in both
    // places.
    void toggleBold() { received << "toggleBold"; }
    void toggleItalic() { received << "toggleItalic"; }
    void toggleStrikethrough() { received << "toggleStrikethrough"; }
    void insertHeading() { received << "insertHeading"; }
    void insertLink() { received << "insertLink"; }
    void insertImage() { received << "insertImage"; }
    void toggleBulletList() { received << "toggleBulletList"; }
    void toggleNumberedList() { received << "toggleNumberedList"; }
    void toggleTodoList() { received << "toggleTodoList"; }
    void toggleBlockquote() { received << "toggleBlockquote"; }
    void insertHorizontalRule() { received << "insertHorizontalRule"; }
    void insertMarkdownTable() { received << "insertMarkdownTable"; }
    void toggleInlineCode() { received << "toggleInlineCode"; }
    void insertCodeBlock() { received << "insertCodeBlock"; }
    void toggleInlineMath() { received << "toggleInlineMath"; }
    void insertMathBlock() { received << "insertMathBlock"; }
    void insertPageBreak() { received << "insertPageBreak"; }
    void presentInlineCommandSelection() { received << "presentInlineCommandSelection"; }
    void presentInlineCommandDocument() { received << "presentInlineCommandDocument"; }
    // Answers "Find…" from the Edit menu, which is looked up differently from the text commands:
    // it arrives even when the focus lies outside this widget.
    void showFind() { received << "showFind"; }
};

namespace {

using MainMenuTest = MenuTest;

// Takes the chord from Qt because standard keys differ between platforms. The leading tab matches
// what describe() puts after a title, so Copy gives "\tCtrl+C" where that is the platform's chord.
// A QKeySequence made from a standard key holds just its first binding, so an item carrying
// several would not match.
QString chord(QKeySequence::StandardKey key) { return "\t" + QKeySequence(key).toString(QKeySequence::PortableText); }

// "Title<TAB>chords" per item, "-" per separator.
QStringList describe(QMenu* menu) {
    QStringList items;
    // A menu that was not found gives an empty list, so the caller's comparison fails with the
    // menu's title instead of crashing here.
    if (!menu) return items;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator()) {
            items << "-";
            continue;
        }
        QStringList keys;
        for (const QKeySequence& key : action->shortcuts()) keys << key.toString(QKeySequence::PortableText);
        // Several chords are joined in the action's own order, as in "Increase Font Size\tCtrl++,
        // Ctrl+=", and the first of them is the one a menu displays. A submenu shows up as its
        // bare title; its items need a describe() call of their own.
        items << (keys.isEmpty() ? action->text() : action->text() + "\t" + keys.join(", "));
    }
    return items;
}

TEST_F(MainMenuTest, TheMainWindowCarriesEveryMenuWithItsTitlesAndChords) {
    launch();
    MainWindow* window = shownMainWindow();
    ASSERT_TRUE(window);
    auto* mainMenu = window->findChild<MainMenu*>();
    ASSERT_TRUE(mainMenu);
    QStringList titles;
    // An ampersand marks the mnemonic letter. text() returns a copy, so removing it here leaves
    // the menu's title untouched.
    for (QAction* top : window->menuBar()->actions()) titles << top->text().remove('&');
    EXPECT_EQ(titles, QStringList({"File", "Edit", "Format", "View", "Ombrel", "Help"}));

    // The lists are compared whole, so a moved item, a missing separator or a changed chord fails
    // just as a missing item does. A new menu item has to be entered here at its exact place.
    const std::pair<QString, QStringList> expected[] = {
        {"File",
         {"New Document\tCtrl+N", "New Tab\tCtrl+T", "Open…\tCtrl+O", "Save\tCtrl+S", "Close Window\tCtrl+W", "-",
          "Export as PDF…", "Print…\tCtrl+Shift+P", "-", "Quit\tCtrl+Q"}},
        {"Edit",
         {"Undo" + chord(QKeySequence::Undo), "Redo" + chord(QKeySequence::Redo), "-", "Cut" + chord(QKeySequence::Cut),
          "Copy" + chord(QKeySequence::Copy), "Paste" + chord(QKeySequence::Paste),
          "Select All" + chord(QKeySequence::SelectAll), "-", "Find…\tCtrl+F", "-", "Auto-Link Vault…", "-",
          "Spelling and Grammar", "-", "Settings…\tCtrl+,"}},
        {"Format",
         {"Increase Font Size\tCtrl++, Ctrl+=", "Decrease Font Size\tCtrl+-", "-", "Bold\tCtrl+B", "Italic\tCtrl+I",
          "Strikethrough\tCtrl+Shift+X", "Heading\tCtrl+Shift+H", "-", "Link...\tCtrl+K", "Image...", "-",
          "Bullet List", "Numbered List", "Todo", "-", "Quote", "Horizontal Rule", "Table", "-", "Code",
          "Code Block", "-", "Math", "Math Block", "-", "Page Break"}},
        {"View",
         {"Toggle Sidebar\tCtrl+L", "Toggle Outline\tCtrl+Shift+O", "Toggle Backlinks\tCtrl+Shift+B", "Line Numbers",
          "-", "Editor\tCtrl+1", "Preview\tCtrl+2", "-", "Quick Open…\tCtrl+P", "Search All Files…\tCtrl+Shift+F",
          "Show Hidden Files\tCtrl+Shift+."}},
        {"Ombrel",
         {"Ask Ombrel...\tCtrl+E", "Document Commands...\tCtrl+Shift+E", "-", "Toggle Agent Panel\tCtrl+Shift+A"}},
        {"Help",
         {"Ombrel Help", "-", "Show Welcome…", "Reindex Embeddings", "-", "Sample Document", "-",
          "Export Diagnostic Log…", "-", "Check for Updates…", "-", "About Ombrel"}},
    };
    for (const auto& [title, items] : expected) EXPECT_EQ(describe(mainMenu->menu(title)), items) << title.toStdString();
    // Finds the spelling submenu by counting from the end: the Edit list has 15 entries,
    // separators included, so the index is 15 - 3 = 12, "Spelling and Grammar". Adding an item
    // after it shifts this index.
    EXPECT_EQ(describe(mainMenu->menu("Edit")->actions().at(mainMenu->menu("Edit")->actions().size() - 3)->menu()),
              QStringList({"Show Spelling and Grammar\tCtrl+:", "Check Document Now\tCtrl+;", "-",
                           "Check Spelling While Typing", "Check Grammar With Spelling",
                           "Correct Spelling Automatically"}));

    // One owner per chord: no two items of the bar share one.
    QMap<QKeySequence, QString> owners;
    for (QAction* top : window->menuBar()->actions()) {
        for (QAction* action : top->menu()->actions()) {
            for (const QKeySequence& key : action->shortcuts()) {
                EXPECT_FALSE(owners.contains(key)) << key.toString().toStdString() << " on " << action->text().toStdString()
                                                   << " and " << owners.value(key).toStdString();
                // On a clash the later item replaces the earlier one, so a third item with the
                // same chord is reported against the second.
                owners.insert(key, action->text());
            }
        }
    }
}

TEST_F(MainMenuTest, DocumentItemsAreEnabledExactlyWhileADocumentIsActive) {
    launchWithMenu();
    // Starts from a state without documents whatever the launch opened. The active ID is read anew
    // on each round, because closing one document can make another active, and the loop ends once
    // there is none.
    while (const std::optional<QUuid> active = workspace->documentTabs().activeDocumentID())
        ASSERT_TRUE(workspace->documentTabs().closeDocument(*active));
    // The same action objects are kept through the whole test, so their enabled state has to be
    // updated in place; a menu that made new actions on a change would leave these behind.
    const QList<QAction*> documentItems = {item("File", "Save"), item("File", "Export as PDF…"), item("File", "Print…")};
    for (QAction* action : documentItems) EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
    ASSERT_TRUE(workspace->documentTabs().newUntitledDocument());
    for (QAction* action : documentItems) EXPECT_TRUE(action->isEnabled()) << action->text().toStdString();
    ASSERT_TRUE(workspace->documentTabs().closeDocument(*workspace->documentTabs().activeDocumentID()));
    for (QAction* action : documentItems) EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
}

TEST_F(MainMenuTest, ItemsOfSubsystemsNotWiredInStayDisabled) {
    launch();
    ASSERT_TRUE(shownMainWindow());
    // With a document open, a disabled export or print item cannot be put down to a missing
    // document. Save being enabled confirms that the menu has noticed the document.
    ASSERT_TRUE(workspace->documentTabs().newUntitledDocument());
    // This is the menu the delegate built for its own window, and not one made for the test with
    // fakes behind it.
    auto* production = delegate->mainWindow()->findChild<MainMenu*>();
    ASSERT_TRUE(production);
    EXPECT_TRUE(production->action("File", "Save")->isEnabled());
    EXPECT_TRUE(production->action("Edit", "Auto-Link Vault…")->isEnabled());
    for (const auto& [menuTitle, title] : {std::pair{"File", "Export as PDF…"}, std::pair{"File", "Print…"},
                                           std::pair{"Help", "Check for Updates…"}}) {
        EXPECT_FALSE(production->action(menuTitle, title)->isEnabled()) << title;
    }
}

TEST_F(MainMenuTest, ItemsThatCouldDoNothingAreDisabled) {
    launchWithMenu();
    // A text field answers the edit commands that would change something, and no formatting command.
    {
        // The field lives in a block of its own so that it is destroyed, and its focus with it,
        // before the document checks start.
        QLineEdit field;
        focusAlone(field);
        // Text left on the clipboard by another test or program would enable Paste and spoil the
        // check below.
        QApplication::clipboard()->clear();
        for (const char* title : {"Undo", "Redo", "Cut", "Copy", "Paste", "Select All"}) {
            EXPECT_FALSE(item("Edit", title)->isEnabled()) << title;
        }
        // Typed as key events because QLineEdit::setText() clears the undo history, and Undo would
        // then have nothing to take back.
        QTest::keyClicks(&field, "typed");
        EXPECT_TRUE(item("Edit", "Undo")->isEnabled());
        EXPECT_TRUE(item("Edit", "Select All")->isEnabled());
        EXPECT_FALSE(item("Edit", "Copy")->isEnabled()) << "nothing selected";
        field.selectAll();
        EXPECT_TRUE(item("Edit", "Copy")->isEnabled());
        // A line edit has text and a selection but no formatting commands, so Bold stays disabled
        // even though the edit items are available.
        EXPECT_FALSE(item("Format", "Bold")->isEnabled());
        EXPECT_FALSE(item("Ombrel", "Ask Ombrel...")->isEnabled());
    }

    // No document: the document's items have nothing to act on.
    for (const auto& [menuTitle, title] : {std::pair{"View", "Toggle Outline"}, std::pair{"View", "Toggle Backlinks"},
                                           std::pair{"View", "Editor"}, std::pair{"View", "Preview"}}) {
        EXPECT_FALSE(item(menuTitle, title)->isEnabled()) << title;
    }
    // A new document opens in the editor, so the item for the mode already shown is the disabled
    // one; after the switch to preview the two trade places.
    ASSERT_TRUE(workspace->documentTabs().newUntitledDocument());
    EXPECT_TRUE(item("View", "Toggle Outline")->isEnabled());
    EXPECT_TRUE(item("View", "Preview")->isEnabled());
    EXPECT_FALSE(item("View", "Editor")->isEnabled()) << "already editing";
    workspace->documentTabs().setCurrentViewMode(ViewMode::preview);
    EXPECT_TRUE(item("View", "Editor")->isEnabled());
    EXPECT_FALSE(item("View", "Preview")->isEnabled());
}

TEST_F(MainMenuTest, CheckForUpdatesFollowsTheUpdater) {
    launchWithMenu();
    // The action is fetched once and kept, so the checks below show that a change in the updater
    // reaches an existing item by itself, without looking the item up again.
    QAction* check = item("Help", "Check for Updates…");
    EXPECT_FALSE(check->isEnabled());
    updater.setCanCheck(true);
    EXPECT_TRUE(check->isEnabled());
    check->trigger();
    EXPECT_EQ(updater.checks, 1);
    updater.setCanCheck(false);
    EXPECT_FALSE(check->isEnabled());
}

TEST_F(MainMenuTest, LineNumbersCheckMarkReportsTheStoredSetting) {
    launchWithMenu();
    EXPECT_FALSE(item("View", "Line Numbers")->isEnabled()) << "no document, no line numbers to show";
    ASSERT_TRUE(workspace->documentTabs().newUntitledDocument());
    QAction* lineNumbers = item("View", "Line Numbers");
    EXPECT_TRUE(lineNumbers->isCheckable());
    EXPECT_FALSE(lineNumbers->isChecked());
    // Writes the setting behind the menu's back, so the mark has to follow the store and not just
    // clicks on the item.
    preferences->setBool(MainMenu::kShowLineNumbersKey, true);
    EXPECT_TRUE(lineNumbers->isChecked());

    // Choosing it only asks the document area, which decides and stores the setting; the mark follows what is stored.
    QSignalSpy asked(&bus, &AppBus::toggleLineNumbers);
    // The mark starts out set, so one trigger must turn the stored value from true to false. The
    // spy merely counts the request; the change is made by the real receiver of the signal.
    lineNumbers->trigger();
    EXPECT_EQ(asked.size(), 1);
    EXPECT_FALSE(preferences->boolValue(MainMenu::kShowLineNumbersKey));
    EXPECT_FALSE(lineNumbers->isChecked());
}

TEST_F(MainMenuTest, HiddenFilesTitleFollowsTheWorkspace) {
    launchWithMenu();
    ASSERT_TRUE(item("View", "Show Hidden Files"));
    item("View", "Show Hidden Files")->trigger();
    EXPECT_TRUE(workspace->locationList().showHiddenFiles());
    // Items are found by their title, so once the title flips a lookup of the old one must come
    // back null, and the action has to be looked up again.
    EXPECT_FALSE(menu->action("View", "Show Hidden Files"));
    ASSERT_TRUE(item("View", "Hide Hidden Files"));
    // This time the setting changes in the workspace and not through the menu, and the title must
    // follow in the same way.
    workspace->locationList().toggleShowHiddenFiles();
    EXPECT_TRUE(menu->action("View", "Show Hidden Files"));
}

TEST_F(MainMenuTest, EachItemTriggersItsOperation) {
    launchWithMenu();
    // Export, print and the view items need an active document; triggering a disabled action would
    // do nothing and its row would fail.
    ASSERT_TRUE(workspace->documentTabs().newUntitledDocument());
    ParvaneSplitViewController* split = delegate->splitViewController();
    QSignalSpy outline(&bus, &AppBus::toggleOutline);
    QSignalSpy backlinks(&bus, &AppBus::toggleBacklinks);
    // Answers the open panel as if the user had cancelled, so the row for "Open…" sees the panel
    // run without a file being opened.
    openPanel->choices.push_back(std::nullopt);

    struct Case {
        const char* menu;
        const char* item;
        std::function<int()> observed;  // must change when the item is chosen
    };
    // The rows run in order on one launch and build on each other. "Preview" comes before "Editor"
    // because the editor item is disabled while editing. The two switcher rows share one
    // visibility value, so the second item has to reverse what the first did.
    const Case cases[] = {
        {"File", "New Document", [this] { return int(workspace->documentTabs().openDocuments().size()); }},
        {"File", "New Tab", [this] { return int(workspace->documentTabs().openDocuments().size()); }},
        {"File", "Open…", [this] { return openPanel->runs; }},
        {"File", "Export as PDF…", [this] { return exporter->pdfExports; }},
        {"File", "Print…", [this] { return exporter->prints; }},
        {"Edit", "Auto-Link Vault…", [this] { return autoLinkPanels; }},
        {"View", "Toggle Sidebar", [split] { return int(split->isSidebarCollapsed()); }},
        {"View", "Toggle Outline", [&outline] { return int(outline.size()); }},
        {"View", "Toggle Backlinks", [&backlinks] { return int(backlinks.size()); }},
        {"View", "Preview", [this] { return int(workspace->documentTabs().currentViewMode()); }},
        {"View", "Editor", [this] { return int(workspace->documentTabs().currentViewMode()); }},
        {"View", "Quick Open…", [this] { return int(quickSwitcher->isVisible()); }},
        {"View", "Search All Files…", [this] { return int(quickSwitcher->isVisible()); }},
        {"Ombrel", "Toggle Agent Panel", [split] { return int(split->isAgentPanelCollapsed()); }},
        {"Help", "Ombrel Help", [this] { return int(browser.opened.size()); }},
        {"Help", "Sample Document", [this] { return int(workspace->documentTabs().openDocuments().size()); }},
    };
    for (const Case& c : cases) {
        QAction* action = item(c.menu, c.item);
        ASSERT_TRUE(action);
        const int before = c.observed();
        action->trigger();
        // Reads the value straight after the trigger, so the effect must happen within the call.
        // Any difference counts: a list that grows from 2 to 3 and a flag that goes from 1 to 0
        // both pass.
        EXPECT_NE(c.observed(), before) << c.menu << " > " << c.item;
    }
    // By now the sidebar has been toggled once; the stored setting must agree with what the window
    // shows.
    EXPECT_EQ(preferences->boolValue(LocationList::kSidebarVisibleKey), !split->isSidebarCollapsed());
    EXPECT_EQ(browser.opened, QList<QUrl>({QUrl("https://ombrel.app/support")}));
}

TEST_F(MainMenuTest, SaveHandsTheEditorsTextOverAndWritesTheActiveNote) {
    launchWithMenu();
    const FilePath note = writeNote("saved.md", "old\n");
    ASSERT_TRUE(workspace->documentTabs().openFile(note));
    // Leaves the text in the editor without telling the workspace. Save has to collect it first,
    // or the file would still read "old\n".
    editor->typeWithoutHandOver("new text\n");
    item("File", "Save")->trigger();
    EXPECT_EQ(readBytes(note), "new text\n");

    // An untitled note asks where to go.
    ASSERT_TRUE(workspace->documentTabs().newUntitledDocument());
    // A cancelled save panel. One proposed name in total means that the untitled note asked once
    // and that the earlier save of a named note did not ask.
    savePanel->choices.push_back(std::nullopt);
    item("File", "Save")->trigger();
    EXPECT_EQ(savePanel->proposedNames.size(), 1);
}

TEST_F(MainMenuTest, FontSizeStepsByOnePointWithinTwelveToTwentyFour) {
    launchWithMenu();
    // With nothing stored the size counts as 16, giving 17 or 15, and unreadable text such as
    // "abc" is treated the same. A step up from 30 would be 31 and is held to 24, while a step
    // down gives 29: the upper limit does not apply when decreasing. From 12 a step down stays at
    // 12.
    struct Case {
        std::optional<QString> stored;
        const char* item;
        QString expected;
    } cases[] = {
        {std::nullopt, "Increase Font Size", "17"}, {std::nullopt, "Decrease Font Size", "15"},
        {"24", "Increase Font Size", "24"},         {"12", "Decrease Font Size", "12"},
        {"30", "Increase Font Size", "24"},         {"30", "Decrease Font Size", "29"},
        {"13", "Decrease Font Size", "12"},         {"abc", "Increase Font Size", "17"},
    };
    for (const Case& c : cases) {
        if (c.stored) preferences->setText(FontSizeCommands::kFontSizeKey, *c.stored);
        else preferences->remove(FontSizeCommands::kFontSizeKey);
        item("Format", c.item)->trigger();
        EXPECT_EQ(preferences->text(FontSizeCommands::kFontSizeKey), c.expected)
            << c.stored.value_or("none").toStdString() << " " << c.item;
    }
}

TEST_F(MainMenuTest, TextCommandsReachTheFocusedEditorAndNothingElse) {
    launchWithMenu();
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* responder = new Responder;
    auto* inner = new QWidget(responder);  // the focus sits inside the responder, which answers for it
    inner->setFocusPolicy(Qt::StrongFocus);
    auto* elsewhere = new QLineEdit;  // beside the responder, not inside it
    layout->addWidget(responder);
    layout->addWidget(elsewhere);
    window.show();
    window.activateWindow();
    // A widget has keyboard focus only in the active window, and activation is up to the window
    // system, so both are waited for before a command is sent.
    ASSERT_TRUE(waitUntil([&] { return window.isActiveWindow(); }));
    inner->setFocus();
    ASSERT_TRUE(waitUntil([&] { return inner->hasFocus(); }));

    QStringList expected;
    for (const CommandMenus::FormattingItem& formatting : CommandMenus::formattingItems()) {
        // Entries without a title have no menu item that could be looked up and triggered.
        if (!formatting.title) continue;
        item("Format", formatting.title)->trigger();
        // Built in the same loop as the triggers, so a command added to the table is covered
        // without a change here.
        expected << formatting.slot;
    }
    item("Ombrel", "Ask Ombrel...")->trigger();
    item("Ombrel", "Document Commands...")->trigger();
    expected << "presentInlineCommandSelection" << "presentInlineCommandDocument";
    EXPECT_EQ(responder->received, expected);

    // "Find…" reaches the window's document area wherever the focus is; the text commands do not.
    elsewhere->setFocus();
    ASSERT_TRUE(waitUntil([&] { return elsewhere->hasFocus(); }));
    // Drops the commands from the first half, so the last comparison sees just what arrives while
    // the focus is elsewhere.
    responder->received.clear();
    item("Format", "Bold")->trigger();
    item("Edit", "Find…")->trigger();
    EXPECT_EQ(responder->received, QStringList({"showFind"}));
}

TEST_F(MainMenuTest, EditItemsActOnTheFocusedTextField) {
    launchWithMenu();
    QLineEdit field;
    // The steps below depend on each other: Cut needs the selection made by "Select All", and
    // Paste needs the text that Cut left on the clipboard.
    focusAlone(field);
    field.setText("menu text");
    item("Edit", "Select All")->trigger();
    EXPECT_EQ(field.selectedText(), "menu text");
    item("Edit", "Cut")->trigger();
    EXPECT_EQ(field.text(), "");
    item("Edit", "Paste")->trigger();
    EXPECT_EQ(field.text(), "menu text");
}

}  // namespace
}  // namespace ombrel::test

#include "MainMenuTest.moc"
