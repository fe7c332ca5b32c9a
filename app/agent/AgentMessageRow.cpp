#include "app/agent/AgentMessageRow.h"

#include "app/agent/AgentWidgets.h"
#include "app/ui/Theme.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>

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

ChatBubbleText::ChatBubbleText(QWidget* parent) : QTextEdit(parent) {
    setReadOnly(true);
    setAcceptRichText(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFrameStyle(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    document()->setDocumentMargin(0);
    setFont(Theme::systemFont(12));
    document()->setDefaultFont(font());
    viewport()->setAutoFillBackground(false);
    setFocusPolicy(Qt::ClickFocus);
    measure_.setDocumentMargin(0);
    measure_.setDefaultFont(font());
    QTextOption option = measure_.defaultTextOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    measure_.setDefaultTextOption(option);
    applyColors();
}

void ChatBubbleText::setText(const QString& text) {
    setPlainText(text);
    measure_.setPlainText(text);
}

void ChatBubbleText::appendText(const QString& tail) {
    for (QTextDocument* doc : {document(), &measure_}) {
        QTextCursor cursor(doc);
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(tail);
    }
}

int ChatBubbleText::fitWidth(int maximum) {
    maximum = std::max(maximum, 16);
    // The widest paragraph on one line; a wider one wraps at the maximum.
    const QFontMetrics metrics(document()->defaultFont());
    int ideal = 0;
    for (const QStringView line : QStringView(toPlainText()).split(QLatin1Char('\n'))) {
        ideal = std::max(ideal, metrics.horizontalAdvance(line.toString()) + 2);
        if (ideal >= maximum) break;
    }
    const int width = std::min(std::max(ideal, 8), maximum);
    measure_.setTextWidth(width);
    return width;
}

int ChatBubbleText::documentHeight() const { return static_cast<int>(std::ceil(measure_.size().height())); }

void ChatBubbleText::wheelEvent(QWheelEvent* event) { event->ignore(); }

void ChatBubbleText::paintEvent(QPaintEvent* event) {
    applyColors();
    QTextEdit::paintEvent(event);
}

void ChatBubbleText::applyColors() {
    syncPaletteColor(this, QPalette::Base, Qt::transparent);
    syncPaletteColor(this, QPalette::Text, agentColors::primary());
}

AgentMessageRow::AgentMessageRow(const ChatPanelMessage& message, std::function<void(const QString&)> openFile,
                                 QWidget* parent)
    : QWidget(parent), id_(message.id), role_(message.role), content_(message.content), openFile_(std::move(openFile)) {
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
    auto* inside = new QVBoxLayout(bubbleFrame_);
    inside->setContentsMargins(kBubbleInsetX, kBubbleInsetY, kBubbleInsetX, kBubbleInsetY);
    text_ = new ChatBubbleText(bubbleFrame_);
    text_->setText(shownFor(role_, content_));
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
    // The bubble is fitted to whatever width the list gives (resizeEvent): it never widens the list.
    setMinimumWidth(1);
}

QString AgentMessageRow::shownText() const { return text_->toPlainText(); }

void AgentMessageRow::setContent(const QString& content) {
    if (content == content_) return;
    if (!content_.isEmpty() && content.startsWith(content_)) {
        text_->appendText(content.mid(content_.size()));
    } else {
        text_->setText(shownFor(role_, content));
    }
    content_ = content;
    laidOutWidth_ = -1;
    layoutBubble();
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
    if (laidOutWidth_ == width()) return;
    laidOutWidth_ = width();
    const int textMaximum = width() - 2 * kRowInset - kFreeSide - 2 * kBubbleInsetX;
    const int textWidth = text_->fitWidth(textMaximum);
    const int textHeight = text_->documentHeight();
    text_->setFixedSize(textWidth, textHeight);
    bubbleFrame_->setFixedSize(textWidth + 2 * kBubbleInsetX, textHeight + 2 * kBubbleInsetY);
}

}  // namespace ombrel
