/*
 * Drives a real editor inside a real window, so that tests act through keys, tabs and events and
 * then read the results back. The constructor registers the editor with a view factory, and the
 * window builds its document pane from that factory on first demand. Access to the text view,
 * coordinator and shown document runs through area(), which makes the window if there is none.
 * Notes are written to disk and opened through the workspace's tabs, after which the helpers run
 * the event loop until the editor has caught up.
 */
#include "tests/app/editor/EditorFixture.h"

#include "app/editor/MarkdownSyntaxHighlighter.h"
#include "app/platform/BackgroundWork.h"
#include "tests/app/support/StandInDocumentViews.h"
#include "app/ui/Theme.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QKeyEvent>
#include <QTest>
#include <QTextDocument>
#include <QTimer>

namespace ombrel::test {

EditorTest::EditorTest() {
    // The real editor answers the workspace's flush; the workspace fixture's stand-in stops listening first.
    QObject::disconnect(&workspace->documentTabs(), &DocumentTabs::flushEditorBufferRequested, nullptr,
                        nullptr);
    editor.reset();
    views = makeStandInDocumentViews();
    EditorView::registerWith(*views, EditorServices{spellChecker, nullptr, approvalQueue, completion.get()});
    Theme::applyAppearance(false);
}

EditorTest::~EditorTest() {
    // The menu was built on the window's menu bar, so it goes first. Both go before the members
    // they were given, such as the bus and the completion list.
    menu_.reset();
    window_.reset();
    QApplication::processEvents();
    // Work that ends here may post results to this thread, which the second round of events
    // delivers while the workspace still exists.
    workspace->services().background->waitForIdle();
    QApplication::processEvents();
    // The appearance outlasts the fixture, so a test that switched to dark must not pass it on.
    Theme::applyAppearance(false);
}

QMainWindow& EditorTest::window() {
    if (!window_) {
        window_ = std::make_unique<QMainWindow>();
        // The window owns the pane as its parent; pane_ merely points to it.
        pane_ = new DetailPane(*workspace, views, bus, window_.get());
        window_->setCentralWidget(pane_);
        MenuTargets targets;
        menu_ = std::make_unique<MainMenu>(*window_->menuBar(), *workspace, bus, *preferences, nullptr,
                                       std::move(targets));
        window_->resize(900, 640);
        window_->show();
        window_->activateWindow();
        EXPECT_TRUE(waitUntil([this] { return window_->isActiveWindow(); }));
    }
    return *window_;
}

FilePath EditorTest::openNote(const QString& name, const QByteArray& bytes, bool newTab) {
    window();
    const FilePath path = writeNote(name, bytes);
    EXPECT_TRUE(newTab ? workspace->documentTabs().openFileInNewTab(path)
                       : workspace->documentTabs().openFile(path));
    // Checking documentArea() first keeps coordinator() from starting a wait of its own inside
    // this one. The path is compared because the tab may still show the previous note.
    EXPECT_TRUE(waitUntil([&] {
        return pane_->documentArea() && coordinator().shownDocument() &&
               coordinator().shownDocument()->fileURL == std::optional<FilePath>(path) &&
               !coordinator().shownDocument()->isLoading();  // a long note comes in over several turns
    }));
    QApplication::processEvents();
    return path;
}

FilePath EditorTest::openWhileLoading(const QString& name, const QString& note) {
    window();
    const FilePath path = writeNote(name, note.toUtf8());
    EXPECT_TRUE(workspace->documentTabs().openFileInNewTab(path));
    EXPECT_TRUE(waitTurnByTurn([&] {
        return pane_->documentArea() && coordinator().shownDocument() && shown().fileURL == std::optional<FilePath>(path);
    }));
    // focusEditor() is not used because it waits with waitUntil; here the condition is checked
    // after each turn, so that few parts slip in.
    window().activateWindow();
    text().setFocus();
    EXPECT_TRUE(waitTurnByTurn([this] { return text().hasFocus(); }));
    EXPECT_TRUE(shown().isLoading());
    EXPECT_LT(documentText().size(), note.size());
    return path;
}

// The condition is tested before the deadline, so one that already holds returns true without
// running any events, even with a timeout of 0.
bool EditorTest::waitTurnByTurn(const std::function<bool()>& condition, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    QTimer wake;  // a turn ends at least this often, whatever else comes
    wake.start(10);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// A part is noticed by a changed character count, so an edit landing meanwhile counts too.
bool EditorTest::takeInNextPart() {
    const int before = text().document()->characterCount();
    return waitTurnByTurn([&] { return text().document()->characterCount() != before; });
}

DocumentArea& EditorTest::area() {
    window();
    EXPECT_TRUE(waitUntil([this] { return pane_->documentArea() != nullptr; }));
    return *pane_->documentArea();
}

// The cast is unchecked and holds only while the area's editor is the type the constructor
// registered.
EditorView& EditorTest::editorView() { return *static_cast<EditorView*>(area().editor()); }

void EditorTest::focusEditor() {
    window().activateWindow();
    text().setFocus();
    EXPECT_TRUE(waitUntil([this] { return text().hasFocus(); }));
}

// Works through UTF-16 units: "a", a line feed, "é" and an emoji are five units but four key
// presses. "\r\n" gives two Returns.
void EditorTest::type(const QString& keys) {
    if (!text().hasFocus()) focusEditor();
    for (qsizetype i = 0; i < keys.size(); ++i) {
        const QChar key = keys.at(i);
        if (key == u'\n' || key == u'\r') {
            QTest::keyClick(&text(), Qt::Key_Return);
        } else if (key.unicode() >= 0x20 && key.unicode() < 0x7F) {
            QTest::keyClick(&text(), key.toLatin1());
        } else {
            // Typed through an input method: the key carries only its text (a surrogate pair stays together).
            const QString typed = key.isHighSurrogate() && i + 1 < keys.size() ? keys.mid(i++, 2) : QString(key);
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, typed);
            QApplication::sendEvent(&text(), &press);
        }
    }
}

bool EditorTest::waitForWrite(int timeoutMs) {
    return waitUntil([this] { return !coordinator().isWritePending(); }, timeoutMs);
}

QString EditorTest::documentText() { return fromDocumentText(text().document()->toRawText()); }

void EditorTest::replaceText(const QString& editorText) {
    QTextCursor cursor(text().document());
    cursor.select(QTextCursor::Document);
    cursor.beginEditBlock();
    cursor.insertText(editorText);
    cursor.endEditBlock();
}

// The anchor lands at `from` and the caret at `to`, so equal values just place the caret.
void EditorTest::select(int from, int to) {
    QTextCursor cursor(text().document());
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    text().setTextCursor(cursor);
}

// A change may only have queued its colouring; without this turn the wait could end before the
// pass begins.
bool EditorTest::waitForStyling(int timeoutMs) {
    QApplication::processEvents();
    return waitUntil([this] { return !MarkdownSyntaxHighlighter::isStyling(shown()); }, timeoutMs);
}

int EditorTest::logCount(const QString& prefix) const {
    return int(std::count_if(logLines.begin(), logLines.end(), [&](const QString& line) { return line.startsWith(prefix); }));
}

// Searches from the newest line back; a null string means no line matched.
QString EditorTest::lastLog(const QString& prefix) const {
    for (auto it = logLines.rbegin(); it != logLines.rend(); ++it) {
        if (it->startsWith(prefix)) return *it;
    }
    return {};
}

void EditorTest::saveArtifact(QWidget& widget, const QString& name) {
    QApplication::processEvents();
    const QString path = QStringLiteral(OMBREL_EDITOR_ARTIFACT_DIR) + "/" + name;
    EXPECT_TRUE(widget.grab().save(path)) << path.toStdString();
}

}  // namespace ombrel::test
