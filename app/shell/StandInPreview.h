// The document area's preview until the real one lands: an empty page that keeps what the document area
// hands it and offers the callbacks the rendered page will call.
#pragma once

#include "app/workspace/OpenDocument.h"

#include <QSet>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace ombrel {

class StandInPreview final : public QWidget {
    Q_OBJECT
public:
    explicit StandInPreview(QWidget* parent = nullptr);

    void setMarkdown(const QString& markdown) { markdown_ = markdown; }
    void setMode(ViewMode mode) { mode_ = mode; }
    void setPositionSyncID(const QString& id) { positionSyncID_ = id; }
    void setExtraTopInset(int inset) { extraTopInset_ = inset; }
    void setWikiFileNames(QSet<QString> names) { wikiFileNames_ = std::move(names); }

    const QString& markdown() const { return markdown_; }
    int extraTopInset() const { return extraTopInset_; }
    const QSet<QString>& wikiFileNames() const { return wikiFileNames_; }
    std::optional<int> lastScrolledLine() const { return lastScrolledLine_; }

    std::function<void(int line, bool ticked)> onTaskToggle;
    std::function<void(int line)> onClickToSource;
    std::function<void(const QString& target, const std::optional<QString>& heading)> onWikiLinkClicked;
    std::function<void(const QString& tag)> onTagClicked;

private:
    QString markdown_;
    ViewMode mode_ = ViewMode::edit;
    QString positionSyncID_;
    int extraTopInset_ = 0;
    QSet<QString> wikiFileNames_;
    std::optional<int> lastScrolledLine_;
};

}  // namespace ombrel
