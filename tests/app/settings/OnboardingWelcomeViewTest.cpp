/*
 * Tests three stages of bringing a folder of notes into the app: the scan that lists Markdown
 * files, the dialog that reports them, and the welcome screen that starts both. The scan is
 * checked on a real tree under the private home and on made-up listers; the dialog is fed
 * hand-built results. The last test runs the whole path: a card click asks the scripted folder
 * panel, the scan runs, and a signal hands over the dialog. Folders enter the workspace's location
 * list only through a button or card that adds them, so its size is checked before and after.
 */
#include "app/settings/OnboardingWelcomeView.h"
#include "app/settings/SettingsWidgets.h"
#include "tests/app/settings/SettingsFixture.h"

#include <QFile>
#include <QPushButton>

namespace ombrel::test {
namespace {

using Entry = OnboardingWelcomeView::Entry;

class WelcomeTest : public SettingsTest {
protected:
    QString tree() const { return homePath() + "/tree"; }
    // Creates an empty file, which is enough because the scan goes by names. Parent folders are
    // made first, as QFile does not create them. A failed ASSERT here leaves only this helper, not
    // the calling test.
    void touch(const QString& relative) const {
        const QString path = tree() + u'/' + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QStringList scanNames(const QString& root) const {
        QStringList names;
        // Paths are made relative to the scanned root so that expectations do not depend on the
        // temporary home; the scan's order is kept.
        for (const QString& path : OnboardingWelcomeView::scanFolder(root)) names << QDir(root).relativeFilePath(path);
        return names;
    }
    // A result dialog for `count` files named n0.md … in `folder`.
    static ScanResult result(int count, const QString& folder = "/notes/Vault") {
        // The paths need not exist on disk, because the dialog works from this list alone.
        ScanResult r{QUuid::createUuid(), folder, {}};
        for (int i = 0; i < count; ++i) r.markdownFiles << folder + QStringLiteral("/n%1.md").arg(i);
        return r;
    }
    static int visibleCount(QWidget* root, const QString& name) {
        int n = 0;
        // isVisibleTo asks whether the widget would show if root did, so this also counts rows in
        // a dialog that was never shown.
        for (QWidget* w : root->findChildren<QWidget*>(name)) n += w->isVisibleTo(root);
        return n;
    }
};

TEST_F(WelcomeTest, TheScanCountsMarkdownFilesAndSkipsWhatItShould) {
    // The names pair up the rules: the extension is matched in any case (Notes.MD), .mkd and .txt
    // do not count, and skipped folder names are case-sensitive, so venv is left out while Venv is
    // kept.
    for (const char* name : {"Notes.MD", "a.markdown", "b.mdx", "c.mdown", "d.txt", "e.mkd", ".hidden.md",
                             "node_modules/x.md", ".git/x.md", "DerivedData/x.md", "venv/x.md", ".obsidian/x.md",
                             "Venv/kept.md", "sub/deep/y.md"}) {
        touch(name);
    }
    // Capitals sort before small letters, so Notes.MD leads the files. Folders are listed as Venv,
    // then sub, and the last listed is visited first, which puts sub/deep/y.md ahead of
    // Venv/kept.md.
    EXPECT_EQ(scanNames(tree()), (QStringList{"Notes.MD", "a.markdown", "b.mdx", "c.mdown", "sub/deep/y.md", "Venv/kept.md"}))
        << "listing order by name, files first, then the last-listed subfolder first";

    // A skipped name as the root finds nothing; a dot-named root is scanned, not its dot-named subfolders.
    EXPECT_TRUE(scanNames(tree() + "/node_modules").isEmpty());
    touch(".dotroot/n.md");
    touch(".dotroot/.inner/m.md");
    EXPECT_EQ(scanNames(tree() + "/.dotroot"), QStringList{"n.md"});

    // Links are never followed: a loop back to the root and a link to a folder count like files, by extension.
    ASSERT_TRUE(QFile::link(tree(), tree() + "/sub/loop"));
    // The first argument is the target and the second the link. This link points to a folder but
    // is named like a Markdown file, so it is listed as one entry and not entered.
    ASSERT_TRUE(QFile::link(tree() + "/sub", tree() + "/linked.md"));
    ASSERT_TRUE(QFile::link(tree() + "/missing", tree() + "/dangling.md"));
    const QStringList withLinks = scanNames(tree());
    EXPECT_EQ(withLinks.count("sub/deep/y.md"), 1);
    EXPECT_TRUE(withLinks.contains("linked.md"));
    EXPECT_TRUE(withLinks.contains("dangling.md"));
    // The six files from before plus linked.md and dangling.md. sub/loop has no Markdown
    // extension, and .dotroot is skipped below the root. Anything reached through a link would
    // carry a longer path and raise this total.
    EXPECT_EQ(withLinks.size(), 8);
}

TEST_F(WelcomeTest, TheScanStopsAtFiveThousandAndSkipsFoldersItCannotList) {
    // A lister standing in for the disk: tests run as root, who can read every folder.
    const auto lister = [](const QString& folder) -> std::optional<QList<Entry>> {
        // The flag in each entry marks a folder. The files around the folders show that a folder's
        // own files come out before its subfolders are visited.
        if (folder == "/r") return QList<Entry>{{"/r/a.md", false}, {"/r/big", true}, {"/r/locked", true}, {"/r/z.md", false}};
        // No value means the folder could not be listed, as opposed to an empty list for a folder
        // with nothing in it.
        if (folder == "/r/locked") return std::nullopt;
        if (folder == "/r/big") {
            QList<Entry> many;
            for (int i = 0; i < 5001; ++i) many.push_back({QStringLiteral("/r/big/%1.md").arg(i), false});
            return many;
        }
        return QList<Entry>{};
    };
    const QStringList found = OnboardingWelcomeView::scanFolder("/r", lister);
    // 5003 files are on offer: two in /r and 5001 in /r/big. The limit covers the whole scan, not
    // each folder, so 4998 of the big folder's files get in.
    EXPECT_EQ(found.size(), 5000);
    EXPECT_EQ(found.mid(0, 3), (QStringList{"/r/a.md", "/r/z.md", "/r/big/0.md"}));

    // The last-listed folder goes first, so here the unreadable one comes after a readable one; in
    // the lister above it came before. Neither order may end the scan or lose files already found.
    const auto small = [](const QString& folder) -> std::optional<QList<Entry>> {
        if (folder == "/r") return QList<Entry>{{"/r/locked", true}, {"/r/open", true}, {"/r/a.md", false}};
        if (folder == "/r/open") return QList<Entry>{{"/r/open/b.md", false}};
        return std::nullopt;
    };
    EXPECT_EQ(OnboardingWelcomeView::scanFolder("/r", small), (QStringList{"/r/a.md", "/r/open/b.md"}));
}

TEST_F(WelcomeTest, TheResultDialogWordsTheCountAndAddsOnlyOnRequest) {
    // At most six names are previewed and the rest are summed up: 7 - 6 = 1 more, 5000 - 6 = 4994
    // more. One file takes the singular wording.
    const struct {
        int count;
        QString found;
        int rows;
        QString more;
    } cases[] = {
        {1, "Found <b>1</b> Markdown file in <b>Vault</b>.", 1, ""},
        {6, "Found <b>6</b> Markdown files in <b>Vault</b>.", 6, ""},
        {7, "Found <b>7</b> Markdown files in <b>Vault</b>.", 6, "… and 1 more"},
        {5000, "Found <b>5000</b> Markdown files in <b>Vault</b>.", 6, "… and 4994 more"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        ScanResultSheet sheet(result(c.count), &workspace->locationList());
        EXPECT_EQ(child<QLabel>(&sheet, "foundText")->text(), c.found);
        EXPECT_EQ(visibleCount(&sheet, "previewName"), c.rows);
        auto* more = child<QLabel>(&sheet, "moreText");
        // A missing label and an empty expected text compare equal, so the cases with up to six
        // files pass without the label.
        EXPECT_EQ(more ? more->text() : QString(), c.more);
        EXPECT_TRUE(showsText(&sheet, "Add this folder to Ombrel? You can remove it anytime from the sidebar."));
        EXPECT_EQ(sheet.width(), 380);
        if (c.count == 7) {
            sheet.show();
            saveScreenshot(&sheet, "welcome-scan-result-7");
        }
    }
    // The folder name is text, never markup.
    ScanResultSheet escaped(result(2, "/x/<i>A & B"), &workspace->locationList());
    // The label's own text uses bold tags, so the folder name, the last part of the path, has to
    // be escaped before it is put in.
    EXPECT_EQ(child<QLabel>(&escaped, "foundText")->text(),
              "Found <b>2</b> Markdown files in <b>&lt;i&gt;A &amp; B</b>.");

    // No files: its own text, and the folder can still be added; Cancel adds nothing.
    const QString empty = homePath() + "/node_modules";
    QDir().mkpath(empty);
    {
        ScanResultSheet none(result(0, empty), &workspace->locationList());
        EXPECT_EQ(child<QLabel>(&none, "noFilesText")->text(),
                  "No Markdown files found in node_modules. You can still add this folder and create new notes inside it.");
        // The same dialog object is used again after Cancel; it lives on the stack and its buttons
        // still answer.
        button(&none, "Cancel")->click();
        EXPECT_TRUE(workspace->locationList().locations().isEmpty());
        // button() returns a QAbstractButton, which has no isDefault(), so the state is read
        // through the Qt property.
        EXPECT_TRUE(button(&none, "Add Folder")->property("default").toBool());
        button(&none, "Add Folder")->click();
        ASSERT_EQ(workspace->locationList().locations().size(), 1);
    }
}

TEST_F(WelcomeTest, TheScreenOffersItsCardsAndTheScanOpensANewDialogEachTime) {
    QWidget window;
    window.resize(280, 640);
    auto* view = new OnboardingWelcomeView(settingsServices(), &window);
    // The window has no layout, so the view is sized by hand to the narrow width of a sidebar.
    view->setGeometry(window.rect());
    window.show();
    QCoreApplication::processEvents();
    const auto texts = [] {
        QFile file(QStringLiteral(OMBREL_SOURCE_DIR "/tests/fixtures/settings/onboarding-texts.txt"));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        const QString all = QString::fromUtf8(file.readAll());
        // 16 is the length of the section header with its line break. Everything after it is
        // taken, so this section has to stay the last one in the fixture.
        return all.mid(all.indexOf("[welcomeScreen]\n") + 16).trimmed().split('\n');
    }();
    for (const QString& text : texts) EXPECT_TRUE(showsText(view, text)) << text.toStdString();
    QStringList cards;
    for (auto* card : view->findChildren<OptionCard*>()) {
        // Builds each card as a line in the fixture's format, so the comparison below covers the
        // cards' order and number as well as their texts.
        cards << QStringList{"welcomeScreen", card->symbol(), card->title(), card->subtitle(), card->isRecommended() ? "1" : "0"}.join('|');
    }
    QFile cardFile(QStringLiteral(OMBREL_SOURCE_DIR "/tests/fixtures/settings/onboarding-cards.txt"));
    ASSERT_TRUE(cardFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(cards, QString::fromUtf8(cardFile.readAll()).split('\n').filter(QRegularExpression("^welcomeScreen\\|")));
    EXPECT_TRUE(button(view, "Skip for now — start with a blank note →"));
    saveScreenshot(&window, "welcome-screen-sidebar");

    for (int i = 0; i < 7; ++i) touch(QStringLiteral("note%1.md").arg(i));
    QList<QUuid> ids;
    // Both rounds scan the same folder, to show that a repeated scan gives a new result with its
    // own id.
    for (int round = 0; round < 2; ++round) {
        panel->answers = {tree()};
        QDialog* shown = nullptr;
        QObject::connect(view, &OnboardingWelcomeView::scanResultShown, view, [&](QDialog* d) { shown = d; });
        view->cards().first()->click();
        EXPECT_EQ(panel->requests.last().prompt, "Scan");
        EXPECT_EQ(panel->requests.last().message, "Pick a folder. Ombrel will count the Markdown files inside before adding it.");
        // The scan's answer comes after the click, so the event loop has to run until the signal
        // has delivered the dialog.
        ASSERT_TRUE(waitUntil([&] { return shown != nullptr; }, 10000));
        for (QAbstractButton* card : view->cards()) EXPECT_TRUE(card->isEnabled());
        // The signal carries a plain QDialog; the cast relies on the view emitting it with a
        // ScanResultSheet.
        auto* sheet = static_cast<ScanResultSheet*>(shown);
        EXPECT_EQ(sheet->result().markdownFiles.size(), 7);
        EXPECT_TRUE(workspace->locationList().locations().isEmpty()) << "nothing is added by the scan";
        ids << sheet->result().id;
        sheet->reject();
    }
    EXPECT_NE(ids[0], ids[1]);

    // The other ways in.
    panel->answers = {std::nullopt};
    // An answer without a value stands for a cancelled panel, after which no scan may start.
    view->cards().first()->click();
    EXPECT_FALSE(view->isScanning());
    const QString fresh = homePath() + "/fresh";
    QDir().mkpath(fresh);
    panel->answers = {fresh};
    // The second card adds the chosen folder directly, with no scan dialog between. The list was
    // still empty before, so one entry is this folder.
    view->cards().at(1)->click();
    EXPECT_TRUE(panel->requests.last().canCreateFolders);
    ASSERT_EQ(workspace->locationList().locations().size(), 1);
    panel->answers = {tree() + "/note0.md"};
    view->cards().at(2)->click();
    EXPECT_EQ(panel->fileRequests, 1);
    ASSERT_EQ(workspace->documentTabs().openDocuments().size(), 1);
    button(view, "Skip for now — start with a blank note →")->click();
    // The file opened through the third card plus the blank note from skipping.
    EXPECT_EQ(workspace->documentTabs().openDocuments().size(), 2);
}

}  // namespace
}  // namespace ombrel::test
