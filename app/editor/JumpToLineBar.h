// The jump-to-line bar above the document: the "Line number" field (it keeps only digits), "of <lines>" and
// "Go". Return or "Go" jumps and closes the bar; Escape closes it and the caret stays. It shows and edits the
// document area's JumpToLineState; the editor answers the jump. Main thread only.
#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QToolButton;

namespace ombrel {

class JumpToLineState;

class JumpToLineBar final : public QWidget {
    Q_OBJECT
public:
    explicit JumpToLineBar(JumpToLineState& state, QWidget* parent = nullptr);

    QLineEdit& field() const { return *field_; }
    QLabel& totalLabel() const { return *total_; }
    QToolButton& goButton() const { return *go_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void focusField();

    JumpToLineState& state_;
    QLineEdit* field_;
    QLabel* total_;
    QToolButton* go_;
};

}  // namespace ombrel
