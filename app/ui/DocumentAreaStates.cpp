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

OutlineState::OutlineState(BackgroundWork& background, std::shared_ptr<Preferences> preferences, Parser parser)
    : StoredVisibility(std::move(preferences), QStringLiteral("outlineVisible")),
      background_(background),
      parser_(std::move(parser)) {
    parseTimer_.setSingleShot(true);
    parseTimer_.setInterval(kParseDelayMs);
    connect(&parseTimer_, &QTimer::timeout, this, &OutlineState::startParse);
}

void OutlineState::scheduleParse(const QString& text) {
    pendingText_ = text;
    parseTimer_.start();
}

void OutlineState::startParse() {
    const quint64 sequence = ++scheduled_;
    background_.run(
        this, [parser = parser_, text = std::exchange(pendingText_, QString())] { return parser(text); },
        [this, sequence](QList<HeadingItem> headings) { publish(sequence, std::move(headings)); });
}

void OutlineState::publish(quint64 sequence, QList<HeadingItem> headings) {
    // A slow parse of an older text must not replace the outline of a newer one.
    if (sequence < published_) return;
    published_ = sequence;
    headings_ = std::move(headings);
    emit headingsChanged();
}

void OutlineState::choose(const HeadingItem& heading) const {
    if (scrollToRange) scrollToRange(heading.range);
    if (scrollToPreviewAnchor) scrollToPreviewAnchor(heading.previewAnchor);
}

QList<HeadingItem> OutlineState::parseHeadingItems(const QString& text) {
    const std::u16string_view view(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size()));
    QList<HeadingItem> items;
    for (const OutlineHeading& h : parseHeadings(view)) {
        items.append({QUuid::createUuid(), h.level, toQString(h.title), {h.location, h.length},
                      {h.start.line, h.start.column, h.end.line, h.end.column, 0}});
    }
    return items;
}

}  // namespace ombrel
