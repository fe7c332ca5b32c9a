// The inline AI command as a new user tries it in the running app: a paragraph selected, Ctrl+E, "make this
// shorter", Return, the reply streamed from the loopback messages server, Return on Apply, and one Ctrl+Z to undo.
#include "app/ai/InlineCommandModel.h"
#include "app/ai/InlineCommandPopover.h"
#include "app/editor/EditorView.h"
#include "app/editor/InlineCommandHost.h"
#include "app/editor/ParvaneTextView.h"
#include "app/shell/DetailPane.h"
#include "app/shell/DocumentArea.h"
#include "tests/app/editor/RunningApp.h"
#include "tests/app/support/MemoryKeyStore.h"
#include "tests/app/support/ScopedAppHome.h"
#include "tests/support/FakeMessagesServer.h"

#include <QDir>
#include <QFile>
#include <QApplication>
#include <QJsonDocument>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace ombrel::test {
namespace {

// Runs the event loop while it polls, so streaming and signals go on, and returns as soon as the
// condition holds; false means the time ran out.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 10000) {
    return QTest::qWaitFor(condition, timeoutMs);
}

TEST(NewUserInlineCommandTest, SelectAskStreamApplyAndUndoInTheRunningApp) {
    ScopedAppHome home;
    // Declared before the app, so it is destroyed after it and outlives the requests the app
    // sends.
    FakeMessagesServer server;
    const QString notes = QString::fromStdString(home.path()) + "/Notes";
    QDir().mkpath(notes);
    const QString original = QStringLiteral("A long first paragraph that says one thing in many words.\n\nThe rest.\n");
    {
        // The inner scope ends the file's life here: its destructor flushes and closes it before
        // the app opens the note.
        QFile file(notes + "/Trip.md");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(original.toUtf8());
    }
    RunningApp running({notes}, [&](ParvaneApp::Environment& environment) {
        environment.makeKeyStore = [] {
            auto keys = std::make_unique<MemoryKeyStore>();
            // The command shows its input face only once a key is found, which the wait further
            // down relies on.
            keys->items.insert(QStringLiteral("anthropic"), FakeMessagesServer::kTestKey);
            return keys;
        };
        environment.llmEndpoint = LlmEndpoint(server.baseUrl());
    });
    ASSERT_TRUE(running.window);
    ASSERT_TRUE(running.workspace->documentTabs().openFile(FilePath::fromPath(notes + "/Trip.md")));
    auto* pane = running.window->findChild<DetailPane*>();
    ASSERT_TRUE(waitUntil([&] { return pane->documentArea() != nullptr; }));
    auto* editor = qobject_cast<EditorView*>(pane->documentArea()->editor());
    ASSERT_TRUE(editor);
    ParvaneTextView& text = editor->textView();
    running.window->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return text.hasFocus(); }));

    // The first paragraph, selected as with Shift+End.
    QTextCursor cursor = text.textCursor();
    // The anchor stays at 0 and the caret stops before the paragraph's line break, so the break is
    // not selected and both line feeds outlive the replacement.
    cursor.setPosition(0);
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    // textCursor() gives a copy; the selection takes effect only when it is set back.
    text.setTextCursor(cursor);
    // Queued before the command is opened, so the reply is ready when Return sends the prompt. Its
    // two pieces join into "One short line."
    server.enqueue(QString::fromLatin1(InlineCommandModel::kModel), SseScript::text({"One", " short line."}));
    QTest::keyClick(&text, Qt::Key_E, Qt::ControlModifier);
    InlineCommandHost* host = editor->inlineCommands();
    ASSERT_TRUE(host && host->popover());
    auto* popover = host->popover()->findChild<InlineCommandPopover*>();
    ASSERT_TRUE(popover) << "the real command, not a stand-in";
    ASSERT_TRUE(waitUntil([&] { return popover->currentFace() == popover->inputFace(); })) << "the stored key is found";
    EXPECT_TRUE(popover->chips().isEmpty());  // a selection: no document commands

    QTest::keyClicks(popover->promptField(), "make this shorter");
    QTest::keyClick(popover->promptField(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return popover->currentFace() == popover->completedFace(); }));
    EXPECT_EQ(popover->completedLabel()->text(), "One short line.");
    const QJsonObject sent = server.lastBody();
    EXPECT_TRUE(sent.value("system").toString().endsWith(" Current vault: " + notes)) << sent.value("system").toString().toStdString();
    // toJson() writes a line feed as a backslash and an n, hence the doubled backslashes: the
    // prompt, an empty line, then the selected text.
    EXPECT_TRUE(QJsonDocument(sent).toJson().contains("make this shorter\\n\\nA long first paragraph"));

    // Return goes to the widget that has the focus, as a real key would; the popover stands in
    // when none has it.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : host->popover(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !host->popover(); }));
    EXPECT_EQ(text.toPlainText(), "One short line.\n\nThe rest.\n");
    text.setFocus();
    // A single undo must bring back the whole paragraph, so the streamed reply has to go in as one
    // edit.
    QTest::keyClick(&text, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(text.toPlainText(), original);
}

}  // namespace
}  // namespace ombrel::test
