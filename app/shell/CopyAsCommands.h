// Copying a note to the clipboard as its file path, its file name, its Markdown, its HTML, rich text or plain
// text. The document area's copy menu acts on the active document; the sidebar's "Copy" submenu acts on the
// note it was built for. Every copy replaces the whole clipboard.
//
// The rendered forms (HTML, rich and plain text) take a second of rendering per megabyte of note, and wait behind
// any render the preview has under way: they are rendered and laid out off the window's thread, from the text the
// note had when the command was given, and put on the clipboard on the window's thread once done. The clipboard
// ends with what was asked last: a rendered copy that ends after a later copy was asked, or after anything else
// was put on the clipboard (a Ctrl+C in the editor, another program's copy), puts nothing there, and neither does
// one still running when the app quits (it is let go, BackgroundWork::AtStop::letGo).
#pragma once

#include "app/platform/BackgroundWork.h"
#include "app/platform/FilePath.h"
#include "app/preview/MarkdownHTML.h"

#include <QString>

#include <functional>
#include <optional>

class QMenu;
class QWidget;

namespace ombrel {

class WorkspaceManager;

enum class CopyAsCommand { filePath, fileName, markdown, html, richText, plainText };

class CopyAsCommands {
public:
    // Markdown in, an HTML fragment out; wiki links and tags become plain spans when links are off.
    using Renderer = std::function<QString(const QString& markdown, bool interactiveLinks)>;

    // The rendered forms are made on `background`, which outlives the work; the renderer, the preview's by
    // default, runs there too. Copies always render with links off.
    explicit CopyAsCommands(BackgroundWork& background, Renderer renderer = &renderMarkdownToHTML);

    static void copyFilePath(const FilePath& file);
    static void copyFileName(const FilePath& file);
    static void copyMarkdown(const QString& markdown);
    // The rendered HTML as HTML and as plain text. This and the next two return at once (see the top of this file).
    void copyHTML(const QString& markdown) const;
    // Rich-text targets on Linux paste HTML: the rendered HTML, with the text it lays out to as plain text.
    void copyRichTextToPasteboard(const QString& markdown) const;
    // The note's visible text: the rendered HTML laid out as text, without Markdown markers or tags.
    void copyPlainTextToPasteboard(const QString& markdown) const;

    // One of the content commands on `markdown`; the path commands take the file instead.
    void copyContent(CopyAsCommand command, const QString& markdown) const;
    // The sidebar's handler: the path commands on `file`, the content commands on its latest text (its open
    // tab's, else the file's). Nothing is copied when the note cannot be read.
    void copyFile(CopyAsCommand command, const FilePath& file, WorkspaceManager& workspace) const;

    // The document area's copy menu for the active document; build it again when the active document changes.
    // "Copy File Path" and "Copy File Name" only appear for a document with a file. The content items take the
    // editor's latest keystrokes first.
    QMenu* makeDocumentCopyMenu(WorkspaceManager& workspace, QWidget* parent) const;

    // The sidebar's "Copy" submenu for `file`; each item carries `file` and calls `handler` with its command.
    static QMenu* makeCopyAsMenu(const FilePath& file,
                                 std::function<void(CopyAsCommand, const FilePath&)> handler, QWidget* parent);

    // The lane the rendered forms are made on, one at a time.
    static BackgroundWork::Lane& lane(BackgroundWork& background);

private:
    void copyRendered(CopyAsCommand command, const QString& markdown) const;

    BackgroundWork* background_;
    Renderer renderer_;
};

}  // namespace ombrel
