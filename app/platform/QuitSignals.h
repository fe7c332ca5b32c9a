// SIGTERM, SIGINT and SIGHUP (a logout or shut-down, Ctrl+C in the terminal, the terminal closed) as a Qt signal
// on the main thread's event loop, so that they end the app through its own quit instead of cutting it off. The
// handler only writes the signal's number into a pipe (all it may do there); a thread of its own reads it and
// hands the first signal to the main thread's event loop, nested loops of open dialogs included. A second one
// ends the process at once, whatever the quit waits on, as a second Ctrl+C does in a terminal: the log's last
// lines are written first.
#pragma once

#include <QObject>

namespace ombrel {

class QuitSignals final : public QObject {
    Q_OBJECT
public:
    // Takes the three signals over for the rest of the process: the first that comes is handed on (a first one
    // that comes after this object is gone ends nothing), and any signal after it ends the process with that
    // signal. Needs the application object.
    explicit QuitSignals(QObject* parent = nullptr);
    ~QuitSignals() override;

signals:
    // Once, for the first signal delivered.
    void received(int signal);
};

}  // namespace ombrel
