// A login item in memory for app tests: its status, and a switch that makes the system refuse registration.
#pragma once

#include "app/platform/LoginItem.h"

namespace ombrel::test {

class FakeLoginItem final : public LoginItem {
public:
    bool enabled = false;
    bool refuse = false;
    int registerCalls = 0;
    int unregisterCalls = 0;

    bool isEnabled() const override { return enabled; }
    std::optional<QString> registerItem() override {
        ++registerCalls;
        if (refuse) return QStringLiteral("Not a directory");
        enabled = true;
        return std::nullopt;
    }
    std::optional<QString> unregisterItem() override {
        ++unregisterCalls;
        if (refuse) return QStringLiteral("Permission denied");
        enabled = false;
        return std::nullopt;
    }
};

}  // namespace ombrel::test
