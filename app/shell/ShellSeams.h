// What the shell hands to, or asks of, subsystems that come later: the edit approval queue (the editor) and
// the quick switcher (the navigation panels). Each has a stand-in here until its owner lands.
#pragma once

#include <QString>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

namespace ombrel {

class VaultIndex;

// The queue that polls every vault for pending edit proposals.
class EditQueueFeedTarget {
public:
    virtual ~EditQueueFeedTarget() = default;
    virtual void setVaults(std::vector<std::shared_ptr<VaultIndex>> vaults) = 0;
    virtual void startPolling() = 0;
    virtual void refresh() = 0;
};

// Keeps the vaults it is fed; the editor's approval queue takes its place.
class PendingEditQueueStandIn final : public EditQueueFeedTarget {
public:
    void setVaults(std::vector<std::shared_ptr<VaultIndex>> vaults) override { vaults_ = std::move(vaults); }
    void startPolling() override {}
    void refresh() override {}

private:
    std::vector<std::shared_ptr<VaultIndex>> vaults_;
};

class QuickSwitcher {
public:
    virtual ~QuickSwitcher() = default;
    virtual bool isVisible() const = 0;
    virtual void hide() = 0;
    // `exactTag`: show only notes carrying that tag; none: names containing the query.
    virtual void show(const QString& query, const std::optional<QString>& exactTag) = 0;

    // Hides a visible switcher, else shows it empty in the contains mode.
    void toggle() {
        if (isVisible()) hide();
        else show(QString(), std::nullopt);
    }
};

// A small floating panel that says what the quick switcher will do.
class QuickSwitcherStandIn final : public QuickSwitcher {
public:
    bool isVisible() const override { return panel_ && panel_->isVisible(); }
    void hide() override;
    void show(const QString& query, const std::optional<QString>& exactTag) override;
    QWidget* panel() const { return panel_.get(); }

private:
    std::unique_ptr<QWidget> panel_;
};

}  // namespace ombrel
