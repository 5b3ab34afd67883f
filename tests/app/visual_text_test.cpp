// Right-to-left texts put into the order the toolkit draws them in, left to
// right: Hebrew reversed, Arabic joined into its presentation forms and
// reversed, mixed texts by the Unicode bidirectional algorithm, and every
// other text handed back as it is, not copied.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "app/visual_text.h"

namespace vyr::app {
namespace {

// U+XXXX as UTF-8, to spell out presentation forms in expectations.
std::string u(std::initializer_list<char32_t> cps) {
    std::string out;
    for (char32_t c : cps) {
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

TEST(VisualText, RightToLeftTextsAreReorderedAndArabicIsJoined) {
    struct Case {
        const char* what;
        std::string logical;
        std::string visual;
    };
    const std::vector<Case> cases = {
        {"Hebrew word reversed", "שלום", "םולש"},
        {"Hebrew with numbers: digits keep their order", "שיר 2 מתוך 10", "10 ךותמ 2 ריש"},
        // سلام: seen initial, lam-alef ligature (final), meem alone.
        {"Arabic joined, lam-alef as one", "سلام", u({0xFEE1, 0xFEFC, 0xFEB3})},
        // فيروز: feh initial, yeh medial, reh final; waw and zain alone.
        {"Arabic letters that join and that do not", "فيروز", u({0xFEAF, 0xFEED, 0xFEAE, 0xFEF4, 0xFED3})},
        {"Latin artist, Arabic title and year: the row reads left to right", "Fairuz — فيروز 2024",
         "Fairuz — 2024 " + u({0xFEAF, 0xFEED, 0xFEAE, 0xFEF4, 0xFED3})},
        {"Arabic first: the line runs right to left", "فيروز (Live)",
         "(Live) " + u({0xFEAF, 0xFEED, 0xFEAE, 0xFEF4, 0xFED3})},
        {"brackets mirrored inside right-to-left text", "שיר (חי)", "(יח) ריש"},
        {"direction marks dropped once used", "\xE2\x80\x8Fשלום\xE2\x80\x8E", "םולש"},
        {"each line its own paragraph", "שלום\nabc שלום", "םולש\nabc םולש"},
        {"a broken sequence is one replacement mark", std::string("\xD7"), "\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(holds_rtl(c.logical)) << c.what;
        EXPECT_EQ(visual_order(c.logical), c.visual) << c.what;
        EXPECT_EQ(visual_text(c.logical), c.visual) << c.what;
    }
}

TEST(VisualText, OtherScriptsPassThroughUncopied) {
    const std::vector<std::string> texts = {
        "Plain title - 12:30",
        "Кино — Группа крови",
        "Μάνος Χατζιδάκις",
        "Սայաթ-Նովա ր",  // Armenian, just below Hebrew
        "宇多田ヒカル — ファースト・ラブ",
        "아이유 — 좋은 날",
        "♪ Top ★★★ → Next",
        "",
    };
    for (const std::string& t : texts) {
        EXPECT_FALSE(holds_rtl(t)) << t;
        const std::string_view v = visual_text(t);
        EXPECT_EQ(v.data(), t.data()) << "copied: " << t;
        EXPECT_EQ(v.size(), t.size()) << t;
    }
}

TEST(VisualText, EveryRightToLeftRangeIsSeen) {
    const char32_t edges[] = {0x0590, 0x05D0, 0x0627, 0x07FF, 0x0800, 0x08FF, 0xFB1D, 0xFDFF, 0xFE70, 0xFEFC};
    for (char32_t c : edges) EXPECT_TRUE(holds_rtl("ab " + u({c}) + " cd")) << std::hex << unsigned(c);
    const char32_t outside[] = {0x058F, 0x0900, 0xFB1C, 0xFE00, 0xFE6F, 0xFF01};
    for (char32_t c : outside) EXPECT_FALSE(holds_rtl("ab " + u({c}) + " cd")) << std::hex << unsigned(c);
}

TEST(VisualText, ALineRunsTheWayItsFirstLetterDoes) {
    struct Case {
        std::string text;
        bool rtl;
    };
    const Case cases[] = {{"שלום world", true},     {"2024 فيروز", true}, {"(\"فيروز\")", true},
                          {"Fairuz — فيروز", false}, {"Кино", false},      {"12:30", false}};
    for (const Case& c : cases) EXPECT_EQ(reads_rtl(c.text), c.rtl) << c.text;
}

TEST(VisualText, ACachedFormOutlivesManyOtherTexts) {
    const std::string title = "فيروز — نسم علينا الهوى";
    const std::string_view first = visual_text(title);
    EXPECT_EQ(visual_text(title).data(), first.data()) << "drawn again: the cached form";
    const std::string kept(first);
    for (size_t i = 0; i + 1 < kVisualCacheSize; ++i) visual_text("שיר " + std::to_string(i));
    EXPECT_EQ(first, kept) << "still valid";
    // Far more texts than the cache holds: it stays bounded and right.
    for (size_t i = 0; i < 4 * kVisualCacheSize; ++i) visual_text("שיר " + std::to_string(i));
    EXPECT_EQ(visual_text(title), kept);
}

}  // namespace
}  // namespace vyr::app
