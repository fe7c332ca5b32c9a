#include "app/shell/CopyAsCommands.h"

#include "app/workspace/WorkspaceManager.h"

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMimeData>
#include <QTextDocument>

#include <span>

namespace ombrel {
namespace {

struct CopyAsItem {
    const char* title;
    CopyAsCommand command;
};

constexpr CopyAsItem kPathItems[] = {
    {"Copy File Path", CopyAsCommand::filePath},
    {"Copy File Name", CopyAsCommand::fileName},
};
constexpr CopyAsItem kContentItems[] = {
    {"Copy Markdown", CopyAsCommand::markdown},
    {"Copy HTML", CopyAsCommand::html},
    {"Copy Rich Text", CopyAsCommand::richText},
    {"Copy Plain Text", CopyAsCommand::plainText},
};

void putOnClipboard(const QString& plainText, const std::optional<QString>& html = std::nullopt) {
    auto* data = new QMimeData;
    if (html) data->setHtml(*html);
    data->setText(plainText);
    QApplication::clipboard()->setMimeData(data);
}

// The text an HTML import lays the fragment out to, as a rich-text editor would show it. The line break after
// the last block would lay out to a trailing space; it is not part of the note's text.
QString laidOutText(const QString& html) {
    QTextDocument document;
    document.setHtml(html);
    QString text = document.toPlainText();
    while (!text.isEmpty() && text.back().isSpace()) text.chop(1);
    return text;
}

template <typename Handler>
void addItems(QMenu& menu, std::span<const CopyAsItem> items, Handler handler) {
    for (const CopyAsItem& item : items) {
        const CopyAsCommand command = item.command;
        menu.addAction(QString::fromUtf8(item.title), &menu, [handler, command] { handler(command); });
    }
}

}  // namespace

CopyAsCommands::CopyAsCommands(Renderer renderer) : renderer_(std::move(renderer)) {}

void CopyAsCommands::copyFilePath(const FilePath& file) { putOnClipboard(file.path()); }

void CopyAsCommands::copyFileName(const FilePath& file) { putOnClipboard(file.fileName()); }

void CopyAsCommands::copyMarkdown(const QString& markdown) { putOnClipboard(markdown); }

void CopyAsCommands::copyHTML(const QString& markdown) const {
    const QString html = renderForCopy(markdown);
    putOnClipboard(html, html);
}

void CopyAsCommands::copyRichTextToPasteboard(const QString& markdown) const {
    const QString html = renderForCopy(markdown);
    putOnClipboard(laidOutText(html), html);
}

void CopyAsCommands::copyPlainTextToPasteboard(const QString& markdown) const {
    putOnClipboard(laidOutText(renderForCopy(markdown)));
}

void CopyAsCommands::copyContent(CopyAsCommand command, const QString& markdown) const {
    switch (command) {
    case CopyAsCommand::markdown: copyMarkdown(markdown); break;
    case CopyAsCommand::html: copyHTML(markdown); break;
    case CopyAsCommand::richText: copyRichTextToPasteboard(markdown); break;
    case CopyAsCommand::plainText: copyPlainTextToPasteboard(markdown); break;
    case CopyAsCommand::filePath:
    case CopyAsCommand::fileName: break;
    }
}

void CopyAsCommands::copyFile(CopyAsCommand command, const FilePath& file, WorkspaceManager& workspace) const {
    if (command == CopyAsCommand::filePath) return copyFilePath(file);
    if (command == CopyAsCommand::fileName) return copyFileName(file);
    workspace.documentTabs().flushEditorBuffer();  // the note may be the one being typed in
    if (const std::optional<QString> text = workspace.documentTabs().readFile(file))
        copyContent(command, *text);
}

QMenu* CopyAsCommands::makeDocumentCopyMenu(WorkspaceManager& workspace, QWidget* parent) const {
    auto* menu = new QMenu(QStringLiteral("Copy"), parent);
    // The path items keep the file the menu was built with; the content items read the text when chosen.
    if (const std::optional<FilePath> file = workspace.documentTabs().currentFileURL()) {
        addItems(*menu, kPathItems, [file = *file](CopyAsCommand command) {
            command == CopyAsCommand::filePath ? copyFilePath(file) : copyFileName(file);
        });
        menu->addSeparator();
    }
    addItems(*menu, kContentItems, [commands = *this, &workspace](CopyAsCommand command) {
        // The editor hands its text over a moment after the last keystroke; take what it still holds.
        workspace.documentTabs().flushEditorBuffer();
        commands.copyContent(command, workspace.documentTabs().currentFileText());
    });
    return menu;
}

QMenu* CopyAsCommands::makeCopyAsMenu(const FilePath& file,
                                      std::function<void(CopyAsCommand, const FilePath&)> handler, QWidget* parent) {
    auto* menu = new QMenu(QStringLiteral("Copy"), parent);
    const auto forward = [file, handler = std::move(handler)](CopyAsCommand command) {
        if (handler) handler(command, file);
    };
    addItems(*menu, kPathItems, forward);
    menu->addSeparator();
    addItems(*menu, kContentItems, forward);
    for (QAction* action : menu->actions()) action->setData(QVariant::fromValue(file));
    return menu;
}

}  // namespace ombrel
