// The find bar above the document: the search box ("Find" field and the match count), the previous and next
// chevrons and "Done". It shows and edits the document area's FindState; whichever view the state names answers
// it. Return goes to the next match, Shift+Return to the previous one, Escape and "Done" hide the bar (the query
// stays). The field takes the focus when the bar appears and at each focus request. Main thread only.
#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QToolButton;

namespace ombrel {

class BarFieldBox;
class FindNavButton;
class FindState;

class FindBarView final : public QWidget {
    Q_OBJECT
public:
    explicit FindBarView(FindState& state, QWidget* parent = nullptr);

    QLineEdit& field() const { return *field_; }
    QLabel& countLabel() const { return *count_; }
    FindNavButton& previousButton() const { return *previous_; }
    FindNavButton& nextButton() const { return *next_; }
    QToolButton& doneButton() const { return *done_; }
    BarFieldBox& box() const { return *box_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refreshCount();
    void focusField();

    FindState& state_;
    QLineEdit* field_;
    QLabel* count_;
    BarFieldBox* box_;
    FindNavButton* previous_;
    FindNavButton* next_;
    QToolButton* done_;
};

// A text button of the bars ("Done", "Go"): 12 medium in the accent colour, no frame.
QToolButton* makeBarTextButton(const QString& text, QWidget* parent);

}  // namespace ombrel
