// A workspace on real files and real preferences in a private HOME, with scripted stand-ins for what needs a
// user: the unsaved-changes question, the save panel, the app shell, the after-save hook and the editor.
#pragma once

#include "app/workspace/WorkspaceManager.h"
#include "tests/app/support/ScopedAppHome.h"

#include <QList>
#include <QSet>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace ombrel::test {

// Answers questions from a script; asking with an empty script fails the test and answers Cancel.
class ScriptedPrompter final : public UnsavedChangesPrompter {
public:
    std::deque<SaveChoice> answers;
    QList<SaveQuestion> asked;
    QStringList notices;
    QStringList noticeDetails;  // each notice's informative text
    std::function<void()> whileAsking;  // runs inside the question, like work the modal loop lets through

    SaveChoice ask(const SaveQuestion& question) override;
    void showNotice(const QString& message, const QString& details) override {
        notices << message;
        noticeDetails << details;
    }
    // Recorded as a notice too; answered from `saveElsewhere` (OK when it is empty).
    bool showNoticeOfferingSave(const SaveQuestion& notice) override;
    std::deque<bool> saveElsewhere;
    QStringList offeredSaves;  // the save button of each notice that offered one
};

// Chooses paths from a script; none means the user cancelled.
class ScriptedSavePanel final : public SavePanel {
public:
    std::deque<std::optional<FilePath>> choices;
    QStringList proposedNames;
    QList<std::optional<FilePath>> folders;  // the folder each run started in
    std::function<void()> whileShowing;

    std::optional<FilePath> run(const QString& proposedFileName,
                                const std::optional<FilePath>& folder = std::nullopt) override;
};

// Counts the workspace's requests to the shell, as the app delegate answers them.
struct RecordingShell {
    int broughtToFront = 0;
    int sidebarShown = 0;
};

// Picks from a script; none means the user cancelled.
class ScriptedOpenPanel final : public OpenPanel {
public:
    std::deque<std::optional<FilePath>> choices;
    int runs = 0;
    QList<std::optional<FilePath>> folders;  // the folder each run started in
    std::optional<FilePath> run(const std::optional<FilePath>& folder) override;
};

// Grants access like the desktop does, except to the paths listed as refused; remembers what it was asked.
class RecordingAccess final : public AccessService {
public:
    QSet<FilePath> refused;
    QList<FilePath> started;
    QList<FilePath> stopped;
    bool startAccessing(const FilePath& path) override;
    void stopAccessing(const FilePath& path) override { stopped << path; }
};

// The files the workspace announced as saved, as the after-save categoriser hears them.
struct RecordingAfterSave {
    QList<FilePath> saved;
};

// Stands in for the editor: typed text reaches the workspace the way the document view hands it over, and
// text not yet handed over is written when the workspace asks for a flush.
class FakeEditor {
public:
    explicit FakeEditor(WorkspaceManager& workspace);
    // The editor's delayed hand-over has happened: the text is in the workspace.
    void type(const QString& text);
    // Still in the editor only; the next flush hands it over.
    void typeWithoutHandOver(const QString& text) { pending_ = text; }
    int flushes() const { return flushes_; }

private:
    WorkspaceManager& workspace_;
    std::optional<QString> pending_;
    int flushes_ = 0;
};

class WorkspaceTest : public ::testing::Test {
protected:
    WorkspaceTest();
    // Waits for background passes, so none outlives the test's HOME.
    ~WorkspaceTest() override;

    // The services the fixture's workspace was made with: real files, inotify and index, scripted dialogs, an
    // embedding pass that reports `embeddedPerFolder` and a short embedding schedule.
    WorkspaceServices services();
    // Ends this run's workspace and starts the next one, which restores from the same preferences.
    void relaunch(WorkspaceServices next);
    void relaunch() { relaunch(services()); }
    // Lets every queued indexing pass end and its revision step run.
    bool waitForPasses(int timeoutMs = 20000);
    // Waits for the passes still running on the core's pool once the workspace is gone (it has stopped its own
    // background work by then).
    static void waitForBackgroundWork();

    // A note file in the notes folder.
    FilePath writeNote(const QString& name, const QByteArray& bytes) const;
    FilePath notePath(const QString& name) const;
    static QByteArray readBytes(const FilePath& file);
    // Processes events until `condition` holds or five seconds passed.
    static bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 5000);

    // Where the workspace's pieces, and the parts a test binds to it, run their work off the main thread.
    BackgroundWork& background() const { return *workspace->services().background; }

    const OpenDocument& tab(qsizetype position) const {
        return workspace->documentTabs().openDocuments().at(position);
    }
    QStringList tabTitles() const;
    bool logged(const QString& line) const { return logLines.contains(line); }

private:
    // Counts the workspace's signals to the shell and the after-save hook in `shell` and `afterSave`.
    void listenToWorkspace();

protected:

    ScopedAppHome home;
    QString notesFolder;
    std::shared_ptr<Preferences> preferences;
    std::shared_ptr<ScriptedPrompter> prompter = std::make_shared<ScriptedPrompter>();
    std::shared_ptr<ScriptedSavePanel> savePanel = std::make_shared<ScriptedSavePanel>();
    std::shared_ptr<RecordingShell> shell = std::make_shared<RecordingShell>();
    std::shared_ptr<RecordingAfterSave> afterSave = std::make_shared<RecordingAfterSave>();
    std::map<QString, std::int64_t> embeddedPerFolder;  // files each embedding pass reports, by vault folder name
    QStringList embedVisits;                            // the vault folders embedded, in order
    std::shared_ptr<ScriptedOpenPanel> openPanel = std::make_shared<ScriptedOpenPanel>();
    std::shared_ptr<RecordingAccess> access = std::make_shared<RecordingAccess>();
    QStringList logLines;
    std::unique_ptr<QObject> receiver = std::make_unique<QObject>();  // what background work reports to
    // A background work a test lends its next workspace, as the app does (WorkspaceServices::background); it
    // outlives every workspace.
    std::unique_ptr<BackgroundWork> lentBackground;
    std::unique_ptr<WorkspaceManager> workspace;
    std::unique_ptr<FakeEditor> editor;
};

}  // namespace ombrel::test
