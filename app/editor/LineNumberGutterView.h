// The strip left of the note that numbers every visible line and shows the caret's line in the text colour, the
// others in the syntax colour. It sits in the text view's left margin and reads everything from the view when it
// paints: numbers are block numbers (the editor's blocks are its lines), a wrapped line gets one number, and each
// number is centred on the first line of its block, whatever that line's height. A line shown in pieces gets one
// number, on its first piece. Main thread only.
#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace ombrel {

class EditorDocument;
class PersistentTextCheckingTextView;
class Preferences;

class LineNumberGutterView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidthWithoutTextView = 36;
    static constexpr int kPadding = 20;
    static constexpr int kRightInset = 8;

    LineNumberGutterView(const Preferences& preferences, QWidget* parent = nullptr);

    void setTextView(PersistentTextCheckingTextView* textView);
    PersistentTextCheckingTextView* textView() const { return textView_; }
    // The editor's document shown in the view, whose lines shown in pieces the numbers follow; unset or none:
    // every block is a line.
    std::function<const EditorDocument*()> shownDocument;

    // ceil(d · w + 20): d the digits of the line count, at least 2; w the width of "8" in the number font.
    int requiredWidth() const;
    // The caret's line (0-based), from the number of its block; the whole strip repaints when it changed, and
    // only then.
    void updateCurrentLine(int blockNumber);
    int currentLineIndex() const { return currentLineIndex_; }

    // A number as painted: the line's number, the top of its text in the strip, and whether it is the caret's.
    struct ShownNumber {
        int number = 0;
        qreal y = 0;
        bool current = false;
    };
    // The numbers painted over `area` of the strip.
    QList<ShownNumber> shownNumbers(const QRect& area) const;

    // How often the strip has painted (tests check that a caret move within a line repaints nothing).
    int paintCount() const { return paintCount_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The shown document when it is the view's.
    const EditorDocument* lines() const;

    const Preferences& preferences_;
    QPointer<PersistentTextCheckingTextView> textView_;
    int currentLineIndex_ = 0;
    int paintCount_ = 0;
};

}  // namespace ombrel
