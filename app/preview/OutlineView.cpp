#include "app/preview/OutlineView.h"

#include "app/preview/HeadingRow.h"
#include "app/ui/DocumentAreaStates.h"
#include "app/ui/Theme.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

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
    emptyMessage_ = nullptr;
    emptyTitle_ = emptyHint_ = nullptr;
    rows_.clear();

    const QList<HeadingItem>& headings = state_.headings();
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
        scrollArea_->setFrameShape(QFrame::NoFrame);
        scrollArea_->setWidgetResizable(true);
        scrollArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scrollArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        scrollArea_->viewport()->setAutoFillBackground(false);
        auto* list = new QWidget(scrollArea_);
        list->setAutoFillBackground(false);
        auto* rowsLayout = new QVBoxLayout(list);
        rowsLayout->setContentsMargins(0, 0, 0, 8);
        rowsLayout->setSpacing(0);
        for (const HeadingItem& heading : headings) {
            auto* row = new HeadingRow(heading, [this, heading] { state_.choose(heading); }, list);
            rowsLayout->addWidget(row);
            rows_ << row;
        }
        rowsLayout->addStretch(1);
        listToShow = list;
    }
    layout_->addWidget(content_, 1);
    layout_->activate();
    content_->show();  // shown with the column, whether or not the column is shown now
    // The rows go in once the scroll area has its size: measured against a new widget's default size they would
    // turn the scroll bar on, and it would stay on with nothing to scroll.
    if (listToShow) scrollArea_->setWidget(listToShow);
    applyColors();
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
