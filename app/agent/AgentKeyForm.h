// The form that asks for the Anthropic API key, with its wording in one place for every view that asks for the
// key: the title, the line on where the key is kept, the masked field and the Continue button, the error line.
// The agent panel adds the bring-your-own-agent card below it.
#pragma once

#include <QColor>
#include <QWidget>

#include <optional>

class QLineEdit;
class QPushButton;

namespace ombrel {

class ThemedLabel;

class AgentKeyForm final : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kTitle = "Connect Anthropic";
    static constexpr const char* kExplanation =
        "Paste your Anthropic API key to chat with Ombrel. Stored locally in the system keyring \u2014 never sent "
        "anywhere else.";
    // The vendor's key prefix.
    static constexpr const char* kPlaceholder = "sk-ant-\u2026";
    static constexpr const char* kContinue = "Continue";
    static constexpr const char* kValidating = "Validating\u2026";

    explicit AgentKeyForm(QWidget* parent = nullptr);

    // The field's text as typed (untrimmed); setting it leaves the cursor where it is when nothing changes.
    void setKeyDraft(const QString& keyDraft);
    void setValidating(bool validating);
    void setError(const std::optional<QString>& message);

    QLineEdit* keyField() const { return field_; }
    QPushButton* continueButton() const { return continue_; }
    ThemedLabel* errorLabel() const { return error_; }

signals:
    void keyDraftEdited(const QString& keyDraft);
    // Continue, or Return in the field while Continue is enabled.
    void submitRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void updateButton();
    void styleButton();

    QLineEdit* field_;
    QPushButton* continue_;
    ThemedLabel* error_;
    bool validating_ = false;
    QColor styledAccent_;  // the accent the button was last styled with
};

}  // namespace ombrel
