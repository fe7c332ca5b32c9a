#include "app/settings/OnboardingFlowView.h"

#include "app/platform/FolderPanel.h"
#include "app/platform/KeyStore.h"
#include "app/settings/SettingsWidgets.h"
#include "app/workspace/LocationList.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QPropertyAnimation>
#include <QGraphicsOpacityEffect>

namespace ombrel {

// One 6×6 dot per step: the accent up to the current step, the secondary colour at 25 % after it; a change of
// step fades each dot to its new colour (0.2 s, ease in and out).
class OnboardingDots final : public QWidget {
public:
    static constexpr int kFadeMs = 200;

    explicit OnboardingDots(QWidget* parent) : QWidget(parent), fade_(this) {
        setObjectName(QStringLiteral("onboardingDots"));
        setFixedSize(4 * 6 + 3 * 6, 6);
        fade_.setDuration(kFadeMs);
        fade_.setEasingCurve(QEasingCurve::InOutQuad);
        fade_.setStartValue(0.0);
        fade_.setEndValue(1.0);
        connect(&fade_, &QVariantAnimation::valueChanged, this, [this] { update(); });
    }
    void setStep(int step) {
        if (step == step_) return;
        from_ = step_;
        step_ = step;
        fade_.stop();
        fade_.start();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        const double t = fade_.state() == QAbstractAnimation::Running ? fade_.currentValue().toDouble() : 1.0;
        for (int i = 0; i < 4; ++i) {
            const QColor from = colorFor(i, from_);
            const QColor to = colorFor(i, step_);
            const auto mix = [t](double a, double b) { return a + (b - a) * t; };
            painter.setBrush(QColor::fromRgbF(float(mix(from.redF(), to.redF())), float(mix(from.greenF(), to.greenF())),
                                              float(mix(from.blueF(), to.blueF())), float(mix(from.alphaF(), to.alphaF()))));
            painter.drawEllipse(QRectF(i * 12, 0, 6, 6));
        }
    }

private:
    static QColor colorFor(int dot, int step) {
        const QColor secondary = Theme::textLevel(Theme::TextLevel::secondary);
        return dot <= step ? Theme::color(Theme::Color::themeAccent) : Theme::withAlpha(secondary, 0.25 * secondary.alphaF());
    }

    int step_ = 0;
    int from_ = 0;
    QVariantAnimation fade_;
};

namespace {

using Host = MCPIntegration::Host;

const QColor kGreen(52, 199, 89);
const QColor kOrange(255, 149, 0);

QWidget* divider(QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setFixedHeight(1);
    Theme::follow(line, [line] {
        const QColor color = Theme::withAlpha(Theme::textLevel(Theme::TextLevel::secondary), 0.3);
        line->setStyleSheet(QStringLiteral("background: %1;").arg(color.name(QColor::HexArgb)));
    });
    line->setAttribute(Qt::WA_StyledBackground);
    return line;
}

QHBoxLayout* titleRow(const QString& symbol, const QString& title, int size = 22) {
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    row->addWidget(makeSymbol(symbol, size, themed(Theme::Color::themeAccent)));
    row->addWidget(makeLabel(title, size, Theme::TextLevel::primary, QFont::DemiBold), 1);
    return row;
}

QLabel* wrapped(QLabel* label) {
    label->setWordWrap(true);
    return label;
}

QVBoxLayout* stepColumn(QWidget* page) {
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(28, 24, 28, 16);
    column->setSpacing(14);
    return column;
}

}  // namespace

OnboardingFlowView::OnboardingFlowView(SettingsServices services, std::function<void()> onComplete, QWidget* parent)
    : QDialog(parent), services_(std::move(services)), onComplete_(std::move(onComplete)),
      integration_(services_.hostEnvironment) {
    setObjectName(QStringLiteral("onboardingSheet"));
    setWindowTitle(QStringLiteral("Welcome to Ombrel"));
    resize(kWidth, kHeight);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* dotsRow = new QHBoxLayout;
    dotsRow->setContentsMargins(20, 14, 20, 12);
    dots_ = new OnboardingDots(this);
    dotsRow->addWidget(dots_);
    dotsRow->addStretch(1);
    column->addLayout(dotsRow);
    column->addWidget(divider(this));
    pages_ = new QStackedWidget(this);
    pages_->addWidget(buildWelcomeStep());
    pages_->addWidget(buildVaultStep());
    pages_->addWidget(buildAiStep());
    pages_->addWidget(buildTipsStep());
    column->addWidget(pages_, 1);
    column->addWidget(divider(this));
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(20, 12, 20, 14);
    backButton_ = new QPushButton(QStringLiteral("Back"), this);
    backButton_->setAutoDefault(false);
    skipButton_ = new QPushButton(QStringLiteral("Skip for now"), this);
    skipButton_->setFlat(true);
    skipButton_->setAutoDefault(false);
    Theme::follow(skipButton_, [skip = skipButton_] {
        QPalette skipPalette = skip->palette();
        skipPalette.setColor(QPalette::ButtonText, Theme::textLevel(Theme::TextLevel::secondary));
        skip->setPalette(skipPalette);
    });
    mainButton_ = new QPushButton(this);
    mainButton_->setObjectName(QStringLiteral("mainButton"));
    mainButton_->setDefault(true);
    mainButton_->setMinimumWidth(120);
    makeProminent(mainButton_);
    footer->addWidget(backButton_);
    footer->addStretch(1);
    footer->addWidget(skipButton_);
    footer->addWidget(mainButton_);
    column->addLayout(footer);
    connect(backButton_, &QPushButton::clicked, this, &OnboardingFlowView::goBack);
    connect(skipButton_, &QPushButton::clicked, this, &OnboardingFlowView::complete);
    connect(mainButton_, &QPushButton::clicked, this, &OnboardingFlowView::next);
    setStep(Step::welcome);
}

QString OnboardingFlowView::keyDraft() const { return keyField_ ? keyField_->text() : QString(); }

void OnboardingFlowView::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), Theme::color(Theme::Color::themeOutlinePanel));
}

void OnboardingFlowView::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (shownOnce_) return;
    shownOnce_ = true;
    refreshIntegrationStatuses();
}

void OnboardingFlowView::setStep(Step step) {
    const bool changed = step != step_ || pages_->currentIndex() != static_cast<int>(step);
    step_ = step;
    pages_->setCurrentIndex(static_cast<int>(step));
    // The new step fades in (0.18 s, ease in and out); the effect goes once it is opaque, so nothing is drawn
    // through it the rest of the time.
    if (changed && isVisible()) {
        auto* effect = new QGraphicsOpacityEffect(pages_);
        effect->setOpacity(0.0);
        pages_->setGraphicsEffect(effect);
        auto* fade = new QPropertyAnimation(effect, "opacity", effect);
        fade->setDuration(kStepFadeMs);
        fade->setEasingCurve(QEasingCurve::InOutQuad);
        fade->setStartValue(0.0);
        fade->setEndValue(1.0);
        connect(fade, &QPropertyAnimation::finished, pages_, [pages = pages_, effect] {
            if (pages->graphicsEffect() == effect) pages->setGraphicsEffect(nullptr);
        });
        fade->start();
    }
    dots_->setStep(static_cast<int>(step));
    updateFooter();
    mainButton_->setFocus();
}

void OnboardingFlowView::updateFooter() {
    backButton_->setVisible(step_ != Step::welcome);
    skipButton_->setVisible(step_ != Step::tips);
    switch (step_) {
    case Step::welcome: mainButton_->setText(QStringLiteral("Get started →")); break;
    case Step::vault:
    case Step::ai: mainButton_->setText(QStringLiteral("Next →")); break;
    case Step::tips: mainButton_->setText(QStringLiteral("Open Ombrel")); break;
    }
}

void OnboardingFlowView::advance() {
    if (step_ == Step::tips) {
        complete();
        return;
    }
    setStep(static_cast<Step>(static_cast<int>(step_) + 1));
}

void OnboardingFlowView::next() {
    // "Next" beside a highlighted card reads as "do what this card says": with "Scan an existing folder"
    // highlighted it asks for the folder, and a cancelled panel leaves the step as it is.
    if (step_ == Step::vault && highlightedCard_) {
        highlightedCard_->click();
        return;
    }
    advance();
}

void OnboardingFlowView::goBack() {
    if (step_ == Step::welcome) return;
    setStep(static_cast<Step>(static_cast<int>(step_) - 1));
}

void OnboardingFlowView::complete() {
    if (completed_) return;
    completed_ = true;
    if (onComplete_) onComplete_();
}

void OnboardingFlowView::keyPressEvent(QKeyEvent* event) {
    // Escape goes back a step; on the first, which has no way back, it closes the sheet as "Skip for now" does.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        if (step_ == Step::welcome) complete();
        else goBack();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// QDialog rejects on Escape and through other routes; none of them closes this sheet.
void OnboardingFlowView::reject() { goBack(); }

void OnboardingFlowView::closeEvent(QCloseEvent* event) {
    // The window manager's close button is "Skip for now", so the sheet does not return at the next launch.
    if (!completed_) {
        complete();
        if (!completed_) {
            event->ignore();
            return;
        }
    }
    // Closed for good: QDialog's own close handling would call reject, which here only steps back and would leave the
    // modal sheet shown over the window until it is deleted.
    event->accept();
    QWidget::closeEvent(event);
}

void OnboardingFlowView::refreshIntegrationStatuses() {
    integrationStatuses_ = integration_.statuses();
    fillHostRows();
}

void OnboardingFlowView::installIntegration(Host host) {
    // Without a home folder there is no helper path, and nothing could be written anyway.
    if (!services_.helperPath.isEmpty()) {
        (void)MCPIntegration::install(host, services_.helperPath, services_.bundleId);  // a failure keeps "Install"
    }
    refreshIntegrationStatuses();
}

void OnboardingFlowView::pickFolder(const QString& prompt, const QString& message, bool canCreateFolders) {
    if (!services_.folderPanel) return;
    const std::unique_ptr<FolderPanel> panel = services_.folderPanel(this);
    const std::optional<FilePath> folder = panel->chooseFolder({prompt, message, canCreateFolders});
    if (!folder) return;
    // A failure to add is the workspace's to log; the sheet goes on all the same. The folder's notes are waiting
    // in the sidebar when the sheet closes.
    if (services_.locations) {
        services_.locations->addLocation(*folder);
        services_.locations->revealSidebar();
    }
    advance();
}

void OnboardingFlowView::pickExistingFolder() {
    pickFolder(QStringLiteral("Scan"), QStringLiteral("Pick a folder. Ombrel will index every Markdown file inside."),
               false);
}

void OnboardingFlowView::pickNewVaultFolder() {
    pickFolder(QStringLiteral("Use This Folder"), QStringLiteral("Pick or create an empty folder for your new vault."),
               true);
}

void OnboardingFlowView::saveKey() {
    const QString key = keyDraft().trimmed();
    if (key.isEmpty()) return;
    keyState_ = {KeyState::Kind::validating, {}};
    updateKeyControls();
    if (!services_.keyCheckClient) {
        keyState_ = {KeyState::Kind::invalid, QString::fromLatin1(KeyValidator::kCancelledText)};
        updateKeyControls();
        return;
    }
    // The check goes on when the step changes or the sheet closes; the long-lived key store keeps the key, and a
    // late result never touches a sheet that is gone.
    QPointer<OnboardingFlowView> self(this);
    QPointer<KeyStore> keys(services_.keyStore);
    KeyValidator::validate(key, services_.keyCheckClient, [self, keys, key](const std::optional<QString>& message) {
        if (message) {
            if (self) {
                self->keyState_ = {KeyState::Kind::invalid, *message};
                self->updateKeyControls();
            }
            return;
        }
        // "Saved" only once the keyring has the key: a refused store says why, and the draft stays for
        // another try.
        const auto stored = [self](const std::optional<QString>& error) {
            if (!self) return;
            if (error) {
                self->keyState_ = {KeyState::Kind::invalid, KeyValidator::notStoredMessage(*error)};
            } else {
                self->keyField_->clear();
                self->keyState_ = {KeyState::Kind::saved, {}};
            }
            self->updateKeyControls();
        };
        if (keys) keys->save(key, QString::fromLatin1(KeyStore::kAnthropicAccount), stored);
        else stored(QStringLiteral("no keyring"));
    });
}

QWidget* OnboardingFlowView::buildWelcomeStep() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("welcomeStep"));
    auto* column = stepColumn(page);
    column->addLayout(titleRow(QStringLiteral("sparkles"), QStringLiteral("Welcome to Ombrel")));
    column->addWidget(wrapped(makeLabel(QStringLiteral("A native Markdown editor with transparent AI built in."), 14,
                                        Theme::TextLevel::secondary)));
    column->addSpacing(6);
    const std::pair<const char*, const char*> features[] = {
        {"keyboard", "Press Ctrl+E on selected text. Ombrel rewrites, summarizes, translates — inline."},
        {"rectangle.righthalf.inset.filled",
         "Press Ctrl+Shift+A for a chat panel that reads your notes and cites every file it used."},
        {"arrow.triangle.2.circlepath",
         "Already use Claude Desktop or Cursor? Connect them with one click — Ombrel becomes their note source."},
        {"lock", "All local. Your notes never leave your computer. Bring your own API key."},
    };
    for (const auto& [symbol, text] : features) {
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        row->addWidget(makeSymbol(QString::fromLatin1(symbol), 16, themed(Theme::Color::themeAccent), 22), 0,
                       Qt::AlignTop);
        row->addWidget(wrapped(makeLabel(QString::fromUtf8(text), 13)), 1);
        column->addLayout(row);
    }
    column->addStretch(1);
    return page;
}

QWidget* OnboardingFlowView::buildVaultStep() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("vaultStep"));
    auto* column = stepColumn(page);
    column->addWidget(makeLabel(QStringLiteral("Where are your notes?"), 22, Theme::TextLevel::primary, QFont::DemiBold));
    // ".md" in a monospaced face: the only rich text here, built from fixed text.
    auto* subtitle = makeLabel(QString(), 13, Theme::TextLevel::secondary);
    subtitle->setObjectName(QStringLiteral("vaultSubtitle"));
    subtitle->setTextFormat(Qt::RichText);
    subtitle->setText(QStringLiteral("Point Ombrel at a folder of <span style=\"font-family: '%1'\">.md</span> files. "
                                     "Or start fresh. You can add or remove vaults anytime.")
                          .arg(Theme::monospacedFont(13).family().toHtmlEscaped()));
    column->addWidget(wrapped(subtitle));
    column->addSpacing(4);
    const OptionCard::Look look{12, 0.03};
    auto* scan = new OptionCard(QStringLiteral("folder.badge.questionmark"), QStringLiteral("Scan an existing folder"),
                                QStringLiteral("Ombrel counts your Markdown files and adds the folder. Recommended."),
                                true, look);
    auto* create = new OptionCard(QStringLiteral("folder.badge.plus"), QStringLiteral("Create a new vault"),
                                  QStringLiteral("Start fresh in an empty folder."), false, look);
    auto* later = new OptionCard(QStringLiteral("forward.end.alt"), QStringLiteral("I'll do this later"),
                                 QStringLiteral("Open Ombrel without a vault — you can add one anytime."), false, look);
    connect(scan, &QAbstractButton::clicked, this, &OnboardingFlowView::pickExistingFolder);
    connect(create, &QAbstractButton::clicked, this, &OnboardingFlowView::pickNewVaultFolder);
    connect(later, &QAbstractButton::clicked, this, &OnboardingFlowView::advance);
    vaultCards_ = {scan, create, later};
    // The recommended card until the keyboard moves to another one.
    highlightedCard_ = scan;
    scan->setHighlighted(true);
    for (OptionCard* card : vaultCards_) {
        column->addWidget(card);
        connect(card, &OptionCard::focused, this, [this, card] {
            for (OptionCard* other : vaultCards_) other->setHighlighted(other == card);
            highlightedCard_ = card;
        });
    }
    column->addStretch(1);
    return page;
}

QWidget* OnboardingFlowView::buildAiStep() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("aiStep"));
    auto* column = stepColumn(page);
    column->addWidget(makeLabel(QStringLiteral("Pick your AI"), 22, Theme::TextLevel::primary, QFont::DemiBold));
    column->addWidget(wrapped(makeLabel(
        QStringLiteral("Ombrel works with the AI you already use. Pick one path — you can always switch later."), 13,
        Theme::TextLevel::secondary)));
    auto* agent = new RoundedPanel(themed(Theme::TextLevel::primary, 0.03), themed(Theme::Color::themeAccent, 0.35), 8);
    auto* agentColumn = new QVBoxLayout(agent);
    agentColumn->setContentsMargins(14, 12, 14, 12);
    agentColumn->setSpacing(8);
    agentColumn->addLayout(titleRow(QStringLiteral("sparkle"), QStringLiteral("Use Ombrel's built-in agent"), 14));
    agentColumn->addWidget(wrapped(makeLabel(
        QStringLiteral("Paste an Anthropic API key. Stored locally in the system keyring. Pay per use, no subscription."),
        12, Theme::TextLevel::secondary)));
    auto* keyRow = new QHBoxLayout;
    keyField_ = new QLineEdit;
    keyField_->setObjectName(QStringLiteral("keyField"));
    keyField_->setEchoMode(QLineEdit::Password);
    keyField_->setPlaceholderText(QStringLiteral("sk-ant-…"));
    saveKeyButton_ = new QPushButton;
    saveKeyButton_->setObjectName(QStringLiteral("saveKey"));
    saveKeyButton_->setAutoDefault(false);
    makeProminent(saveKeyButton_);
    keyRow->addWidget(keyField_, 1);
    keyRow->addWidget(saveKeyButton_);
    agentColumn->addLayout(keyRow);
    keyStatus_ = new QWidget;
    keyStatus_->setObjectName(QStringLiteral("keyStatus"));
    new QHBoxLayout(keyStatus_);
    keyStatus_->layout()->setContentsMargins(0, 0, 0, 0);
    agentColumn->addWidget(keyStatus_);
    connect(keyField_, &QLineEdit::textChanged, this, &OnboardingFlowView::updateKeyControls);
    connect(saveKeyButton_, &QPushButton::clicked, this, &OnboardingFlowView::saveKey);
    column->addWidget(agent);

    auto* own = new RoundedPanel(themed(Theme::TextLevel::primary, 0.03), themed(Theme::TextLevel::primary, 0.10), 8);
    auto* ownColumn = new QVBoxLayout(own);
    ownColumn->setContentsMargins(14, 12, 14, 12);
    ownColumn->setSpacing(8);
    ownColumn->addLayout(titleRow(QStringLiteral("arrow.triangle.2.circlepath"), QStringLiteral("Bring your own agent"), 14));
    ownColumn->addWidget(wrapped(makeLabel(QStringLiteral("Use Claude Desktop, Cursor, or Windsurf — Ombrel becomes their "
                                                          "note source. No Anthropic key needed."),
                                           12, Theme::TextLevel::secondary)));
    hostRows_ = new QWidget;
    hostRows_->setObjectName(QStringLiteral("hostRows"));
    new QVBoxLayout(hostRows_);
    hostRows_->layout()->setContentsMargins(0, 0, 0, 0);
    ownColumn->addWidget(hostRows_);
    column->addWidget(own);
    column->addStretch(1);
    updateKeyControls();
    return page;
}

void OnboardingFlowView::updateKeyControls() {
    using Kind = KeyState::Kind;
    saveKeyButton_->setText(keyState_.kind == Kind::validating ? QStringLiteral("Checking…")
                            : keyState_.kind == Kind::saved    ? QStringLiteral("✓ Saved")
                                                               : QStringLiteral("Save key"));
    saveKeyButton_->setEnabled(!keyField_->text().isEmpty() && keyState_.kind != Kind::validating &&
                               keyState_.kind != Kind::saved);
    auto* layout = keyStatus_->layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    QLabel* symbol = nullptr;
    QLabel* text = nullptr;
    if (keyState_.kind == Kind::saved) {
        symbol = makeSymbol(QStringLiteral("checkmark.circle.fill"), 12, kGreen);
        text = makeLabel(QStringLiteral("Key saved"), 12);
    } else if (keyState_.kind == Kind::invalid) {
        symbol = makeSymbol(QStringLiteral("exclamationmark.triangle.fill"), 12, kOrange);
        text = wrapped(makeLabel(keyState_.message, 12));
    }
    keyStatus_->setVisible(symbol != nullptr);
    if (!symbol) return;
    text->setObjectName(QStringLiteral("keyStatusText"));
    layout->addWidget(symbol);
    static_cast<QHBoxLayout*>(layout)->addWidget(text, 1);
    symbol->show();
    text->show();
}

void OnboardingFlowView::fillHostRows() {
    auto* layout = hostRows_->layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    bool any = false;
    for (const MCPIntegration::Status& status : integrationStatuses_) {
        if (!status.isAppInstalled) continue;
        any = true;
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("hostRow:") + MCPIntegration::rawValue(status.host));
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->addWidget(status.isOmbrelConnected
                                 ? makeSymbol(QStringLiteral("checkmark.circle.fill"), 14, themed(Theme::Color::themeAccent), 18)
                                 : makeSymbol(QStringLiteral("circle.dashed"), 14, themed(Theme::TextLevel::secondary), 18));
        rowLayout->addWidget(makeLabel(MCPIntegration::displayName(status.host), 13), 1);
        if (status.isOmbrelConnected) {
            rowLayout->addWidget(makeLabel(QStringLiteral("Connected"), 12, Theme::TextLevel::secondary));
        } else {
            auto* install = new QPushButton(QStringLiteral("Install"));
            install->setAutoDefault(false);
            install->setFont(Theme::systemFont(11));
            const Host host = status.host;
            connect(install, &QPushButton::clicked, this, [this, host] { installIntegration(host); });
            rowLayout->addWidget(install);
        }
        layout->addWidget(row);
        row->show();
    }
    if (!any) {
        auto* hint = wrapped(makeLabel(QStringLiteral("Install Claude Desktop, Cursor, or Windsurf to enable this — or "
                                                      "come back to Settings → MCP anytime."),
                                       12, Theme::TextLevel::tertiary));
        hint->setObjectName(QStringLiteral("noHostHint"));
        layout->addWidget(hint);
        hint->show();
    }
}

QWidget* OnboardingFlowView::buildTipsStep() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("tipsStep"));
    auto* column = stepColumn(page);
    column->addLayout(titleRow(QStringLiteral("checkmark.seal.fill"), QStringLiteral("You're ready")));
    column->addWidget(makeLabel(QStringLiteral("Four shortcuts worth memorizing:"), 13, Theme::TextLevel::secondary));
    const struct {
        const char* keys;
        const char* title;
        const char* description;
    } tips[] = {
        {"Ctrl+E", "Ask Ombrel", "Select text in the editor → press Ctrl+E. Rewrite, summarize, translate inline."},
        {"Ctrl+Shift+E", "Document commands",
         "Anywhere in the editor → outline, find related notes, summarize the whole doc."},
        {"Ctrl+Shift+A", "Chat with Ombrel",
         "Multi-turn conversations grounded in your notes. Every answer cites the files it used."},
        {"Ctrl+Shift+F", "Quick switcher", "Jump to any note by typing."},
    };
    for (const auto& tip : tips) {
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        auto* badge = new RoundedPanel(themed(Theme::Color::themeAccent, 0.12), [] { return QColor(Qt::transparent); }, 5);
        auto* badgeLayout = new QHBoxLayout(badge);
        badgeLayout->setContentsMargins(8, 4, 8, 4);
        auto* keys = makeLabel(QString::fromUtf8(tip.keys), 12, Theme::TextLevel::primary, QFont::DemiBold);
        const QFont mono = Theme::monospacedFont(keys->font().pixelSize(), keys->font().weight());
        keys->setFont(mono);
        setLabelColor(keys, themed(Theme::Color::themeAccent));
        keys->setAlignment(Qt::AlignCenter);
        badgeLayout->addWidget(keys);
        badge->setFixedWidth(std::max(56, QFontMetrics(mono).horizontalAdvance(QStringLiteral("Ctrl+Shift+E")) + 18));  // one column for all
        row->addWidget(badge, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(makeLabel(QString::fromUtf8(tip.title), 13, Theme::TextLevel::primary, QFont::DemiBold));
        texts->addWidget(wrapped(makeLabel(QString::fromUtf8(tip.description), 12, Theme::TextLevel::secondary)));
        row->addLayout(texts, 1);
        column->addLayout(row);
    }
    column->addStretch(1);
    column->addWidget(makeLabel(QStringLiteral("Settings → MCP to connect external agents anytime."), 12,
                                Theme::TextLevel::tertiary));
    return page;
}

}  // namespace ombrel
