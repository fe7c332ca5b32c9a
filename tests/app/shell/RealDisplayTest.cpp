// The app on a real X display (a private Xvfb), where windows get X window ids and the platform draws them as
// it does on a desktop, and a drag runs the platform's own drag loop. The program loads the web engine module
// as the app does and links none of the engine.
#include "app/editor/EditorView.h"
#include "app/editor/ParvaneTextView.h"
#include "app/navigation/FileExplorerOutlineCoordinator.h"
#include "app/navigation/FlatSectionOutlineView.h"
#include "app/platform/QuitSignals.h"
#include "app/preview/PreviewView.h"
#include "app/preview/WebEngineLoader.h"
#include "app/shell/DetailPane.h"
#include "app/shell/DocumentArea.h"
#include "app/shell/ParvaneAppDelegate.h"
#include "app/shell/SidebarViewController.h"
#include "tests/app/editor/RunningApp.h"
#include "tests/app/shell/SurfaceLook.h"
#include "tests/app/support/EventTurns.h"
#include "tests/app/support/ScopedAppHome.h"
#include "tests/support/XvfbServer.h"

#include <QApplication>
#include <QDir>
#include <QDrag>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMenuBar>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#if defined(__SANITIZE_ADDRESS__)
#include <dlfcn.h>
#include <link.h>

#include <cstring>
#endif

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace ombrel::test {
namespace {

// Whether a library whose file name contains `name` is mapped into this process.
bool mapped(const QByteArray& name) {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(name);
}

TEST(RealDisplay, TheFirstPreviewLoadsTheEngineThenAndKeepsTheWindowItsXWindow) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    const QString notes = qEnvironmentVariable("HOME") + "/notes";
    ASSERT_TRUE(QDir().mkpath(notes));
    QFile note(notes + "/Plan.md");
    ASSERT_TRUE(note.open(QIODevice::WriteOnly));
    note.write("# Plan\n\nA paragraph to show.\n");
    note.close();

    RunningApp running({note.fileName()});
    ASSERT_TRUE(running.window);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return running.workspace->documentTabs().currentFileURL().has_value(); }, 10000));
    // The launch maps none of the engine's libraries.
    EXPECT_FALSE(mapped("libQt6WebEngineCore"));
    EXPECT_FALSE(mapped("libombrel-webengine"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return running.window->windowHandle()->isExposed(); }, 10000));
    const WId windowId = running.window->winId();
    const QWindow* handle = running.window->windowHandle();

    running.workspace->documentTabs().setCurrentViewMode(ViewMode::preview);
    auto* preview = qobject_cast<PreviewView*>(running.window->findChild<DetailPane*>()->documentArea()->preview());
    ASSERT_TRUE(preview);
    const PreviewCoordinator& coordinator = preview->coordinator();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return coordinator.webView() && coordinator.didInitialLoad && !coordinator.isLoadingContent; }, 60000));
    EXPECT_TRUE(mapped("libQt6WebEngineCore"));
    // The same window, with the same X window: not made anew for the web view.
    EXPECT_EQ(running.window->windowHandle(), handle);
    EXPECT_EQ(running.window->winId(), windowId);
    EXPECT_EQ(running.window->windowHandle()->surfaceType(), QSurface::RasterSurface);
}

// The keys never go to the menu bar unseen: after Escape from a menu opened from the keyboard (Alt and its letter,
// F10), or after Alt alone, the bar that keeps the keyboard highlights the title its keys act on, and Escape gives
// the keyboard back to the note, where the next letters land. On the display a menu shown never becomes the active
// window, as it does on the offscreen platform: the window keeps the X focus and the bar its place in it.
TEST(RealDisplay, TheMenuBarShowsItHasTheKeyboardUntilEscapeGivesItBackToTheNote) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    const QString notes = qEnvironmentVariable("HOME") + "/Menus";
    ASSERT_TRUE(QDir().mkpath(notes));
    QFile note(notes + "/Ideas.md");
    ASSERT_TRUE(note.open(QIODevice::WriteOnly));
    note.write("# Ideas\n\nfirst idea\n");
    note.close();
    RunningApp running({notes});
    ASSERT_TRUE(running.window);
    ASSERT_TRUE(running.workspace->documentTabs().openFile(FilePath::fromPath(note.fileName())));
    auto* pane = running.window->findChild<DetailPane*>();
    const auto editor = [&] {
        DocumentArea* area = pane ? pane->documentArea() : nullptr;
        return area ? qobject_cast<EditorView*>(area->editor()) : nullptr;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor() && editor()->isVisible(); }, 10000));
    ParvaneTextView& text = editor()->textView();
    running.window->activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return running.window->isActiveWindow(); }, 10000));
    text.setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return text.hasFocus(); }, 10000));

    // Keys go to an open menu, else to the widget with the keyboard, as the X server sends them.
    const auto key = [](Qt::Key k, Qt::KeyboardModifiers modifiers = {}) {
        QWidget* target = QApplication::activePopupWidget();
        if (!target) target = QApplication::focusWidget();
        ASSERT_TRUE(target) << "no widget takes keys";
        QTest::keyClick(target, k, modifiers);
    };
    QMenuBar* bar = running.window->menuBar();
    ASSERT_TRUE(waitForEventsPostedSoFar());
    const QImage idle = bar->grab().toImage();
    // The share of the pixels of `title` in the bar drawn otherwise than when idle.
    const auto changedShare = [&](QAction* title) {
        const QImage shown = bar->grab().toImage();
        const QRect box = bar->actionGeometry(title).intersected(QRect(QPoint(), shown.size()));
        int changed = 0;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x)
                if (!near(shown.pixelColor(x, y), idle.pixelColor(x, y), 40)) ++changed;
        return box.isEmpty() ? 0.0 : double(changed) / double(box.width() * box.height());
    };
    const struct {
        const char* way;
        std::function<void()> press;
        bool opensMenu;
    } ways[] = {
        {"Alt+E, Escape", [&] { key(Qt::Key_E, Qt::AltModifier); }, true},
        {"F10, Escape", [&] { key(Qt::Key_F10); }, true},
        {"Alt",
         [] {
             QTest::keyPress(QApplication::focusWidget(), Qt::Key_Alt);
             QTest::keyRelease(QApplication::focusWidget(), Qt::Key_Alt, Qt::AltModifier);
         },
         false},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.way);
        way.press();
        if (way.opensMenu) {
            ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 10000));
            key(Qt::Key_Escape);
            ASSERT_TRUE(QTest::qWaitFor([] { return !QApplication::activePopupWidget(); }, 10000));
        }
        ASSERT_TRUE(waitForEventsPostedSoFar());
        // Either the bar shows the title its keys are on, or the note has the keyboard back.
        if (bar->hasFocus()) {
            ASSERT_TRUE(bar->activeAction()) << "the bar holds the keyboard on no title";
            EXPECT_GT(changedShare(bar->activeAction()), 0.3) << "the bar looks idle while it has the keyboard";
            key(Qt::Key_Escape);
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return text.hasFocus(); }, 10000));
        ASSERT_TRUE(waitForEventsPostedSoFar());
        text.moveCursor(QTextCursor::Start);
        QTest::keyClicks(QApplication::focusWidget(), "K");
        EXPECT_TRUE(text.toPlainText().startsWith("K# Ideas")) << text.toPlainText().left(20).toStdString();
        key(Qt::Key_Backspace);
        ASSERT_TRUE(text.toPlainText().startsWith("# Ideas"));
        EXPECT_LT(changedShare(bar->actions().first()), 0.05) << "the bar is idle again";
    }
}

// A client of the display that presses, moves and releases the first button in a window, as the pointer does:
// the events go through the X server to the app's own connection.
class XPointer {
public:
    XPointer() : connection_(xcb_connect(nullptr, nullptr)) {
        if (!xcb_connection_has_error(connection_))
            root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    }
    ~XPointer() { xcb_disconnect(connection_); }

    // `type`: XCB_BUTTON_PRESS, XCB_MOTION_NOTIFY (the button held) or XCB_BUTTON_RELEASE, at `at` in
    // `widget`.
    void send(std::uint8_t type, QWidget* widget, QPoint at) {
        const QPoint inWindow = widget->mapTo(widget->window(), at);
        const QPoint global = widget->mapToGlobal(at);
        const auto window = static_cast<xcb_window_t>(widget->window()->winId());
        xcb_button_press_event_t event{};  // a motion event has the same fields
        event.response_type = type;
        event.detail = type == XCB_MOTION_NOTIFY ? 0 : 1;
        event.time = XCB_CURRENT_TIME;
        event.root = root_;
        event.event = window;
        event.child = XCB_NONE;
        event.root_x = std::int16_t(global.x());
        event.root_y = std::int16_t(global.y());
        event.event_x = std::int16_t(inWindow.x());
        event.event_y = std::int16_t(inWindow.y());
        event.state = type == XCB_BUTTON_PRESS ? 0 : XCB_BUTTON_MASK_1;
        event.same_screen = 1;
        const std::uint32_t mask = type == XCB_BUTTON_PRESS ? XCB_EVENT_MASK_BUTTON_PRESS
                                   : type == XCB_BUTTON_RELEASE
                                       ? XCB_EVENT_MASK_BUTTON_RELEASE
                                       : XCB_EVENT_MASK_BUTTON_MOTION | XCB_EVENT_MASK_POINTER_MOTION;
        xcb_send_event(connection_, 0, window, mask, reinterpret_cast<const char*>(&event));
        xcb_flush(connection_);
    }

private:
    xcb_connection_t* connection_;
    xcb_window_t root_ = XCB_NONE;
};

// A note dragged in the sidebar over a folder, the button still held, when a SIGTERM comes: the app quits at
// once, as it does with a question open, and the drag ends dropping nothing. Were the quit to wait for the
// button, the test lets go of it after a while, and the note would be moved into the folder before the quit.
TEST(RealDisplay, ASignalsQuitCancelsASidebarDragAndDropsNothing) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    const QString vault = qEnvironmentVariable("HOME") + "/Drag";
    ASSERT_TRUE(QDir().mkpath(vault + "/Archive"));
    for (const QString& name : {QStringLiteral("Moved.md"), QStringLiteral("Archive/Old.md")}) {
        QFile note(vault + "/" + name);
        ASSERT_TRUE(note.open(QIODevice::WriteOnly));
        note.write("# Note\n");
    }
    // The app's own loop, as QApplication::exec runs it: a drag's loop runs inside it.
    QEventLoop appLoop;
    bool quitRequested = false;
    RunningApp running({vault}, [&](ParvaneApp::Environment& environment) {
        environment.shellPlatform = [&] {
            ShellPlatform platform = ShellPlatform::production();
            platform.quit = [&] {
                quitRequested = true;
                appLoop.quit();
            };
            return platform;
        };
    });
    ASSERT_TRUE(running.window);
    // As the app's main does: from here a signal ends the app through its own quit.
    QuitSignals quitSignals;
    QObject::connect(&quitSignals, &QuitSignals::received, &running.app->delegate(),
                     &ParvaneAppDelegate::quitWithoutQuestions);

    running.workspace->locationList().setSidebarVisible(true);
    auto* sidebar = running.window->findChild<SidebarViewController*>();
    ASSERT_TRUE(sidebar);
    FlatSectionOutlineView* outline = sidebar->outline();
    const auto row = [&](const QString& path) {
        const auto* coordinator = sidebar->coordinator();
        return coordinator->model()->indexOf(
            coordinator->itemForPersistentID("node:" + FilePath::fromPath(path).path()));
    };
    const auto centre = [&](const QModelIndex& index) { return outline->visualRect(index).center(); };
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return running.window->windowHandle()->isExposed() && outline->isVisible() &&
                   row(vault + "/Moved.md").isValid() && row(vault + "/Archive").isValid();
        },
        10000));
    outline->scrollTo(row(vault + "/Moved.md"));
    const QPoint from = centre(row(vault + "/Moved.md"));

    // The drag runs a loop of its own: what the test does while it runs is done from a timer inside it.
    const int loopLevel = QThread::currentThread()->loopLevel() + 1;  // inside appLoop
    const auto dragging = [&] {
        return QThread::currentThread()->loopLevel() > loopLevel && outline->findChild<QDrag*>() != nullptr;
    };
    XPointer pointer;
    bool signalled = false, letGo = false;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        if (!dragging()) return;
        letGo = true;
        pointer.send(XCB_BUTTON_RELEASE, outline->viewport(), centre(row(vault + "/Archive")));
    });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (signalled || !dragging()) return;
        signalled = true;
        pointer.send(XCB_MOTION_NOTIFY, outline->viewport(), centre(row(vault + "/Archive")));
        ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
        watchdog.start(20000);
    });
    poll.start(10);
    QTimer::singleShot(0, &appLoop, [&] {
        pointer.send(XCB_BUTTON_PRESS, outline->viewport(), from);
        pointer.send(XCB_MOTION_NOTIFY, outline->viewport(),
                     from + QPoint(0, QApplication::startDragDistance() + 4));
    });
    QTimer::singleShot(60000, &appLoop, &QEventLoop::quit);
    appLoop.exec();

    ASSERT_TRUE(quitRequested) << (signalled ? "no quit" : "no drag started");
    poll.stop();
    watchdog.stop();
    EXPECT_FALSE(letGo) << "the quit waited for the button to be released";
    EXPECT_TRUE(QFileInfo::exists(vault + "/Moved.md"));
    EXPECT_FALSE(QFileInfo::exists(vault + "/Archive/Moved.md")) << "the drop was carried out";
}

}  // namespace
}  // namespace ombrel::test

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    ombrel::test::XvfbServer x;
    if (x.display().empty()) {
        std::fprintf(stderr, "Xvfb could not be started\n");
        return 1;
    }
    ::setenv("DISPLAY", x.display().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    ombrel::test::ScopedAppHome home;
    QApplication app(argc, argv);
    ombrel::WebEngineLoader webEngine;
    const int result = RUN_ALL_TESTS();
#if defined(__SANITIZE_ADDRESS__)
    // The GL library unloads Mesa's DRI driver at the end, whose tables then point at nothing: LeakSanitizer would
    // report what the driver still holds, in a module it can no longer name (so no suppression can). Kept loaded,
    // the driver's memory stays reachable and anything of ours still shows.
    dl_iterate_phdr([](dl_phdr_info* module, std::size_t, void*) {
        if (module->dlpi_name && std::strstr(module->dlpi_name, "_dri.so")) {
            ::dlopen(module->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        }
        return 0;
    }, nullptr);
#endif
    return result;
}
