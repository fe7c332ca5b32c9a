// The Ask panel's window: frameless, floating over other apps' windows, a rounded rectangle painted on a
// translucent background. It takes typing, so it is activated when shown. Escape hides it; it is never closed.
#pragma once

#include <QWidget>

namespace ombrel {

class AskOmbrelPanel final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 640;
    static constexpr int kMinHeight = 80;
    static constexpr int kMaxHeight = 540;
    static constexpr int kCornerRadius = 12;

    AskOmbrelPanel();

    // Hides the panel; when it had the keyboard, announces that it let it go.
    void dismiss();

signals:
    // The panel was hidden while it had the keyboard (Escape, a close, the shortcut again).
    void keyboardReleased();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
};

}  // namespace ombrel
