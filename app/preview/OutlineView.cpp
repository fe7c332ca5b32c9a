#include "app/preview/OutlineView.h"

#include "app/preview/HeadingRow.h"
#include "app/ui/DocumentAreaStates.h"
#include "app/ui/Theme.h"

#include <QEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace ombrel {
namespace {

// A 1 px rule in the text colour, faint: 10 % in the dark appearance, 6 % in the light one.
class Separator final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const bool dark = Theme::isDark();
        painter.fillRect(rect(), Theme::withAlpha(Theme::textLevel(Theme::TextLevel::primary), dark ? 0.1 : 0.06));
    }
};

// Through a style sheet: the window's splitter has one, and under it a label's own palette is not used. The
// sheet then also decides the label's margins, hence `padding`.
void setTextColor(QLabel* label, Theme::TextLevel level, const QString& padding = QStringLiteral("0")) {
    const QColor c = Theme::textLevel(level);
    label->setStyleSheet(QStringLiteral("color: rgba(%1, %2, %3, %4); padding: %5;")
                             .arg(c.red())
                             .arg(c.green())
                             .arg(c.blue())
                             .arg(c.alpha())
                             .arg(padding));
}

}  // namespace

OutlineView::OutlineView(OutlineState& state, QWidget* parent)
    : DocumentOutlinePanel(parent), state_(state), layout_(new QVBoxLayout(this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);

    header_ = new QLabel(QString::fromUtf8(kHeader), this);
    header_->setObjectName(QStringLiteral("outlineHeader"));
    QFont headerFont = Theme::systemFont(11, QFont::DemiBold);
    headerFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
    header_->setFont(headerFont);
    layout_->addWidget(header_);

    auto* rule = new QWidget(this);
    auto* ruleLayout = new QHBoxLayout(rule);
    ruleLayout->setContentsMargins(12, 0, 12, 0);
    separator_ = new Separator(rule);
    separator_->setObjectName(QStringLiteral("outlineSeparator"));
    separator_->setFixedHeight(1);
    ruleLayout->addWidget(separator_);
    layout_->addWidget(rule);

    applyColors();
    connect(&state_, &OutlineState::headingsChanged, this, &OutlineView::rebuild);
    rebuild();
}

void OutlineView::registerWith(DocumentViewFactory& factory) {
    factory.registerOutlinePanel([](const DocumentViewContext& context, QWidget* parent) -> DocumentOutlinePanel* {
        return new OutlineView(context.outlineState, parent);
    });
}

void OutlineView::rebuild() {
    // New ids every parse: every row is new, and so is its hover state.
    delete content_;
    content_ = nullptr;
    scrollArea_ = nullptr;
    list_ = nullptr;
    emptyMessage_ = nullptr;
    emptyTitle_ = emptyHint_ = nullptr;
    rows_.clear();
    firstRow_ = 0;

    const QList<HeadingItem>& headings = state_.headings();
    // The keyboard keeps its place in the list as the headings change; an empty outline takes no keys.
    setFocusPolicy(headings.isEmpty() ? Qt::NoFocus : Qt::StrongFocus);
    keyboardRow_ = std::min(keyboardRow_, headings.size() - 1);
    QWidget* listToShow = nullptr;
    if (headings.isEmpty()) {
        emptyMessage_ = content_ = new QWidget(this);
        content_->setObjectName(QStringLiteral("outlineEmpty"));
        auto* column = new QVBoxLayout(content_);
        column->setContentsMargins(12, 0, 12, 0);
        column->setSpacing(8);
        column->addStretch(1);
        emptyTitle_ = new QLabel(QString::fromUtf8(kEmptyTitle), content_);
        emptyTitle_->setFont(Theme::systemFont(12));
        emptyHint_ = new QLabel(QString::fromUtf8(kEmptyHint), content_);
        emptyHint_->setFont(Theme::systemFont(11));
        for (QLabel* label : {emptyTitle_, emptyHint_}) {
            label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
            label->setWordWrap(true);  // a narrow column wraps the hint rather than cutting it
            column->addWidget(label);
        }
        column->addStretch(1);
    } else {
        scrollArea_ = new QScrollArea(this);
        content_ = scrollArea_;
        scrollArea_->setObjectName(QStringLiteral("outlineRows"));
        scrollArea_->setFocusPolicy(Qt::NoFocus);  // the column's own keys go from heading to heading
        scrollArea_->setFrameShape(QFrame::NoFrame);
        scrollArea_->setWidgetResizable(true);
        scrollArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scrollArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        scrollArea_->viewport()->setAutoFillBackground(false);
        scrollArea_->viewport()->installEventFilter(this);
        list_ = new QWidget(scrollArea_);
        list_->setAutoFillBackground(false);
        list_->installEventFilter(this);
        // The list is as tall as all its rows, but only those in view (and a screen around them) are made, as it
        // scrolls: a long note's outline has thousands of headings, and a widget for each at every publication
        // would hold the window for seconds.
        std::array<int, 7> heights{};
        rowTops_.assign(1, 0);
        for (const HeadingItem& heading : headings) {
            int& height = heights[std::size_t(std::clamp<qint64>(heading.level, 1, 6))];
            if (height == 0) height = QFontMetrics(HeadingRow::titleFont(heading.level)).height() + 2 * HeadingRow::kVerticalMargin;
            rowTops_.push_back(rowTops_.back() + height);
        }
        list_->setMinimumHeight(rowTops_.back() + kBottomMargin);
        connect(scrollArea_->verticalScrollBar(), &QScrollBar::valueChanged, this, &OutlineView::showRowsInView);
        listToShow = list_;
    }
    layout_->addWidget(content_, 1);
    layout_->activate();
    content_->show();  // shown with the column, whether or not the column is shown now
    // The rows go in once the scroll area has its size: measured against a new widget's default size they would
    // turn the scroll bar on, and it would stay on with nothing to scroll.
    if (listToShow) {
        scrollArea_->setWidget(listToShow);
        showRowsInView();
    }
    applyColors();
}

void OutlineView::showRowsInView() {
    if (!scrollArea_ || !list_) return;
    const QList<HeadingItem>& headings = state_.headings();
    const int screen = std::max(scrollArea_->viewport()->height(), 1);
    const int scrolled = scrollArea_->verticalScrollBar()->value();
    const auto from = rowTops_.begin();
    // The rows reaching below the top of the range, up to the first starting below its bottom.
    const qsizetype first = std::upper_bound(from + 1, rowTops_.end(), scrolled - screen) - from - 1;
    const qsizetype last = std::min<qsizetype>(std::lower_bound(from, rowTops_.end(), scrolled + 2 * screen) - from,
                                               headings.size());
    QList<HeadingRow*> rows;
    for (qsizetype i = first; i < last; ++i) {
        const qsizetype built = i - firstRow_;
        HeadingRow* row = built >= 0 && built < rows_.size() ? std::exchange(rows_[built], nullptr) : nullptr;
        if (!row) {
            row = new HeadingRow(
                headings[i],
                [this, i, heading = headings[i]] {
                    keyboardRow_ = i;
                    showKeyboardRing();
                    state_.choose(heading);
                },
                list_);
            row->setGeometry(0, rowTops_[std::size_t(i)], list_->width(), rowTops_[std::size_t(i) + 1] - rowTops_[std::size_t(i)]);
            row->show();
        }
        rows << row;
    }
    qDeleteAll(rows_);  // those out of range
    rows_ = rows;
    firstRow_ = first;
    showKeyboardRing();
}

void OutlineView::moveKeyboardRow(qsizetype row) {
    if (!scrollArea_) return;
    keyboardRow_ = std::clamp<qsizetype>(row, 0, qsizetype(rowTops_.size()) - 2);
    const int top = rowTops_[std::size_t(keyboardRow_)];
    const int bottom = rowTops_[std::size_t(keyboardRow_) + 1];
    scrollArea_->ensureVisible(0, (top + bottom) / 2, 0, (bottom - top) / 2);
    showKeyboardRing();
}

void OutlineView::showKeyboardRing() {
    for (qsizetype i = 0; i < rows_.size(); ++i) rows_[i]->setKeyboardRing(hasFocus() && firstRow_ + i == keyboardRow_);
}

void OutlineView::focusInEvent(QFocusEvent* event) {
    DocumentOutlinePanel::focusInEvent(event);
    if (!scrollArea_) return;
    // As a list: back on the heading the keyboard was on, else on the first one in view.
    const int scrolled = scrollArea_->verticalScrollBar()->value();
    const auto firstInView = std::lower_bound(rowTops_.begin(), rowTops_.end() - 1, scrolled) - rowTops_.begin();
    moveKeyboardRow(keyboardRow_ >= 0 ? keyboardRow_ : firstInView);
}

void OutlineView::focusOutEvent(QFocusEvent* event) {
    DocumentOutlinePanel::focusOutEvent(event);
    showKeyboardRing();
}

void OutlineView::keyPressEvent(QKeyEvent* event) {
    const QList<HeadingItem>& headings = state_.headings();
    if (!scrollArea_ || keyboardRow_ < 0 || (event->modifiers() & ~Qt::KeypadModifier))
        return DocumentOutlinePanel::keyPressEvent(event);
    switch (event->key()) {
    case Qt::Key_Up: moveKeyboardRow(keyboardRow_ - 1); break;
    case Qt::Key_Down: moveKeyboardRow(keyboardRow_ + 1); break;
    case Qt::Key_Home: moveKeyboardRow(0); break;
    case Qt::Key_End: moveKeyboardRow(headings.size() - 1); break;
    case Qt::Key_Return:
    case Qt::Key_Enter: state_.choose(headings[keyboardRow_]); break;
    default: return DocumentOutlinePanel::keyPressEvent(event);
    }
    event->accept();
}

bool OutlineView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize) {
        if (watched == list_) {
            for (HeadingRow* row : rows_) row->resize(list_->width(), row->height());
        } else if (scrollArea_ && watched == scrollArea_->viewport()) {
            showRowsInView();
        }
    }
    return DocumentOutlinePanel::eventFilter(watched, event);
}

void OutlineView::applyColors() {
    setTextColor(header_, Theme::TextLevel::tertiary, QStringLiteral("10px 12px 6px 12px"));
    if (emptyTitle_) setTextColor(emptyTitle_, Theme::TextLevel::tertiary);
    if (emptyHint_) setTextColor(emptyHint_, Theme::TextLevel::quaternary);
    separator_->update();
}

void OutlineView::changeEvent(QEvent* event) {
    // A switch of appearance replaces the application's palette.
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange) applyColors();
    DocumentOutlinePanel::changeEvent(event);
}

}  // namespace ombrel
