// The menu bar on the shell fixture: a launched delegate with its main window, plus a menu bar of the
// test's own whose targets record what they were asked and whose updater the test switches.
#pragma once

#include "app/platform/SavePanel.h"
#include "app/platform/Updater.h"
#include "app/shell/MainMenu.h"
#include "tests/app/shell/ShellFixture.h"

#include <QMenuBar>

namespace ombrel::test {

class FakeUpdater final : public Updater {
public:
    void start() override {}
    bool canCheckForUpdates() const override { return canCheck; }
    void checkForUpdates() override { ++checks; }
    void setCanCheck(bool value) {
        canCheck = value;
        emit canCheckForUpdatesChanged();
    }
    bool canCheck = false;
    int checks = 0;
};

// Hands the question to the fixture's scripted save panel, which outlives every menu.
class ForwardingSavePanel final : public SavePanel {
public:
    explicit ForwardingSavePanel(SavePanel& target) : target_(target) {}
    std::optional<FilePath> run(const QString& proposedFileName) override { return target_.run(proposedFileName); }

private:
    SavePanel& target_;
};

class MenuTest : public ShellTest {
protected:
    // Launches the shell and builds a second menu bar on it with recording targets.
    void launchWithMenu(bool withTargets = true) {
        launch();
        ASSERT_TRUE(shownMainWindow());
        MenuTargets targets;
        if (withTargets) {
            targets.exportPDF = [this] { ++pdfExports; };
            targets.printDocument = [this] { ++prints; };
            targets.openAutoLinkPanel = [this] { ++autoLinkPanels; };
        }
        targets.openURL = [this](const QUrl& url) { openedURLs << url; };
        targets.makeTextSavePanel = [this](QWidget*) { return std::make_unique<ForwardingSavePanel>(*savePanel); };
        menu = std::make_unique<MainMenu>(bar, *delegate, *workspace, *preferences, &updater, std::move(targets));
    }

    QAction* item(const QString& menuTitle, const QString& title) {
        QAction* found = menu->action(menuTitle, title);
        EXPECT_TRUE(found) << menuTitle.toStdString() << " > " << title.toStdString();
        return found;
    }

    FakeUpdater updater;
    int pdfExports = 0, prints = 0, autoLinkPanels = 0;
    QList<QUrl> openedURLs;
    QMenuBar bar;
    std::unique_ptr<MainMenu> menu;
};

}  // namespace ombrel::test
