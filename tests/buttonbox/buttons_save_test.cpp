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

namespace vyr::buttonbox {
namespace {

// A chain of sub boxes from button 1 down whose last box holds a file:
// the file's button sits `levels` levels deep (the top box being 1).
ButtonBox tree_with_a_button_at(int levels) {
    ButtonBox top = new_button_box();
    Button* at = &top.buttons[0];
    for (int level = 1; level < levels; ++level) {
        make_box(*at);
        at = &at->children.buttons[1];
    }
    at->kind = ButtonKind::Audio;
    at->path = "/deep.wav";
    return top;
}

// The reader keeps buttons at most 15 levels deep and at most 2048 boxes
// in a file; the writer wrote anything, and the next start skipped what it
// could not read. A tree the reader would not read back whole is now
// refused with a text, and the file on disk stays as it was.
TEST(ButtonsSave, WritesOnlyWhatTheReaderReadsBack) {
    ButtonBox many = new_button_box();
    for (size_t i = 0; i < many.buttons.size(); ++i) {
        make_box(many.buttons[i]);
        for (size_t j = 0; j < many.buttons.size(); ++j) make_box(many.buttons[i].children.buttons[j]);
    }  // 48 + 48 * 48 boxes
    const struct Case {
        const char* what;
        ButtonBox tree;
        std::string refusal;  // empty: saved and read back the same
    } cases[] = {
        {"a button at the deepest level", tree_with_a_button_at(kMaxButtonLevel), ""},
        {"a button one level deeper", tree_with_a_button_at(kMaxButtonLevel + 1),
         "Couldn't save the buttons: sub boxes go at most 15 levels deep (the top level counting as one), and this "
         "would put a button 16 levels deep"},
        {"more boxes than a file holds", many,
         "Couldn't save the buttons: the Button Box holds at most 2048 sub boxes, and this would make 2352"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string before = "; VYR Button Box\n\n[3]\nType=Audio\nFile=/kept.wav\n";
        dir.write("vyr_buttons.txt", before);
        Status saved = save_buttons_file(c.tree, dir.path());
        if (c.refusal.empty()) {
            ASSERT_TRUE(saved) << saved.error();
            EXPECT_EQ(read_buttons_file("", dir.path()).box, c.tree);
            EXPECT_TRUE(read_buttons_file("", dir.path()).notice.empty());
        } else {
            ASSERT_FALSE(saved);
            EXPECT_EQ(saved.error(), c.refusal);
            EXPECT_EQ(test::slurp(dir / "vyr_buttons.txt"), before);
        }
    }
}

// A Save that moved the Button Box to a folder already holding a
// "vyr_buttons.txt" replaced that file with no copy kept.
TEST(ButtonsSave, AFileAnotherWriterReplacesIsKeptFirst) {
    const struct Case {
        const char* what;
        std::string existing;
        std::string bak_before;  // empty: no ".bak" there
        const char* kept_as;
    } cases[] = {
        {"a good file, no backup yet", "; VYR Button Box\n\n[1]\nType=Box\n", "", "vyr_buttons.txt.bak"},
        {"a good file over a good backup", "; VYR Button Box\n\n[2]\nType=Box\n", "; VYR Button Box\n",
         "vyr_buttons.txt.bak"},
        {"a backup the reader set aside stays", "; VYR Button Box\n\n[4]\nType=Box\n", "\xFF rescued",
         "vyr_buttons.txt.bak2"},
        {"a file that is not UTF-8 is kept too", "\xFF\xFE old", "; VYR Button Box\n", "vyr_buttons.txt.bak2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const auto target = dir.write("vyr_buttons.txt", c.existing);
        if (!c.bak_before.empty()) dir.write("vyr_buttons.txt.bak", c.bak_before);
        ASSERT_TRUE(keep_existing_buttons_file(target));
        EXPECT_EQ(test::slurp(dir / c.kept_as), c.existing);
        if (!c.bak_before.empty() && std::string(c.kept_as) != "vyr_buttons.txt.bak")
            EXPECT_EQ(test::slurp(dir / "vyr_buttons.txt.bak"), c.bak_before);
    }
    TempDir empty;
    EXPECT_TRUE(keep_existing_buttons_file(empty / "vyr_buttons.txt")) << "nothing there, nothing to keep";
    EXPECT_FALSE(std::filesystem::exists(empty / "vyr_buttons.txt.bak"));
}

}  // namespace
}  // namespace vyr::buttonbox
