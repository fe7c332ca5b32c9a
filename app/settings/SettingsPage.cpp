/*
 * Stacks sections in one column: addSection appends an optional header and a rounded panel, and
 * hands the panel's form to the caller to fill. Colours are read from the theme as a section is
 * built, so a page keeps them until it is built anew.
 */
#include "app/settings/SettingsPage.h"

#include "app/settings/SettingsWidgets.h"

#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace ombrel {

SettingsPage::SettingsPage(QWidget* parent) : QWidget(parent) {
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(20, 16, 20, 20);
    column_->setSpacing(6);
}

QFormLayout* SettingsPage::addSection(const QString& header) {
    // The gap separates a section from the one before it; the first has none.
    if (column_->count() > 0) column_->addSpacing(10);
    if (!header.isEmpty()) {
        auto* label = makeLabel(header, 11, Theme::TextLevel::secondary, QFont::DemiBold, this);
        label->setContentsMargins(4, 0, 0, 0);
        column_->addWidget(label);
    }
    const QColor primary = Theme::textLevel(Theme::TextLevel::primary);
    auto* panel = new RoundedPanel(Theme::withAlpha(primary, 0.03), Theme::withAlpha(primary, 0.10), 8, this);
    auto* form = new QFormLayout(panel);
    form->setContentsMargins(12, 10, 12, 10);
    form->setHorizontalSpacing(12);
    form->setVerticalSpacing(8);
    form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setRowWrapPolicy(QFormLayout::DontWrapRows);
    column_->addWidget(panel);
    return form;
}

}  // namespace ombrel
