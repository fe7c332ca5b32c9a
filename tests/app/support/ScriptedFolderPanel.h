// Folder panels for tests: each call takes the next scripted answer (none = the user cancelled) and records the
// request it was shown with.
#pragma once

#include "app/platform/FolderPanel.h"

#include <QList>

#include <memory>

namespace ombrel::test {

class ScriptedFolderPanel final : public FolderPanel {
public:
    QList<std::optional<QString>> answers;
    QList<Request> requests;
    int fileRequests = 0;

    std::optional<FilePath> chooseFolder(const Request& request) override {
        requests << request;
        return next();
    }
    std::optional<FilePath> chooseMarkdownFile() override {
        ++fileRequests;
        return next();
    }

private:
    std::optional<FilePath> next() {
        if (answers.isEmpty()) return std::nullopt;
        const std::optional<QString> answer = answers.takeFirst();
        if (!answer) return std::nullopt;
        return FilePath::fromPath(*answer);
    }
};

// Hands one scripted panel to each caller, which owns one panel per use.
class ForwardingFolderPanel final : public FolderPanel {
public:
    explicit ForwardingFolderPanel(std::shared_ptr<ScriptedFolderPanel> panel) : panel_(std::move(panel)) {}
    std::optional<FilePath> chooseFolder(const Request& request) override { return panel_->chooseFolder(request); }
    std::optional<FilePath> chooseMarkdownFile() override { return panel_->chooseMarkdownFile(); }

private:
    std::shared_ptr<ScriptedFolderPanel> panel_;
};

}  // namespace ombrel::test
