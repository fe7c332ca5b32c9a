// The first-run sheet: four steps that greet the user, add a folder of notes, connect an AI (the built-in agent
// with the user's key, or an MCP host) and show the main shortcuts. Every step can be skipped. The host passes
// `onComplete`, which records that onboarding is done and closes the sheet; closing the sheet through the window
// manager counts as "Skip for now". Return is the main button; Escape goes back, and on the first step, which has
// no way back, closes the sheet as "Skip for now".
#pragma once

#include "app/settings/MCPIntegration.h"
#include "app/settings/SettingsServices.h"

#include <QDialog>
#include <QPointer>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace ombrel {

class OnboardingDots;
class OptionCard;

class OnboardingFlowView final : public QDialog {
    Q_OBJECT
public:
    enum class Step { welcome = 0, vault = 1, ai = 2, tips = 3 };
    struct KeyState {
        enum class Kind { invalid, idle, validating, saved };
        Kind kind = Kind::idle;
        QString message;  // invalid only
        bool operator==(const KeyState&) const = default;
    };

    static constexpr int kWidth = 580;
    static constexpr int kHeight = 520;
    static constexpr int kStepFadeMs = 180;  // a change of step fades the new one in, ease in and out

    OnboardingFlowView(SettingsServices services, std::function<void()> onComplete, QWidget* parent = nullptr);

    Step step() const { return step_; }
    const KeyState& keyState() const { return keyState_; }
    QString keyDraft() const;
    const QList<MCPIntegration::Status>& integrationStatuses() const { return integrationStatuses_; }

    void advance();
    // The main button and Return: on the vault step the highlighted card's action, elsewhere `advance`.
    void next();
    void goBack();
    void refreshIntegrationStatuses();
    void installIntegration(MCPIntegration::Host host);
    void saveKey();
    void pickExistingFolder();
    void pickNewVaultFolder();

    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void complete();
    void setStep(Step step);
    void pickFolder(const QString& prompt, const QString& message, bool canCreateFolders);
    QWidget* buildWelcomeStep();
    QWidget* buildVaultStep();
    QWidget* buildAiStep();
    QWidget* buildTipsStep();
    void updateFooter();
    void updateKeyControls();
    void fillHostRows();

    SettingsServices services_;
    std::function<void()> onComplete_;
    MCPIntegration integration_;
    Step step_ = Step::welcome;
    KeyState keyState_;
    QList<MCPIntegration::Status> integrationStatuses_;
    bool completed_ = false;
    bool shownOnce_ = false;

    OnboardingDots* dots_;
    QStackedWidget* pages_;
    QPushButton* backButton_;
    QPushButton* skipButton_;
    QPushButton* mainButton_;
    QLineEdit* keyField_ = nullptr;
    QPushButton* saveKeyButton_ = nullptr;
    QWidget* keyStatus_ = nullptr;
    QWidget* hostRows_ = nullptr;
    QList<OptionCard*> vaultCards_;
    OptionCard* highlightedCard_ = nullptr;  // one of vaultCards_
};

}  // namespace ombrel
