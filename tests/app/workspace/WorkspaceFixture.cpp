#include "tests/app/workspace/WorkspaceFixture.h"

#include <QDir>
#include <QFile>

namespace ombrel::test {

SaveChoice ScriptedPrompter::ask(const SaveQuestion& question) {
    asked << question;
    if (whileAsking) std::exchange(whileAsking, nullptr)();
    if (answers.empty()) {
        ADD_FAILURE() << "unexpected question: " << question.message.toStdString();
        return SaveChoice::cancel;
    }
    const SaveChoice answer = answers.front();
    answers.pop_front();
    return answer;
}

std::optional<FilePath> ScriptedSavePanel::run(const QString& proposedFileName) {
    proposedNames << proposedFileName;
    if (whileShowing) std::exchange(whileShowing, nullptr)();
    if (choices.empty()) {
        ADD_FAILURE() << "unexpected save panel for " << proposedFileName.toStdString();
        return std::nullopt;
    }
    const auto choice = choices.front();
    choices.pop_front();
    return choice;
}

FakeEditor::FakeEditor(WorkspaceManager& workspace) : workspace_(workspace) {
    QObject::connect(&workspace, &WorkspaceManager::flushEditorBufferRequested, &workspace, [this] {
        ++flushes_;
        if (pending_) workspace_.setCurrentFileText(*std::exchange(pending_, std::nullopt));
    }, Qt::DirectConnection);
}

void FakeEditor::type(const QString& text) {
    pending_.reset();
    workspace_.setCurrentFileText(text);
    workspace_.currentTextDidChange();
}

WorkspaceTest::WorkspaceTest() {
    notesFolder = QString::fromStdString(home.path()) + "/notes";
    QDir().mkpath(notesFolder);
    preferences = std::make_shared<Preferences>(Preferences::defaultFilePath());
    WorkspaceServices services;
    services.preferences = preferences;
    services.bookmarks = std::make_shared<InodeBookmarkCodec>();
    services.access = std::make_shared<ReadabilityAccessService>();
    services.prompter = prompter;
    services.savePanel = savePanel;
    services.shell = shell;
    services.afterSave = afterSave;
    services.log = [this](const QString& line) { logLines << line; };
    workspace = std::make_unique<WorkspaceManager>(std::move(services));
    editor = std::make_unique<FakeEditor>(*workspace);
}

FilePath WorkspaceTest::notePath(const QString& name) const { return FilePath::fromPath(notesFolder + "/" + name); }

FilePath WorkspaceTest::writeNote(const QString& name, const QByteArray& bytes) const {
    QFile file(notePath(name).path());
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return notePath(name);
}

QByteArray WorkspaceTest::readBytes(const FilePath& file) {
    QFile f(file.path());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool WorkspaceTest::waitUntil(const std::function<bool()>& condition, int timeoutMs) {
    return QTest::qWaitFor(condition, timeoutMs);
}

QStringList WorkspaceTest::tabTitles() const {
    QStringList titles;
    for (const OpenDocument& document : workspace->openDocuments()) titles << document.displayName();
    return titles;
}

}  // namespace ombrel::test
