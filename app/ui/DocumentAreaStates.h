// The state objects the document area owns and shares with its panels and the menu commands (the find and
// jump-to-line states are the editor's). The outline and the backlinks panel belong to later subsystems; until
// they land these hold only what the document area and the editor read and write.
#pragma once

#include "app/platform/FilePath.h"
#include "core/editing/TextRange.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ombrel {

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

// Where a heading starts and ends in the renderer's data-sourcepos terms (1-based lines and columns): how the
// preview finds it in the page. The preview reads only the start; `progress` is carried along.
struct PreviewSourceAnchor {
    int startLine = 0;
    int startColumn = 0;
    int endLine = 0;
    int endColumn = 0;
    double progress = 0;
    friend bool operator==(const PreviewSourceAnchor&, const PreviewSourceAnchor&) = default;
};

class OutlineState final : public StoredVisibility {
    Q_OBJECT
public:
    explicit OutlineState(std::shared_ptr<Preferences> preferences)
        : StoredVisibility(std::move(preferences), QStringLiteral("outlineVisible")) {}
    // The outline parses the headings of the text (debounced by its owner).
    void scheduleParse(const QString& text) { lastParsedText = text; }
    QString lastParsedText;
    // Shows a heading the user picked: a range of the workspace's text, in UTF-16 units. Set by the document area
    // to the editor's; none until then.
    std::function<void(editing::TextRange range)> scrollToRange;
    // Shows the same heading in the preview. Set by the preview when it is made; none until then.
    std::function<void(const PreviewSourceAnchor& anchor)> scrollToPreviewAnchor;
};

// One backlink or unlinked mention of the shown note.
struct Backlink {
    QUuid id;
    QString sourcePath;  // vault-relative
    int lineNumber = 0;  // 1-based
    QString vaultRootURL;
};

class BacklinksState final : public StoredVisibility {
    Q_OBJECT
public:
    explicit BacklinksState(std::shared_ptr<Preferences> preferences)
        : StoredVisibility(std::move(preferences), QStringLiteral("backlinksVisible")) {}
    // Recomputes the lists for the shown note (debounced by its owner).
    void update(const std::optional<FilePath>& file, std::vector<std::shared_ptr<VaultIndex>> vaults);

    QString currentFilename;
    QString currentLinkTarget;
    QList<Backlink> unlinkedMentions;
    std::optional<FilePath> lastUpdatedFile;
    int updates = 0;
};

}  // namespace ombrel
