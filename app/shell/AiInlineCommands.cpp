/*
 * Builds a new model and the popover that shows it for each request, then hands both back
 * together; the key store and client maker kept from construction serve them all.
 */
#include "app/shell/AiInlineCommands.h"

#include "app/ai/InlineCommandModel.h"
#include "app/ai/InlineCommandPopover.h"
#include "app/platform/KeyStore.h"

namespace ombrel {

AiInlineCommands::AiInlineCommands(KeyStore& keys, KeyValidator::ClientFactory makeClient)
    : keys_(keys), makeClient_(std::move(makeClient)) {}

AiInlineCommands::Made AiInlineCommands::make(Mode mode, const QString& context, const std::optional<FilePath>& folder,
                                              std::function<void(const QString&)> onApply,
                                              std::function<void()> onCancel, QWidget* parent) {
    // `makeClient_` is passed without a move, since later calls need it again; the two callbacks
    // serve this one model and are moved in.
    auto model = std::make_shared<InlineCommandModel>(
        mode == Mode::document ? CommandMode::document : CommandMode::selection, context,
        folder ? std::optional<QString>(folder->path()) : std::nullopt, keys_, makeClient_, std::move(onApply),
        std::move(onCancel));
    // The popover is handed `*model`, not the shared pointer, so the returned pair carries the
    // ownership.
    auto* content = new InlineCommandPopover(*model, parent);
    return {model, content};
}

}  // namespace ombrel
