// Owns the Ask panel: registers the "askOmbrel" global shortcut (whose key-up, and `ombrel --ask`, toggle the
// panel), builds the panel on its first show and keeps it, places it on the screen under the pointer, and follows
// the content's height. Main thread only; created once at start-up.
#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>

#include <memory>

class QPropertyAnimation;

namespace ombrel {

class AskOmbrelModel;
class AskOmbrelPanel;
class AskOmbrelView;
class GlobalShortcuts;

class AskOmbrelManager final : public QObject {
    Q_OBJECT
public:
    static constexpr int kAnimationMs = 150;

    // `shortcuts` may be null (no global shortcut layer); the model stays the caller's.
    AskOmbrelManager(AskOmbrelModel& model, GlobalShortcuts* shortcuts, QObject* parent = nullptr);
    ~AskOmbrelManager() override;

    void togglePanel();
    void showPanel();
    void hidePanel();
    // The content's height, clamped to 80...540; x, the width and the top edge stay.
    void resizePanel(double height);

    // Where a panel `height` high goes on a screen whose available area is `available`: centred across,
    // its middle 28 % of the height below the top.
    static QPoint placement(const QRect& available, int height);
    static int clampedHeight(double height);

    AskOmbrelPanel* panel() const { return panel_.get(); }
    AskOmbrelView* view() const { return view_; }
    AskOmbrelModel& model() const { return model_; }

signals:
    // The panel was put away with the keyboard, which goes back to the app window it was opened over (the main
    // window's shown note, the composition root decides).
    void keyboardReturned();

private:
    void makePanel();
    void updateBadge();

    AskOmbrelModel& model_;
    QPointer<GlobalShortcuts> shortcuts_;
    std::unique_ptr<AskOmbrelPanel> panel_;
    AskOmbrelView* view_ = nullptr;
    QPropertyAnimation* animation_ = nullptr;
    QPointer<QWidget> openedOver_;  // the app window active when the panel was shown; none: another app's
};

}  // namespace ombrel
