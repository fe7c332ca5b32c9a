// The inline AI commands as the editor gets them: the AI features' model and popover behind the editor's factory
// seam, on the app's key store and LLM endpoint.
#pragma once

#include "app/agent/KeyValidator.h"
#include "app/editor/InlineCommandModelFactory.h"

namespace ombrel {

class KeyStore;

class AiInlineCommands final : public InlineCommandModelFactory {
public:
    // `keys` must outlive the factory; `makeClient` builds the LLM client for a key.
    AiInlineCommands(KeyStore& keys, KeyValidator::ClientFactory makeClient);

    Made make(Mode mode, const QString& context, const std::optional<FilePath>& folder,
              std::function<void(const QString& result)> onApply, std::function<void()> onCancel,
              QWidget* parent) override;

private:
    KeyStore& keys_;
    KeyValidator::ClientFactory makeClient_;
};

}  // namespace ombrel
