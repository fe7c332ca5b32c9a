/*
 * Rewrites inline note syntax in finished HTML by regular expressions, each pass working on text
 * whose code elements withProtection() has set aside. Math and emoji go through replaceTextRuns()
 * and so leave tags alone, while highlight marks, superscript and subscript match across the whole
 * HTML.
 */
#include "app/preview/markdown/InlinePasses.h"

#include "app/preview/markdown/EmojiShortcodes.h"
#include "app/preview/markdown/Protection.h"

namespace ombrel::markdown {

namespace {

// Writes `before`, group 1 and `after`.
auto wrapGroup(const char16_t* before, const char16_t* after) {
    // The lambda keeps the bare pointers, so pass string literals; -1 has ICU measure them up to
    // their NUL.
    return [before, after](UnicodeString& out, const PassMatcher& m) {
        out.append(before, -1);
        m.appendGroup(out, 1);
        out.append(after, -1);
    };
}

}  // namespace

UnicodeString renderMath(const UnicodeString& html) {
    static const Regex block(R"re(\$\$(.+?)\$\$)re", UREGEX_DOTALL);
    // A "$" after a backslash or another "$" neither opens nor closes a span, so in "\$5 and $x$"
    // only "x" is math.
    static const Regex inlineMath(R"re((?<![\\$])\$(?!\$)(.+?)(?<![\\$])\$)re");
    return withProtection(html, codeProtection(), [](const UnicodeString& protectedHTML) {
        if (protectedHTML.indexOf(u'$') < 0) return protectedHTML;
        PassMatcher blocks(block, protectedHTML), inlines(inlineMath, protectedHTML);
        return replaceTextRuns(protectedHTML, [&](UnicodeString& out, const UnicodeString& run) {
            if (run.indexOf(u'$') < 0) {
                out.append(run);
                return;
            }
            // Blocks go first, so that their "$$" are gone before single "$" are paired.
            UnicodeString withBlocks;
            const bool hadBlocks = appendReplaced(withBlocks, blocks, run,
                                                  wrapGroup(u"<div class=\"math-block\">", u"</div>"));
            appendReplaced(out, inlines, hadBlocks ? withBlocks : run,
                           wrapGroup(u"<span class=\"math-inline\">", u"</span>"));
        });
    });
}

UnicodeString renderHighlightMarks(const UnicodeString& html) {
    // No "=" may stand inside: "==a=b==" stays as it is.
    static const Regex mark("==([^=\\n]+?)==");
    return withProtection(html, codeProtection(), [](const UnicodeString& protectedHTML) {
        return replaceMatches(mark, protectedHTML, wrapGroup(u"<mark>", u"</mark>"));
    });
}

UnicodeString renderSuperSubscript(const UnicodeString& html) {
    // The lookarounds demand single carets: "x^2^" matches, "x^^2^^" does not.
    static const Regex sup(R"re((?<!\^)\^(?!\^)([^\^\s\n]+?)(?<!\^)\^(?!\^))re");
    static const Regex sub(R"re((?<!~)~(?!~)([^~\s\n]+?)(?<!~)~(?!~))re");
    return withProtection(html, codeProtection(), [](const UnicodeString& protectedHTML) {
        // Subscript reads the superscript's output, so the two can nest: "^a~b~^" becomes a "sup"
        // holding "a" and a "sub" with "b".
        const UnicodeString withSup = replaceMatches(sup, protectedHTML, wrapGroup(u"<sup>", u"</sup>"));
        return replaceMatches(sub, withSup, wrapGroup(u"<sub>", u"</sub>"));
    });
}

const Regex& emojiShortcodeExpression() {
    static const Regex expression(":([a-z0-9_+-]+):");
    return expression;
}

void replaceEmojiShortcodes(UnicodeString& out, const UnicodeString& run, PassMatcher& m) {
    const auto& table = emojiShortcodes();
    appendReplaced(out, m, run, [&](UnicodeString& to, const PassMatcher& match) {
        const auto emoji = table.find(toUtf8(match.group(1)));
        if (emoji == table.end()) {
            // Group 0 includes both colons, and the closing one is used up: with "x" not in the
            // table, ":x:smile:" stays unchanged.
            match.appendGroup(to, 0);
        } else {
            to.append(fromUtf8(emoji->second));
        }
    });
}

UnicodeString renderEmoji(const UnicodeString& html) {
    return withProtection(html, codeProtection(), [](const UnicodeString& protectedHTML) {
        if (protectedHTML.indexOf(u':') < 0) return protectedHTML;
        PassMatcher shortcodes(emojiShortcodeExpression(), protectedHTML);
        return replaceTextRuns(protectedHTML, [&](UnicodeString& out, const UnicodeString& run) {
            if (run.indexOf(u':') < 0) {
                out.append(run);
            } else {
                replaceEmojiShortcodes(out, run, shortcodes);
            }
        });
    });
}

}  // namespace ombrel::markdown
