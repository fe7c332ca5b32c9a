// The inline AI commands until the AI features land: the popover opens where the command will, and says what will
// be there; nothing is ever applied.
#pragma once

#include "app/editor/InlineCommandModelFactory.h"

namespace ombrel {

class StandInInlineCommands final : public InlineCommandModelFactory {
public:
    static constexpr const char* kTitle = "Ask Ombrel";
    static constexpr const char* kDescription =
        "Inline AI commands are not available yet: here you will ask for a rewrite of the selection or of the note.";

    Made make(Mode mode, const QString& context, const std::optional<FilePath>& folder,
              std::function<void(const QString& result)> onApply, std::function<void()> onCancel,
              QWidget* parent) override;
};

}  // namespace ombrel
