// SingleInstance on a QLocalServer. A QLockFile beside the socket decides who is primary, so two launches at
// the same moment cannot both listen, and a socket left behind by a crashed primary is taken over.
#pragma once

#include "app/platform/SingleInstance.h"

#include <QLocalServer>
#include <QLockFile>

namespace ombrel {

class LocalSocketSingleInstance final : public SingleInstance {
    Q_OBJECT
public:
    explicit LocalSocketSingleInstance(QString socketPath);

    bool becomePrimary() override;
    bool sendToPrimary(const LaunchRequest& request) override;

private:
    void readRequest(class QLocalSocket* socket);

    QString socketPath_;
    QLockFile lock_;
    QLocalServer server_;
};

}  // namespace ombrel
