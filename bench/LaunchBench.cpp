// launch-bench [--work DIR] [--launches N] [--settle SECONDS]
// Launches of the app on a private X display (Xvfb, started by the bench) in a D-Bus session of its own (as on a
// desktop), each a fresh process with a private HOME, timed from the process start until the main window's first paint, beside the floor measured in the same
// run, launch for launch in turn: launch-bench-floor, a minimal Qt Widgets program that shows an empty window of
// the main window's size. Prints the medians of N launches (5 unless told):
//  - with the 3,280-note rust-web-src vault restored (DIR/rust-web-src, indexed and embedded beforehand in a home
//    kept in DIR/launch-bench-home; DIR is the work folder of the other benches unless told): at most 1.5 x the floor;
//  - with an empty profile, with three restored vaults of 10,000 generated notes each (the restore must not wait
//    for indexing), and with a 2,000-message agent conversation and its panel open (at most 1.1 x the empty launch);
//  - a launch with a 10 MB note of the corpus on the command line: the window is shown before the note is loaded;
//  - the resident memory of the app a minute (SECONDS, 60 unless told) after its launch with the vault restored,
//    beside the floor program's, goal at most 100 MB.
#include "app/agent/ChatHistoryStore.h"
#include "app/agent/ChatRecords.h"
#include "app/platform/Preferences.h"
#include "app/preview/WebEngineLoader.h"
#include "app/shell/MainWindow.h"
#include "app/shell/ParvaneApp.h"
#include "app/shell/ParvaneSplitViewController.h"
#include "app/workspace/WorkspaceManager.h"
#include "bench/BenchSupport.h"
#include "bench/MarkdownCorpus.h"
#include "tests/app/support/MemoryKeyStore.h"
#include "tests/support/XvfbServer.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace {

using namespace ombrel::bench;
namespace fs = std::filesystem;

constexpr int kNotesPerVault = 10000;

QElapsedTimer sinceMain;

// Child: reports the first paint of the main window and, with `note`, the moment the note is the open document.
class LaunchReporter final : public QObject {
public:
    LaunchReporter(ombrel::WorkspaceManager& workspace, bool waitForNote, bool stay)
        : waitForNote_(waitForNote), stay_(stay) {
        if (waitForNote) {
            connect(&workspace.documentTabs(), &ombrel::DocumentTabs::activeDocumentIDChanged, this, [this] {
                if (noteMs_ < 0) noteMs_ = sinceMain.nsecsElapsed() / 1e6;
                finishIfDone();
            });
        }
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (paintMs_ < 0 && event->type() == QEvent::Paint && qobject_cast<ombrel::MainWindow*>(watched)) {
            paintMs_ = sinceMain.nsecsElapsed() / 1e6;
            std::printf("painted\n");
            std::fflush(stdout);
            finishIfDone();
        }
        return false;
    }

private:
    void finishIfDone() {
        if (paintMs_ < 0 || (waitForNote_ && noteMs_ < 0)) return;
        if (waitForNote_) {
            std::printf("window %.1f note %.1f\n", paintMs_, noteMs_);
            std::fflush(stdout);
        }
        if (!stay_) std::_Exit(0);  // nothing after that is measured
    }

    bool waitForNote_, stay_;
    double paintMs_ = -1, noteMs_ = -1;
};

// Child: the app as main() starts it. `withKey`: the app's key store holds a key (in memory: the bench has no
// keyring), so the agent panel shows the conversation rather than its key form.
int runApp(int argc, char** argv, bool withKey, bool stay, const QStringList& paths) {
    QApplication application(argc, argv);
    ombrel::WebEngineLoader webEngine;
    ombrel::ParvaneApp::Environment environment = ombrel::ParvaneApp::Environment::production(false);
    if (withKey) {
        environment.makeKeyStore = [] {
            auto keys = std::make_unique<ombrel::test::MemoryKeyStore>();
            keys->items.insert(QStringLiteral("anthropic"), "sk-ant-bench-key");
            return keys;
        };
    }
    ombrel::ParvaneApp app(std::move(environment));
    LaunchReporter reporter(app.workspace(), !paths.isEmpty(), stay);
    application.installEventFilter(&reporter);
    app.finishLaunchingWhenRunning(paths);
    return QApplication::exec();
}

// Child: adds the folders as locations, so the next launches restore them.
int registerVaults(int argc, char** argv, const QStringList& folders) {
    QApplication application(argc, argv);
    // Never torn down: the process ends right after, as the app's would not.
    auto* workspace = new ombrel::WorkspaceManager(ombrel::WorkspaceServices::production());
    for (const QString& folder : folders) workspace->locationList().addLocation(ombrel::FilePath::fromPath(folder));
    std::_Exit(0);
}

// Child: stores a 2,000-message conversation and leaves the agent panel expanded, for the next launches.
int storeConversation(int argc, char** argv) {
    QApplication application(argc, argv);
    QList<ombrel::ChatPanelMessage> messages;
    for (int i = 0; i < 2000; ++i) {
        messages << ombrel::ChatPanelMessage{QUuid::createUuid(), i % 2 ? ombrel::Role::Assistant : ombrel::Role::User,
                                             QStringLiteral("Message %1: a sentence or two about the notes.").arg(i),
                                             double(i), {}};
    }
    ombrel::ChatHistoryStore history(ombrel::ChatHistoryStore::defaultFilePath());
    history.save(ombrel::encodeChatHistory(messages));
    history.waitForWrites();
    ombrel::Preferences preferences(ombrel::Preferences::defaultFilePath());
    preferences.setBool(QString::fromLatin1(ombrel::ParvaneSplitViewController::kAgentPanelCollapsedKey), false);
    preferences.waitForWrites();
    std::_Exit(0);
}

void fail(const char* what) {
    std::fprintf(stderr, "launch-bench: %s\n", what);
    std::exit(1);
}

QProcessEnvironment environmentWithHome(const QString& home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home);
    env.insert("XDG_CONFIG_HOME", home + "/.config");
    env.insert("XDG_DATA_HOME", home + "/.local/share");
    env.insert("XDG_RUNTIME_DIR", home);
    env.insert("QT_QPA_PLATFORM", "xcb");
    return env;
}

// Milliseconds from the start of `program` until it reports its first paint; it ends itself then.
double launchMs(const QString& program, const QStringList& arguments, const QString& home, QByteArray* output = nullptr) {
    QProcess child;
    child.setProcessEnvironment(environmentWithHome(home));
    QElapsedTimer timer;
    timer.start();
    child.start(program, arguments);
    if (!child.waitForStarted(60000)) return -1;
    QByteArray out;
    while (!out.contains("painted") && child.waitForReadyRead(120000)) out += child.readAllStandardOutput();
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    if (!child.waitForFinished(600000) || !out.contains("painted")) return -1;
    if (output) *output = out + child.readAllStandardOutput();
    return ms;
}

bool runChild(const QString& home, const QStringList& arguments) {
    QProcess child;
    child.setProcessEnvironment(environmentWithHome(home));
    child.start(QCoreApplication::applicationFilePath(), arguments);
    return child.waitForFinished(600000) && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
}

// Median launch times of the app (`arguments` to this program) and of the floor, launched in turn.
std::pair<double, double> medianLaunches(int launches, const QString& home, const QStringList& arguments) {
    std::vector<double> app, floor;
    for (int i = 0; i < launches; ++i) {
        floor.push_back(launchMs(LAUNCH_FLOOR_PATH, {}, home));
        app.push_back(launchMs(QCoreApplication::applicationFilePath(), arguments, home));
        if (app.back() < 0 || floor.back() < 0) fail("a window was not painted");
    }
    return {median(app), median(floor)};
}

// The resident memory, in MB, of a program `settleSeconds` after its first paint.
double residentMB(const QString& program, const QStringList& arguments, const QString& home, int settleSeconds) {
    QProcess child;
    child.setProcessEnvironment(environmentWithHome(home));
    child.start(program, arguments);
    QByteArray out;
    while (!out.contains("painted") && child.waitForReadyRead(120000)) out += child.readAllStandardOutput();
    if (!out.contains("painted")) fail("a window was not painted");
    QThread::sleep(settleSeconds);
    double kilobytes = -1;
    std::ifstream status("/proc/" + std::to_string(child.processId()) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) kilobytes = std::atof(line.c_str() + 6);
    ::kill(pid_t(child.processId()), SIGKILL);
    child.waitForFinished(10000);
    return kilobytes / 1024;
}

void printLaunch(const char* what, std::pair<double, double> medians, double limit) {
    const double ratio = medians.first / medians.second;
    std::printf("first window, %s: median %.0f ms; floor (a bare Qt Widgets window) %.0f ms; ratio %.2f (target <= "
                "%.1f)%s\n",
                what, medians.first, medians.second, ratio, limit, ratio <= limit ? "" : "  OVER");
}

}  // namespace

int main(int argc, char** argv) {
    sinceMain.start();
    const QStringList args = [&] {
        QStringList list;
        for (int i = 1; i < argc; ++i) list << QString::fromLocal8Bit(argv[i]);
        return list;
    }();
    if (args.value(0) == "--child-app") return runApp(argc, argv, false, false, args.mid(1));
    if (args.value(0) == "--child-app-stay") return runApp(argc, argv, false, true, {});
    if (args.value(0) == "--child-app-with-key") return runApp(argc, argv, true, false, {});
    if (args.value(0) == "--child-register") return registerVaults(argc, argv, args.mid(1));
    if (args.value(0) == "--child-conversation") return storeConversation(argc, argv);

    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // A desktop session has its D-Bus session bus; without one, the app's D-Bus clients (the keyring, the colour
    // scheme, the tray) would each have libdbus start a bus of its own.
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
        // The services the bus starts (the keyring) live in a home of the session's, not in the user's.
        char sessionHome[] = "/tmp/launch-bench-session-XXXXXX";
        if (::mkdtemp(sessionHome)) {
            ::setenv("HOME", sessionHome, 1);
            ::setenv("XDG_RUNTIME_DIR", sessionHome, 1);
            ::setenv("XDG_DATA_HOME", (std::string(sessionHome) + "/.local/share").c_str(), 1);
            ::setenv("XDG_CONFIG_HOME", (std::string(sessionHome) + "/.config").c_str(), 1);
            ::setenv("XDG_CACHE_HOME", (std::string(sessionHome) + "/.cache").c_str(), 1);
        }
        std::vector<char*> command{const_cast<char*>("dbus-run-session"), const_cast<char*>("--")};
        for (int i = 0; i < argc; ++i) command.push_back(argv[i]);
        command.push_back(nullptr);
        ::execvp(command[0], command.data());
        std::fprintf(stderr, "launch-bench: dbus-run-session could not be started; going on without a session bus\n");
    }

    fs::path work = defaultRustWebWork();
    int launches = 5, settleSeconds = 60;
    for (int i = 0; i + 1 < args.size(); i += 2) {
        if (args[i] == "--work") work = args[i + 1].toStdString();
        else if (args[i] == "--launches") launches = std::max(1, args[i + 1].toInt());
        else if (args[i] == "--settle") settleSeconds = std::max(0, args[i + 1].toInt());
    }

    ombrel::test::XvfbServer display;
    if (display.display().empty()) fail("Xvfb could not be started");
    ::setenv("DISPLAY", display.display().c_str(), 1);
    QCoreApplication application(argc, argv);
    std::printf("display: Xvfb %s, platform xcb; times from the process start to the first paint of the window\n",
                display.display().c_str());

    // The rust-web-src vault in a home of its own, indexed and embedded beforehand (once: the home is kept in the
    // work folder for later runs), as an app that has run before finds it.
    const QString vault = QString::fromStdString(rustWebVault(work).string());
    const QString vaultHome = QString::fromStdString((work / "launch-bench-home").string());
    if (!fs::exists((work / "launch-bench-home" / ".complete"))) {
        fs::remove_all(work / "launch-bench-home");
        fs::create_directories(work / "launch-bench-home");
        for (const char* step : {"index", "embed"}) {
            QProcess probe;
            probe.setProcessEnvironment(environmentWithHome(vaultHome));
            probe.start(OMBREL_PROBE_PATH, {step, vault});
            if (!probe.waitForFinished(-1) || probe.exitCode() != 0) fail("the vault could not be indexed");
        }
        if (!runChild(vaultHome, {"--child-register", vault})) fail("the vault could not be added");
        std::ofstream((work / "launch-bench-home" / ".complete").string()).put('\n');
    }
    const int notes = int(std::count_if(fs::recursive_directory_iterator(vault.toStdString()), {},
                                        [](const fs::directory_entry& e) { return e.path().extension() == ".md"; }));
    const auto restored = medianLaunches(launches, vaultHome, {"--child-app"});
    printLaunch(QStringLiteral("%1-note rust-web-src vault restored").arg(notes).toUtf8().constData(), restored, 1.5);

    // Empty profile.
    QTemporaryDir emptyHome;
    const auto empty = medianLaunches(launches, emptyHome.path(), {"--child-app"});
    printLaunch("empty profile", empty, 1.5);

    // A 10 MB note of the corpus on the command line: its window before its text.
    {
        QTemporaryDir noteFolder;
        const QString note = noteFolder.path() + "/big-note.md";
        const std::string text = corpusText(rustWebVault(work), 10 << 20);
        std::ofstream(note.toStdString(), std::ios::binary).write(text.data(), std::streamsize(text.size()));
        QByteArray out;
        const double ms = launchMs(QCoreApplication::applicationFilePath(), {"--child-app", note}, vaultHome, &out);
        double windowMs = -1, noteMs = -1;
        const int at = out.indexOf("window ");
        if (ms < 0 || at < 0 || std::sscanf(out.constData() + at, "window %lf note %lf", &windowMs, &noteMs) != 2)
            fail("the launch with a 10 MB note did not report");
        std::printf("launch with a %.0f MB note: window painted %.0f ms after main(), note loaded %.0f ms after main(): "
                    "window shown before the note is loaded: %s\n",
                    double(text.size()) / (1 << 20), windowMs, noteMs, windowMs < noteMs ? "yes" : "NO");
    }

    // Resident memory a minute after the launch, with the vault restored.
    {
        const double app =
            residentMB(QCoreApplication::applicationFilePath(), {"--child-app-stay"}, vaultHome, settleSeconds);
        const double floor = residentMB(LAUNCH_FLOOR_PATH, {"--stay"}, vaultHome, settleSeconds);
        std::printf("resident memory %d s after the launch, vault restored: %.0f MB (goal <= 100 MB%s); floor (a bare "
                    "Qt Widgets window) %.0f MB, ratio %.1f\n",
                    settleSeconds, app, app <= 100 ? "" : ", OVER", floor, app / floor);
    }

    // Three restored vaults of 10,000 generated notes, not indexed beforehand: the restore must not wait for it.
    QTemporaryDir vaultsHome, conversationHome;
    QStringList vaults;
    for (int i = 0; i < 3; ++i) {
        const QString folder = vaultsHome.path() + QString("/vault-%1").arg(i);
        if (QProcess::execute(GENERATE_VAULT_PATH, {folder, QString::number(kNotesPerVault), QString::number(i + 1)}) != 0)
            fail("generate-vault failed");
        vaults << folder;
    }
    if (!runChild(vaultsHome.path(), QStringList{"--child-register"} + vaults)) fail("the vaults could not be added");
    const auto three = medianLaunches(launches, vaultsHome.path(), {"--child-app"});
    printLaunch("3 x 10,000-note vaults restored", three, 1.5);
    std::printf("3 x 10,000-note vaults restored / empty profile: %.2f (1.0 means the restore does not wait for "
                "indexing)\n",
                three.first / empty.first);

    if (!runChild(conversationHome.path(), {"--child-conversation"})) fail("the conversation could not be stored");
    const auto conversation = medianLaunches(launches, conversationHome.path(), {"--child-app-with-key"});
    std::printf("first window, 2,000-message history, agent panel expanded: median %.0f ms, %.2f x the empty launch "
                "(target <= 1.1x)%s\n",
                conversation.first, conversation.first / empty.first,
                conversation.first / empty.first <= 1.1 ? "" : "  OVER");
    if (const char* home = std::getenv("HOME"); home && std::string_view(home).starts_with("/tmp/launch-bench-session-"))
        fs::remove_all(home);
    return 0;
}
