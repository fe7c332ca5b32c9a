// The inline AI commands as the editor gets them: the AI features' model and popover behind the editor's factory
// seam, on the app's key store and LLM endpoint. The editor registers the factory before the app object has made
// its key store, so the factory is bound later; until then a command shows the stand-in that says it is not
// available.
#pragma once

#include "app/agent/KeyValidator.h"
#include "app/editor/InlineCommandModelFactory.h"

#include <memory>

namespace ombrel {

class KeyStore;

class AiInlineCommands final : public InlineCommandModelFactory {
public:
    // `makeClient` builds the LLM client for a key.
    void bind(std::shared_ptr<KeyStore> keys, KeyValidator::ClientFactory makeClient);
    bool isBound() const { return keys_ != nullptr; }

    Made make(Mode mode, const QString& context, const std::optional<FilePath>& folder,
              std::function<void(const QString& result)> onApply, std::function<void()> onCancel,
              QWidget* parent) override;

private:
    std::shared_ptr<KeyStore> keys_;
    KeyValidator::ClientFactory makeClient_;
};

}  // namespace ombrel
