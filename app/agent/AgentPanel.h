// The agent chat's pane in the main window: a header (the title, New conversation, the settings gear), the key
// form while no key is stored or the conversation otherwise, the proposals waiting for review, and the composer.
// It owns its AgentSession for its whole life and only shows what the session and the pending proposals hold;
// every action is one call into the session, the workspace (opening a note) or the app bus (the settings). It
// starts no timers and never polls.
#pragma once

#include "app/agent/AgentSession.h"

#include <QPlainTextEdit>
#include <QWidget>

#include <functional>

class QStackedWidget;
class QVBoxLayout;

namespace ombrel {

class AgentKeyForm;
class AgentMessageList;
class Divider;
class PendingProposalSource;
class SymbolButton;

// The composer's field: Return and Enter submit, Shift+Return and Alt+Return insert a line break; it grows from
// one to five lines.
class ComposerEdit final : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr int kMaxLines = 5;
    explicit ComposerEdit(QWidget* parent = nullptr);
    int visibleLines() const { return visibleLines_; }

signals:
    void submitted();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void fitHeight();
    void applyColors();
    int visibleLines_ = 1;
};

class AgentPanel final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxVisibleProposals = 3;

    // `proposals` (may be none) must outlive the panel; `openFile` opens a note by its absolute path;
    // `openSettings` shows the settings window (the gear and the MCP link).
    AgentPanel(AgentServices services, PendingProposalSource* proposals, std::function<void(const QString&)> openFile,
               std::function<void()> openSettings, QWidget* parent = nullptr);
    ~AgentPanel() override;

    AgentSession& session() const { return *session_; }
    // True when the send button is enabled: a key is known and the trimmed draft is not empty.
    bool canSend() const;
    // The field the user types into now takes the keyboard: the key field while a key is asked for, else the
    // composer.
    void takeKeyboard();

    // The parts, for the shell's and the tests' eyes.
    AgentKeyForm* keyForm() const { return keyForm_; }
    QWidget* keyPage() const { return keyPage_; }
    AgentMessageList* messageList() const { return list_; }
    QStackedWidget* content() const { return content_; }
    ComposerEdit* composer() const { return composer_; }
    SymbolButton* sendButton() const { return send_; }
    SymbolButton* stopButton() const { return stop_; }
    SymbolButton* newConversationButton() const { return newConversation_; }
    SymbolButton* settingsButton() const { return settings_; }
    QWidget* settingsLink() const { return settingsLink_; }
    QWidget* pendingStrip() const { return strip_; }
    Divider* pendingDivider() const { return pendingDivider_; }
    // The proposal rows shown, in order, and the overflow line ("+ 2 more"; empty when none).
    QList<QWidget*> proposalRows() const { return proposalRows_; }
    QString overflowText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildKeyPage();
    QWidget* buildComposer();
    void applyState();
    void rebuildPendingStrip();

    AgentSession* session_;
    PendingProposalSource* proposals_;
    std::function<void(const QString&)> openFile_;
    std::function<void()> openSettings_;

    QStackedWidget* content_ = nullptr;
    QWidget* blank_ = nullptr;
    QWidget* keyPage_ = nullptr;
    AgentKeyForm* keyForm_ = nullptr;
    AgentMessageList* list_ = nullptr;
    QWidget* settingsLink_ = nullptr;
    SymbolButton* newConversation_ = nullptr;
    SymbolButton* settings_ = nullptr;
    Divider* pendingDivider_ = nullptr;
    QWidget* strip_ = nullptr;
    QVBoxLayout* stripLayout_ = nullptr;
    QList<QWidget*> proposalRows_;
    QWidget* overflow_ = nullptr;
    ComposerEdit* composer_ = nullptr;
    SymbolButton* send_ = nullptr;
    SymbolButton* stop_ = nullptr;
};

}  // namespace ombrel
