#include "paths/unicode_text.h"

#include <locale.h>
#include <wctype.h>

#include <cstdint>
#include <vector>

#include "legacy/text_decode.h"

namespace vyr::paths {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one sequence at `i`. Returns the bytes consumed; `cp` is
// kReplacement for an invalid sequence, which then consumes the longest
// prefix that could have started a valid one (at least one byte), the way
// lossy decoders conventionally do.
std::size_t decode_one(std::string_view s, std::size_t i, char32_t& cp) {
    const auto b0 = static_cast<std::uint8_t>(s[i]);
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    std::size_t len;
    std::uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2; cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3; cp = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4; cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        cp = kReplacement;
        return 1;
    }
    for (std::size_t k = 1; k < len; ++k) {
        if (i + k >= s.size()) {
            cp = kReplacement;
            return k;
        }
        const auto b = static_cast<std::uint8_t>(s[i + k]);
        const bool ok = k == 1 ? (b >= lo && b <= hi) : ((b & 0xC0) == 0x80);
        if (!ok) {
            cp = kReplacement;
            return k;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    return len;
}

std::vector<char32_t> decode_all(std::string_view s) {
    std::vector<char32_t> out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        char32_t cp;
        i += decode_one(s, i, cp);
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

std::string utf8_lossy(std::string_view bytes) {
    if (legacy::is_valid_utf8(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + 8);
    for (std::size_t i = 0; i < bytes.size();) {
        char32_t cp;
        i += decode_one(bytes, i, cp);
        legacy::append_utf8(out, cp);
    }
    return out;
}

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
