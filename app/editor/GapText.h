// A text kept in one buffer with a gap where it was last changed: typing at one place costs what is typed, not a
// move of everything after it, whatever the length of the text. A reader that needs a stretch in one piece gets it
// with the gap moved out of the way, which costs the distance it moves. Main thread only.
#pragma once

#include <QString>
#include <QStringView>

#include <memory>

namespace ombrel {

class GapText {
public:
    GapText() = default;
    GapText(const GapText&) = delete;
    GapText& operator=(const GapText&) = delete;

    // Replaces the whole text; the buffer is kept when it has room.
    void assign(QStringView text);
    qsizetype size() const { return size_; }
    QChar at(qsizetype index) const { return QChar(data_[index < gapStart_ ? index : index + gapLength()]); }
    // Replaces `removed` units at `position` with `inserted`.
    void replace(qsizetype position, qsizetype removed, QStringView inserted);
    // [from, to) in one piece. Valid until the text changes or another stretch is asked for: the gap may move.
    QStringView slice(qsizetype from, qsizetype to) const;
    // The whole text into `out`, in its buffer when that is not shared and large enough.
    void copyTo(QString& out) const;
    // How many units the gap moved in all, for tests that hold a key to what it touches.
    qsizetype unitsMoved() const { return unitsMoved_; }

private:
    qsizetype gapLength() const { return capacity_ - size_; }
    void moveGap(qsizetype to) const;

    std::unique_ptr<char16_t[]> data_;
    qsizetype capacity_ = 0;
    qsizetype size_ = 0;
    // Reading a stretch in one piece moves the gap but never the text.
    mutable qsizetype gapStart_ = 0;
    mutable qsizetype unitsMoved_ = 0;
};

}  // namespace ombrel
