#include "app/preview/markdown/MarkdownRenderer.h"

#include "app/preview/markdown/CMarkEntry.h"
#include "app/preview/markdown/FrontmatterHTML.h"
#include "app/preview/markdown/InlinePasses.h"
#include "app/preview/markdown/LinkPasses.h"
#include "app/preview/markdown/StructurePasses.h"
#include "core/parse/FrontmatterSupport.h"
#include "core/sys/DiagnosticLog.h"

#include <cmark-gfm.h>

#include <cstdlib>
#include <optional>

namespace ombrel::markdown {

namespace {

// cmark-gfm's HTML of the body, with the extensions or, when they fail, without; none when both fail.
std::optional<std::string> parseAndRender(const std::string& body) {
    char* html = markdownToHTMLWithExtensions(body.data(), body.size(), kCMarkOptions);
    if (!html) html = cmark_markdown_to_html(body.data(), body.size(), kCMarkOptions);
    if (!html) return std::nullopt;
    std::string text(html);
    std::free(html);
    return text;
}

// Runs the passes in order; a pass whose expression runs out of time leaves the HTML as it was.
class PassChain {
public:
    explicit PassChain(UnicodeString html) : html_(std::move(html)) {}

    template <class Pass>
    void run(const char* name, Pass&& pass) {
        try {
            html_ = pass(html_);
        } catch (const PassFailed&) {
            if (!skipped_.empty()) skipped_ += ", ";
            skipped_ += name;
        }
    }

    UnicodeString& html() { return html_; }

    ~PassChain() {
        if (!skipped_.empty()) DiagnosticLog::log("Markdown rendering skipped steps that ran too long: " + skipped_);
    }

private:
    UnicodeString html_;
    std::string skipped_;
};

}  // namespace

std::string renderMarkdownToHTML(std::string_view markdown, bool interactiveLinks) {
    if (markdown.empty()) return {};
    const std::optional<FrontmatterSupport::Block> frontmatter = FrontmatterSupport::parse(markdown);
    const ExtractedTitles extracted =
        extractCodeFenceTitles(frontmatter ? std::string_view(frontmatter->body) : markdown);
    const std::optional<std::string> parsed = parseAndRender(extracted.body);
    if (!parsed) return {};

    PassChain chain(fromUtf8(*parsed));
    chain.run("math", renderMath);
    chain.run("highlight marks", renderHighlightMarks);
    chain.run("superscript and subscript", renderSuperSubscript);
    chain.run("emoji", renderEmoji);
    chain.run("wiki-links", [&](const UnicodeString& html) { return renderWikiLinks(html, interactiveLinks); });
    chain.run("tags", [&](const UnicodeString& html) { return renderTags(html, interactiveLinks); });
    chain.run("callouts", renderCallouts);
    chain.run("table of contents", renderTableOfContents);
    chain.run("table captions", renderTableCaptions);
    chain.run("code-block titles", [&](const UnicodeString& html) {
        return insertCodeFilenames(html, extracted.titles);
    });
    if (!frontmatter) return toUtf8(chain.html());

    if (frontmatter->lineCount > 0) {
        chain.run("front matter lines",
                  [&](const UnicodeString& html) { return shiftSourcePositions(html, frontmatter->lineCount); });
    }
    return renderFrontmatterBlock(frontmatter->fields, frontmatter->rawText, frontmatter->lineCount) +
           toUtf8(chain.html());
}

}  // namespace ombrel::markdown
