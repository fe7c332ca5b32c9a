// A pane that names what a test stands in for.
#pragma once

#include <QWidget>

namespace ombrel {

class PlaceholderPane final : public QWidget {
    Q_OBJECT
public:
    PlaceholderPane(const QString& title, const QString& description, QWidget* parent = nullptr);
};

}  // namespace ombrel
