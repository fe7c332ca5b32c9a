#include "app/platform/Preferences.h"
#include "app/settings/OnboardingFlowView.h"
#include "app/settings/SettingsWidgets.h"
#include "app/ui/Theme.h"
#include "tests/app/settings/SettingsFixture.h"
#include "tests/app/support/EventTurns.h"

#include <QFile>
#include <QGraphicsOpacityEffect>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>

namespace ombrel::test {
namespace {

using Step = OnboardingFlowView::Step;
using Kind = OnboardingFlowView::KeyState::Kind;
using Host = MCPIntegration::Host;

// The texts of the fixture file, by section.
QMap<QString, QStringList> fixtureTexts(const char* name) {
    QFile file(QStringLiteral(OMBREL_SOURCE_DIR "/tests/fixtures/settings/") + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    QMap<QString, QStringList> sections;
    QString section;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        if (line.isEmpty() || line.startsWith(u'#')) continue;
        if (line.startsWith(u'[')) section = line.mid(1, line.size() - 2);
        else sections[section] << line;
    }
    return sections;
}

class OnboardingFlowViewTest : public SettingsTest {
protected:
    std::unique_ptr<OnboardingFlowView> makeSheet() {
        auto sheet = std::make_unique<OnboardingFlowView>(settingsServices(), [this] { ++completions; });
        sheet->show();
        QCoreApplication::processEvents();
        return sheet;
    }
    static QWidget* page(OnboardingFlowView& sheet) { return sheet.findChild<QStackedWidget*>()->currentWidget(); }
    static QPushButton* footer(OnboardingFlowView& sheet, const QString& text) {
        auto* b = static_cast<QPushButton*>(button(&sheet, text));
        return b && b->isVisibleTo(&sheet) ? b : nullptr;
    }
    static void press(QWidget* widget, Qt::Key key) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(widget, &event);
    }
    static QString keyStatus(OnboardingFlowView& sheet) {
        auto* label = child<QLabel>(&sheet, "keyStatusText");
        return label && label->isVisibleTo(&sheet) ? label->text() : QString();
    }

    int completions = 0;
};

TEST_F(OnboardingFlowViewTest, EachStepShowsItsTextsCardsAndFooter) {
    const auto texts = fixtureTexts("onboarding-texts.txt");
    auto sheet = makeSheet();
    const struct {
        Step step;
        const char* section;
        bool back, skip;
        const char* main;
    } steps[] = {
        {Step::welcome, "welcome", false, true, "Get started →"},
        {Step::vault, "vault", true, true, "Next →"},
        {Step::ai, "ai", true, true, "Next →"},
        {Step::tips, "tips", true, false, "Open Ombrel"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.section);
        ASSERT_EQ(sheet->step(), s.step);
        for (const QString& text : texts.value(s.section)) EXPECT_TRUE(showsText(page(*sheet), text)) << text.toStdString();
        EXPECT_EQ(footer(*sheet, "Back") != nullptr, s.back);
        EXPECT_EQ(footer(*sheet, "Skip for now") != nullptr, s.skip);
        QPushButton* main = child<QPushButton>(sheet.get(), "mainButton");
        EXPECT_EQ(main->text(), s.main);
        EXPECT_TRUE(main->isDefault());
        for (QPushButton* b : sheet->findChildren<QPushButton*>()) {
            if (b->isVisibleTo(sheet.get()) && b->parentWidget() == sheet.get()) EXPECT_TRUE(b->isEnabled());
        }
        ASSERT_TRUE(waitForAnimationsToEnd({sheet.get()}));  // the step's fade and the dots' are over
        saveScreenshot(sheet.get(), QStringLiteral("onboarding-") + s.section);
        if (s.step != Step::tips) sheet->advance();
    }
    EXPECT_EQ(sheet->width(), 580);
    EXPECT_EQ(sheet->height(), 520);
    // "Press Ctrl+E" stands beside a keyboard, not beside the command key's glyph of another desktop.
    EXPECT_TRUE(sheet->findChild<QLabel*>("symbol:keyboard"));
    EXPECT_FALSE(sheet->findChild<QLabel*>("symbol:command"));

    // The vault step: ".md" in a monospaced face, and its three cards.
    sheet->goBack();
    sheet->goBack();
    const QString family = Theme::monospacedFont(13).family();
    ASSERT_TRUE(Theme::isMonospaced(QFont(family)));
    EXPECT_TRUE(child<QLabel>(sheet.get(), "vaultSubtitle")->text().contains("font-family: '" + family + "'\">.md</span> files."));
    QStringList cards;
    for (auto* card : page(*sheet)->findChildren<OptionCard*>()) {
        cards << QStringList{"vault", card->symbol(), card->title(), card->subtitle(), card->isRecommended() ? "1" : "0"}.join('|');
    }
    QStringList expected;
    for (const QString& line : fixtureTexts("onboarding-cards.txt").value("")) {
        if (line.startsWith("vault|")) expected << line;
    }
    EXPECT_EQ(cards, expected);
}

// A change of step fades the new step in over 0.18 s and each progress dot to its new colour over 0.2 s; both end
// with nothing left drawn through an effect.
TEST_F(OnboardingFlowViewTest, AChangeOfStepFadesThePageAndTheDots) {
    auto sheet = makeSheet();
    auto* pages = sheet->findChild<QStackedWidget*>();
    QWidget* dots = child<QWidget>(sheet.get(), "onboardingDots");
    ASSERT_TRUE(dots);
    const auto secondDot = [&] { return dots->grab().toImage().pixelColor(QPoint(15, 3)); };
    const QColor accent = Theme::color(Theme::Color::themeAccent);
    EXPECT_EQ(pages->graphicsEffect(), nullptr);
    const QColor before = secondDot();
    EXPECT_NE(before.rgb(), accent.rgb());

    footer(*sheet, "Get started →")->click();
    ASSERT_EQ(sheet->step(), Step::vault);
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(pages->graphicsEffect());
    ASSERT_TRUE(effect);
    EXPECT_LT(effect->opacity(), 1.0);
    EXPECT_NE(secondDot().rgb(), accent.rgb());  // not there at once
    ASSERT_TRUE(QTest::qWaitFor([&] { return pages->graphicsEffect() == nullptr; }, 2000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return secondDot().rgb() == accent.rgb(); }, 2000));
}

TEST_F(OnboardingFlowViewTest, ReturnEscapeSkipAndCloseMoveOrCompleteButNeverJustClose) {
    // Escape on the first step, which has no way back, is "Skip for now".
    auto escaping = makeSheet();
    press(escaping.get(), Qt::Key_Escape);
    EXPECT_EQ(completions, 1);
    completions = 0;
    auto sheet = makeSheet();
    panel->answers = {notesFolder};  // Return on the folder step asks for the folder
    for (Step next : {Step::vault, Step::ai, Step::tips}) {
        press(child<QPushButton>(sheet.get(), "mainButton"), Qt::Key_Return);
        EXPECT_EQ(sheet->step(), next);
    }
    press(sheet.get(), Qt::Key_Escape);
    EXPECT_EQ(sheet->step(), Step::ai);
    sheet->reject();
    EXPECT_EQ(sheet->step(), Step::vault);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(completions, 0);
    sheet->advance();
    sheet->advance();
    press(child<QPushButton>(sheet.get(), "mainButton"), Qt::Key_Return);
    EXPECT_EQ(completions, 1) << "Return on the last step completes";

    for (Step at : {Step::welcome, Step::vault, Step::ai}) {
        auto skipping = makeSheet();
        while (skipping->step() != at) skipping->advance();
        const int before = completions;
        footer(*skipping, "Skip for now")->click();
        EXPECT_EQ(completions, before + 1);
    }
    // The window manager's close button counts as "Skip for now".
    auto closing = makeSheet();
    const int before = completions;
    closing->close();
    EXPECT_EQ(completions, before + 1);
}

TEST_F(OnboardingFlowViewTest, FolderPanelsAddTheChosenFolderAndMoveOn) {
    auto sheet = makeSheet();
    sheet->advance();
    panel->answers = {std::nullopt};
    sheet->pickExistingFolder();
    EXPECT_EQ(sheet->step(), Step::vault) << "a cancelled panel changes nothing";
    ASSERT_EQ(panel->requests.size(), 1);
    EXPECT_EQ(panel->requests[0].prompt, "Scan");
    EXPECT_EQ(panel->requests[0].message, "Pick a folder. Ombrel will index every Markdown file inside.");
    EXPECT_FALSE(panel->requests[0].canCreateFolders);

    panel->answers = {notesFolder};
    page(*sheet)->findChildren<OptionCard*>().first()->click();
    EXPECT_EQ(sheet->step(), Step::ai);
    ASSERT_EQ(workspace->locationList().locations().size(), 1);

    sheet->goBack();
    const QString fresh = homePath() + "/fresh";
    QDir().mkpath(fresh);
    panel->answers = {fresh};
    page(*sheet)->findChildren<OptionCard*>().at(1)->click();
    EXPECT_EQ(panel->requests.last().prompt, "Use This Folder");
    EXPECT_EQ(panel->requests.last().message, "Pick or create an empty folder for your new vault.");
    EXPECT_TRUE(panel->requests.last().canCreateFolders);
    EXPECT_EQ(sheet->step(), Step::ai);
    EXPECT_EQ(workspace->locationList().locations().size(), 2);

    sheet->goBack();
    page(*sheet)->findChildren<OptionCard*>().at(2)->click();
    EXPECT_EQ(sheet->step(), Step::ai) << "\"I'll do this later\" moves on";
}

// "Next" on the folder step does what the highlighted card says: the recommended scan card until the keyboard moves
// to another card. A folder chosen this way is added and the sidebar shown; a cancelled panel keeps the step.
TEST_F(OnboardingFlowViewTest, NextActsAsTheHighlightedCard) {
    const struct {
        const char* highlighted;  // none: as the step opens
        std::optional<QString> answer;
        std::optional<QString> prompt;  // of the panel shown, none when no panel is shown
        Step after;
        bool added;
    } cases[] = {
        {nullptr, std::nullopt, "Scan", Step::vault, false},
        {nullptr, "notes", "Scan", Step::ai, true},
        {"Create a new vault", "notes", "Use This Folder", Step::ai, true},
        {"Create a new vault", std::nullopt, "Use This Folder", Step::vault, false},
        {"I'll do this later", std::nullopt, std::nullopt, Step::ai, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.highlighted ? c.highlighted : "as opened") + (c.answer ? " and a folder" : ""));
        auto sheet = makeSheet();
        sheet->advance();
        const QList<OptionCard*> cards = page(*sheet)->findChildren<OptionCard*>();
        ASSERT_EQ(cards.size(), 3);
        if (c.highlighted) {
            sheet->activateWindow();
            ASSERT_TRUE(waitUntil([&] { return sheet->isActiveWindow(); }));
            for (OptionCard* card : cards) {
                if (card->title() == c.highlighted) card->setFocus(Qt::TabFocusReason);
            }
        }
        for (OptionCard* card : cards) {
            EXPECT_EQ(card->isHighlighted(), card->title() == (c.highlighted ? c.highlighted : "Scan an existing folder"))
                << card->title().toStdString();
        }
        const qsizetype requests = panel->requests.size();
        panel->answers = {c.answer ? std::optional<QString>(notesFolder) : std::nullopt};
        press(child<QPushButton>(sheet.get(), "mainButton"), Qt::Key_Return);
        ASSERT_EQ(panel->requests.size(), requests + (c.prompt ? 1 : 0));
        if (c.prompt) EXPECT_EQ(panel->requests.last().prompt, *c.prompt);
        EXPECT_EQ(sheet->step(), c.after);
        EXPECT_EQ(workspace->locationList().locations().size(), c.added ? 1 : 0);
        EXPECT_EQ(workspace->locationList().isSidebarVisible(), c.added);
        if (!workspace->locationList().locations().isEmpty())
            workspace->locationList().removeLocation(workspace->locationList().locations().first());
        workspace->locationList().setSidebarVisible(false);
        panel->answers.clear();
    }
}

TEST_F(OnboardingFlowViewTest, TheKeyIsCheckedTrimmedAndStoredOnce) {
    server.setApiKey(std::nullopt);  // the scripted 401 stands for the refusal
    auto sheet = makeSheet();
    sheet->advance();
    sheet->advance();
    auto* field = child<QLineEdit>(sheet.get(), "keyField");
    auto* save = child<QPushButton>(sheet.get(), "saveKey");
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    EXPECT_EQ(field->placeholderText(), "sk-ant-…");
    EXPECT_EQ(save->text(), "Save key");
    EXPECT_FALSE(save->isEnabled());

    field->setText("   ");
    EXPECT_TRUE(save->isEnabled());
    save->click();
    EXPECT_EQ(sheet->keyState().kind, Kind::idle);
    EXPECT_EQ(server.requestCount(), 0);

    // A refused key: its message stays while the field is edited, and the draft is kept.
    server.enqueue(FakeMessagesServer::kCheckModel, FakeReply::status(401));
    field->setText(QString(FakeMessagesServer::kTestKey) + "x");
    save->click();
    EXPECT_EQ(save->text(), "Checking…");
    EXPECT_FALSE(save->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return sheet->keyState().kind == Kind::invalid; }, 10000));
    EXPECT_EQ(keyStatus(*sheet), "Anthropic rejected the key. Check it and try again.");
    EXPECT_EQ(field->text(), QString(FakeMessagesServer::kTestKey) + "x");
    field->setText(FakeMessagesServer::kTestKey + QString("\n"));
    EXPECT_EQ(keyStatus(*sheet), "Anthropic rejected the key. Check it and try again.");
    EXPECT_EQ(save->text(), "Save key");

    server.enqueue(FakeMessagesServer::kCheckModel, SseScript::text({"Hi"}));
    save->click();
    ASSERT_TRUE(waitUntil([&] { return sheet->keyState().kind == Kind::saved; }, 10000));
    server.expectHeader("x-api-key", FakeMessagesServer::kTestKey);
    ASSERT_TRUE(waitUntil([&] { return keys.items.contains("anthropic"); }));
    EXPECT_EQ(keys.items.value("anthropic"), QByteArray(FakeMessagesServer::kTestKey));
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_EQ(keyStatus(*sheet), "Key saved");
    field->setText("sk-ant-other");
    EXPECT_EQ(save->text(), "✓ Saved");
    EXPECT_FALSE(save->isEnabled());
    ASSERT_TRUE(waitForAnimationsToEnd({sheet.get()}));
    saveScreenshot(sheet.get(), "onboarding-ai-key-saved");

    // A sheet shown again starts afresh, whether or not a key is stored.
    auto again = makeSheet();
    EXPECT_EQ(again->step(), Step::welcome);
    EXPECT_EQ(again->keyState().kind, Kind::idle);
}

// A key the check accepts but the keyring does not take is never called saved: the sheet says why, keeps what
// was typed for another try, and says "Key saved" once the keyring has taken it.
TEST_F(OnboardingFlowViewTest, AKeyTheKeyringRefusesIsNotCalledSavedAndCanBeSavedLater) {
    const struct {
        const char* what;
        bool MemoryKeyStore::*refusal;
        const char* reason;
    } cases[] = {
        {"a locked keyring (its password prompt cancelled)", &MemoryKeyStore::locked,
         MemoryKeyStore::kLockedText},
        {"no keyring service", &MemoryKeyStore::noSessionBus, MemoryKeyStore::kNoSessionBusText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        keys.items.clear();
        keys.*c.refusal = true;
        auto sheet = makeSheet();
        sheet->advance();
        sheet->advance();
        auto* field = child<QLineEdit>(sheet.get(), "keyField");
        auto* save = child<QPushButton>(sheet.get(), "saveKey");
        field->setFocus();
        QTest::keyClicks(field, FakeMessagesServer::kTestKey);
        server.enqueue(FakeMessagesServer::kCheckModel, SseScript::text({"Hi"}));
        QTest::mouseClick(save, Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return sheet->keyState().kind != Kind::validating; }, 10000));
        EXPECT_EQ(sheet->keyState().kind, Kind::invalid);
        EXPECT_EQ(keyStatus(*sheet),
                  QStringLiteral("Couldn't store the key in the system keyring (%1).").arg(c.reason));
        EXPECT_EQ(save->text(), "Save key");
        EXPECT_TRUE(save->isEnabled());
        EXPECT_EQ(field->text(), FakeMessagesServer::kTestKey);
        EXPECT_FALSE(keys.items.contains("anthropic"));

        // The keyring takes keys again: the same button saves it.
        keys.*c.refusal = false;
        server.enqueue(FakeMessagesServer::kCheckModel, SseScript::text({"Hi"}));
        QTest::mouseClick(save, Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return sheet->keyState().kind != Kind::validating; }, 10000));
        EXPECT_EQ(sheet->keyState().kind, Kind::saved);
        EXPECT_EQ(keyStatus(*sheet), "Key saved");
        EXPECT_EQ(save->text(), "✓ Saved");
        EXPECT_EQ(keys.items.value("anthropic"), QByteArray(FakeMessagesServer::kTestKey));
    }
}

TEST_F(OnboardingFlowViewTest, ACheckOutlivesTheSheetAndStillStoresTheKey) {
    server.enqueue(FakeMessagesServer::kCheckModel, SseScript().pause(200).messageStart().textStart(0).textDelta(0, "H").reply());
    auto sheet = makeSheet();
    sheet->advance();
    sheet->advance();
    child<QLineEdit>(sheet.get(), "keyField")->setText(FakeMessagesServer::kTestKey);
    child<QPushButton>(sheet.get(), "saveKey")->click();
    sheet.reset();
    ASSERT_TRUE(waitUntil([&] { return keys.items.contains("anthropic"); }, 10000));
    EXPECT_EQ(keys.items.value("anthropic"), QByteArray(FakeMessagesServer::kTestKey));
}

TEST_F(OnboardingFlowViewTest, OnlyInstalledHostsGetRowsAndInstallConnectsThem) {
    {
        auto sheet = makeSheet();
        sheet->advance();
        sheet->advance();
        EXPECT_TRUE(child(sheet.get(), "noHostHint")->isVisibleTo(sheet.get()));
    }
    markInstalled("/opt/cursor");
    auto sheet = makeSheet();
    sheet->advance();
    sheet->advance();
    auto* rows = child(sheet.get(), "hostRows");
    EXPECT_FALSE(child(rows, "noHostHint") && child(rows, "noHostHint")->isVisibleTo(sheet.get()));
    EXPECT_TRUE(child(rows, "hostRow:cursor"));
    EXPECT_FALSE(child(rows, "hostRow:claudeDesktop"));
    EXPECT_FALSE(child(rows, "hostRow:windsurf"));
    ASSERT_FALSE(QFile::exists(MCPIntegration::configPath(Host::cursor)));
    button(child(rows, "hostRow:cursor"), "Install")->click();
    EXPECT_TRUE(MCPIntegration::existingEntry(Host::cursor));
    QCoreApplication::processEvents();
    EXPECT_TRUE(showsText(child(rows, "hostRow:cursor"), "Connected"));
    EXPECT_FALSE(button(child(rows, "hostRow:cursor"), "Install"));
}

}  // namespace
}  // namespace ombrel::test
