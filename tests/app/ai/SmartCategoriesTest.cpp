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
#include <QSignalSpy>
#include <QVBoxLayout>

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
