// Saving the Button Box: one line per value whatever a value holds, and the
// last good file kept beside the new one.
#include <gtest/gtest.h>

#include "buttonbox/button_box.h"
#include "buttonbox/buttons_file.h"
#include "support/temp_dir.h"

namespace vyr::buttonbox {
namespace {

using test::TempDir;

TEST(ButtonsSave, ControlCharactersNeverReachTheFile) {
    // A file name may legally hold a line break; written verbatim it would
    // end the line and could start a section of its own.
    ButtonBox top = new_button_box();
    Button& b = top.buttons[0];
    b.kind = ButtonKind::Audio;
    b.path = "/audio/evil\n[2]\nType=Folder\nFolder=/etc.wav";
    b.label = "tab\there\rcr";
    b.extras = {{"K\n", "v\x7F\xC2\x85"}};
    const std::string text = buttons_file_text(top);
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        EXPECT_TRUE(c == '\n' || (u >= 0x20 && u != 0x7F)) << "byte " << int(u);
    }
    EXPECT_EQ(text.find("\xC2\x85"), std::string::npos);
    const ButtonBox back = parse_buttons_text(text);
    EXPECT_EQ(back.buttons[1].kind, ButtonKind::Empty);  // no injected section
    EXPECT_EQ(back.buttons[0].kind, ButtonKind::Audio);
    EXPECT_EQ(back.buttons[0].path, "/audio/evil\xEF\xBF\xBD[2]\xEF\xBF\xBDType=Folder\xEF\xBF\xBD" "Folder=/etc.wav");
    EXPECT_EQ(back.buttons[0].label, "tab\xEF\xBF\xBDhere\xEF\xBF\xBD" "cr");
    ASSERT_EQ(back.buttons[0].extras.size(), 1u);
    EXPECT_EQ(back.buttons[0].extras[0].value, "v\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(ButtonsSave, ControlCharacterCheck) {
    const struct {
        const char* text;
        bool bad;
    } cases[] = {{"Jingle 1", false}, {"Café — ident", false}, {"a\nb", true}, {"a\rb", true},
                 {"a\tb", true},      {"\x7F", true},          {"next\xC2\x85line", true}, {"\xC2\xA0nbsp", false}};
    for (const auto& c : cases) EXPECT_EQ(has_control_character(c.text), c.bad) << c.text;
}

TEST(ButtonsSave, KeepsTheLastGoodFileAsBak) {
    TempDir dir;
    ButtonBox top = new_button_box();
    top.buttons[0].kind = ButtonKind::Audio;
    top.buttons[0].path = "/a/first.wav";
    ASSERT_TRUE(save_buttons_file(top, dir.path()));
    EXPECT_FALSE(std::filesystem::exists(dir / "vyr_buttons.txt.bak"));  // nothing to keep yet
    const std::string first = test::slurp(dir / "vyr_buttons.txt");

    top.buttons[0].path = "/a/second.wav";
    ASSERT_TRUE(save_buttons_file(top, dir.path()));
    EXPECT_EQ(test::slurp(dir / "vyr_buttons.txt.bak"), first);
    EXPECT_NE(test::slurp(dir / "vyr_buttons.txt").find("second.wav"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir / "vyr_buttons.txt.saving"));

    // A ".bak" the start-up reader set aside (a file it could not use) is
    // never overwritten by a save's copy.
    dir.write("vyr_buttons.txt.bak", "\xFF\xFE rescued");
    ASSERT_TRUE(save_buttons_file(top, dir.path()));
    EXPECT_EQ(test::slurp(dir / "vyr_buttons.txt.bak"), "\xFF\xFE rescued");
}

}  // namespace
}  // namespace vyr::buttonbox
