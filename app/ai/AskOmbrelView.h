// The Ask panel's content: the header with the shortcut badge, the question row, and under a divider the face of
// the model's state (searching, the answer with its source chips, an error, no key, no vault). Every text that
// comes from outside (the answer, errors, file names) is shown as plain text. After each change of state or
// content it reports its height through the model, and the panel follows.
#pragma once

#include "app/ai/AskOmbrelModel.h"

#include <QList>

#include <functional>
#include <QWidget>

class QLabel;
class QLineEdit;
class QScrollArea;
class QToolButton;
class QHBoxLayout;
class QVBoxLayout;
class QPushButton;

namespace ombrel {

class BusyIndicator;

class AskOmbrelView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMinimumHeight = 80;
    static constexpr int kAnswerMaxHeight = 280;
    static constexpr int kMaxChips = 6;
    static constexpr int kFaceInset = 16;  // left and right of the faces under the question

    AskOmbrelView(AskOmbrelModel& model, std::function<void()> onDismiss, QWidget* parent = nullptr);

    // The shortcut as the desktop writes it ("Ctrl+Alt+E"); empty hides the badge.
    void setBadgeText(const QString& text);
    void focusQuestion();

    QLineEdit* questionField() const { return field_; }
    QLabel* badge() const { return badge_; }
    BusyIndicator* busyIndicator() const { return busy_; }
    QToolButton* clearButton() const { return clear_; }
    QWidget* divider() const { return divider_; }
    QLabel* answerLabel() const { return answer_; }
    QLabel* sourcesLabel() const { return sourcesLabel_; }
    QList<QPushButton*> chips() const { return chips_; }
    QWidget* face() const;  // the visible face, none while idle

protected:
    void changeEvent(QEvent* event) override;

private:
    void build();
    void applyColors();
    void updateFromModel();
    void updateAnswer();
    void fitChips(const QList<AskOmbrelModel::Citation>& citations);
    void reportHeight();

    AskOmbrelModel& model_;
    std::function<void()> onDismiss_;
    QHBoxLayout* questionRow_ = nullptr;
    QLabel* sparkle_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* badge_ = nullptr;
    QLabel* magnifier_ = nullptr;
    QLineEdit* field_ = nullptr;
    BusyIndicator* busy_ = nullptr;
    QToolButton* clear_ = nullptr;
    QWidget* divider_ = nullptr;
    QWidget* runningFace_ = nullptr;
    QWidget* answeredFace_ = nullptr;
    QWidget* errorFace_ = nullptr;
    QWidget* noKeyFace_ = nullptr;
    QWidget* noVaultFace_ = nullptr;
    QList<QLabel*> secondaryLabels_;
    QList<QLabel*> tertiaryLabels_;
    QList<QLabel*> primaryLabels_;
    QLabel* ellipsis_ = nullptr;
    QLabel* warning_ = nullptr;
    QLabel* errorText_ = nullptr;
    QScrollArea* answerScroll_ = nullptr;
    QLabel* answer_ = nullptr;
    QWidget* sources_ = nullptr;
    QLabel* sourcesLabel_ = nullptr;
    QHBoxLayout* chipRow_ = nullptr;
    QList<QPushButton*> chips_;
    bool laidOut_ = false;
};

}  // namespace ombrel
