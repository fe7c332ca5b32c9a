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

// Runs the steps in order; a step whose expression runs out of time leaves its input as it was, and the log
// gets one line for the render naming every step skipped.
class StepLog {
public:
    template <class Step>
    UnicodeString run(const char* name, Step&& step, const UnicodeString& input) {
        try {
            return step(input);
        } catch (const PassFailed&) {
            skipped(name);
            return input;
        }
    }

    void skipped(const char* name) {
        if (!skipped_.empty()) skipped_ += ", ";
        skipped_ += name;
    }

    ~StepLog() {
        if (!skipped_.empty()) DiagnosticLog::log("Markdown rendering skipped steps that ran too long: " + skipped_);
    }

private:
    std::string skipped_;
};

}  // namespace

std::string renderMarkdownToHTML(std::string_view markdown, bool interactiveLinks) {
    if (markdown.empty()) return {};
    const std::optional<FrontmatterSupport::Block> frontmatter = FrontmatterSupport::parse(markdown);
    const std::string_view body = frontmatter ? std::string_view(frontmatter->body) : markdown;
    StepLog steps;
    ExtractedTitles extracted;
    try {
        extracted = extractCodeFenceTitles(body);
    } catch (const PassFailed&) {
        steps.skipped("code-block titles");
        extracted = {std::string(body), {}};
    }
    const std::optional<std::string> parsed = parseAndRender(extracted.body);
    if (!parsed) return {};

    UnicodeString html = fromUtf8(*parsed);
    html = steps.run("math", renderMath, html);
    html = steps.run("highlight marks", renderHighlightMarks, html);
    html = steps.run("superscript and subscript", renderSuperSubscript, html);
    html = steps.run("emoji", renderEmoji, html);
    html = steps.run("wiki-links", [&](const UnicodeString& in) { return renderWikiLinks(in, interactiveLinks); }, html);
    html = steps.run("tags", [&](const UnicodeString& in) { return renderTags(in, interactiveLinks); }, html);
    html = steps.run("callouts", renderCallouts, html);
    html = steps.run("table of contents", renderTableOfContents, html);
    html = steps.run("table captions", renderTableCaptions, html);
    html = steps.run(
        "code-block titles", [&](const UnicodeString& in) { return insertCodeFilenames(in, extracted.titles); }, html);
    if (!frontmatter) return toUtf8(html);

    if (frontmatter->lineCount > 0) {
        html = steps.run(
            "front matter lines", [&](const UnicodeString& in) { return shiftSourcePositions(in, frontmatter->lineCount); },
            html);
    }
    return renderFrontmatterBlock(frontmatter->fields, frontmatter->rawText, frontmatter->lineCount) + toUtf8(html);
}

}  // namespace ombrel::markdown
