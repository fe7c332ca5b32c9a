// Hosting an inline AI command in the real editor with a scripted model: what the model is given, where its
// popover opens, and how an applied result lands in the text (one undo step, on the selection it was asked on).
#include "app/editor/InlineCommandHost.h"
#include "tests/app/editor/EditorFixture.h"

#include <QApplication>
#include <QLabel>
#include <QScrollBar>
#include <QTextBlock>

namespace ombrel::test {
namespace {

// Records what each command was made with and keeps its actions for the test to call.
class ScriptedInlineCommands final : public InlineCommandModelFactory {
public:
    struct Request {
        Mode mode;
        QString context;
        std::optional<FilePath> folder;
        std::function<void(const QString&)> onApply;
        std::function<void()> onCancel;
    };
    std::vector<Request> requests;
    QPointer<QLabel> lastContent;
    std::weak_ptr<QObject> lastModel;
    std::optional<bool> modelAliveWhenHidden;  // as the real popover, which cancels its model when its popup hides

    Made make(Mode mode, const QString& context, const std::optional<FilePath>& folder,
              std::function<void(const QString&)> onApply, std::function<void()> onCancel, QWidget* parent) override {
        requests.push_back({mode, context, folder, std::move(onApply), std::move(onCancel)});
        auto* content = new QLabel(QStringLiteral("scripted"), parent);
        content->setFixedSize(380, 200);
        lastContent = content;
        auto model = std::make_shared<QObject>();
        lastModel = model;
        modelAliveWhenHidden.reset();
        parent->installEventFilter(new HideWatcher(*this, parent));
        return {model, content};
    }

private:
    struct HideWatcher final : QObject {
        HideWatcher(ScriptedInlineCommands& owner, QObject* parent) : QObject(parent), owner_(owner) {}
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Hide) owner_.modelAliveWhenHidden = !owner_.lastModel.expired();
            return false;
        }
        ScriptedInlineCommands& owner_;
    };
};

class InlineCommandTest : public EditorTest {
protected:
    InlineCommandTest() { EditorView::registerWith(*views, EditorServices{spellChecker, commands, approvalQueue}); }
    ~InlineCommandTest() override {
        if (InlineCommandHost* host = editorView().inlineCommands()) host->closeInlineCommand();
    }

    InlineCommandHost& host() { return *editorView().inlineCommands(); }
    void ctrlE(Qt::KeyboardModifiers extra = Qt::NoModifier) {
        focusEditor();
        QTest::keyClick(&text(), Qt::Key_E, Qt::ControlModifier | extra);
    }
    const ScriptedInlineCommands::Request& last() { return commands->requests.back(); }

    std::shared_ptr<ScriptedInlineCommands> commands = std::make_shared<ScriptedInlineCommands>();
};

TEST_F(InlineCommandTest, TheModelGetsTheModeTheExactContextAndTheNotesFolder) {
    const FilePath note = openNote("ask.md", "alpha beta\ngamma\n");
    select(6, 10);
    ctrlE();
    ASSERT_EQ(commands->requests.size(), 1u);
    EXPECT_EQ(last().mode, InlineCommandModelFactory::Mode::selection);
    EXPECT_EQ(last().context, "beta");
    ASSERT_TRUE(last().folder);
    EXPECT_EQ(last().folder->path(), notesFolder);
    EXPECT_TRUE(logged("InlineCommand: presenting mode=selection selectionLen=4 contextLen=4"));
    ASSERT_TRUE(host().popover());
    EXPECT_TRUE(host().popover()->isVisible());
    // The popover is its content's size, within its frame.
    EXPECT_EQ(host().popover()->size(), QSize(380, 200) + QSize(2, 2) * host().popover()->frameWidth());

    // A second request closes the first popover.
    QPointer<QFrame> first = host().popover();
    select(3, 3);
    ctrlE();
    EXPECT_TRUE(!first || !first->isVisible());
    EXPECT_EQ(last().mode, InlineCommandModelFactory::Mode::document);
    EXPECT_EQ(last().context, "alpha beta\ngamma\n");
    EXPECT_TRUE(logged("InlineCommand: presenting mode=document selectionLen=0 contextLen=17"));

    select(6, 10);
    ctrlE(Qt::ShiftModifier);
    EXPECT_EQ(last().mode, InlineCommandModelFactory::Mode::document);
    Q_UNUSED(note);
}

TEST_F(InlineCommandTest, DocumentModeInsertsAtTheCaretAndSelectionModeReplacesTheCapturedSelection) {
    openNote("apply.md", "one two three\n");
    select(4, 4);
    ctrlE();
    last().onApply("NEW ");
    EXPECT_EQ(documentText(), "one NEW two three\n");
    EXPECT_TRUE(logged("InlineCommand: applied 4 chars at 4..4"));
    EXPECT_EQ(host().popover(), nullptr);

    select(8, 11);  // "two"
    ctrlE();
    const auto apply = last().onApply;
    // The caret moves and text is typed elsewhere before the result arrives.
    select(0, 0);
    type("x");
    apply("2");
    EXPECT_EQ(documentText(), "xone NEW 2 three\n");
    EXPECT_TRUE(logged("InlineCommand: applied 1 chars at 9..12"));
    text().undo();
    EXPECT_EQ(documentText(), "xone NEW two three\n");
}

// A triple-click selects a line together with the break after it, as does selecting whole lines: the command works
// on the text the selection visibly covers, and its result keeps the break instead of joining two lines.
TEST_F(InlineCommandTest, AWholeLineSelectionIsReplacedWithoutItsLineBreak) {
    const QString note = "We went south.\nToday I planted beans.\n\nend\n";
    const struct {
        const char* how;
        std::function<void()> selectIt;
        InlineCommandModelFactory::Mode mode;
        const char* context;
        const char* result;
        const char* expected;
    } cases[] = {
        {"triple-click on the second line",
         [this] {
             QTextCursor inside(text().document());
             inside.setPosition(20);
             const QPoint at = text().cursorRect(inside).center();
             QTest::mouseDClick(text().viewport(), Qt::LeftButton, {}, at);
             QTest::mouseClick(text().viewport(), Qt::LeftButton, {}, at);
             ASSERT_EQ(text().textCursor().selectedText(), "Today I planted beans." + QString(QChar::ParagraphSeparator));
         },
         InlineCommandModelFactory::Mode::selection, "Today I planted beans.", "Today I sowed peas.",
         "We went south.\nToday I sowed peas.\n\nend\n"},
        {"the first two lines with their last break", [this] { select(0, 38); },
         InlineCommandModelFactory::Mode::selection, "We went south.\nToday I planted beans.", "Two lines.",
         "Two lines.\n\nend\n"},
        {"only the break of the empty line", [this] { select(38, 39); }, InlineCommandModelFactory::Mode::document,
         "We went south.\nToday I planted beans.\n\nend\n", "Inserted.", "We went south.\nToday I planted beans.\nInserted.\nend\n"},
    };
    openNote("lines.md", note.toUtf8());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        replaceText(note);
        focusEditor();
        c.selectIt();
        ctrlE();
        ASSERT_FALSE(commands->requests.empty());
        EXPECT_EQ(last().mode, c.mode);
        EXPECT_EQ(last().context, c.context);
        last().onApply(c.result);
        EXPECT_EQ(documentText(), c.expected);
    }
}

TEST_F(InlineCommandTest, ATextShortenedUnderTheSelectionFallsBackToTheCurrentOne) {
    openNote("short.md", "keep this part\n");
    select(5, 14);  // "this part"
    ctrlE();
    const auto apply = last().onApply;
    replaceText("keep");
    select(0, 4);
    apply("done");
    EXPECT_TRUE(logged("InlineCommand: original selection out of range, falling back to current"));
    EXPECT_EQ(documentText(), "done");
    EXPECT_TRUE(logged("InlineCommand: applied 4 chars at 0..4"));

    // While a proposal is reviewed the editor refuses the change.
    text().isDiffActive = true;
    ctrlE();
    last().onApply("no");
    EXPECT_EQ(documentText(), "done");
    EXPECT_TRUE(logged("InlineCommand: shouldChangeText rejected"));
    text().isDiffActive = false;
}

TEST_F(InlineCommandTest, NearTheBottomThePopoverOpensAboveTheSelection) {
    QByteArray lines;
    for (int i = 0; i < 30; ++i) lines += "line\n";
    openNote("low.md", lines);
    window().resize(900, 640);
    QApplication::processEvents();
    // The last visible line: little room below, much above.
    int lastShown = 0;
    text().forEachShownBlock(text().viewport()->height(), [&](const QTextBlock& block, const QRectF& bounds) {
        if (bounds.bottom() <= text().viewport()->height()) lastShown = block.position();
        return true;
    });
    select(lastShown, lastShown + 4);
    ctrlE();
    ASSERT_TRUE(host().popover());
    const std::optional<QRect> anchor = text().selectionAnchorRect();
    ASSERT_TRUE(anchor);
    ASSERT_LT(text().viewport()->rect().bottom() - anchor->bottom(), InlineCommandHost::kRoomBelow);
    const QPoint anchorTop = text().viewport()->mapToGlobal(anchor->topLeft());
    // Window frames of the platform may shift a popup by a pixel or two.
    EXPECT_NEAR(host().popover()->frameGeometry().bottom() + 1, anchorTop.y(), 3);
    // Content that grows keeps the popover's bottom edge on the selection.
    commands->lastContent->setFixedHeight(320);
    QFrame* popover = host().popover();
    ASSERT_TRUE(QTest::qWaitFor([&] { return popover->height() == 320 + 2 * popover->frameWidth(); }))
        << popover->height();
    EXPECT_NEAR(host().popover()->frameGeometry().bottom() + 1, anchorTop.y(), 3);

    // Near the top it hangs below.
    select(0, 4);
    ctrlE();
    const std::optional<QRect> top = text().selectionAnchorRect();
    EXPECT_NEAR(host().popover()->frameGeometry().top(), text().viewport()->mapToGlobal(top->bottomLeft()).y() + 1, 3);
}

// The popup belongs to the window, which outlives an editor closed under it: its content must not be left over a
// model that is gone.
TEST_F(InlineCommandTest, AHostGoingAwayClosesItsPopoverWhileTheModelIsStillThere) {
    openNote("gone.md", "alpha beta\n");
    select(0, 5);
    auto host = std::make_unique<InlineCommandHost>(text(), commands, nullptr);
    host->presentInlineCommand(false);
    QPointer<QFrame> popover = host->popover();
    ASSERT_TRUE(popover && popover->isVisible());
    host.reset();
    EXPECT_FALSE(popover && popover->isVisible());
    EXPECT_EQ(commands->modelAliveWhenHidden, std::optional<bool>(true));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !popover; }));
    EXPECT_TRUE(commands->lastModel.expired());
}

}  // namespace
}  // namespace ombrel::test
