// One page of the settings window in the grouped form style: sections of rows on a rounded panel, each with an
// optional header above it.
#pragma once

#include <QWidget>

class QFormLayout;
class QVBoxLayout;

namespace ombrel {

class SettingsPage final : public QWidget {
public:
    explicit SettingsPage(QWidget* parent = nullptr);

    // A new section at the end; its rows go into the returned form.
    QFormLayout* addSection(const QString& header = QString());
    QVBoxLayout* column() const { return column_; }

private:
    QVBoxLayout* column_;
};

}  // namespace ombrel
