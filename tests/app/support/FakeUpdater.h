// An updater the test switches: whether a check is possible, and how many checks were asked for.
#pragma once

#include "app/platform/Updater.h"

namespace ombrel::test {

class FakeUpdater final : public Updater {
public:
    void start() override {}
    bool canCheckForUpdates() const override { return canCheck; }
    void checkForUpdates() override { ++checks; }
    void setCanCheck(bool value) {
        canCheck = value;
        emit canCheckForUpdatesChanged();
    }
    bool canCheck = false;
    int checks = 0;
};

}  // namespace ombrel::test
