// The state objects the document area owns and shares with its panels and the menu commands. The find and
// jump-to-line states (FindState.h, JumpToLineState.h) live beside them in ui: plain state the area hands the
// editor through the view factory, so the seam names no subsystem. The backlinks state is the navigation
// panels' and reaches no view.
#pragma once

#include "app/platform/FilePath.h"
#include "app/workspace/NoteText.h"
#include "core/editing/TextRange.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ombrel {

struct KnownSameEnds;

class BackgroundWork;

class Preferences;
class VaultIndex;

// A panel whose visibility is a stored preference, read when the document area is made.
class StoredVisibility : public QObject {
    Q_OBJECT
public:
    StoredVisibility(std::shared_ptr<Preferences> preferences, QString key);
    bool isVisible() const { return visible_; }
    void setVisible(bool visible);

signals:
    void visibilityChanged();

private:
    std::shared_ptr<Preferences> preferences_;
    QString key_;
    bool visible_;
};

// Where a heading stands in the note, in the terms of the rendered page's source positions: 1-based lines and
// columns (UTF-16 units) of its first and last character. The preview scrolls by the start alone.
struct PreviewSourceAnchor {
    int startLine = 0;
    int startColumn = 0;
    int endLine = 0;
    int endColumn = 0;
    double progress = 0;  // carried along; the outline sets 0
    friend bool operator==(const PreviewSourceAnchor&, const PreviewSourceAnchor&) = default;
};

// One outline entry. Every parse gives every heading a fresh id, distinct from the others of that parse.
struct HeadingItem {
    QUuid id;
    qint64 level = 0;  // 1 to 6
    QString title;     // inline markup removed; may be empty
    editing::TextRange range;  // the whole heading in the text that was parsed, UTF-16 units
    PreviewSourceAnchor previewAnchor;
    friend bool operator==(const HeadingItem&, const HeadingItem&) = default;
};
size_t qHash(const PreviewSourceAnchor& anchor, size_t seed = 0);
size_t qHash(const HeadingItem& item, size_t seed = 0);

// The outline of the active document: its headings, found on the app's background work 0.4 s after the last
// request and published on the main thread, whether the panel is shown, and the two callbacks that move the
// editor and the preview to a chosen heading. A parse starts from the last one published, so that typing in a long
// note reads only the lines around each edit again. Main thread only.
class OutlineState final : public StoredVisibility {
    Q_OBJECT
public:
    // Turns a note's text into its headings; runs on a worker thread, so it must touch nothing shared.
    using Parser = std::function<QList<HeadingItem>(const QString& text)>;
    static constexpr int kParseDelayMs = 400;

    // The parses run on `background`, which outlives the state. Without a parser, the core's heading parse, each
    // started from the last one published.
    OutlineState(BackgroundWork& background, std::shared_ptr<Preferences> preferences, Parser parser = {});

    // The headings of the text most recently published, sorted by location.
    const QList<HeadingItem>& headings() const { return headings_; }
    // Parses `text` 0.4 s from now; a later call within that time replaces it. A parse already running goes on,
    // but its result is dropped once a parse scheduled after it has been published. `changed`, when given: where
    // `text` can differ from `before`, the text scheduled before it; the parse then compares no more than where the
    // texts since the last parse were changed.
    void scheduleParse(const QString& text, const QString& before = {},
                       const std::optional<DifferingStretch>& changed = std::nullopt);
    // A parse waits for its delay to pass.
    bool isParseScheduled() const { return parseTimer_.isActive(); }
    // The panel's choose action: the editor's callback with the range, then the preview's with the anchor; an
    // unset one is skipped. The positions are the parsed text's; each receiver clamps what no longer fits.
    void choose(const HeadingItem& heading) const;

    // Shows a heading the user picked: a range of the workspace's text, in UTF-16 units. Set by the document area
    // to the editor's; none until then.
    std::function<void(editing::TextRange range)> scrollToRange;
    // Brings the heading at that source position to the top of the rendered page. Set by the preview.
    std::function<void(const PreviewSourceAnchor& anchor)> scrollToPreviewAnchor;

    // The core's whole heading parse, in Qt terms: what the default parse publishes for any text.
    static QList<HeadingItem> parseHeadingItems(const QString& text);

signals:
    // A parse was published (also when it found the same headings, or none).
    void headingsChanged();

private:
    // What a parse found, and for the core's parse, the text it read and the core's result, which the next parse
    // starts from.
    struct Parsed;
    static std::shared_ptr<const Parsed> parsedFrom(const Parsed* previous, QString text, KnownSameEnds known);

    void startParse();
    void publish(quint64 sequence, std::shared_ptr<const Parsed> parsed);

    BackgroundWork& background_;
    Parser parser_;
    QTimer parseTimer_;
    QString pendingText_;
    // Where the latest text scheduled can differ from the one parse `from` read (of `fromSize` units), as the changes
    // told since say. Holds no text that the state and its parses do not hold anyway.
    struct Changes {
        quint64 from = 0;
        qsizetype fromSize = 0;
        QString latest;
        DifferingStretch stretch;
    };
    std::optional<Changes> changes_;
    quint64 scheduled_ = 0;  // the number of the last parse started
    quint64 published_ = 0;  // and of the last one published
    QList<HeadingItem> headings_;
    std::shared_ptr<const Parsed> parsed_;  // the last one published
};

}  // namespace ombrel
