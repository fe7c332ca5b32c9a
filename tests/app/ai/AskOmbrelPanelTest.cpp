// The Ask panel under the offscreen platform: placement and height, Escape and the shortcut, the question row's
// controls, the faces of the states with their chips, the badge, and screenshots of the answered, error and
// no-key faces in light and dark.
#include "app/ai/AskOmbrelManager.h"
#include "app/ai/AskOmbrelModel.h"
#include "app/ai/AskOmbrelPanel.h"
#include "app/ai/AskOmbrelView.h"
#include "app/ai/BusyIndicator.h"
#include "app/platform/GlobalShortcuts.h"
#include "app/ui/Theme.h"
#include "tests/app/ai/AiFixture.h"
#include "tests/app/support/EventTurns.h"
#include "tests/app/support/FakeGlobalShortcutBackend.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

namespace ombrel::test {
namespace {

using Model = AskOmbrelModel;

class AskOmbrelPanelTest : public AiTest {
protected:
    AskOmbrelPanelTest() {
        Theme::applyAppearance(false);
        auto fake = std::make_unique<FakeGlobalShortcutBackend>();
        backend = fake.get();
        shortcuts = std::make_unique<GlobalShortcuts>(preferences, std::move(fake));
        const QString name = QString::fromLatin1(GlobalShortcuts::kAskOmbrel);
        shortcuts->define(name, GlobalShortcuts::defaultBinding(name));
        vault.write("alpha.md", "alpha budget notes");
        vault.write("beta.md", "beta budget plan");
        vault.write("gamma.md", "gamma budget review");
        vault.pass();
        manager = std::make_unique<AskOmbrelManager>(model, shortcuts.get());
    }
    ~AskOmbrelPanelTest() override { Theme::applyAppearance(false); }

    AskOmbrelView& view() const { return *manager->view(); }
    AskOmbrelPanel& panel() const { return *manager->panel(); }
    void ask(const QString& question) {
        manager->showPanel();
        view().questionField()->setText(question);
        emit view().questionField()->textEdited(question);
        emit view().questionField()->returnPressed();
    }
    bool waitFor(const std::function<bool()>& condition) const { return QTest::qWaitFor(condition, 15000); }
    void screenshot(const QString& name) {
        ASSERT_TRUE(waitForAnimationsToEnd({manager.get(), &panel()}));  // the resize and the fades
        QDir().mkpath(OMBREL_SCREENSHOT_DIR);
        EXPECT_TRUE(panel().grab().save(QStringLiteral(OMBREL_SCREENSHOT_DIR "/%1.png").arg(name)));
    }

    AiVault vault;
    QStringList opened;
    Model model{keys, network, endpoint, background, [this] { return std::vector{vault.index}; },
                [this](const QString& path) { opened << path; }};
    FakeGlobalShortcutBackend* backend = nullptr;
    std::unique_ptr<GlobalShortcuts> shortcuts;
    std::unique_ptr<AskOmbrelManager> manager;
};

TEST_F(AskOmbrelPanelTest, PlacementAndHeightFollowTheScreenAndTheContent) {
    EXPECT_EQ(AskOmbrelManager::placement(QRect(0, 0, 1440, 875), 80), QPoint(400, 205));
    EXPECT_EQ(AskOmbrelManager::placement(QRect(100, 30, 1440, 875), 80), QPoint(500, 235));

    manager->showPanel();
    ASSERT_TRUE(panel().isVisible());
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(panel().geometry(), QRect(AskOmbrelManager::placement(available, 80), QSize(640, 80)));
    const int top = panel().y();
    for (const auto& [reported, expected] : {std::pair{30.0, 80}, std::pair{700.0, 540}, std::pair{200.0, 200}}) {
        manager->resizePanel(reported);
        ASSERT_TRUE(waitFor([&] { return panel().height() == expected; })) << reported;
        EXPECT_EQ(panel().y(), top);
        EXPECT_EQ(panel().width(), 640);
    }
}

TEST_F(AskOmbrelPanelTest, EscapeAndTheShortcutHideItAndAShowStartsIdleWithTheOldQuestion) {
    enqueue(FakeReply::message({"An answer."}));
    ask("budget");
    ASSERT_TRUE(waitFor([&] { return std::holds_alternative<Model::Answered>(model.state()); }));
    ASSERT_TRUE(view().face());

    QTest::keyClick(&panel(), Qt::Key_Escape);
    EXPECT_FALSE(panel().isVisible());
    EXPECT_EQ(model.query(), "budget");

    backend->press(QKeyCombination(Qt::ControlModifier | Qt::AltModifier, Qt::Key_E));
    ASSERT_TRUE(waitFor([&] { return panel().isVisible(); })) << "the shortcut's key-up shows it";
    EXPECT_EQ(view().questionField()->text(), "budget");
    EXPECT_EQ(model.state(), Model::State(Model::Idle{}));
    EXPECT_EQ(view().face(), nullptr);
    EXPECT_FALSE(view().divider()->isVisibleTo(&view()));
    backend->press(QKeyCombination(Qt::ControlModifier | Qt::AltModifier, Qt::Key_E));
    ASSERT_TRUE(waitFor([&] { return !panel().isVisible(); })) << "and hides it again";

    // A close only hides: the panel and its view live on.
    manager->showPanel();
    panel().close();
    EXPECT_FALSE(panel().isVisible());
    EXPECT_TRUE(manager->panel());
}

TEST_F(AskOmbrelPanelTest, RunningShowsTheIndicatorAndClearingRemovesTheFace) {
    enqueue(FakeReply::message({"late"}, 1500));
    ask("budget");
    ASSERT_TRUE(waitFor([&] { return model.state() == Model::State(Model::Running{}); }));
    ASSERT_TRUE(waitForRequests(1));
    EXPECT_TRUE(view().busyIndicator()->isVisible());
    EXPECT_FALSE(view().clearButton()->isVisible());

    // Showing the panel again cancels the question: its answer never comes.
    manager->showPanel();
    EXPECT_EQ(model.state(), Model::State(Model::Idle{}));
    EXPECT_FALSE(view().busyIndicator()->isVisible());
    EXPECT_TRUE(view().clearButton()->isVisible()) << "the field holds text";

    enqueue(FakeReply::status(500));
    emit view().questionField()->returnPressed();
    ASSERT_TRUE(waitFor([&] { return std::holds_alternative<Model::Error>(model.state()); }))
        << model.state().index() << " requests " << server.requestCount();
    EXPECT_TRUE(view().face());
    view().clearButton()->click();
    EXPECT_EQ(view().questionField()->text(), "");
    EXPECT_EQ(model.query(), "");
    EXPECT_EQ(view().face(), nullptr);
    EXPECT_FALSE(view().clearButton()->isVisible());
    // The cancelled question's connection is closed, so its answer can never come; what the close posted is
    // delivered before the state is read.
    ASSERT_TRUE(waitFor([&] { return server.closedAt(0).has_value(); }));
    ASSERT_TRUE(waitForEventsPostedSoFar());
    EXPECT_EQ(model.state(), Model::State(Model::Idle{}));
}

TEST_F(AskOmbrelPanelTest, AnAnswerWithSourcesHasChipsThatOpenTheNoteAndHideThePanel) {
    enqueue(FakeReply::message({"You wrote about it in [[alpha]] and [[beta]]. <img src=\"http://127.0.0.1:9/x.png\">"}));
    ask("budget");
    ASSERT_TRUE(waitFor([&] { return std::holds_alternative<Model::Answered>(model.state()); }));
    EXPECT_EQ(view().answerLabel()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(view().answerLabel()->text().contains("<img"));
    ASSERT_EQ(view().chips().size(), 3);
    EXPECT_TRUE(view().sourcesLabel()->isVisible());
    ASSERT_TRUE(waitFor([&] { return panel().height() > 80; })) << "the panel grows with its content";
    screenshot("ask-answered-light");
    Theme::applyAppearance(true);
    screenshot("ask-answered-dark");
    Theme::applyAppearance(false);

    QPushButton* chip = view().chips().at(1);
    const QString path = chip->property("path").toString();
    chip->click();
    EXPECT_EQ(opened, QStringList{vault.qroot() + "/" + path});
    EXPECT_FALSE(panel().isVisible());

    enqueue(FakeReply::message({"Nothing in your notes."}));
    ask("zzzz-nothing");
    ASSERT_TRUE(waitFor([&] { return std::holds_alternative<Model::Answered>(model.state()); }));
    EXPECT_FALSE(view().sourcesLabel()->isVisible()) << "no sources, no SOURCES";
    EXPECT_TRUE(view().chips().isEmpty());
}

// Real vaults have long note names (a book's chapters: "ch04-00-understanding-ownership"): six chips of them are
// wider than the panel, which grew past its width, off the screen, with the chips squeezed. The chips share the
// panel's width instead, the widest names cut in the middle (the whole name in the tooltip), and a name shows as
// it is, "&" included (a button would read it as the mark of a shortcut).
TEST_F(AskOmbrelPanelTest, SixLongNamesShareThePanelsWidth) {
    AiVault real;
    const QStringList names = {"ch04-00-understanding-ownership", "ch10-03-lifetime-syntax", "instantiating-binders",
                               "rustdoc-internals", "member-constraints", "R&D"};
    for (const QString& name : names) real.write(name.toStdString() + ".md", "the budget, as the chapter says");
    real.pass();
    Model wide{keys, network, endpoint, background, [&] { return std::vector{real.index}; }, {}};
    AskOmbrelManager asking(wide, nullptr);
    enqueue(FakeReply::message({"Your notes cover it."}));
    asking.showPanel();
    wide.setQuery("budget");
    wide.submit();
    ASSERT_TRUE(waitFor([&] { return std::holds_alternative<Model::Answered>(wide.state()); }));
    AskOmbrelPanel& shown = *asking.panel();
    ASSERT_TRUE(waitFor([&] { return shown.height() > 100; }));
    QApplication::processEvents();
    EXPECT_EQ(shown.width(), AskOmbrelPanel::kWidth);
    const QList<QPushButton*> chips = asking.view()->chips();
    ASSERT_EQ(chips.size(), 6);
    int right = 0;
    for (QPushButton* chip : chips) {
        const QRect where(chip->mapTo(&shown, QPoint()), chip->size());
        EXPECT_TRUE(chip->isVisible());
        EXPECT_GE(where.left(), right) << "in a row, without overlapping";
        EXPECT_LE(where.right(), AskOmbrelPanel::kWidth - AskOmbrelView::kFaceInset) << chip->text().toStdString();
        EXPECT_GE(chip->width(), chip->sizeHint().width()) << "not squeezed: " << chip->text().toStdString();
        right = where.right();
        const QString name = std::get<Model::Answered>(wide.state()).citations[chips.indexOf(chip)].filename;
        if (chip->toolTip().isEmpty()) {
            EXPECT_EQ(chip->text(), QString(name).replace("&", "&&"));
        } else {
            EXPECT_EQ(chip->toolTip(), name);
            EXPECT_TRUE(chip->text().contains(QChar(0x2026))) << chip->text().toStdString();
        }
    }
    EXPECT_TRUE(std::any_of(chips.begin(), chips.end(), [](QPushButton* chip) { return chip->text() == "R&&D"; }));
    QDir().mkpath(OMBREL_SCREENSHOT_DIR);
    EXPECT_TRUE(shown.grab().save(QStringLiteral(OMBREL_SCREENSHOT_DIR "/ask-long-names-light.png")));
}

TEST_F(AskOmbrelPanelTest, ErrorAndNoKeyFacesAndTheBadge) {
    manager->showPanel();
    EXPECT_EQ(view().badge()->text(), "Ctrl+Alt+E");
    EXPECT_TRUE(view().badge()->isVisible());

    enqueue(FakeReply::status(529));
    ask("budget");
    ASSERT_TRUE(waitFor([&] { return std::holds_alternative<Model::Error>(model.state()); }));
    EXPECT_EQ(view().face()->findChild<QLabel*>("askError")->text(), "Anthropic returned HTTP 529");
    screenshot("ask-error-light");
    Theme::applyAppearance(true);
    screenshot("ask-error-dark");
    Theme::applyAppearance(false);

    keys.items.clear();
    MemoryKeyStore none;
    Model noKeyModel{none, network, endpoint, background, [this] { return std::vector{vault.index}; }, {}};
    AskOmbrelManager noKey(noKeyModel, nullptr);
    noKey.showPanel();
    noKeyModel.setQuery("budget");
    noKeyModel.submit();
    ASSERT_TRUE(waitFor([&] { return noKeyModel.state() == Model::State(Model::NoKey{}); }));
    EXPECT_FALSE(noKey.view()->badge()->isVisible()) << "no shortcut layer, no badge";
    ASSERT_TRUE(waitForAnimationsToEnd({&noKey, noKey.panel()}));
    QDir().mkpath(OMBREL_SCREENSHOT_DIR);
    EXPECT_TRUE(noKey.panel()->grab().save(OMBREL_SCREENSHOT_DIR "/ask-no-key-light.png"));
    Theme::applyAppearance(true);
    ASSERT_TRUE(waitForEventsPostedSoFar());  // the new palette is applied
    EXPECT_TRUE(noKey.panel()->grab().save(OMBREL_SCREENSHOT_DIR "/ask-no-key-dark.png"));
    Theme::applyAppearance(false);

    // Clearing the binding hides the badge.
    shortcuts->setBinding(QString::fromLatin1(GlobalShortcuts::kAskOmbrel), std::nullopt);
    EXPECT_FALSE(view().badge()->isVisibleTo(&view()));
}

}  // namespace
}  // namespace ombrel::test
