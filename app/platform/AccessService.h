// Access to files and folders outside the app's own: the desktop grants it by readability alone, so starting
// access only checks that the item can be read and stopping it has nothing to release. The workspace still
// keeps its bookkeeping of started accesses, which decides whether more access is needed.
#pragma once

#include "app/platform/FilePath.h"

namespace ombrel {

class AccessService {
public:
    virtual ~AccessService() = default;
    // True when access is granted.
    virtual bool startAccessing(const FilePath& path) = 0;
    virtual void stopAccessing(const FilePath& path) = 0;
};

class ReadabilityAccessService final : public AccessService {
public:
    // Granted when the item exists and is readable (folders also searchable).
    bool startAccessing(const FilePath& path) override;
    void stopAccessing(const FilePath&) override {}
};

}  // namespace ombrel
