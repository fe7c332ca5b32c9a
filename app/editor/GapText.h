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
    // A buffer holding a text, with room to type, made ahead (on a worker) for take().
    struct Buffer {
        std::unique_ptr<char16_t[]> data;
        qsizetype capacity = 0;
        qsizetype size = 0;
    };
    static Buffer bufferFor(QStringView text);

    GapText() = default;
    GapText(const GapText&) = delete;
    GapText& operator=(const GapText&) = delete;

    // Replaces the whole text by copying it.
    void assign(QStringView text);
    // Replaces the whole text by sharing `text`, uncopied, until the first change copies it (or take() is given
    // a copy made meanwhile).
    void share(const QString& text);
    // Whether the text is still the one share() was given, unchanged.
    bool isShared() const { return shares_; }
    // Takes `buffer` as its own copy of the shared text; false (and `buffer` left) when the text changed since.
    bool take(Buffer&& buffer);

    qsizetype size() const { return size_; }
    QChar at(qsizetype index) const {
        if (shares_) return shared_.at(index);
        return QChar(data_[index < gapStart_ ? index : index + gapLength()]);
    }
    // Replaces `removed` units at `position` with `inserted`.
    void replace(qsizetype position, qsizetype removed, QStringView inserted);
    // [from, to) in one piece. Valid until the text changes or another stretch is asked for: the gap may move.
    QStringView slice(qsizetype from, qsizetype to) const;
    // The whole text into `out`, in its buffer when that is not shared and large enough.
    void copyTo(QString& out) const;
    // Brings `out`, an earlier state of this text held by no one else whose first `sameStart` and last `sameEnd`
    // units are still this text's, up to this text: only what lies between is written (and what follows moved).
    void refresh(QString& out, qsizetype sameStart, qsizetype sameEnd) const;
    // How many units the gap moved in all, for tests that hold a key to what it touches.
    qsizetype unitsMoved() const { return unitsMoved_; }

private:
    qsizetype gapLength() const { return capacity_ - size_; }
    void moveGap(qsizetype to) const;
    // [from, to) written to `out`, wherever the gap is.
    void copyRange(char16_t* out, qsizetype from, qsizetype to) const;
    void install(Buffer&& buffer);

    std::unique_ptr<char16_t[]> data_;
    qsizetype capacity_ = 0;
    qsizetype size_ = 0;
    QString shared_;
    bool shares_ = false;
    // Reading a stretch in one piece moves the gap but never the text.
    mutable qsizetype gapStart_ = 0;
    mutable qsizetype unitsMoved_ = 0;
};

}  // namespace ombrel
