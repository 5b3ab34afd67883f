// How a one-line text sits in a box that may be too narrow for it: whole
// and centred when it fits, else its beginning with "…" from the box's left
// edge. Measured by a stand-in: 10 px per character.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "views/text_fit.h"

namespace vyr::views {
namespace {

float ten_per_character(std::string_view text) {
    float n = 0;
    for (unsigned char c : text) n += (c & 0xC0) != 0x80;
    return 10.0f * n;
}

TEST(CentredOrCut, AFittingTextIsCentredAndALongerOneKeepsItsBeginning) {
    struct Case {
        const char* what;
        std::string text;
        float width;
        std::string shown;
        float offset;
        bool cut;
    };
    const Case cases[] = {
        {"room to spare", "Saved", 100, "Saved", 25, false},
        {"exactly as wide", "0123456789", 100, "0123456789", 0, false},
        {"nothing to show", "", 100, "", 50, false},
        {"one character too wide", "0123456789A", 100, "012345678…", 0, true},
        // The cut falls on a blank: the mark follows the word before it.
        {"a message in a narrow box", "Can't read vyr_settings.txt: File is larger than 16 MB", 120,
         "Can't read…", 0, true},
        {"whole characters only", "Кино — Группа крови", 60, "Кино…", 0, true},
        {"not even one character and the mark", "Saved", 15, "…", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const BoxedText t = centred_or_cut(c.text, c.width, ten_per_character);
        EXPECT_EQ(t.text, c.shown);
        EXPECT_FLOAT_EQ(t.offset, c.offset);
        EXPECT_EQ(t.cut, c.cut);
        EXPECT_LE(ten_per_character(t.text), std::max(c.width, 10.0f));
    }
}

}  // namespace
}  // namespace vyr::views
