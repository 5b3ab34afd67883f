#include "app/visual_text.h"

#include <unordered_map>
#include <vector>

#include <fribidi.h>
#include <imgui.h>

namespace vyr::app {

bool holds_rtl(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const size_t n = s.size();
    for (size_t i = 0; i < n; ++i) {
        const unsigned char b = p[i];
        // ASCII, the two-byte forms below U+0580 and every continuation
        // byte are below 0xD6: most texts leave at this test.
        if (b < 0xD6) continue;
        const unsigned char b1 = i + 1 < n ? p[i + 1] : 0;
        if (b == 0xD6) {
            if (b1 >= 0x90 && b1 <= 0xBF) return true;  // U+0590–05BF
        } else if (b <= 0xDF) {
            return true;  // U+05C0–07FF
        } else if (b == 0xE0) {
            if (b1 >= 0xA0 && b1 <= 0xA3) return true;  // U+0800–08FF
        } else if (b == 0xEF && i + 2 < n) {
            const unsigned cp = 0xF000u | (unsigned(b1 & 0x3F) << 6) | unsigned(p[i + 2] & 0x3F);
            if ((cp >= 0xFB1D && cp <= 0xFDFF) || (cp >= 0xFE70 && cp <= 0xFEFF)) return true;
        }
    }
    return false;
}

bool reads_rtl(std::string_view s) {
    if (!holds_rtl(s)) return false;
    const char* p = s.data();
    const char* end = p + s.size();
    while (p < end) {
        unsigned int c = 0;
        const int n = ImTextCharFromUtf8(&c, p, end);
        if (n <= 0) break;
        p += n;
        const FriBidiCharType type = fribidi_get_bidi_type(FriBidiChar(c));
        if (FRIBIDI_IS_LETTER(type)) return FRIBIDI_IS_RTL(type);
    }
    return false;
}

namespace {

// Marks that steer direction or joining: they have done their work once a
// line is ordered and shaped, and no face draws them.
bool invisible_control(FriBidiChar c) {
    return c == 0x200C || c == 0x200D || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

void append_utf8(std::string& out, FriBidiChar c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// One line (no line break inside) appended in visual order.
void append_visual_line(std::string& out, std::string_view line) {
    // Decoded as the toolkit decodes what it draws: a broken sequence is
    // one replacement mark, never a read past the end.
    std::vector<FriBidiChar> str;
    str.reserve(line.size());
    const char* p = line.data();
    const char* end = p + line.size();
    while (p < end) {
        unsigned int c = 0;
        const int n = ImTextCharFromUtf8(&c, p, end);
        if (n <= 0) break;
        p += n;
        str.push_back(FriBidiChar(c));
    }
    const auto len = FriBidiStrIndex(str.size());
    std::vector<FriBidiCharType> types(str.size());
    std::vector<FriBidiBracketType> brackets(str.size());
    std::vector<FriBidiLevel> levels(str.size());
    std::vector<FriBidiJoiningType> joining(str.size());
    std::vector<FriBidiArabicProp> arabic(str.size());
    fribidi_get_bidi_types(str.data(), len, types.data());
    fribidi_get_bracket_types(str.data(), len, types.data(), brackets.data());
    FriBidiParType direction = FRIBIDI_PAR_ON;
    bool ordered = len > 0 &&
                   fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), len, &direction, levels.data()) != 0;
    if (ordered) {
        constexpr FriBidiFlags kFlags = FRIBIDI_FLAGS_DEFAULT | FRIBIDI_FLAGS_ARABIC;
        fribidi_get_joining_types(str.data(), len, joining.data());
        for (size_t i = 0; i < str.size(); ++i) arabic[i] = FriBidiArabicProp(joining[i]);
        fribidi_join_arabic(types.data(), len, levels.data(), arabic.data());
        fribidi_shape(kFlags, levels.data(), len, arabic.data(), str.data());
        ordered = fribidi_reorder_line(kFlags, types.data(), len, 0, direction, levels.data(), str.data(), nullptr) != 0;
    }
    if (!ordered) {
        out.append(line);
        return;
    }
    for (FriBidiChar c : str)
        if (!invisible_control(c)) append_utf8(out, c);
}

// Two generations: when the newer one is full it becomes the older and a
// fresh one starts, so a view handed out survives kVisualCacheSize more
// additions, and memory stays bounded.
struct Cache {
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    using Map = std::unordered_map<std::string, std::string, Hash, std::equal_to<>>;
    Map newer;
    Map older;
};

}  // namespace

std::string visual_order(std::string_view logical) {
    std::string out;
    out.reserve(logical.size() + 8);
    size_t start = 0;
    while (true) {
        const size_t nl = logical.find('\n', start);
        append_visual_line(out, logical.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
        if (nl == std::string_view::npos) break;
        out += '\n';
        start = nl + 1;
    }
    return out;
}

std::string_view visual_text(std::string_view logical) {
    if (!holds_rtl(logical)) return logical;
    thread_local Cache cache;
    if (auto it = cache.newer.find(logical); it != cache.newer.end()) return it->second;
    // A text still in use moves to the newer generation; its node, and so
    // the views into it, stay where they are.
    Cache::Map::node_type kept;
    if (auto it = cache.older.find(logical); it != cache.older.end()) kept = cache.older.extract(it);
    if (cache.newer.size() >= kVisualCacheSize) {
        cache.older = std::move(cache.newer);
        cache.newer = Cache::Map();
    }
    if (kept) return cache.newer.insert(std::move(kept)).position->second;
    return cache.newer.emplace(std::string(logical), visual_order(logical)).first->second;
}

}  // namespace vyr::app
