// A pane or window whose real content comes with a later part of the app: it names what will be there.
#pragma once

#include <QWidget>

namespace ombrel {

class PlaceholderPane final : public QWidget {
    Q_OBJECT
public:
    PlaceholderPane(const QString& title, const QString& description, QWidget* parent = nullptr);
};

}  // namespace ombrel
