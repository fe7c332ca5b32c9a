// HTML split the way a browser's tokenizer splits it: tags with their attributes (a ">" inside a quoted value
// ends nothing), comments, other markup, and text, with the content of raw-text elements (script, style,
// textarea, ...) as text. The renderer's steps that must change only real tags (heading ids, source
// positions) and the checks that nothing was spliced into attribute values or comments read HTML through it.
#pragma once

#include <cstddef>
#include <string_view>

namespace ombrel::markdown {

struct HtmlToken {
    enum class Kind { Text, StartTag, EndTag, Comment, Markup };
    Kind kind = Kind::Text;
    std::size_t start = 0, end = 0;  // the whole token, [start, end)
    std::string_view name;           // a tag's name as written
    bool selfClosing = false;
    bool unterminated = false;  // a comment the text ends inside of
};

struct HtmlAttribute {
    std::string_view name;
    std::string_view value;                    // without its quotes; empty when the attribute has none
    std::size_t valueStart = 0, valueEnd = 0;  // the value's place in the scanned text
    char quote = 0;                            // '"', '\'' or 0 (unquoted or no value)
    bool hasValue = false;
};

class HtmlScanner {
  public:
    explicit HtmlScanner(std::string_view html) : html_(html) {}

    // The next token, in document order; false at the end.
    bool next(HtmlToken& token);

    // Calls onAttribute(const HtmlAttribute&) for each attribute of the start or end tag `token` of `html`.
    template <class OnAttribute>
    static void forEachAttribute(std::string_view html, const HtmlToken& token, OnAttribute&& onAttribute) {
        std::size_t i = token.start + 1 + (token.kind == HtmlToken::Kind::EndTag ? 1 : 0) + token.name.size();
        HtmlAttribute attribute;
        while (nextAttribute(html, i, token.end, attribute)) onAttribute(attribute);
    }

  private:
    static bool nextAttribute(std::string_view html, std::size_t& i, std::size_t end,
                              HtmlAttribute& attribute);
    // The end of the tag starting at `lt` (after its ">"), or npos when it has none.
    std::size_t tagEnd(std::size_t nameEnd) const;
    bool markupAt(std::size_t lt, HtmlToken& token) const;

    std::string_view html_;
    std::size_t pos_ = 0;
    std::string_view rawTextElement_;  // set after the start tag of a raw-text element
};

// ASCII case-insensitive equality of a tag or attribute name with a lower-case name.
bool sameName(std::string_view name, std::string_view lowerCase);

}  // namespace ombrel::markdown
