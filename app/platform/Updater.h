// The software updater: Debian installs come through apt, so it only points the user at a release feed, and
// only when a feed address is set (preference "SUFeedURL"). "Check for Updates…" is disabled without one.
#pragma once

#include <QObject>

#include <memory>

namespace ombrel {

class Preferences;

class Updater : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kFeedURLKey = "SUFeedURL";

    // The desktop's implementation, reading the feed address from `preferences`.
    static std::unique_ptr<Updater> create(Preferences& preferences);

    virtual void start() = 0;
    virtual bool canCheckForUpdates() const = 0;
    virtual void checkForUpdates() = 0;

signals:
    void canCheckForUpdatesChanged();
};

}  // namespace ombrel
