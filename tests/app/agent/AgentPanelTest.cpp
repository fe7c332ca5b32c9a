// The agent panel and its message list as real offscreen widgets over a real session: the states, the key form,
// the composer's keys, the pending proposals, the rows with their bubbles and chips, auto-scroll, and
// screenshots in both appearances.
#include "app/agent/AgentKeyForm.h"
#include "app/agent/AgentMessageList.h"
#include "app/agent/AgentMessageRow.h"
#include "app/agent/AgentPanel.h"
#include "app/agent/AgentWidgets.h"
#include "app/agent/ChatBubbleText.h"
#include "app/agent/PendingProposalSource.h"
#include "app/ui/Theme.h"
#include "app/agent/ChatHistoryStore.h"
#include "tests/app/agent/AgentSessionFixture.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>

namespace ombrel::test {
namespace {

using State = AgentSession::State;

class FakeProposals final : public PendingProposalSource {
public:
    std::vector<EditProposal> list;
    std::vector<EditProposal> pending() const override { return list; }
    void publish(std::vector<EditProposal> proposals) {
        list = std::move(proposals);
        emit pendingChanged();
    }
};

EditProposal proposal(const std::string& path, EditProposal::Kind kind, EditProposal::Source source) {
    EditProposal p;
    p.id = EditProposal::newId();
    p.kind = kind;
    p.path = path;
    p.source = source;
    return p;
}

ChatPanelMessage message(Role role, const QString& content, QList<Citation> citations = {}) {
    return {QUuid::createUuid(), role, content, 100, std::move(citations)};
}

Citation cite(const QString& path, const QString& snippet = QStringLiteral("a snippet")) {
    return {QUuid::createUuid(), path, snippet};
}

void click(QWidget* widget) {
    ASSERT_NE(widget, nullptr);
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center());
}

class AgentPanelTest : public AgentSessionFixture {
protected:
    ~AgentPanelTest() override { Theme::applyAppearance(false); }

    std::unique_ptr<AgentPanel> makePanel(int width = 360, int height = 640) {
        auto panel = std::make_unique<AgentPanel>(
            services(), &proposals, [this](const QString& path) { opened << path; }, [this] { ++settingsOpened; });
        panel->resize(width, height);
        panel->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
        EXPECT_TRUE(QTest::qWaitFor([&] { return panel->session().isKeyLoaded(); }, 5000));
        return panel;
    }

    void storeHistory(const QList<ChatPanelMessage>& messages) {
        history->save(encodeChatHistory(messages));
        history->waitForWrites();
    }

    static void shoot(QWidget& widget, const QString& name) {
        QApplication::processEvents();
        EXPECT_TRUE(widget.grab().save(QStringLiteral(OMBREL_AGENT_ARTIFACT_DIR "/") + name + QStringLiteral(".png")));
    }

    static bool atBottom(AgentMessageList* list) {
        QScrollBar* bar = list->verticalScrollBar();
        return !list->isScrollPending() && bar->value() == bar->maximum();
    }

    FakeProposals proposals;
    QStringList opened;
    int settingsOpened = 0;
};

TEST_F(AgentPanelTest, NeedsKeyShowsTheFormOnlyAfterTheFirstRead) {
    keys.jobDelayMs = 50;
    proposals.list = {proposal("/v/a.md", EditProposal::Kind::edit, EditProposal::Source::mcp)};
    AgentPanel panel(services(), &proposals, {}, {});
    panel.resize(360, 640);
    panel.show();
    EXPECT_NE(panel.content()->currentWidget(), panel.keyPage()) << "no flash of the key form";
    EXPECT_NE(panel.content()->currentWidget(), panel.messageList());
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.content()->currentWidget() == panel.keyPage(); }, 5000));
    EXPECT_FALSE(panel.composer()->isEnabled());
    EXPECT_EQ(panel.composer()->placeholderText(), QStringLiteral("Ask Ombrel"));
    EXPECT_TRUE(panel.sendButton()->isVisible());
    EXPECT_FALSE(panel.sendButton()->isEnabled());
    EXPECT_FALSE(panel.stopButton()->isVisible());
    EXPECT_TRUE(panel.pendingStrip()->isVisible());
    EXPECT_FALSE(panel.newConversationButton()->isVisible());
    EXPECT_EQ(panel.keyForm()->keyField()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(panel.keyForm()->keyField()->placeholderText(), QStringLiteral("sk-ant-\u2026"));
    shoot(panel, QStringLiteral("agent-panel-needs-key-light"));
    Theme::applyAppearance(true);
    shoot(panel, QStringLiteral("agent-panel-needs-key-dark"));
}

TEST_F(AgentPanelTest, AConversationReadAheadShowsNothingUntilItIsThere) {
    storeKey();
    QList<ChatPanelMessage> stored;
    for (int i = 0; i < 400; ++i) stored << message(i % 2 ? Role::Assistant : Role::User, QStringLiteral("m%1").arg(i));
    storeHistory(stored);
    history = std::make_shared<ChatHistoryStore>(ChatHistoryStore::defaultFilePath());
    history->prefetch();
    AgentPanel panel(services(), &proposals, {}, {});
    panel.resize(360, 640);
    panel.show();
    // Neither the key form nor an empty conversation flashes.
    EXPECT_EQ(panel.content()->currentWidget(), panel.content()->widget(0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.content()->currentWidget() == panel.messageList(); }, 5000));
    EXPECT_EQ(panel.session().messages().size(), 400);
    EXPECT_TRUE(panel.newConversationButton()->isVisible());
}

TEST_F(AgentPanelTest, KeyFormContinueFollowsTheDraftAndTheCheck) {
    auto panel = makePanel();
    AgentKeyForm* form = panel->keyForm();
    QPushButton* button = form->continueButton();
    EXPECT_FALSE(button->isEnabled());
    QTest::keyClicks(form->keyField(), QStringLiteral("   "));
    EXPECT_TRUE(button->isEnabled()) << "the draft is taken as typed";
    EXPECT_EQ(panel->session().keyDraft(), QStringLiteral("   "));
    QTest::keyClick(form->keyField(), Qt::Key_Return);
    EXPECT_FALSE(panel->session().isValidatingKey()) << "a key of spaces is ignored";

    form->keyField()->clear();
    server.enqueue(haiku(), SseScript().messageStart().pause(300).textStart(0).textDelta(0, QStringLiteral("h")).reply());
    QTest::keyClicks(form->keyField(), QString::fromLatin1(FakeMessagesServer::kTestKey));
    QTest::keyClick(form->keyField(), Qt::Key_Return);
    ASSERT_TRUE(panel->session().isValidatingKey());
    EXPECT_EQ(button->text(), QStringLiteral("Validating\u2026"));
    EXPECT_FALSE(button->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->session().state() == State::Ready; }, 10000));
    EXPECT_EQ(panel->content()->currentWidget(), panel->messageList());
    EXPECT_TRUE(panel->composer()->isEnabled());
}

// A key the check accepts but the keyring refuses: the conversation opens with the line saying it was not
// kept.
TEST_F(AgentPanelTest, AKeyTheKeyringRefusesIsSaidNotKeptAboveTheConversation) {
    keys.locked = true;
    auto panel = makePanel();
    server.enqueue(haiku(), SseScript::text({QStringLiteral("h")}));
    QTest::keyClicks(panel->keyForm()->keyField(), QString::fromLatin1(FakeMessagesServer::kTestKey));
    QTest::keyClick(panel->keyForm()->keyField(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->session().state() == State::Ready; }, 10000));
    auto* banner = panel->messageList()->findChild<QLabel*>(QStringLiteral("agentErrorText"));
    ASSERT_TRUE(banner);
    EXPECT_TRUE(banner->isVisibleTo(panel.get()));
    EXPECT_EQ(
        banner->text(),
        QStringLiteral("Couldn't store the key in the system keyring (%1). It works until Ombrel quits.")
            .arg(MemoryKeyStore::kLockedText));
}

TEST_F(AgentPanelTest, KeyFormShowsTheErrorInOrange) {
    auto panel = makePanel();
    panel->session().setKeyDraft(QStringLiteral("sk-a\tb"));
    EXPECT_EQ(panel->keyForm()->keyField()->text(), QStringLiteral("sk-a\tb"));
    click(panel->keyForm()->continueButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->keyForm()->errorLabel()->isVisible(); }, 5000));
    EXPECT_EQ(panel->keyForm()->errorLabel()->text(), QStringLiteral("That doesn't look like an API key."));
    EXPECT_EQ(panel->keyForm()->errorLabel()->palette().color(QPalette::WindowText), agentColors::orange());
}

TEST_F(AgentPanelTest, SettingsLinksAskTheShell) {
    auto panel = makePanel();
    click(panel->settingsButton());
    click(panel->settingsLink());
    EXPECT_EQ(settingsOpened, 2);
    EXPECT_EQ(panel->settingsButton()->toolTip(), QStringLiteral("MCP / connect external agent"));
}

TEST_F(AgentPanelTest, PendingStripShowsThreeRowsAndTheOverflow) {
    auto panel = makePanel();
    EXPECT_FALSE(panel->pendingStrip()->isVisible());
    EXPECT_FALSE(panel->pendingDivider()->isVisible());
    const struct {
        int count;
        int rows;
        const char* overflow;
    } cases[] = {{3, 3, ""}, {5, 3, "+ 2 more"}, {0, 0, ""}};
    for (const auto& c : cases) {
        std::vector<EditProposal> list;
        for (int i = 0; i < c.count; ++i)
            list.push_back(proposal("/v/note" + std::to_string(i) + ".md", EditProposal::Kind::edit,
                                    i % 2 ? EditProposal::Source::mcp : EditProposal::Source::inapp));
        proposals.publish(list);
        EXPECT_EQ(panel->proposalRows().size(), c.rows) << c.count;
        EXPECT_EQ(panel->overflowText(), QString::fromUtf8(c.overflow)) << c.count;
        EXPECT_EQ(panel->pendingStrip()->isVisible(), c.count > 0);
        EXPECT_EQ(panel->pendingDivider()->isVisible(), c.count > 0);
        for (int i = 0; i < c.rows; ++i) {
            EXPECT_EQ(panel->proposalRows()[i]->property("proposalId").toString(), QString::fromStdString(list[i].id));
            EXPECT_EQ(panel->proposalRows()[i]->findChild<QLabel*>(QStringLiteral("proposalBadge"))->text(),
                      i % 2 ? QStringLiteral("MCP") : QStringLiteral("Ombrel"));
        }
    }
    proposals.publish({proposal("/v/one.md", EditProposal::Kind::edit, EditProposal::Source::mcp),
                       proposal("/v/new.md", EditProposal::Kind::create, EditProposal::Source::inapp)});
    click(panel->proposalRows()[0]);
    click(panel->proposalRows()[1]);
    EXPECT_EQ(opened, (QStringList{QStringLiteral("/v/one.md"), QStringLiteral("/v/new.md")}));
}

TEST_F(AgentPanelTest, ComposerKeysAndSendButton) {
    storeKey();
    auto panel = makePanel();
    ComposerEdit* composer = panel->composer();
    composer->setFocus();
    QTest::keyClicks(composer, QStringLiteral("  "));
    EXPECT_FALSE(panel->sendButton()->isEnabled());
    QTest::keyClick(composer, Qt::Key_Return);
    EXPECT_TRUE(panel->session().messages().isEmpty());

    composer->clear();
    QTest::keyClicks(composer, QStringLiteral("line one"));
    QTest::keyClick(composer, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(composer, QStringLiteral("line two"));
    QTest::keyClick(composer, Qt::Key_Return, Qt::AltModifier);
    EXPECT_EQ(panel->session().draft(), QStringLiteral("line one\nline two\n"));
    EXPECT_EQ(composer->visibleLines(), 3);
    EXPECT_TRUE(panel->sendButton()->isEnabled());

    server.enqueue(sonnet(), SseScript::text({QStringLiteral("Two lines.")}));
    QTest::keyClick(composer, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(panel->session().state(), State::Streaming);
    EXPECT_EQ(panel->session().messages().first().content, QStringLiteral("line one\nline two"));
    EXPECT_EQ(composer->toPlainText(), QString());
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->session().state() == State::Ready; }, 10000));

    server.enqueue(sonnet(), SseScript::text({QStringLiteral("Again.")}));
    QTest::keyClicks(composer, QStringLiteral("plain return"));
    QTest::keyClick(composer, Qt::Key_Return);
    EXPECT_EQ(panel->session().state(), State::Streaming);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->session().state() == State::Ready; }, 10000));
}

TEST_F(AgentPanelTest, StreamingStateAndNewConversation) {
    storeKey();
    auto panel = makePanel();
    EXPECT_FALSE(panel->newConversationButton()->isVisible());
    server.enqueue(sonnet(), SseScript()
                                 .messageStart()
                                 .textStart(0)
                                 .textDelta(0, QStringLiteral("Thinking about it"))
                                 .reply(FakeReply::Ending::Stall));
    panel->session().setDraft(QStringLiteral("a question"));
    panel->session().send();
    AgentMessageList* list = panel->messageList();
    ASSERT_EQ(list->builtRowCount(), 2);
    EXPECT_EQ(list->row(1)->shownText(), QStringLiteral("\u2026"));
    EXPECT_NE(list->row(1)->findChild<QLabel*>(QStringLiteral("assistantLabel")), nullptr);
    EXPECT_EQ(list->row(0)->findChild<QLabel*>(QStringLiteral("assistantLabel")), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->row(1)->shownText() == QStringLiteral("Thinking about it"); }, 10000));
    EXPECT_FALSE(panel->composer()->isEnabled());
    EXPECT_EQ(panel->composer()->placeholderText(), QStringLiteral("Streaming\u2026"));
    EXPECT_TRUE(panel->stopButton()->isVisible());
    EXPECT_FALSE(panel->sendButton()->isVisible());
    EXPECT_TRUE(panel->newConversationButton()->isVisible());
    shoot(*panel, QStringLiteral("agent-panel-streaming-light"));

    click(panel->newConversationButton());
    EXPECT_EQ(panel->session().state(), State::Ready);
    EXPECT_TRUE(panel->session().messages().isEmpty());
    EXPECT_EQ(list->builtRowCount(), 0);
    EXPECT_TRUE(list->emptyState()->isVisible());
    EXPECT_FALSE(panel->newConversationButton()->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.closedAt(0).has_value(); }, 5000)) << "the turn was stopped";
}

TEST_F(AgentPanelTest, ClosingThePanelMidTurnSavesTheConversation) {
    storeKey();
    {
        auto panel = makePanel();
        server.enqueue(sonnet(), SseScript()
                                     .messageStart()
                                     .textStart(0)
                                     .textDelta(0, QStringLiteral("Partial answer"))
                                     .reply(FakeReply::Ending::Stall));
        panel->session().setDraft(QStringLiteral("question"));
        panel->session().send();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return panel->session().messages().last().content == QStringLiteral("Partial answer"); }, 10000));
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.closedAt(0).has_value(); }, 5000)) << "the request was cancelled";
    auto next = makePanel();
    ASSERT_EQ(next->session().messages().size(), 2);
    EXPECT_EQ(next->session().messages()[1].content, QStringLiteral("Partial answer"));
    EXPECT_EQ(next->messageList()->row(1)->shownText(), QStringLiteral("Partial answer"));
}

TEST_F(AgentPanelTest, NewConversationClearsARestoredHistoryWithoutAKey) {
    storeHistory({message(Role::User, QStringLiteral("old")), message(Role::Assistant, QStringLiteral("answer"))});
    auto panel = makePanel();
    EXPECT_EQ(panel->content()->currentWidget(), panel->keyPage());
    ASSERT_TRUE(panel->newConversationButton()->isVisible());
    click(panel->newConversationButton());
    EXPECT_TRUE(panel->session().messages().isEmpty());
    EXPECT_EQ(panel->session().state(), State::NeedsKey) << "the key form stays";
    EXPECT_EQ(panel->content()->currentWidget(), panel->keyPage());
}

TEST_F(AgentPanelTest, MessageListShowsTextLiterallyAndChipsOnce) {
    QList<Citation> eight;
    for (int i = 0; i < 8; ++i) eight << cite(QStringLiteral("/v/notes/Note %1.md").arg(i));
    eight.insert(2, cite(QStringLiteral("/v/notes/Note 0.md"), QStringLiteral("a repeat")));
    const QString markup = QStringLiteral("<b>x</b> a < b **y**");
    storeHistory({message(Role::User, markup, {cite(QStringLiteral("/v/u.md"))}),
                  message(Role::Assistant, markup + QStringLiteral("\n[Searching: q]"),
                          {cite(QStringLiteral("/v/a.md"), markup), cite(QStringLiteral("/v/a.md"))}),
                  message(Role::Assistant, QStringLiteral("Eight notes."), eight)});
    storeKey();
    auto panel = makePanel();
    AgentMessageList* list = panel->messageList();
    ASSERT_EQ(list->builtRowCount(), 3);
    EXPECT_FALSE(list->emptyState()->isVisible());
    EXPECT_EQ(list->row(0)->shownText(), markup);
    EXPECT_TRUE(list->row(0)->chipNames().isEmpty()) << "a user message never shows chips";
    EXPECT_EQ(list->row(1)->chipNames(), QStringList{QStringLiteral("a.md")});
    QWidget* chip = list->row(1)->chip(0);
    EXPECT_EQ(chip->toolTip(), Qt::convertFromPlainText(markup, Qt::WhiteSpaceNormal));
    EXPECT_TRUE(chip->toolTip().contains(QStringLiteral("&lt;b&gt;")));
    EXPECT_EQ(list->row(2)->chipNames().size(), 6);
    EXPECT_EQ(list->row(2)->chipNames().first(), QStringLiteral("Note 0.md"));
    EXPECT_EQ(list->row(2)->overflowText(), QStringLiteral("+2"));
    EXPECT_EQ(list->verticalScrollBar()->value(), 0) << "a restored history opens at its top";
    click(list->row(2)->chip(1));
    EXPECT_EQ(opened, QStringList{QStringLiteral("/v/notes/Note 1.md")});
}

TEST_F(AgentPanelTest, ErrorBannerSitsBelowTheLastRow) {
    storeKey();
    auto panel = makePanel();
    AgentMessageList* list = panel->messageList();
    EXPECT_TRUE(list->emptyState()->isVisible());
    EXPECT_FALSE(list->errorBanner()->isVisible());
    server.enqueue(sonnet(), FakeReply::status(529));
    server.setFailingTests(false);
    sendAndWait(panel->session(), QStringLiteral("hello"));
    ASSERT_TRUE(list->errorBanner()->isVisible());
    QApplication::processEvents();
    EXPECT_GT(list->errorBanner()->y(), list->row(1)->mapTo(list->widget(), QPoint(0, list->row(1)->height())).y());
    EXPECT_LT(list->errorBanner()->y(), list->bottomAnchor()->y());
    EXPECT_EQ(list->errorBanner()->findChild<QLabel*>(QStringLiteral("agentErrorText"))->text(),
              QStringLiteral("Anthropic returned status 529. Try again later."));
}

// What the chat shows of a turn, typed and sent as the user does: a failed turn's bubble says why and keeps saying
// it after the next turn, a tool's status stands on its own line, and no turn leaves an empty "…" bubble.
TEST_F(AgentPanelTest, AFailedTurnSaysWhyInItsBubbleAndNoBubbleStaysEmpty) {
    storeKey();
    auto panel = makePanel();
    AgentMessageList* list = panel->messageList();
    ComposerEdit* composer = panel->composer();
    const auto sendTyped = [&](const QString& text) {
        composer->setFocus();
        QTest::keyClicks(composer, text);
        QTest::keyClick(composer, Qt::Key_Return);
    };
    const auto shownTexts = [&] {
        QStringList texts;
        for (int i = 0; i < list->builtRowCount(); ++i) texts << list->row(i)->shownText();
        return texts;
    };
    const QString rejected = QStringLiteral("Anthropic rejected the API key. Re-enter it from the panel or Settings.");

    server.enqueue(sonnet(), FakeReply::status(401));
    server.setFailingTests(false);
    sendTyped(QStringLiteral("hello"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->session().state() == State::Ready; }, 10000));
    EXPECT_EQ(shownTexts(), (QStringList{QStringLiteral("hello"), rejected}));

    server.enqueue(sonnet(), toolReply(QStringLiteral("toolu_1"), QStringLiteral("get_tags"), QStringLiteral("{}")));
    server.enqueue(sonnet(), SseScript::text({QStringLiteral("Your **Garden**")}));
    sendTyped(QStringLiteral("again"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->session().state() == State::Ready; }, 10000));
    EXPECT_EQ(shownTexts(), (QStringList{QStringLiteral("hello"), rejected, QStringLiteral("again"),
                                         QStringLiteral("[Listing tags\u2026]\nYour **Garden**")}));
    EXPECT_FALSE(list->errorBanner()->isVisible());

    // Stopped before a word came: the question stays, no bubble waits for a reply that will not come.
    server.enqueue(sonnet(), SseScript().messageStart().reply(FakeReply::Ending::Stall));
    sendTyped(QStringLiteral("third"));
    ASSERT_EQ(panel->session().state(), State::Streaming);
    click(panel->stopButton());
    ASSERT_EQ(panel->session().state(), State::Ready);
    EXPECT_EQ(shownTexts().mid(4), QStringList{QStringLiteral("third")});

    // The failed turn's bubble is kept as it reads.
    panel.reset();
    history->waitForWrites();
    auto next = makePanel();
    EXPECT_EQ(next->session().messages().size(), 5);
    EXPECT_EQ(next->messageList()->row(1)->shownText(), rejected);
}

TEST_F(AgentPanelTest, StreamedPiecesKeepTheViewAtTheBottom) {
    QList<ChatPanelMessage> long_;
    for (int i = 0; i < 120; ++i)
        long_ << message(i % 2 ? Role::Assistant : Role::User, QStringLiteral("Message %1 with some words in it").arg(i));
    storeHistory(long_);
    storeKey();
    auto panel = makePanel();
    AgentMessageList* list = panel->messageList();
    EXPECT_LT(list->builtRowCount(), 120) << "rows are built in batches";
    EXPECT_EQ(list->verticalScrollBar()->value(), 0);

    SseScript script;
    script.eventDelay(150).messageStart().textStart(0);
    for (int i = 0; i < 6; ++i) script.textDelta(0, QStringLiteral("piece %1 of a longer streamed answer. ").arg(i));
    server.enqueue(sonnet(), script.blockStop(0).messageDelta(QStringLiteral("end_turn")).messageStop().reply());
    panel->session().setDraft(QStringLiteral("go"));
    panel->session().send();
    ASSERT_TRUE(QTest::qWaitFor([&] { return atBottom(list) && list->builtRowCount() == 122; }, 10000));
    // The user scrolls up; the next piece brings the view back down.
    list->verticalScrollBar()->setValue(0);
    const QString before = panel->session().messages().last().content;
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->session().messages().last().content != before; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return atBottom(list); }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->session().state() == State::Ready; }, 10000));
}

// Rows come a batch at a time: a panel taller than the first batch builds more until it can scroll, so the
// rest stay reachable by scrolling.
TEST_F(AgentPanelTest, ATallPanelBuildsRowsUntilItCanScrollAndScrollingBuildsTheRest) {
    QList<ChatPanelMessage> long_;
    for (int i = 0; i < 200; ++i) long_ << message(i % 2 ? Role::Assistant : Role::User, QStringLiteral("Short %1").arg(i));
    storeHistory(long_);
    storeKey();
    auto panel = makePanel(360, 1800);
    AgentMessageList* list = panel->messageList();
    QScrollBar* bar = list->verticalScrollBar();
    // Once the rows have their heights, which a restored history's rows take when first laid out.
    const auto settled = [&] {
        for (int i = 0; i < list->builtRowCount(); ++i) {
            if (list->row(i)->height() != list->row(i)->sizeHint().height()) return false;
        }
        return bar->maximum() > list->viewport()->height();
    };
    ASSERT_TRUE(QTest::qWaitFor(settled, 5000));
    EXPECT_GT(list->builtRowCount(), AgentMessageList::kBatchSize);
    EXPECT_LT(list->builtRowCount(), 200);
    EXPECT_EQ(bar->value(), 0);
    // The user scrolls to the end of what is there, again and again: every message comes, in order, each row in
    // the column below the one before.
    while (list->builtRowCount() < 200) {
        const int built = list->builtRowCount();
        ASSERT_TRUE(QTest::qWaitFor([&] {
            bar->setValue(bar->maximum());
            return list->builtRowCount() > built;
        }, 5000));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->row(199)->isVisible() && settled(); }, 5000));
    for (int i = 1; i < 200; ++i) {
        ASSERT_EQ(list->row(i)->shownText(), QStringLiteral("Short %1").arg(i));
        const auto top = [&](int index) { return list->row(index)->mapTo(list->widget(), QPoint()).y(); };
        ASSERT_GT(top(i), top(i - 1)) << i;
    }
}

TEST_F(AgentPanelTest, LongUrlStaysInsideThePanel) {
    storeKey();
    auto panel = makePanel(360);
    const QString url = QStringLiteral("https://example.com/") + QString(280, QLatin1Char('a'));
    server.enqueue(sonnet(), SseScript::text({QStringLiteral("See "), url}));
    sendAndWait(panel->session(), QStringLiteral("link?"));
    QApplication::processEvents();
    AgentMessageList* list = panel->messageList();
    EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
    EXPECT_LE(panel->width(), 480);
    QWidget* bubble = list->row(1)->bubble()->parentWidget();
    const QPoint right = bubble->mapTo(list->viewport(), QPoint(bubble->width(), 0));
    EXPECT_LE(right.x(), list->viewport()->width() - 24 - 8 + 1);
    EXPECT_LE(panel->minimumSizeHint().width(), 480);
}

// A long reply with paragraphs, streamed in 200 pieces: the bubble shows all of it, laid out as the same text set
// at once. (The bubble once measured its width through views of a text already freed, and crashed on such a reply.)
TEST_F(AgentPanelTest, ALongReplyStreamedInPiecesShowsAllOfIt) {
    storeKey();
    auto panel = makePanel(380, 640);
    QString reply;
    for (int paragraph = 0; reply.size() < 200 * 1000; ++paragraph) {
        for (int sentence = 0; sentence < 6; ++sentence)
            reply += QStringLiteral("Paragraph %1 says this in sentence %2, with na\u00efve caf\u00e9 words. ").arg(paragraph).arg(sentence);
        reply += QStringLiteral("\n\n");
    }
    QStringList pieces;
    for (qsizetype at = 0; at < reply.size(); at += 1000) pieces << reply.mid(at, 1000);
    ASSERT_GE(pieces.size(), 200);
    server.enqueue(sonnet(), SseScript::text(pieces));
    sendAndWait(panel->session(), QStringLiteral("a long answer, please"));
    ASSERT_EQ(panel->session().messages().last().content, reply);
    ChatBubbleText* bubble = panel->messageList()->row(1)->bubble();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !bubble->isLayoutPending() && bubble->text() == reply; }, 20000));
    ChatBubbleText atOnce;
    atOnce.setWrapWidth(bubble->wrapWidth());
    atOnce.setText(reply);
    atOnce.finishLayout();
    EXPECT_EQ(bubble->lineStarts(), atOnce.lineStarts());
    ASSERT_TRUE(QTest::qWaitFor([&] { return bubble->height() == atOnce.contentHeight(); }, 5000));
    EXPECT_EQ(bubble->width(), atOnce.fittedWidth());
}

// A reply repaints only what changes while it streams in (the new lines, the strip a scroll uncovers): what the
// window shows then is what painting the whole list afresh gives.
TEST_F(AgentPanelTest, AStreamedReplyLeavesNoStalePixels) {
    QList<ChatPanelMessage> earlier;
    for (int i = 0; i < 30; ++i)
        earlier << message(i % 2 ? Role::Assistant : Role::User, QStringLiteral("Message %1 with a few words").arg(i));
    storeHistory(earlier);
    storeKey();
    auto panel = makePanel(380, 480);
    SseScript script;
    script.eventDelay(20).messageStart().textStart(0);
    for (int i = 0; i < 40; ++i) script.textDelta(0, QStringLiteral("piece %1 of a reply that grows line by line. ").arg(i));
    server.enqueue(sonnet(), script.blockStop(0).messageDelta(QStringLiteral("end_turn")).messageStop().reply());
    sendAndWait(panel->session(), QStringLiteral("go"));
    AgentMessageList* list = panel->messageList();
    ChatBubbleText* bubble = list->row(list->builtRowCount() - 1)->bubble();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !bubble->isLayoutPending() && atBottom(list); }, 10000));
    for (const bool dark : {false, true}) {
        Theme::applyAppearance(dark);
        QApplication::processEvents();
        QWidget* viewport = list->viewport();
        const QRect area(viewport->mapTo(panel.get(), QPoint()), viewport->size());
        const QImage shown = panel->screen()->grabWindow(panel->winId()).toImage().copy(area).convertToFormat(QImage::Format_RGB32);
        const QImage afresh = panel->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(shown.size(), afresh.size());
        // The anti-aliased edge of a frame painted in parts may differ by a level from one painted whole; a stale
        // pixel (an old corner, a line not painted again) differs by far more.
        int stale = 0;
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 0; x < shown.width(); ++x) {
                const QRgb a = shown.pixel(x, y);
                const QRgb b = afresh.pixel(x, y);
                if (std::abs(qRed(a) - qRed(b)) > 2 || std::abs(qGreen(a) - qGreen(b)) > 2 || std::abs(qBlue(a) - qBlue(b)) > 2)
                    ++stale;
            }
        }
        EXPECT_EQ(stale, 0) << (dark ? "dark" : "light");
        if (stale > 0) {
            shown.save(QStringLiteral(OMBREL_AGENT_ARTIFACT_DIR "/stale-shown-%1.png").arg(dark ? "dark" : "light"));
            afresh.save(QStringLiteral(OMBREL_AGENT_ARTIFACT_DIR "/stale-afresh-%1.png").arg(dark ? "dark" : "light"));
        }
    }
}

TEST_F(AgentPanelTest, ReadyScreenshotsInBothAppearances) {
    QList<Citation> eight;
    for (int i = 0; i < 8; ++i) eight << cite(QStringLiteral("/v/notes/Research note %1.md").arg(i));
    storeHistory({message(Role::User, QStringLiteral("What do my notes say about thorium reactors?")),
                  message(Role::Assistant,
                          QStringLiteral("Let me check.\n[Searching: thorium]\n[Reading tag: #energy]\nYour notes "
                                         "cover molten-salt designs and fuel cycles."),
                          eight)});
    storeKey();
    proposals.list = {proposal("/v/notes/Thorium.md", EditProposal::Kind::edit, EditProposal::Source::inapp),
                      proposal("/v/notes/Summary of reactor designs.md", EditProposal::Kind::create, EditProposal::Source::mcp),
                      proposal("/v/old.md", EditProposal::Kind::del, EditProposal::Source::mcp)};
    auto panel = makePanel(380, 720);
    server.enqueue(sonnet(), FakeReply::status(529));
    server.setFailingTests(false);
    sendAndWait(panel->session(), QStringLiteral("Summarise them"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->messageList()->isScrollPending(); }, 5000));
    panel->messageList()->verticalScrollBar()->setValue(0);
    shoot(*panel, QStringLiteral("agent-panel-ready-light"));
    Theme::applyAppearance(true);
    shoot(*panel, QStringLiteral("agent-panel-ready-dark"));
}

}  // namespace
}  // namespace ombrel::test
