// The inline command popover under the offscreen platform, hosted in a popup the way the editor hosts it, driven
// by keys and mouse events; with screenshots of each face, light and dark, in the build folder.
#include "app/agent/AnthropicClient.h"
#include "app/ai/InlineCommandPopover.h"
#include "app/ui/Theme.h"
#include "tests/app/ai/AiFixture.h"
#include "tests/app/support/EventTurns.h"

#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace ombrel::test {
namespace {

using Kind = InlineCommandState::Kind;

class InlineCommandPopoverTest : public AiTest {
protected:
    // The popup goes while the model lives: the popover cancels through it as its window hides.
    ~InlineCommandPopoverTest() override {
        popup.reset();
        Theme::applyAppearance(false);
    }

    static QString sonnet() { return QString::fromLatin1(InlineCommandModel::kModel); }

    // A model and its popover in a popup, as the editor shows them. `stored`: whether a key is in the keyring.
    void open(CommandMode mode, bool stored = true) {
        if (stored) cacheKey();
        popup = std::make_unique<QFrame>(nullptr, Qt::Popup);
        auto* layout = new QVBoxLayout(popup.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSizeConstraint(QLayout::SetFixedSize);
        model = std::make_unique<InlineCommandModel>(
            mode, QStringLiteral("The paragraph."), std::nullopt, stored ? static_cast<KeyStore&>(keys) : noKeys,
            [this](const QString& key) -> std::unique_ptr<LlmClient> {
                return std::make_unique<AnthropicClient>(key, endpoint, &network);
            },
            [this](const QString& text) {
                applied << text;
                if (popup) popup->close();
            },
            [this] {
                ++cancels;
                if (popup) popup->close();
            });
        popover = new InlineCommandPopover(*model, popup.get());
        layout->addWidget(popover);
        popup->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(popup.get()));
    }
    void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : popup.get();
        QTest::keyClick(target, k, modifiers);
    }
    bool waitFor(Kind kind) const {
        return QTest::qWaitFor([&] { return model->state().kind == kind; }, 10000);
    }
    void screenshot(const QString& name) {
        QDir().mkpath(OMBREL_SCREENSHOT_DIR);
        for (bool dark : {false, true}) {
            Theme::applyAppearance(dark);
            ASSERT_TRUE(waitForEventsPostedSoFar());  // the layout and the new palette are applied
            EXPECT_TRUE(popup->grab().save(
                QStringLiteral(OMBREL_SCREENSHOT_DIR "/inline-%1-%2.png").arg(name, dark ? "dark" : "light")));
        }
        Theme::applyAppearance(false);
    }
    // Drags the visible face's handle by `dy` pixels.
    // The pointer's screen position decides: the handle itself moves while the area follows it.
    void drag(QWidget* handle, int dy) {
        const QPointF local = handle->rect().center();
        const QPointF global = handle->mapToGlobal(local);
        const QPointF to = global + QPointF(0, dy);
        QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(handle, &press);
        QMouseEvent move(QEvent::MouseMove, handle->mapFromGlobal(to), to, Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(handle, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, handle->mapFromGlobal(to), to, Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(handle, &release);
    }

    MemoryKeyStore noKeys;
    std::unique_ptr<QFrame> popup;
    std::unique_ptr<InlineCommandModel> model;
    InlineCommandPopover* popover = nullptr;
    QStringList applied;
    int cancels = 0;
};

TEST_F(InlineCommandPopoverTest, ModesShowTheirChipsAndPlaceholders) {
    open(CommandMode::selection);
    EXPECT_EQ(popover->currentFace(), popover->inputFace());
    EXPECT_TRUE(popover->chips().isEmpty());
    EXPECT_EQ(popover->promptField()->placeholderText(), "What should Ombrel do with this?");
    EXPECT_EQ(popover->width(), InlineCommandPopover::kWidth);

    open(CommandMode::document);
    ASSERT_EQ(popover->chips().size(), 5);
    EXPECT_EQ(popover->chips().first()->text(), "Summarize");
    EXPECT_EQ(popover->chips().first()->toolTip(), "Concise summary of the selection or document");
    EXPECT_EQ(popover->promptField()->placeholderText(), "Ask anything\u2026");
    EXPECT_FALSE(popover->runButton()->isEnabled());
    screenshot("input");
}

TEST_F(InlineCommandPopoverTest, TypedPromptStreamsCompletesAndReturnAppliesTheRawReply) {
    open(CommandMode::selection);
    SseScript script;
    script.messageStart().textStart(0).textDelta(0, "## Shorter\n\nThe **short** ").eventDelay(300)
        .textDelta(0, "paragraph.").blockStop(0).messageDelta("end_turn").messageStop();
    server.enqueue(sonnet(), script.reply());
    QTest::keyClicks(popover->promptField(), "make this");
    key(Qt::Key_Return, Qt::ShiftModifier);  // a line break, not a run
    QTest::keyClicks(popover->promptField(), "shorter");
    EXPECT_EQ(model->prompt(), "make this\nshorter");
    EXPECT_EQ(model->state().kind, Kind::input);
    key(Qt::Key_Return);
    EXPECT_EQ(popover->currentFace(), popover->streamingFace());
    EXPECT_EQ(popover->streamingLabel()->text(), "Thinking\u2026");
    ASSERT_TRUE(QTest::qWaitFor([&] { return popover->streamingLabel()->text().startsWith("Shorter"); }, 10000));
    EXPECT_EQ(popover->streamingLabel()->text(), "Shorter\n\nThe short ");
    EXPECT_EQ(popover->streamingLabel()->textFormat(), Qt::PlainText);
    screenshot("streaming");
    ASSERT_TRUE(waitFor(Kind::completed));
    EXPECT_EQ(popover->completedLabel()->text(), "Shorter\n\nThe short paragraph.");
    screenshot("completed");
    key(Qt::Key_Return);
    EXPECT_EQ(applied, (QStringList{"## Shorter\n\nThe **short** paragraph."}));
    EXPECT_EQ(cancels, 0);
}

TEST_F(InlineCommandPopoverTest, ChipRunsAtOnceAndTryAgainAfterAFailureShowsItsTemplate) {
    open(CommandMode::document);
    server.enqueue(sonnet(), FakeReply::status(500, "api_error", "boom"));
    QTest::mouseClick(popover->chips().at(1), Qt::LeftButton);
    EXPECT_EQ(model->state().kind, Kind::streaming);
    ASSERT_TRUE(waitFor(Kind::error));
    EXPECT_EQ(popover->currentFace(), popover->errorFace());
    EXPECT_FALSE(popover->errorLabel()->text().isEmpty());
    EXPECT_EQ(popover->errorLabel()->textFormat(), Qt::PlainText);
    screenshot("error");
    key(Qt::Key_Return);  // "Try again" is the default
    EXPECT_EQ(popover->currentFace(), popover->inputFace());
    EXPECT_TRUE(popover->promptField()->toPlainText().startsWith("Generate a hierarchical Markdown outline"));
    EXPECT_TRUE(popover->promptField()->toPlainText().endsWith("{context}"));
}

TEST_F(InlineCommandPopoverTest, EscapeCancelsEveryFaceButTheKeyForm) {
    for (Kind face : {Kind::input, Kind::streaming, Kind::completed, Kind::error}) {
        open(CommandMode::selection);
        cancels = 0;
        if (face == Kind::streaming) {
            SseScript stall;
            stall.messageStart();
            server.enqueue(sonnet(), stall.reply(FakeReply::Ending::Stall));
        } else if (face == Kind::completed) {
            server.enqueue(sonnet(), SseScript::text({"done"}));
        } else if (face == Kind::error) {
            server.enqueue(sonnet(), FakeReply::status(500));
        }
        if (face != Kind::input) {
            const qsizetype sent = server.requestCount();
            model->setPrompt("go");
            model->run();
            // A request cancelled before it left would leave its scripted reply to the next one.
            ASSERT_TRUE(waitForRequests(sent + 1));
            ASSERT_TRUE(waitFor(face)) << int(face);
        }
        key(Qt::Key_Escape);
        EXPECT_EQ(cancels, 1) << int(face);
        EXPECT_TRUE(applied.isEmpty());
        EXPECT_FALSE(popup->isVisible());
    }
    open(CommandMode::selection, false);
    cancels = 0;
    EXPECT_EQ(popover->currentFace(), popover->keyFace());
    key(Qt::Key_Escape);
    EXPECT_EQ(cancels, 0);
    EXPECT_TRUE(popup->isVisible());
}

TEST_F(InlineCommandPopoverTest, KeyFormContinueIsDisabledEmptyAndValidatesWithItsLabel) {
    open(CommandMode::selection, false);
    EXPECT_EQ(popover->keyField()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(popover->keyField()->placeholderText(), "sk-ant-\u2026");
    EXPECT_FALSE(popover->continueButton()->isEnabled());
    screenshot("key");
    server.enqueue(QString::fromLatin1(FakeMessagesServer::kCheckModel),
                   FakeReply::message({"ok"}, 400));
    SseScript slow;
    slow.eventDelay(400).messageStart().textBlock(0, {"ok"}).messageDelta("end_turn").messageStop();
    server.enqueue(QString::fromLatin1(FakeMessagesServer::kCheckModel), slow.reply());
    QTest::keyClicks(popover->keyField(), FakeMessagesServer::kTestKey);
    EXPECT_TRUE(popover->continueButton()->isEnabled());
    key(Qt::Key_Return);
    EXPECT_EQ(popover->continueButton()->text(), "Validating\u2026");
    EXPECT_FALSE(popover->continueButton()->isEnabled());
    ASSERT_TRUE(waitFor(Kind::input));
    EXPECT_EQ(popover->currentFace(), popover->inputFace());
}

// A key the check accepts but the keyring refuses: the popover says it was not kept, and its commands still
// run with it.
TEST_F(InlineCommandPopoverTest, AKeyTheKeyringRefusesIsSaidNotKeptAndStillRunsThisPopover) {
    noKeys.locked = true;
    open(CommandMode::selection, false);
    server.enqueue(QString::fromLatin1(FakeMessagesServer::kCheckModel), SseScript::text({"ok"}));
    QTest::keyClicks(popover->keyField(), FakeMessagesServer::kTestKey);
    key(Qt::Key_Return);
    ASSERT_TRUE(waitFor(Kind::error));
    EXPECT_EQ(popover->currentFace(), popover->errorFace());
    EXPECT_EQ(popover->errorLabel()->text(),
              QStringLiteral(
                  "Couldn't store the key in the system keyring (%1). It works until this popover closes.")
                  .arg(MemoryKeyStore::kLockedText));
    EXPECT_TRUE(noKeys.items.isEmpty());

    key(Qt::Key_Return);  // "Try again": on to the prompt, with the key
    ASSERT_EQ(popover->currentFace(), popover->inputFace());
    server.enqueue(sonnet(), SseScript::text({"done"}));
    QTest::keyClicks(popover->promptField(), "shorter");
    key(Qt::Key_Return);
    ASSERT_TRUE(waitFor(Kind::completed));
    EXPECT_EQ(server.requests().last().header("x-api-key"), QByteArray(FakeMessagesServer::kTestKey));
}

TEST_F(InlineCommandPopoverTest, HandleResizesTheReplyWithinItsLimitsAndTheHeightSurvivesCompletion) {
    open(CommandMode::selection);
    SseScript stall;
    stall.messageStart().textStart(0).textDelta(0, "half a reply");
    server.enqueue(sonnet(), stall.reply(FakeReply::Ending::Stall));
    model->setPrompt("go");
    model->run();
    ASSERT_TRUE(waitForRequests(1));
    EXPECT_EQ(popover->streamingArea()->height(), InlineCommandPopover::kInitialReplyHeight);
    drag(popover->streamingHandle(), 5);  // under the threshold: nothing moves
    EXPECT_EQ(popover->responseHeight(), InlineCommandPopover::kInitialReplyHeight);
    drag(popover->streamingHandle(), -1000);
    EXPECT_EQ(popover->responseHeight(), InlineCommandPopover::kMinimumReplyHeight);
    drag(popover->streamingHandle(), 2000);
    EXPECT_EQ(popover->responseHeight(), InlineCommandPopover::kMaximumReplyHeight);
    drag(popover->streamingHandle(), -100);
    EXPECT_EQ(popover->responseHeight(), 540);
    EXPECT_EQ(popover->streamingArea()->height(), 540);
    server.enqueue(sonnet(), SseScript::text({"done"}));
    model->run();
    ASSERT_TRUE(waitFor(Kind::completed));
    EXPECT_EQ(popover->completedArea()->height(), 540);
}

// A reply whose connection closes before the reply's end shows the finished face with what arrived and, above it,
// a warning that it was cut off; Apply then puts in what arrived. A whole reply shows no warning. Bytes of a piece
// that are not UTF-8 show as U+FFFD, the rest of the piece kept.
TEST_F(InlineCommandPopoverTest, AReplyCutOffSaysSoAboveWhatArrived) {
    const QByteArray notUtf8 = R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"the r)"
                               "\xFF" R"(ply"}})";
    const struct {
        const char* name;
        FakeReply reply;
        QString raw;
        bool cutOff;
    } cases[] = {
        {"whole", SseScript::text({"## Whole", " reply"}), "## Whole reply", false},
        {"closed before message_stop",
         SseScript()
             .messageStart()
             .textStart(0)
             .textDelta(0, "## Half of ")
             .eventJson("content_block_delta", notUtf8)
             .reply(FakeReply::Ending::CloseDelimited),
         "## Half of the r\uFFFDply", true},
        {"ended without message_stop", SseScript().messageStart().textBlock(0, {"Half"}).reply(), "Half", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        open(CommandMode::selection);
        applied.clear();
        server.enqueue(sonnet(), c.reply);
        QTest::keyClicks(popover->promptField(), "go");
        key(Qt::Key_Return);
        ASSERT_TRUE(waitFor(Kind::completed));
        EXPECT_EQ(popover->currentFace(), popover->completedFace());
        EXPECT_EQ(popover->completedLabel()->text(), QString(c.raw).remove("## "));
        EXPECT_EQ(popover->completedNotice()->isVisible(), c.cutOff);
        if (c.cutOff) {
            EXPECT_EQ(popover->completedNotice()->text(), "The reply was cut off before it ended.");
            EXPECT_LT(popover->completedNotice()->mapTo(popover, QPoint()).y(),
                      popover->completedArea()->mapTo(popover, QPoint()).y())
                << "read before the reply and its Apply";
            screenshot("cut-off");
        }
        ASSERT_TRUE(popover->applyButton()->isVisible());
        QTest::mouseClick(popover->applyButton(), Qt::LeftButton);
        EXPECT_EQ(applied, QStringList{c.raw});
    }
}

// Return does not put a reply cut off into the note: it asks again, and Apply, chosen with Tab and Space, is the one
// way in for what arrived.
TEST_F(InlineCommandPopoverTest, ReturnOnAReplyCutOffAsksAgainAndOnlyApplyPutsItIn) {
    open(CommandMode::selection);
    const auto cutOff = [] { return SseScript().messageStart().textBlock(0, {"Half of a repl"}).reply(); };
    server.enqueue(sonnet(), cutOff());
    QTest::keyClicks(popover->promptField(), "go");
    key(Qt::Key_Return);
    ASSERT_TRUE(waitFor(Kind::completed));
    ASSERT_TRUE(popover->completedNotice()->isVisible());
    const qsizetype requests = server.requestCount();
    server.enqueue(sonnet(), cutOff());
    key(Qt::Key_Return);
    EXPECT_EQ(applied, QStringList{}) << "Return put the half reply in";
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return server.requestCount() > requests && model->state().kind == Kind::completed; }, 10000))
        << "Return asks again";
    EXPECT_EQ(popover->currentFace(), popover->completedFace());
    for (int i = 0; i < 10 && QApplication::focusWidget() != popover->applyButton(); ++i) key(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), popover->applyButton());
    key(Qt::Key_Space);
    EXPECT_EQ(applied, QStringList{"Half of a repl"});
}

TEST_F(InlineCommandPopoverTest, ClosingThePopupFromOutsideCancelsAndAppliesNothing) {
    open(CommandMode::selection);
    SseScript stall;
    stall.messageStart().textStart(0).textDelta(0, "partial");
    server.enqueue(sonnet(), stall.reply(FakeReply::Ending::Stall));
    model->setPrompt("go");
    model->run();
    ASSERT_TRUE(waitForRequests(1));
    popup->hide();  // what a click outside a popup does
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(model->state().kind, Kind::input);
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.closedAt(0).has_value(); }, 5000));
    EXPECT_TRUE(applied.isEmpty());
}

}  // namespace
}  // namespace ombrel::test
