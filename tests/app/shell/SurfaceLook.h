// How a surface looks in a grab of its own, told without reading any font: its most common colour is its
// background, and the pixels whose lightness stands 0.3 or more from it are what it shows on it.
#pragma once

#include <QColor>
#include <QHash>
#include <QImage>
#include <QWidget>

#include <cstdlib>
#include <optional>

namespace ombrel::test {

struct Look {
    QColor background;   // the most common colour
    int standingOut = 0;  // pixels whose lightness differs from it by 0.3 or more
};

inline Look lookOf(QWidget& widget) {
    const QImage image = widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) ++counts[line[x]];
    }
    Look look;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            look.background = QColor(it.key());
        }
    }
    const double base = look.background.lightnessF();
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (std::abs(QColor(it.key()).lightnessF() - base) >= 0.3) look.standingOut += it.value();
    }
    return look;
}

inline bool near(const QColor& a, const QColor& b, int tolerance = 3) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// The most strongly teal pixel (green farthest above red), where accent text or an accent fill is drawn at full
// strength: blending it into any grey or white background only lessens the difference. None when nothing is teal.
inline std::optional<QColor> strongestAccent(QWidget& widget) {
    const QImage image = widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
    std::optional<QColor> strongest;
    int most = 40;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel(line[x]);
            if (pixel.green() - pixel.red() > most) {
                most = pixel.green() - pixel.red();
                strongest = pixel;
            }
        }
    }
    return strongest;
}

}  // namespace ombrel::test
