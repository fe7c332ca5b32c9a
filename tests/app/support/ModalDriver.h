// Drives a modal dialog or a popup menu from inside its own event loop: once one is showing, an action runs on it.
#pragma once

#include <QApplication>
#include <QMenu>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace ombrel::test {

inline void whenModalShows(std::function<void(QWidget*)> action) {
    auto* poll = new QTimer(qApp);
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, action = std::move(action)] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible()) return;
        poll->stop();
        poll->deleteLater();
        action(modal);
    });
    poll->start();
}

// While it lives, hands the first popup menu that shows to `drive`, inside the loop of the menu (one opened with
// exec() holds up the call that opened it until it closes).
class WhenMenuShows {
public:
    explicit WhenMenuShows(std::function<void(QMenu&)> drive) : drive_(std::move(drive)) {
        poll_.setInterval(5);
        QObject::connect(&poll_, &QTimer::timeout, [this] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (shown_ || !menu || !menu->isVisible()) return;
            shown_ = true;
            drive_(*menu);
        });
        poll_.start();
    }
    bool shown() const { return shown_; }

private:
    std::function<void(QMenu&)> drive_;
    QTimer poll_;
    bool shown_ = false;
};

}  // namespace ombrel::test
