#include "app/preview/markdown/Protection.h"

#include <algorithm>
#include <string>

namespace ombrel::markdown {

namespace {

// What the character at a position says about a name there.
enum : int32_t { kNoName = -1, kAskExpression = -2 };

bool isASCIIWordCharacter(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
}

// Whether `name` (lower-case ASCII) is spelled at `i`, ignoring case; kAskExpression when a non-ASCII
// character decides (case folding can map one to ASCII letters), kNoName when it is not there.
int32_t spelledAt(const UnicodeString& text, int32_t i, const std::string& name) {
    for (std::size_t k = 0; k < name.size(); ++k) {
        const int32_t at = i + static_cast<int32_t>(k);
        if (at >= text.length()) return kNoName;
        const char16_t c = text.charAt(at);
        if (c >= 0x80) return kAskExpression;
        if ((c | 0x20) != name[k]) return kNoName;
    }
    return 0;
}

}  // namespace

class ProtectionKind {
public:
    ProtectionKind(std::initializer_list<const char*> names, const char16_t* prefix)
        : prefix(prefix), opener(openerPattern(names), UREGEX_CASE_INSENSITIVE) {
        for (const char* name : names) {
            this->names.emplace_back(name);
            closers.emplace_back(std::string("</") + name + ">", UREGEX_CASE_INSENSITIVE);
        }
    }

    // The index of the listed name that opens an element at `i` (the name without case, then a character that
    // is not a word character), kNoName, or kAskExpression. ASCII letters fold only to each other, so for ASCII
    // text this is exactly what the opener expression decides, without running it for every tag.
    int32_t nameAt(const UnicodeString& text, int32_t i) const {
        for (std::size_t index = 0; index < names.size(); ++index) {
            const int32_t spelled = spelledAt(text, i, names[index]);
            if (spelled == kAskExpression) return kAskExpression;
            if (spelled == kNoName) continue;
            const int32_t after = i + static_cast<int32_t>(names[index].size());
            if (after >= text.length()) return static_cast<int32_t>(index);
            const char16_t next = text.charAt(after);
            if (next >= 0x80) return kAskExpression;  // marks and joiners count as part of a word
            if (!isASCIIWordCharacter(next)) return static_cast<int32_t>(index);
        }
        return kNoName;
    }

    const char16_t* prefix;
    std::vector<std::string> names;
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

namespace {

// Finds the closing tags of one name, case-insensitively: by hand where the text is ASCII, by the closer
// expression where a non-ASCII character could fold into the name.
class CloserSearch {
public:
    CloserSearch(const UnicodeString& text, const std::string& name, const Regex& closer)
        : text_(text), name_(name), closer_(closer) {}

    // The end of the first closing tag at or after `from`, or -1.
    int32_t endAfter(int32_t from) {
        for (;;) {
            const int32_t lt = text_.indexOf(u"</", 2, from);
            if (lt < 0) return -1;
            from = lt + 1;
            const int32_t spelled = spelledAt(text_, lt + 2, name_);
            if (spelled == kAskExpression) {
                if (!expression_) expression_ = std::make_unique<PassMatcher>(closer_, text_);
                if (expression_->lookingAt(lt)) return expression_->end();
                continue;
            }
            const int32_t gt = lt + 2 + static_cast<int32_t>(name_.size());
            if (spelled == 0 && gt < text_.length() && text_.charAt(gt) == u'>') return gt + 1;
        }
    }

private:
    const UnicodeString& text_;
    const std::string& name_;
    const Regex& closer_;
    std::unique_ptr<PassMatcher> expression_;
};

void appendDecimal(UnicodeString& out, int32_t n) {
    char16_t digits[12];
    int32_t length = 0;
    do {
        digits[length++] = static_cast<char16_t>(u'0' + n % 10);
        n /= 10;
    } while (n > 0);
    while (length > 0) out.append(digits[--length]);
}

}  // namespace

Protected protect(const UnicodeString& source, const ProtectionKind& kind) {
    Protected result;
    result.source_ = &source;
    result.prefix_ = kind.prefix;
    const std::size_t names = kind.names.size();
    std::unique_ptr<PassMatcher> opener;
    std::vector<std::unique_ptr<CloserSearch>> closers(names);
    std::vector<bool> unclosed(names, false);

    int32_t from = 0;
    for (;;) {
        const int32_t lt = source.indexOf(u'<', from);
        if (lt < 0) break;
        from = lt + 1;
        int32_t name = kind.nameAt(source, lt + 1);
        int32_t nameEnd = 0;
        if (name == kAskExpression) {
            if (!opener) opener = std::make_unique<PassMatcher>(kind.opener, source);
            if (!opener->lookingAt(lt + 1)) continue;
            name = 0;
            while (!opener->matched(name + 1)) ++name;
            nameEnd = opener->end(name + 1);
        } else if (name == kNoName) {
            continue;
        } else {
            nameEnd = lt + 1 + static_cast<int32_t>(kind.names[static_cast<std::size_t>(name)].size());
        }
        const auto index = static_cast<std::size_t>(name);
        if (unclosed[index]) continue;
        const int32_t gt = source.indexOf(u'>', nameEnd);
        if (gt < 0) break;
        auto& closer = closers[index];
        if (!closer) closer = std::make_unique<CloserSearch>(source, kind.names[index], kind.closers[index]);
        const int32_t end = closer->endAfter(gt + 1);
        if (end < 0) {
            unclosed[index] = true;
            continue;
        }
        result.elements_.push_back({lt, end});
        from = end;
    }
    if (result.elements_.empty()) {
        result.html = source;
        return result;
    }

    const auto count = static_cast<int32_t>(result.elements_.size());
    result.html = outputFor(source);
    int32_t copied = 0;
    for (int32_t i = 0; i < count; ++i) {
        const MatchRange& element = result.elements_[static_cast<std::size_t>(i)];
        appendRange(result.html, source, copied, element.start);
        result.html.append(kind.prefix, -1);
        appendDecimal(result.html, count - 1 - i);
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
    UnicodeString out(processed.length() + source_->length() + 64, UChar32(0), 0);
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
