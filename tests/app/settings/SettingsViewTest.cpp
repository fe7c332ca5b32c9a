/*
 * Checks the settings window tab by tab: what each control shows, what using it writes, and how it
 * reacts when its source changes elsewhere. A test prepares preferences, keys, host folders or
 * fakes, opens a view on the services from the fixture, operates the real widgets found by object
 * name or text, and compares the outcome in the preferences, on disk, on the clipboard or in the
 * fakes. Widgets are mostly looked up again through `view->page()` after a change, since a page
 * may have been rebuilt and old ones may linger hidden. Switching tabs or reopening the window is
 * how the tests make it read outside state again.
 */
#include "app/platform/LoginItem.h"
#include "app/platform/Preferences.h"
#include "app/settings/SettingsView.h"
#include "core/sys/DiagnosticLog.h"
#include "tests/app/settings/SettingsFixture.h"

#include <nlohmann/json.hpp>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QSlider>
#include <QTabBar>

namespace ombrel::test {
namespace {

using Host = MCPIntegration::Host;
using State = VaultCategorizer::State;

// Opens views on the fixture's services and reads the parts the tests compare. The readers look
// widgets up by object name on the page now shown, so the tab in question has to be selected
// first.
class SettingsViewTest : public SettingsTest {
protected:
    // Runs the pending events after showing, so that layout and queued updates are done before a
    // test looks. Objects the services point to must outlive the returned view.
    std::unique_ptr<SettingsView> open(SettingsServices s) {
        auto view = std::make_unique<SettingsView>(std::move(s));
        view->present();
        QCoreApplication::processEvents();
        return view;
    }
    std::unique_ptr<SettingsView> open() { return open(settingsServices()); }

    // Empty means that no note is shown, whether the label is missing or hidden. Visibility is
    // tested again because `child` falls back to a hidden widget when it finds no visible one.
    static QString categorizeNote(SettingsView& view) {
        auto* note = child<QLabel>(view.page(), "categorizeNote");
        return note && note->isVisibleTo(view.page()) ? note->text() : QString();
    }
    static QWidget* hostRow(SettingsView& view, Host host) {
        return child(view.page(), "hostRow:" + MCPIntegration::rawValue(host));
    }
    static QString subtitleOf(QWidget* row) { return child<QLabel>(row, "subtitle")->text(); }
    // Gives an empty string for a row without a button, so a comparison fails instead of crashing;
    // `subtitleOf` has no such guard and needs the label to exist.
    static QString hostButtonOf(QWidget* row) {
        auto* b = child<QAbstractButton>(row, "hostButton");
        return b ? b->text() : QString();
    }
    static QString symbolOf(QWidget* row) {
        for (QLabel* label : row->findChildren<QLabel*>()) {
            // The symbol is read from the object name, since the label itself may hold just a
            // picture. The prefix has 7 characters: "symbol:circle.dashed" gives "circle.dashed".
            if (label->objectName().startsWith("symbol:")) return label->objectName().mid(7);
        }
        return {};
    }
};

TEST_F(SettingsViewTest, TheWindowIsASingleNonModalTopLevelThatKeepsItsTabAndFitsTheShownTab) {
    auto view = open();
    EXPECT_EQ(view->parentWidget(), nullptr);
    EXPECT_FALSE(view->isModal());
    EXPECT_EQ(view->tabBar()->count(), 3);
    EXPECT_EQ(view->tabBar()->tabText(0), "General");
    EXPECT_EQ(view->tabBar()->tabText(1), "MCP");
    EXPECT_EQ(view->tabBar()->tabText(2), "About");
    EXPECT_EQ(view->currentTab(), SettingsView::Tab::general);

    QMap<int, int> heights;
    for (int tab : {0, 1, 2}) {
        view->tabBar()->setCurrentIndex(tab);
        // The window takes its new height through the layout, so the events have to run before it
        // is measured.
        QCoreApplication::processEvents();
        EXPECT_EQ(view->width(), SettingsView::kWidth);
        heights[tab] = view->height();
    }
    // The width stays fixed while the height follows the content, so neighbouring tabs must differ
    // in height.
    EXPECT_NE(heights[0], heights[1]);
    EXPECT_NE(heights[1], heights[2]);

    view->close();
    view->present();
    // The loop above ended on index 2, which is the About tab.
    EXPECT_EQ(view->currentTab(), SettingsView::Tab::about) << "a reopened window shows its last tab";
    // `findChildren` does not include the widget it starts from, so the page itself is tried as
    // well.
    EXPECT_TRUE(child(view->page(), "aboutTab") || view->page()->objectName() == "aboutTab");
}

TEST_F(SettingsViewTest, GeneralTabReadsAndWritesThePreferences) {
    auto view = open();
    QWidget* page = view->page();
    auto* appearance = child<QComboBox>(page, "appearance");
    auto* onLaunch = child<QComboBox>(page, "onLaunch");
    auto* slider = child<QSlider>(page, "fontSize");
    auto* smart = child<QCheckBox>(page, "smartCategories");
    EXPECT_EQ(appearance->currentText(), "System");
    EXPECT_EQ(onLaunch->currentText(), "Open last file");
    // These are the values shown when nothing is stored yet; the check further down makes sure
    // that showing them did not store them.
    EXPECT_EQ(slider->value(), 16);
    EXPECT_EQ(child<QLabel>(page, "fontSizeValue")->text(), "16");
    EXPECT_EQ(slider->minimum(), 12);
    EXPECT_EQ(slider->maximum(), 24);
    EXPECT_FALSE(child<QCheckBox>(page, "launchAtLogin")->isChecked());
    EXPECT_FALSE(smart->isChecked());
    EXPECT_FALSE(button(page, "Categorize my vault now")->isEnabled());
    EXPECT_TRUE(child(page, "newScratchpadRecorder"));
    EXPECT_TRUE(showsText(page, "When on, Ombrel classifies each note as Idea, Project, Journal, Research, Reference, "
                                "Task, or Archive. Uses your Anthropic key (~$0.001 per note). Categories are stored "
                                "locally and never sent anywhere else."));
    EXPECT_FALSE(preferences->contains("editorFontSize")) << "showing the window writes nothing";

    appearance->setCurrentIndex(2);
    // Setting the index in code does not emit `activated`, which Qt keeps for a choice made by the
    // user. The test emits it by hand to stand for that choice.
    emit appearance->activated(2);
    EXPECT_EQ(preferences->text("themePreference"), "dark");
    onLaunch->setCurrentIndex(1);
    emit onLaunch->activated(1);
    EXPECT_EQ(preferences->text("launchBehavior"), "newDocument");
    // No extra signal is needed here: a slider emits `valueChanged` for changes made in code too,
    // and so does a check box with `toggled`.
    slider->setValue(21);
    EXPECT_EQ(preferences->text("editorFontSize"), "21");
    EXPECT_EQ(child<QLabel>(page, "fontSizeValue")->text(), "21");
    smart->setChecked(true);
    EXPECT_TRUE(preferences->boolValue("ombrel.smartCategories.enabled.v1"));
    EXPECT_TRUE(button(view->page(), "Categorize my vault now")->isEnabled());

    // A size written elsewhere shows at once, truncated; reopening reads every value again.
    preferences->setText("editorFontSize", "13.7");
    EXPECT_EQ(child<QLabel>(view->page(), "fontSizeValue")->text(), "13");
    EXPECT_EQ(child<QSlider>(view->page(), "fontSize")->value(), 13);
    // Moving the slider to 13 could write "13" back and lose the fraction, so the stored text must
    // be unchanged.
    EXPECT_EQ(preferences->text("editorFontSize"), "13.7") << "reading is no change";
    view->close();
    view->present();
    EXPECT_EQ(child<QComboBox>(view->page(), "appearance")->currentText(), "Dark");
    EXPECT_EQ(child<QComboBox>(view->page(), "onLaunch")->currentText(), "Create new document");
    EXPECT_EQ(child<QLabel>(view->page(), "fontSizeValue")->text(), "13");
}

TEST_F(SettingsViewTest, LaunchAtLoginWritesTheAutostartEntryAndARefusalFlipsBackOnce) {
    // Uses the real login item, whose entry file belongs under the private HOME. It is declared
    // before the view and therefore destroyed after it.
    XdgAutostartLoginItem real(QStringLiteral("/usr/bin/ombrel"));
    SettingsServices s = settingsServices();
    s.loginItem = &real;
    auto view = open(s);
    auto* login = child<QCheckBox>(view->page(), "launchAtLogin");
    login->setChecked(true);
    EXPECT_TRUE(QFileInfo::exists(XdgAutostartLoginItem::entryPath()));
    login->setChecked(false);
    EXPECT_FALSE(QFileInfo::exists(XdgAutostartLoginItem::entryPath()));
    // The status is read each time the window shows.
    ASSERT_FALSE(real.registerItem());
    view->close();
    view->present();
    EXPECT_TRUE(child<QCheckBox>(view->page(), "launchAtLogin")->isChecked());

    // A refusing system: the switch shows the real status, with one attempt and no message.
    loginItem.refuse = true;
    auto refusing = open();
    auto* box = child<QCheckBox>(refusing->page(), "launchAtLogin");
    // The handler tries to register, is refused and sets the box back. That second toggle must not
    // start another attempt, which is why exactly one call is expected.
    box->setChecked(true);
    EXPECT_FALSE(box->isChecked());
    EXPECT_EQ(loginItem.registerCalls, 1);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(SettingsViewTest, CategorizeRowFollowsTheCategoriser) {
    // Set before the window opens, because the button is disabled while the preference is off and
    // a click on it would do nothing.
    preferences->setBool("ombrel.smartCategories.enabled.v1", true);
    auto view = open();
    button(view->page(), "Categorize my vault now")->click();
    // The three things a pass needs are supplied one at a time: first there is no key, then a key
    // but no vault, then both. Each click shows the next obstacle, and the last one starts the
    // pass.
    ASSERT_TRUE(waitUntil([&] { return categorizeNote(*view) == SettingsView::kNoKeyText; }));
    EXPECT_EQ(child<QLabel>(view->page(), "categorizeNote")->palette().color(QPalette::WindowText), QColor(255, 59, 48));

    storeKey();
    button(view->page(), "Categorize my vault now")->click();
    ASSERT_TRUE(waitUntil([&] { return categorizeNote(*view) == SettingsView::kNoVaultText; }));
    EXPECT_TRUE(categorizer.passes.isEmpty());

    ASSERT_TRUE(workspace->locationList().addLocation(FilePath::fromPath(notesFolder)));
    // The vault turns up some time after the location was added, so a click made at once might
    // still find none.
    ASSERT_TRUE(waitUntil([&] { return !workspace->locationList().vaultsInSidebarOrder().empty(); }));
    button(view->page(), "Categorize my vault now")->click();
    ASSERT_TRUE(waitUntil([&] { return categorizer.passes.size() == 1; }));
    EXPECT_EQ(categorizer.passes[0].vaults, 1u);
    // The stored key reaches the categoriser unchanged.
    EXPECT_EQ(categorizer.passes[0].key, FakeMessagesServer::kTestKey);

    // Includes 3 of 3: a pass that has handled every note still counts as running until the state
    // says completed, so the button stays away.
    for (int p = 0; p <= 3; ++p) {
        categorizer.set(State::running(p, 3));
        EXPECT_EQ(child<QLabel>(view->page(), "categorizeCount")->text(), QString("%1 / 3").arg(p));
        // `button` finds visible buttons alone, so null covers both a hidden and a removed one.
        EXPECT_FALSE(button(view->page(), "Categorize my vault now")) << "no button while running";
        if (p == 1) saveScreenshot(view.get(), "settings-general-running-light");
    }
    const struct {
        State state;
        QString note;
    } ends[] = {
        {State::completed(3), "✓ Classified 3 notes"},
        {State::completed(1), "✓ Classified 1 note"},
        {State::completed(0), ""},
    };
    for (const auto& end : ends) {
        categorizer.set(end.state);
        EXPECT_EQ(categorizeNote(*view), end.note);
        EXPECT_TRUE(button(view->page(), "Categorize my vault now"));
    }
    // The run outlives the window: its last state shows again when it reopens.
    categorizer.set(State::completed(7));
    view->close();
    // A second view on the same categoriser, which never saw the state change, so it has to read
    // the state when it opens.
    auto again = open();
    EXPECT_EQ(categorizeNote(*again), "✓ Classified 7 notes");
    categorizer.set(State::running(0, 0));
    // A total of zero is shown as it is, before the number of notes is known to the view.
    EXPECT_EQ(child<QLabel>(again->page(), "categorizeCount")->text(), "0 / 0");
}

TEST_F(SettingsViewTest, MCPTabShowsEachHostAndActsOnIt) {
    // The entry names a different command and bundle than the services do, and the host still
    // counts as connected. `install` gives a false value on success.
    ASSERT_FALSE(MCPIntegration::install(Host::claudeDesktop, "/x", "b"));  // connected
    markInstalled("/usr/share/cursor");                                         // installed
    auto view = open();
    view->showTab(SettingsView::Tab::mcp);
    QCoreApplication::processEvents();
    QWidget* page = view->page();
    // The scan must have finished within the events run so far; the rows are examined right after
    // this.
    EXPECT_FALSE(showsText(page, "Scanning…"));
    const QWidget* rows[] = {hostRow(*view, Host::claudeDesktop), hostRow(*view, Host::cursor), hostRow(*view, Host::windsurf)};
    for (const QWidget* row : rows) ASSERT_TRUE(row);
    EXPECT_LT(rows[0]->y(), rows[1]->y());
    EXPECT_LT(rows[1]->y(), rows[2]->y());
    const struct {
        Host host;
        QString symbol, subtitle, button;
    } expected[] = {
        {Host::claudeDesktop, "checkmark.circle.fill", "Connected — your agent can read and edit this vault.", "Disconnect"},
        {Host::cursor, "circle.dashed", "Installed — one click to wire Ombrel in.", "Install"},
        {Host::windsurf, "circle", "Not installed.", "Get it ↗"},
    };
    // One host in each of the three states: an entry in its config gives Disconnect, a folder
    // without an entry gives Install, and neither gives the download button.
    for (const auto& e : expected) {
        QWidget* row = hostRow(*view, e.host);
        EXPECT_EQ(symbolOf(row), e.symbol);
        EXPECT_EQ(subtitleOf(row), e.subtitle);
        EXPECT_EQ(hostButtonOf(row), e.button);
    }
    EXPECT_TRUE(showsText(page, "Ombrel speaks Model Context Protocol. Connect Claude Desktop, Cursor, or Windsurf with "
                                "one click — they'll read your notes, propose edits, and surface citations, all gated by "
                                "the same diff approval as Ombrel's built-in chat."));
    saveScreenshot(view.get(), "settings-mcp-light");

    child<QAbstractButton>(hostRow(*view, Host::windsurf), "hostButton")->click();
    EXPECT_EQ(opened, QList<QUrl>{QUrl("https://windsurf.com/download")});

    child<QAbstractButton>(hostRow(*view, Host::cursor), "hostButton")->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(child<QLabel>(view->page(), "integrationActionText")->text(),
              "Installed for Cursor. Restart Cursor or reload its MCP panel.");
    EXPECT_EQ(hostButtonOf(hostRow(*view, Host::cursor)), "Disconnect");
    // The stored entry is compact JSON with its keys in alphabetical order, so "args" comes before
    // "command". The helper path is pasted in unescaped, which works as long as HOME has no quote
    // or backslash.
    EXPECT_EQ(MCPIntegration::existingEntry(Host::cursor),
              QByteArray(R"({"args":["--bundle-id","com.holtrig.parvane"],"command":")") + helperPath().toUtf8() + "\"}");

    // An invalid file: the orange error, the last action kept, the row unchanged.
    QDir().mkpath(homePath() + "/.codeium/windsurf");
    QFile bad(MCPIntegration::configPath(Host::windsurf));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("{ // no\n}");
    bad.close();
    // Without this folder the row would offer the download, and the click below would open a page
    // instead of trying to install.
    markInstalled("/opt/windsurf");
    view->refreshIntegrationStatuses();
    // Leaving the MCP tab and returning shows the row from the current state on disk.
    view->showTab(SettingsView::Tab::general);
    view->showTab(SettingsView::Tab::mcp);
    child<QAbstractButton>(hostRow(*view, Host::windsurf), "hostButton")->click();
    QCoreApplication::processEvents();
    auto* error = child<QLabel>(view->page(), "integrationErrorText");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->text(), "The host's config file isn't valid JSON. Open it manually and fix it before installing.");
    EXPECT_EQ(error->palette().color(QPalette::WindowText), QColor(255, 149, 0));
    // This section still comes from the Cursor install above; the failed attempt for Windsurf adds
    // its error without clearing it.
    EXPECT_TRUE(child(view->page(), "integrationAction")) << "both sections can show at once";
    EXPECT_EQ(hostButtonOf(hostRow(*view, Host::windsurf)), "Install");

    // Disconnecting clears the error.
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // An empty object is a valid config, so the install below succeeds and the row then offers
    // Disconnect.
    bad.write("{}");
    bad.close();
    ASSERT_FALSE(MCPIntegration::install(Host::windsurf, "/x", "b"));
    view->showTab(SettingsView::Tab::general);
    view->showTab(SettingsView::Tab::mcp);
    child<QAbstractButton>(hostRow(*view, Host::windsurf), "hostButton")->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(child<QLabel>(view->page(), "integrationActionText")->text(), "Removed from Windsurf.");
    // `child` would return even a hidden widget, so a false result means that the error section no
    // longer exists.
    EXPECT_FALSE(child(view->page(), "integrationError"));
    // The entry is gone but the folder made above remains, which leaves the host installed and not
    // connected.
    EXPECT_EQ(hostButtonOf(hostRow(*view, Host::windsurf)), "Install");
}

TEST_F(SettingsViewTest, ManualSetupShowsTheHelperAndCopiesTheConfiguration) {
    SettingsServices s = settingsServices();
    // A quote and a backslash in the path show whether the copied JSON escapes them. On Linux both
    // are ordinary characters in a folder name.
    s.helperPath = homePath() + R"(/we"ird\path/ParvaneMCP)";
    auto view = open(s);
    view->showTab(SettingsView::Tab::mcp);
    const auto helperStatus = [&] { return child<QLabel>(view->page(), "helperStatus")->text(); };
    EXPECT_EQ(helperStatus(), "Not Installed");
    QDir().mkpath(QFileInfo(s.helperPath).absolutePath());
    QFile helper(s.helperPath);
    ASSERT_TRUE(helper.open(QIODevice::WriteOnly));
    // Opening for writing created an empty file without execute permission, so the helper now
    // exists but cannot be run.
    helper.close();
    view->showTab(SettingsView::Tab::general);
    view->showTab(SettingsView::Tab::mcp);
    EXPECT_EQ(helperStatus(), "Not Installed") << "not executable yet";
    helper.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    view->showTab(SettingsView::Tab::general);
    view->showTab(SettingsView::Tab::mcp);
    // Existence alone did not change the status; the owner's execute permission did, once the tab
    // was shown again.
    EXPECT_EQ(helperStatus(), "Installed");

    // A known old value makes sure that the text read below was put there by the click.
    QApplication::clipboard()->setText("old");
    button(view->page(), "Copy MCP config JSON")->click();
    const QString copied = QApplication::clipboard()->text();
    // The quote in the path becomes \" and the backslash becomes \\. Here "command" comes before
    // "args", so this text has its own layout and is not the compact form of an installed entry.
    EXPECT_EQ(copied, "{\n"
                      "  \"mcpServers\": {\n"
                      "    \"parvane\": {\n"
                      "      \"command\": \"" + homePath() + R"(/we\"ird\\path/ParvaneMCP",)" "\n"
                      "      \"args\": [\"--bundle-id\", \"com.holtrig.parvane\"]\n"
                      "    }\n"
                      "  }\n"
                      "}");
    const auto parsed = nlohmann::json::parse(copied.toStdString());
    // Parsing undoes the escapes and must give back exactly the path the services were given.
    EXPECT_EQ(QString::fromStdString(parsed["mcpServers"]["parvane"]["command"].get<std::string>()), s.helperPath);
    EXPECT_TRUE(button(view->page(), "Copied!"));
    // The button's confirmation is temporary: its usual text has to return within 5 seconds, and
    // the flag behind it is off by then.
    EXPECT_TRUE(waitUntil([&] { return button(view->page(), "Copy MCP config JSON") != nullptr; }, 5000));
    EXPECT_FALSE(view->mcpCopied());
}

TEST_F(SettingsViewTest, AboutTabShowsTheVersionAndOpensTheAddresses) {
    auto view = open();
    view->showTab(SettingsView::Tab::about);
    QWidget* page = view->page();
    // The version and build number the diagnostic log's header gives: "Ombrel:" padded, then "1.0.0 (1)".
    const QString header = QString::fromStdString(DiagnosticLog::exportText());
    // Sections count from 0, so index 3 is the fourth line of the exported header.
    const QString logged = header.section(u'\n', 3, 3);
    ASSERT_TRUE(logged.startsWith("Ombrel:")) << header.left(300).toStdString();
    const QString version = logged.mid(QStringLiteral("Ombrel:").size()).trimmed();
    EXPECT_TRUE(version.startsWith(OMBREL_TEST_PROJECT_VERSION " (")) << version.toStdString();
    // A question mark would stand in for a version or build number that could not be found.
    EXPECT_FALSE(version.contains(u'?')) << version.toStdString();
    EXPECT_EQ(SettingsView::versionString(), version);
    EXPECT_EQ(child<QLabel>(page, "version")->text(), "Version " + version);
    EXPECT_TRUE(showsText(page, "Ombrel"));
    EXPECT_TRUE(showsText(page, "Transparent AI for your Markdown notes."));
    EXPECT_EQ(child<QLabel>(page, "makerLine")->text(), "Made by Holtrig");
    auto* check = button(page, "Check for Updates");
    EXPECT_FALSE(check->isEnabled()) << "no release feed";
    // The button obtained earlier must react in place; the page is neither reopened nor looked up
    // again.
    updater.setCanCheck(true);
    EXPECT_TRUE(check->isEnabled());
    check->click();
    EXPECT_EQ(updater.checks, 1);
    button(page, "Website")->click();
    button(page, "Support")->click();
    // Both clicks go through the recording opener, in the order they were made, and no browser or
    // mail program starts.
    EXPECT_EQ(opened, (QList<QUrl>{QUrl("https://ombrel.app"), QUrl("mailto:support@ombrel.app")}));
}

// Writes six pictures, three tabs in two looks. The prepared state puts content into them: a
// connected and an installed host on the MCP tab and a running count of 1 / 3 on the General tab.
TEST_F(SettingsViewTest, ScreenshotsOfTheThreeTabsLightAndDark) {
    ASSERT_FALSE(MCPIntegration::install(Host::claudeDesktop, "/x", "b"));
    markInstalled("/usr/share/cursor");
    for (bool dark : {false, true}) {
        // Applied before the view is made, so its widgets are built with the right colours from
        // the start.
        Theme::applyAppearance(dark);
        const QString look = dark ? "dark" : "light";
        categorizer.set(State::running(1, 3));
        auto view = open();
        saveScreenshot(view.get(), "settings-general-" + look);
        view->showTab(SettingsView::Tab::mcp);
        saveScreenshot(view.get(), "settings-mcp-" + look);
        view->showTab(SettingsView::Tab::about);
        saveScreenshot(view.get(), "settings-about-" + look);
    }
    // The appearance is set by a static call and not on the view, so it would outlast this test if
    // light were not put back.
    Theme::applyAppearance(false);
}

}  // namespace
}  // namespace ombrel::test
