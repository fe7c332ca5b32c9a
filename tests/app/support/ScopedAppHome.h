// A private HOME for one app test, with XDG_CONFIG_HOME and XDG_DATA_HOME inside it, so neither the
// preferences file nor Qt's own folders touch the user's.
#pragma once

#include "tests/support/TempDir.h"

#include <optional>
#include <string>

namespace ombrel::test {

class ScopedAppHome {
public:
    ScopedAppHome();
    ~ScopedAppHome();
    ScopedAppHome(const ScopedAppHome&) = delete;
    ScopedAppHome& operator=(const ScopedAppHome&) = delete;

    const std::string& path() const { return home_.path(); }
    std::string configHome() const { return home_.path() + "/.config"; }

private:
    // Captured before home_ exists, because ScopedHome clears XDG_DATA_HOME.
    std::optional<std::string> oldConfigHome_;
    std::optional<std::string> oldDataHome_;
    ScopedHome home_;
};

}  // namespace ombrel::test
