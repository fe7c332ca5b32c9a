#include "app/agent/AgentKeyForm.h"

#include "app/agent/AgentWidgets.h"
#include "app/ui/Theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace ombrel {

AgentKeyForm::AgentKeyForm(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("agentKeyForm"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(new ThemedLabel(QString::fromUtf8(kTitle), 13, QFont::DemiBold, [] { return agentColors::primary(); }, this));
    auto* explanation = new ThemedLabel(QString::fromUtf8(kExplanation), 11, QFont::Normal,
                                        [] { return agentColors::secondary(); }, this);
    explanation->setWordWrap(true);
    column->addWidget(explanation);

    field_ = new QLineEdit(this);
    field_->setObjectName(QStringLiteral("agentKeyField"));
    field_->setEchoMode(QLineEdit::Password);
    field_->setPlaceholderText(QString::fromUtf8(kPlaceholder));
    field_->setFont(Theme::systemFont(12));
    column->addWidget(field_);

    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch(1);
    continue_ = new QPushButton(QString::fromUtf8(kContinue), this);
    continue_->setObjectName(QStringLiteral("agentKeyContinue"));
    continue_->setFont(Theme::systemFont(12, QFont::Medium));
    buttonRow->addWidget(continue_);
    column->addLayout(buttonRow);

    error_ = new ThemedLabel(QString(), 11, QFont::Normal, &agentColors::orange, this);
    error_->setObjectName(QStringLiteral("agentKeyError"));
    error_->setWordWrap(true);
    error_->setVisible(false);
    column->addWidget(error_);

    connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) {
        updateButton();
        emit keyDraftEdited(text);
    });
    connect(field_, &QLineEdit::returnPressed, this, [this] {
        if (continue_->isEnabled()) emit submitRequested();
    });
    connect(continue_, &QPushButton::clicked, this, &AgentKeyForm::submitRequested);
    styleButton();
    updateButton();
}

void AgentKeyForm::setKeyDraft(const QString& keyDraft) {
    if (field_->text() != keyDraft) field_->setText(keyDraft);
    updateButton();
}

void AgentKeyForm::setValidating(bool validating) {
    validating_ = validating;
    continue_->setText(QString::fromUtf8(validating ? kValidating : kContinue));
    updateButton();
}

void AgentKeyForm::setError(const std::optional<QString>& message) {
    error_->setText(message.value_or(QString()));
    error_->setVisible(message.has_value());
}

void AgentKeyForm::updateButton() {
    // The key as typed: a key of spaces enables Continue, and the session then ignores it.
    continue_->setEnabled(!field_->text().isEmpty() && !validating_);
}

// Restyled at paint time when the appearance changed the accent.
void AgentKeyForm::paintEvent(QPaintEvent* event) {
    if (agentColors::accent() != styledAccent_) styleButton();
    QWidget::paintEvent(event);
}

// A prominent button tinted with the accent colour.
void AgentKeyForm::styleButton() {
    const QColor accent = agentColors::accent();
    styledAccent_ = accent;
    const QColor disabled = agentColors::accent(0.35);
    continue_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 5px;"
                                            " padding: 4px 14px; }"
                                            "QPushButton:disabled { background: %2; color: rgba(255,255,255,160); }")
                                 .arg(accent.name(QColor::HexArgb), disabled.name(QColor::HexArgb)));
}

}  // namespace ombrel
