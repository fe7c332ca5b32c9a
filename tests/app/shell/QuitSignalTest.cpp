// The real app as a child process on a private X display, with a home of its own and a note opened from its
// command line: letters typed into the note, then a real SIGTERM, SIGINT or SIGHUP before the autosave is due.
// The app must quit as its own quit does: status 0, the letters in the note's file, the main window's frame in
// Ombrel.conf; also with a panel open. Letters whose note cannot be written are kept and back at the next start.
// A second signal ends the app at once, as a second Ctrl+C does. A render the preview cannot stop at once is let go.
#include "tests/support/StalledDisk.h"
#include "tests/support/TempDir.h"
#include "tests/support/XvfbServer.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace ombrel::test {
namespace {

constexpr int kTimeoutMs = 60000;

// Polls `condition` until it holds; false once `timeoutMs` has passed.
bool waitFor(const std::function<bool()>& condition, int timeoutMs = kTimeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

const std::string& display() {
    static XvfbServer server;
    return server.display();
}

// A client of the test's X server that finds the app's windows and types into them, as the keyboard would.
class XKeyboard {
public:
    XKeyboard() : connection_(xcb_connect(display().c_str(), nullptr)) {
        if (xcb_connection_has_error(connection_)) return;
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        symbols_ = xcb_key_symbols_alloc(connection_);
        const char name[] = "_NET_WM_PID";
        xcb_intern_atom_reply_t* atom =
            xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, sizeof name - 1, name), nullptr);
        if (atom) pidAtom_ = atom->atom;
        std::free(atom);
    }
    ~XKeyboard() {
        if (symbols_) xcb_key_symbols_free(symbols_);
        xcb_disconnect(connection_);
    }
    bool isOpen() const { return symbols_ && pidAtom_ != XCB_ATOM_NONE; }

    // The shown top-level windows of the process `pid`.
    std::vector<xcb_window_t> windowsOf(pid_t pid) const {
        std::vector<xcb_window_t> windows;
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr);
        if (!tree) return windows;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
                connection_, xcb_get_window_attributes(connection_, children[i]), nullptr);
            const bool shown = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(attributes);
            if (!shown) continue;
            xcb_get_property_reply_t* property = xcb_get_property_reply(
                connection_, xcb_get_property(connection_, 0, children[i], pidAtom_, XCB_ATOM_CARDINAL, 0, 1), nullptr);
            if (property && xcb_get_property_value_length(property) == 4 &&
                *static_cast<const std::uint32_t*>(xcb_get_property_value(property)) == std::uint32_t(pid)) {
                windows.push_back(children[i]);
            }
            std::free(property);
        }
        std::free(tree);
        return windows;
    }

    // Gives `window` the keyboard, as a window manager does when the user clicks it.
    void focus(xcb_window_t window) {
        xcb_set_input_focus(connection_, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
        sync();
    }

    // A click of the first button at `x`, `y` in `window`, as the pointer makes it.
    void click(xcb_window_t window, std::int16_t x, std::int16_t y) {
        for (const std::uint8_t type : {XCB_BUTTON_PRESS, XCB_BUTTON_RELEASE}) {
            xcb_button_press_event_t event{};
            event.response_type = type;
            event.detail = 1;
            event.time = XCB_CURRENT_TIME;
            event.root = root_;
            event.event = window;
            event.child = XCB_NONE;
            event.event_x = x;
            event.event_y = y;
            event.state = type == XCB_BUTTON_RELEASE ? XCB_BUTTON_MASK_1 : 0;
            event.same_screen = 1;
            xcb_send_event(connection_, 0, window,
                           type == XCB_BUTTON_PRESS ? XCB_EVENT_MASK_BUTTON_PRESS : XCB_EVENT_MASK_BUTTON_RELEASE,
                           reinterpret_cast<const char*>(&event));
        }
        sync();
    }

    // The width and height of `window`.
    std::pair<int, int> size(xcb_window_t window) const {
        xcb_get_geometry_reply_t* geometry =
            xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr);
        const std::pair<int, int> size = geometry ? std::pair<int, int>(geometry->width, geometry->height) : std::pair(0, 0);
        std::free(geometry);
        return size;
    }

    // Presses and releases the key of each lowercase letter in `letters`, with `modifiers` held.
    void type(xcb_window_t window, const std::string& letters, std::uint16_t modifiers = 0) {
        for (const char letter : letters) ASSERT_NO_FATAL_FAILURE(press(window, xcb_keysym_t(letter), modifiers));
    }

    // Presses and releases the key of the X key symbol `symbol`, with `modifiers` held.
    void press(xcb_window_t window, xcb_keysym_t symbol, std::uint16_t modifiers = 0) {
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols_, symbol);
        ASSERT_TRUE(codes && codes[0] != XCB_NO_SYMBOL) << symbol;
        for (const std::uint8_t type : {XCB_KEY_PRESS, XCB_KEY_RELEASE}) {
            xcb_key_press_event_t event{};
            event.response_type = type;
            event.detail = codes[0];
            event.time = XCB_CURRENT_TIME;
            event.root = root_;
            event.event = window;
            event.child = XCB_NONE;
            event.state = modifiers;
            event.same_screen = 1;
            xcb_send_event(connection_, 0, window,
                           type == XCB_KEY_PRESS ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE,
                           reinterpret_cast<const char*>(&event));
        }
        std::free(codes);
        sync();
    }

private:
    // A round trip: the server has handled every request sent before it.
    void sync() { std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr)); }

    xcb_connection_t* connection_;
    xcb_window_t root_ = XCB_NONE;
    xcb_key_symbols_t* symbols_ = nullptr;
    xcb_atom_t pidAtom_ = XCB_ATOM_NONE;
};

// `ombrel` with `arguments` (notes to open, folders to add) in a home of its own on the test's display, its
// editor's trace in its output; killed at the end when still running. With `disk`, its syncs go through it.
class AppProcess {
public:
    AppProcess(const TempDir& home, std::vector<std::string> arguments, StalledDisk* disk = nullptr)
        : output_(home / "output.txt") {
        const std::string runtime = home / "runtime";
        ::mkdir(runtime.c_str(), 0700);
        const std::vector<std::string> own = {
            "HOME=" + home.path(),
            "XDG_CONFIG_HOME=" + (home / ".config"),
            "XDG_DATA_HOME=" + (home / ".local/share"),
            "XDG_CACHE_HOME=" + (home / ".cache"),
            "XDG_RUNTIME_DIR=" + runtime,
            "DISPLAY=" + display(),
            "QT_QPA_PLATFORM=xcb",
            // The editor traces every keystroke: the test knows when its letters are in.
            "QT_LOGGING_RULES=ombrel.trace=true",
            "DBUS_SESSION_BUS_ADDRESS=unix:path=" + runtime + "/no-bus",
        };
        std::vector<std::string> environment = own;
        for (char** entry = environ; *entry; ++entry) {
            const std::string line(*entry);
            const std::string name = line.substr(0, line.find('='));
            const bool replaced = std::any_of(own.begin(), own.end(), [&](const std::string& mine) {
                return mine.compare(0, name.size() + 1, name + "=") == 0;
            });
            if (!replaced && name != "WAYLAND_DISPLAY" && name != "QT_QPA_PLATFORMTHEME") environment.push_back(line);
        }
        std::vector<char*> envp;
        for (std::string& entry : environment) envp.push_back(entry.data());
        envp.push_back(nullptr);
        std::string program = OMBREL_APP_PATH;
        std::vector<char*> argv{program.data()};
        for (std::string& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);

        if (disk) {
            spawnOnDisk(*disk, program, argv, envp);
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~AppProcess() {
        if (pid_ <= 0 || status_) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }

    pid_t pid() const { return pid_; }
    std::string output() const { return readAll(output_); }

    // The wait status once the process has ended; none when it still runs after `timeoutMs`.
    std::optional<int> waitForExit(int timeoutMs = kTimeoutMs) {
        waitFor(
            [this] {
                int status = 0;
                if (::waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
                return status_.has_value();
            },
            timeoutMs);
        return status_;
    }

private:
    // The same as posix_spawn, with the syncs filtered between the fork and the exec; the child does only what is
    // safe in a copy of a process with threads.
    void spawnOnDisk(StalledDisk& disk, const std::string& program, const std::vector<char*>& argv,
                     const std::vector<char*>& envp) {
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            const int in = ::open("/dev/null", O_RDONLY);
            const int out = ::open(output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (in < 0 || out < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0 ||
                !StalledDisk::filterSyncs(ends[1])) {
                ::_exit(127);
            }
            ::close(in);
            ::close(out);
            ::execve(program.c_str(), argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(ends[1]);
        if (pid_ > 0 && !disk.watch(ends[0])) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        ::close(ends[0]);
    }

    std::string output_;
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// The state letter of a process in /proc ('T' once it is stopped).
char processState(pid_t pid) {
    const std::string stat = readAll("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t end = stat.rfind(')');
    return end == std::string::npos || end + 2 >= stat.size() ? '?' : stat[end + 2];
}

std::string describe(int status) {
    if (WIFEXITED(status)) return "exited with " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return std::string("ended by ") + ::strsignal(WTERMSIG(status));
    return "status " + std::to_string(status);
}

enum class Before { nothing, openPanel, failedSaveNotice, secondSignal };

struct Case {
    const char* what;
    int signal;
    Before before;
};

const std::string kLetters = "eightkey";

// A home for the app with `text` (one byte to a character) as notes/Quit.md, past the welcome sheet a first launch
// would show over the window.
struct AppHome {
    explicit AppHome(const std::string& text)
        : note(home.write("notes/Quit.md", text)),
          conf(home.write(".config/com.holtrig.parvane/Ombrel.conf",
                          "[General]\nombrel.hasCompletedOnboarding.v1=true\n")),
          log(home / ".local/share/Parvane/diagnostic.log"),
          chars(text.size()) {}

    TempDir home;
    const std::string note, conf, log;
    const std::size_t chars;  // of the note as written
};

// Waits for the app's window and the note in its editor (`chars` characters long, its `created`th editor in the
// home's log), clicks into the editor and types `letters`; `window`: the main window.
void typeIntoTheNote(AppProcess& app, const AppHome& home, std::size_t chars, XKeyboard& keyboard,
                     xcb_window_t& window, const std::string& letters = kLetters, std::size_t created = 1) {
    ASSERT_GT(app.pid(), 0);
    ASSERT_TRUE(keyboard.isOpen());
    std::vector<xcb_window_t> windows;
    ASSERT_TRUE(waitFor([&] { return (windows = keyboard.windowsOf(app.pid())).size() == 1; })) << app.output();
    window = windows.front();
    // The window has the keyboard before the note opens in it, as on a desktop.
    keyboard.focus(window);
    const std::string editor = "EditorView created (" + std::to_string(chars) + " chars)";
    ASSERT_TRUE(waitFor([&] { return occurrences(readAll(home.log), editor) == created; })) << app.output();

    // A click into the editor gives it the keyboard: right of the sidebar, below the note's text and above the
    // document's toolbar at the foot of the window.
    const auto [width, height] = keyboard.size(window);
    keyboard.click(window, std::int16_t(width * 6 / 10), std::int16_t(height - 80));
    keyboard.type(window, letters);
    ASSERT_TRUE(waitFor([&] { return occurrences(app.output(), "textDidChange (") == letters.size(); }))
        << app.output();
}

std::string keptFolder(const AppHome& home) { return home.home / ".local/share/com.holtrig.parvane/Unsaved Text"; }

// The files in the kept folder.
std::vector<std::string> keptFiles(const AppHome& home) {
    std::vector<std::string> kept;
    for (const auto& entry : std::filesystem::directory_iterator(keptFolder(home))) kept.push_back(entry.path());
    return kept;
}

// Waits until the app has offered the kept letters back for the `offers`th time and its notice says so.
void waitForTheKeptLetters(AppProcess& app, const AppHome& home, XKeyboard& keyboard, int offers) {
    ASSERT_GT(app.pid(), 0);
    ASSERT_TRUE(keyboard.isOpen());
    ASSERT_TRUE(waitFor([&] {
        return occurrences(readAll(home.log), "Offered back the unsaved text of Quit.md") == std::size_t(offers) &&
               keyboard.windowsOf(app.pid()).size() == 2;
    })) << app.output() << "\n" << readAll(home.log);
}

// The note's folder is back: the next start puts the kept letters in the note's tab (the `offers`th time they
// are offered back), from where its quit by a signal saves them, and the kept file goes.
void theKeptLettersAreSavedAtTheNextStart(const AppHome& home, int offers, XKeyboard& keyboard,
                                          const std::string& letters = kLetters) {
    AppProcess again(home.home, {home.home / "notes", home.note});
    ASSERT_NO_FATAL_FAILURE(waitForTheKeptLetters(again, home, keyboard, offers));
    ASSERT_EQ(::kill(again.pid(), SIGTERM), 0);
    const std::optional<int> second = again.waitForExit();
    ASSERT_TRUE(second && WIFEXITED(*second) && WEXITSTATUS(*second) == 0) << again.output();
    EXPECT_NE(readAll(home.note).find(letters), std::string::npos) << home.note;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(keptFolder(home)), {}), 0);
}

// Types eight letters into the note the app opened, does what `c` says, sends the signal and checks the quit;
// after a failed save, that the letters were kept. `start`: the how-manieth start in the home that types.
void quitsKeepingTheLetters(const Case& c, const AppHome& appHome, const std::string& letters = kLetters,
                            std::size_t start = 1) {
    SCOPED_TRACE(c.what);
    const TempDir& home = appHome.home;
    const std::string &note = appHome.note, &conf = appHome.conf, &log = appHome.log;

    // Where kept text goes back into the note, its folder is an open location.
    AppProcess app(home, c.before == Before::failedSaveNotice ? std::vector{home / "notes", note}
                                                              : std::vector{note});
    XKeyboard keyboard;
    xcb_window_t window = XCB_NONE;
    ASSERT_NO_FATAL_FAILURE(typeIntoTheNote(app, appHome, appHome.chars, keyboard, window, letters, start));

    if (c.before == Before::failedSaveNotice) {
        // The note's folder goes away and the user saves: the save fails and says so in a message box. (A failed
        // autosave asks nothing.)
        ASSERT_EQ(::rename((home / "notes").c_str(), (home / "gone").c_str()), 0);
        keyboard.type(window, "s", XCB_MOD_MASK_CONTROL);
        ASSERT_TRUE(waitFor([&] { return keyboard.windowsOf(app.pid()).size() == 2; })) << app.output();
    }
    if (c.before == Before::openPanel) {
        keyboard.type(window, "o", XCB_MOD_MASK_CONTROL);
        ASSERT_TRUE(waitFor([&] { return keyboard.windowsOf(app.pid()).size() == 2; })) << app.output();
    }
    if (c.before == Before::secondSignal) {
        // Two signals of one kind sent at once are one; the app is held while SIGINT and SIGTERM come, so that
        // both reach it and the second comes while the quit of the first has not ended.
        ASSERT_EQ(::kill(app.pid(), SIGSTOP), 0);
        ASSERT_TRUE(waitFor([&] { return processState(app.pid()) == 'T'; }));
        ASSERT_EQ(::kill(app.pid(), SIGTERM), 0);
        ASSERT_EQ(::kill(app.pid(), SIGINT), 0);
        ASSERT_EQ(::kill(app.pid(), SIGCONT), 0);
    } else {
        ASSERT_EQ(::kill(app.pid(), c.signal), 0);
    }

    const std::optional<int> status = app.waitForExit();
    ASSERT_TRUE(status) << "still running\n" << app.output();
    if (c.before == Before::secondSignal) {
        // Ended by the second signal itself, once the log said why.
        ASSERT_TRUE(WIFSIGNALED(*status)) << describe(*status) << "\n" << app.output();
        const int second = WTERMSIG(*status);
        EXPECT_TRUE(second == SIGINT || second == SIGTERM) << describe(*status);
        EXPECT_NE(readAll(log).find("A second signal (SIG" + std::string(::sigabbrev_np(second)) +
                                    ") while quitting: ending at once"),
                  std::string::npos)
            << readAll(log);
        return;
    }
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << describe(*status) << "\n" << app.output();
    EXPECT_NE(readAll(conf).find("ParvaneMainWindow="), std::string::npos) << readAll(conf);
    if (c.before != Before::failedSaveNotice) {
        EXPECT_NE(readAll(note).find(letters), std::string::npos) << readAll(note);
        return;
    }
    ASSERT_EQ(occurrences(readAll(log), "Kept the unsaved text of Quit.md in " + keptFolder(appHome)), start)
        << readAll(log);
}

void quitsKeepingTheLetters(const Case& c) { quitsKeepingTheLetters(c, AppHome("# Quit\n")); }

const Case kFailedSave{"a failed save's notice is up", SIGTERM, Before::failedSaveNotice};

TEST(QuitSignal, EachEndingSignalQuitsWithTheTypedLettersSavedAndTheWindowsFrameKept) {
    ASSERT_FALSE(display().empty()) << "Xvfb could not be started";
    for (const Case& c : {Case{"SIGTERM", SIGTERM, Before::nothing}, Case{"SIGINT", SIGINT, Before::nothing},
                          Case{"SIGHUP", SIGHUP, Before::nothing},
                          Case{"SIGTERM, then SIGINT", SIGTERM, Before::secondSignal}}) {
        quitsKeepingTheLetters(c);
    }
}

TEST(QuitSignal, AnOpenPanelIsClosedAndTheQuitGoesThrough) {
    ASSERT_FALSE(display().empty()) << "Xvfb could not be started";
    quitsKeepingTheLetters({"the Open panel is up", SIGTERM, Before::openPanel});
}

TEST(QuitSignal, AFailedSavesNoticeIsClosedAndTheQuitGoesThrough) {
    ASSERT_FALSE(display().empty()) << "Xvfb could not be started";
    // Connected from start to end: the X server resets, and refuses connections meanwhile, once its last client
    // has gone.
    XKeyboard keyboard;
    const AppHome home("# Quit\n");
    ASSERT_NO_FATAL_FAILURE(quitsKeepingTheLetters(kFailedSave, home));
    ASSERT_EQ(::rename((home.home / "gone").c_str(), (home.home / "notes").c_str()), 0);
    theKeptLettersAreSavedAtTheNextStart(home, 1, keyboard);
}

// Letters kept at a signal's quit (their note's folder gone) stay kept until they are in the note. The start after
// has them back once its window is up, in the note's tab when its folder is back, else in a new document, and
// ends before they are written: killed while its notice is up, or by a signal's quit. The start after that has
// them back still, and its quit writes them into the note.
TEST(QuitSignal, KeptLettersStayKeptUntilTheyAreInTheNote) {
    ASSERT_FALSE(display().empty()) << "Xvfb could not be started";
    const struct {
        const char* what;
        bool folderBack;  // before the start after the keep
        int ending;       // of that start
    } cases[] = {{"killed while the notice says the letters are back in the note's tab", true, SIGKILL},
                 {"quit by a signal with the letters back in a new document", false, SIGTERM}};
    XKeyboard keyboard;  // from start to end, as above
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const AppHome home("# Quit\n");
        ASSERT_NO_FATAL_FAILURE(quitsKeepingTheLetters(kFailedSave, home));
        const auto bringTheFolderBack = [&] {
            ASSERT_EQ(::rename((home.home / "gone").c_str(), (home.home / "notes").c_str()), 0);
        };
        if (c.folderBack) ASSERT_NO_FATAL_FAILURE(bringTheFolderBack());
        {
            AppProcess app(home.home, {home.home / "notes", home.note});
            ASSERT_NO_FATAL_FAILURE(waitForTheKeptLetters(app, home, keyboard, 1));
            // The window came up with the note as it is on disk: it did not wait for the kept letters.
            if (c.folderBack) EXPECT_EQ(occurrences(readAll(home.log), "EditorView created (7 chars)"), 2u);
            ASSERT_EQ(::kill(app.pid(), c.ending), 0);
            const std::optional<int> status = app.waitForExit();
            ASSERT_TRUE(status) << "still running\n" << app.output();
            EXPECT_TRUE(c.ending == SIGKILL ? WIFSIGNALED(*status) : WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
                << describe(*status) << "\n" << app.output();
        }
        if (c.folderBack) EXPECT_EQ(readAll(home.note).find(kLetters), std::string::npos) << "not written yet";
        const std::vector<std::string> kept = keptFiles(home);
        ASSERT_EQ(kept.size(), 1u) << readAll(home.log);
        EXPECT_NE(readAll(kept[0]).find(kLetters), std::string::npos) << readAll(kept[0]);

        if (!c.folderBack) ASSERT_NO_FATAL_FAILURE(bringTheFolderBack());
        theKeptLettersAreSavedAtTheNextStart(home, 2, keyboard);
    }
}

// Letters typed into a large note are kept at a signal's quit and back in the note at the next start, also when the
// note's text takes several bytes for each of its characters in the kept file (control characters, six each).
TEST(QuitSignal, LettersTypedIntoALargeNoteAreKeptAndBackAtTheNextStart) {
    ASSERT_FALSE(display().empty()) << "Xvfb could not be started";
    const std::string line = std::string(63, '\x01') + "\n";
    std::string text = "# Quit\n";
    while (text.size() < 12 * 1024 * 1024) text += line;
    XKeyboard keyboard;  // from start to end, as above
    const AppHome home(text);
    ASSERT_NO_FATAL_FAILURE(quitsKeepingTheLetters(kFailedSave, home));
    ASSERT_EQ(::rename((home.home / "gone").c_str(), (home.home / "notes").c_str()), 0);
    theKeptLettersAreSavedAtTheNextStart(home, 1, keyboard);
}

// Two kept texts of one note: the second kept by a start that found no other (the first's kept file was elsewhere
// then, as a second instance of the app keeps its own). The start after has the first back in the note's tab and
// the second in a new document; the first is written into the note, and the signal's quit keeps the second again.
// The start after that finds the note holding the first, not the text the second was typed into: the second is
// back in a new document again, the note keeps the first, and nothing of it goes to the Trash.
TEST(QuitSignal, ASecondKeptTextNeverGoesOverTheFirstInTheNote) {
    ASSERT_FALSE(display().empty()) << "Xvfb could not be started";
    const std::string first = "alphakey", second = "bravokey";
    XKeyboard keyboard;  // from start to end, as above
    const AppHome home("# Quit\n");
    const auto bringTheFolderBack = [&] {
        ASSERT_EQ(::rename((home.home / "gone").c_str(), (home.home / "notes").c_str()), 0);
    };
    ASSERT_NO_FATAL_FAILURE(quitsKeepingTheLetters(kFailedSave, home, first, 1));
    const std::vector<std::string> firstKept = keptFiles(home);
    ASSERT_EQ(firstKept.size(), 1u);
    const std::string aside = home.home / "first.json";
    ASSERT_EQ(::rename(firstKept[0].c_str(), aside.c_str()), 0);
    ASSERT_NO_FATAL_FAILURE(bringTheFolderBack());
    ASSERT_NO_FATAL_FAILURE(quitsKeepingTheLetters(kFailedSave, home, second, 2));
    ASSERT_EQ(::rename(aside.c_str(), firstKept[0].c_str()), 0);
    ASSERT_NO_FATAL_FAILURE(bringTheFolderBack());

    const std::string trash = home.home / ".local/share/Trash/files";
    for (const int offers : {2, 3}) {
        SCOPED_TRACE("offered back " + std::to_string(offers) + " times");
        {
            AppProcess app(home.home, {home.home / "notes", home.note});
            ASSERT_NO_FATAL_FAILURE(waitForTheKeptLetters(app, home, keyboard, offers));
            ASSERT_EQ(::kill(app.pid(), SIGTERM), 0);
            const std::optional<int> status = app.waitForExit();
            ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << app.output();
        }
        const std::string note = readAll(home.note);
        EXPECT_NE(note.find(first), std::string::npos) << note;
        EXPECT_EQ(note.find(second), std::string::npos) << note;
        const std::vector<std::string> kept = keptFiles(home);
        ASSERT_EQ(kept.size(), 1u) << readAll(home.log);
        EXPECT_NE(readAll(kept[0]).find(second), std::string::npos) << readAll(kept[0]);
        EXPECT_TRUE(!std::filesystem::exists(trash) || std::filesystem::is_empty(trash)) << readAll(home.log);
    }
}

// The disk of the note's folder stops answering while the autosave of the letters typed is being written (its sync
// held by the test), and more letters are typed meanwhile; then a SIGTERM. The quit keeps the unsaved text in the
// data folder before it waits for that disk: the kept file holds every letter while the sync still waits. Once the
// disk answers, the saves land, the kept file goes as redundant and the app ends as its quit does. When the disk
// answers that autosave only, the kept file stays while the save of the letters typed after it waits; killed
// then, or killed at once (the desktop's SIGKILL at a logout), the app leaves every letter in the kept file.
TEST(QuitSignal, AQuitKeepsTheTextBeforeItWaitsForADiskThatDoesNotAnswer) {
    ASSERT_FALSE(display().empty()) << "Xvfb could not be started";
    const std::string first = "savedkey", second = "typedkey";
    constexpr int kKeepTimeoutMs = 30000;
    enum class Disk { answers, answersTheAutosaveOnly, neverAnswers };
    const struct {
        const char* what;
        Disk disk;
    } cases[] = {{"the disk answers again", Disk::answers},
                 {"the disk answers the autosave only, then the app is killed", Disk::answersTheAutosaveOnly},
                 {"the app is killed", Disk::neverAnswers}};
    XKeyboard keyboard;  // from start to end, as above
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const AppHome home("# Quit\n");
        StalledDisk disk(home.home / "notes");
        AppProcess app(home.home, {home.note}, &disk);
        xcb_window_t window = XCB_NONE;
        ASSERT_NO_FATAL_FAILURE(typeIntoTheNote(app, home, home.chars, keyboard, window, first));
        ASSERT_TRUE(waitFor([&] { return disk.held() == 1; })) << "the autosave's sync\n" << app.output();
        ASSERT_NO_FATAL_FAILURE(keyboard.type(window, second));
        ASSERT_TRUE(waitFor([&] { return occurrences(app.output(), "textDidChange (") == first.size() + second.size(); }))
            << app.output();
        ASSERT_EQ(::kill(app.pid(), SIGTERM), 0);

        // Kept while the disk still holds the save.
        const auto keptLetters = [&] {
            std::error_code error;
            for (const auto& entry : std::filesystem::directory_iterator(keptFolder(home), error)) {
                if (entry.path().extension() == ".json" && readAll(entry.path()).find(first + second) != std::string::npos)
                    return true;
            }
            return false;
        };
        ASSERT_TRUE(waitFor(keptLetters, kKeepTimeoutMs)) << readAll(home.log);
        EXPECT_EQ(disk.held(), 1);
        EXPECT_EQ(readAll(home.note), "# Quit\n");
        if (c.disk == Disk::answers) {
            disk.answer();
            const std::optional<int> status = app.waitForExit();
            ASSERT_TRUE(status) << "still running\n" << app.output();
            EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << describe(*status) << "\n" << app.output();
            EXPECT_NE(readAll(home.note).find(first + second), std::string::npos) << readAll(home.note);
            EXPECT_TRUE(keptFiles(home).empty()) << readAll(home.log);
            continue;
        }
        if (c.disk == Disk::answersTheAutosaveOnly) {
            // The autosave lands; the quit's save of the letters typed after it waits for the disk in turn.
            disk.answerHeld();
            ASSERT_TRUE(waitFor([&] { return readAll(home.note) == "# Quit\n" + first; })) << readAll(home.note);
            ASSERT_TRUE(waitFor([&] { return disk.held() == 1; })) << app.output();
        }
        ASSERT_EQ(::kill(app.pid(), SIGKILL), 0);
        ASSERT_TRUE(app.waitForExit());
        EXPECT_TRUE(keptLetters()) << readAll(home.log);
    }
}

// A note the preview takes seconds to make, nearly all of them in the Markdown parser's last step, which reads every
// paragraph's inlines in one call the quit's stop cannot reach: 2 MB of paragraphs of emphasis.
std::string noteParsedInOneLongStep() {
    std::string paragraph;
    for (int i = 0; i < 18; ++i) paragraph += "*a* ";
    paragraph += "\n\n";
    std::string text = "# Quit\n\n";
    while (text.size() < 2 * 1024 * 1024) text += paragraph;
    return text;
}

// The preview is making that note's page when SIGTERM comes: the quit asks the render to stop, waits a moment and
// lets it go, so the app ends as its quit does (the letters saved, the window's frame kept) while the render would
// still run for seconds. A quit that comes while the render is still reading the note's text stops it there, and
// leaves nothing: another round then.
TEST(QuitSignal, ARenderInsideTheParserIsLetGoAndTheQuitEndsWithoutIt) {
    ASSERT_FALSE(display().empty()) << "Xvfb could not be started";
    const std::string text = noteParsedInOneLongStep();
    bool letGo = false;
    for (int round = 0; round < 3 && !letGo; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const AppHome home(text);
        AppProcess app(home.home, {home.note});
        XKeyboard keyboard;
        xcb_window_t window = XCB_NONE;
        ASSERT_NO_FATAL_FAILURE(typeIntoTheNote(app, home, text.size(), keyboard, window));
        keyboard.type(window, "2", XCB_MOD_MASK_CONTROL);
        ASSERT_TRUE(waitFor([&] { return occurrences(app.output(), "Preview page render started") == 1; }))
            << app.output();
        ASSERT_EQ(::kill(app.pid(), SIGTERM), 0);

        const std::optional<int> status = app.waitForExit();
        ASSERT_TRUE(status) << "still running\n" << app.output();
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << describe(*status) << "\n" << app.output();
        EXPECT_NE(readAll(home.note).find(kLetters), std::string::npos);
        EXPECT_NE(readAll(home.conf).find("ParvaneMainWindow="), std::string::npos) << readAll(home.conf);
        // The lanes let go are named on one line, the note's colouring among them when it was still running.
        const std::string log = readAll(home.log);
        const std::size_t left = log.find("Work still running at quit was left (");
        letGo = left != std::string::npos &&
                log.substr(left, log.find('\n', left) - left).find("preview pages") != std::string::npos;
    }
    EXPECT_TRUE(letGo) << "the quit waited for the render";
}

// A background tab's note replaced by a file of 300 MB (another program's, say): Ctrl+PgUp brings the tab forward
// without reading that file on the window's thread, the tab says in a notice why it was left, and a SIGTERM then
// ends the app as its quit does, the file left as it is.
TEST(QuitSignal, ATabBroughtForwardOverAHugeFileHoldsNeitherTheWindowNorTheQuit) {
    ASSERT_FALSE(display().empty()) << "Xvfb could not be started";
    const AppHome home("# Quit\n");
    const std::string other = home.home.write("notes/Other.md", "# Other\n");
    AppProcess app(home.home, {home.note, other});
    XKeyboard keyboard;
    ASSERT_GT(app.pid(), 0);
    ASSERT_TRUE(keyboard.isOpen());
    std::vector<xcb_window_t> windows;
    ASSERT_TRUE(waitFor([&] { return (windows = keyboard.windowsOf(app.pid())).size() == 1; })) << app.output();
    const xcb_window_t window = windows.front();
    keyboard.focus(window);
    // Both notes open, the second one shown.
    ASSERT_TRUE(waitFor([&] {
        const std::string log = readAll(home.log);
        return occurrences(log, "Opened file in new tab: Other.md") == 1 &&
               occurrences(log, ": external text change (8 chars)") >= 1;
    })) << readAll(home.log);
    constexpr std::uintmax_t kSize = std::uintmax_t{300} << 20;
    std::filesystem::resize_file(home.note, kSize);

    const auto [width, height] = keyboard.size(window);
    keyboard.click(window, std::int16_t(width * 6 / 10), std::int16_t(height - 80));
    constexpr xcb_keysym_t kPageUp = 0xff55;
    ASSERT_NO_FATAL_FAILURE(keyboard.press(window, kPageUp, XCB_MOD_MASK_CONTROL));
    ASSERT_TRUE(waitFor([&] {
        return occurrences(readAll(home.log), "Left Quit.md unread as its tab came forward (\"Quit.md\" cannot be "
                                              "opened: it is larger than 64 MB.)") == 1 &&
               keyboard.windowsOf(app.pid()).size() == 2;
    })) << readAll(home.log);

    ASSERT_EQ(::kill(app.pid(), SIGTERM), 0);
    const std::optional<int> status = app.waitForExit();
    ASSERT_TRUE(status) << "still running\n" << app.output();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << describe(*status) << "\n" << app.output();
    EXPECT_EQ(std::filesystem::file_size(home.note), kSize);
    EXPECT_EQ(readAll(other), "# Other\n");
}

}  // namespace
}  // namespace ombrel::test
