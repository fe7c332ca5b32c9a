/*
 * Answers each request with the same placeholder pane, owned by the given parent. The arguments
 * and both callbacks go unused, and the first member of the result is null.
 */
#include "app/shell/StandInInlineCommands.h"

#include "app/shell/PlaceholderPane.h"

namespace ombrel {

StandInInlineCommands::Made StandInInlineCommands::make(Mode, const QString&, const std::optional<FilePath>&,
                                                        std::function<void(const QString&)>, std::function<void()>,
                                                        QWidget* parent) {
    auto* pane = new PlaceholderPane(QString::fromUtf8(kTitle), QString::fromUtf8(kDescription), parent);
    pane->setObjectName(QStringLiteral("inlineCommandStandIn"));
    return {nullptr, pane};
}

}  // namespace ombrel
