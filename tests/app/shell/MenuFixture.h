// The menu bar on the shell fixture: a launched delegate with its main window, plus a menu bar of the
// test's own whose targets record what they were asked and whose updater the test switches.
#pragma once

#include "app/platform/SavePanel.h"
#include "app/platform/Updater.h"
#include "app/shell/MainMenu.h"
#include "tests/app/support/FakeUpdater.h"
#include "app/ui/DocumentExporter.h"
#include "tests/app/shell/ShellFixture.h"

#include <QDesktopServices>
#include <QMenuBar>

namespace ombrel::test {

class RecordingExporter final : public DocumentExporter {
public:
    int pdfExports = 0, prints = 0;
    void exportPDF() override { ++pdfExports; }
    void printDocument() override { ++prints; }
};

// Stands in for the desktop's web browser: every web address the app opens lands here.
class RecordingBrowser final : public QObject {
    Q_OBJECT
public:
    RecordingBrowser() { QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open"); }
    ~RecordingBrowser() override { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }
    QList<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened << url; }
};

class MenuTest : public ShellTest {
protected:
    // Launches the shell and builds a second menu bar on it with recording targets.
    void launchWithMenu(bool withTargets = true) {
        launch();
        ASSERT_TRUE(shownMainWindow());
        MenuTargets targets;
        if (withTargets) {
            targets.exporter = exporter;
            targets.autoLinkPanel = true;
        }
        targets.textSavePanel = savePanel;
        menu = std::make_unique<MainMenu>(bar, *workspace, bus, *preferences, &updater, std::move(targets));
        delegate->wireMenu(*menu);
        QObject::connect(menu.get(), &MainMenu::autoLinkPanelRequested, menu.get(), [this] { ++autoLinkPanels; });
    }

    // Shows `widget` as a window of its own and gives it the keyboard focus.
    void focusAlone(QWidget& widget) {
        widget.show();
        widget.activateWindow();
        ASSERT_TRUE(waitUntil([&] { return widget.isActiveWindow(); }));
        widget.setFocus();
        ASSERT_TRUE(waitUntil([&] { return widget.hasFocus(); }));
    }

    // The item as a user finds it: its menu opened, so that its enabled state is current.
    QAction* item(const QString& menuTitle, const QString& title) {
        if (QMenu* opened = menu->menu(menuTitle)) emit opened->aboutToShow();
        QAction* found = menu->action(menuTitle, title);
        EXPECT_TRUE(found) << menuTitle.toStdString() << " > " << title.toStdString();
        return found;
    }

    FakeUpdater updater;
    std::shared_ptr<RecordingExporter> exporter = std::make_shared<RecordingExporter>();
    int autoLinkPanels = 0;
    RecordingBrowser browser;
    QMenuBar bar;
    std::unique_ptr<MainMenu> menu;
};

}  // namespace ombrel::test
