/*
 * Cuts HTML into adjoining tokens without changing or copying it; names and values are views into
 * the scanned text, which must outlive them. next() searches for "<", markupAt() decides whether
 * markup starts there, and tagEnd() finds where a tag closes. After the start tag of a raw-text
 * element, the scanner remembers the element, so that the following call reads its content as
 * text. nextAttribute() walks a found tag a second time and must split attributes by the same
 * rules as tagEnd().
 */
#include "app/preview/markdown/HtmlScanner.h"

#include <array>

namespace ombrel::markdown {

namespace {

bool isASCIILetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isHtmlSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// ASCII only and independent of the locale; other bytes, UTF-8 sequences included, pass unchanged.
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Elements whose content the tokenizer reads as text up to their own closing tag.
constexpr std::array<std::string_view, 9> kRawTextElements = {
    "script", "style", "textarea", "title", "xmp", "iframe", "noembed", "noframes", "plaintext"};

}  // namespace

bool sameName(std::string_view name, std::string_view lowerCase) {
    // Only `name` is lowered below, so an upper-case letter in `lowerCase` would never match.
    if (name.size() != lowerCase.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (lower(name[i]) != lowerCase[i]) return false;
    return true;
}

// Reads one attribute from `i` and leaves `i` behind it for the next call; `end` lies just past
// the tag's ">". False once only white space, "/" or the ">" is left.
bool HtmlScanner::nextAttribute(std::string_view html, std::size_t& i, std::size_t end,
                                HtmlAttribute& attribute) {
    while (i < end && (isHtmlSpace(html[i]) || html[i] == '/')) ++i;
    if (i >= end || html[i] == '>') return false;
    const std::size_t nameStart = i;
    ++i;  // a first "=" belongs to the name
    while (i < end && !isHtmlSpace(html[i]) && html[i] != '/' && html[i] != '>' && html[i] != '=') ++i;
    attribute = HtmlAttribute{};
    attribute.name = html.substr(nameStart, i - nameStart);
    // `j` looks ahead for a "=" past white space. Without one, `i` still stands right after the
    // name, and the next attribute starts from there.
    std::size_t j = i;
    while (j < end && isHtmlSpace(html[j])) ++j;
    if (j >= end || html[j] != '=') return true;
    ++j;
    while (j < end && isHtmlSpace(html[j])) ++j;
    attribute.hasValue = true;
    if (j < end && (html[j] == '"' || html[j] == '\'')) {
        attribute.quote = html[j];
        const std::size_t close = html.find(attribute.quote, j + 1);
        attribute.valueStart = j + 1;
        attribute.valueEnd = close == std::string_view::npos || close > end ? end : close;
        // Steps over the closing quote. This may pass `end`, which the bounds check of the next
        // call handles.
        i = attribute.valueEnd + 1;
    } else {
        // An unquoted value may contain "/": in "href=a/b" the value is "a/b".
        attribute.valueStart = j;
        while (j < end && !isHtmlSpace(html[j]) && html[j] != '>') ++j;
        attribute.valueEnd = j;
        i = j;
    }
    attribute.value = html.substr(attribute.valueStart, attribute.valueEnd - attribute.valueStart);
    return true;
}

// Skips whole attributes, so a ">" counts only outside quotes: for `<a title="x>y">` the result is
// 15, past the last ">", not 12.
std::size_t HtmlScanner::tagEnd(std::size_t nameEnd) const {
    std::size_t i = nameEnd;
    const std::size_t size = html_.size();
    for (;;) {
        while (i < size && (isHtmlSpace(html_[i]) || html_[i] == '/')) ++i;
        if (i >= size) return std::string_view::npos;
        if (html_[i] == '>') return i + 1;
        // Taking one character unconditionally makes a leading "=" part of the name and keeps the
        // loop moving.
        ++i;
        while (i < size && !isHtmlSpace(html_[i]) && html_[i] != '/' && html_[i] != '>' && html_[i] != '=')
            ++i;
        std::size_t j = i;
        while (j < size && isHtmlSpace(html_[j])) ++j;
        if (j >= size) return std::string_view::npos;
        if (html_[j] != '=') continue;
        ++j;
        while (j < size && isHtmlSpace(html_[j])) ++j;
        if (j >= size) return std::string_view::npos;
        if (html_[j] == '"' || html_[j] == '\'') {
            const std::size_t close = html_.find(html_[j], j + 1);
            // With the quote left open the tag has no end, and markupAt() then refuses it.
            if (close == std::string_view::npos) return std::string_view::npos;
            i = close + 1;
        } else {
            while (j < size && !isHtmlSpace(html_[j]) && html_[j] != '>') ++j;
            i = j;
        }
    }
}

// Fills `token` when the "<" at `lt` opens markup. On false, as for "a < b", some fields may
// already be overwritten, so next() passes a token of its own.
bool HtmlScanner::markupAt(std::size_t lt, HtmlToken& token) const {
    const std::size_t size = html_.size();
    if (lt + 1 >= size) return false;
    const char c = html_[lt + 1];
    // Unlike in a tag, quotes mean nothing here: the first ">" ends the token, or else the end of
    // the text does.
    const auto toNextGreaterThan = [&](HtmlToken::Kind kind, std::size_t from) {
        const std::size_t gt = html_.find('>', from);
        token.kind = kind;
        token.end = gt == std::string_view::npos ? size : gt + 1;
        return true;
    };
    token.start = lt;
    token.name = {};
    token.selfClosing = false;
    token.unterminated = false;
    if (isASCIILetter(c) || (c == '/' && lt + 2 < size && isASCIILetter(html_[lt + 2]))) {
        const bool closing = c == '/';
        const std::size_t nameStart = lt + (closing ? 2 : 1);
        std::size_t nameEnd = nameStart;
        while (nameEnd < size && !isHtmlSpace(html_[nameEnd]) && html_[nameEnd] != '/' &&
               html_[nameEnd] != '>')
            ++nameEnd;
        const std::size_t end = tagEnd(nameEnd);
        if (end == std::string_view::npos) return false;  // a tag cut off by the end of the text is no tag
        token.kind = closing ? HtmlToken::Kind::EndTag : HtmlToken::Kind::StartTag;
        token.name = html_.substr(nameStart, nameEnd - nameStart);
        token.end = end;
        token.selfClosing = !closing && end >= 2 && html_[end - 2] == '/';
        return true;
    }
    if (c == '!') {
        if (html_.compare(lt, 4, "<!--") == 0) {
            token.kind = HtmlToken::Kind::Comment;
            // "<!-->" and "<!--->" close at once; otherwise the comment runs to "-->" or "--!>".
            if (lt + 4 < size && html_[lt + 4] == '>') {
                token.end = lt + 5;
            } else if (html_.compare(lt + 4, 2, "->") == 0) {
                token.end = lt + 6;
            } else {
                std::size_t close = lt + 4;
                for (;;) {
                    close = html_.find("--", close);
                    if (close == std::string_view::npos) {
                        token.end = size;
                        token.unterminated = true;
                        break;
                    }
                    // A "--" was found at `close`, so `close + 2` is at most the size, and
                    // compare() accepts that position without throwing.
                    if (html_.compare(close + 2, 1, ">") == 0) {
                        token.end = close + 3;
                        break;
                    }
                    if (html_.compare(close + 2, 2, "!>") == 0) {
                        token.end = close + 4;
                        break;
                    }
                    // One step, not two, because dashes can overlap: in "a--->" the closing "-->"
                    // starts at the second dash.
                    ++close;
                }
            }
            return true;
        }
        return toNextGreaterThan(HtmlToken::Kind::Markup, lt + 2);
    }
    if (c == '?') return toNextGreaterThan(HtmlToken::Kind::Markup, lt + 2);
    if (c == '/') {
        if (lt + 2 < size && html_[lt + 2] == '>') {
            token.kind = HtmlToken::Kind::Markup;  // "</>" is dropped
            token.end = lt + 3;
            return true;
        }
        // "</" before anything but a letter or ">", such as "</3>", is read as a comment.
        return toNextGreaterThan(HtmlToken::Kind::Comment, lt + 2);
    }
    return false;
}

// Text before markup is returned first with `pos_` left at the "<"; the next call recognises the
// markup again and returns it.
bool HtmlScanner::next(HtmlToken& token) {
    const std::size_t size = html_.size();
    if (pos_ >= size) return false;
    std::size_t from = pos_;
    if (!rawTextElement_.empty()) {
        // The content runs to the first "</name" followed by white space, "/" or ">".
        std::size_t close = from;
        for (;;) {
            close = html_.find("</", close);
            if (close == std::string_view::npos) {
                close = size;
                // Without a closing tag the content runs to the end of the text.
                break;
            }
            const std::size_t after = close + 2 + rawTextElement_.size();
            if (after <= size && sameName(html_.substr(close + 2, rawTextElement_.size()), rawTextElement_) &&
                (after == size || isHtmlSpace(html_[after]) || html_[after] == '/' || html_[after] == '>'))
                break;
            close += 2;
        }
        // Cleared before returning, so the closing tag is read as ordinary markup.
        rawTextElement_ = {};
        // Empty content, as in "<script></script>", gives no text token; the same call goes on to
        // the closing tag.
        if (close > pos_) {
            token = HtmlToken{HtmlToken::Kind::Text, pos_, close, {}, false, false};
            pos_ = close;
            return true;
        }
        from = pos_;
    }
    for (;;) {
        const std::size_t lt = html_.find('<', from);
        if (lt == std::string_view::npos) {
            token = HtmlToken{HtmlToken::Kind::Text, pos_, size, {}, false, false};
            pos_ = size;
            return true;
        }
        HtmlToken markup;
        if (!markupAt(lt, markup)) {
            // A "<" that opens nothing stays in the text: only `from` moves on, not `pos_`. "a < b
            // <i>" gives the text "a < b " and then the tag.
            from = lt + 1;
            continue;
        }
        if (lt > pos_) {
            token = HtmlToken{HtmlToken::Kind::Text, pos_, lt, {}, false, false};
            pos_ = lt;
            return true;
        }
        token = markup;
        pos_ = markup.end;
        if (token.kind == HtmlToken::Kind::StartTag && !token.selfClosing) {
            for (std::string_view raw : kRawTextElements)
                if (sameName(token.name, raw)) rawTextElement_ = raw;
        }
        return true;
    }
}

}  // namespace ombrel::markdown
