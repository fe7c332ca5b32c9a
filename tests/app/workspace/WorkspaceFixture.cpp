#include "tests/app/workspace/WorkspaceFixture.h"

#include "app/platform/TraceLog.h"
#include "core/index/VaultIndex.h"
#include "core/sys/BackgroundPool.h"

#include <QDir>
#include <QFile>

namespace ombrel::test {

// The question is recorded before the callback runs, so a callback can already see it in `asked`.
SaveChoice ScriptedPrompter::ask(const SaveQuestion& question) {
    asked << question;
    // The callback is cleared before it is called, so a question raised from inside it does not
    // run it again.
    if (whileAsking) std::exchange(whileAsking, nullptr)();
    if (answers.empty()) {
        ADD_FAILURE() << "unexpected question: " << question.message.toStdString();
        return SaveChoice::cancel;
    }
    const SaveChoice answer = answers.front();
    answers.pop_front();
    return answer;
}

// Unlike ask(), an empty script is no failure here: false stands for a plain OK.
bool ScriptedPrompter::showNoticeOfferingSave(const SaveQuestion& notice) {
    showNotice(notice.message, notice.informativeText);
    offeredSaves << notice.saveButtonText;
    if (saveElsewhere.empty()) return false;
    const bool answer = saveElsewhere.front();
    saveElsewhere.pop_front();
    return answer;
}

std::optional<FilePath> ScriptedSavePanel::run(const QString& proposedFileName, const std::optional<FilePath>& folder) {
    proposedNames << proposedFileName;
    folders << folder;
    // Runs once, before the choice is taken, so the callback can still add to `choices`.
    if (whileShowing) std::exchange(whileShowing, nullptr)();
    if (choices.empty()) {
        ADD_FAILURE() << "unexpected save panel for " << proposedFileName.toStdString();
        return std::nullopt;
    }
    // A queued nullopt is a scripted cancel and passes quietly; only an empty queue fails the
    // test.
    const auto choice = choices.front();
    choices.pop_front();
    return choice;
}

std::optional<FilePath> ScriptedOpenPanel::run(const std::optional<FilePath>& folder) {
    ++runs;
    folders << folder;
    if (choices.empty()) {
        ADD_FAILURE() << "unexpected open panel";
        return std::nullopt;
    }
    const auto choice = choices.front();
    choices.pop_front();
    return choice;
}

bool RecordingAccess::startAccessing(const FilePath& path) {
    started << path;
    // The path is already recorded, so `started` holds refused requests too. A refused path stops
    // here and is not passed to the real service.
    return !refused.contains(path) && ReadabilityAccessService().startAccessing(path);
}

// Each flush request is counted, even with nothing pending. The connection is direct, so pending
// text is in the workspace by the time the emitting call goes on, and taking it out with exchange
// hands it over only once.
FakeEditor::FakeEditor(WorkspaceManager& workspace) : workspace_(workspace) {
    QObject::connect(
        &workspace.documentTabs(), &DocumentTabs::flushEditorBufferRequested, &workspace,
        [this] {
            ++flushes_;
            if (pending_)
                workspace_.documentTabs().setCurrentFileText(*std::exchange(pending_, std::nullopt));
        },
        Qt::DirectConnection);
}

void FakeEditor::type(const QString& text) {
    // Newer text replaces what was pending; otherwise the next flush would put the older text
    // back.
    pending_.reset();
    workspace_.documentTabs().setCurrentFileText(text);
    workspace_.documentTabs().currentTextDidChange();
}

// The order matters: services() copies the preferences pointer, so the preferences must exist
// before the workspace, and the editor needs the finished workspace.
WorkspaceTest::WorkspaceTest() {
    notesFolder = QString::fromStdString(home.path()) + "/notes";
    QDir().mkpath(notesFolder);
    preferences = std::make_shared<Preferences>(Preferences::defaultFilePath());
    workspace = std::make_unique<WorkspaceManager>(services());
    editor = std::make_unique<FakeEditor>(*workspace);
    listenToWorkspace();
    // The editor's traced lines are read beside the logged ones.
    TraceLog::setSink([this](const QString& line) { logLines << line; });
}

// The workspace is the context of each connection, so they end with it and must be made again
// after a relaunch. The lambdas hold their own shared pointers, and the counts add up over all
// runs.
void WorkspaceTest::listenToWorkspace() {
    QObject::connect(&workspace->documentTabs(), &DocumentTabs::bringToFrontRequested, workspace.get(),
                     [shell = shell] { ++shell->broughtToFront; });
    QObject::connect(&workspace->locationList(), &LocationList::sidebarPaneRequested, workspace.get(),
                     [shell = shell] { ++shell->sidebarShown; });
    QObject::connect(&workspace->documentTabs(), &DocumentTabs::fileSaved, workspace.get(),
                     [afterSave = afterSave](const FilePath& file) { afterSave->saved << file; });
}

// The sink goes first because it captures this fixture. The editor holds a reference to the
// workspace and so goes before it, and the pool is waited for last, when the workspace can start
// nothing more.
WorkspaceTest::~WorkspaceTest() {
    TraceLog::setSink(nullptr);
    editor.reset();
    workspace.reset();
    waitForBackgroundWork();
}

// A workspace stops its own background work when it goes; passes the tests request themselves run on the core's
// pool.
void WorkspaceTest::waitForBackgroundWork() { sys::BackgroundPool::shared().waitForIdle(); }

WorkspaceServices WorkspaceTest::services() {
    WorkspaceServices s;
    s.preferences = preferences;
    s.bookmarks = std::make_shared<InodeBookmarkCodec>();
    s.access = access;
    s.prompter = prompter;
    s.savePanel = savePanel;
    s.openPanel = openPanel;
    s.log = [this](const QString& line) { logLines << line; };
    // The visit is posted to `receiver` instead of being written here, which keeps `embedVisits`
    // on one thread. For a root ending in "/notes" the name is "notes"; a folder not listed in
    // `embeddedPerFolder` reports 0 files.
    s.embedMissing = [this](const VaultIndex& index, const std::stop_token&) {
        const QString name = QDir(QString::fromStdString(index.rootURL())).dirName();
        // Delivered on the main thread, and dropped once the fixture is gone.
        QMetaObject::invokeMethod(receiver.get(), [this, name] { embedVisits << name; }, Qt::QueuedConnection);
        const auto found = embeddedPerFolder.find(name);
        return found == embeddedPerFolder.end() ? std::int64_t{0} : found->second;
    };
    s.embeddingSchedule = {.firstPassMs = 30, .periodMs = 60};
    return s;
}

// `next` is complete before the old workspace ends. The old one must be gone before the new one is
// made, so that two never work on the same preferences and files.
void WorkspaceTest::relaunch(WorkspaceServices next) {
    editor.reset();
    workspace.reset();
    waitForBackgroundWork();
    workspace = std::make_unique<WorkspaceManager>(std::move(next));
    editor = std::make_unique<FakeEditor>(*workspace);
    listenToWorkspace();
}

// Returns at once when no pass is in flight, so call it after the step that queues one. False
// means the time ran out.
bool WorkspaceTest::waitForPasses(int timeoutMs) {
    return waitUntil([this] { return workspace->indexDriver().passesInFlight() == 0; }, timeoutMs);
}

FilePath WorkspaceTest::notePath(const QString& name) const { return FilePath::fromPath(notesFolder + "/" + name); }

// Opening for writing truncates, so a second call with the same name replaces the note. The file
// is closed, and its bytes written out, before the caller has the path.
FilePath WorkspaceTest::writeNote(const QString& name, const QByteArray& bytes) const {
    QFile file(notePath(name).path());
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return notePath(name);
}

// A file that cannot be opened reads as empty, the same as an empty file.
QByteArray WorkspaceTest::readBytes(const FilePath& file) {
    QFile f(file.path());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Events keep being processed while waiting, which queued deliveries to this thread depend on.
bool WorkspaceTest::waitUntil(const std::function<bool()>& condition, int timeoutMs) {
    return QTest::qWaitFor(condition, timeoutMs);
}

QStringList WorkspaceTest::tabTitles() const {
    QStringList titles;
    for (const OpenDocument& document : workspace->documentTabs().openDocuments())
        titles << document.displayName();
    return titles;
}

}  // namespace ombrel::test
