// Whether the desktop asks for a dark appearance: the freedesktop portal's "color-scheme" setting, else the
// lightness of the platform palette's window colour.
#pragma once

#include <QObject>

#include <memory>

namespace ombrel {

class ColorSchemeDetector : public QObject {
    Q_OBJECT
public:
    // The desktop's implementation.
    static std::unique_ptr<ColorSchemeDetector> create();

    virtual bool systemPrefersDark() const = 0;

signals:
    void changed();
};

}  // namespace ombrel
