// The inline command's popover content, one face per state of its model: the key form, the prompt (with the
// command chips in document mode), the streaming reply, the finished reply (with a warning above it when the reply
// was cut off) and the error. The editor hosts it in a popup; a click outside that popup or Escape (except on the
// key form) cancels the command, and Return takes the face's main step (Apply for a whole reply, Try again for one
// cut off or an error). Replies are shown as plain text through `displayText`, redrawn at most once per frame while
// they stream.
#pragma once

#include "app/ai/InlineCommandModel.h"

#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;

namespace ombrel {

class BusyIndicator;

class InlineCommandPopover final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 380;
    static constexpr int kPadding = 12;
    static constexpr int kMinimumReplyHeight = 140;
    static constexpr int kMaximumReplyHeight = 640;
    static constexpr int kInitialReplyHeight = 240;
    static constexpr int kDragThreshold = 10;
    static constexpr int kFrameMs = 16;
    static constexpr const char* kKeyText =
        "Paste your Anthropic API key to use Ombrel's built-in agent. Stored locally in the system keyring.";

    explicit InlineCommandPopover(InlineCommandModel& model, QWidget* parent = nullptr);
    ~InlineCommandPopover() override;

    // The face shown now, and its parts, for tests and the host.
    QWidget* currentFace() const;
    QWidget* keyFace() const { return keyFace_; }
    QWidget* inputFace() const { return inputFace_; }
    QWidget* streamingFace() const { return streamingFace_; }
    QWidget* completedFace() const { return completedFace_; }
    QWidget* errorFace() const { return errorFace_; }
    QList<QToolButton*> chips() const { return chips_; }
    QPlainTextEdit* promptField() const { return promptField_; }
    QLineEdit* keyField() const { return keyField_; }
    QPushButton* continueButton() const { return continue_; }
    QPushButton* runButton() const { return run_; }
    QPushButton* applyButton() const { return apply_; }
    QLabel* streamingLabel() const { return streamingText_; }
    QLabel* completedLabel() const { return completedText_; }
    // The finished face's warning line; hidden unless the reply was cut off.
    QLabel* completedNotice() const { return completedNotice_; }
    QLabel* errorLabel() const { return errorText_; }
    QWidget* streamingHandle() const { return streamingHandle_; }
    QScrollArea* streamingArea() const { return streamingArea_; }
    QScrollArea* completedArea() const { return completedArea_; }
    int responseHeight() const { return responseHeight_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    class ResizeHandle;
    void build();
    QWidget* buildKeyFace();
    QWidget* buildInputFace();
    QWidget* buildReplyFace(bool completed);
    QWidget* buildErrorFace();
    // A warning symbol beside a wrapped, selectable text.
    QHBoxLayout* warningLine(QLabel*& symbol, QLabel*& text);
    void applyColors();
    void updateFace();
    void updateButtons();
    void updatePromptHeight();
    void renderStreaming();
    void setReplyHeight(int height);
    void fitToFace();
    void cancelAction();
    void applyAction();
    bool handleKey(QKeyEvent* event);

    InlineCommandModel& model_;
    QStackedWidget* faces_ = nullptr;
    QWidget* keyFace_ = nullptr;
    QWidget* inputFace_ = nullptr;
    QWidget* streamingFace_ = nullptr;
    QWidget* completedFace_ = nullptr;
    QWidget* errorFace_ = nullptr;
    QLabel* keyTitle_ = nullptr;
    QLabel* keyText_ = nullptr;
    QLineEdit* keyField_ = nullptr;
    QPushButton* continue_ = nullptr;
    QList<QToolButton*> chips_;
    QScrollArea* chipRow_ = nullptr;
    QPlainTextEdit* promptField_ = nullptr;
    QPushButton* run_ = nullptr;
    QScrollArea* streamingArea_ = nullptr;
    QScrollArea* completedArea_ = nullptr;
    QLabel* streamingText_ = nullptr;
    QLabel* completedText_ = nullptr;
    QWidget* streamingHandle_ = nullptr;
    QWidget* completedHandle_ = nullptr;
    BusyIndicator* busy_ = nullptr;
    QPushButton* apply_ = nullptr;
    QLabel* warning_ = nullptr;
    QLabel* errorText_ = nullptr;
    QWidget* completedNoticeRow_ = nullptr;
    QLabel* completedWarning_ = nullptr;
    QLabel* completedNotice_ = nullptr;
    QList<QLabel*> secondaryLabels_;

    int responseHeight_ = kInitialReplyHeight;
    QTimer renderTimer_;  // one redraw per frame while pieces arrive
    bool renderPending_ = false;
    bool finished_ = false;  // the popover ran its cancel or apply action
    QPointer<QWidget> watchedWindow_;
};

}  // namespace ombrel
