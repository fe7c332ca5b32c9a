// Protections keep elements out of reach of a pass: each matching element is swapped for a placeholder
// (a prefix, a decimal number, "__") and put back afterwards. An element runs from its opening tag to the
// first closing tag of the same name, case-insensitively, so a "pre" with its "code" child is one element.
//   code:      pre, code                          __PARVANE_PROTECTED_CODE_
//   wiki-link: pre, code, a, script, style        __PARVANE_PROTECTED_WIKILINK_
//   tag:       pre, code, a, script, style, span  __PARVANE_PROTECTED_TAG_
// Numbers count from the end: the last element of the document gets 0.
#pragma once

#include "app/preview/markdown/PassSupport.h"

#include <vector>

namespace ombrel::markdown {

class ProtectionKind;
const ProtectionKind& codeProtection();
const ProtectionKind& wikiLinkProtection();
const ProtectionKind& tagProtection();

class Protected {
public:
    // The HTML with placeholders.
    UnicodeString html;

    int32_t count() const { return static_cast<int32_t>(elements_.size()); }
    // The protected text numbered n.
    UnicodeString text(int32_t n) const;
    // `processed` (the placeholder HTML after a pass) with the protected texts back in place, as replacing
    // the placeholders number by number from 0 up would: a placeholder inside a text put back is expanded
    // only when its number is higher than that text's. One forward scan; placeholders spelled out in code
    // can nest, so nested ones stay as written once the result has grown far beyond its inputs.
    UnicodeString restored(const UnicodeString& processed) const;

private:
    friend Protected protect(const UnicodeString& source, const ProtectionKind& kind);
    const UnicodeString* source_ = nullptr;  // the protected HTML, which must outlive this object
    const char16_t* prefix_ = nullptr;
    std::vector<MatchRange> elements_;  // in document order
};

// One forward scan: at each "<", a listed name (case-insensitive) not followed by a word character, the first
// ">", then the first closing tag of that name. A name without a closing tag after a start has none after
// any later start either, so later starts of it are skipped; with no ">" left the scan ends.
Protected protect(const UnicodeString& source, const ProtectionKind& kind);

inline Protected protectCodeElements(const UnicodeString& html) { return protect(html, codeProtection()); }
inline Protected protectForWikiLinks(const UnicodeString& html) { return protect(html, wikiLinkProtection()); }
inline Protected protectForTags(const UnicodeString& html) { return protect(html, tagProtection()); }

// `pass` run on the HTML with `kind`'s elements protected.
template <class Pass>
UnicodeString withProtection(const UnicodeString& html, const ProtectionKind& kind, Pass&& pass) {
    const Protected p = protect(html, kind);
    if (p.count() == 0) return pass(html);
    return p.restored(pass(p.html));
}

}  // namespace ombrel::markdown
