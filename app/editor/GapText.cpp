/*
 * Holds the text either as a shared QString or in its own buffer, where the free room forms one
 * gap between the units before and after it. The first change turns the shared form into the own
 * one, unless a buffer made ahead was installed before. The gap's length is not stored but follows
 * from capacity and size, so a change of either one moves where the units after the gap are looked
 * for. Even const reads may move the gap, so they are not free to run at the same time.
 */
#include "app/editor/GapText.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace ombrel {
namespace {

// Room kept for typing: enough that growing the buffer, which copies the whole text, is rare.
qsizetype roomFor(qsizetype size) { return std::max<qsizetype>(4 * 1024, size / 16); }

// memmove, because the ranges overlap when the gap moves by more than its own length. The test on
// count also covers a text that has no buffer yet.
void copyUnits(char16_t* to, const char16_t* from, qsizetype count) {
    if (count > 0) std::memmove(to, from, std::size_t(count) * sizeof(char16_t));
}

}  // namespace

GapText::Buffer GapText::bufferFor(QStringView text) {
    Buffer buffer;
    buffer.capacity = text.size() + roomFor(text.size());
    buffer.data.reset(new char16_t[std::size_t(buffer.capacity)]);
    copyUnits(buffer.data.get(), reinterpret_cast<const char16_t*>(text.utf16()), text.size());
    buffer.size = text.size();
    return buffer;
}

// The copy is complete before install() drops the shared string, so replace() can pass shared_
// itself.
void GapText::assign(QStringView text) { install(bufferFor(text)); }

void GapText::share(const QString& text) {
    shared_ = text;
    shares_ = true;
    size_ = text.size();
}

bool GapText::take(Buffer&& buffer) {
    // shares_ is cleared by the first change, so a copy that arrives after it is refused before
    // anything is moved out of it.
    if (!shares_ || buffer.size != size_) return false;
    install(std::move(buffer));
    return true;
}

void GapText::install(Buffer&& buffer) {
    data_ = std::move(buffer.data);
    capacity_ = buffer.capacity;
    size_ = buffer.size;
    gapStart_ = size_;
    shared_ = QString();
    shares_ = false;
}

void GapText::moveGap(qsizetype to) const {
    const qsizetype gap = gapLength();
    char16_t* data = data_.get();
    // With the gap of 4 at 10 and `to` 6, units 6 to 9 move to 10 to 13, and the gap then covers 6
    // to 9.
    if (to < gapStart_) copyUnits(data + to + gap, data + to, gapStart_ - to);
    else if (to > gapStart_) copyUnits(data + gapStart_, data + gapStart_ + gap, to - gapStart_);
    unitsMoved_ += std::abs(to - gapStart_);
    gapStart_ = to;
}

void GapText::replace(qsizetype position, qsizetype removed, QStringView inserted) {
    if (shares_) assign(shared_);  // the first change: the text becomes its own
    position = std::clamp<qsizetype>(position, 0, size_);
    removed = std::clamp<qsizetype>(removed, 0, size_ - position);
    // The gap goes to the end of the removed stretch or to its start, whichever is nearer; the stretch joins it.
    if (gapStart_ >= position + removed) {
        moveGap(position + removed);
        gapStart_ = position;
    } else {
        moveGap(position);
    }
    // A smaller size widens the gap over the removed units without touching them. Removing 2 at 4
    // from 10 units with the gap at the end moves 4 units, then leaves size 8 and the gap at 4.
    size_ -= removed;
    if (gapLength() < inserted.size()) {
        const qsizetype capacity = size_ + inserted.size() + roomFor(size_ + inserted.size());
        std::unique_ptr<char16_t[]> grown(new char16_t[std::size_t(capacity)]);
        copyUnits(grown.get(), data_.get(), gapStart_);
        const qsizetype tail = size_ - gapStart_;
        // Units after the gap are found by counting in the gap's length, so they must end exactly
        // at the end of the larger buffer.
        copyUnits(grown.get() + capacity - tail, data_.get() + capacity_ - tail, tail);
        data_ = std::move(grown);
        capacity_ = capacity;
    }
    copyUnits(data_.get() + gapStart_, reinterpret_cast<const char16_t*>(inserted.utf16()), inserted.size());
    gapStart_ += inserted.size();
    size_ += inserted.size();
}

QStringView GapText::slice(qsizetype from, qsizetype to) const {
    from = std::clamp<qsizetype>(from, 0, size_);
    to = std::clamp<qsizetype>(to, from, size_);
    if (shares_) return QStringView(shared_).sliced(from, to - from);
    // Only a gap strictly inside the stretch has to move, and it goes to the nearer end: for 90 to
    // 400 with the gap at 100 it moves 10 units, not 300.
    if (from < gapStart_ && gapStart_ < to) moveGap(gapStart_ - from <= to - gapStart_ ? from : to);
    const qsizetype start = from < gapStart_ ? from : from + gapLength();
    return QStringView(data_.get() + start, to - from);
}

void GapText::copyRange(char16_t* out, qsizetype from, qsizetype to) const {
    if (shares_) {
        copyUnits(out, reinterpret_cast<const char16_t*>(shared_.utf16()) + from, to - from);
        return;
    }
    // Unlike slice(), this leaves the gap in place and does not clamp its range. For 3 to 9 with
    // the gap at 5, 2 units come from before it and 4 from behind it; a range wholly on one side
    // makes the other copy empty.
    const qsizetype beforeGap = std::clamp<qsizetype>(gapStart_ - from, 0, to - from);
    copyUnits(out, data_.get() + from, beforeGap);
    copyUnits(out + beforeGap, data_.get() + from + beforeGap + gapLength(), to - from - beforeGap);
}

void GapText::copyTo(QString& out) const {
    if (shares_) {
        out = shared_;
        return;
    }
    if (out.isDetached() && out.capacity() >= size_) {
        out.resize(size_);
    } else {
        out = QString();  // a shared buffer stays with its other holders, uncopied
        out.reserve(size_ + roomFor(size_));  // room to be filled again after the next few keys
        out.resize(size_);
    }
    copyRange(reinterpret_cast<char16_t*>(out.data()), 0, size_);
}

void GapText::refresh(QString& out, qsizetype sameStart, qsizetype sameEnd) const {
    const qsizetype oldSize = out.size();
    // The kept ends may overlap, as when "aa" becomes "aaa" with 2 units the same at both ends;
    // there is then no middle to write, and the whole text is copied.
    if (!out.isDetached() || out.capacity() < size_ || sameStart + sameEnd > std::min(oldSize, size_)) {
        copyTo(out);
        return;
    }
    // What follows the changed middle moves to where it now stands, then the middle is written.
    if (size_ > oldSize) out.resize(size_);
    char16_t* units = reinterpret_cast<char16_t*>(out.data());
    copyUnits(units + size_ - sameEnd, units + oldSize - sameEnd, sameEnd);
    // A shorter text is cut only after its end has moved down, as cutting first would lose those
    // units; a longer one had to grow before the move.
    if (size_ < oldSize) {
        out.truncate(size_);
        units = reinterpret_cast<char16_t*>(out.data());
    }
    copyRange(units + sameStart, sameStart, size_ - sameEnd);
}

}  // namespace ombrel
