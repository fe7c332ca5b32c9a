#include "app/preview/markdown/Protection.h"

#include <string>

namespace ombrel::markdown {

class ProtectionKind {
public:
    ProtectionKind(std::initializer_list<const char*> names, const char16_t* prefix)
        : prefix(prefix), opener(openerPattern(names), UREGEX_CASE_INSENSITIVE) {
        for (const char* name : names) closers.emplace_back(std::string("</") + name + ">", UREGEX_CASE_INSENSITIVE);
    }

    const char16_t* prefix;
    // One group per name, so the matched group tells which name opened the element.
    Regex opener;
    std::vector<Regex> closers;

private:
    static std::string openerPattern(std::initializer_list<const char*> names) {
        std::string pattern = "(?:";
        for (const char* name : names) pattern += std::string(pattern.size() > 3 ? "|(" : "(") + name + ")";
        return pattern + ")\\b";
    }
};

const ProtectionKind& codeProtection() {
    static const ProtectionKind kind({"pre", "code"}, u"__PARVANE_PROTECTED_CODE_");
    return kind;
}

const ProtectionKind& wikiLinkProtection() {
    static const ProtectionKind kind({"pre", "code", "a", "script", "style"}, u"__PARVANE_PROTECTED_WIKILINK_");
    return kind;
}

const ProtectionKind& tagProtection() {
    static const ProtectionKind kind({"pre", "code", "a", "script", "style", "span"}, u"__PARVANE_PROTECTED_TAG_");
    return kind;
}

Protected protect(const UnicodeString& source, const ProtectionKind& kind) {
    Protected result;
    result.source_ = &source;
    result.prefix_ = kind.prefix;
    const auto names = static_cast<int32_t>(kind.closers.size());
    PassMatcher opener(kind.opener, source);
    std::vector<std::unique_ptr<PassMatcher>> closers(static_cast<std::size_t>(names));
    std::vector<bool> unclosed(static_cast<std::size_t>(names), false);

    int32_t from = 0;
    for (;;) {
        const int32_t lt = source.indexOf(u'<', from);
        if (lt < 0) break;
        from = lt + 1;
        if (!opener.lookingAt(lt + 1)) continue;
        int32_t name = 0;
        while (!opener.matched(name + 1)) ++name;
        const auto index = static_cast<std::size_t>(name);
        if (unclosed[index]) continue;
        const int32_t gt = source.indexOf(u'>', opener.end(name + 1));
        if (gt < 0) break;
        auto& closer = closers[index];
        if (!closer) closer = std::make_unique<PassMatcher>(kind.closers[index], source);
        if (!closer->findFrom(gt + 1)) {
            unclosed[index] = true;
            continue;
        }
        result.elements_.push_back({lt, closer->end()});
        from = closer->end();
    }
    if (result.elements_.empty()) {
        result.html = source;
        return result;
    }

    const auto count = static_cast<int32_t>(result.elements_.size());
    int32_t copied = 0;
    for (int32_t i = 0; i < count; ++i) {
        const MatchRange& element = result.elements_[static_cast<std::size_t>(i)];
        appendRange(result.html, source, copied, element.start);
        result.html.append(kind.prefix, -1);
        result.html.append(UnicodeString::fromUTF8(std::to_string(count - 1 - i)));
        result.html.append(u"__", 2);
        copied = element.end;
    }
    appendRange(result.html, source, copied, source.length());
    return result;
}

UnicodeString Protected::text(int32_t n) const {
    const MatchRange& element = elements_[static_cast<std::size_t>(count() - 1 - n)];
    return slice(*source_, element.start, element.end);
}

UnicodeString Protected::restored(const UnicodeString& processed) const {
    if (elements_.empty()) return processed;
    const UnicodeString prefix(prefix_);
    const int32_t prefixLength = prefix.length();
    // Nested expansion is refused past this size; without nesting the result never comes near it.
    const int64_t nestedLimit = 2 * (int64_t{processed.length()} + source_->length()) + (1 << 20);

    struct Frame {
        UnicodeString text;
        int32_t from = 0, copied = 0, threshold = -1;
    };
    std::vector<Frame> frames;
    frames.push_back({slice(processed, 0, processed.length()), 0, 0, -1});
    UnicodeString out;
    while (!frames.empty()) {
        Frame& frame = frames.back();
        const UnicodeString& text = frame.text;
        const int32_t p = text.indexOf(prefix, frame.from);
        if (p < 0) {
            appendRange(out, text, frame.copied, text.length());
            frames.pop_back();
            continue;
        }
        frame.from = p + 1;
        // The number: "0", or digits without a leading zero; then "__".
        int32_t q = p + prefixLength;
        int64_t number = -1;
        if (q < text.length() && text.charAt(q) == u'0') {
            number = 0;
            ++q;
        } else {
            while (q < text.length() && text.charAt(q) >= u'0' && text.charAt(q) <= u'9') {
                number = std::min<int64_t>((number < 0 ? 0 : number) * 10 + (text.charAt(q) - u'0'), count());
                ++q;
            }
        }
        if (number <= frame.threshold || number >= count() || text.compare(q, 2, u"__", 0, 2) != 0) continue;
        const int32_t end = q + 2;
        appendRange(out, text, frame.copied, p);
        frame.copied = frame.from = end;
        if (frame.threshold >= 0 && out.length() > nestedLimit) {
            appendRange(out, text, p, end);
            continue;
        }
        const auto n = static_cast<int32_t>(number);
        frames.push_back({this->text(n), 0, 0, n});
    }
    return out;
}

}  // namespace ombrel::markdown
