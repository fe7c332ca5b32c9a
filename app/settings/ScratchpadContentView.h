// The scratchpad window: a floating top-level window that stays above the others, with the desktop's own title
// bar, holding the scratchpad's editor over the theme's background at 88 % opacity (opaque where the desktop has
// no compositor). Closing it, whoever does, tells its owner.
#pragma once

#include <QWidget>

#include <functional>

namespace ombrel {

class ScratchpadEditorView;

class ScratchpadContentView final : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kTitle = "Scratchpad";
    static constexpr int kWidth = 400;
    static constexpr int kHeight = 360;
    static constexpr int kMinimumWidth = 300;
    static constexpr int kMinimumHeight = 200;
    static constexpr double kBackgroundAlpha = 0.88;

    // Takes `editor` as its only content.
    explicit ScratchpadContentView(ScratchpadEditorView* editor);

    ScratchpadEditorView* editor() const { return editor_; }
    std::function<void()> onClose;

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    ScratchpadEditorView* editor_;
};

}  // namespace ombrel
