// Colouring in the editor's own documents: what typing leaves behind equals a full pass, block delimiters and
// protected blocks as the log reports them, long notes coloured in the background with edits made meanwhile, and
// the look of every style in both appearances.
#include "app/editor/MarkdownSyntaxHighlighter.h"
#include "app/platform/CoreConversions.h"
#include "app/ui/Theme.h"
#include "core/editing/MarkdownHighlightRules.h"
#include "tests/app/editor/EditorFixture.h"

#include <QApplication>
#include <QPaintEvent>
#include <QTest>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>

namespace ombrel::test {
namespace {

using editing::TextRange;

// Every block's formats as text: "[start,end) colour size weight italic strike background" per range.
QStringList blockFormats(const QTextDocument& document) {
    QStringList blocks;
    for (QTextBlock block = document.firstBlock(); block.isValid(); block = block.next()) {
        QStringList ranges;
        for (const QTextLayout::FormatRange& range : block.layout()->formats()) {
            const QTextCharFormat& f = range.format;
            ranges << QStringLiteral("[%1,%2) %3 %4 %5 %6 %7 %8")
                          .arg(range.start)
                          .arg(range.start + range.length)
                          .arg(f.foreground().color().name(QColor::HexArgb))
                          .arg(f.hasProperty(QTextFormat::FontPixelSize) ? f.font().pixelSize() : 0)
                          .arg(f.hasProperty(QTextFormat::FontWeight) ? f.fontWeight() : 0)
                          .arg(f.fontItalic())
                          .arg(f.fontStrikeOut())
                          .arg(f.background().style() == Qt::NoBrush ? QString("-") : f.background().color().name(QColor::HexArgb));
        }
        blocks << QString::number(block.blockNumber()) + ": " + ranges.join("; ");
    }
    return blocks;
}

// The regions a widget is asked to paint, as its paint events bring them.
class PaintRecorder : public QObject {
public:
    explicit PaintRecorder(QWidget& widget) { widget.installEventFilter(this); }
    QRegion painted;
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            painted += static_cast<QPaintEvent*>(event)->region();
            ++paints;
        }
        return false;
    }
};

// The note of the incremental-pass test's constructs: each stays within its line.
const QString kConstructs = QStringLiteral(
    "# Start here\n"
    "Some **bold** and *it* and ***both*** text\n"
    "- item [[Link#Part|shown]] #tag/sub\n"
    "> quote with ==mark== in it\n"
    "~~gone~~ and `code` and $x^2$ math\n"
    "[link](https://example.org) and ![alt](a.png) [ref][r]\n"
    "1. first <b>html</b> [^1] done\n"
    "- [ ] task \u00E9 \U0001F600 end\n"
    "| a | b |\n"
    "plain words");

TEST_F(EditorTest, TypingLeavesEveryBlockWithTheLooksOfAFullPass) {
    openNote("typed.md", "");
    type(kConstructs);
    ASSERT_EQ(shown().mirror(), kConstructs);
    const QStringList typed = blockFormats(*text().document());
    coordinator().highlighter().highlightAll(shown(), "check");
    EXPECT_EQ(typed, blockFormats(*text().document()));
    // And the styles are really there: the heading's title in the heading colour at B + 4.
    const QTextLayout::FormatRange title = text().document()->firstBlock().layout()->formats().value(1);
    EXPECT_EQ(title.format.foreground().color(), Theme::color(Theme::Color::themeHeading));
    EXPECT_EQ(title.format.font().pixelSize(), 20);
}

TEST_F(EditorTest, ABlockDelimiterTypedRestylesTheWholeNoteAndTypingInAFenceStaysInside) {
    openNote("blocks.md", "para\n\nafter $x$\n```\ncode\n```\n");
    focusEditor();
    select(5, 5);
    type("$$");
    const QRegularExpression full(R"(^highlightAll\(textDidChange-blockDelim\): (\d+) chars in \d+ms$)");
    const QRegularExpressionMatch match = full.match(lastLog("highlightAll("));
    ASSERT_TRUE(match.hasMatch()) << lastLog("highlightAll(").toStdString();
    EXPECT_EQ(match.captured(1).toInt(), shown().mirror().size());

    // Inside the fence: the paragraph takes the code colour only.
    const int inFence = int(shown().mirror().indexOf("code")) + 4;
    select(inFence, inFence);
    type("x");
    EXPECT_TRUE(QRegularExpression(R"(^highlightAround\(textDidChange\): inside protected block, \{\d+, 6\} in \d+ms$)")
                    .match(lastLog("highlightAround("))
                    .hasMatch())
        << lastLog("highlightAround(").toStdString();
    const QTextBlock code = text().document()->findBlock(inFence);
    ASSERT_EQ(code.layout()->formats().size(), 1);
    EXPECT_EQ(code.layout()->formats().front().format.foreground().color(), Theme::color(Theme::Color::themeCode));
}

TEST_F(EditorTest, AKeyInAHardWrappedParagraphRepaintsWithinThatParagraph) {
    // A paragraph of five lines with looks of its own, between two others; a misspelled word above it keeps its mark.
    const QString note = QStringLiteral(
        "A paragraph abuve, on\ntwo lines of its own.\n\n"
        "The paragraph typed in, hard\nwrapped as notes are, with **bold**\nand `code` on its lines, which\n"
        "the colouring pass reads as\none paragraph of five lines.\n\n"
        "A paragraph below, on\ntwo lines of its own.\n");
    spellChecker->misspellings = {{"abuve", {}}, {"andx", {}}};
    openNote("wrapped.md", note.toUtf8());
    ASSERT_TRUE(waitForStyling());
    focusEditor();
    // Before the line's code span, so that the key moves the line's looks too.
    const int typedAt = int(note.indexOf("and `code`")) + 3;
    select(typedAt, typedAt);
    ASSERT_TRUE(waitUntil([&] { return text().misspelledWords() == QList<TextRange>{{12, 5}}; }));
    text().viewport()->repaint();  // whatever was still to paint
    QRegion paragraph;
    const int firstLine = text().document()->findBlock(int(note.indexOf("The paragraph"))).blockNumber();
    text().forEachShownBlock(text().viewport()->height(), [&](const QTextBlock& block, const QRectF& rect) {
        if (block.blockNumber() >= firstLine && block.blockNumber() < firstLine + 5) {
            paragraph += QRect(0, int(rect.top()), text().viewport()->width(), int(rect.height()));
        }
        return true;
    });
    ASSERT_FALSE(paragraph.isEmpty());

    const QList<QTextLayout::FormatRange> looksBefore = text().document()->findBlock(typedAt).layout()->formats();
    PaintRecorder recorder(*text().viewport());
    QTest::keyClick(&text(), Qt::Key_X);
    // The typed-in line was laid out in its new looks with the key, and it alone: the lines below keep theirs.
    const QTextBlock edited = text().document()->findBlock(typedAt);
    const QList<QTextLayout::FormatRange> looksAtTheKey = edited.layout()->formats();
    EXPECT_GT(edited.layout()->lineCount(), 0);
    for (QTextBlock below = edited.next(); below.isValid() && below.blockNumber() < firstLine + 8; below = below.next())
        EXPECT_GT(below.layout()->lineCount(), 0) << "line " << below.blockNumber() << " laid out again";
    // The key, its colouring, and the spelling pass that marks the word typed once the caret leaves it: each paint
    // they ask for is done.
    QTest::keyClick(&text(), Qt::Key_Right);
    ASSERT_TRUE(waitUntil([&] { return text().misspelledWords() == QList<TextRange>{{12, 5}, {typedAt - 3, 4}}; }));
    const int paintsBeforeMark = recorder.paints;
    ASSERT_TRUE(waitUntil([&] { return recorder.paints > paintsBeforeMark; }));
    EXPECT_FALSE(recorder.painted.isEmpty());
    EXPECT_TRUE((recorder.painted - paragraph).isEmpty()) << "painted " << recorder.painted.boundingRect().height()
                                                       << " px high, the paragraph "
                                                       << paragraph.boundingRect().height();
    ASSERT_TRUE(waitForStyling());
    EXPECT_EQ(edited.layout()->formats(), looksAtTheKey);  // the looks the key set were the line's own
    EXPECT_NE(looksAtTheKey, looksBefore);  // the code span after the key moved
}

// A generated note long enough for the background pass: sections of every construct, a fence every few lines.
QString longNote(int sections) {
    QString text = QStringLiteral("---\ntitle: Long\n---\n");
    for (int i = 0; i < sections; ++i) {
        text += QStringLiteral("## Section %1\n\nSome **bold** words and [[Link %1]] with #tag%1 and `code`.\n"
                               "```js\nconst x = **not bold**;\n```\n> quote ==mark==\n\n")
                    .arg(i);
    }
    return text;
}

TEST_F(EditorTest, ALongNoteIsColouredInTheBackgroundAndEditsMadeMeanwhileLandWhereTheirTextIs) {
    const QString note = longNote(2500);
    ASSERT_GE(note.size(), MarkdownSyntaxHighlighter::kBackgroundPassSize);
    openNote("long.md", note.toUtf8());
    // Typed before the pass has landed: at the top, so every later block moves.
    focusEditor();
    select(20, 20);
    type("Intro line\n");
    ASSERT_TRUE(waitForStyling());
    const QString finalText = shown().mirror();
    EXPECT_EQ(finalText, documentText());

    // Far below the edit, a section's blocks carry the full pass's looks of the final text.
    const editing::FullPassResult expected = editing::fullPass(toU16View(finalText));
    const int section = int(finalText.indexOf("## Section 2400"));
    const QTextBlock heading = text().document()->findBlock(section);
    const auto looks = editing::resolveLooks(expected.runs, {section + 3, 12});
    ASSERT_FALSE(looks.empty());
    EXPECT_EQ(looks.front().look.foreground, editing::HighlightColor::themeHeading);
    const QList<QTextLayout::FormatRange> formats = heading.layout()->formats();
    ASSERT_FALSE(formats.isEmpty());
    EXPECT_EQ(formats.back().format.foreground().color(), Theme::color(Theme::Color::themeHeading));
    // The fence below it is protected and coloured as code, bold markers and all.
    const QTextBlock fenced = text().document()->findBlock(int(finalText.indexOf("const x", section)));
    ASSERT_EQ(fenced.layout()->formats().size(), 1);
    EXPECT_EQ(fenced.layout()->formats().front().format.foreground().color(), Theme::color(Theme::Color::themeCode));
    EXPECT_EQ(shown().protectedRanges().size(), expected.protectedRanges.size());
    // Shown only now, the section is laid out with its looks (the heading's line is taller than a plain one).
    text().verticalScrollBar()->setValue(heading.firstLineNumber());
    QApplication::processEvents();
    const QTextBlock plain = text().document()->findBlock(int(finalText.indexOf("Some **bold**", section)));
    ASSERT_GT(heading.layout()->lineCount(), 0);
    ASSERT_GT(plain.layout()->lineCount(), 0);
    EXPECT_GT(heading.layout()->lineAt(0).height(), plain.layout()->lineAt(0).height());
    saveArtifact(area(), "editor-long-note-far-below.png");
    EXPECT_TRUE(std::any_of(logLines.begin(), logLines.end(), [&](const QString& line) {
        return line.startsWith("highlightAll(") && line.contains(QString::number(note.size()) + " chars in");
    }));
}

TEST_F(EditorTest, EveryStyleInBothAppearances) {
    preferences->setBool("showLineNumbers", true);
    openNote("styles.md",
             "---\ntitle: Every style\ntags: [demo]\n---\n"
             "# Heading\n\nSetext heading\n===\n\n"
             "Plain, **bold**, *italic*, ***both***, ~~struck~~, `code`, ==marked==, $e^{i\\pi}$.\n"
             "A [link](https://example.org), an ![image](shot.png), a [[Wiki Link]], a #tag and a note[^1].\n"
             "> A quote with <kbd>html</kbd>.\n\n"
             "- bullet\n1. numbered\n- [ ] task\n\n"
             "| Column | Other |\n| --- | --- |\n\n"
             "```swift\nlet x = 1 // **not bold**\n```\n\n$$\n\\int_0^1 x\\,dx\n$$\n\n---\n");
    window().resize(820, 760);
    ASSERT_TRUE(waitForStyling());
    saveArtifact(area(), "editor-styles-light.png");
    const QTextBlock heading = text().document()->findBlock(int(shown().mirror().indexOf("# Heading")));
    EXPECT_EQ(heading.layout()->formats().back().format.foreground().color(),
              Theme::color(Theme::Color::themeHeading, false));

    Theme::applyAppearance(true);
    ASSERT_TRUE(waitForStyling());
    EXPECT_EQ(heading.layout()->formats().back().format.foreground().color(),
              Theme::color(Theme::Color::themeHeading, true));
    EXPECT_TRUE(std::any_of(logLines.begin(), logLines.end(),
                            [](const QString& line) { return line.startsWith("highlightAll(appearance)"); }));
    saveArtifact(area(), "editor-styles-dark.png");
}

}  // namespace
}  // namespace ombrel::test
