// The accesses the workspace started and has not stopped: the location roots, and the recent and last-open
// files outside every location that the launch restore reached. Each is stopped at most once. Main thread only.
#pragma once

#include "app/platform/AccessService.h"
#include "app/platform/FilePath.h"

#include <QSet>

#include <memory>

namespace ombrel {

class AccessLedger {
public:
    explicit AccessLedger(std::shared_ptr<AccessService> access) : access_(std::move(access)) {}
    // Stops every access still running.
    ~AccessLedger();
    AccessLedger(const AccessLedger&) = delete;
    AccessLedger& operator=(const AccessLedger&) = delete;

    const QSet<FilePath>& accessedURLs() const { return accessed_; }
    // Whether a running access covers the path: it is that path or lies below it. Exact text: a sibling "rootX"
    // or a differently cased path is not covered.
    bool isCoveredByAccess(const FilePath& path) const;
    // Starts an access and records it; false when the system refuses.
    bool start(const FilePath& path);
    // Stops the path's access when this ledger started it.
    void stop(const FilePath& path);

    AccessService& service() const { return *access_; }

private:
    std::shared_ptr<AccessService> access_;
    QSet<FilePath> accessed_;
};

}  // namespace ombrel
