// One chevron of the find bar: a 24 x 24 symbol button whose hover fill fades in and out. Disabled, it draws in
// the faintest text level and shows no hover. Main thread only.
#pragma once

#include <QAbstractButton>

class QVariantAnimation;

namespace ombrel {

class FindNavButton final : public QAbstractButton {
    Q_OBJECT
public:
    FindNavButton(const QString& symbol, QWidget* parent = nullptr);

    QSize sizeHint() const override { return {24, 24}; }
    // How far the hover fill has faded in, 0 to 1.
    double hoverProgress() const { return hover_; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void animateHover(bool hovered);

    QString symbol_;
    QVariantAnimation* animation_;
    bool hovered_ = false;
    double hover_ = 0;
};

}  // namespace ombrel
