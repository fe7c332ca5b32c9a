// The seam through which the editor gets the model and the content of an inline AI command: the AI features make
// them; the shell hands the editor a factory that adapts them, so the editor never links the AI features. The
// model calls `onApply` with its finished result and `onCancel` when the user cancels, both on the main thread.
#pragma once

#include "app/platform/FilePath.h"

#include <QObject>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace ombrel {

class InlineCommandModelFactory {
public:
    enum class Mode { selection, document };

    // The model of one command and the widget that shows it (the popover's content).
    struct Made {
        std::shared_ptr<QObject> model;
        QWidget* content = nullptr;
    };

    virtual ~InlineCommandModelFactory() = default;
    // `folder` is the note's folder, none for an untitled note. `content` is made as a child of `parent`.
    virtual Made make(Mode mode, const QString& context, const std::optional<FilePath>& folder,
                      std::function<void(const QString& result)> onApply, std::function<void()> onCancel,
                      QWidget* parent) = 0;
};

}  // namespace ombrel
