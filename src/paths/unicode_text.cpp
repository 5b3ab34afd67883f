#include "paths/unicode_text.h"

#include <locale.h>
#include <wctype.h>

#include <cstdint>
#include <vector>

#include "legacy/text_decode.h"

namespace vyr::paths {

namespace {

std::vector<char32_t> decode_all(std::string_view s) {
    std::vector<char32_t> out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        char32_t cp;
        i += legacy::decode_utf8_lossy(s, i, cp);
        out.push_back(cp);
    }
    return out;
}

// The C library's Unicode case tables, through the built-in C.UTF-8 locale
// so the process's own locale does not matter.
locale_t utf8_ctype() {
    static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return loc;
}

char32_t simple_lower(char32_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    const locale_t loc = utf8_ctype();
    if (!loc) return c;
    return static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), loc));
}

bool is_cased_letter(char32_t c) {
    const locale_t loc = utf8_ctype();
    if (c < 0x80) return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    return loc && (iswupper_l(static_cast<wint_t>(c), loc) || iswlower_l(static_cast<wint_t>(c), loc));
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) { return legacy::sanitize_utf8(bytes); }

std::string unicode_lower(std::string_view text) {
    const std::vector<char32_t> cps = decode_all(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < cps.size(); ++i) {
        const char32_t c = cps[i];
        if (c == 0x130) {  // capital I with dot above keeps its dot
            out.push_back('i');
            legacy::append_utf8(out, 0x307);
        } else if (c == 0x3A3) {
            // Capital sigma ends a word as the final form: after a letter
            // and not followed by one.
            const bool after = i > 0 && is_cased_letter(cps[i - 1]);
            const bool before = i + 1 < cps.size() && is_cased_letter(cps[i + 1]);
            legacy::append_utf8(out, after && !before ? 0x3C2 : 0x3C3);
        } else {
            legacy::append_utf8(out, simple_lower(c));
        }
    }
    return out;
}

}  // namespace vyr::paths
