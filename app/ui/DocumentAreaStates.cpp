#include "app/ui/DocumentAreaStates.h"

#include "app/platform/CoreConversions.h"
#include "app/platform/Preferences.h"
#include "core/parse/OutlineHeadings.h"

#include "app/platform/BackgroundWork.h"

#include <QHashFunctions>

#include <string_view>
#include <utility>

namespace ombrel {

StoredVisibility::StoredVisibility(std::shared_ptr<Preferences> preferences, QString key)
    : preferences_(std::move(preferences)), key_(std::move(key)), visible_(preferences_->boolValue(key_)) {}

void StoredVisibility::setVisible(bool visible) {
    if (visible_ == visible) return;
    visible_ = visible;
    preferences_->setBool(key_, visible);
    emit visibilityChanged();
}

size_t qHash(const PreviewSourceAnchor& a, size_t seed) {
    return qHashMulti(seed, a.startLine, a.startColumn, a.endLine, a.endColumn, a.progress);
}

size_t qHash(const HeadingItem& h, size_t seed) {
    return qHashMulti(seed, h.id, h.level, h.title, h.range.location, h.range.length, h.previewAnchor);
}

namespace {

// A heading's id: the parse's one random id with the heading's index mixed into its first field, which leaves the
// version and variant bits alone. Distinct within the parse and new at every parse, for one draw from the system's
// random source per parse rather than one per heading.
QUuid headingId(const QUuid& parseId, qsizetype index) {
    QUuid id = parseId;
    id.data1 ^= static_cast<uint>(index);
    return id;
}

// The core's headings as items. `previous`: the items of the parse `parse` was made from, whose titles the headings
// it kept take over.
QList<HeadingItem> headingItems(const OutlineParse& parse, const QList<HeadingItem>* previous) {
    const QUuid parseId = QUuid::createUuid();
    const auto count = static_cast<qsizetype>(parse.headings.size());
    const auto keptBefore = previous ? static_cast<qsizetype>(parse.keptBefore) : 0;
    const auto keptAfter = previous ? static_cast<qsizetype>(parse.keptAfter) : 0;
    QList<HeadingItem> items;
    items.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        const OutlineHeading& h = parse.headings[static_cast<size_t>(i)];
        QString title = i < keptBefore            ? previous->at(i).title
                        : i >= count - keptAfter ? previous->at(previous->size() - (count - i)).title
                                                 : toQString(h.title);
        items.append({headingId(parseId, i), h.level, std::move(title), {h.location, h.length},
                      {h.start.line, h.start.column, h.end.line, h.end.column, 0}});
    }
    return items;
}

}  // namespace

struct OutlineState::Parsed {
    QString text;  // empty, with an empty result, when a given parser made the items
    OutlineParse core;
    QList<HeadingItem> items;
};

OutlineState::OutlineState(BackgroundWork& background, std::shared_ptr<Preferences> preferences, Parser parser)
    : StoredVisibility(std::move(preferences), QStringLiteral("outlineVisible")),
      background_(background),
      parser_(std::move(parser)) {
    parseTimer_.setSingleShot(true);
    parseTimer_.setInterval(kParseDelayMs);
    connect(&parseTimer_, &QTimer::timeout, this, &OutlineState::startParse);
}

void OutlineState::scheduleParse(const QString& text, const QString& before,
                                 const std::optional<DifferingStretch>& changed) {
    if (changed && changes_ && changes_->latest.isSharedWith(before)) {
        changes_->stretch = chainedStretch(changes_->stretch, before.size(), *changed);
        changes_->latest = text;
    } else {
        changes_.reset();
    }
    pendingText_ = text;
    parseTimer_.start();
}

void OutlineState::startParse() {
    const quint64 sequence = ++scheduled_;
    // The ends the text shares with the one the parse starts from, when the changes since that one tell them.
    KnownSameEnds known;
    if (changes_ && parsed_ && changes_->from == published_ && changes_->latest.isSharedWith(pendingText_)) {
        const DifferingStretch& stretch = changes_->stretch;
        const qsizetype sameEnd = changes_->fromSize - stretch.endA;
        if (stretch.start >= 0 && stretch.start <= stretch.endA && stretch.start <= stretch.endB && sameEnd >= 0 &&
            sameEnd == pendingText_.size() - stretch.endB)
            known = {std::size_t(stretch.start), std::size_t(sameEnd)};
    }
    // The changes scheduled next are told from the text this parse reads.
    const qsizetype size = pendingText_.size();
    changes_ = Changes{sequence, size, pendingText_, {size, size, size}};
    background_.run(
        this,
        [parser = parser_, previous = parsed_, text = std::exchange(pendingText_, QString()), known]() mutable {
            if (parser) return std::make_shared<const Parsed>(Parsed{{}, {}, parser(text)});
            return parsedFrom(previous.get(), std::move(text), known);
        },
        [this, sequence](std::shared_ptr<const Parsed> parsed) { publish(sequence, std::move(parsed)); });
}

std::shared_ptr<const OutlineState::Parsed> OutlineState::parsedFrom(const Parsed* previous, QString text,
                                                                     KnownSameEnds known) {
    auto parsed = std::make_shared<Parsed>();
    parsed->core = previous ? reparseOutline(toU16View(previous->text), previous->core, toU16View(text), known)
                            : parseOutline(toU16View(text));
    parsed->items = headingItems(parsed->core, previous ? &previous->items : nullptr);
    parsed->text = std::move(text);
    return parsed;
}

void OutlineState::publish(quint64 sequence, std::shared_ptr<const Parsed> parsed) {
    // A slow parse of an older text must not replace the outline of a newer one, nor be the next parse's start.
    if (sequence < published_) return;
    published_ = sequence;
    headings_ = parsed->items;
    // The parse before holds a long note's text and headings: let go of them off the main thread.
    if (auto before = std::exchange(parsed_, std::move(parsed)); before && before.use_count() == 1)
        background_.run([before = std::move(before)]() mutable { before.reset(); });
    emit headingsChanged();
}

void OutlineState::choose(const HeadingItem& heading) const {
    if (scrollToRange) scrollToRange(heading.range);
    if (scrollToPreviewAnchor) scrollToPreviewAnchor(heading.previewAnchor);
}

QList<HeadingItem> OutlineState::parseHeadingItems(const QString& text) {
    return headingItems(parseOutline(toU16View(text)), nullptr);
}

}  // namespace ombrel
