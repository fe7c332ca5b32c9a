// launch-bench: time from process start to the first painted main window, with an empty profile and with
// three restored vaults of 10,000 notes each. Each launch is a fresh process with a private HOME under the
// offscreen platform. Prints the median of five launches and its ratio to the 400 ms target; the restored
// case must not wait for indexing, so its ratio to the empty case should stay near 1. A third case restores a
// 2,000-message agent conversation with the agent panel expanded and a key stored: at most 1.1x the empty launch.
#include "app/agent/ChatHistoryStore.h"
#include "app/agent/ChatRecords.h"
#include "app/platform/Preferences.h"
#include "app/shell/MainWindow.h"
#include "app/shell/ParvaneApp.h"
#include "app/shell/ParvaneSplitViewController.h"
#include "app/workspace/WorkspaceManager.h"
#include "tests/app/support/MemoryKeyStore.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kLaunches = 5;
constexpr double kTargetMs = 400;
constexpr int kNotesPerVault = 10000;

// Child: launches the app and reports the first paint of the main window on stdout, then ends.
class FirstPaintReporter final : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && qobject_cast<ombrel::MainWindow*>(watched)) {
            std::printf("painted\n");
            std::fflush(stdout);
            std::_Exit(0);  // nothing after the first paint is measured
        }
        return false;
    }
};

// `withKey`: the app's key store holds a key (in memory: the bench has no keyring), so the agent panel shows
// the conversation rather than its key form.
int runApp(int argc, char** argv, bool withKey) {
    QApplication application(argc, argv);
    ombrel::ParvaneApp::Environment environment = ombrel::ParvaneApp::Environment::production(false);
    if (withKey) {
        environment.makeKeyStore = [] {
            auto keys = std::make_unique<ombrel::test::MemoryKeyStore>();
            keys->items.insert(QStringLiteral("anthropic"), "sk-ant-bench-key");
            return keys;
        };
    }
    ombrel::ParvaneApp app(std::move(environment));
    FirstPaintReporter reporter;
    application.installEventFilter(&reporter);
    app.finishLaunchingWhenRunning({});
    return QApplication::exec();
}

// Child: adds the folders as locations, so the next launches restore them.
int registerVaults(int argc, char** argv, const QStringList& folders) {
    QApplication application(argc, argv);
    for (const QString& folder : folders) ombrel::WorkspaceManager::shared().locationList().addLocation(ombrel::FilePath::fromPath(folder));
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

QProcessEnvironment environmentWithHome(const QString& home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home);
    env.insert("XDG_CONFIG_HOME", home + "/.config");
    env.insert("XDG_DATA_HOME", home + "/.local/share");
    env.insert("XDG_RUNTIME_DIR", home);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    return env;
}

bool runChild(const QString& home, const QStringList& arguments, double* elapsedMs = nullptr) {
    QProcess child;
    child.setProcessEnvironment(environmentWithHome(home));
    QElapsedTimer timer;
    timer.start();
    child.start(QCoreApplication::applicationFilePath(), arguments);
    if (!child.waitForFinished(600000)) return false;
    if (elapsedMs) *elapsedMs = double(timer.nsecsElapsed()) / 1e6;
    return child.exitCode() == 0 && (!elapsedMs || child.readAllStandardOutput().contains("painted"));
}

double medianLaunchMs(const QString& home, const QString& mode = QStringLiteral("--child-app")) {
    std::vector<double> samples;
    for (int i = 0; i < kLaunches; ++i) {
        double ms = 0;
        if (!runChild(home, {mode}, &ms)) return -1;
        samples.push_back(ms);
    }
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const QStringList args = [&] {
        QStringList list;
        for (int i = 1; i < argc; ++i) list << QString::fromLocal8Bit(argv[i]);
        return list;
    }();
    if (args.value(0) == "--child-app") return runApp(argc, argv, false);
    if (args.value(0) == "--child-app-with-key") return runApp(argc, argv, true);
    if (args.value(0) == "--child-register") return registerVaults(argc, argv, args.mid(1));
    if (args.value(0) == "--child-conversation") return storeConversation(argc, argv);

    QCoreApplication application(argc, argv);
    QTemporaryDir emptyHome, vaultHome, conversationHome;
    if (!emptyHome.isValid() || !vaultHome.isValid() || !conversationHome.isValid()) return 1;

    const double empty = medianLaunchMs(emptyHome.path());
    if (empty < 0) {
        std::fprintf(stderr, "launch-bench: the app did not paint its window\n");
        return 1;
    }
    QStringList vaults;
    for (int i = 0; i < 3; ++i) {
        const QString folder = vaultHome.path() + QString("/vault-%1").arg(i);
        if (QProcess::execute(GENERATE_VAULT_PATH, {folder, QString::number(kNotesPerVault), QString::number(i + 1)}) != 0) {
            std::fprintf(stderr, "launch-bench: generate-vault failed\n");
            return 1;
        }
        vaults << folder;
    }
    if (!runChild(vaultHome.path(), QStringList{"--child-register"} + vaults)) return 1;
    const double restored = medianLaunchMs(vaultHome.path());
    if (restored < 0) return 1;

    std::printf("first window, empty profile:        median %.0f ms, %.2f x the 400 ms target\n", empty, empty / kTargetMs);
    std::printf("first window, 3 x %d-note vaults: median %.0f ms, %.2f x the 400 ms target\n", kNotesPerVault,
                restored, restored / kTargetMs);
    std::printf("restored / empty: %.2f (1.0 means the restore does not wait for indexing)\n", restored / empty);

    if (!runChild(conversationHome.path(), {"--child-conversation"})) return 1;
    const double conversation = medianLaunchMs(conversationHome.path(), QStringLiteral("--child-app-with-key"));
    if (conversation < 0) return 1;
    std::printf("first window, 2,000-message history, agent panel expanded: median %.0f ms, %.2f x the empty launch "
                "(target <= 1.1x)%s\n",
                conversation, conversation / empty, conversation / empty <= 1.1 ? "" : "  OVER");
    return 0;
}
