/*
 * Decodes, checks, repairs and trims text at the level of UTF-8 code points, for readers that get
 * bytes of uncertain encoding. Two decoders carry the work: a strict one that reports failure,
 * used for validation and trimming, and a lossy one that moves on past bad bytes with a
 * replacement character. Conversions first test the whole input and copy it when it is valid, and
 * otherwise rebuild it through append_utf8. Trimming and line splitting return views, so the
 * caller's text must outlive them.
 */
#include "legacy/text_decode.h"

#include <array>
#include <cstdint>

namespace vyr::legacy {

namespace {

// Windows-1252 for 0x80..0x9F; the unassigned five map to themselves.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Decodes one UTF-8 sequence at `i`; returns its length (0 = invalid).
std::size_t utf8_sequence(std::string_view s, std::size_t i, char32_t& cp) {
    // The caller must pass an `i` inside `s`. On failure `cp` may hold a half-built value, so it
    // counts only when the result is not 0.
    const auto b0 = static_cast<std::uint8_t>(s[i]);
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    std::size_t len;
    char32_t min;
    // Lead bytes 0xC0 and 0xC1 could begin only overlong forms, and those from 0xF5 up only values
    // above U+10FFFF, so they fall to the last branch with the stray continuation bytes.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2; cp = b0 & 0x1F; min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3; cp = b0 & 0x0F; min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4; cp = b0 & 0x07; min = 0x10000;
    } else {
        return 0;
    }
    if (s.size() - i < len) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<std::uint8_t>(s[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    // `min` is the smallest value that needs this length. E0 80 80 passes the continuation test
    // but gives 0, below 0x800, and is refused as overlong.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}


}  // namespace

bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 ||
           c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
           c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool is_valid_utf8(std::string_view bytes) {
    char32_t cp;
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t n = utf8_sequence(bytes, i, cp);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

// Each range takes one more byte, with six bits in every byte after the first. U+20AC lies below
// 0x10000 and becomes E2 82 AC.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string decode_legacy_text(std::string_view bytes) {
    if (is_valid_utf8(bytes)) return std::string(bytes);
    std::string out;
    // The extra quarter is only an estimate: a byte from 0x80 up grows to two or three bytes, and
    // the string still grows by itself if needed.
    out.reserve(bytes.size() + bytes.size() / 4);
    for (char ch : bytes) {
        // `char` may be signed; without the cast a high byte could be negative and miss the table
        // range.
        const auto b = static_cast<std::uint8_t>(ch);
        if (b >= 0x80 && b <= 0x9F) {
            append_utf8(out, kCp1252High[b - 0x80]);
        } else {
            // Outside 0x80..0x9F the byte value is the code point, so 0xE9 becomes U+00E9, written
            // as C3 A9.
            append_utf8(out, b);
        }
    }
    return out;
}

std::size_t decode_utf8_lossy(std::string_view s, std::size_t i, char32_t& cp) {
    constexpr char32_t kReplacement = 0xFFFD;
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
        if (b0 == 0xE0) lo = 0xA0;  // no overlong forms
        if (b0 == 0xED) hi = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4; cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;  // no overlong forms
        if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
        cp = kReplacement;
        return 1;
    }
    for (std::size_t k = 1; k < len; ++k) {
        // Text that ends inside a sequence: the k bytes already accepted become one replacement.
        if (i + k >= s.size()) {
            cp = kReplacement;
            return k;
        }
        const auto b = static_cast<std::uint8_t>(s[i + k]);
        // The second byte's narrowed range does the work of the strict decoder's final check, so a
        // bad sequence is refused at the earliest byte.
        const bool ok = k == 1 ? (b >= lo && b <= hi) : ((b & 0xC0) == 0x80);
        if (!ok) {
            cp = kReplacement;
            // Only the bytes before the offending one are consumed, so that one is decoded afresh.
            // E2 82 41 gives one replacement for two bytes, then "A".
            return k;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    return len;
}

std::string sanitize_utf8(std::string_view bytes) {
    if (is_valid_utf8(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + 8);
    for (std::size_t i = 0; i < bytes.size();) {
        char32_t cp;
        // The decoder consumes at least one byte, which is what ends this loop on any input.
        i += decode_utf8_lossy(bytes, i, cp);
        append_utf8(out, cp);
    }
    return out;
}

std::string_view strip_bom(std::string_view text) {
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    return text;
}

std::string_view trim_unicode_space(std::string_view text) {
    // Leading: walk forward one code point at a time.
    std::size_t begin = 0;
    while (begin < text.size()) {
        char32_t cp;
        const std::size_t n = utf8_sequence(text, begin, cp);
        // An invalid byte ends the trimming and stays in the text.
        if (n == 0 || !is_unicode_space(cp)) break;
        begin += n;
    }
    // Trailing: step back to the start of each code point.
    std::size_t end = text.size();
    while (end > begin) {
        std::size_t start = end - 1;
        while (start > begin && (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80) --start;
        char32_t cp;
        const std::size_t n = utf8_sequence(text, start, cp);
        // The sequence must reach exactly to `end`. With the bytes 20 80 at the end, `start` lands
        // on the blank, but its length is 1 and not 2, so the stray byte and the blank both stay.
        if (n != end - start || !is_unicode_space(cp)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t pos = 0;
    // A final LF adds no empty line, while an empty line in the middle is kept: "a\n\nb\n" gives
    // "a", "" and "b". Empty text gives no lines.
    while (pos < text.size()) {
        std::size_t lf = text.find('\n', pos);
        if (lf == std::string_view::npos) lf = text.size();
        std::string_view line = text.substr(pos, lf - pos);
        pos = lf + 1;
        while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
    }
    return lines;
}

}  // namespace vyr::legacy
