// A key stored in one place of the running app reaches every AI feature at once, without a restart: with no key, the
// chat panel asks for one, an inline command opened on a note asks for one and the Ask panel says there is none;
// the key is then checked and stored in one of the three places that take a key, and the chat panel shows its
// conversation, the inline command its instruction field, and Ask answers, each with that key.
#include "app/agent/AgentKeyForm.h"
#include "app/agent/AgentMessageList.h"
#include "app/agent/AgentPanel.h"
#include "app/ai/AskOmbrelManager.h"
#include "app/ai/AskOmbrelModel.h"
#include "app/ai/AskOmbrelView.h"
#include "app/ai/InlineCommandModel.h"
#include "app/ai/InlineCommandPopover.h"
#include "app/editor/EditorView.h"
#include "app/editor/InlineCommandHost.h"
#include "app/editor/ParvaneTextView.h"
#include "app/settings/OnboardingFlowView.h"
#include "app/shell/DetailPane.h"
#include "app/shell/DocumentArea.h"
#include "app/shell/ParvaneSplitViewController.h"
#include "tests/app/editor/RunningApp.h"
#include "tests/app/support/MemoryKeyStore.h"
#include "tests/app/support/ScopedAppHome.h"
#include "tests/support/FakeMessagesServer.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace ombrel::test {
namespace {

bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 10000) {
    return QTest::qWaitFor(condition, timeoutMs);
}

enum class Place { firstRunSheet, chatPanel, inlineCommand };

TEST(StoredKeyTest, AKeyStoredInOnePlaceReachesEveryAiFeatureAtOnce) {
    const QString key = QString::fromLatin1(FakeMessagesServer::kTestKey);
    for (const Place place : {Place::firstRunSheet, Place::chatPanel, Place::inlineCommand}) {
        SCOPED_TRACE(static_cast<int>(place));
        ScopedAppHome home;
        FakeMessagesServer server;
        const QString notes = QString::fromStdString(home.path()) + "/Notes";
        QDir().mkpath(notes);
        {
            QFile file(notes + "/Budget.md");
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("The budget for the trip.\n");
        }
        RunningApp running({notes}, [&](ParvaneApp::Environment& environment) {
            environment.llmEndpoint = LlmEndpoint(server.baseUrl());
        });
        ASSERT_TRUE(running.window);

        // No key: the chat panel asks for one.
        auto* chat = qobject_cast<AgentPanel*>(running.app->delegate().splitViewController()->agentPanel());
        ASSERT_TRUE(chat);
        ASSERT_TRUE(waitUntil([&] { return chat->content()->currentWidget() == chat->keyPage(); }));

        // An inline command on the note asks for one too.
        ASSERT_TRUE(running.workspace->documentTabs().openFile(FilePath::fromPath(notes + "/Budget.md")));
        auto* pane = running.window->findChild<DetailPane*>();
        ASSERT_TRUE(waitUntil([&] { return pane->documentArea() != nullptr; }));
        auto* editor = qobject_cast<EditorView*>(pane->documentArea()->editor());
        ASSERT_TRUE(editor);
        ParvaneTextView& text = editor->textView();
        running.window->activateWindow();
        ASSERT_TRUE(waitUntil([&] { return text.hasFocus(); }));
        QTest::keyClick(&text, Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
        InlineCommandHost* host = editor->inlineCommands();
        ASSERT_TRUE(host && host->popover());
        QPointer<InlineCommandPopover> popover = host->popover()->findChild<InlineCommandPopover*>();
        ASSERT_TRUE(popover);
        ASSERT_TRUE(waitUntil([&] { return popover->currentFace() == popover->keyFace(); }));

        // Ask has none.
        AskOmbrelManager& ask = running.app->askManager();
        ask.showPanel();
        ask.model().setQuery(QStringLiteral("budget"));
        ask.model().submit();
        ASSERT_TRUE(waitUntil([&] { return ask.model().state() == AskOmbrelModel::State(AskOmbrelModel::NoKey{}); }));
        ask.hidePanel();

        // The key is checked and stored in one place.
        server.enqueue(QString::fromLatin1(FakeMessagesServer::kCheckModel), SseScript::text({QStringLiteral("Hi")}));
        switch (place) {
        case Place::firstRunSheet: {
            running.app->delegate().showWelcomeAgain();
            ASSERT_TRUE(waitUntil([&] { return running.app->delegate().onboardingSheet() != nullptr; }));
            auto* sheet = qobject_cast<OnboardingFlowView*>(running.app->delegate().onboardingSheet());
            ASSERT_TRUE(sheet);
            while (sheet->step() != OnboardingFlowView::Step::ai) sheet->advance();
            sheet->findChild<QLineEdit*>(QStringLiteral("keyField"))->setText(key);
            sheet->findChild<QPushButton*>(QStringLiteral("saveKey"))->click();
            break;
        }
        case Place::chatPanel:
            QTest::keyClicks(chat->keyForm()->keyField(), key);
            chat->keyForm()->continueButton()->click();
            break;
        case Place::inlineCommand:
            QTest::keyClicks(popover->keyField(), key);
            popover->continueButton()->click();
            break;
        }
        auto& keys = static_cast<MemoryKeyStore&>(running.app->keyStore());
        ASSERT_TRUE(waitUntil([&] { return keys.items.value(QStringLiteral("anthropic")) == key.toUtf8(); }));

        // Every feature has it now.
        ASSERT_TRUE(waitUntil([&] { return chat->content()->currentWidget() == chat->messageList(); }))
            << "the chat panel still asks for a key";
        EXPECT_TRUE(chat->composer()->isEnabled());
        // The open inline command takes it (the first-run sheet closes it: a new one takes it at once).
        if (!popover) {
            running.window->activateWindow();
            text.setFocus();
            ASSERT_TRUE(waitUntil([&] { return text.hasFocus(); }));
            QTest::keyClick(&text, Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
            ASSERT_TRUE(host->popover());
            popover = host->popover()->findChild<InlineCommandPopover*>();
        }
        ASSERT_TRUE(popover);
        ASSERT_TRUE(waitUntil([&] { return popover->currentFace() == popover->inputFace(); }))
            << "the inline command still asks for a key";
        server.enqueue(QString::fromLatin1(FakeMessagesServer::kCheckModel),
                       FakeReply::message({QStringLiteral("You wrote about the budget.")}));
        ask.showPanel();
        ask.model().submit();
        ASSERT_TRUE(waitUntil([&] { return std::holds_alternative<AskOmbrelModel::Answered>(ask.model().state()); }));
        EXPECT_EQ(server.requests().back().header("x-api-key"), key.toUtf8());
        ask.hidePanel();
        if (running.app->delegate().onboardingSheet()) running.app->delegate().onboardingSheet()->close();
    }
}

}  // namespace
}  // namespace ombrel::test
