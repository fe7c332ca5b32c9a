// The Smart Categories model and panel over two real vault indexes: counts summed in declaration order, expanded
// notes newest first across vaults, manual set and clear on the listed note's own vault, refreshes that follow
// the index, the context menu, the names, visibility and screenshots.
#include "app/ai/SmartCategoriesPanel.h"
#include "app/ai/SmartCategoriesViewModel.h"
#include "app/ui/Theme.h"
#include "tests/app/ai/AiFixture.h"
#include "tests/app/support/EventTurns.h"
#include "tests/app/support/MenuChoice.h"

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QWindow>

namespace ombrel::test {
namespace {

using VM = SmartCategoriesViewModel;

class SmartCategoriesTest : public AiTest {
protected:
    SmartCategoriesTest() {
        Theme::applyAppearance(false);
        enable();
        // A: idea x2, todo x5; B: idea x1 and a category text no version knows.
        a.write("a-idea-old.md", "old idea", 300);
        a.write("a-idea-new.md", "new idea", 10);
        for (int i = 0; i < 5; ++i) a.write("task" + std::to_string(i) + ".md", "- [ ] task", 100 + i);
        b.write("b-idea.md", "b idea", 50);
        b.write("b-bogus.md", "b bogus", 60);
        a.pass();
        b.pass();
        set(a, "a-idea-old.md", "idea");
        set(a, "a-idea-new.md", "idea");
        for (int i = 0; i < 5; ++i) set(a, "task" + std::to_string(i) + ".md", "todo");
        set(b, "b-idea.md", "idea");
        set(b, "b-bogus.md", "bogus");
    }
    ~SmartCategoriesTest() override { Theme::applyAppearance(false); }

    static void set(const AiVault& v, const std::string& path, const std::string& category) {
        const IndexedFile file = v.index->fileAtPath(path).value();
        v.index->write([&](VaultStores& s) { s.categories().setCategory(file.id, category, 0.9, file.contentHash, false); });
    }
    static std::vector<std::string> summary(const VM& m) {
        std::vector<std::string> out;
        for (const VM::Row& row : m.rows()) {
            std::string line = std::string(displayName(row.category)) + " " + std::to_string(row.count);
            for (const VM::ListedNote& note : row.files) line += " " + note.file.filename;
            out.push_back(line);
        }
        return out;
    }
    const VM::ListedNote& listed(NoteCategory category, const std::string& filename) const {
        for (const VM::Row& row : model.rows())
            if (row.category == category)
                for (const VM::ListedNote& note : row.files)
                    if (note.file.filename == filename) return note;
        throw std::runtime_error("not listed: " + filename);
    }

    AiVault a;
    AiVault b;
    qint64 revision = 1;
    VM model{[this] { return std::vector{a.index, b.index}; }, [this] { return revision; }};
};

TEST_F(SmartCategoriesTest, RowsSumTheVaultsAndExpandedCategoriesListNewestFirst) {
    model.refresh();
    EXPECT_EQ(summary(model), (std::vector<std::string>{"Ideas 3", "Tasks 5"})) << "declaration order, bogus ignored";

    model.toggleExpanded(NoteCategory::idea);
    EXPECT_EQ(summary(model), (std::vector<std::string>{"Ideas 3 a-idea-new b-idea a-idea-old", "Tasks 5"}));
    EXPECT_EQ(listed(NoteCategory::idea, "b-idea").vaultRoot, b.qroot());
    model.toggleExpanded(NoteCategory::idea);
    EXPECT_EQ(summary(model), (std::vector<std::string>{"Ideas 3", "Tasks 5"}));

    // Expanding again reads again.
    b.write("b-idea2.md", "another", 20);
    b.pass();
    set(b, "b-idea2.md", "idea");
    model.toggleExpanded(NoteCategory::idea);
    EXPECT_EQ(summary(model).front(), "Ideas 3 a-idea-new b-idea2 b-idea a-idea-old") << "the count waits for a tick";
    model.refresh();
    EXPECT_EQ(summary(model), (std::vector<std::string>{"Ideas 4 a-idea-new b-idea2 b-idea a-idea-old", "Tasks 5"}));

    // A manual category on the listed note's own vault; Ideas stays expanded.
    const VM::ListedNote moved = listed(NoteCategory::idea, "b-idea");
    model.setCategory(moved.vaultRoot, moved.file.id, NoteCategory::project);
    EXPECT_EQ(summary(model),
              (std::vector<std::string>{"Ideas 3 a-idea-new b-idea2 a-idea-old", "Projects 1", "Tasks 5"}));
    const std::optional<FileCategory> row = b.category("b-idea.md");
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->isManual);
    EXPECT_DOUBLE_EQ(row->confidence, 1.0);
    EXPECT_EQ(row->contentHash, b.index->fileAtPath("b-idea.md")->contentHash);
    EXPECT_EQ(a.category("a-idea-new.md")->category, "idea") << "the same file id in the other vault is untouched";

    // Clearing removes it; an automatic pass later gives it a category again.
    model.toggleExpanded(NoteCategory::project);
    const VM::ListedNote project = listed(NoteCategory::project, "b-idea");
    model.clearCategory(project.vaultRoot, project.file.id);
    EXPECT_EQ(summary(model), (std::vector<std::string>{"Ideas 3 a-idea-new b-idea2 a-idea-old", "Tasks 5"}));
    AutoCategorizer categorizer(preferences, network, endpoint, recorder());
    enqueue(categoryReply("journal"));
    categorizer.categorizeAll(b.index, QString::fromLatin1(FakeMessagesServer::kTestKey));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !categorizer.isRunning(); }, 15000));
    EXPECT_EQ(b.category("b-idea.md")->category, "journal");
}

TEST_F(SmartCategoriesTest, RefreshRebuildsOnlyForANewRevisionOrChangedCounts) {
    model.refresh();
    model.toggleExpanded(NoteCategory::idea);
    QSignalSpy rebuilt(&model, &VM::rowsChanged);
    model.refresh();
    model.refresh();
    EXPECT_EQ(rebuilt.count(), 0) << "an idle panel does not redraw";

    // An indexing pass (the revision moves) that changed a listed note: the list stays expanded and current.
    a.write("a-idea-old.md", "old idea, edited", 1);
    a.pass();
    ++revision;
    model.refresh();
    EXPECT_EQ(rebuilt.count(), 1);
    EXPECT_EQ(summary(model).front(), "Ideas 3 a-idea-old a-idea-new b-idea");

    // Counts changed without a pass (a categoriser's write).
    set(a, "task0.md", "archive");
    model.refresh();
    EXPECT_EQ(rebuilt.count(), 2);
    EXPECT_EQ(summary(model).back(), "Archive 1");
}

TEST_F(SmartCategoriesTest, NamesMenuAndVisibility) {
    struct Case {
        const char* in;
        const char* out;
    } names[] = {{"x.markdown", "x"}, {"x.MD", "x"}, {"x.md.md", "x.md"}, {"x.txt", "x.txt"}, {"x", "x"},
                 {"notes.mdx", "notes"}, {"a.mkdn", "a"}, {".md", ""}};
    for (const Case& c : names) EXPECT_EQ(SmartCategoriesPanel::displayName(c.in), c.out) << c.in;

    QStringList opened;
    SmartCategoriesPanel panel(model, preferences, [&](const QString& root, std::int64_t id) {
        opened << root + ":" + QString::number(id);
    });
    panel.resize(260, 400);
    model.refresh();
    panel.show();
    EXPECT_TRUE(panel.isVisible());
    EXPECT_EQ(panel.categoryLines().size(), 2);

    model.toggleExpanded(NoteCategory::idea);
    ASSERT_EQ(panel.noteLists().size(), 1);
    CategoryNoteList* list = panel.noteLists().first();
    EXPECT_EQ(list->model()->rowCount(), 3);
    emit list->clicked(list->model()->index(1, 0));
    EXPECT_EQ(opened, QStringList{b.qroot() + ":" + QString::number(b.id("b-idea.md"))});

    std::unique_ptr<QMenu> menu(panel.makeNoteMenu(NoteCategory::project, list->note(0), nullptr));
    QStringList texts;
    for (QAction* action : menu->actions()) texts << (action->text().isEmpty() ? "-" : action->text());
    EXPECT_EQ(texts, (QStringList{"Set category", "Ideas", "Projects  \u2713", "Journal", "Research", "Reference",
                                  "Tasks", "Archive", "Other", "-", "Clear category"}));
    menu->actions().at(5)->trigger();  // Reference
    ASSERT_TRUE(waitForEventsPostedSoFar());  // the choice runs once the menu has closed
    EXPECT_EQ(a.category("a-idea-new.md")->category, "reference");

    // Hidden with the feature off (at once) or without rows; it then takes no space.
    enable(false);
    EXPECT_FALSE(panel.isVisible());
    enable(true);
    EXPECT_TRUE(panel.isVisible());
    VM empty{[] { return std::vector<std::shared_ptr<VaultIndex>>(); }, [] { return qint64(0); }};
    SmartCategoriesPanel nothing(empty, preferences, {});
    empty.refresh();
    EXPECT_TRUE(nothing.isHidden());
}

// The list of notes the panel shows under `category`, when it shows one.
CategoryNoteList* listOf(const SmartCategoriesPanel& panel, NoteCategory category) {
    for (CategoryNoteList* list : panel.noteLists())
        if (list->category() == category) return list;
    return nullptr;
}

// Choosing a category rebuilds the lists, the one whose menu it was chosen from too: note after note, by keys and
// by a click, each lands in its new category, and the menu outlives the key or click that chose.
TEST_F(SmartCategoriesTest, NotesMovedOneAfterAnotherFromTheirMenusLandInTheirNewCategory) {
    SmartCategoriesPanel panel(model, preferences, {});
    panel.resize(260, 400);
    model.refresh();
    model.toggleExpanded(NoteCategory::idea);
    model.toggleExpanded(NoteCategory::project);  // listed once it has notes
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));

    using By = MenuChoiceBy;
    for (const By by : {By::keys, By::click, By::keys}) {
        SCOPED_TRACE(by == By::keys ? "keys" : "click");
        ASSERT_TRUE(waitForEventsPostedSoFar());  // the rebuilt sections are laid out
        CategoryNoteList* ideas = listOf(panel, NoteCategory::idea);
        ASSERT_TRUE(ideas);
        const VM::ListedNote note = ideas->note(0);
        // A right-click on the note's line, delivered through the window as the desktop sends it.
        QMenu* menu = openRowMenu(panel, *ideas, 0);
        ASSERT_TRUE(menu);
        QAction* projects = menuItem(*menu, "Projects");
        ASSERT_TRUE(projects);
        // Qt goes on with the menu once it has announced the choice, in code no sanitizer watches: a menu that went
        // with the list the choice rebuilds would be written to after it was freed (glibc then aborts most runs).
        EXPECT_TRUE(chooseInMenu(*menu, *projects, by)) << "the choice deleted the menu inside its own key or click";
        const auto lists = [&](NoteCategory category) {
            CategoryNoteList* list = listOf(panel, category);
            if (!list) return false;
            for (int row = 0; row < list->model()->rowCount(); ++row)
                if (list->note(row) == note) return true;
            return false;
        };
        ASSERT_TRUE(QTest::qWaitFor([&] { return lists(NoteCategory::project) && !lists(NoteCategory::idea); }, 5000))
            << note.file.filename;
        EXPECT_FALSE(QApplication::activePopupWidget());
        const AiVault& vault = note.vaultRoot == a.qroot() ? a : b;
        EXPECT_EQ(vault.category(note.file.path)->category, "project") << note.file.filename;
    }
    EXPECT_EQ(summary(model),
              (std::vector<std::string>{"Projects 3 a-idea-new b-idea a-idea-old", "Tasks 5"}));
    EXPECT_FALSE(listOf(panel, NoteCategory::idea)) << "Ideas went with its last note";
}

// A press or a release of the left button at `at` in `window`, as the desktop delivers it: to the widget under it,
// or to the one the press began on.
void sendButton(QWidget& window, QEvent::Type type, QPoint at) {
    QMouseEvent event(type, at, window.mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QGuiApplication::sendEvent(window.windowHandle(), &event);
}

// A categoriser's pass writes batch after batch while the panel is open in the sidebar, and the panel's poll reads
// each: the panel keeps its lines and lists (the same widgets, at the same places, a list at its scroll, the
// expanded ones expanded) and is never measured without them, and a click acts on the line or note under the
// pointer, also one right after a batch or with a batch between its press and its release.
TEST_F(SmartCategoriesTest, APassWritingBatchesLeavesThePanelInPlace) {
    // Tasks long enough to scroll; notes for the pass, older than every listed one, so that they join a list at
    // its end.
    for (int i = 5; i < 15; ++i) a.write("task" + std::to_string(i) + ".md", "- [ ] task", 100 + i);
    for (int i = 0; i < 5; ++i) a.write("later" + std::to_string(i) + ".md", "later", 1000 + i);
    a.pass();
    ++revision;
    for (int i = 5; i < 15; ++i) set(a, "task" + std::to_string(i) + ".md", "todo");
    // Stands in for the vault categoriser: a batch's categories are written as a pass writes them, then the poll.
    const auto batch = [this](std::initializer_list<std::pair<std::string, std::string>> notes) {
        for (const auto& [path, category] : notes) set(a, path, category);
        model.refresh();
    };

    QWidget sidebar;
    auto* box = new QVBoxLayout(&sidebar);
    box->setContentsMargins(0, 0, 0, 0);
    QStringList opened;
    auto* panel = new SmartCategoriesPanel(model, preferences, [&](const QString& root, std::int64_t id) {
        opened << root + ":" + QString::number(id);
    });
    box->addWidget(panel);
    box->addStretch(1);
    sidebar.resize(260, 700);
    model.refresh();
    model.toggleExpanded(NoteCategory::idea);
    model.toggleExpanded(NoteCategory::todo);
    sidebar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sidebar));
    ASSERT_TRUE(waitForEventsPostedSoFar());
    CategoryNoteList* tasks = listOf(*panel, NoteCategory::todo);
    ASSERT_TRUE(tasks);
    ASSERT_EQ(tasks->model()->rowCount(), 15);
    tasks->verticalScrollBar()->setValue(2 * CategoryNoteList::kRowHeight + 5);
    const int scrolled = tasks->verticalScrollBar()->value();
    ASSERT_GT(scrolled, 0);

    // Where each widget stands in the sidebar.
    struct Placed {
        QPointer<QWidget> widget;
        QRect where;
    };
    const auto placed = [&] {
        std::vector<Placed> all;
        for (QWidget* widget : panel->findChildren<QWidget*>())
            if (qobject_cast<CategoryLineButton*>(widget) || qobject_cast<CategoryNoteList*>(widget))
                all.push_back({widget, QRect(widget->mapTo(&sidebar, QPoint()), widget->size())});
        return all;
    };
    // The sidebar position of `row` of the list shown for `category`.
    const auto rowAt = [&](NoteCategory category, int row) {
        CategoryNoteList* list = listOf(*panel, category);
        return list->viewport()->mapTo(&sidebar, list->visualRect(list->model()->index(row, 0)).center());
    };
    const auto idOf = [&](NoteCategory category, int row) {
        const VM::ListedNote& note = listOf(*panel, category)->note(row);
        return note.vaultRoot + ":" + QString::number(note.file.id);
    };
    const std::vector<Placed> before = placed();
    ASSERT_EQ(before.size(), 4u) << "two lines, two lists";

    for (const auto& notes : {std::initializer_list<std::pair<std::string, std::string>>{{"later0.md", "todo"},
                                                                                         {"later1.md", "todo"}},
                              {{"later2.md", "archive"}, {"later3.md", "todo"}},
                              {{"later4.md", "archive"}}}) {
        SCOPED_TRACE(notes.begin()->first);
        const int height = panel->sizeHint().height();
        batch(notes);
        // At once, before the window takes another event: nothing was taken away, not even for a turn.
        EXPECT_GE(panel->sizeHint().height(), height);
        for (const Placed& p : before) {
            ASSERT_TRUE(p.widget) << "made again";
            EXPECT_TRUE(p.widget->isVisibleTo(&sidebar));
        }
        ASSERT_TRUE(waitForEventsPostedSoFar());
        for (const Placed& p : before)
            EXPECT_EQ(QRect(p.widget->mapTo(&sidebar, QPoint()), p.widget->size()), p.where);
        EXPECT_EQ(tasks->verticalScrollBar()->value(), scrolled);
        EXPECT_TRUE(model.isExpanded(NoteCategory::idea) && model.isExpanded(NoteCategory::todo));
    }
    EXPECT_EQ(summary(model).back(), "Archive 2");
    EXPECT_EQ(tasks->model()->rowCount(), 18);

    // A click right after a batch, before the window took another event.
    const QString secondIdea = idOf(NoteCategory::idea, 1);
    batch({{"later3.md", "archive"}});
    sendButton(sidebar, QEvent::MouseButtonPress, rowAt(NoteCategory::idea, 1));
    sendButton(sidebar, QEvent::MouseButtonRelease, rowAt(NoteCategory::idea, 1));
    EXPECT_EQ(opened, QStringList{secondIdea});

    // A batch between a click's press and its release.
    const QPoint task = rowAt(NoteCategory::todo, 4);
    const QString fifthTask = idOf(NoteCategory::todo, 4);
    sendButton(sidebar, QEvent::MouseButtonPress, task);
    batch({{"later2.md", "todo"}});
    sendButton(sidebar, QEvent::MouseButtonRelease, task);
    EXPECT_EQ(opened, (QStringList{secondIdea, fifthTask}));
    const QList<CategoryLineButton*> lines = panel->categoryLines();
    const auto ideas = *std::find_if(lines.begin(), lines.end(), [](const CategoryLineButton* line) {
        return line->category() == NoteCategory::idea;
    });
    const QPoint line = ideas->mapTo(&sidebar, ideas->rect().center());
    sendButton(sidebar, QEvent::MouseButtonPress, line);
    batch({{"later1.md", "archive"}});
    sendButton(sidebar, QEvent::MouseButtonRelease, line);
    EXPECT_FALSE(model.isExpanded(NoteCategory::idea)) << "the click on the Ideas line folded it";
}

TEST_F(SmartCategoriesTest, Screenshots) {
    QWidget sidebar;
    sidebar.setAutoFillBackground(true);
    auto* box = new QVBoxLayout(&sidebar);
    box->setContentsMargins(0, 0, 0, 0);
    auto* panel = new SmartCategoriesPanel(model, preferences, {}, &sidebar);
    box->addWidget(panel);
    box->addStretch(1);
    model.refresh();
    model.toggleExpanded(NoteCategory::idea);
    sidebar.show();
    ASSERT_TRUE(waitForEventsPostedSoFar());  // the layout and the new palette are applied
    sidebar.resize(260, panel->sizeHint().height() + 20);
    QDir().mkpath(OMBREL_SCREENSHOT_DIR);
    for (const bool dark : {false, true}) {
        Theme::applyAppearance(dark);
        QPalette p = sidebar.palette();
        p.setColor(QPalette::Window, Theme::color(Theme::Color::themeSidebar));
        sidebar.setPalette(p);
        ASSERT_TRUE(waitForEventsPostedSoFar());  // the layout and the new palette are applied
        EXPECT_TRUE(sidebar.grab().save(QStringLiteral(OMBREL_SCREENSHOT_DIR "/smart-categories-%1.png")
                                            .arg(dark ? "dark" : "light")));
    }
}

}  // namespace
}  // namespace ombrel::test
