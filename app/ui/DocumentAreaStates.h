// The state objects the document area owns and shares with its panels and the menu commands (the find and
// jump-to-line states are the editor's, the backlinks state is the navigation panels'). The outline belongs to a
// later subsystem; until it lands this holds only what the document area and the editor read and write.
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
};

}  // namespace ombrel
