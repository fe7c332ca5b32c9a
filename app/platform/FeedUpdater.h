// Updater against a release feed address: "checking" opens the feed's page in the user's browser.
#pragma once

#include "app/platform/Updater.h"

#include <QUrl>

namespace ombrel {

class FeedUpdater final : public Updater {
    Q_OBJECT
public:
    explicit FeedUpdater(Preferences& preferences);

    void start() override;
    bool canCheckForUpdates() const override { return started_ && feedURL().isValid(); }
    void checkForUpdates() override;
    // Only http and https addresses count as a feed.
    QUrl feedURL() const;

private:
    Preferences& preferences_;
    bool started_ = false;
};

}  // namespace ombrel
