// The rounded box that holds the field of the find and jump-to-line bars: a symbol, the field and a short label
// after it, on the primary colour at 8 % (dark) or 4 % (light), with a thin accent border that fades in while the
// field has the keyboard focus. Main thread only.
#pragma once

#include <QFrame>
#include <QString>

class QLabel;
class QLineEdit;
class QVariantAnimation;

namespace ombrel {

class BarFieldBox final : public QFrame {
    Q_OBJECT
public:
    BarFieldBox(const QString& symbol, QLineEdit* field, QLabel* label, QWidget* parent = nullptr);

    // How strongly the focus border shows, 0 to 1.
    double focusBorder() const { return focusBorder_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QLineEdit* field_;
    QVariantAnimation* borderAnimation_;
    double focusBorder_ = 0;
};

// A symbol of the symbol table in one of the text levels, redrawn in the current appearance.
class SymbolView final : public QWidget {
    Q_OBJECT
public:
    SymbolView(const QString& symbol, int pixelSize, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
};

}  // namespace ombrel
