// The real editor in the real document area, on a real workspace (real note files and preferences in a private
// HOME), in a window with the app's menu bar, so that keys reach the editor as they do in the app. Spelling uses
// a word list of the test's own.
#pragma once

#include "app/editor/EditApprovalQueue.h"
#include "app/editor/EditorCoordinator.h"
#include "app/editor/EditorView.h"
#include "app/editor/LineNumberGutterView.h"
#include "app/editor/ParvaneTextView.h"
#include "app/editor/WikiLinkCompletionManager.h"
#include "app/shell/DetailPane.h"
#include "app/shell/DocumentArea.h"
#include "app/shell/MainMenu.h"
#include "app/ui/AppBus.h"
#include "tests/app/support/FakeSpellChecker.h"
#include "tests/app/workspace/WorkspaceFixture.h"

#include <QMainWindow>
#include <QMenuBar>

#include <functional>
#include <ostream>

// Line breaks and the byte-order mark written out, so that a failure shows the form of a text.
inline void PrintTo(const QString& text, std::ostream* os) {
    QString shown = text;
    shown.replace(u'\r', QStringLiteral("\\r")).replace(u'\n', QStringLiteral("\\n"));
    shown.replace(QChar(0xFEFF), QStringLiteral("\\uFEFF")).replace(QChar(0x2029), QStringLiteral("\\u2029"));
    *os << '"' << shown.toStdString() << '"';
}

namespace ombrel::test {

class EditorTest : public WorkspaceTest {
protected:
    EditorTest();
    ~EditorTest() override;

    // Opens the note (written first) in the active tab, or in a new tab, and waits for the editor to show it.
    FilePath openNote(const QString& name, const QByteArray& bytes, bool newTab = false);
    // Opens a note longer than the editor takes in at once in a new tab, the editor focused, and returns while its
    // later parts are still to come.
    FilePath openWhileLoading(const QString& name, const QString& note);
    // Runs the event loop a turn at a time until `condition` holds; false after `timeoutMs`. A note coming in a
    // part per turn is seen between its parts.
    bool waitTurnByTurn(const std::function<bool()>& condition, int timeoutMs = 5000);
    // Until the next part of the shown note is in; false when none comes.
    bool takeInNextPart();
    // The window with the document pane, shown and active; made on first use.
    QMainWindow& window();

    DocumentArea& area();
    EditorView& editorView();
    ParvaneTextView& text() { return editorView().textView(); }
    EditorCoordinator& coordinator() { return editorView().coordinator(); }
    EditorDocument& shown() { return *coordinator().shownDocument(); }
    LineNumberGutterView& gutter() { return editorView().gutter(); }
    MainMenu& menu() { return *menu_; }

    // Gives the text view the keyboard focus in the active window.
    void focusEditor();
    // Types `keys` into the focused editor.
    void type(const QString& keys);
    // Waits until the editor has handed what it holds to the workspace.
    bool waitForWrite(int timeoutMs = 3000);
    // The document's own text with its block separators as line feeds.
    QString documentText();
    // Sets the editor's whole text as typing would (one undoable edit through the pipeline).
    void replaceText(const QString& editorText);
    void select(int from, int to);
    // Runs every queued event, then waits until the background colouring of the shown document is done.
    bool waitForStyling(int timeoutMs = 10000);
    int logCount(const QString& prefix) const;
    QString lastLog(const QString& prefix) const;
    // Saves a picture of `widget` into the build folder.
    void saveArtifact(QWidget& widget, const QString& name);

    // The announcements between the panes, as the app object owns them.
    AppBus bus;
    std::shared_ptr<FakeSpellChecker> spellChecker = std::make_shared<FakeSpellChecker>();
    // The test's own approval queue, fed nothing unless the test feeds it.
    std::shared_ptr<EditApprovalQueue> approvalQueue = std::make_shared<EditApprovalQueue>();
    // The wiki-link completion list the editors share, as the app has one.
    std::unique_ptr<WikiLinkCompletionManager> completion = std::make_unique<WikiLinkCompletionManager>();
    std::shared_ptr<DocumentViewFactory> views;

private:
    std::unique_ptr<QMainWindow> window_;
    DetailPane* pane_ = nullptr;
    std::unique_ptr<MainMenu> menu_;
};

}  // namespace ombrel::test
