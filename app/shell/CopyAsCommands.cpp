#include "app/shell/CopyAsCommands.h"

#include "app/platform/CoreConversions.h"
#include "app/preview/markdown/HtmlScanner.h"
#include "app/workspace/WorkspaceManager.h"

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QTextDocument>

#include <algorithm>
#include <atomic>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// The clipboard's turn, moved by every copy asked and by every change to the clipboard: a copy put there, a
// Ctrl+C in any field of the app, another program's copy. A rendered copy goes to the clipboard only while the turn
// is still the one it was asked in, so a copy asked earlier never replaces what was put there after it. The
// clipboard is the process's one, so the turn is too; it is moved on the window's thread and read by the rendered
// copies' work.
std::atomic<quint64> clipboardTurn{0};

void followClipboard() {
    static QPointer<QClipboard> followed;  // a new application object has a new clipboard
    QClipboard* clipboard = QApplication::clipboard();
    if (followed == clipboard) return;
    followed = clipboard;
    QObject::connect(clipboard, &QClipboard::dataChanged, clipboard, [] { ++clipboardTurn; });
}

quint64 askCopy() {
    followClipboard();
    return ++clipboardTurn;
}
bool isClipboardTurn(quint64 copy) { return copy == clipboardTurn.load(); }

void putOnClipboard(const QString& plainText, const std::optional<QString>& html = std::nullopt) {
    auto* data = new QMimeData;
    if (html) data->setHtml(*html);
    data->setText(plainText);
    QApplication::clipboard()->setMimeData(data);
}

// Qt's HTML import takes time far beyond the square of the elements' nesting depth, and a one-line note can
// nest quotes, lists or emphasis tens of thousands deep. Elements deeper than this are left out of the HTML
// it reads, their text kept; no note written to be read nests this deep.
constexpr std::size_t kMaxLaidOutDepth = 64;
// How far down the open elements an end tag looks for its start tag; the rest of a mismatched end tag is
// left to the import.
constexpr std::size_t kEndTagReach = 16;

bool isVoidElement(std::string_view name) {
    constexpr std::string_view kVoid[] = {"area",  "base", "br",   "col",   "embed",  "hr",    "img",
                                          "input", "link", "meta", "param", "source", "track", "wbr"};
    return std::any_of(std::begin(kVoid), std::end(kVoid),
                       [name](std::string_view known) { return markdown::sameName(name, known); });
}

bool sameTagName(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// Phrase elements flow within a line: leaving one out must not split the word it sits in.
bool isPhraseElement(std::string_view name) {
    constexpr std::string_view kPhrase[] = {
        "a",     "abbr", "b",      "bdi",    "bdo", "big", "cite", "code", "data", "del",
        "dfn",   "em",   "font",   "i",      "ins", "kbd", "mark", "q",    "s",    "samp",
        "small", "span", "strike", "strong", "sub", "sup", "time", "tt",   "u",    "var"};
    return std::any_of(std::begin(kPhrase), std::end(kPhrase),
                       [name](std::string_view known) { return markdown::sameName(name, known); });
}

// The HTML with every element deeper than kMaxLaidOutDepth left out and its content kept in the element
// above; a left-out block becomes a line break, so words on either side stay apart. Shallower HTML comes back
// as it is.
QString withBoundedNesting(const QString& html) {
    const std::string utf8 = toStdString(html);
    const std::string_view text(utf8);
    struct Open {
        std::string_view name;
        bool kept;
    };
    std::vector<Open> open;
    std::size_t keptDepth = 0;
    bool leftOut = false;
    std::string bounded;
    bounded.reserve(utf8.size());
    const auto leaveOut = [&](std::string_view name) {
        leftOut = true;
        if (!isPhraseElement(name)) bounded += '\n';
    };
    markdown::HtmlScanner scanner(text);
    markdown::HtmlToken token;
    while (scanner.next(token)) {
        const std::string_view whole = text.substr(token.start, token.end - token.start);
        if (token.kind == markdown::HtmlToken::Kind::StartTag && !token.selfClosing &&
            !isVoidElement(token.name)) {
            const bool kept = keptDepth < kMaxLaidOutDepth;
            open.push_back({token.name, kept});
            if (!kept) {
                leaveOut(token.name);
                continue;
            }
            ++keptDepth;
        } else if (token.kind == markdown::HtmlToken::Kind::EndTag) {
            const std::size_t reach = std::min(open.size(), kEndTagReach);
            std::size_t match = 0;
            while (match < reach && !sameTagName(token.name, open[open.size() - 1 - match].name)) ++match;
            if (match < reach) {
                // Elements the end tag passes over close with it, as the import closes them.
                bool kept = false;
                for (std::size_t i = 0; i <= match; ++i) {
                    kept = open.back().kept;
                    if (kept) --keptDepth;
                    open.pop_back();
                }
                if (!kept) {
                    leaveOut(token.name);
                    continue;
                }
            }
        }
        bounded += whole;
    }
    return leftOut ? toQString(bounded) : html;
}

// The text an HTML import lays the fragment out to, as a rich-text editor would show it. The line break after
// the last block would lay out to a trailing space; it is not part of the note's text.
QString laidOutText(const QString& html) {
    QTextDocument document;
    document.setHtml(withBoundedNesting(html));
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

CopyAsCommands::CopyAsCommands(BackgroundWork& background, Renderer renderer)
    : background_(&background), renderer_(std::move(renderer)) {}

BackgroundWork::Lane& CopyAsCommands::lane(BackgroundWork& background) {
    // A copy is of no use once the app quits, and a render inside the parser's last steps sees no stop for
    // seconds: the quit lets it go.
    return background.lane(QStringLiteral("copies"), 1, false, BackgroundWork::AtStop::letGo);
}

void CopyAsCommands::copyFilePath(const FilePath& file) {
    askCopy();
    putOnClipboard(file.path());
}

void CopyAsCommands::copyFileName(const FilePath& file) {
    askCopy();
    putOnClipboard(file.fileName());
}

void CopyAsCommands::copyMarkdown(const QString& markdown) {
    askCopy();
    putOnClipboard(markdown);
}

void CopyAsCommands::copyHTML(const QString& markdown) const { copyRendered(CopyAsCommand::html, markdown); }

void CopyAsCommands::copyRichTextToPasteboard(const QString& markdown) const {
    copyRendered(CopyAsCommand::richText, markdown);
}

void CopyAsCommands::copyPlainTextToPasteboard(const QString& markdown) const {
    copyRendered(CopyAsCommand::plainText, markdown);
}

void CopyAsCommands::copyRendered(CopyAsCommand command, const QString& markdown) const {
    struct Copied {
        QString text;
        std::optional<QString> html;
    };
    const quint64 copy = askCopy();
    // The work holds what it uses by value: it may be let go at the quit. What it hands back goes to the clipboard,
    // which lives as long as the app.
    lane(*background_).start(
        QApplication::clipboard(),
        [command, markdown, copy, renderer = renderer_](const BackgroundWork::Courier& courier) {
            const auto goesNowhere = [&] { return !isClipboardTurn(copy) || courier.stopToken().stop_requested(); };
            if (goesNowhere()) return;
            const QString html = renderer(markdown, false);
            Copied copied{html, html};
            if (command != CopyAsCommand::html) {
                if (goesNowhere()) return;
                copied.text = laidOutText(html);
                if (command == CopyAsCommand::plainText) copied.html.reset();
            }
            courier.deliver([copy, copied = std::move(copied)] {
                if (isClipboardTurn(copy)) putOnClipboard(copied.text, copied.html);
            });
        });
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
