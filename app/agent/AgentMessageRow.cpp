#include "app/agent/AgentMessageRow.h"

#include "app/agent/AgentWidgets.h"
#include "app/ui/Theme.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QVBoxLayout>

namespace ombrel {
namespace {

constexpr int kRowInset = 8;        // the bubble line's side insets
constexpr int kFreeSide = 24;       // at least this much room on the bubble's other side
constexpr int kBubbleInsetX = 10;
constexpr int kBubbleInsetY = 7;
constexpr int kLabelInset = 14;

QString shownFor(Role role, const QString& content) {
    return role == Role::Assistant && content.isEmpty() ? QStringLiteral("\u2026") : content;
}

}  // namespace

AgentMessageRow::AgentMessageRow(const ChatPanelMessage& message, std::function<void(const QString&)> openFile,
                                 QWidget* parent)
    : QWidget(parent),
      id_(message.id),
      role_(message.role),
      shownLength_(message.content.size()),
      openFile_(std::move(openFile)) {
    const bool user = role_ == Role::User;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    if (!user) {
        auto* label = new ThemedLabel(QStringLiteral("Ombrel"), 10, QFont::Medium, [] { return agentColors::accent(0.85); }, this);
        label->setObjectName(QStringLiteral("assistantLabel"));
        label->setContentsMargins(kLabelInset, 0, kLabelInset, 0);
        column->addWidget(label);
    }

    auto* line = new QHBoxLayout;
    line->setContentsMargins(kRowInset, 0, kRowInset, 0);
    line->setSpacing(0);
    bubbleFrame_ = new RoundedFrame(10, user ? ColorRole([] { return agentColors::accent(0.16); })
                                             : ColorRole([] { return agentColors::primary(0.04); }),
                                    {}, this);
    bubbleFrame_->setObjectName(user ? QStringLiteral("userBubble") : QStringLiteral("assistantBubble"));
    bubbleFrame_->setRepaintsOnlyChanges();
    auto* inside = new QVBoxLayout(bubbleFrame_);
    inside->setContentsMargins(kBubbleInsetX, kBubbleInsetY, kBubbleInsetX, kBubbleInsetY);
    text_ = new ChatBubbleText(bubbleFrame_);
    text_->setText(shownFor(role_, message.content));
    connect(text_, &ChatBubbleText::laidOut, this, [this](bool appended) {
        fitBubble();
        if (appended) emit contentShown();
    });
    inside->addWidget(text_);
    if (user) line->addStretch(1);
    line->addWidget(bubbleFrame_);
    if (!user) line->addStretch(1);
    column->addLayout(line);

    if (!user) {
        chipArea_ = new QScrollArea(this);
        chipArea_->setObjectName(QStringLiteral("citationStrip"));
        chipArea_->setFrameShape(QFrame::NoFrame);
        chipArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        chipArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        chipArea_->setWidgetResizable(false);
        chipArea_->viewport()->setAutoFillBackground(false);
        chipArea_->setAutoFillBackground(false);
        chipArea_->setContentsMargins(0, 0, 0, 0);
        chipArea_->setVisible(false);
        chipArea_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        auto* stripLine = new QHBoxLayout;
        stripLine->setContentsMargins(kLabelInset, 2, kLabelInset, 0);
        stripLine->addWidget(chipArea_);
        column->addLayout(stripLine);
        setCitations(message.citations);
    }
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    setAttribute(Qt::WA_StaticContents);  // a growing bubble repaints its new lines, not the row
    // The bubble is fitted to whatever width the list gives (resizeEvent): it never widens the list.
    setMinimumWidth(1);
}

QString AgentMessageRow::shownText() const { return text_->text(); }

void AgentMessageRow::setContent(const QString& content) {
    if (content.size() == shownLength_) return;
    if (shownLength_ > 0 && content.size() > shownLength_) text_->appendText(QStringView(content).mid(shownLength_));
    else text_->setText(shownFor(role_, content));  // the first text replaces the placeholder
    shownLength_ = content.size();
}

QList<Citation> AgentMessageRow::distinctByPath(const QList<Citation>& citations) {
    QList<Citation> distinct;
    QSet<QString> seen;
    for (const Citation& citation : citations) {
        if (seen.contains(citation.path)) continue;
        seen.insert(citation.path);
        distinct << citation;
    }
    return distinct;
}

void AgentMessageRow::setCitations(const QList<Citation>& citations) {
    // A user's message never shows chips.
    if (!chipArea_) return;
    delete chipStrip_;
    chipStrip_ = nullptr;
    chips_.clear();
    overflow_.clear();
    const QList<Citation> distinct = distinctByPath(citations);
    chipArea_->setVisible(!distinct.isEmpty());
    if (distinct.isEmpty()) return;

    chipStrip_ = new QWidget;
    chipStrip_->setAutoFillBackground(false);
    auto* strip = new QHBoxLayout(chipStrip_);
    strip->setContentsMargins(0, 0, 0, 0);
    strip->setSpacing(4);
    for (qsizetype i = 0; i < std::min<qsizetype>(distinct.size(), kMaxChips); ++i) {
        const Citation citation = distinct[i];
        auto* chip = new RoundedFrame(4, [] { return agentColors::accent(0.10); }, [] { return agentColors::accent(0.30); },
                                      chipStrip_);
        chip->setObjectName(QStringLiteral("citationChip"));
        chip->setClickable(true);
        chip->setToolTip(plainToolTip(citation.snippet));
        auto* chipLayout = new QHBoxLayout(chip);
        chipLayout->setContentsMargins(6, 2, 6, 2);
        chipLayout->setSpacing(3);
        chipLayout->addWidget(new SymbolGlyph(QStringLiteral("doc.text"), 9, [] { return agentColors::accent(); }, chip));
        auto* name = new ElidedLabel(QFileInfo(citation.path).fileName(), 10, QFont::Medium,
                                     [] { return agentColors::accent(); }, chip);
        name->setObjectName(QStringLiteral("chipName"));
        chipLayout->addWidget(name);
        connect(chip, &RoundedFrame::clicked, this, [this, path = citation.path] {
            if (openFile_) openFile_(path);
        });
        strip->addWidget(chip);
        chips_ << chip;
    }
    if (distinct.size() > kMaxChips) {
        overflow_ = QStringLiteral("+%1").arg(distinct.size() - kMaxChips);
        auto* more = new ThemedLabel(overflow_, 10, QFont::Medium, [] { return agentColors::tertiary(); }, chipStrip_);
        more->setObjectName(QStringLiteral("chipOverflow"));
        more->setContentsMargins(6, 2, 6, 2);
        strip->addWidget(more);
    }
    chipStrip_->resize(chipStrip_->sizeHint());
    chipArea_->setWidget(chipStrip_);
    chipArea_->setFixedHeight(chipStrip_->sizeHint().height());
}

QStringList AgentMessageRow::chipNames() const {
    QStringList names;
    for (QWidget* chip : chips_) names << chip->findChild<ElidedLabel*>(QStringLiteral("chipName"))->text();
    return names;
}

QString AgentMessageRow::overflowText() const { return overflow_; }

QWidget* AgentMessageRow::chip(int index) const { return index >= 0 && index < chips_.size() ? chips_[index] : nullptr; }

void AgentMessageRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutBubble();
}

void AgentMessageRow::layoutBubble() {
    text_->setWrapWidth(width() - 2 * kRowInset - kFreeSide - 2 * kBubbleInsetX);
    fitBubble();
}

void AgentMessageRow::fitBubble() {
    const QSize size(text_->fittedWidth(), text_->contentHeight());
    if (text_->size() == size && text_->minimumSize() == size && text_->maximumSize() == size) return;
    text_->setFixedSize(size);
    bubbleFrame_->setFixedSize(size.width() + 2 * kBubbleInsetX, size.height() + 2 * kBubbleInsetY);
}

}  // namespace ombrel
