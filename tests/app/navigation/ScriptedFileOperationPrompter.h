// Answers the sidebar's questions from a script: the text left in the name field (none: Cancel) and the answer
// to the trash question. Asking with an empty script fails the test and answers Cancel.
#pragma once

#include "app/navigation/FileOperationPrompter.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <deque>

namespace ombrel::test {

class ScriptedFileOperationPrompter final : public FileOperationPrompter {
public:
    std::deque<std::optional<QString>> fieldTexts;
    std::deque<bool> trashAnswers;
    QStringList askedMessages;  // the name prompts' message texts, in order
    QStringList presets;
    QStringList trashNames;

    bool confirmTrash(const QString& itemName) override {
        trashNames << itemName;
        if (trashAnswers.empty()) {
            ADD_FAILURE() << "unexpected trash question for " << itemName.toStdString();
            return false;
        }
        const bool answer = trashAnswers.front();
        trashAnswers.pop_front();
        return answer;
    }

protected:
    std::optional<QString> runNamePrompt(const NamePrompt& prompt, const QString& preset, qsizetype selected,
                                         const NameCheck&) override {
        askedMessages << QString::fromUtf8(prompt.message);
        presets << preset;
        if (fieldTexts.empty()) {
            ADD_FAILURE() << "unexpected name prompt " << prompt.message;
            return std::nullopt;
        }
        std::optional<QString> text = fieldTexts.front();
        fieldTexts.pop_front();
        return text;
    }
};

}  // namespace ombrel::test
