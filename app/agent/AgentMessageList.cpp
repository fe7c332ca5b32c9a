#include "app/agent/AgentMessageList.h"

#include "app/agent/AgentMessageRow.h"
#include "app/agent/AgentSession.h"
#include "app/agent/AgentWidgets.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QVBoxLayout>

namespace ombrel {
namespace {

// The column paints the panel's own background under the rows, so it is opaque: a scroll moves what is already
// painted and paints only the strip that comes into view. Like its pages and rows, it repaints only what a change
// of size uncovers, so a growing reply repaints its new lines, not the column.
class ListColumn final : public QWidget {
public:
    ListColumn() {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_StaticContents);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        painter.fillRect(event->rect(), agentColors::panelBackground());
    }
};

// A long conversation moves its handle by less than a pixel for each step of a scroll: the bar is painted again
// only when the handle really moves (painting the bar is the dearest part of a scroll frame).
class ListScrollBar final : public QScrollBar {
public:
    ListScrollBar() : QScrollBar(Qt::Vertical) {}

protected:
    void sliderChange(SliderChange change) override {
        if (change == SliderValueChange) {
            QStyleOptionSlider option;
            initStyleOption(&option);
            const QRect handle = style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
            if (handle == paintedHandle_) return;
            paintedHandle_ = handle;
        } else {
            paintedHandle_ = QRect();
        }
        QScrollBar::sliderChange(change);
    }
    void paintEvent(QPaintEvent* event) override {
        QStyleOptionSlider option;
        initStyleOption(&option);
        paintedHandle_ = style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
        QScrollBar::paintEvent(event);
    }

private:
    QRect paintedHandle_;
};

}  // namespace

AgentMessageList::AgentMessageList(AgentSession& session, std::function<void(const QString&)> openFile,
                                   QWidget* parent)
    : QScrollArea(parent), session_(session), openFile_(std::move(openFile)) {
    setObjectName(QStringLiteral("agentMessageList"));
    setVerticalScrollBar(new ListScrollBar);
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    // Bubbles wrap anywhere, so nothing ever needs the list to scroll sideways.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);

    column_ = new ListColumn;
    layout_ = new QVBoxLayout(column_);
    layout_->setSizeConstraint(QLayout::SetMinimumSize);  // as the pages: grown first, nothing above moves
    layout_->setContentsMargins(0, 12, 0, 12);
    layout_->setSpacing(14);

    emptyState_ = new QWidget(column_);
    emptyState_->setObjectName(QStringLiteral("agentEmptyState"));
    auto* empty = new QVBoxLayout(emptyState_);
    empty->setContentsMargins(14, 24, 14, 0);
    empty->setSpacing(8);
    empty->addWidget(new ThemedLabel(QStringLiteral("Ask Ombrel anything"), 14, QFont::Medium,
                                     [] { return agentColors::primary(); }, emptyState_));
    auto* hint = new ThemedLabel(QStringLiteral("Or press Ctrl+E on a selection in the editor for inline edits."), 11,
                                 QFont::Normal, [] { return agentColors::secondary(); }, emptyState_);
    hint->setWordWrap(true);
    empty->addWidget(hint);
    layout_->addWidget(emptyState_);

    banner_ = new QWidget(column_);
    banner_->setObjectName(QStringLiteral("agentErrorBanner"));
    auto* bannerLine = new QHBoxLayout(banner_);
    bannerLine->setContentsMargins(14, 0, 14, 0);
    bannerLine->setSpacing(6);
    bannerLine->addWidget(new SymbolGlyph(QStringLiteral("exclamationmark.triangle.fill"), 11, &agentColors::orange, banner_),
                          0, Qt::AlignTop);
    bannerText_ = new ThemedLabel(QString(), 11, QFont::Normal, &agentColors::orange, banner_);
    bannerText_->setObjectName(QStringLiteral("agentErrorText"));
    bannerText_->setWordWrap(true);
    bannerText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    bannerLine->addWidget(bannerText_, 1, Qt::AlignTop);
    layout_->addWidget(banner_);

    anchor_ = new QWidget(column_);
    anchor_->setObjectName(QStringLiteral("__bottom__"));
    anchor_->setFixedHeight(8);
    layout_->addWidget(anchor_);
    layout_->addStretch(1);
    setWidget(column_);

    animation_ = new QPropertyAnimation(verticalScrollBar(), "value", this);
    animation_->setEasingCurve(QEasingCurve::Linear);

    connect(&session_, &AgentSession::messageAppended, this, &AgentMessageList::onAppended);
    connect(&session_, &AgentSession::messageContentChanged, this, &AgentMessageList::onContentChanged);
    connect(&session_, &AgentSession::messageCitationsChanged, this, &AgentMessageList::onCitationsChanged);
    connect(&session_, &AgentSession::messagesReset, this, [this] {
        rebuild();
        scrollToBottom(100);
    });
    connect(&session_, &AgentSession::errorMessageChanged, this, &AgentMessageList::updateEmptyAndBanner);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &AgentMessageList::onScrolled);
    // Rows that grow after a scroll to the bottom (a bubble laying out its lines a turn later) keep the bottom in
    // view, until the user scrolls away.
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int maximum) {
        if (!atBottom_) return;
        if (scrollAnimationRunning()) animation_->setEndValue(maximum);
        else scrollToBottom(50);
    });
    // A column laid out shorter than the panel can't be scrolled to ask for more rows: look once it is laid out.
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] {
        // A scroll to the bottom builds the rest of the rows itself.
        if (fillQueued_ || scrollPending_ || rows_.size() >= static_cast<size_t>(session_.messages().size())) return;
        fillQueued_ = true;
        QTimer::singleShot(0, this, [this] {
            fillQueued_ = false;
            onScrolled(verticalScrollBar()->value());
        });
    });
    rebuild();
}

AgentMessageRow* AgentMessageList::row(int index) const {
    return index >= 0 && index < static_cast<int>(rows_.size()) ? rows_[static_cast<size_t>(index)] : nullptr;
}

void AgentMessageList::rebuild() {
    for (QWidget* page : pages_) delete page;
    pages_.clear();
    rows_.clear();
    buildRows(kBatchSize);
    updateEmptyAndBanner();
}

void AgentMessageList::buildRows(int count) {
    const QList<ChatPanelMessage>& messages = session_.messages();
    // Pages made here join the column once filled, so each is shown with its rows in one pass: a row shown on
    // its own lays out its page again.
    const size_t firstNewPage = pages_.size();
    for (int built = 0; built < count && rows_.size() < static_cast<size_t>(messages.size()); ++built) {
        const int index = static_cast<int>(rows_.size());
        if (index % kBatchSize == 0) {
            auto* page = new QWidget(column_);
            page->setAutoFillBackground(false);
            page->setAttribute(Qt::WA_StaticContents);
            page->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
            auto* rows = new QVBoxLayout(page);
            // A row that grows makes its page taller first, so the rows above it keep their places (a page laid
            // out in its old height would squeeze and move every row).
            rows->setSizeConstraint(QLayout::SetMinimumSize);
            rows->setContentsMargins(0, 0, 0, 0);
            rows->setSpacing(layout_->spacing());
            pages_.push_back(page);
        }
        QWidget* page = pages_.back();
        auto* row = new AgentMessageRow(messages[index], openFile_, page);
        // The newest text stays in view: each time the last bubble shows more of a reply.
        connect(row, &AgentMessageRow::contentShown, this, [this, row] {
            if (!rows_.empty() && rows_.back() == row && rows_.size() == static_cast<size_t>(session_.messages().size()))
                scrollToBottom(50);
        });
        static_cast<QVBoxLayout*>(page->layout())->addWidget(row);
        rows_.push_back(row);
    }
    for (size_t page = firstNewPage; page < pages_.size(); ++page)
        layout_->insertWidget(1 + static_cast<int>(page), pages_[page]);
}

void AgentMessageList::onAppended(int index) {
    if (index == static_cast<int>(rows_.size())) buildRows(1);
    updateEmptyAndBanner();
    scrollToBottom(100);
}

void AgentMessageList::onContentChanged(int index) {
    // A built row scrolls once its bubble shows the new text; one not built yet is reached by the scroll.
    if (AgentMessageRow* changed = row(index)) changed->setContent(session_.messages()[index].content);
    else if (index == session_.messages().size() - 1) scrollToBottom(50);
}

void AgentMessageList::onCitationsChanged(int index) {
    if (AgentMessageRow* changed = row(index)) changed->setCitations(session_.messages()[index].citations);
}

void AgentMessageList::updateEmptyAndBanner() {
    emptyState_->setVisible(session_.messages().isEmpty());
    const std::optional<QString>& error = session_.errorMessage();
    bannerText_->setText(error.value_or(QString()));
    banner_->setVisible(error.has_value());
}

void AgentMessageList::scrollToBottom(int durationMs) {
    pendingDurationMs_ = durationMs;
    if (scrollPending_) return;
    scrollPending_ = true;
    QTimer::singleShot(0, this, &AgentMessageList::continueScrollToBottom);
}

void AgentMessageList::continueScrollToBottom() {
    // The rows not built yet come first, a batch per event-loop turn.
    if (rows_.size() < static_cast<size_t>(session_.messages().size())) {
        buildRows(kBatchSize);
        QTimer::singleShot(0, this, &AgentMessageList::continueScrollToBottom);
        return;
    }
    scrollPending_ = false;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QScrollBar* bar = verticalScrollBar();
    animation_->stop();
    atBottom_ = true;
    if (bar->value() == bar->maximum()) return;
    animation_->setDuration(pendingDurationMs_);
    animation_->setStartValue(bar->value());
    animation_->setEndValue(bar->maximum());
    animation_->start();
}

bool AgentMessageList::scrollAnimationRunning() const { return animation_->state() == QAbstractAnimation::Running; }

void AgentMessageList::onScrolled(int value) {
    if (!scrollPending_ && !scrollAnimationRunning() && value < verticalScrollBar()->maximum()) atBottom_ = false;
    if (rows_.size() >= static_cast<size_t>(session_.messages().size())) return;
    if (value >= verticalScrollBar()->maximum() - viewport()->height()) buildRows(kBatchSize);
}

}  // namespace ombrel
