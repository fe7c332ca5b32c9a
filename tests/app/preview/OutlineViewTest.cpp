// The outline panel as real widgets: the empty hint, the rows' indents, one-line titles and clicks, and
// screenshots of the panel beside a note in both appearances.
#include "app/platform/Preferences.h"
#include "app/preview/HeadingRow.h"
#include "app/preview/OutlineView.h"
#include "app/ui/DocumentAreaStates.h"
#include "app/ui/Theme.h"
#include "tests/app/support/ScopedAppHome.h"
#include "app/platform/BackgroundWork.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace ombrel {
namespace {

class OutlineViewTest : public ::testing::Test {
protected:
    void TearDown() override { Theme::applyAppearance(false); }

    // Publishes the headings of `text` and waits for them.
    void publish(const QString& text) {
        QSignalSpy published(&state, &OutlineState::headingsChanged);
        state.scheduleParse(text);
        ASSERT_TRUE(published.wait(5000));
    }

    // The leftmost column of the row's picture that differs from its background.
    static int firstInkColumn(HeadingRow& row) {
        const QImage image = row.grab().toImage();
        const QRgb background = image.pixel(0, 0);
        for (int x = 0; x < image.width(); ++x)
            for (int y = 0; y < image.height(); ++y)
                if (image.pixel(x, y) != background) return x;
        return -1;
    }

    test::ScopedAppHome home;
    std::shared_ptr<Preferences> preferences = std::make_shared<Preferences>(Preferences::defaultFilePath());
    BackgroundWork backgroundWork;
    OutlineState state{backgroundWork, preferences};
};

TEST_F(OutlineViewTest, WithoutHeadingsTheHintSitsInTheMiddleAndNoListIsShown) {
    OutlineView view(state);
    view.resize(200, 400);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    auto* header = view.findChild<QLabel*>("outlineHeader");
    ASSERT_TRUE(header);
    EXPECT_EQ(header->text(), "OUTLINE");
    EXPECT_EQ(header->font().pixelSize(), 11);
    EXPECT_EQ(header->contentsRect().topLeft(), QPoint(12, 10));
    auto* separator = view.findChild<QWidget*>("outlineSeparator");
    ASSERT_TRUE(separator);
    EXPECT_EQ(separator->height(), 1);
    EXPECT_EQ(separator->mapTo(&view, QPoint(0, 0)).x(), 12);
    EXPECT_EQ(separator->width(), 200 - 24);

    EXPECT_EQ(view.scrollArea(), nullptr);
    EXPECT_TRUE(view.findChildren<QScrollArea*>().isEmpty());
    ASSERT_TRUE(view.emptyMessage());
    const QList<QLabel*> labels = view.emptyMessage()->findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 2);
    EXPECT_EQ(labels[0]->text(), "No headings");
    EXPECT_EQ(labels[1]->text(), "Add headings with # to build an outline");
    EXPECT_EQ(labels[1]->geometry().top() - labels[0]->geometry().bottom() - 1, 8);
    // Centred in the space below the rule, both ways.
    const QRect message = labels[0]->geometry().united(labels[1]->geometry());
    const QRect area = view.emptyMessage()->rect();
    EXPECT_NEAR(message.center().y(), area.center().y(), 2);
    for (QLabel* label : labels) EXPECT_TRUE(label->alignment() & Qt::AlignHCenter);

    // Headings arriving replace the hint by the list, and none bring it back.
    publish("# A");
    EXPECT_EQ(view.emptyMessage(), nullptr);
    ASSERT_TRUE(view.scrollArea());
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.rows().first()->isVisible(); }, 2000));
    EXPECT_FALSE(view.scrollArea()->verticalScrollBar()->isVisible()) << "nothing to scroll";
    // Published while the column is hidden, the rows show with it.
    view.hide();
    publish("# B");
    view.show();
    EXPECT_TRUE(view.rows().first()->isVisible());
    publish("nothing");
    EXPECT_EQ(view.scrollArea(), nullptr);
    EXPECT_TRUE(view.emptyMessage());
    // More rows than fit: the scroll bar shows.
    publish(QString("## Row\n").repeated(60));
    ASSERT_TRUE(view.scrollArea());
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.scrollArea()->verticalScrollBar()->isVisible(); }, 2000));
}

TEST_F(OutlineViewTest, RowsAreIndentedByLevelOnOneLineAndAnswerClicksAnywhere) {
    const QString longTitle = QStringLiteral("A very long heading title that cannot possibly fit in the column");
    publish("# One\n## Two\n### Three\n#### Four\n##### Five\n###### Six\n# " + longTitle + "\n#  \n");
    OutlineView view(state);
    view.resize(200, 500);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // The column alone in its window took the keyboard as it showed: its rows are measured without the ring.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    view.clearFocus();
    const QList<HeadingRow*> rows = view.rows();
    ASSERT_EQ(rows.size(), 8);
    EXPECT_FALSE(view.scrollArea()->verticalScrollBar()->isVisible()) << "nothing to scroll";

    const int expectedLeft[] = {12, 26, 40, 54, 68, 82};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(rows[i]->textRect().left(), expectedLeft[i]) << i;
        const int ink = firstInkColumn(*rows[i]);
        EXPECT_GE(ink, expectedLeft[i] - 1) << i;  // antialiasing may touch the column before
        EXPECT_LE(ink, expectedLeft[i] + 3) << i;
        EXPECT_EQ(rows[i]->textRect().right(), rows[i]->width() - 8 - 1) << i;
    }
    EXPECT_EQ(rows[0]->font().pixelSize(), 13);
    EXPECT_EQ(rows[0]->font().weight(), QFont::DemiBold);
    EXPECT_EQ(rows[1]->font().weight(), QFont::Medium);
    EXPECT_EQ(rows[5]->font().weight(), QFont::Normal);

    // The long title: cut with an ellipsis, on one line of the row's height.
    HeadingRow& longRow = *rows[6];
    EXPECT_TRUE(longRow.displayedText().endsWith(QChar(0x2026))) << longRow.displayedText().toStdString();
    EXPECT_LE(QFontMetrics(longRow.font()).horizontalAdvance(longRow.displayedText()), longRow.textRect().width());
    EXPECT_EQ(longRow.height(), QFontMetrics(longRow.font()).height() + 10);

    // An empty title still makes a row of full height.
    EXPECT_EQ(rows[7]->heading().title, "");
    EXPECT_EQ(rows[7]->height(), rows[0]->height());

    // A click anywhere on the row, its left margin included, chooses the heading.
    QList<int> ranges, anchors;
    state.scrollToRange = [&](editing::TextRange r) { ranges << r.location; };
    state.scrollToPreviewAnchor = [&](const PreviewSourceAnchor& a) { anchors << a.startLine; };
    QTest::mouseClick(rows[5], Qt::LeftButton, {}, QPoint(2, rows[5]->height() / 2));
    QTest::mouseClick(rows[1], Qt::LeftButton, {}, rows[1]->rect().center());
    EXPECT_EQ(ranges, QList<int>({rows[5]->heading().range.location, 6}));
    EXPECT_EQ(anchors, QList<int>({6, 2}));
    // A press dragged off the row is no click.
    QTest::mousePress(rows[0], Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseRelease(rows[0], Qt::LeftButton, {}, QPoint(5, -40));
    EXPECT_EQ(ranges.size(), 2);
}

TEST_F(OutlineViewTest, HoverFadesTheHighlightInAndANewPublicationStartsItOff) {
    publish("# One\n## Two");
    OutlineView view(state);
    view.resize(200, 300);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    HeadingRow* row = view.rows().first();
    QEnterEvent enter(QPointF(10, 5), QPointF(10, 5), row->mapToGlobal(QPointF(10, 5)));
    QApplication::sendEvent(row, &enter);
    EXPECT_TRUE(QTest::qWaitFor([&] { return row->hoverAmount() == 1.0; }, 3000));
    const QImage hovered = row->grab().toImage();
    // The highlight leaves 4 px clear at each side.
    EXPECT_NE(hovered.pixel(row->width() / 2, 1), hovered.pixel(1, 1));

    // The new row may take the old one's address: whether the old one is gone says it was made anew.
    const QPointer<HeadingRow> hoveredRow(row);
    publish("# One\n## Two");
    ASSERT_EQ(view.rows().size(), 2);
    EXPECT_TRUE(hoveredRow.isNull());
    EXPECT_EQ(view.rows().first()->hoverAmount(), 0.0);
}

TEST_F(OutlineViewTest, ALongNotesThousandsOfHeadingsAreMadeIntoRowsOnlyAroundTheView) {
    QString note;
    for (int i = 0; i < 12'000; ++i) note += QStringLiteral("%1 Heading %2\n\ntext\n\n").arg(QString(1 + i % 3, u'#')).arg(i);
    publish(note);
    OutlineView view(state);
    view.resize(200, 400);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const int rowHeight = view.rows().first()->height();
    // The view and a screen above and below it, at most.
    EXPECT_LE(view.rows().size(), 3 * 400 / rowHeight + 3);
    EXPECT_EQ(view.rows().first()->heading().title, "Heading 0");
    QScrollBar* bar = view.scrollArea()->verticalScrollBar();
    EXPECT_GT(bar->maximum(), 12'000 * (rowHeight - 2) - 400) << "the list is as tall as all its rows";

    // Scrolled to the end, the last rows are there, in their places, and answer clicks.
    bar->setValue(bar->maximum());
    EXPECT_LE(view.rows().size(), 3 * 400 / rowHeight + 3);
    HeadingRow* last = view.rows().back();
    EXPECT_EQ(last->heading().title, "Heading 11999");
    EXPECT_TRUE(QTest::qWaitFor([&] { return last->visibleRegion().boundingRect().height() == last->height(); }, 2000));
    QList<int> chosen;
    state.scrollToRange = [&](editing::TextRange range) { chosen << range.location; };
    QTest::mouseClick(last, Qt::LeftButton, {}, last->rect().center());
    EXPECT_EQ(chosen, QList<int>({int(note.lastIndexOf(QStringLiteral("# Heading 11999"))) - 2}));
    for (qsizetype i = 1; i < view.rows().size(); ++i)
        EXPECT_EQ(view.rows()[i]->y(), view.rows()[i - 1]->y() + view.rows()[i - 1]->height());
}

// With the keyboard the column is a list of its headings: Up and Down go from one to the next and stop at the ends,
// End and Home go to the last and the first (made and scrolled into view), Return chooses, and the heading the keys
// are on is ringed while the column has the keyboard. A publication keeps the keyboard's place; an empty outline
// takes no keys.
TEST_F(OutlineViewTest, TheKeyboardGoesFromHeadingToHeadingAsInAListAndKeepsItsPlace) {
    publish(QStringLiteral("## Row\n").repeated(300));
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    auto* text = new QPlainTextEdit(&window);
    layout->addWidget(text);
    auto* view = new OutlineView(state, &window);
    layout->addWidget(view);
    window.resize(500, 300);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QList<int> chosen;
    state.scrollToRange = [&](editing::TextRange range) { chosen << range.location; };
    // The places in the list of the rows drawn with the ring.
    const auto ringed = [&] {
        QList<qsizetype> rows;
        for (const HeadingRow* row : view->rows())
            if (row->hasKeyboardRing()) rows << qsizetype(row->heading().range.location / 7);
        return rows;
    };
    const auto key = [&](Qt::Key k) { QTest::keyClick(QApplication::focusWidget(), k); };

    text->setFocus();
    EXPECT_EQ(ringed(), QList<qsizetype>{});
    ASSERT_TRUE(view->focusPolicy() & Qt::TabFocus);
    view->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(view->hasFocus());
    EXPECT_EQ(ringed(), QList<qsizetype>{0}) << "the first heading in view";
    key(Qt::Key_Up);
    EXPECT_EQ(ringed(), QList<qsizetype>{0});
    // Whether the row of the heading at that place is made and wholly in view.
    const auto inView = [&](qsizetype place) {
        for (HeadingRow* row : view->rows()) {
            if (row->heading().range.location != place * 7) continue;
            const QRect shown(row->mapTo(view->scrollArea()->viewport(), QPoint()), row->size());
            return view->scrollArea()->viewport()->rect().contains(shown);
        }
        return false;
    };
    key(Qt::Key_End);
    EXPECT_EQ(ringed(), QList<qsizetype>{299});
    EXPECT_TRUE(inView(299));
    key(Qt::Key_Down);
    key(Qt::Key_Return);
    EXPECT_EQ(chosen, QList<int>{299 * 7});
    key(Qt::Key_Home);
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    EXPECT_EQ(ringed(), QList<qsizetype>{2});
    EXPECT_TRUE(inView(0));

    publish(QStringLiteral("## Row\n").repeated(300));
    EXPECT_EQ(ringed(), QList<qsizetype>{2}) << "the rows made anew";
    publish(QStringLiteral("## Row\n").repeated(2));
    EXPECT_EQ(ringed(), QList<qsizetype>{1}) << "the last heading left";
    text->setFocus();
    EXPECT_EQ(ringed(), QList<qsizetype>{});
    view->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(ringed(), QList<qsizetype>{1}) << "back where the keyboard was";
    publish(QStringLiteral("no headings"));
    EXPECT_FALSE(view->focusPolicy() & Qt::TabFocus);
}

TEST_F(OutlineViewTest, ScreenshotsBesideANote) {
    const QString note = QStringLiteral(
        "# Travel plans\n\nA week by the sea.\n\n## Getting there\n\nTrain, then the ferry.\n\n### Tickets\n\n"
        "#### Seat reservations\n\n## Where to stay\n\n### A very long heading title that cannot possibly fit\n\n"
        "## Packing list\n");
    publish(note);
    for (bool dark : {false, true}) {
        Theme::applyAppearance(dark);
        QWidget window;
        window.setPalette(Theme::palette(dark));
        window.setAutoFillBackground(true);
        auto* row = new QHBoxLayout(&window);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        auto* text = new QPlainTextEdit(note, &window);
        text->setFrameShape(QFrame::NoFrame);
        row->addWidget(text, 1);
        auto* panel = new OutlineView(state, &window);
        panel->setFixedWidth(200);
        panel->setAutoFillBackground(true);
        QPalette palette = panel->palette();
        palette.setColor(QPalette::Window, Theme::color(Theme::Color::themeOutlinePanel, dark));
        panel->setPalette(palette);
        row->addWidget(panel);
        window.resize(640, 420);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        const QString name = QStringLiteral(OMBREL_PREVIEW_WIDGET_ARTIFACT_DIR "/outline-%1.png").arg(dark ? "dark" : "light");
        ASSERT_TRUE(window.grab().save(name));

        OutlineState empty(backgroundWork, preferences);
        OutlineView emptyPanel(empty);
        emptyPanel.setAutoFillBackground(true);
        emptyPanel.setPalette(palette);
        emptyPanel.resize(200, 420);
        ASSERT_TRUE(emptyPanel.grab().save(
            QStringLiteral(OMBREL_PREVIEW_WIDGET_ARTIFACT_DIR "/outline-empty-%1.png").arg(dark ? "dark" : "light")));
    }
}

}  // namespace
}  // namespace ombrel
