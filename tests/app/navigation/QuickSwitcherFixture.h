// The quick switcher on the real workspace fixture: real vault folders indexed by the real index, a plain
// window standing in for the main window as the panel's reference, and the real panel offscreen.
#pragma once

#include "app/navigation/QuickSwitcherManager.h"
#include "app/navigation/QuickSwitcherPanel.h"
#include "tests/app/navigation/SidebarFixture.h"

#include <QLineEdit>
#include <QListView>
#include <QTest>

namespace ombrel::test {

class QuickSwitcherTest : public SidebarTest {
protected:
    QuickSwitcherTest() {
        mainWindow = std::make_unique<QWidget>();
        mainWindow->setGeometry(120, 90, 1000, 700);
        mainWindow->show();
        switcher = std::make_unique<QuickSwitcherManager>(*workspace, bus, [this] { return mainWindow.get(); });
    }
    ~QuickSwitcherTest() override {
        switcher.reset();
        mainWindow.reset();
    }

    // Waits until the rows of the current query are complete.
    bool settle() { return waitUntil([this] { return switcher->isSettled(); }, 10000); }
    // Shows the switcher with `query` and waits for its rows.
    void showSettled(const QString& query, const std::optional<QString>& exactTag = std::nullopt) {
        switcher->show(query, exactTag);
        ASSERT_TRUE(settle());
    }
    // Replaces the field's text by typing, one key at a time, and waits for the rows.
    void typeSettled(const QString& text) {
        field()->selectAll();
        QTest::keyClicks(field(), text);
        ASSERT_TRUE(settle());
    }
    void press(Qt::Key key) { QTest::keyClick(field(), key); }

    QLineEdit* field() const { return switcher->panel()->searchField(); }
    QStringList names() const {
        QStringList out;
        for (const QuickSwitcherItem& item : switcher->items()) out << item.filename;
        return out;
    }
    QStringList contentNames() const {
        QStringList out;
        for (const QuickSwitcherItem& item : switcher->items()) {
            if (item.lineNumber) out << item.filename;
        }
        return out;
    }

    std::unique_ptr<QWidget> mainWindow;
    std::unique_ptr<QuickSwitcherManager> switcher;
};

}  // namespace ombrel::test
