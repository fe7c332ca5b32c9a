// What the sidebar's file operations ask the user: a name (New File, New Folder, Rename) and whether to move an
// item to the Trash. The production prompter shows app-modal dialogs; tests script the answers.
#pragma once

#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace ombrel {

struct NamePrompt {
    const char* message;
    const char* informativeText;
    const char* button;  // the button that goes on; the other is "Cancel"
};

class FileOperationPrompter {
public:
    static constexpr NamePrompt kNewFile{"New File", "Enter a name for the new file:", "Create"};
    static constexpr NamePrompt kNewFolder{"New Folder", "Enter a name for the new folder:", "Create"};
    static constexpr NamePrompt kRename{"Rename", "Enter a new name:", "Rename"};
    static constexpr const char* kTrashMessage = "Move to Trash?";
    static constexpr const char* kTrashButton = "Move to Trash";

    // Why a name (without the spaces and tabs around it) cannot be taken, or none when it can.
    using NameCheck = std::function<std::optional<QString>(const QString& name)>;

    virtual ~FileOperationPrompter() = default;

    // The name typed into a field preset with `preset`, of which the first `selected` characters are selected
    // (all of it when negative), without the spaces and tabs around it (line breaks stay); none when the user
    // cancelled or nothing is left. A name `check` refuses is never given: the prompt says why and stays open.
    std::optional<QString> askName(const NamePrompt& prompt, const QString& preset, qsizetype selected = -1,
                                   const NameCheck& check = {});
    // Whether the user chose "Move to Trash" for the item named `itemName` (its last path component).
    virtual bool confirmTrash(const QString& itemName) = 0;

    // The question's informative text for that item, as the user reads it.
    static QString trashInformativeText(const QString& itemName);
    // Leading and trailing spaces and tabs removed, nothing else.
    static QString trimSpacesAndTabs(const QString& text);

protected:
    // The field's text when the user chose the prompt's button, none on any other answer. While `check` refuses
    // the trimmed text, the prompt shows why and its button does not go on.
    virtual std::optional<QString> runNamePrompt(const NamePrompt& prompt, const QString& preset, qsizetype selected,
                                                 const NameCheck& check) = 0;
};

// App-modal dialogs over `parent`'s window.
class DialogFileOperationPrompter final : public FileOperationPrompter {
public:
    static constexpr int kFieldWidth = 260;
    static constexpr int kFieldHeight = 24;

    explicit DialogFileOperationPrompter(QWidget* parent = nullptr) : parent_(parent) {}
    bool confirmTrash(const QString& itemName) override;

protected:
    std::optional<QString> runNamePrompt(const NamePrompt& prompt, const QString& preset, qsizetype selected,
                                         const NameCheck& check) override;

private:
    QWidget* parent_;
};

}  // namespace ombrel
