// A preview and outline column for tests that look at the document area without the real ones: each says plainly
// what it stands for. The preview keeps what the document area hands it, so the wiring can be seen at work.
#pragma once

#include "app/ui/DocumentViewFactory.h"

#include <QSet>
#include <QString>

#include <optional>

namespace ombrel {

class StandInPreview final : public DocumentPreview {
    Q_OBJECT
public:
    static constexpr const char* kMessage =
        "The preview is not available yet: the rendered note will be shown here. Switch to Edit to write.";

    explicit StandInPreview(QWidget* parent = nullptr);

    void setMarkdown(const QString& markdown) override { markdown_ = markdown; }
    void setMode(ViewMode mode) override { mode_ = mode; }
    void setPositionSyncID(const QString& id) override { positionSyncID_ = id; }
    void setExtraTopInset(int inset) override;
    void setWikiFileNames(QSet<QString> names) override { wikiFileNames_ = std::move(names); }
    void scrollToLine(int line) override { lastScrolledLine_ = line; }

    const QString& markdown() const { return markdown_; }
    int extraTopInset() const { return extraTopInset_; }
    const QSet<QString>& wikiFileNames() const { return wikiFileNames_; }
    std::optional<int> lastScrolledLine() const { return lastScrolledLine_; }

private:
    QString markdown_;
    ViewMode mode_ = ViewMode::edit;
    QString positionSyncID_;
    int extraTopInset_ = 0;
    QSet<QString> wikiFileNames_;
    std::optional<int> lastScrolledLine_;
};

class StandInOutlinePanel final : public DocumentOutlinePanel {
    Q_OBJECT
public:
    static constexpr const char* kMessage = "The outline is not available yet: the note's headings will be listed here.";

    explicit StandInOutlinePanel(QWidget* parent = nullptr);
    // The column's ideal width.
    QSize sizeHint() const override { return {200, DocumentOutlinePanel::sizeHint().height()}; }
};

}  // namespace ombrel
